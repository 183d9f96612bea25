/*
 * Exercises the thinning of records to an interval. A time test decides whether an epoch is kept,
 * and for records 17 and 27 the cycle slips or lock changes seen in dropped epochs are remembered
 * in a shared decimate_t and set as flags on the next kept epoch. That makes call order matter:
 * epochs go through one state in time order, and a mark is used up once it is delivered. Tests
 * that must not inherit marks start from a fresh state.
 */
#include <gtest/gtest.h>

#include <memory>

#include "rawdata/decimation.h"

namespace {

std::unique_ptr<decimate_t> freshState() {
  auto d = std::make_unique<decimate_t>();
  decimate_init(d.get());
  return d;
}

// The window is not symmetrical: 5.0 ms before a multiple of the interval is kept (1000995.0), but
// 5.0 ms after it is dropped (1000005.0). An interval of 0 keeps everything.
TEST(Decimation, KeepRuleWithinFiveMillisecondsOfTheInterval) {
  const struct {
    double time;
    int32_t interval;
    uint8_t keep;
  } cases[] = {
      {1000000.0, 1000, 1}, {1000004.9, 1000, 1}, {1000995.0, 1000, 1}, {1000005.0, 1000, 0},
      {1000500.0, 1000, 0}, {1000994.9, 1000, 0}, {30000.0, 30000, 1},  {45000.0, 30000, 0},
      {12345.6, 0, 1},
  };
  // One state serves all the cases, so the decision must not depend on the times or intervals
  // tested before.
  auto d = freshState();
  EXPECT_EQ(d->interval, -1);
  for (const auto& c : cases) {
    EXPECT_EQ(decimate_test(d.get(), c.time, c.interval), c.keep) << c.time << " " << c.interval;
    EXPECT_EQ(d->time, c.time);
    EXPECT_EQ(d->interval, c.interval);
    EXPECT_EQ(d->keep, c.keep);
  }
  urec11_t r11{};
  r11.time = 7005;
  // 7005 is exactly 5 ms late and is dropped; 7996 below is 4 ms early and is kept.
  EXPECT_EQ(decimate_rec11(d.get(), &r11, 1000), 0);
  urec29_t r29{};
  r29.time = 7996;
  EXPECT_EQ(decimate_rec29(d.get(), &r29, 1000), 1);
}

// Each triple is satellite number, flags and status, in that order. The record starts zeroed, so
// its count grows from 0 with the entries.
urec17_t epoch17(double time, std::initializer_list<std::array<uint8_t, 3>> sats) {
  urec17_t r{};
  r.time = time;
  for (const auto& s : sats) {
    urec17_sat_t& e = r.sat[r.sat_count++];
    e.sv = s[0];
    e.flags = s[1];
    e.status = s[2];
  }
  return r;
}

// In the flags used here 0x02 marks an L1 slip, 0x04 an L2 slip and 0x40 the override, so 0x52 is
// an L1 slip that counts although the status is 1.
TEST(Decimation, Record17SlipsOfDroppedEpochsReachTheNextKeptOne) {
  auto d = freshState();
  decimate_report_t report{};
  // Dropped epoch: sat 7 L1 slip, sat 8 L2 slip, sat 9 clean, sat 10 L1 slip of a code type
  // that does not count, sat 11 the same with the override bit.
  urec17_t dropped = epoch17(1500, {{7, 0x12, 0}, {8, 0x15, 0}, {9, 0x10, 0}, {10, 0x12, 1}, {11, 0x52, 1}});
  EXPECT_EQ(decimate_rec17(d.get(), &dropped, 1000, &report), 0);
  EXPECT_EQ(report.time, 1500.0);
  ASSERT_EQ(report.count, 3);
  EXPECT_EQ(report.entry[0][0], 7);
  EXPECT_EQ(report.entry[0][1], 0x12);
  EXPECT_EQ(report.entry[1][0], 8);
  EXPECT_EQ(report.entry[2][0], 11);
  EXPECT_EQ(dropped.sat[0].flags, 0x12);  // a dropped epoch keeps its flags

  urec17_t kept = epoch17(2000, {{7, 0x10, 0}, {8, 0x11, 0}, {9, 0x10, 0}, {10, 0x10, 1}, {11, 0x50, 1}});
  EXPECT_EQ(decimate_rec17(d.get(), &kept, 1000, &report), 1);
  // The report describes dropped epochs only, so a kept epoch must empty the list left by the call
  // before.
  EXPECT_EQ(report.count, 0);
  EXPECT_EQ(kept.sat[0].flags, 0x12);  // L1 slip carried
  EXPECT_EQ(kept.sat[1].flags, 0x15);  // L2 slip carried
  EXPECT_EQ(kept.sat[2].flags, 0x10);
  EXPECT_EQ(kept.sat[3].flags, 0x10);
  EXPECT_EQ(kept.sat[4].flags, 0x52);

  urec17_t next = epoch17(3000, {{7, 0x10, 0}, {8, 0x11, 0}});
  EXPECT_EQ(decimate_rec17(d.get(), &next, 1000, &report), 1);
  EXPECT_EQ(next.sat[0].flags, 0x10);  // carried once only
  EXPECT_EQ(next.sat[1].flags, 0x11);

  decimate_counts_t c7 = decimate_get_counts(d.get(), 7);
  EXPECT_EQ(c7.l1_slip, 1);
  EXPECT_EQ(c7.kept_slip, 1);
  EXPECT_EQ(decimate_get_counts(d.get(), 8).l2_slip, 1);
  decimate_clear_counts(d.get());
  EXPECT_EQ(decimate_get_counts(d.get(), 7).l1_slip, 0);
}

// Without bit 0x10 the L1 value is invalid. A kept epoch then gets the slip bit 0x02 even though
// no slip was reported.
TEST(Decimation, Record17KeptEpochWithInvalidL1IsMarkedAsSlip) {
  auto d = freshState();
  decimate_report_t report{};
  urec17_t kept = epoch17(4000, {{3, 0x00, 0}});
  EXPECT_EQ(decimate_rec17(d.get(), &kept, 1000, &report), 1);
  EXPECT_EQ(kept.sat[0].flags, 0x02);
  EXPECT_EQ(decimate_get_counts(d.get(), 3).l1_invalid, 1);
  EXPECT_EQ(decimate_get_counts(d.get(), 3).kept_invalid, 1);
}

TEST(Decimation, Record17EdgesOfTablesAndReport) {
  auto d = freshState();
  decimate_report_t report{};
  urec17_t many{};
  many.time = 500;
  // More slipping satellites than the report has entries: the list must stop when full, with the
  // satellites in record order.
  for (uint8_t sv : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 36}) {  // 36: beyond the table
    many.sat[many.sat_count].sv = sv;
    many.sat[many.sat_count++].flags = 0x12;
  }
  EXPECT_EQ(decimate_rec17(d.get(), &many, 1000, &report), 0);
  EXPECT_EQ(report.count, DECIMATE_REPORT_ENTRIES);
  EXPECT_EQ(report.entry[11][0], 12);
  // Numbers beyond the table are neither marked nor carried. Satellite 200 has invalid L1, yet its
  // flags stay 0 where satellite 3 received 0x02 in the test before.
  urec17_t kept = epoch17(1000, {{36, 0x10, 0}, {200, 0x00, 0}});
  EXPECT_EQ(decimate_rec17(d.get(), &kept, 1000, &report), 1);
  EXPECT_EQ(kept.sat[0].flags, 0x10);
  EXPECT_EQ(kept.sat[1].flags, 0x00);
  for (int32_t interval : {0, -1}) {  // no decimation: kept, nothing changes
    urec17_t r = epoch17(1234, {{3, 0x00, 0}});
    EXPECT_EQ(decimate_rec17(d.get(), &r, interval, &report), 1);
    EXPECT_EQ(r.sat[0].flags, 0x00);
  }
}

