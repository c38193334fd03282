// The mode functions, one per mode; each reads its options from the handler and throws on failure.
// Beside each mode function, in the same source file, is its help, declared here as kModeNameHelp
// and named in the mode's entry of the mode table in main.cpp. The help declares every option the
// mode reads (the command line may give no other), and its text is plain text of lines of at most
// 79 characters:
//   - first line: what the mode does, one sentence (it is also the mode's line in the list of
//     modes, so keep it within 54 characters);
//   - a blank line, then optional paragraphs on input and output;
//   - "Options:", made from the declarations: per option "  --name VALUE" and its kind and
//     default, followed by its meaning on lines indented by 8 spaces;
//   - "Example:", then one example, each command line indented by 2 spaces (continuation lines
//     by 4); the example runs as a shell script in a scratch directory, after the examples of the
//     modes listed before it in the mode table (so it may use the files they write).
#pragma once

#include "auxiliaries/ProgramOptionsHandler.h"
#include "option_declarations.h"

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
void mode_plot_classification(const auxiliaries::ProgramOptionsHandler& options);
void mode_plot_learning_curves(const auxiliaries::ProgramOptionsHandler& options);
void mode_plot_residue_profile(const auxiliaries::ProgramOptionsHandler& options);
void mode_score_structures(const auxiliaries::ProgramOptionsHandler& options);
void mode_structure_contacts(const auxiliaries::ProgramOptionsHandler& options);
void mode_fit_residue_terms(const auxiliaries::ProgramOptionsHandler& options);
void mode_merge_scores(const auxiliaries::ProgramOptionsHandler& options);

extern const ModeHelp kPrepareTeachingDataHelp;
extern const ModeHelp kTeachHelp;
extern const ModeHelp kEvaluateDataHelp;
extern const ModeHelp kMutateDataHelp;
extern const ModeHelp kRandomizeDataHelp;
extern const ModeHelp kFilterDataHelp;
extern const ModeHelp kSummarizeDataHelp;
extern const ModeHelp kAnalyzeNetworkHelp;
extern const ModeHelp kInterpretRawScoresHelp;
extern const ModeHelp kDrawDataHelp;
extern const ModeHelp kEncodeContactsHelp;
extern const ModeHelp kPlotClassificationHelp;
extern const ModeHelp kPlotLearningCurvesHelp;
extern const ModeHelp kPlotResidueProfileHelp;
extern const ModeHelp kScoreStructuresHelp;
extern const ModeHelp kStructureContactsHelp;
extern const ModeHelp kFitResidueTermsHelp;
extern const ModeHelp kMergeScoresHelp;
