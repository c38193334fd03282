// The mode functions, one per mode; each reads its options from the handler and throws on failure.
#pragma once

#include "auxiliaries/ProgramOptionsHandler.h"

void mode_prepare_teaching_data(const auxiliaries::ProgramOptionsHandler& options);
void mode_teach(const auxiliaries::ProgramOptionsHandler& options);
void mode_evaluate_data(const auxiliaries::ProgramOptionsHandler& options);
void mode_mutate_data(const auxiliaries::ProgramOptionsHandler& options);
void mode_randomize_data(const auxiliaries::ProgramOptionsHandler& options);
void mode_filter_data(const auxiliaries::ProgramOptionsHandler& options);
void mode_summarize_data(const auxiliaries::ProgramOptionsHandler& options);
void mode_analyze_network(const auxiliaries::ProgramOptionsHandler& options);
void mode_interpret_raw_scores(const auxiliaries::ProgramOptionsHandler& options);
void mode_draw_data(const auxiliaries::ProgramOptionsHandler& options);
void mode_encode_contacts(const auxiliaries::ProgramOptionsHandler& options);
