// Load window and decimation of the survey readers.
#include "processor/survey/load_window.h"

#include "h/gnss_constants.h"

namespace {

constexpr int64_t oneDayMs = 86400000;
constexpr int64_t sixDaysMs = 518400000;

// The week shift (-1, 0, +1) that brings a window bound next to the first record.
int weekShift(uint32_t firstTime, int64_t bound) {
  int64_t boundMs = bound * 1000;
  int64_t first = firstTime;
  if (first <= boundMs && boundMs - first > sixDaysMs) return -1;
  if (first > boundMs && first - boundMs > oneDayMs) return 1;
  return 0;
}

// Window bounds near the int limits (a "-c" value that large) stay at the limit.
int saturateToInt(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

}  // namespace

void adjustLoadWindow(uint32_t firstTime, int start, int end, int* outStart, int* outEnd) {
  int64_t s = start, e = end;
  if (s >= 1 && e >= 1 && e < s) e += gnss::weekSeconds;
  if (s >= 1) {
    int64_t shift = weekShift(firstTime, s) * gnss::weekSeconds;
    s += shift;
    if (e > 0) e += shift;
  } else if (e > 0) {
    e += weekShift(firstTime, e) * gnss::weekSeconds;
  }
  *outStart = saturateToInt(s);
  *outEnd = saturateToInt(e);
}

bool insideLoadWindow(const LoadOptions& options, int64_t t, int adjustedStart, int adjustedEnd) {
  if (!options.windowSet) return true;
  bool afterStart = options.windowStart < 1 || t >= static_cast<int64_t>(adjustedStart) * 1000;
  bool beforeEnd = options.windowEnd < 1 || t <= static_cast<int64_t>(adjustedEnd) * 1000;
  return afterStart && beforeEnd;
}

bool droppedByDecimation(const LoadOptions& options, int64_t t) {
  if (!options.decimateSet || options.decimateInterval <= 0) return false;
  return t % (static_cast<int64_t>(options.decimateInterval) * 1000) != 0;
}
