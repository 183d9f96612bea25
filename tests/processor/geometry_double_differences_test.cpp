#include <gtest/gtest.h>

#include <cmath>

#include "h/sat_index.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/signals.h"
#include "processor/survey/station_antennas.h"
#include "tests/support/antex_fixture.h"

namespace {

const double kC = 299792458.0;

// Published carrier frequencies (IS-GPS-200, Galileo OS SIS ICD, GLONASS ICD), Hz.
struct Carriers { double l1, l2, l5, l2c; };
Carriers carriersOf(uint32_t system, int channel) {
  if (system == 2) return {1602.0e6 + channel * 0.5625e6, 1246.0e6 + channel * 0.4375e6, 0, 0};
  if (system == 3) return {1575.42e6, 1207.14e6, 1176.45e6, 1191.795e6};
  return {1575.42e6, 1227.6e6, 1176.45e6, 1227.6e6};
}

// Integers of one record per band: L1, L2, L5, L2C.
struct Integers { int l1, l2, l5, l2c; };

// Exact observations of a record: range, troposphere and receiver clock, integers per band.
void observe(SatObs& s, const EpochRec& e, const Integers& n) {
  const double d[3] = {s.satPos[0] - e.stationPos[0], s.satPos[1] - e.stationPos[1],
                       s.satPos[2] - e.stationPos[2]};
  const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const Carriers f = carriersOf(s.system, s.channel);
  const double clock = e.clock * 0.001;
  auto phase = [&](double freq, int integer) {
    return -(rho * (1.0 + s.af1) + s.tropoDelay) * freq / kC - freq * (1.0 + s.af1) * clock + integer;
  };
  s.l1Phase = s.l1PPhase = phase(f.l1, n.l1);
  s.l2Phase = phase(f.l2, n.l2);
  s.l5Phase = phase(f.l5, n.l5);
  s.l2cPhase = phase(f.l2c, n.l2c);
  s.l1Code = s.l1PCode = rho + s.tropoDelay + kC * clock;
}

// Two stations 3 km apart and two satellites; each station's records have their own positions.
struct Geometry {
  EpochRec e1{}, e2{};
  SatObs r1{}, j1{}, r2{}, j2{};
  Integers nr1{11, -7, 5, 9}, nj1{-23, 14, 8, -2}, nr2{40, 3, -6, 12}, nj2{17, -31, 2, 6};

  Geometry(uint32_t system, int8_t channelR, int8_t channelJ) {
    const double st1[3] = {4193000.0, 739000.0, 4733000.0};
    const double st2[3] = {4194500.0, 741200.0, 4731800.0};
    for (int k = 0; k < 3; ++k) {
      e1.stationPos[k] = st1[k];
      e2.stationPos[k] = st2[k];
    }
    e1.clock = 0.31;
    e2.clock = -0.12;
    const double sr[3] = {15600000.0, 2100000.0, 21400000.0};
    const double sj[3] = {9800000.0, 13200000.0, 21100000.0};
    SatObs* all[4] = {&r1, &j1, &r2, &j2};
    for (int i = 0; i < 4; ++i) {
      SatObs& s = *all[i];
      const bool ref = i % 2 == 0;
      s.system = system;
      s.prn = ref ? 4 : 9;
      s.channel = ref ? channelR : channelJ;
      s.af1 = system == 2 ? 0.0 : (ref ? 2.0e-11 : -3.0e-11);
      s.tropoDelay = ref ? 2.6 + 0.01 * i : 4.1 - 0.02 * i;
      s.elevation = ref ? 60.0 : 25.0;
      for (int k = 0; k < 3; ++k) s.satPos[k] = (ref ? sr[k] : sj[k]) + (i >= 2 ? 0.9 : 0.0);
    }
    observe(r1, e1, nr1);
    observe(j1, e1, nj1);
    observe(r2, e2, nr2);
    observe(j2, e2, nj2);
    stationEpoch1 = &e1;
    stationEpoch2 = &e2;
  }
  ~Geometry() { stationEpoch1 = stationEpoch2 = nullptr; }

