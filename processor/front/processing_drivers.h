// Automatic, manual and reference-baseline processing from the main menu.
#pragma once

void automaticBaselineProcessing();
void manualBaselineProcessing();
void referenceBaselineDetermination();