// Builds a record with one satellite; each group of four is type, byte 2, lock and flags.
urec27_t epoch27(double time, uint8_t system, uint8_t sv, std::initializer_list<std::array<uint8_t, 4>> sigs) {
  urec27_t r{};
  r.time = time;
  r.sat_count = 1;
  r.sat[0].system = system;
  r.sat[0].sv = sv;
  for (const auto& g : sigs) {
    urec27_signal_t& s = r.sat[0].sig[r.sat[0].signal_count++];
    s.type = g[0];
    s.byte2 = g[1];
    s.lock = g[2];
    s.flags = g[3];
  }
  return r;
}

TEST(Decimation, Record27LockChangesOfDroppedEpochsMarkTheNextKeptOne) {
  auto d = freshState();
  urec27_t a = epoch27(500, 0, 5, {{0, 0, 10, 0}, {1, 2, 20, 0x08}});
  EXPECT_EQ(decimate_rec27(d.get(), &a, 1000), 0);
  urec27_t b = epoch27(700, 0, 5, {{0, 0, 11, 0}, {1, 2, 20, 0}});
  EXPECT_EQ(decimate_rec27(d.get(), &b, 1000), 0);
  EXPECT_EQ(b.sat[0].sig[0].flags, 0);  // dropped epochs keep their flags
  // The lock values equal those of the epoch at 700, so the marks expected below can only come
  // from what the state remembered.
  urec27_t kept = epoch27(1000, 0, 5, {{0, 0, 11, 0}, {1, 2, 20, 0}, {2, 0, 30, 0}});
  EXPECT_EQ(decimate_rec27(d.get(), &kept, 1000), 1);
  EXPECT_EQ(kept.sat[0].sig[0].flags, 0x08);  // lock changed between two dropped epochs
  EXPECT_EQ(kept.sat[0].sig[1].flags, 0x08);  // lost lock flagged in a dropped epoch
  EXPECT_EQ(kept.sat[0].sig[2].flags, 0x00);  // seen for the first time
  urec27_t again = epoch27(2000, 0, 5, {{0, 0, 11, 0}, {1, 2, 20, 0}});
  EXPECT_EQ(decimate_rec27(d.get(), &again, 1000), 1);
  EXPECT_EQ(again.sat[0].sig[0].flags, 0x00);
  EXPECT_EQ(again.sat[0].sig[1].flags, 0x00);
}