  static int band(const Integers& n, uint16_t type) {
    switch (type) {
      case 0: return n.l1;
      case 1: return n.l2;
      case 2: return n.l1 - n.l2;
      case 4: return n.l5;
      default: return n.l2c;
    }
  }
  int ddInteger(uint16_t type) const {
    return (band(nj2, type) - band(nr2, type)) - (band(nj1, type) - band(nr1, type));
  }
  int sdInteger(bool ref, uint16_t type) const {
    return ref ? band(nr2, type) - band(nr1, type) : band(nj2, type) - band(nj1, type);
  }
  double wavelength(const SatObs& s, uint16_t type) const {
    const Carriers f = carriersOf(s.system, s.channel);
    return kC / (type == 0 ? f.l1 : f.l2);
  }
};

struct ResidualCase {
  const char* name;
  uint32_t system;
  int8_t channelR, channelJ;
  uint16_t type;
  uint8_t pFlag;
};

}  // namespace

TEST(SignalConstants, PublishedFrequenciesWavelengthsAndFactors) {
  SatObs gps{}, gal{}, glo{};
  gal.system = 3;
  glo.system = 2;
  struct Case { const SatObs* sat; int8_t channel; int kind; uint16_t band; double value; } cases[] = {
      {&gps, 0, 1, 0, 1575420000.0}, {&gps, 0, 0, 0, 0.19029367279836487},
      {&gps, 0, 2, 0, -0.6469444444444445}, {&gps, 0, 1, 1, 1227600000.0},
      {&gps, 0, 1, 5, 1227600000.0}, {&gps, 0, 0, 1, 0.24421021342456825},
      {&gps, 0, 2, 1, 0.3928149772305617}, {&gps, 0, 0, 4, 0.25482804879085386},
      {&gps, 0, 2, 4, 0.44235958846348455}, {&gal, 0, 2, 0, -0.7473889738252686},
      {&gal, 0, 0, 1, 0.2483493695843067}, {&gal, 0, 2, 1, 0.4128858154832181},
      {&gal, 0, 0, 6, 0.251547000952345}, {&gal, 0, 2, 6, 0.42771757463315907},
      {&glo, -7, 1, 0, 1598062500.0}, {&glo, 6, 1, 1, 1248625000.0},
      {&glo, 6, 0, 1, 299792458.0 / 1248625000.0},
      {&glo, 1, 2, 0, 1.0 - (1602562500.0 / 1246437500.0) * (1602562500.0 / 1246437500.0)},
      {&glo, 0, 1, 4, 0.0}, {&gal, 0, 1, 5, 0.0}, {&gps, 0, 1, 6, 0.0},
  };
  for (const Case& c : cases) {
    SatObs s = *c.sat;
    s.channel = c.channel;
    EXPECT_NEAR(signalConstant(c.kind, s, c.band), c.value, std::fabs(c.value) * 1e-15)
        << "system " << s.system << " kind " << c.kind << " band " << c.band;
  }
  EXPECT_EQ(wideLaneFrequency(gps), 347820000.0);
  EXPECT_DOUBLE_EQ(wideLaneWavelength(gps), 0.8619184003220056);
  EXPECT_EQ(wideLaneFrequency(gal), 1575420000.0 - 1207140000.0);
}

