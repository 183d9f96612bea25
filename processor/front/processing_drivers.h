// Automatic, manual and reference-baseline processing from the main menu.
#pragma once

struct IntCandidate;

void automaticBaselineProcessing();
void manualBaselineProcessing();
void referenceBaselineDetermination();

// The wide-lane, L2 and L1 baselines over all common epochs from the chosen candidate's baseline.
void finalBaselineDetermination(int manual, const IntCandidate* best);
