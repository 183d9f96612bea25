// The load window ("-c", seconds of week) and the decimation interval ("-d") applied by the
// record-file reader and the raw-file loader.
#pragma once
#include <cstdint>

struct LoadOptions {
  bool windowSet;
  int32_t windowStart;  // seconds of week; < 1: open
  int32_t windowEnd;
  bool decimateSet;
  int32_t decimateInterval;  // seconds; <= 0 keeps every epoch
  bool scenarioMode;
};

// Places the window into the week of the first record (firstTime in ms). A window whose end is
// before its start runs over the end of the week.
void adjustLoadWindow(uint32_t firstTime, int start, int end, int* outStart, int* outEnd);

// t in ms with the week offset applied; adjustedStart/End from adjustLoadWindow. Compared as
// signed 64-bit, so a start moved into the previous week (negative) still works.
bool insideLoadWindow(const LoadOptions& options, int64_t t, int adjustedStart, int adjustedEnd);

// True when decimation drops the epoch at t (ms): t is not a whole multiple of the interval.
bool droppedByDecimation(const LoadOptions& options, int64_t t);