// Exact observations: every double-difference residual is 0 with the true integers, and an
// integer error of 3 on the other satellite shows as exactly -3 cycles (GLONASS: -3 of its own
// wavelengths in metres). Code residuals are 0.
TEST(DoubleDifferences, ResidualIsZeroWithTheTrueIntegersAndTheIntegerErrorOtherwise) {
  const ResidualCase cases[] = {
      {"GPS L1", 0, 0, 0, 0, 0},       {"GPS L1 P", 0, 0, 0, 0, 1},
      {"GPS L2", 0, 0, 0, 1, 0},       {"GPS wide lane", 0, 0, 0, 2, 0},
      {"GPS L5", 0, 0, 0, 4, 0},       {"GPS L2C", 0, 0, 0, 5, 0},
      {"Galileo E1", 3, 0, 0, 0, 0},   {"Galileo E5b", 3, 0, 0, 1, 0},
      {"Galileo wide lane", 3, 0, 0, 2, 0}, {"Galileo E5", 3, 0, 0, 6, 0},
      {"GLONASS L1", 2, -7, 5, 0, 0},  {"GLONASS L2", 2, 3, -2, 1, 0},
  };
  for (const ResidualCase& c : cases) {
    Geometry g(c.system, c.channelR, c.channelJ);
    double amb[ambiguityCount] = {};
    const int r = ambiguityIndex(&g.r1), j = ambiguityIndex(&g.j1);
    ASSERT_NE(r, j);
    double unit = 1.0;
    if (c.system == 2) {
      amb[r] = g.sdInteger(true, c.type);
      amb[j] = g.sdInteger(false, c.type);
      unit = g.wavelength(g.j1, c.type);
    } else {
      amb[j] = g.ddInteger(c.type);
    }
    EXPECT_NEAR(ddPhaseResidual(&g.r1, &g.j1, &g.r2, &g.j2, amb, c.type, c.pFlag), 0.0, 1e-6)
        << c.name;
    amb[j] += 3;
    EXPECT_NEAR(ddPhaseResidual(&g.r1, &g.j1, &g.r2, &g.j2, amb, c.type, c.pFlag), -3.0 * unit,
                1e-6)
        << c.name;
    EXPECT_NEAR(ddCodeResidual(&g.r1, &g.j1, &g.r2, &g.j2, c.type, 255, c.pFlag), 0.0, 1e-6)
        << c.name;
  }
}

TEST(DoubleDifferences, FormulaOrderAndRangeSigns) {
  EXPECT_EQ(ddOf(1.0, 10.0, 100.0, 1000.0), (1000.0 - 100.0) - (10.0 - 1.0));
  Geometry g(0, 0, 0);
  const double rho = [&](const SatObs& s, const EpochRec& e) { return satRange(&e, &s); }(g.j2, g.e2);
  EXPECT_GT(rho, 1.9e7);
  // ddRange is the double difference of the geometric ranges plus that of the delays.
  const double expected = ddOf(satRange(&g.e1, &g.r1), satRange(&g.e1, &g.j1),
                               satRange(&g.e2, &g.r2), satRange(&g.e2, &g.j2)) +
                          ddOf(g.r1.tropoDelay, g.j1.tropoDelay, g.r2.tropoDelay, g.j2.tropoDelay);
  EXPECT_NEAR(ddRange(&g.r1, &g.j1, &g.r2, &g.j2), expected, 1e-7);
  // The wide lane takes the fixer's slip corrections of station 1's records.
  double amb[ambiguityCount] = {};
  const double wide = ddPhase(&g.r1, &g.j1, &g.r2, &g.j2, amb, 2, 0);
  g.j1.wideLaneSlipCorrection = 4;
  g.r1.wideLaneSlipCorrection = -1;
  EXPECT_NEAR(ddPhase(&g.r1, &g.j1, &g.r2, &g.j2, amb, 2, 0), wide - 5.0, 1e-9);
  double b[3];
  getBaseline(b);
  EXPECT_EQ(b[0], 1500.0);
  const double moved[3] = {1.0, 2.0, 3.0};
  setRoverFromBaseline(moved);
  EXPECT_EQ(g.e2.stationPos[2], 4733003.0);
}

// With each system's second frequency the geometry-free combination of exact observations with
// their integers is 0 (no ionosphere); GPS constants would leave metres for Galileo.
TEST(DoubleDifferences, GeometryFreeUsesEachSystemsWavelengths) {
  struct Case { uint32_t system; int8_t cr, cj; } cases[] = {{0, 0, 0}, {3, 0, 0}, {2, -4, 6}};
  for (const Case& c : cases) {
    Geometry g(c.system, c.cr, c.cj);
    double l1[ambiguityCount] = {}, l2[ambiguityCount] = {};
    const int r = ambiguityIndex(&g.r1), j = ambiguityIndex(&g.j1);
    if (c.system == 2) {
      l1[r] = g.sdInteger(true, 0);
      l1[j] = g.sdInteger(false, 0);
      l2[r] = g.sdInteger(true, 1);
      l2[j] = g.sdInteger(false, 1);
    } else {
      l1[j] = g.ddInteger(0);
      l2[j] = g.ddInteger(1);
    }
    EXPECT_NEAR(ddGeometryFree(&g.r1, &g.j1, &g.r2, &g.j2, l1, l2), 0.0, 1e-6) << c.system;
  }
}

