// The simulator run over the scenario copies.
#pragma once
#include <cstdint>

#include "processor/front/scenario_copies.h"

// Simulates every station epoch by epoch. Returns 0, or an antenna error code.
int16_t runSimGenerator(SimPosition* positions, SimControl* control, SimStation* stations,
                        SimCounts* counts);
