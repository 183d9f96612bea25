/*
 * Checks how the numbered fields of the position, control and station structures are read into
 * typed records, which scenarios are refused before a run, and which field shapes are acceptable.
 * ScenarioBuilder supplies a valid scenario in which a test changes single fields. Most reading
 * tests store a field's own number, or a number derived from it, as its value, so a wrong value
 * names the field it was taken from. Refusals are compared word for word, either as console output
 * or as returned text, with null meaning that nothing is wrong.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "simulator/scenario.h"
#include "tests/support/console_capture.h"
#include "tests/support/scenario_builder.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(Scenario, PositionRowByFieldNumber) {
  // Two rows are built and the second is filled, so a reader that went back to row 0 would not
  // find these values.
  ScenarioBuilder b(2, 1);
  for (int field = 1; field <= 10; ++field) b.position(1, field, 100 + field);
  ScenarioPosition p = readScenarioPosition(b.positions()[1]);
  EXPECT_EQ(p.timeOfWeek, 101);
  EXPECT_EQ(p.x, 103);
  EXPECT_EQ(p.y, 104);
  EXPECT_EQ(p.z, 105);
  EXPECT_EQ(p.latitude, 106);
  EXPECT_EQ(p.longitude, 107);
  EXPECT_EQ(p.height, 108);
}

TEST(Scenario, ControlScalarsByFieldNumber) {
  ScenarioBuilder b(1, 1);
  // Fields 1 to 27 are the scalars; those from 28 to 36 are matrices and are written through
  // controlMatrix instead.
  for (int field = 1; field <= 27; ++field) b.control(field, field);
  ScenarioControl c = readScenarioControl(*b.controlRecord());
  struct Case {
    double value;
    int field;
  };
  // The casts are there because a braced list does not convert a non-constant integer to double by
  // itself.
  const Case cases[] = {
      {c.sampleRate, 1},     {c.duration, 2},        {c.elevationMask, 3},
      {c.ephemerisTimeOffset, 4}, {double(c.orbitType), 5}, {c.gpsWeek, 8},
      {double(c.obstructionCount), 9}, {double(c.slipWindowCount), 10},
      {c.fixedCn0L1, 23},    {c.fixedCn0L2, 24},     {c.fixedCn0L5, 25},
      {double(c.randomSeed), 26}, {c.l2PhaseNoiseCorrelation, 27},
  };
  for (const Case& k : cases) EXPECT_EQ(k.value, k.field);
  // Field 14 holds 14 here and comes out as 7, so the reader limits the value by itself;
  // checkScenario is what refuses such a mode with a message.
  EXPECT_EQ(c.outputMode, 7) << "field 14 bounded to 0..7";
  // Every switch of fields 6, 7 and 15 to 22 is on; with fields 11 to 13 unread in between.
  const bool switches[] = {c.useOrbitPath,   c.noBroadcastEphemeris, c.l1AltCodeSwitch,
                           c.l2AltCodeSwitch, c.gpsL5Switch,         c.galileoSwitch,
                           c.system5Switch,  c.glonassSwitch,        c.troposphereOff,
                           c.ionosphereOff};
  for (bool on : switches) EXPECT_TRUE(on);
  EXPECT_STREQ(c.orbitPath, "orbits");
}

TEST(Scenario, ControlSwitchesTruncate) {
  struct Case {
    double value;
    bool on;
  };
  // The fraction is dropped toward zero and anything left over switches on, so 0.9 and -0.9 are
  // off and -1 is on. 1e300 must be on although no integer type holds it, and NaN must be off, so
  // a plain cast to an integer would not do.
  const Case cases[] = {{0, false}, {0.9, false}, {-0.9, false}, {1, true},
                        {-1, true}, {1e300, true}, {kNaN, false}};
  for (const Case& k : cases) {
    ScenarioBuilder b(1, 1);
    b.control(18, k.value);
    EXPECT_EQ(readScenarioControl(*b.controlRecord()).galileoSwitch, k.on) << k.value;
  }
}

TEST(Scenario, ControlMatrixFieldsAtTheirPlaces) {
  ScenarioBuilder b(1, 1);
  // Elements count from 0, so 32 is the last of the 33. The checks below also want element 31 to
  // be 0, which catches a shift by one.
  for (int field = 28; field <= 34; ++field) b.controlMatrix(field, 32, field);
  b.controlMatrix(34, 1, 1.0);  // excludeSystem5 element 1: system-5 satellite 33
  // The three values of a window stand side by side: window 31 starts at element 3 * 31 = 93 and
  // ends at 95, the last of the 96.
  for (int value = 1; value <= 3; ++value) b.controlMatrix(35, 3 * 31 + value - 1, 350 + value);
  // Window 2 takes elements 32 to 47 of the 16 x 32 matrix. Its neighbours, element 31 in window 1
  // and element 48 in window 3, must stay 0.
  for (int value = 1; value <= 16; ++value) b.controlMatrix(36, 16 * 2 + value - 1, 360 + value);
  ScenarioControl c = readScenarioControl(*b.controlRecord());
  const double* arrays[] = {c.l1AltCode,      c.l2AltCode,      c.gpsL5Enable,
                            c.excludeGps,     c.excludeGlonass, c.excludeGalileo,
                            c.excludeSystem5};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(arrays[k][32], 28 + k);
    EXPECT_EQ(arrays[k][31], 0);
  }
  EXPECT_EQ(c.excludeSystem5[1], 1.0);
  const ObstructionWindow& o = c.obstructionWindows[31];
  EXPECT_EQ(o.azimuthFrom, 351);
  EXPECT_EQ(o.azimuthTo, 352);
  EXPECT_EQ(o.elevation, 353);
  EXPECT_EQ(c.obstructionWindows[30].elevation, 0);
  const SlipWindow& w = c.slipWindows[2];
  // Listed in the order of the matrix rows: the window itself, four noise scales, then
  // probability, shortest and longest duration for each of the three bands.
  const double values[] = {w.azimuthFrom,
                           w.azimuthTo,
                           w.elevation,
                           w.effects.phaseNoiseScale,
                           w.effects.phaseTimeScale,
                           w.effects.codeNoiseScale,
                           w.effects.codeTimeScale,
                           w.effects.band[0].probability,
                           w.effects.band[0].minDuration,
                           w.effects.band[0].maxDuration,
                           w.effects.band[1].probability,
                           w.effects.band[1].minDuration,
                           w.effects.band[1].maxDuration,
                           w.effects.band[2].probability,
                           w.effects.band[2].minDuration,
                           w.effects.band[2].maxDuration};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(values[k], 361 + k) << "value " << k + 1;
  EXPECT_EQ(c.slipWindows[1].effects.band[2].maxDuration, 0);
  EXPECT_EQ(c.slipWindows[3].azimuthFrom, 0);
}

TEST(Scenario, StationByFieldNumber) {
  ScenarioBuilder b(1, 2);
  // Each field holds its own number, in the second of two stations, so the station index is
  // checked along with the field places.
  for (int field = 1; field <= 63; ++field) b.station(1, field, field);
  ScenarioStation s = readScenarioStation(b.stations()[1]);
  const double named[] = {s.x, s.y, s.z, s.latitude, s.longitude, s.height,
                          double(s.antennaNumber), s.receiverClock};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(named[k], k + 1);
  EXPECT_EQ(s.streamPort, 10);
  EXPECT_EQ(s.troposphereScale, 11);
  EXPECT_EQ(s.ionosphereScale, 12);
  for (int b5 = 0; b5 < 3; ++b5) {
    EXPECT_EQ(s.glonassCodeBias[b5], 13 + b5);
    EXPECT_EQ(s.cn0Offset[b5], 61 + b5);
  }
  // Kinds 0-5 are L1, L2, L5 code then L1, L2, L5 phase; the groups stand as L1 code, L1 phase,
  // L2 code, L2 phase, L5 code, L5 phase.
  const int group[6] = {0, 2, 4, 1, 3, 5};
  // Worked for kind 3, L1 phase, which is group 1: its white noise starts at field 16 + 3 = 19 and
  // its Gauss-Markov noise at 34 + 4 = 38. The last group ends at 33 and 57, just before the
  // Gauss-Markov fields and the outage fields begin.
  for (int kind = 0; kind < 6; ++kind) {
    const WhiteNoiseParams& w = s.white[kind];
    EXPECT_EQ(w.sigma0, 16 + 3 * group[kind]) << kind;
    EXPECT_EQ(w.elevationFactor, 17 + 3 * group[kind]) << kind;
    EXPECT_EQ(w.elevationKnee, 18 + 3 * group[kind]) << kind;
    const GaussMarkovParams& g = s.gaussMarkov[kind];
    EXPECT_EQ(g.sigma0, 34 + 4 * group[kind]) << kind;
    EXPECT_EQ(g.correlationTime, 35 + 4 * group[kind]) << kind;
    EXPECT_EQ(g.elevationFactor, 36 + 4 * group[kind]) << kind;
    EXPECT_EQ(g.elevationKnee, 37 + 4 * group[kind]) << kind;
  }
  EXPECT_EQ(s.outageProbability, 58);
  EXPECT_EQ(s.outageMinDuration, 59);
  EXPECT_EQ(s.outageMaxDuration, 60);
  EXPECT_STREQ(s.outputFileName, "station.dat");
}

TEST(Scenario, SixteenBitTruncation) {
  struct Case {
    double value;
    uint16_t expected;
  };
  // The fraction goes first, toward zero, then the value wraps at 65536: 65537.9 gives 65537 and
  // then 1, and -1.9 gives -1 and then 65535. NaN and infinity have no integer part and must give
  // 0.
  const Case cases[] = {{0, 0},          {1.9, 1},       {65535, 65535}, {65536, 0},
                        {65537.9, 1},    {-1, 65535},    {-1.9, 65535},  {-65536, 0},
                        {kNaN, 0},        {std::numeric_limits<double>::infinity(), 0}};
  for (const Case& k : cases) EXPECT_EQ(scenarioLow16(k.value), k.expected) << k.value;
  ScenarioBuilder b(1, 1);
  // 65543 wraps to the seed 7, and antenna number 70000 wraps to 4464, so both fields follow the
  // same rule as scenarioLow16.
  b.control(26, 65536 + 7).station(0, 7, 70000);
  EXPECT_EQ(controlRandomSeed(*b.controlRecord()), 7);
  EXPECT_EQ(readScenarioStation(b.stations()[0]).antennaNumber, 70000 - 65536);
}

TEST(Scenario, CheckAcceptsOrRefusesWithOneLine) {
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> change;
    int stations;
    const char* refusal;  // null: accepted
  };
  // The returned function runs later, inside the loop over the cases, so it has to hold field and
  // value as copies.
  auto control = [](int field, double value) {
    return [field, value](ScenarioBuilder& b) { b.control(field, value); };
  };
  auto none = [](ScenarioBuilder&) {};
  // The epoch count includes both ends: 604800 * 16.5 + 1 = 9979201 still fits under ten million,
  // while 604800 * 17 + 1 = 10281601 does not. Window counts are cut to integers before the
  // comparison, so 32.9 passes as 32 and 33 is refused.
  const Case cases[] = {
      {"plain", none, 1, nullptr},
      {"fifty stations", none, 50, nullptr},
      {"no station", none, 0, "0 stations, 1 to 50 are possible"},
      {"fifty-one stations", none, 51, "51 stations, 1 to 50 are possible"},
      {"no position row", [](ScenarioBuilder& b) { b.counts()->simPositionCount = 0; }, 1,
       "no position rows"},
      {"sample rate 0", control(1, 0), 1, "sampleRate 0, it must be above 0"},
      {"sample rate negative", control(1, -2), 1, "sampleRate -2, it must be above 0"},
      {"sample rate NaN", control(1, kNaN), 1, "sampleRate nan, it must be above 0"},
      {"small sample rate", control(1, 0.001), 1, nullptr},
      // A run must end: at most 100 Hz, a week, ten million epochs.
      {"sample rate infinite", control(1, INFINITY), 1,
       "sampleRate inf, it must be finite and at most 100 Hz"},
      {"sample rate 1e9", control(1, 1e9), 1,
       "sampleRate 1e+09, it must be finite and at most 100 Hz"},
      {"sample rate 100 Hz", control(1, 100), 1, nullptr},
      {"duration infinite", control(2, INFINITY), 1,
       "duration inf, it must be finite and at most 604800 s (one week)"},
      {"duration NaN", control(2, kNaN), 1,
       "duration nan, it must be finite and at most 604800 s (one week)"},
      {"duration a week and a second", control(2, 604801), 1,
       "duration 604801, it must be finite and at most 604800 s (one week)"},
      {"a week at 16.5 Hz", [](ScenarioBuilder& b) { b.control(1, 16.5).control(2, 604800); }, 1,
       nullptr},
      {"a week at 17 Hz",
       [](ScenarioBuilder& b) { b.control(1, 17).control(2, 604800); }, 1,
       "duration 604800 s at sampleRate 17 Hz gives 10281601 epochs, at most 10000000 are "
       "possible"},
      {"a trajectory run does not read the duration",
       [](ScenarioBuilder& b) {
         b.counts()->simPositionCount = 2;  // the check reads the count, not the rows
         b.control(2, INFINITY);
       },
       1, nullptr},
      {"start infinite", [](ScenarioBuilder& b) { b.position(0, 1, INFINITY); }, 1,
       "timeOfWeek inf, a static run must start at a finite time"},
      {"mask 0", control(3, 0), 1, nullptr},
      {"mask negative", control(3, -0.5), 1, "elevationMask -0.5, it must not be negative"},
      {"32 obstructions", control(9, 32.9), 1, nullptr},
      {"33 obstructions", control(9, 33), 1, "obstructionCount 33, 0 to 32 are possible"},
      {"negative obstructions", control(9, -1), 1, "obstructionCount -1, 0 to 32 are possible"},
      {"33 slip windows", control(10, 33), 1, "slipWindowCount 33, 0 to 32 are possible"},
      {"slip windows NaN", control(10, kNaN), 1, "slipWindowCount nan, 0 to 32 are possible"},
      {"output mode 7", control(14, 7), 1, nullptr},
      {"output mode 8", control(14, 8), 1, "outputMode 8, 0 to 7 are possible"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new builder for each case keeps one change from reaching the next, so a refusal can be
    // traced to the single field that was altered.
    ScenarioBuilder b(1, k.stations);
    k.change(b);
    // Has to exist before the check runs, since the refusal is printed during the call. An
    // accepted scenario must print nothing at all.
    ConsoleCapture console;
    bool accepted = checkScenario(b.positions(), b.controlRecord(), b.stations(), b.counts());
    EXPECT_EQ(accepted, k.refusal == nullptr);
    std::string expected = k.refusal ? std::string("Simulation scenario refused: ") + k.refusal + "\n" : "";
    EXPECT_EQ(console.output(), expected);
  }
  // A null pointer is refused with the wording of the matching empty input, whatever the counts
  // say: null stations are reported as 0 stations although the builder made one.
  ScenarioBuilder b(1, 1);
  ConsoleCapture console;
  EXPECT_FALSE(checkScenario(nullptr, b.controlRecord(), b.stations(), b.counts()));
  EXPECT_FALSE(checkScenario(b.positions(), nullptr, b.stations(), b.counts()));
  EXPECT_FALSE(checkScenario(b.positions(), b.controlRecord(), nullptr, b.counts()));
  EXPECT_EQ(console.output(),
            "Simulation scenario refused: no position rows\n"
            "Simulation scenario refused: no control record\n"
            "Simulation scenario refused: 0 stations, 1 to 50 are possible\n");
}

TEST(Scenario, FieldShapes) {
  struct Case {
    int ordinal, field;
    ScenarioFieldShape shape;
    const char* refusal;  // null: fits
  };
  // The shape lists rows, columns, double, character, sparse and complex; flags left out at the
  // end are false. The ordinal picks the structure: 0 position, 1 control, 2 station.
  const ScenarioFieldShape scalar = {1, 1, true, false};
  const ScenarioFieldShape row33 = {1, 33, true, false};
  const ScenarioFieldShape sparse = {1, 1, false, false, true, false};
  const ScenarioFieldShape complex = {1, 1, false, false, false, true};
  const ScenarioFieldShape otherClass = {1, 1, false, false};  // logical, integer, single
  // Scalars may have any class or size but must be neither sparse nor complex. Fields 28 to 34
  // need 33 doubles, as a row or a column, and empty passes as zeros. Fields 35 and 36 must have
  // their exact orientation: 32 x 3 also holds 96 values, but it would put the values of one
  // window far apart in the run of doubles.
  const Case cases[] = {
      {0, 1, scalar, nullptr},
      {0, 10, scalar, nullptr},
      // Scalars read as their first element whatever their class; empty reads 0.
      {0, 3, {1, 2, true, false}, nullptr},
      {0, 3, {0, 0, true, false}, nullptr},
      {0, 4, otherClass, nullptr},
      {1, 22, otherClass, nullptr},
      {1, 20, {1, 1, false, true}, nullptr},
      {2, 7, row33, nullptr},
      {0, 4, sparse, "Sim position structure field 4 must not be sparse"},
      {1, 22, complex, "Sim control structure field 22 must be real"},
      {2, 33, sparse, "Sim station structure field 33 must not be sparse"},
      {0, 11, scalar, "Sim position structure has no field 11"},
      {1, 27, scalar, nullptr},
      {1, 28, row33, nullptr},
      {1, 34, {33, 1, true, false}, nullptr},
      {1, 28, {1, 32, true, false}, "Sim control structure field 28 (l1AltCode) must have 33 elements"},
      {1, 31, {1, 33, false, false}, "Sim control structure field 31 (excludeGps) must be double"},
      {1, 31, {0, 0, false, false}, nullptr},  // empty: zeros
      {1, 35, {3, 32, true, false}, nullptr},
      {1, 35, {32, 3, true, false}, "Sim control structure field 35 (obstructionWindows) must be 3 x 32"},
      {1, 35, {3, 32, false, false, true, false},
       "Sim control structure field 35 (obstructionWindows) must not be sparse"},
      {1, 36, {16, 32, true, false}, nullptr},
      {1, 36, {16, 31, true, false}, "Sim control structure field 36 (slipWindows) must be 16 x 32"},
      {1, 36, {16, 32, false, false, false, true}, "Sim control structure field 36 (slipWindows) must be real"},
      {1, 37, {1, 6, false, true}, nullptr},
      {1, 37, {0, 0, false, true}, nullptr},
      {1, 37, {2, 3, false, true}, "Sim control structure field 37 must be a character row"},
      {1, 37, scalar, "Sim control structure field 37 must be a character row"},
      {2, 63, scalar, nullptr},
      {2, 64, {1, 4, false, true}, nullptr},
      {2, 65, {1, 1, true, false}, "Sim station structure field 65 must be a character row"},
      {3, 1, scalar, "Sim structure is not a scenario structure"},
  };
  for (const Case& k : cases) {
    const char* why = scenarioFieldRefusal(k.ordinal, k.field, k.shape);
    if (!k.refusal) {
      // The text is streamed only when the expectation fails, and then why is not null.
      EXPECT_EQ(why, nullptr) << k.ordinal << " " << k.field << ": " << why;
      continue;
    }
    // Ends the test here on a null result, which would otherwise go on to be compared as text.
    ASSERT_NE(why, nullptr) << k.ordinal << " " << k.field;
    EXPECT_STREQ(why, k.refusal);
  }
}

namespace {

// A struct as the host would show it: every field fits but one, at one element.
struct FakeStruct {
  int ordinal;
  size_t badElement;
  int badField;
  ScenarioFieldShape bad;
};

// Matches the callback that scenarioStructRefusal takes: source is the pointer handed to it, here
// a FakeStruct, and element counts from 0. The bad shape is tested first so that it replaces the
// fitting one, whatever kind of field it sits in.
ScenarioFieldShape fakeShape(const void* source, size_t element, int field) {
  const auto* s = static_cast<const FakeStruct*>(source);
  if (element == s->badElement && field == s->badField) return s->bad;
  if ((s->ordinal == 1 && field == 37) || (s->ordinal == 2 && field >= 64)) {
    return {1, 5, false, true};
  }
  if (s->ordinal == 1 && field >= 28 && field <= 34) return {33, 1, true, false};
  if (s->ordinal == 1 && field == 35) return {3, 32, true, false};
  if (s->ordinal == 1 && field == 36) return {16, 32, true, false};
  return {1, 1, true, false};
}

}  // namespace

TEST(Scenario, StructShapesOverEveryElement) {
  struct Case {
    FakeStruct s;
    size_t elements;
    const char* refusal;
  };
  const ScenarioFieldShape fits = {1, 1, true, false};
  // Bad element 99 lies beyond each element count used with it, so those structures fit
  // throughout. Element 49 is the last of 50 stations and must be found; with 49 stations the walk
  // ends at 48 and the same structure is accepted.
  const Case cases[] = {
      {{0, 99, 0, fits}, 4, nullptr},
      {{1, 99, 0, fits}, 1, nullptr},
      {{2, 99, 0, fits}, 50, nullptr},
      {{2, 49, 33, {1, 1, false, false, true}}, 50, "Sim station structure field 33 must not be sparse"},
      {{2, 49, 33, {1, 1, false, false, true}}, 49, nullptr},  // that element is not there
      {{0, 2, 10, {1, 1, false, false, false, true}}, 3, "Sim position structure field 10 must be real"},
      {{1, 0, 29, {1, 34, true, false}}, 1,
       "Sim control structure field 29 (l2AltCode) must have 33 elements"},
  };
  for (const Case& c : cases) {
    // The address of the case is passed through as the source, so the shapes seen by the walk are
    // those of this case.
    const char* why = scenarioStructRefusal(c.s.ordinal, c.elements, fakeShape, &c.s);
    if (!c.refusal) {
      EXPECT_EQ(why, nullptr) << why;
      continue;
    }
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, c.refusal);
  }
}

TEST(Scenario, MatrixFieldsStandOneAfterTheOtherInTheRunOfDoubles) {
  const struct {
    int field;
    ScenarioMatrixPlace place;
  } cases[] = {{28, {0, 33}}, {34, {198, 33}}, {35, {231, 96}}, {36, {327, 512}}, {27, {0, 0}}, {37, {0, 0}}};
  // Seven vectors of 33 come first, so field 34 starts at 6 * 33 = 198 and field 35 at 7 * 33 =
  // 231. Its 3 * 32 = 96 elements put field 36 at 327. Fields 27 and 37, on either side of the
  // matrices, have no place and give 0 elements.
  for (const auto& c : cases) {
    const ScenarioMatrixPlace got = scenarioMatrixPlace(c.field);
    EXPECT_EQ(got.offset, c.place.offset) << c.field;
    EXPECT_EQ(got.elements, c.place.elements) << c.field;
  }
  // Field 36 is the last one, so its end, 327 + 16 * 32 = 839, must equal the room reserved for
  // the whole run. A matrix added or resized without changing that constant fails here.
  EXPECT_EQ(scenarioMatrixPlace(36).offset + scenarioMatrixPlace(36).elements, simControlMatrixRoom);
}
