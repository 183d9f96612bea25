/*
 * Start values: L1, three observables on L2, one lane, static.
 */
#include "processor/front/processing_options.h"

int laneMode = 0;
int ambMethod = 1;
int searchWidth = 1;
int surveyKind = 1;
