// Calendar fields of GPS seconds and the epoch fields the RINEX writers print.
#pragma once
#include <cstdint>
#include <ctime>

// Seconds since 1980-01-06 00:00:00 -> calendar. Before 1985-01-01 (157420800 s) every value
// gives 1980, month 0, day 6, weekday 0, 00:00:00, day of year 0. `leap` 1 takes the second one
// less and shows it as second 60. Month 0-11, weekday 0 Sunday, day of year from 0.
void gps_sec_to_cal(uint32_t s, uint8_t leap, uint16_t* year, uint8_t* month, uint8_t* day,
                    uint8_t* weekday, uint8_t* hour, uint8_t* minute, uint8_t* second,
                    uint16_t* day_of_year);
// The same into a struct tm (tm_year = year - 1900, tm_isdst -1).
struct tm gps_sec_to_tm(uint32_t s);
// The calendar of an observation epoch (time_ms of week `week`, whole seconds) and, in *seconds,
// the seconds of its minute with their fraction, as the observation writers print them.
struct tm rnx_obs_time(double time_ms, uint16_t week, double* seconds);

struct rnx_epoch_fields_t {
  int year;  // two digits: year - 2000 from 2000 on, else year - 1900
  int month;  // 1-12
  int day, hour, minute;
  double second;
};
// GPS week and seconds of week; the seconds keep their fraction.
rnx_epoch_fields_t rnx_gps_epoch(uint32_t week, double seconds);
// GLONASS day N (1 = 2003-12-31 in GPS time 21:00) and seconds t of the day; whole seconds.
rnx_epoch_fields_t rnx_glo_epoch(int32_t day, double t);
