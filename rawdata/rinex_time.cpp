/*
 * Splits a count of GPS seconds into calendar fields by integer arithmetic, without the C
 * library's time functions. The epoch functions for observations, GPS weeks and GLONASS days first
 * reduce their input to that one count, which gps_sec_to_tm converts with no leap second.
 * Fractions never enter the count, so the functions that keep them work them out separately.
 */
#include "rawdata/rinex_time.h"

#include <cmath>

#include "h/gnss_constants.h"

namespace {

constexpr uint32_t k1985 = 157420800;  // 1985-01-01 00:00:00 in GPS seconds
constexpr uint32_t kDay = 86400;
constexpr uint32_t kGlonassDayOne = 756939600;
const uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A multiple of 4 is test enough from 1985 to 2099, as 2000 was a leap year.
uint32_t year_seconds(uint16_t year) { return (year % 4 == 0 ? 366u : 365u) * kDay; }

uint32_t month_seconds(uint16_t year, uint8_t month) {
  return (month == 1 && year % 4 == 0 ? 29u : kMonthDays[month]) * kDay;
}

rnx_epoch_fields_t fields_of(uint32_t s, double second) {
  struct tm t = gps_sec_to_tm(s);
  int year = t.tm_year + 1900;
  return rnx_epoch_fields_t{year >= 2000 ? year - 2000 : year - 1900, t.tm_mon + 1, t.tm_mday,
                            t.tm_hour, t.tm_min, second};
}

}  // namespace

void gps_sec_to_cal(uint32_t s, uint8_t leap, uint16_t* year, uint8_t* month, uint8_t* day,
                    uint8_t* weekday, uint8_t* hour, uint8_t* minute, uint8_t* second,
                    uint16_t* day_of_year) {
  if (s < k1985) {
    *year = 1980;
    *month = 0;
    *day = 6;
    *weekday = 0;
    *hour = *minute = *second = 0;
    *day_of_year = 0;
    return;
  }
  // The weekday below comes from s and not from r: the GPS count starts on a Sunday, but 1985
  // began on a Tuesday.
  if (leap) --s;
  *weekday = static_cast<uint8_t>((s / kDay) % 7);
  // For s = 756939600, r is 6938 days and 21 hours. The 18 years to 2002 take 6574 days, which
  // leaves year 2003 and day of year 364; eleven months take 334 more, which leaves December 31,
  // 21:00.
  uint32_t r = s - k1985;
  uint16_t y = 1985;
  while (r >= year_seconds(y)) r -= year_seconds(y++);
  *year = y;
  *day_of_year = static_cast<uint16_t>(r / kDay);
  uint8_t m = 0;
  while (m < 11 && r >= month_seconds(y, m)) r -= month_seconds(y, m++);
  *month = m;
  *day = static_cast<uint8_t>(r / kDay + 1);
  uint32_t in_day = r % kDay;
  *hour = static_cast<uint8_t>(in_day / 3600);
  *minute = static_cast<uint8_t>(in_day / 60 % 60);
  *second = static_cast<uint8_t>(in_day % 60 + (leap ? 1 : 0));
}

struct tm gps_sec_to_tm(uint32_t s) {
  uint16_t year = 0, yday = 0;
  uint8_t month = 0, day = 0, wday = 0, hour = 0, minute = 0, second = 0;
  gps_sec_to_cal(s, 0, &year, &month, &day, &wday, &hour, &minute, &second, &yday);
  struct tm t {};
  t.tm_sec = second;
  t.tm_min = minute;
  t.tm_hour = hour;
  t.tm_mday = day;
  t.tm_mon = month;
  t.tm_year = year - 1900;
  t.tm_wday = wday;
  t.tm_yday = yday;
  t.tm_isdst = -1;
  return t;
}

struct tm rnx_obs_time(double time_ms, uint16_t week, double* seconds) {
  // A week is a whole number of minutes, so the seconds of the minute follow from time_ms alone:
  // 90500 ms gives 00:01:30 and *seconds 30.5.
  uint32_t s = static_cast<uint32_t>(std::floor(time_ms / 1000.0) + week * gnss::secondsPerWeek);
  *seconds = time_ms / 1000.0 - 60.0 * std::floor(time_ms / 60000.0);
  return gps_sec_to_tm(s);
}

rnx_epoch_fields_t rnx_gps_epoch(uint32_t week, double seconds) {
  double whole = std::floor(seconds);
  uint32_t s = static_cast<uint32_t>(week * 604800u + static_cast<uint32_t>(whole));
  struct tm t = gps_sec_to_tm(s);
  return fields_of(s, t.tm_sec + (seconds - whole));
}

rnx_epoch_fields_t rnx_glo_epoch(int32_t day, double t) {
  // Day 1 with t = 10800 gives 756950400, which is 2004-01-01 00:00:00. The product is formed in
  // 64 bits, where it cannot overflow.
  uint32_t s = static_cast<uint32_t>((day - 1) * static_cast<int64_t>(kDay) +
                                     static_cast<int64_t>(t) + kGlonassDayOne);
  struct tm c = gps_sec_to_tm(s);
  return fields_of(s, c.tm_sec);
}
