// Time and satellite identity of the GLONASS ephemeris library's interface.
#include "h/eph_dll_types.h"
#include "h/gnss_constants.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "h/week_arith.h"

namespace {

constexpr double secondsPerDay = 86400.0;
constexpr double gpsOriginJulianDate = 2444244.5;  // 1980-01-06 0h

}  // namespace

const cSvId noSvId;
const double ephTwoPi = 2.0 * M_PI;
const double ephHalfPi = M_PI / 2.0;
const double ephWavelengthL1 = gnss::gpsL1Wavelength;
const double ephWavelengthL2 = gnss::gpsL2Wavelength;
const double ephWavelengthL5 = gnss::gpsL5Wavelength;

cGpsTime::cGpsTime() : week(0), seconds(0) {}

cGpsTime::cGpsTime(unsigned short w, double s) { Set(w, s); }

cGpsTime::cGpsTime(double t) { Set(t); }

cGpsTime::~cGpsTime() {}

void cGpsTime::Set(unsigned short w, double s) {
  week = w;
  seconds = s;
  Normalize();
}

void cGpsTime::Set(double t) { week = splitGpsSeconds(t, &seconds); }

// Carries whole weeks from the seconds into the week number and returns how many: week 10 with
// 604805 s becomes week 11 with 5 s, returning 1. The week wraps modulo 65536.
int cGpsTime::Normalize() {
  int16_t k = wrapToI16(wholeWeeks(seconds));
  seconds -= k * gnss::secondsPerWeek;
  week = static_cast<uint16_t>(week + k);
  return k;
}

double cGpsTime::GetSecondsSinceGpsEpoch() const { return week * gnss::secondsPerWeek + seconds; }

double cGpsTime::GetResolution() const {
  if (std::fabs(seconds) < DBL_MIN) return std::numeric_limits<double>::denorm_min();
  // Estimates the spacing of doubles near seconds: the divisor is the largest double below 2, the
  // factor 2 to the power -52. For 345600 s this gives about 3.8e-11 s.
  return seconds / 1.9999999999999998 * 2.220446049250313e-16;
}

// Julian date to calendar date (day with its fraction), then the time of day from the seconds.
void cGpsTime::GetCalendar(int16_t* year, int16_t* month, double* day, int16_t* hour,
                           int16_t* minute, double* secondsOfMinute) const {
  double jd = week * 7.0 + seconds / secondsPerDay + gpsOriginJulianDate;
  double a = std::trunc(jd + 0.5);
  // The fixed 1537 fits the Gregorian calendar from March 1900 through February 2100. Week 0,
  // second 0 gives a = 2444245, b = 2445782, c = 6695, d = 2445348 and e = 14, hence day 434 - 428
  // = 6, month 1 and year 1980.
  double b = a + 1537;
  double c = std::trunc((b - 122.1) / 365.25);
  double d = std::trunc(365.25 * c);
  double e = std::trunc((b - d) / 30.6001);
  double fraction = jd + 0.5 - a;
  *day = b - d - std::trunc(30.6001 * e) + fraction;
  int ie = static_cast<int>(e);
  // e runs from 4 for March to 15 for February, so 14 and 15 fold back to months 1 and 2; the year
  // expression below takes one more off from March on.
  int m = ie - 1 - 12 * (ie / 14);
  *month = static_cast<int16_t>(m);
  *year = static_cast<int16_t>(static_cast<int>(c) - 4715 - (m + 7) / 10);

  double s = std::fmod(seconds, secondsPerDay);
  double h = std::trunc(s / 3600);
  double mi = std::trunc(s / 60) - 60 * h;
  *hour = static_cast<int16_t>(h);
  *minute = static_cast<int16_t>(mi);
  *secondsOfMinute = s - 3600 * h - 60 * mi;
}

void cGpsTime::SetCalendar(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                           double secondsOfMinute) {
  double f = day + hour / 24.0 + minute / 1440.0 + secondsOfMinute / secondsPerDay;
  long y = year + 4800;
  if (y < 0) y += 1;
  long m = month;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (m <= 2) {
    m += 12;
    y -= 1;
  }
  bool julianCalendar = year < 1582 || (year == 1582 && month <= 10 && f < 15);
  long c = y / 100;
  long g = julianCalendar ? -38 : c / 4 - c;
  // The products rely on integer division. For 1980-01-06, y = 6779, m = 13 and g = 16 - 67 = -51,
  // so -51 + 2476029 + 428 + 6 - 32167.5 = 2444244.5, the GPS origin.
  double jd = g + y * 36525 / 100 + (m + 1) * 306 / 10 + f - 32167.5;
  double t = jd - gpsOriginJulianDate;
  // Truncation goes toward zero, so a date before the origin leaves negative seconds: 1980-01-05
  // gives week 0 and -86400 s, which is left to Normalize.
  double w = std::trunc(t / 7);
  seconds = (t - 7 * w) * secondsPerDay;
  week = wrapToU16(w);
  Normalize();
}

cGpsTime& cGpsTime::operator=(const cGpsTime& o) {
  if (&o == this) return *this;
  week = o.week;
  seconds = o.seconds;
  return *this;
}

cGpsTime cGpsTime::operator+(double d) const {
  cGpsTime copy(*this);
  return copy += d;
}

cGpsTime cGpsTime::operator-(double d) const {
  cGpsTime copy(*this);
  return copy -= d;
}

double cGpsTime::operator-(const cGpsTime& o) const {
  return weekSecondsDifference(week, seconds, o.week, o.seconds);
}

cGpsTime& cGpsTime::operator+=(double d) {
  seconds += d;
  Normalize();
  return *this;
}

cGpsTime& cGpsTime::operator-=(double d) {
  seconds -= d;
  Normalize();
  return *this;
}

bool cGpsTime::operator<(const cGpsTime& o) const {
  return weekTimeBefore(week, seconds, o.week, o.seconds, false);
}

bool cGpsTime::operator<=(const cGpsTime& o) const {
  return weekTimeBefore(week, seconds, o.week, o.seconds, true);
}

// The operands are swapped to turn "before" into "after"; the last argument tells whether equal
// times count.
bool cGpsTime::operator>(const cGpsTime& o) const {
  return weekTimeBefore(o.week, o.seconds, week, seconds, false);
}

bool cGpsTime::operator>=(const cGpsTime& o) const {
  return weekTimeBefore(o.week, o.seconds, week, seconds, true);
}

// Compares the seconds exactly, so times reached through different sums can differ in the last bit
// and be unequal.
bool cGpsTime::operator==(const cGpsTime& o) const {
  return week == o.week && seconds == o.seconds;
}

bool cGpsTime::operator!=(const cGpsTime& o) const { return !(*this == o); }

// This pair of values is what noSvId holds.
cSvId::cSvId() : satellite(0xFF), system(6) {}

cSvId::cSvId(unsigned int sys, unsigned char sat) : satellite(sat), system(sys) {}

cSvId::~cSvId() {}

void cSvId::Set(unsigned int sys, unsigned char sat) {
  system = sys;
  satellite = sat;
}
