/*
 * Answers a request for the tracking history with a report that it is unavailable; it defines the
 * same function as tracking_history.cpp, so a program links one of the two.
 */
#include "processor/front/unavailable.h"
#include "processor/processing/tracking_history.h"

void showTrackingHistory(DataSegment*, int) { reportUnavailable("The tracking history"); }