TEST(SingleDifferences, PhaseResidualFractionAndCode) {
  Geometry g(0, 0, 0);
  double amb[ambiguityCount] = {};
  resetHalfCycleState();
  // The single difference keeps the receiver clocks: with code they cancel against it.
  amb[ambiguityIndex(&g.j1)] = g.sdInteger(false, 0);
  EXPECT_NEAR(sdPhaseResidual(&g.j1, &g.j2, amb, 0, 0, 1, 0), 0.0, 1e-5);
  EXPECT_NEAR(sdCode(&g.j1, &g.j2, 0), g.j2.l1Code - g.j1.l1Code, 1e-9);
  EXPECT_EQ(sdCode(&g.j1, &g.j2, 6), 0.0);
  SatObs a{}, b{};
  a.l1Phase = 10.25;
  b.l1Phase = 13.0;
  a.l2Phase = 1.0;
  b.l2Phase = 0.5;
  EXPECT_DOUBLE_EQ(sdPhaseFraction(&a, &b, 0), -0.25);  // 2.75 - 3
  EXPECT_DOUBLE_EQ(sdPhaseFraction(&a, &b, 2), 0.25);   // 2.75 - (-0.5) = 3.25
  EXPECT_EQ(sdPhaseFraction(&a, &b, 6), 0.0);
}

// The half-cycle state follows the two epochs' flags; only odd GLONASS channels take it.
TEST(SingleDifferences, HalfCycleStateFromTheEpochFlags) {
  struct Case { uint8_t flags2, flags1; int state; } cases[] = {
      {0x00, 0x00, 0}, {0x0C, 0x00, 1}, {0x04, 0x00, -1}, {0x00, 0x0C, -1},
      {0x00, 0x04, 1}, {0x0C, 0x0C, 0}, {0x04, 0x04, 0},  {0x0C, 0x04, 2},
      {0x08, 0x08, 0},  // the sign without the presence bit is no information
  };
  for (const Case& c : cases) {
    for (int8_t channel : {3, -5, 2}) {
      Geometry g(2, channel, channel);
      g.e2.epochFlags = c.flags2;
      g.e1.epochFlags = c.flags1;
      resetHalfCycleState();
      const double plain = sdRangeCycles(&g.r1, &g.r2, 0, 0, 0);
      const double updated = sdRangeCycles(&g.r1, &g.r2, 0, 0, 1);
      const double kept = sdRangeCycles(&g.r1, &g.r2, 0, 0, 0);
      const double expected = channel % 2 != 0 ? 0.5 * c.state : 0.0;
      EXPECT_NEAR(updated - plain, expected, 1e-9) << int(c.flags2) << " " << int(c.flags1);
      EXPECT_NEAR(kept - plain, expected, 1e-9);
    }
  }
  resetHalfCycleState();
}

