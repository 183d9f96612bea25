// RINEX 2.10 navigation data: GPS ephemerides (record 21) and GLONASS ephemerides (record 28
// of sub-type 2), their headers and the D format of their numbers. Lines end with LF.
//
// Each writer appends at text[*len] and adds what it wrote to *len; text that would pass
// `room` bytes in all is refused with RNX_NO_ROOM and nothing appended.
#pragma once
#include <cstdint>
#include <string>

#include "rawdata/unpacked_records.h"

// RINEX VERSION / TYPE (kind 2 GLONASS, any other GPS) and PGM / RUN BY / DATE.
int rnx_put_nav_header(char* text, uint16_t* len, uint16_t room, uint8_t kind);
// ION ALPHA, ION BETA, DELTA-UTC: A0,A1,T,W and END OF HEADER.
int rnx_put_nav_iono_utc(const urec15_t* r, char* text, uint16_t* len, uint16_t room);
int rnx_put_end_of_header(char* text, uint16_t* len, uint16_t room);
int rnx_put_gps_nav(const urec21_t* r, char* text, uint16_t* len, uint16_t room);
int rnx_put_glo_nav(const urec28_glo_t* r, char* text, uint16_t* len, uint16_t room);

// x as mantissa 0.1 <= |m| < 1 (0 for x = 0) with k decimals and a two-digit exponent, "D" and
// its sign, in w characters: -1234.5 with (19, 12) gives " -.123450000000D+04".
std::string rnx_fmt_d(double x, int w, int k);
// Pieces the headers share: the PGM / RUN BY / DATE line at the local time `now`, that time as
// "dd-MMM-yy hh:mm:ss", and the library's version as a number (8.11).
std::string rnx_program_line(const struct tm& now);
std::string rnx_date_text(const struct tm& now);
double rnx_version();
