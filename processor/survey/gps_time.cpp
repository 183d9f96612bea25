// The exported GPS time class.
#include "h/gnss_constants.h"
#include "h/gps_time.h"

#include <cmath>

#include "h/week_arith.h"

Gps_Time::Gps_Time() : seconds(0), week(0) {}

// Seconds are kept as given, even beyond a week; the first += or -= normalises them.
Gps_Time::Gps_Time(unsigned short w, double s) : seconds(s), week(w) {}

Gps_Time::Gps_Time(double t) { week = splitGpsSeconds(t, &seconds); }

double Gps_Time::secondsSinceGPS() const { return week * gnss::secondsPerWeek + seconds; }

// Moves whole weeks from seconds into week: week 10 with 604900 s becomes week 11 with 100 s.
void Gps_Time::Norm() {
  double k = wholeWeeks(seconds);
  seconds -= k * gnss::secondsPerWeek;
  // Dropping multiples of 65536 from k leaves the 16-bit week the same and keeps the sum small.
  week = wrapToU16(week + std::fmod(k, 65536.0));
}

Gps_Time& Gps_Time::operator+=(double d) {
  seconds += d;
  Norm();
  return *this;
}

Gps_Time& Gps_Time::operator-=(double d) {
  seconds -= d;
  Norm();
  return *this;
}

// Works on a copy, so the left operand stays unchanged.
Gps_Time Gps_Time::operator+(double d) {
  Gps_Time copy(*this);
  return copy += d;
}

Gps_Time Gps_Time::operator-(double d) {
  Gps_Time copy(*this);
  return copy -= d;
}

double Gps_Time::operator-(const Gps_Time& o) const {
  return weekSecondsDifference(week, seconds, o.week, o.seconds);
}

Gps_Time& Gps_Time::operator=(const Gps_Time& o) {
  seconds = o.seconds;
  week = o.week;
  return *this;
}

int Gps_Time::operator<(const Gps_Time& o) const {
  return weekTimeBefore(week, seconds, o.week, o.seconds, false);
}

int Gps_Time::operator<=(const Gps_Time& o) const {
  return weekTimeBefore(week, seconds, o.week, o.seconds, true);
}

// The same test as operator< with the operands swapped.
int Gps_Time::operator>(const Gps_Time& o) const {
  return weekTimeBefore(o.week, o.seconds, week, seconds, false);
}

int Gps_Time::operator>=(const Gps_Time& o) const {
  return weekTimeBefore(o.week, o.seconds, week, seconds, true);
}

// Compares field by field without normalising, so week 0 with 604800 s differs from week 1 with 0
// s.
int Gps_Time::operator==(const Gps_Time& o) const {
  return week == o.week && seconds == o.seconds;
}

int Gps_Time::operator!=(const Gps_Time& o) const { return !(*this == o); }
