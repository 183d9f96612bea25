/*
 * Pins down the plan that maps a satellite system and number to one running index, and the signal
 * set that belongs to each system. walkPlan drives nextConstellation with the same loop as a run,
 * and the visits are compared with index ranges written out by hand and with simSatelliteIndex as
 * the inverse mapping. The remaining tests compare GLONASS channels, carrier frequencies,
 * wavelengths and signal words with fixed tables.
 */
#include <gtest/gtest.h>

#include <vector>

#include "simulator/signal_plan.h"
#include "tests/support/scenario_builder.h"

namespace {

struct Visit {
  uint16_t i;
  uint32_t system;
  uint16_t p;
};

// The run's walk over the plan: i and p advance together, the switch index hands over.
std::vector<Visit> walkPlan(bool galileo, bool system5, bool glonass) {
  ScenarioBuilder b(1, 1);
  b.control(18, galileo).control(19, system5).control(20, glonass);
  ScenarioControl control = readScenarioControl(*b.controlRecord());
  std::vector<Visit> visits;
  uint16_t switchIndex = 33, p = 1;
  uint32_t system = satSystemGps;
  // nextConstellation may rewrite i, p, system and the next switch index in place, and the visit
  // recorded after it already uses the new values. With system 5 alone enabled, i jumps from 33 to
  // 65 and p restarts at 33; at 97 a true result ends the walk.
  for (uint16_t i = 1; i <= simLastSatelliteIndex; ++i, ++p) {
    if (i == switchIndex && nextConstellation(control, &i, &switchIndex, &p, &system)) break;
    visits.push_back({i, system, p});
  }
  return visits;
}

struct Span {
  uint32_t system;
  uint16_t firstIndex, lastIndex, firstNumber;
};

TEST(SignalPlan, WalkVisitsEachEnabledSystemInItsIndexRange) {
  // System 5 numbers its satellites from 33, unlike the others, so index 65 is number 33 and index
  // 70 is number 38.
  const Span gps{satSystemGps, 1, 32, 1}, gal{satSystemGalileo, 33, 64, 1},
      sys5{satSystemSim5, 65, 96, 33}, glo{satSystemGlonass, 97, 120, 1};
  struct Case {
    bool galileo, system5, glonass;
    std::vector<Span> spans;
  };
  // All eight combinations of the three switches; GPS has no switch and is visited in each.
  const Case cases[] = {
      {false, false, false, {gps}},
      {true, true, true, {gps, gal, sys5, glo}},
      {false, true, false, {gps, sys5}},
      {false, true, true, {gps, sys5, glo}},
      {true, false, true, {gps, gal, glo}},
      {false, false, true, {gps, glo}},
      {true, false, false, {gps, gal}},
      {true, true, false, {gps, gal, sys5}},
  };
  for (const Case& c : cases) {
    std::vector<Visit> expected;
    for (const Span& s : c.spans)
      for (uint16_t i = s.firstIndex; i <= s.lastIndex; ++i)
        expected.push_back({i, s.system, static_cast<uint16_t>(s.firstNumber + i - s.firstIndex)});
    std::vector<Visit> got = walkPlan(c.galileo, c.system5, c.glonass);
    ASSERT_EQ(got.size(), expected.size()) << c.galileo << c.system5 << c.glonass;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].i, expected[k].i);
      EXPECT_EQ(got[k].system, expected[k].system) << "index " << got[k].i;
      EXPECT_EQ(got[k].p, expected[k].p) << "index " << got[k].i;
      // The inverse mapping has to lead from system and number back to the index of the visit.
      EXPECT_EQ(simSatelliteIndex(got[k].system, got[k].p), got[k].i);
    }
  }
}

TEST(SignalPlan, SatelliteIndexOutsideThePlanIsZero) {
  // Numbers just outside each system's range, such as 32 and 65 for system 5 (33 to 64), and two
  // system codes, 1 and 6, that have no range in the plan.
  const struct {
    uint32_t system;
    unsigned number;
  } outside[] = {{satSystemGps, 0},      {satSystemGps, 33},     {satSystemGalileo, 33},
                 {satSystemSim5, 32},    {satSystemSim5, 65},    {satSystemGlonass, 25},
                 {satSystemGlonass, 0},  {1, 5},                 {6, 5}};
  for (const auto& c : outside) EXPECT_EQ(simSatelliteIndex(c.system, c.number), 0);
}

