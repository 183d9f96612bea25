/*
 * Turns decoded GPS and GLONASS ephemerides into the text lines of RINEX 2.10 navigation data.
 * Each ephemeris writer builds a first line and its orbit lines as one string, with the numbers
 * formatted by rnx_fmt_d, and hands it to append, which alone checks the room and moves the
 * length. A record or header therefore goes out whole or not at all. No state is kept between
 * calls: the caller writes the header first, closes it with either the ionosphere and UTC lines or
 * the bare end line, and then adds records.
 */
#include "rawdata/rinex_nav.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "h/gnss_constants.h"

#include "rawdata/library_control.h"
#include "rawdata/rinex_obs.h"
#include "rawdata/rinex_time.h"

namespace {

constexpr double kPi = 3.141592653589793;
const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

int append(const std::string& s, char* text, uint16_t* len, uint16_t room) {
  // The first test must come first: with *len above room the difference is negative and, cast to
  // size_t, would pass as a huge amount of space.
  if (*len > room || s.size() > static_cast<size_t>(room - *len)) return RNX_NO_ROOM;
  std::memcpy(text + *len, s.data(), s.size());
  *len = static_cast<uint16_t>(*len + s.size());
  return 0;
}

std::string printf_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_line(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, not what it stored, so the count is held to the 255
  // characters the buffer can have. An error gives an empty line.
  return std::string(buf, n < 0 ? 0 : static_cast<size_t>(n < 255 ? n : 255)) + "\n";
}

std::string d19(double x) { return rnx_fmt_d(x, 19, 12); }

std::string orbit_line(double a, double b, double c, double d) {
  return "   " + d19(a) + d19(b) + d19(c) + d19(d) + "\n";
}

std::string first_line(int number, const rnx_epoch_fields_t& t, double a, double b, double c) {
  char head[32];
  // The head is 22 characters wide, so with three numbers of 19 the line has 79, the same as an
  // orbit line with its 3 blanks and four numbers.
  std::snprintf(head, sizeof head, "%2d %02d %2d %2d %2d %2d%5.1f", number, t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return head + d19(a) + d19(b) + d19(c) + "\n";
}

struct tm local_now() {
  std::time_t now = std::time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

std::string rnx_fmt_d(double x, int w, int k) {
  double m = 0;
  long e = 0;
  if (x != 0) {
    // trunc goes toward zero, so a number above 1 can start with a mantissa of 1 or more, which
    // the loop then brings down. For -1234.5, e starts at 3 with m = -1.2345 and ends at 4 with m
    // = -.12345.
    e = static_cast<long>(std::trunc(std::log10(std::fabs(x))));
    m = x / std::pow(10.0, static_cast<double>(e));
    while (std::fabs(m) >= 1) m = x / std::pow(10.0, static_cast<double>(++e));
  }
  for (;;) {
    char lead = m < 0 ? '-' : ' ';
    double mag = std::fabs(m);
    const char* sign = e < 0 ? "-" : "+";
    char buf[64];
    // Four characters are kept for the D, the sign and two exponent digits. The zero before the
    // point is the first '0' in the text, and it is later replaced by the minus sign or a blank.
    std::snprintf(buf, sizeof buf, "%*.*fD%s%02ld", w - 4, k, mag, sign, e < 0 ? -e : e);
    char* zero = std::strchr(buf, '0');
    char* one = std::strchr(buf, '1');
    // A mantissa that rounds up to 1 moves into the next power of ten.
    if (one && (!zero || one < zero) && mag != 0) {
      m = x / std::pow(10.0, static_cast<double>(++e));
      continue;
    }
    if (zero) *zero = lead;
    return buf;
  }
}

double rnx_version() {
  uint8_t major, minor, beta, need_major, need_minor;
  lib_version(&major, &minor, &beta, &need_major, &need_minor);
  return major + minor / 100.0;
}

std::string rnx_date_text(const struct tm& now) {
  char buf[32];
  // The remainders keep each number to two digits and the month index within 0 to 11, even for a
  // negative field. tm_year counts from 1900, so 124 prints as 24.
  std::snprintf(buf, sizeof buf, "%02d-%s-%02d %02d:%02d:%02d", now.tm_mday % 100,
                kMonths[(now.tm_mon % 12 + 12) % 12], (now.tm_year % 100 + 100) % 100,
                now.tm_hour % 100, now.tm_min % 100, now.tm_sec % 100);
  return buf;
}

std::string rnx_program_line(const struct tm& now) {
  // The columns come to 20 + 20 + 20 before the label, as long as the name has at most 8
  // characters and the version is below 10.
  return printf_line("%8s %4.2f       Receiver Operator   %s  PGM / RUN BY / DATE ", lib_name(),
                     rnx_version(), rnx_date_text(now).c_str());
}

int rnx_put_nav_header(char* text, uint16_t* len, uint16_t room, uint8_t kind) {
  std::string s = kind == 2
                      ? "     2.10           G: GLONASS NAVIGATION DATA              RINEX VERSION / TYPE\n"
                      : "     2.10           N: GPS NAVIGATION DATA                  RINEX VERSION / TYPE\n";
  return append(s + rnx_program_line(local_now()), text, len, room);
}

int rnx_put_end_of_header(char* text, uint16_t* len, uint16_t room) {
  return append("                                                            END OF HEADER       \n",
                text, len, room);
}

int rnx_put_nav_iono_utc(const urec15_t* r, char* text, uint16_t* len, uint16_t room) {
  const double* v = r->value;
  auto d12 = [](double x) { return rnx_fmt_d(x, 12, 4); };
  std::string s = "  " + d12(v[0]) + d12(v[1]) + d12(v[2]) + d12(v[3]) +
                  "          ION ALPHA           \n";
  s += "  " + d12(v[4]) + d12(v[5]) + d12(v[6]) + d12(v[7]) + "          ION BETA            \n";
  char tw[32];
  // This writer also ends the header, so rnx_put_end_of_header must not follow it. In the UTC line
  // v[9] goes before v[8].
  std::snprintf(tw, sizeof tw, "%9lu%9lu", static_cast<unsigned long>(static_cast<long>(v[10])),
                static_cast<unsigned long>(r->tail[0]));
  s += "   " + d19(v[9]) + d19(v[8]) + tw + " DELTA-UTC: A0,A1,T,W\n";
  s += "                                                            END OF HEADER       \n";
  return append(s, text, len, room);
}

int rnx_put_gps_nav(const urec21_t* r, char* text, uint16_t* len, uint16_t room) {
  uint32_t week = r->week;
  double t_trans = r->t_trans;
  // A transmission time more than half a week after the clock time means that toc already lies in
  // the next week. With t_trans 603000 and toc 0, the week goes up by one and t_trans becomes
  // -1800. The signed casts keep the difference from wrapping.
  if (static_cast<int64_t>(r->t_trans) - static_cast<int64_t>(r->toc) > gnss::halfWeekSeconds) {
    ++week;
    t_trans -= gnss::secondsPerWeek;
  }
  std::string s = first_line(r->sv, rnx_gps_epoch(week, r->toc), r->af0, r->af1, r->af2);
  // Factors of kPi turn semicircles into the radians RINEX wants; values without the factor go out
  // in the unit they have.
  s += orbit_line(r->iode, r->crs, r->delta_n * kPi, r->m0 * kPi);
  s += orbit_line(r->cuc * kPi, r->e, r->cus * kPi, r->sqrt_a);
  s += orbit_line(r->toe, r->cic * kPi, r->omega0 * kPi, r->cis * kPi);
  s += orbit_line(r->i0 * kPi, r->crc, r->omega * kPi, r->omega_dot * kPi);
  s += orbit_line(r->idot * kPi, (r->flags >> 1) & 3, week, r->flags & 1);
  s += orbit_line(1.0, (r->flags >> 4) & 1, r->tgd, r->iodc);
  s += "   " + d19(t_trans) + d19(1.0) + "\n";
  return append(s, text, len, room);
}

int rnx_put_glo_nav(const urec28_glo_t* r, char* text, uint16_t* len, uint16_t room) {
  int32_t day = static_cast<int16_t>(r->word11);
  rnx_epoch_fields_t frame = rnx_glo_epoch(day, r->dword16);
  double tk = frame.hour * 3600.0 + frame.minute * 60.0 + frame.second;
  const double* v = r->value;
  // byte13 counts quarter hours, so 4 gives 3600 s. The clock bias changes sign because RINEX
  // carries it negated.
  std::string s = first_line(r->slot, rnx_glo_epoch(day, 900.0 * r->byte13), -v[10], v[11], tk);
  // RINEX wants kilometres, hence the division of the metre values by 1000.
  s += orbit_line(v[0] / 1000, v[1] / 1000, v[2] / 1000, r->bytes20[3]);
  // Read as signed, because a GLONASS frequency number can be negative: 0xF9 is -7.
  s += orbit_line(v[3] / 1000, v[4] / 1000, v[5] / 1000, static_cast<int8_t>(r->bytes20[2]));
  s += orbit_line(v[6] / 1000, v[7] / 1000, v[8] / 1000, r->bytes20[0]);
  return append(s, text, len, room);
}
