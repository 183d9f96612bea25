/*
 * Checks how Doppler values are derived from the change of carrier phase between successive
 * records 17 and 27. Each call works on the record in place, using a pair state that holds the
 * previous record and a prediction for the next, and then moves that state on. The prediction
 * stands in when a slip or a lock change makes the phase difference useless. Because of that
 * state, the records of a test must be passed in time order, and the expected values build on each
 * other.
 */
#include <gtest/gtest.h>

#include <memory>

#include "rawdata/doppler_step.h"
#include "tests/support/console_capture.h"

namespace {

struct Sat17 {
  uint8_t sv, flags;
  double phase, doppler;
};

urec17_t rec17(double time, std::initializer_list<Sat17> sats) {
  urec17_t r{};
  r.time = time;
  for (const Sat17& s : sats) {
    urec17_sat_t& e = r.sat[r.sat_count++];
    e.sv = s.sv;
    e.flags = s.flags;
    e.l1_phase = s.phase;
    e.doppler = s.doppler;
  }
  return r;
}

// Status 0x80 marks an entry whose Doppler was not derived from phase; a derived one has status 0.
TEST(DopplerRecord17, PhaseRateAndPrediction) {
  auto st = std::make_unique<urec17_pair_t>();
  urec17_t r1 = rec17(1000, {{5, 0x10, 100.0, -50.0}});
  doppler_rec17(&r1, st.get());
  EXPECT_EQ(r1.sat[0].doppler, -50.0);  // no previous record: its own value stays
  EXPECT_EQ(r1.sat[0].status, 0x80);
  EXPECT_EQ(st->pred.sat[0].doppler, 0.0);

  urec17_t r2 = rec17(2000, {{5, 0x10, 1100.0, 7.0}, {9, 0x10, 5.0, 33.0}});
  doppler_rec17(&r2, st.get());
  EXPECT_EQ(r2.sat[0].doppler, 1000.0);  // 1000 cycles in 1000 ms
  EXPECT_EQ(r2.sat[0].status, 0x00);
  // The prediction continues the line through the last two values: 2 * 1000 - (-50) = 2050.
  EXPECT_EQ(st->pred.sat[0].doppler, 2000.0 - (-50.0));
  EXPECT_EQ(r2.sat[1].doppler, 33.0);  // new satellite keeps its own Doppler
  EXPECT_EQ(r2.sat[1].status, 0x80);
  EXPECT_EQ(st->prev.time, 2000.0);

  // 500 ms later the phase went back 250 cycles; an entry without valid L1 keeps its value.
  urec17_t r3 = rec17(2500, {{5, 0x10, 850.0, 0.0}, {9, 0x00, 6.0, 44.0}});
  doppler_rec17(&r3, st.get());
  // (850 - 1100) cycles in 0.5 s gives -500, so the rate is per second although times are in
  // milliseconds.
  EXPECT_EQ(r3.sat[0].doppler, -500.0);
  EXPECT_EQ(r3.sat[1].doppler, 44.0);
  EXPECT_EQ(r3.sat[1].status, 0x80);
  EXPECT_EQ(st->pred.sat[1].doppler, 0.0);
}

TEST(DopplerRecord17, SlipTakesThePredictionOfTheSameSatelliteInAnyOrder) {
  auto st = std::make_unique<urec17_pair_t>();
  urec17_t r1 = rec17(0, {{5, 0x10, 0.0, 0.0}, {6, 0x10, 0.0, 0.0}});
  doppler_rec17(&r1, st.get());
  urec17_t r2 = rec17(1000, {{5, 0x10, 100.0, 0.0}, {6, 0x10, 300.0, 0.0}});
  doppler_rec17(&r2, st.get());
  // Twice the new Doppler minus the old one: 2 * 100 - 0 = 200, and 2 * 300 - 0 = 600 for
  // satellite 6.
  ASSERT_EQ(st->pred.sat[0].doppler, 200.0);
  ASSERT_EQ(st->pred.sat[1].doppler, 600.0);
  // Order swapped, both slipped: each takes its own prediction.
  urec17_t r3 = rec17(2000, {{6, 0x12, 0.0, 0.0}, {5, 0x12, 0.0, 0.0}});
  doppler_rec17(&r3, st.get());
  EXPECT_EQ(r3.sat[0].doppler, 600.0);
  EXPECT_EQ(r3.sat[1].doppler, 200.0);
  EXPECT_EQ(r3.sat[0].status, 0x80);
  // A predicted Doppler feeds the next prediction like a derived one. The earlier value, 300, must
  // be found by satellite number, since satellite 6 was second in the record before.
  EXPECT_EQ(st->pred.sat[0].doppler, 2 * 600.0 - 300.0);
}

// Equal times would mean dividing by zero, so the entry is treated as not derivable and keeps its
// value.
TEST(DopplerRecord17, NoTimeStepLeavesTheRecordsDoppler) {
  auto st = std::make_unique<urec17_pair_t>();
  urec17_t r1 = rec17(1000, {{5, 0x10, 0.0, 1.0}});
  doppler_rec17(&r1, st.get());
  urec17_t r2 = rec17(1000, {{5, 0x10, 10.0, 2.0}});
  doppler_rec17(&r2, st.get());
  EXPECT_EQ(r2.sat[0].doppler, 2.0);
  EXPECT_EQ(r2.sat[0].status, 0x80);
}

// ---- Record 27 ----

struct Sig {
  uint8_t type, byte2;
  double phase;
  uint8_t lock, flags;
  float doppler;
};

// Builds a record with one satellite of system 0; clock is the receiver clock value that the clock
// step test varies.
urec27_t rec27(double time, float clock, std::initializer_list<Sig> sigs, uint8_t sv = 5) {
  urec27_t r{};
  r.time = time;
  r.clock = clock;
  r.sat_count = 1;
  urec27_sat_t& s = r.sat[0];
  s.sv = sv;
  s.system = 0;
  for (const Sig& g : sigs) {
    urec27_signal_t& e = s.sig[s.signal_count++];
    e.type = g.type;
    e.byte2 = g.byte2;
    e.phase = g.phase;
    e.lock = g.lock;
    e.flags = g.flags;
    e.doppler = g.doppler;
  }
  return r;
}

TEST(DopplerRecord27, ControlChoosesTheSignals) {
  const struct {
    uint8_t control;
    float own, derived;        // Doppler of a signal with and one without its own value
    uint8_t own_flags, derived_flags;
  } cases[] = {
      {1, 50.0f, 0.0f, 0x04, 0x00},
      {2, 200.0f, 400.0f, 0x04, 0x04},
      {3, 50.0f, 400.0f, 0x04, 0x04},
  };
  for (const auto& c : cases) {
    auto st = std::make_unique<urec27_pair_t>();
    urec27_t r1 = rec27(1000, 0, {{0, 0, 0.0, 1, 0x04, 10.0f}, {1, 0, 0.0, 1, 0x00, 0.0f}});
    doppler_rec27(&r1, st.get(), c.control);
    urec27_t r2 = rec27(1500, 0, {{0, 0, 100.0, 1, 0x04, 50.0f}, {1, 0, 200.0, 1, 0x00, 0.0f}});
    doppler_rec27(&r2, st.get(), c.control);
    EXPECT_EQ(r2.sat[0].sig[0].doppler, c.own) << int(c.control);
    EXPECT_EQ(r2.sat[0].sig[0].flags, c.own_flags) << int(c.control);
    EXPECT_EQ(r2.sat[0].sig[1].doppler, c.derived) << int(c.control);
    EXPECT_EQ(r2.sat[0].sig[1].flags, c.derived_flags) << int(c.control);
  }
}

TEST(DopplerRecord27, PredictionsFollowTheRecords) {
  auto st = std::make_unique<urec27_pair_t>();
  urec27_t r1 = rec27(0, 0, {{0, 0, 0.0, 1, 0x00, 0.0f}});
  doppler_rec27(&r1, st.get(), DOPPLER_ALL);
  EXPECT_EQ(r1.sat[0].sig[0].flags & 0x04, 0);  // not found: no Doppler
  urec27_t r2 = rec27(1000, 0, {{0, 0, 100.0, 1, 0x00, 0.0f}});
  doppler_rec27(&r2, st.get(), DOPPLER_ALL);
  EXPECT_EQ(r2.sat[0].sig[0].doppler, 100.0f);
  EXPECT_EQ(st->pred.sat[0].sig[0].doppler, 100.0f);  // previous had none: the value itself
  urec27_t r3 = rec27(2000, 0, {{0, 0, 250.0, 1, 0x00, 0.0f}});
  doppler_rec27(&r3, st.get(), DOPPLER_ALL);
  EXPECT_EQ(r3.sat[0].sig[0].doppler, 150.0f);
  // 2 * 150 - 100 = 200, the value that the next record must take when its lock has changed.
  EXPECT_EQ(st->pred.sat[0].sig[0].doppler, 2 * 150.0f - 100.0f);
  EXPECT_EQ(st->pred.sat[0].sig[0].flags & 0x04, 0x04);
  // Lock changed: the prediction of the previous step.
  urec27_t r4 = rec27(3000, 0, {{0, 0, 9999.0, 2, 0x00, 0.0f}});
  doppler_rec27(&r4, st.get(), DOPPLER_ALL);
  // The phase difference would have given 9749, so this shows that a changed lock leaves the phase
  // unused.
  EXPECT_EQ(r4.sat[0].sig[0].doppler, 200.0f);
  EXPECT_EQ(r4.sat[0].sig[0].flags & 0x04, 0x04);
  // Lost-lock flag with no prediction before: 0 and no Doppler.
  auto fresh = std::make_unique<urec27_pair_t>();
  urec27_t a = rec27(0, 0, {{0, 0, 0.0, 1, 0x00, 0.0f}});
  doppler_rec27(&a, fresh.get(), DOPPLER_ALL);
  urec27_t b = rec27(1000, 0, {{0, 0, 5.0, 1, 0x08, 7.0f}});
  doppler_rec27(&b, fresh.get(), DOPPLER_ALL);
  // The record's own 7.0 is not kept either: with no prediction to fall back on, the Doppler is
  // cleared.
  EXPECT_EQ(b.sat[0].sig[0].doppler, 0.0f);
  EXPECT_EQ(b.sat[0].sig[0].flags, 0x08);
}

// A step of the receiver clock is taken out of the time difference: 1001 ms with a clock change of
// +1 ms counts as 1 s. The phase is corrected by one millisecond of carrier, 1575420 cycles, only
// when its change is large, so 500 cycles stay 500. The half cycle comes off when 0x40 is set
// along with 0x20; 0x20 alone changes nothing.
TEST(DopplerRecord27, ReceiverClockStepAndHalfCycle) {
  const double c = 1575.42e6 * 0.001;  // L1 cycles in one millisecond
  const struct {
    float clock;
    double dt, dphi;
    uint8_t flags;
    double expected;
  } cases[] = {
      {1.0f, 1001, 2e6, 0x00, (2e6 + c) / 1.0},     // clock step +1 ms
      {-1.0f, 999, 2e6, 0x00, (2e6 - c) / 1.0},     // clock step -1 ms
      {1.0f, 1001, 500.0, 0x00, 500.0 / 1.0},       // small change: divisor only
      {0.4f, 1000, 2e6, 0x00, 2e6},                 // no step below 0.5 ms
      {0.0f, 1000, 100.0, 0x60, 99.5},              // half-cycle correction
      {0.0f, 1000, 100.0, 0x20, 100.0},
  };
  for (const auto& k : cases) {
    auto st = std::make_unique<urec27_pair_t>();
    urec27_t r1 = rec27(10000, 0.0f, {{0, 0, 1000.0, 3, 0x00, 0.0f}});
    doppler_rec27(&r1, st.get(), DOPPLER_MISSING);
    urec27_t r2 = rec27(10000 + k.dt, k.clock, {{0, 0, 1000.0 + k.dphi, 3, k.flags, 0.0f}});
    doppler_rec27(&r2, st.get(), DOPPLER_MISSING);
    // The record stores Doppler as a float, so the expected double is narrowed before comparing.
    EXPECT_FLOAT_EQ(r2.sat[0].sig[0].doppler, static_cast<float>(k.expected)) << k.clock << " " << k.dphi;
  }
}

TEST(DopplerRecord27, UnmatchedSignalsAndInvalidControl) {
  auto st = std::make_unique<urec27_pair_t>();
  urec27_t r1 = rec27(0, 0, {{0, 0, 0.0, 1, 0x00, 0.0f}});
  doppler_rec27(&r1, st.get(), DOPPLER_ALL);
  // Another byte 2 is another signal; another satellite is not found either.
  urec27_t r2 = rec27(1000, 0, {{0, 0, 10.0, 1, 0x00, 0.0f}, {0, 1, 10.0, 1, 0x04, 9.0f}});
  doppler_rec27(&r2, st.get(), DOPPLER_ALL);
  EXPECT_EQ(r2.sat[0].sig[0].doppler, 10.0f);
  // Under DOPPLER_ALL an unmatched signal loses even the 9.0 it came with, and its 0x04 flag is
  // cleared.
  EXPECT_EQ(r2.sat[0].sig[1].doppler, 0.0f);
  EXPECT_EQ(r2.sat[0].sig[1].flags, 0x00);

  // Has to exist before the call below, whose message it captures.
  ConsoleCapture console;
  urec27_t r3 = rec27(2000, 0, {{0, 0, 30.0, 1, 0x04, 5.0f}, {0, 1, 20.0, 1, 0x00, 0.0f}});
  doppler_rec27(&r3, st.get(), 7);
  EXPECT_EQ(console.output(), "The dopplerControl in j01_expand_t is set to an invalid value\n");
  EXPECT_EQ(r3.sat[0].sig[0].doppler, 5.0f);   // taken as 3: its own Doppler stays
  // (20 - 10) cycles in 1 s: the signal with byte 2 of 1 was unmatched in the record before, but
  // that record now serves as its reference.
  EXPECT_EQ(r3.sat[0].sig[1].doppler, 10.0f);  // derived
}

}  // namespace
