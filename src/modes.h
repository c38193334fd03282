// The mode functions, one per mode; each reads its options from the handler and throws on failure.
#pragma once

#include "auxiliaries/ProgramOptionsHandler.h"

void mode_teach(const auxiliaries::ProgramOptionsHandler& options);