TEST(SignalPlan, GlonassChannelsBySlot) {
  // Indexed by slot. Channels can be negative, hence the signed type, and 0 is also a real channel
  // (slots 11, 12, 15 and 16), so a result of 0 does not by itself mean an invalid slot.
  const int16_t expected[25] = {0, 7, 1, 12, 6, 7, 1, 5, 6, -2, 4, 0, 0,
                                -2, 4, 0, 0, -1, 10, 3, 2, 8, 10, 3, 2};
  for (uint16_t slot = 0; slot <= 24; ++slot) EXPECT_EQ(glonassChannel(slot), expected[slot]);
  // Slots past 24 give 0 up to the largest 16-bit value, without reading beyond the table.
  EXPECT_EQ(glonassChannel(25), 0);
  EXPECT_EQ(glonassChannel(65535), 0);
}

TEST(SignalPlan, FrequenciesWavelengthsAndSignalWordsPerSystem) {
  struct Case {
    uint32_t system;
    uint16_t slot;
    double f[4];
    double lambda[4];  // published values, 0 where the system has no such band
    uint32_t types[4], alt[4], bands[4];
  };
  // GLONASS carriers depend on the channel k: 1602 MHz + k * 0.5625 MHz and 1246 MHz + k * 0.4375
  // MHz. Slot 3 has k = 12, which gives 1608.75 and 1251.25 MHz.
  const Case cases[] = {
      {satSystemGps, 0, {1575420000, 1227600000, 1176450000, 0},
       {0.19029367279836487, 0.24421021342456825, 0.25482804879085386, 0},
       {0, 2, 8, 0}, {23, 3, 8, 0}, {0, 1, 2, 0}},
      {satSystemSim5, 0, {1575420000, 1227600000, 1176450000, 0},
       {0.19029367279836487, 0.24421021342456825, 0.25482804879085386, 0},
       {0, 2, 8, 0}, {23, 3, 8, 0}, {0, 1, 2, 0}},
      {satSystemGalileo, 0, {1575420000, 1191795000, 1176450000, 1207140000},
       {0.19029367279836487, 0.251547000952345, 0.25482804879085386, 0.2483493695843067},
       {23, 14, 11, 11}, {20, 11, 11, 14}, {0, 4, 2, 3}},
      // Slot 3, channel 12; slot 17, channel -1; slot 11, channel 0.
      {satSystemGlonass, 3, {1608750000, 1251250000, 0, 0},
       {299792458.0 / 1608750000, 299792458.0 / 1251250000, 0, 0},
       {0, 1, 8, 0}, {0, 1, 8, 0}, {0, 1, 2, 0}},
      {satSystemGlonass, 17, {1601437500, 1245562500, 0, 0},
       {299792458.0 / 1601437500, 299792458.0 / 1245562500, 0, 0},
       {0, 1, 8, 0}, {0, 1, 8, 0}, {0, 1, 2, 0}},
      {satSystemGlonass, 11, {1602000000, 1246000000, 0, 0},
       {299792458.0 / 1602000000, 299792458.0 / 1246000000, 0, 0},
       {0, 1, 8, 0}, {0, 1, 8, 0}, {0, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    // Left uninitialized on purpose of the check: simSignalSet has to fill all four places,
    // including the zeros of bands a system lacks.
    double f[4], lambda[4];
    uint32_t types[4], alt[4], bands[4];
    simSignalSet(c.system, f, lambda, c.slot, types, alt, bands);
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(f[b], c.f[b]) << c.system << " band " << b;
      EXPECT_DOUBLE_EQ(lambda[b], c.lambda[b]) << c.system << " band " << b;
      EXPECT_EQ(types[b], c.types[b]);
      EXPECT_EQ(alt[b], c.alt[b]);
      EXPECT_EQ(bands[b], c.bands[b]);
    }
    double g[4];
    simSignalSet(c.system, g, nullptr, c.slot, types, alt, bands);  // no wavelengths asked for
    EXPECT_EQ(g[0], c.f[0]);
  }
}

}  // namespace
