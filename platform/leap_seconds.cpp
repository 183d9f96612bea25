#include "platform/leap_seconds.h"

namespace {

struct LeapStep {
  int year, month;  // the step takes effect at 00:00 UTC on day 1 of this month
  int offset;       // GPS - UTC from then on
};

const LeapStep kSteps[] = {
    {1981, 7, 1},  {1982, 7, 2},  {1983, 7, 3},  {1985, 7, 4},  {1988, 1, 5},  {1990, 1, 6},
    {1991, 1, 7},  {1992, 7, 8},  {1993, 7, 9},  {1994, 7, 10}, {1996, 1, 11}, {1997, 7, 12},
    {1999, 1, 13}, {2006, 1, 14}, {2009, 1, 15}, {2012, 7, 16}, {2015, 7, 17}, {2017, 1, 18},
};

// Days from 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

long calendarDaysSinceGpsOrigin(int year, int month, int day) {
  return daysFromCivil(year, month, day) - daysFromCivil(1980, 1, 6);
}

double utcCalendarSeconds(int year, int month, int day, double secondsOfDay) {
  return calendarDaysSinceGpsOrigin(year, month, day) * 86400.0 + secondsOfDay;
}

int gpsUtcOffsetAtUtc(double utcSeconds) {
  int offset = 0;
  for (const LeapStep& s : kSteps) {
    if (utcSeconds < utcCalendarSeconds(s.year, s.month, 1, 0.0)) break;
    offset = s.offset;
  }
  return offset;
}

int gpsUtcOffsetAtGps(double gpsSeconds) {
  // The offset read at GPS time is at most one step too large; one correction settles it.
  const int guess = gpsUtcOffsetAtUtc(gpsSeconds);
  return gpsUtcOffsetAtUtc(gpsSeconds - guess);
}

int latestGpsUtcOffset() { return kSteps[sizeof kSteps / sizeof kSteps[0] - 1].offset; }
