/*
 * Feeds observation records, built from integer fields, to the RINEX and Compact RINEX writers and
 * checks the text, by exact lines or by reading it back. rnx_ctl_t carries state from epoch to
 * epoch: lock values and, for the compact form, what the next lines are differenced against. The
 * records of one Writer must therefore go in by time, and its compact text is readable only from
 * the start. Time conversion, number formats, headers and navigation records are checked on their
 * own. The closing tests hold both forms against the source records, and the direct path from
 * compressed records against the plain one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "rawdata/rec27_codec.h"
#include "rawdata/rinex_nav.h"
#include "rawdata/rinex_obs.h"
#include "rawdata/rinex_time.h"
#include "tests/support/rec27_records.h"
#include "tests/support/rinex_reader.h"

namespace {

// A writer of one output: its control and the text written so far.
struct Writer {
  std::unique_ptr<rnx_ctl_t> ctl = std::make_unique<rnx_ctl_t>();
  std::string text;
  explicit Writer(uint8_t format, uint32_t interval = 0) {
    rnx_init(ctl.get());
    ctl->format = format;
    ctl->interval = interval;
  }
  // The text of one record's epoch.
  std::string put(const Bytes& rec, uint32_t room = 40000) {
    std::string buf(room, '\0');
    uint32_t len = 0;
    int status = rnx_put_rec27(rec.data(), static_cast<uint16_t>(rec.size()), &buf[0], &len,
                               room, ctl.get());
    EXPECT_EQ(status, 0);
    // Cut to the reported length, so an epoch that the interval drops comes back as an empty
    // string.
    buf.resize(len);
    text += buf;
    return buf;
  }
  std::string put(const Epoch27& e) { return put(rec27Raw(e)); }
};

const std::vector<std::string> kTypes = {"S1", "S2", "L1", "L2", "C1", "C2", "P1", "P2"};
// Indexes into kTypes, and so into the observations read back; the two orders must agree.
enum { S1, S2, L1, L2, C1, C2, P1, P2 };

// Values are raw integers: strength in tenths, phase in 1/32768 cycle, and range in 1/128 m for a
// satellite's first signal but in 1/256 m relative to the first for a later one. The default flag
// 0x20 marks a valid phase, and 0x08 is the lock-lost flag.
Signal27 signal(uint8_t type, uint8_t byte2, uint16_t strength, int64_t range, int64_t phase,
                uint8_t flags = 0x20, uint8_t lock = 7) {
  Signal27 s;
  s.type = type;
  s.byte2 = byte2;
  s.strength = strength;
  s.range = range;
  s.phase = phase;
  s.flags = flags;
  s.lock = lock;
  return s;
}

Sat27 sat(uint8_t sv, uint8_t system, std::vector<Signal27> signals) {
  Sat27 s;
  s.sv = sv;
  s.system = system;
  s.signals = std::move(signals);
  return s;
}

// GPS 5 with L1 C/A and L2 P: 20000 km, 1e8 cycles.
Epoch27 twoSignalEpoch(uint32_t time) {
  Epoch27 e;
  e.week = 2200;
  e.time = time;
  e.clock = 262144;  // 0.5 ms
  // 2560000000 / 128 = 20000000 m. The second range, -256 / 256, is 1 m below it, 19999999 m, and
  // the second phase is one cycle above 1e8.
  e.sats = {sat(5, 0, {signal(0, 0, 453, 2560000000, 3276800000000),
                       signal(1, 1, 401, -256, 3276800000000 + 32768)})};
  return e;
}

// Empty lines in the middle are kept, because an unchanged compact epoch line is empty. The line
// feed at the very end does not add one.
std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

TEST(RinexTime, CalendarAndEpochFields) {
  uint16_t year, yday;
  uint8_t month, day, wday, hour, minute, second;
  // One second before 157420800, the start of 1985 (1822 days), the result is the GPS start of
  // 1980-01-06 and not the last second of 1984. Months, weekdays and days of the year count from
  // 0, days of the month from 1.
  gps_sec_to_cal(157420799, 0, &year, &month, &day, &wday, &hour, &minute, &second, &yday);
  EXPECT_EQ(year, 1980);
  EXPECT_EQ(month, 0);
  EXPECT_EQ(day, 6);
  EXPECT_EQ(hour + minute + second, 0);
  gps_sec_to_cal(157420800, 0, &year, &month, &day, &wday, &hour, &minute, &second, &yday);
  EXPECT_EQ(year, 1985);
  EXPECT_EQ(month, 0);
  EXPECT_EQ(day, 1);
  EXPECT_EQ(wday, 2);
  // 2026-12-27 00:07:11 is GPS week 2451, Sunday, 431 s (the leap seconds not applied here).
  gps_sec_to_cal(2451 * 604800u + 431, 0, &year, &month, &day, &wday, &hour, &minute, &second, &yday);
  EXPECT_EQ(year, 2026);
  EXPECT_EQ(month, 11);
  EXPECT_EQ(day, 27);
  EXPECT_EQ(wday, 0);
  EXPECT_EQ(yday, 360);
  EXPECT_EQ(minute * 60 + second, 431);
  gps_sec_to_cal(157420800 + 59, 1, &year, &month, &day, &wday, &hour, &minute, &second, &yday);
  EXPECT_EQ(second, 59) << "the leap flag takes one second and shows it again";
  // 10800 s is the 3 h by which Moscow time leads UTC, so 03:00 on day 1 becomes 00:00. Unlike
  // gps_sec_to_cal, the epoch fields count months from 1 and have a two-digit year.
  rnx_epoch_fields_t g = rnx_glo_epoch(1, 10800);
  EXPECT_EQ(g.year, 4);
  EXPECT_EQ(g.month, 1);
  EXPECT_EQ(g.day, 1);
  EXPECT_EQ(g.hour + g.minute + g.second, 0);
  rnx_epoch_fields_t p = rnx_gps_epoch(2200, 345600.25);
  EXPECT_EQ(p.year, 22);
  EXPECT_DOUBLE_EQ(p.second, 0.25);
}

TEST(RinexNumbers, FormatsOfTheFields) {
  // w is the field width and k the number of mantissa digits. 9.99996e-5 is .999996D-04, which
  // rounds to 1.0000 in four digits and so has to be written as .1000D-03.
  struct Case {
    double x;
    int w, k;
    const char* text;
  } d[] = {
      {-1234.5, 19, 12, " -.123450000000D+04"}, {0, 19, 12, "  .000000000000D+00"},
      {0.05, 12, 4, "   .5000D-01"},            {1.0, 12, 4, "   .1000D+01"},
      {-800, 19, 12, " -.800000000000D+03"},
      // A mantissa that rounds up to 1 goes to the next power of ten.
      {0.99999999999999, 19, 12, "  .100000000000D+01"}, {9.99996e-5, 12, 4, "   .1000D-03"},
  };
  for (const Case& c : d) EXPECT_EQ(rnx_fmt_d(c.x, c.w, c.k), c.text) << c.x;
  // The field has 14 characters, so ten digits fit before the point, or nine behind a minus sign;
  // a value beyond that gives 14 blanks and false. -2.0625 is exact in binary and must round away
  // from zero, to -2.063. -0.0001 keeps its sign.
  struct Obs {
    double x;
    bool fits;
    const char* text;
  } o[] = {
      {20000000.0, true, "  20000000.000"}, {-2.0625, true, "        -2.063"},
      {0.9995, true, "         1.000"},     {-0.0001, true, "        -0.000"},
      {9999999999.999, true, "9999999999.999"}, {-999999999.9994, true, "-999999999.999"},
      {1e10, false, "              "},     {-1e9, false, "              "},
      {3000000000.25, true, "3000000000.250"},
  };
  for (const Obs& c : o) {
    // 14 characters and the terminating zero.
    char text[15];
    EXPECT_EQ(rnx_fmt_obs(c.x, text), c.fits) << c.x;
    EXPECT_STREQ(text, c.text) << c.x;
  }
  // 0.0005000006 is 500000.6 steps of 1e-9 and goes to 500001 steps.
  EXPECT_DOUBLE_EQ(rnx_round_step(0.0005000006, 1e-9), 0.000500001);
  EXPECT_DOUBLE_EQ(rnx_round_step(-2.0000000004, 1e-9), -2.0);
}

TEST(RinexObservations, EpochAndObservationLines) {
  Writer w(RNX_FORMAT_RINEX);
  Epoch27 e = twoSignalEpoch(345600000 + 3723500);  // Thursday 01:02:03.5
  // System 2 is written as R and system 0 as G. Satellite 20 below has system 1 and must not
  // appear in the list, in the count or as lines of its own.
  e.sats.push_back(sat(12, 2, {signal(0, 0, 380, 2400000000, -100)}));
  e.sats.push_back(sat(20, 1, {signal(0, 0, 380, 2400000000, -100)}));  // left out
  e.sats.back().channel = 0;
  e.sats[1].channel = -3;
  std::vector<std::string> ls = textLines(w.put(e));
  // One epoch line and two lines for each of the two satellites written, since five of the eight
  // observations fit on a line.
  ASSERT_EQ(ls.size(), 5u);
  EXPECT_EQ(ls[0], " 22  3 10  1  2  3.5000000  0  2G 5R12" + std::string(30, ' ') + " 0.000500000");
  // S1 S2 L1 L2 C1 / C2 P1 P2: L1 C/A primaries, the L2 P signal's P2, S2 and L2 from the
  // secondary entries.
  EXPECT_EQ(ls[1], "        45.300          40.100  -100000000.00009-100000001.00009  20000000.00009");
  EXPECT_EQ(ls[2], std::string(32, ' ') + "  19999999.00009");
  // The raw phase of -100 / 32768 = -0.00305 cycles is written with the opposite sign, as 0.003.
  // The 0 and 9 after it are the loss-of-lock and strength digits. A missing observation takes 16
  // blanks.
  EXPECT_EQ(ls[3], "        38.000  " + std::string(16, ' ') + "         0.00309" + std::string(16, ' ') +
                       "  18750000.00009");
  // C2, P1 and P2 are missing: 3 * 16 blanks. The line is written even so, because a reader counts
  // on two lines per satellite.
  EXPECT_EQ(ls[4], std::string(48, ' '));
}

TEST(RinexObservations, ThirteenSatellitesTakeAContinuationLine) {
  Writer w(RNX_FORMAT_RINEX);
  Epoch27 e = twoSignalEpoch(0);
  e.sats.clear();
  for (int i = 1; i <= 13; ++i) e.sats.push_back(sat(static_cast<uint8_t>(i), 0, {signal(0, 0, 400, 2560000000, 0)}));
  std::vector<std::string> ls = textLines(w.put(e));
  EXPECT_EQ(ls[0], " 22  3  6  0  0  0.0000000  0 13G 1G 2G 3G 4G 5G 6G 7G 8G 9G10G11G12 0.000500000");
  // The thirteenth satellite stands under the first of the line above, behind 32 blanks. The clock
  // belongs to the first line and is not repeated.
  EXPECT_EQ(ls[1], std::string(32, ' ') + "G13" + std::string(33, ' '));
  EXPECT_EQ(ls.size(), 2u + 13 * 2);
}

// The default map's corner cases: a signal without valid phase gives range and strength only
// and its slot takes no secondary value; byte 2 = 1 alone gives P1, S1 and L1, C1 blank.
TEST(RinexObservations, SignalMapCases) {
  Writer w(RNX_FORMAT_RINEX);
  Epoch27 e = twoSignalEpoch(0);
  // The second signal lies 128 / 256 = 0.5 m above the first and has a valid phase of 98304 /
  // 32768 = 3 cycles, which must still not show up as L1.
  e.sats = {sat(3, 0, {signal(0, 0, 400, 2560000000, 65536, 0x00), signal(0, 1, 410, 128, 98304)}),
            sat(4, 0, {signal(0, 1, 420, 2560000000, 32768)})};
  RinexFile f = readRinexObs(w.put(e), kTypes);
  ASSERT_TRUE(f.error.empty()) << f.error;
  ASSERT_EQ(f.epochs.size(), 1u);
  const auto& a = f.epochs[0].obs[0];
  EXPECT_FALSE(a[L1].present) << "claimed by the phaseless primary";
  EXPECT_DOUBLE_EQ(a[C1].value, 20000000.0);
  EXPECT_DOUBLE_EQ(a[S1].value, 40.0);
  EXPECT_DOUBLE_EQ(a[P1].value, 20000000.5);
  const auto& b = f.epochs[0].obs[1];
  EXPECT_DOUBLE_EQ(b[P1].value, 20000000.0);
  EXPECT_DOUBLE_EQ(b[S1].value, 42.0);
  EXPECT_DOUBLE_EQ(b[L1].value, -1.0);
  EXPECT_FALSE(b[C1].present);
}

// Loss of lock: with an interval, a lock change in a record that is not written reaches the
// next written epoch; without one, only the lock-lost flag marks it.
TEST(RinexObservations, LossOfLockDigits) {
  // The records are at 0, 15 and 30 s. With an interval of 30 s the middle one is not written, and
  // its lock change has to be remembered: the third record has the same lock value as the second,
  // so comparing those two would show nothing. With interval 0 the middle epoch is written, and a
  // mark from its lock-lost flag must not spill over to the third.
  struct Case {
    uint32_t interval;
    uint8_t flags;  // of the middle record
    bool lockChange;
    bool middleWritten;
    char lli;  // L1's loss-of-lock digit of the third epoch
  } cases[] = {
      {30000, 0x20, true, false, '1'}, {30000, 0x20, false, false, '0'},
      {0, 0x20, true, true, '0'},      {0, 0x28, false, true, '0'},
      {30000, 0x00, true, false, '1'},  // carried although that record had no valid phase
  };
  for (const Case& c : cases) {
    Writer w(RNX_FORMAT_RINEX, c.interval);
    Epoch27 e = twoSignalEpoch(0);
    w.put(e);
    e.time = 15000;
    e.sats[0].signals[0].flags = c.flags;
    if (c.lockChange) e.sats[0].signals[0].lock++;
    EXPECT_EQ(w.put(e).empty(), !c.middleWritten);
    e.time = 30000;
    // The flags go back to normal but the lock value does not, as going back would be a second
    // change.
    e.sats[0].signals[0].flags = 0x20;
    RinexFile f = readRinexObs(w.put(e), kTypes);
    ASSERT_EQ(f.epochs.size(), 1u);
    EXPECT_EQ(f.epochs[0].obs[0][L1].lli, c.lli) << c.interval << " " << int(c.flags);
  }
  Writer w(RNX_FORMAT_RINEX);
  Epoch27 e = twoSignalEpoch(0);
  e.sats[0].signals[0].flags = 0x28;
  RinexFile f = readRinexObs(w.put(e), kTypes);
  EXPECT_EQ(f.epochs[0].obs[0][L1].lli, '1') << "the lock-lost flag with valid phase";
  EXPECT_EQ(f.epochs[0].obs[0][C1].lli, '1');
}

TEST(RinexObservations, ValuesThatDoNotFitAreBlankAndCounted) {
  for (uint8_t format : {RNX_FORMAT_RINEX, RNX_FORMAT_COMPACT}) {
    Writer w(format);
    Epoch27 e = twoSignalEpoch(0);
    // Strength 1000 stands for 100.0, which counts as unfit just as the phase does. The range of
    // the same signal must still be written, so each value is judged by itself.
    e.sats[0].signals[0].strength = 1000;
    e.sats[0].signals[0].phase = int64_t(32768) * 20000000000;  // 2e10 cycles
    std::string text = w.put(e);
    EXPECT_EQ(w.ctl->unfit, 2u) << int(format);
    RinexFile f = format == RNX_FORMAT_RINEX ? readRinexObs(text, kTypes) : readCompactRinex(text, kTypes);
    ASSERT_TRUE(f.error.empty()) << f.error;
    EXPECT_FALSE(f.epochs[0].obs[0][S1].present);
    EXPECT_FALSE(f.epochs[0].obs[0][L1].present);
    EXPECT_TRUE(f.epochs[0].obs[0][C1].present);
  }
}

TEST(CompactRinex, ArcsEpochLinesAndClock) {
  Writer w(RNX_FORMAT_COMPACT);
  Epoch27 e = twoSignalEpoch(1000);
  std::vector<std::string> ls = textLines(w.put(e));
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(ls[0], "&22  3  6  0  0  1.0000000  0  1G 5");
  // 3& opens an arc of differences up to the third order. The clock counts in 1e-9 s, so 0.5 ms is
  // 500000; the observations count in 0.001, so 45.3 becomes 45300.
  EXPECT_EQ(ls[1], "3&500000");
  EXPECT_EQ(ls[2].substr(0, 8), "3&45300 ") << "a strength at the start of an arc";
  // S1 S2 L1 L2 C1, C2 and P1 empty, P2; then the flags against blanks, cut after the last.
  EXPECT_EQ(ls[2], "3&45300 3&40100 3&-100000000000 3&-100000001000 3&20000000000   3&19999999000 "
                   "    090909    09");
  e.time = 2000;
  // 1048576 / 2^19 = 2 ms, written as the first difference, 2000000.
  e.clock += 1048576;  // 2 ms more
  ls = textLines(w.put(e));
  EXPECT_EQ(ls[0], "                 2") << "only the changed digit of the seconds";
  EXPECT_EQ(ls[1], "2000000");
  EXPECT_EQ(ls[2], "0 0 0 0 0   0") << "unchanged flags: the trailing blanks go";
  // From here on the clock steps are 4 ms after a first step of 2 ms. The second difference is 4 -
  // 2 = 2 ms; at the next epoch the third is 0 - 2 = -2 ms, and after that 0 - 0 = 0. The order
  // rises by one per epoch until it reaches three.
  e.clock += 2097152;  // 4 ms more
  e.time = 3000;
  ls = textLines(w.put(e));
  EXPECT_EQ(ls[1], "2000000") << "second difference";
  e.clock += 2097152;
  e.time = 4000;
  ls = textLines(w.put(e));
  EXPECT_EQ(ls[1], "-2000000") << "third difference";
  e.clock += 2097152;
  e.time = 5000;
  ls = textLines(w.put(e));
  EXPECT_EQ(ls[1], "0") << "the third difference continues";
  EXPECT_EQ(ls[0], "                 5");
  // The same epoch again: no character of the line differs, so just its line feed is left.
  ls = textLines(w.put(e));
  EXPECT_EQ(ls[0], "") << "an unchanged epoch line";
}

// A flag that changes to a blank is marked "&" so that a decompressor clears it; a satellite
// that leaves shortens the epoch line with "&".
TEST(CompactRinex, ChangesToBlankAreMarked) {
  Writer w(RNX_FORMAT_COMPACT);
  Epoch27 e = twoSignalEpoch(1000);
  e.sats.push_back(sat(7, 0, {signal(0, 0, 400, 2560000000, 0)}));
  w.put(e);
  e.time = 2000;
  e.sats[0].signals[1].flags = 0x00;  // the L2 phase goes
  e.sats.pop_back();
  std::vector<std::string> ls = textLines(w.put(e));
  // Character 17 is the new second and character 31 the satellite count, now 1 where it was 2. The
  // three & wipe out "G 7".
  EXPECT_EQ(ls[0], "                 2" + std::string(13, ' ') + "1   &&&");
  // A missing value leaves its separator behind, so L2 shows as a doubled blank. In the flags, &&
  // stands behind 4 blanks for S1 and S2 and 2 for L1, which is the pair of L2.
  EXPECT_EQ(ls[2], "0 0 0  0   0       &&") << "L2 and its flags gone";
}

TEST(RinexObservations, EpochThatDoesNotFitIsRefused) {
  for (uint8_t format : {RNX_FORMAT_RINEX, RNX_FORMAT_COMPACT}) {
    // Writer a never fails, while b is first given a buffer one byte too small. A compact epoch is
    // written as a difference from the state in ctl, so a state changed by the refused call would
    // alter one of b's next two texts.
    Writer a(format), b(format);
    Epoch27 e = twoSignalEpoch(1000);
    std::string first = a.put(e);
    std::string buf(first.size() - 1, '\0');
    uint32_t len = 0;
    Bytes rec = rec27Raw(e);
    EXPECT_EQ(rnx_put_rec27(rec.data(), static_cast<uint16_t>(rec.size()), &buf[0], &len,
                            static_cast<uint32_t>(buf.size()), b.ctl.get()),
              RNX_NO_ROOM);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(b.put(e), first) << "the state as before the refused epoch";
    e.time = 2000;
    EXPECT_EQ(b.put(e), a.put(e));
  }
}

TEST(RinexHeaders, ObservationHeaderLines) {
  for (uint8_t format : {RNX_FORMAT_RINEX, RNX_FORMAT_COMPACT}) {
    Writer w(format);
    char buf[1620];
    // On entry the room in buf, on return the length written, or 0 on refusal. It has to be set
    // again before the next call.
    uint16_t len = sizeof buf;
    ASSERT_EQ(rnx_put_obs_header(345600000 + 3723500, 2200, buf, &len, w.ctl.get()), 0);
    std::vector<std::string> ls = textLines(std::string(buf, len));
    // Every line 80 wide but the CRINEX PROG / DATE line, whose label is 18 long.
    for (size_t i = 0; i < ls.size(); ++i) EXPECT_EQ(ls[i].size(), i == 1 && format == RNX_FORMAT_COMPACT ? 78u : 80u) << ls[i];
    // The compact form puts two lines of its own in front, which shifts the rest.
    size_t at = format == RNX_FORMAT_COMPACT ? 2 : 0;
    if (at) {
      EXPECT_EQ(ls[0], "1.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE");
      EXPECT_EQ(ls[1].substr(0, 40), "  J01Lib 8.11                           ");
    }
    EXPECT_EQ(ls[at], "     2.10           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE");
    EXPECT_EQ(ls[at + 1].substr(0, 40), "  J01Lib 8.11       Receiver Operator   ");
    EXPECT_EQ(ls[at + 4], "0000000000          Korvath   J01Lib    8.11                REC # / TYPE / VERS ");
    EXPECT_EQ(ls[at + 9], "     8    S1    S2    L1    L2    C1    C2    P1    P2      # / TYPES OF OBSERV ");
    EXPECT_EQ(ls[at + 10], "  2022     3    10     1     2    3.5000000     GPS         TIME OF FIRST OBS   ");
    EXPECT_EQ(ls.back(), "                                                            END OF HEADER       ");
    len = 100;
    EXPECT_EQ(rnx_put_obs_header(0, 2200, buf, &len, w.ctl.get()), RNX_NO_ROOM);
    EXPECT_EQ(len, 0);
  }
}

TEST(RinexNavigation, GpsAndGlonassRecords) {
  urec21_t r{};
  r.sv = 9;
  r.week = 2200;
  // toc 0 with a transmission time of 604000 s lies almost a full week back, so it is taken as the
  // start of week 2201, 2022-03-13.
  r.toc = 0;
  r.t_trans = 604000;
  r.af0 = -1234.5;
  r.iode = 40;
  r.flags = 0x13;  // P data flag, codes 1, unhealthy
  r.m0 = 0.5;
  char text[2000];
  uint16_t len = 0;
  ASSERT_EQ(rnx_put_gps_nav(&r, text, &len, sizeof text), 0);
  std::vector<std::string> ls = textLines(std::string(text, len));
  ASSERT_EQ(ls.size(), 8u);
  EXPECT_EQ(ls[0].substr(0, 22), " 9 22  3 13  0  0  0.0") << "the next week's start";
  // The first line has 22 characters before its 19-wide fields, and the later lines have a margin
  // of 3. Fields therefore begin at 22, 41 and 60 in both.
  EXPECT_EQ(ls[0].substr(22, 19), " -.123450000000D+04");
  EXPECT_EQ(ls[1].substr(60, 19), "  .157079632679D+01") << "M0 in radians";
  EXPECT_EQ(ls[5].substr(22, 19), "  .100000000000D+01") << "codes on L2";
  EXPECT_EQ(ls[5].substr(41, 19), "  .220100000000D+04") << "the week";
  EXPECT_EQ(ls[6].substr(22, 19), "  .100000000000D+01") << "health";
  // The transmission time is counted from the start of week 2201: 604000 - 604800 = -800.
  EXPECT_EQ(ls[7], "    -.800000000000D+03  .100000000000D+01");
  // len is also where writing goes on. The second record would follow the first, and the 100 bytes
  // left cannot hold its eight lines.
  EXPECT_EQ(rnx_put_gps_nav(&r, text, &len, static_cast<uint16_t>(len + 100)), RNX_NO_ROOM);

  urec28_glo_t g{};
  g.slot = 12;
  g.word11 = 1;
  g.byte13 = 4;  // 01:00 Moscow day
  g.dword16 = 10800 + 95;
  g.bytes20[0] = 3;
  g.bytes20[2] = 0xFB;
  g.bytes20[3] = 1;
  g.value[0] = 1.2e7;
  g.value[10] = 1.25e-4;
  len = 0;
  ASSERT_EQ(rnx_put_glo_nav(&g, text, &len, sizeof text), 0);
  ls = textLines(std::string(text, len));
  ASSERT_EQ(ls.size(), 4u);
  // 01:00 Moscow time on day 1 less 3 h is 22:00 on 31 December of the year before. The clock
  // value changes its sign, and 10895 s less the same 10800 s leaves 95.
  EXPECT_EQ(ls[0], "12 03 12 31 22  0  0.0 -.125000000000D-03  .000000000000D+00  .950000000000D+02");
  // Metres become kilometres: 1.2e7 m is written as 12000.
  EXPECT_EQ(ls[1], "     .120000000000D+05  .000000000000D+00  .000000000000D+00  .100000000000D+01");
  // 0xFB as a signed byte is -5.
  EXPECT_EQ(ls[2].substr(60), " -.500000000000D+01") << "the signed frequency number";
  EXPECT_EQ(ls[3].substr(60), "  .300000000000D+01");

  urec15_t iono{};
  iono.value[0] = 1.0e-8;
  iono.value[8] = 2.5e-14;
  iono.value[9] = -1.5e-9;
  iono.value[10] = 405504;
  iono.tail[0] = 150;
  len = 0;
  // The header stays open until the next call appends the ionosphere and UTC lines and END OF
  // HEADER. Both calls advance len, so it is set to 0 once, before the first.
  ASSERT_EQ(rnx_put_nav_header(text, &len, sizeof text, 2), 0);
  ASSERT_EQ(rnx_put_nav_iono_utc(&iono, text, &len, sizeof text), 0);
  ls = textLines(std::string(text, len));
  ASSERT_EQ(ls.size(), 6u);
  EXPECT_EQ(ls[0], "     2.10           G: GLONASS NAVIGATION DATA              RINEX VERSION / TYPE");
  EXPECT_EQ(ls[2], "     .1000D-07   .0000D+00   .0000D+00   .0000D+00          ION ALPHA           ");
  // A0 comes from value[9] and A1 from value[8], the reverse of the order in which they are
  // written.
  EXPECT_EQ(ls[4], "    -.150000000000D-08  .250000000000D-13   405504      150 DELTA-UTC: A0,A1,T,W");
  EXPECT_EQ(ls[5], "                                                            END OF HEADER       ");
}

// Seeded receiver streams written as RINEX and as Compact RINEX read back alike, and as the
// records say: C1 the range, L1 minus the phase, S1 the strength of the L1 C/A signal.
TEST(RinexRoundTrip, BothFormsReadBackTheRecordsValues) {
  int checked = 0;
  for (uint32_t seed : {41u, 42u, 43u}) {
    // Starts 20 s before the end of the week in steps of 1 s, so the 60 epochs run across the
    // change of week.
    Rec27Stream stream(seed, 604800000u - 20000u, 1000);
    Writer plain(RNX_FORMAT_RINEX), compact(RNX_FORMAT_COMPACT);
    std::vector<Epoch27> epochs;
    for (int i = 0; i < 60; ++i) {
      epochs.push_back(stream.next(i % 5 == 2));
      plain.put(epochs.back());
      compact.put(epochs.back());
    }
    RinexFile a = readRinexObs(plain.text, kTypes);
    RinexFile b = readCompactRinex(compact.text, kTypes);
    ASSERT_TRUE(a.error.empty()) << a.error;
    ASSERT_TRUE(b.error.empty()) << b.error;
    ASSERT_EQ(a.epochs.size(), epochs.size());
    ASSERT_EQ(b.epochs.size(), epochs.size());
    for (size_t i = 0; i < epochs.size(); ++i) {
      const RinexEpoch &x = a.epochs[i], &y = b.epochs[i];
      ASSERT_EQ(x.sats, y.sats) << i;
      EXPECT_EQ(x.second, y.second) << i;
      EXPECT_NEAR(x.clock, y.clock, 1e-12) << i;
      // The raw clock is in units of 2^-19 ms, hence the division by 1000. The tolerance is the
      // 1e-9 s step of the text.
      EXPECT_NEAR(x.clock, epochs[i].clock * std::ldexp(1.0, -19) / 1000, 1e-9) << i;
      for (size_t s = 0; s < x.obs.size(); ++s)
        for (size_t t = 0; t < kTypes.size(); ++t) {
          ASSERT_EQ(x.obs[s][t].present, y.obs[s][t].present) << i << " " << x.sats[s] << t;
          EXPECT_EQ(x.obs[s][t].value, y.obs[s][t].value) << i << " " << x.sats[s] << t;
          EXPECT_EQ(x.obs[s][t].lli, y.obs[s][t].lli) << i << " " << x.sats[s] << t;
          EXPECT_EQ(x.obs[s][t].strength, y.obs[s][t].strength) << i << " " << x.sats[s] << t;
        }
      // Counts the satellites that were written. Systems other than 0 and 2 are skipped before it
      // advances, because the text leaves them out, while a written satellite advances it even
      // when its signal is not compared.
      size_t s = 0;
      for (const Sat27& sat : epochs[i].sats) {
        if (sat.system != 0 && sat.system != 2) continue;
        const Signal27& g = sat.signals[0];
        if (g.type == 0 && g.byte2 == 0) {
          // Half of the last printed digit, 0.0005, and a little more for binary rounding.
          const double half = 0.00051;  // F14.3 of a value in 2^-7 m
          EXPECT_NEAR(x.obs[s][C1].value, g.range / 128.0, half);
          EXPECT_NEAR(x.obs[s][S1].value, g.strength / 10.0, 1e-9);
          if (g.flags & 0x20) {
            EXPECT_NEAR(x.obs[s][L1].value, -g.phase / 32768.0, half);
          }
          ++checked;
        }
        ++s;
      }
      EXPECT_EQ(s, x.sats.size());
    }
  }
  // Without this the test would pass on streams in which no satellite starts with an L1 C/A
  // signal.
  EXPECT_GT(checked, 20);
}

// The expanders give the same text from compressed records as the writer from the plain ones.
TEST(RinexRoundTrip, ExpandersWriteTheTextOfThePlainRecords) {
  for (uint8_t format : {RNX_FORMAT_RINEX, RNX_FORMAT_COMPACT}) {
    Rec27Stream stream(51, 100000, 1000);
    // The compressor and st both carry state from one record to the next, so each record has to
    // pass through both in order, including those the interval keeps out of the text.
    Rec27Compressor c(1, 0, 0);
    Writer plain(format, 2000), packed(format, 2000);
    auto st = std::make_unique<rec27_state_t>();
    rec27_reset(st.get());
    // Format and interval must equal those of the Writers for the texts to match. The expander
    // writes with packed.ctl, so differences and lock values run on from epoch to epoch there too.
    rec27_output_t oc{format, 2000, 1, packed.ctl.get()};
    for (int i = 0; i < 50; ++i) {
      Bytes raw = rec27Raw(stream.next(i % 6 == 1));
      plain.put(raw);
      Bytes rec = c.compress(raw);
      std::string buf(40000, '\0');
      uint16_t n = 0, week = 0;
      uint32_t time = 0;
      ASSERT_EQ(rec27_expand(rec[2], rec.data(), static_cast<uint16_t>(rec.size()),
                             reinterpret_cast<uint8_t*>(&buf[0]), 40000, &n, st.get(), &week, &time,
                             &oc),
                0)
          << i;
      EXPECT_EQ(time, get_be_uint(raw.data(), 7, 4));
      // n is 0 for an epoch the interval drops, which adds nothing.
      packed.text += buf.substr(0, n);
    }
    EXPECT_EQ(packed.text, plain.text);
    // One text is enough to read, as the two are equal. The records run from 100 to 149 s, and 25
    // of those are multiples of 2 s.
    RinexFile f = format == RNX_FORMAT_RINEX ? readRinexObs(plain.text, kTypes)
                                             : readCompactRinex(plain.text, kTypes);
    EXPECT_TRUE(f.error.empty()) << f.error;
    EXPECT_EQ(f.epochs.size(), 25u) << "every other second";
  }
}

}  // namespace
