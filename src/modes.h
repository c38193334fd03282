// The mode functions, one per mode; each reads its options from the handler and throws on failure.
#pragma once

#include "auxiliaries/ProgramOptionsHandler.h"

void mode_evaluate_data(const auxiliaries::ProgramOptionsHandler& options);
void mode_analyze_network(const auxiliaries::ProgramOptionsHandler& options);
