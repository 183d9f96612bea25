/*
 * Checks two random signal-loss models, station outages through simOutage and per-band slips
 * through simCycleSlip, by seeding the shared generator with msvcSrand and stepping through chosen
 * epochs. simOutage remembers a running outage between calls, which a call with a null station
 * clears; simCycleSlip marks its active events in the SlipState that the caller passes in.
 * ReferenceRand replays the same uniforms independently, so a test can work out durations and
 * count the draws taken.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/msvc_rand.h"
#include "simulator/observation_errors.h"
#include "tests/support/scenario_builder.h"

namespace {

// The 15-bit generator from its published constants.
struct ReferenceRand {
  explicit ReferenceRand(uint32_t seed) : state(seed) {}
  // Bits 16 to 30 of the state give an integer from 0 to 32767, so the result can be exactly 1.0.
  // Seed 1 yields 41, then 18467.
  double uniform() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF) / 32767.0;
  }
  uint32_t state;
};

// Station fields 58 to 60: outage probability (percent), minimum and maximum duration (s).
ScenarioBuilder outageStation(double probability, double minimum, double maximum) {
  ScenarioBuilder b(1, 1);
  b.station(0, 58, probability).station(0, 59, minimum).station(0, 60, maximum);
  return b;
}

struct Epoch {
  double t;
  uint8_t active;
};

// The other bands stay zeroed, so a mark on one of them shows up as an error.
SlipWindowParams window(int band, double probability, double minimum, double maximum) {
  SlipWindowParams params{};
  params.inside = 1;
  params.effects.band[band] = {probability, minimum, maximum};
  return params;
}

}  // namespace

TEST(SignalLoss, CertainOutageLastsItsDurationAndStartsAgain) {
  ScenarioBuilder b = outageStation(100, 10, 0);
  uint8_t loss[simSatelliteIndices] = {};
  simOutage(nullptr, 0, nullptr, 0);
  msvcSrand(1);
  // With a maximum of 0 the duration is the minimum, 10 s. The outage from 100 is over at exactly
  // 110, and that call starts no new one despite 100 percent; the call at 110.5 does, and its
  // outage runs to 120.5.
  const Epoch epochs[] = {{100, 1}, {101, 1}, {109.999, 1}, {110, 0}, {110.5, 1}, {120.4, 1},
                          {120.5, 0}};
  for (const Epoch& e : epochs) {
    EXPECT_EQ(simOutage(&b.stations()[0], 3, loss, e.t), e.active) << e.t;
    if (e.t == 100) {
      for (uint8_t flags : loss) EXPECT_EQ(flags, 7);
      // Cleared so that a second write at 101 would be seen.
      std::memset(loss, 0, sizeof loss);
    }
    if (e.t == 101) {
      EXPECT_EQ(loss[1], 0) << "a running outage leaves the flags alone";
    }
  }
}

TEST(SignalLoss, OutageProbabilityIsPercentAgainstTheFirstUniform) {
  // Seed 1 draws 41/32767 = 0.00125 first: 0.2 percent starts an outage, 0.1 percent not.
  struct Case {
    double probability;
    uint8_t active;
  };
  const Case cases[] = {{0, 0}, {0.1, 0}, {0.2, 1}, {100, 1}};
  for (const Case& c : cases) {
    ScenarioBuilder b = outageStation(c.probability, 5, 0);
    uint8_t loss[simSatelliteIndices] = {};
    simOutage(nullptr, 0, nullptr, 0);
    msvcSrand(1);
    EXPECT_EQ(simOutage(&b.stations()[0], 0, loss, 50), c.active) << c.probability;
    EXPECT_EQ(loss[120], c.active ? 7 : 0);
  }
  // Two uniforms per call, always.
  ScenarioBuilder b = outageStation(0, 5, 0);
  msvcSrand(1);
  for (int k = 0; k < 3; ++k) simOutage(&b.stations()[0], 0, nullptr, k);
  // Three calls take six uniforms, so the simulator's next draw must equal the reference's
  // seventh.
  ReferenceRand ref(1);
  for (int k = 0; k < 6; ++k) ref.uniform();
  EXPECT_DOUBLE_EQ(simUniform(), ref.uniform());
}

TEST(SignalLoss, OutageDurationDrawnBetweenMinimumAndMaximum) {
  ScenarioBuilder b = outageStation(100, 10, 30);
  ReferenceRand ref(1);
  // The first uniform goes to the probability, the second sets the duration: 18467/32767 = 0.5636
  // gives 10 + 20 * 0.5636 = 21.27 s, an end near 1021.27.
  ref.uniform();
  double end = 1000 + 10 + 20 * ref.uniform();
  simOutage(nullptr, 0, nullptr, 0);
  msvcSrand(1);
  EXPECT_EQ(simOutage(&b.stations()[0], 49, nullptr, 1000), 1);
  EXPECT_EQ(simOutage(&b.stations()[0], 49, nullptr, end - 0.001), 1);
  EXPECT_EQ(simOutage(&b.stations()[0], 49, nullptr, end), 0);
}

TEST(SignalLoss, OutageAcrossTheWeekAndItsReset) {
  ScenarioBuilder b = outageStation(100, 10, 0);
  simOutage(nullptr, 0, nullptr, 0);
  msvcSrand(1);
  // 604795 + 10 = 604805, which is 5 s into the next week of 604800 s.
  const Epoch epochs[] = {{604795, 1}, {604799, 1}, {4.9, 1}, {5, 0}};
  for (const Epoch& e : epochs) EXPECT_EQ(simOutage(&b.stations()[0], 1, nullptr, e.t), e.active) << e.t;
  // Starts an outage due to last until 16, so the 0 at time 7 must come from the reset.
  EXPECT_EQ(simOutage(&b.stations()[0], 1, nullptr, 6), 1);
  simOutage(nullptr, 0, nullptr, 0);
  ScenarioBuilder never = outageStation(0, 10, 0);
  EXPECT_EQ(simOutage(&never.stations()[0], 1, nullptr, 7), 0) << "reset ends the outage";
}

TEST(SignalLoss, SlipEventsStartEndAndMarkTheirBand) {
  struct Case {
    int band;
    uint8_t bit;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 4}}) {
    SCOPED_TRACE(c.band);
    SlipState state = {};
    SlipWindowParams params = window(c.band, 100, 2, 0);
    msvcSrand(1);
    const Epoch epochs[] = {{10, 1}, {11, 1}, {12, 0}, {13, 1}};
    for (const Epoch& e : epochs) {
      uint8_t loss = 0;
      simCycleSlip(17, nullptr, e.t, nullptr, state);
      EXPECT_EQ(simCycleSlip(17, &loss, e.t, &params, state), e.active) << e.t;
      // The loss bit marks the epoch where an event starts, here 10 and 13; epoch 11 is active
      // without a mark.
      EXPECT_EQ(loss, e.t == 10 || e.t == 13 ? c.bit : 0) << e.t;
      for (int b = 0; b < 3; ++b) EXPECT_EQ(state[17][b], b == c.band && e.active) << e.t;
    }
    // The event from 13 lasts until 15, so it is still on at 14.
    EXPECT_EQ(simCycleSlip(17, nullptr, 14, nullptr, state), 1) << "no window: state reported";
    EXPECT_EQ(simCycleSlip(0, nullptr, 14, nullptr, state), 0);
    EXPECT_EQ(state[17][c.band], 0) << "index 0 clears the state";
  }
}

TEST(SignalLoss, SlipDurationFromTheSecondUniformLessHalfASecond) {
  // Minimum 0, maximum 1: the event lasts u2 - 0.5 s; none when that is not positive, but the
  // band is marked in any case.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    ReferenceRand ref(seed);
    double u1 = ref.uniform();
    double u2 = ref.uniform();
    SlipState state = {};
    SlipWindowParams params = window(0, 100, 0, 1);
    msvcSrand(seed);
    uint8_t loss = 0;
    simCycleSlip(3, nullptr, 500, nullptr, state);
    uint8_t active = simCycleSlip(3, &loss, 500, &params, state);
    // A draw can be exactly 1.0; this makes sure the seed's first one lies below the 100 percent
    // threshold.
    ASSERT_LT(u1, 1.0);
    EXPECT_EQ(active, u2 - 0.5 > 0);
    EXPECT_EQ(loss, 1);
    if (!active) continue;
    simCycleSlip(3, nullptr, 0, nullptr, state);
    // Seed 1 has u2 = 0.5636, an event of 0.0636 s: still on at 0.999 of that time, over once all
    // of it has passed.
    EXPECT_EQ(simCycleSlip(3, &loss, 500 + (u2 - 0.5) * 0.999, &params, state), 1);
    simCycleSlip(3, nullptr, 0, nullptr, state);
    EXPECT_EQ(simCycleSlip(3, &loss, 500 + (u2 - 0.5), &params, state), 0);
  }
}

TEST(SignalLoss, SlipAcrossTheWeekAndUnusedProbabilities) {
  SlipState state = {};
  SlipWindowParams params = window(1, 100, 2, 0);
  msvcSrand(1);
  // 604799.5 + 2 = 604801.5, so the event ends at 1.5 of the next week.
  const Epoch epochs[] = {{604799.5, 1}, {1.0, 1}, {1.5, 0}};
  for (const Epoch& e : epochs) {
    simCycleSlip(120, nullptr, e.t, nullptr, state);
    EXPECT_EQ(simCycleSlip(120, nullptr, e.t, &params, state), e.active) << e.t;
  }
  SlipWindowParams quiet = window(0, 0, 2, 0);
  uint8_t loss = 0;
  for (int k = 0; k < 20; ++k) {
    simCycleSlip(4, nullptr, k, nullptr, state);
    EXPECT_EQ(simCycleSlip(4, &loss, k, &quiet, state), 0);
  }
  EXPECT_EQ(loss, 0) << "probability 0 never slips";
  // These parameters slip with certainty, so the 0 and the untouched flags are due to index 121,
  // one past the last satellite.
  EXPECT_EQ(simCycleSlip(121, &loss, 0, &params, state), 0);
  EXPECT_EQ(loss, 0);
}
