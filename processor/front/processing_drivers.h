// Automatic, manual and reference-baseline processing from the main menu.
#pragma once
#include "processor/geometry/sat_positions.h"

struct IntCandidate;

void automaticBaselineProcessing();
void manualBaselineProcessing();
void referenceBaselineDetermination();

// The wide-lane, L2 and L1 baselines over all common epochs from the chosen candidate's baseline.
// Station 2's geometry is refreshed with orbits, when given (see Station2Orbits), else its own.
void finalBaselineDetermination(int manual, const IntCandidate* best,
                                Station2Orbits* orbits = nullptr);