// Code-minus-carrier values fold into half a light-millisecond; jumps of more than 100 m go
// into the reference.
TEST(RepairCodeMsJumps, FoldsAndAbsorbsJumps) {
  const int gps5 = satIndexOf(0, 5), gal5 = satIndexOf(3, 5);
  struct Step { double value; double out; double reference; } steps[] = {
      {2.7 * 299792.458, 0.0, -89937.7374},
      {2.7 * 299792.458 + 5.0, 5.0, -89937.7374},
      {2.7 * 299792.458 + 100.0, 100.0, -89937.7374},
      {2.7 * 299792.458 + 200.001, 0.0, -89737.7364},
      {150000.0, 0.0, -149792.458},
  };
  double out[ambiguityCount] = {}, reference[ambiguityCount] = {};
  SatObs s{};
  s.prn = 5;
  SatObs* list[1] = {&s};
  for (const Step& st : steps) {
    if (st.value == 150000.0) reference[gps5] = 0.0;
    s.l1Code = st.value;  // wide lane: narrow-lane code plus phases of 0
    repairCodeMsJumps(list, out, reference, 1, 2);
    EXPECT_NEAR(out[gps5], st.out, 1e-6) << st.value;
    EXPECT_NEAR(reference[gps5], st.reference, 1e-4) << st.value;
  }
  EXPECT_EQ(out[gal5], 0.0);  // Galileo 5 keeps its own entries
  EXPECT_EQ(reference[gal5], 0.0);
  out[gps5] = 42.0;
  repairCodeMsJumps(list, out, reference, 1, 6);  // no combination: left as it was
  EXPECT_EQ(out[gps5], 42.0);
}

// Observations whose ranges carry each station's phase-centre offsets (different antennas at
// the two stations): phase and code double differences remove them with consistent signs.
class AntennaTerms : public AntennaDataTest {
 protected:
  void TearDown() override {
    createStation1Antenna(0);
    createStation2Antenna(0);
    AntennaDataTest::TearDown();
  }
};

TEST_F(AntennaTerms, PhaseAndCodeDoubleDifferencesRemoveThePhaseCentreOffsets) {
  selectNgsPhaseModel();
  createStation1Antenna(kBravoNumber);
  createStation2Antenna(kAlphaNumber);
  Geometry g(0, 0, 0);
  double l1, l2;
  station2AntennaCorrection(25.0 * M_PI / 180.0, 0.0, &l1, &l2);
  ASSERT_NE(l1, 0.0);  // the fixture's antennas do correct
  struct Record { SatObs* s; int station; } records[] = {
      {&g.r1, 1}, {&g.j1, 1}, {&g.r2, 2}, {&g.j2, 2}};
  for (const Record& r : records) {
    const double el = r.s->elevation * M_PI / 180.0;
    double c1 = 0, c2 = 0;
    if (r.station == 1) station1AntennaCorrection(el, 0.0, &c1, &c2);
    else station2AntennaCorrection(el, 0.0, &c1, &c2);
    // The observed range is the geometric one less the correction.
    r.s->l1Phase += c1 / (kC / 1575.42e6);
    r.s->l2Phase += c2 / (kC / 1227.6e6);
    r.s->l1Code -= c1;
    r.s->l2CodeOffset = c1 - c2;
  }
  double amb[ambiguityCount] = {};
  for (uint16_t type : {0, 1}) {
    amb[ambiguityIndex(&g.j1)] = g.ddInteger(type);
    EXPECT_NEAR(ddPhaseResidual(&g.r1, &g.j1, &g.r2, &g.j2, amb, type, 0), 0.0, 1e-6) << type;
    EXPECT_NEAR(ddCodeResidual(&g.r1, &g.j1, &g.r2, &g.j2, type, 255, 0), 0.0, 1e-6) << type;
  }
  // The wide lane (L1 minus L2 cycles) carries both bands' terms.
  amb[ambiguityIndex(&g.j1)] = g.ddInteger(2);
  EXPECT_NEAR(ddPhaseResidual(&g.r1, &g.j1, &g.r2, &g.j2, amb, 2, 0), 0.0, 1e-6);
  // Single-system passes of GLONASS and Galileo take no antenna term in the code.
  const double withTerms = ddCode(&g.r1, &g.j1, &g.r2, &g.j2, 0, 255, 0);
  EXPECT_NE(ddCode(&g.r1, &g.j1, &g.r2, &g.j2, 0, 3, 0), withTerms);
  EXPECT_EQ(ddCode(&g.r1, &g.j1, &g.r2, &g.j2, 0, 3, 0), ddCode(&g.r1, &g.j1, &g.r2, &g.j2, 0, 2, 0));
}
