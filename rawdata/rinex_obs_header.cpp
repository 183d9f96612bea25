// The observation file header of RINEX 2.10 and Compact RINEX 1.0.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "rawdata/library_control.h"
#include "rawdata/rinex_nav.h"
#include "rawdata/rinex_obs.h"
#include "rawdata/rinex_time.h"

namespace {

std::string line(const char* text) { return std::string(text) + "\n"; }

// Pads the names past type_count with two blanks in ctl itself, so that nine names can be printed
// whatever the count. Both lines put 60 columns before the label: 6 for the count and nine fields
// of 6, or 10 blanks, one name of 2 and eight fields of 6.
std::string types_lines(rnx_ctl_t* ctl) {
  for (int i = ctl->type_count; i < RNX_TYPES; ++i) std::memcpy(ctl->names[i], "  ", 3);
  char buf[128];
  const auto& n = ctl->names;
  std::snprintf(buf, sizeof buf,
                "%6d    %2s    %2s    %2s    %2s    %2s    %2s    %2s    %2s    %2s# / TYPES OF OBSERV \n",
                ctl->type_count, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]);
  std::string out = buf;
  // Nine names fill the first line; a tenth opens the second, which leaves the count blank.
  if (ctl->type_count <= 9) return out;
  std::snprintf(buf, sizeof buf,
                "          %2s    %2s    %2s    %2s    %2s    %2s    %2s    %2s    %2s# / TYPES OF OBSERV \n",
                n[9], n[10], n[11], n[12], n[13], n[14], n[15], n[16], n[17]);
  return out + buf;
}

std::string first_obs_line(double time_ms, uint16_t week) {
  double seconds;
  struct tm t = rnx_obs_time(time_ms, week, &seconds);
  char buf[128];
  // A four-digit year overflows its width of 3, and with the two blanks before it takes the 6
  // columns that the label's start at column 61 counts on.
  std::snprintf(buf, sizeof buf, "  %3d %5d %5d %5d %5d  %11.7f     GPS         TIME OF FIRST OBS   \n",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, seconds);
  return buf;
}

}  // namespace

int rnx_put_obs_header(double time_ms, uint16_t week, char* text, uint16_t* len, rnx_ctl_t* ctl) {
  // len carries the room in and the size out; clearing it here leaves 0 on the failing return.
  uint16_t room = *len;
  *len = 0;
  std::time_t clock = std::time(nullptr);
  struct tm now {};
  // The program date is in local time, while the first-epoch line is in GPS time.
  localtime_r(&clock, &now);
  char buf[160];
  std::string out;
  // Compact output puts two lines of its own in front; the lines after them are the same for both
  // formats.
  if (ctl->format == RNX_FORMAT_COMPACT) {
    out += line("1.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE");
    std::snprintf(buf, sizeof buf, "%8s %4.2f                           %s  CRINEX PROG / DATE\n",
                  lib_name(), rnx_version(), rnx_date_text(now).c_str());
    out += buf;
  }
  out += line("     2.10           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE");
  out += rnx_program_line(now);
  out += line(" REFERENCE                                                  MARKER NAME         ");
  out += line("GNSS Observer       Survey Agency                           OBSERVER / AGENCY   ");
  std::snprintf(buf, sizeof buf, "%10s          Korvath %8s    %4.2f                REC # / TYPE / VERS \n",
                lib_serial(), lib_name(), rnx_version());
  out += buf;
  out += line("0000000000          Unknown External                        ANT # / TYPE        ");
  out += line("        0.0000        0.0000        0.0000                  APPROX POSITION XYZ ");
  out += line("        0.0000        0.0000        0.0000                  ANTENNA: DELTA H/E/N");
  out += line("     1     1                                                WAVELENGTH FACT L1/2");
  out += types_lines(ctl);
  out += first_obs_line(time_ms, week);
  out += line("                                                            END OF HEADER       ");
  // The text is built whole before this test, so a buffer that is too small stays untouched. No
  // terminating null is written: the caller has to go by *len.
  if (out.size() > room) return RNX_NO_ROOM;
  std::memcpy(text, out.data(), out.size());
  *len = static_cast<uint16_t>(out.size());
  return 0;
}
