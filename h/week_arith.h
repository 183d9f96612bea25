// Whole-week arithmetic shared by the time classes: conversions of double week counts to the
// integer widths the classes store, with the wrap of those widths and never from NaN or infinity.
#pragma once
#include <cmath>
#include <cstdint>

#include "h/gnss_constants.h"

// An integral double reduced modulo 2^16 (two's complement); 0 for NaN or infinity.
inline uint16_t wrapToU16(double integral) {
  if (!std::isfinite(integral)) return 0;
  double r = std::fmod(integral, 65536.0);
  if (r < 0) r += 65536.0;
  return static_cast<uint16_t>(r);
}

inline int16_t wrapToI16(double integral) {
  return static_cast<int16_t>(wrapToU16(integral));
}

// Whole weeks in a count of seconds (floor); 0 when the seconds are not finite.
inline double wholeWeeks(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  return std::floor(seconds / gnss::secondsPerWeek);
}

// Seconds since the GPS time origin split into seconds of week (the remainder keeps the sign
// of t) and the week, rounded and wrapped to 16 bits.
inline uint16_t splitGpsSeconds(double t, double* secondsOfWeek) {
  *secondsOfWeek = std::fmod(t, gnss::secondsPerWeek);
  return wrapToU16(std::floor((t - *secondsOfWeek) / gnss::secondsPerWeek + 0.5));
}

// Time (w1, s1) before time (w2, s2), or at it when orAt is set: the weeks decide, in one week
// the seconds.
inline bool weekTimeBefore(uint16_t w1, double s1, uint16_t w2, double s2, bool orAt) {
  if (w1 != w2) return w1 < w2;
  return orAt ? s1 <= s2 : s1 < s2;
}

// (w1 - w2) weeks, the week difference signed, plus s1 - s2.
inline double weekSecondsDifference(uint16_t w1, double s1, uint16_t w2, double s2) {
  int weeks = static_cast<int>(w1) - static_cast<int>(w2);
  return weeks * gnss::secondsPerWeek + (s1 - s2);
}