// The cases pair the last value inside each table with the first one outside, such as satellite 39
// and 40 of system 0 or 120 and 119 of system 1. Every case changes the lock from 1 to 2, so a
// tracked signal must show 0x08.
TEST(Decimation, Record27SignalsOutsideTheTablesAreLeftAlone) {
  const struct {
    uint8_t system, sv, band, code;
    uint8_t expected;
  } cases[] = {
      {0, 39, 5, 17, 0x08}, {0, 40, 0, 0, 0}, {1, 120, 0, 0, 0x08}, {1, 144, 0, 0, 0x08},
      {1, 119, 0, 0, 0},    {1, 145, 0, 0, 0}, {2, 29, 0, 0, 0x08},  {2, 30, 0, 0, 0},
      {3, 59, 0, 0, 0x08},  {3, 60, 0, 0, 0},  {4, 1, 0, 0, 0},      {0, 1, 6, 0, 0},
      {0, 1, 0, 18, 0},
  };
  for (const auto& c : cases) {
    auto d = freshState();
    urec27_t first = epoch27(500, c.system, c.sv, {{c.band, c.code, 1, 0}});
    decimate_rec27(d.get(), &first, 1000);
    urec27_t kept = epoch27(1000, c.system, c.sv, {{c.band, c.code, 2, 0}});
    EXPECT_EQ(decimate_rec27(d.get(), &kept, 1000), 1);
    EXPECT_EQ(kept.sat[0].sig[0].flags, c.expected) << int(c.system) << " " << int(c.sv);
  }
  auto d = freshState();
  urec27_t r = epoch27(500, 0, 1, {{0, 0, 1, 0}});
  // With interval 0 nothing is compared, so the lock change from 1 to 2 leaves no flag.
  EXPECT_EQ(decimate_rec27(d.get(), &r, 0), 1);
  r.sat[0].sig[0].lock = 2;
  EXPECT_EQ(decimate_rec27(d.get(), &r, 0), 1);
  EXPECT_EQ(r.sat[0].sig[0].flags, 0);
}

}  // namespace
