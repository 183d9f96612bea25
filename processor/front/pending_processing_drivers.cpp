/*
 * Answers each of the three baseline processing choices with an unavailable notice and then
 * returns to the caller at once.
 */
#include "processor/front/processing_drivers.h"
#include "processor/front/unavailable.h"

void automaticBaselineProcessing() { reportUnavailable("Automatic baseline processing"); }
void manualBaselineProcessing() { reportUnavailable("Manual baseline processing"); }
void referenceBaselineDetermination() { reportUnavailable("Reference baseline processing"); }
