// The satellite tracking chart of a data segment or of the whole data set.
#pragma once

struct DataSegment;

// The chart over a segment (extended view), or, when segment is null, over the segment or data
// set the user picks; it then waits for a key below the chart. lane: the observable type.
//
// The console cannot place the cursor, so the screen is laid out in a text grid and printed row
// by row: a chart row is the satellite number ("%2d"), "*" for the segment's reference, and
// one character per column (0x16 tracked, '!' one slip, digits for more, 0x0F above nine).
void showTrackingHistory(DataSegment* segment, int lane);
