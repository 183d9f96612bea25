// The satellite tracking chart.
#pragma once

struct DataSegment;

// The chart over a segment, or over the whole data set when segment is null.
void showTrackingHistory(DataSegment* segment, int lane);
