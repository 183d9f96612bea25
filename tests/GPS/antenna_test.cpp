/*
 * Tests the antenna object itself: phase center corrections, loading of the phase table, texts,
 * measuring methods and height conversions. Held takes one counted reference by number and
 * releases it at the end of its scope, so an early return from a failed assertion does not leak
 * it. Corrections depend on the library's current phase center model, which tests switch or remove
 * while they hold an antenna, to show that an existing object follows the change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "GPS/Antenna/AntennaFactory.h"
#include "tests/support/antex_fixture.h"
#include "tests/support/console_capture.h"

namespace {

// The antenna methods take radians, while the test tables and AntPhaseVariation use degrees.
constexpr double kDegree = 3.141592653589793 / 180.0;

// Holds one reference to a fixture antenna for the life of a test.
class Held {
 public:
  // The lookup may give null; tests check the bool conversion before using an antenna whose number
  // comes from a table.
  explicit Held(int number) : antenna_(GetAntennaByNumber(number, 4)) {}
  ~Held() {
    if (antenna_) antenna_->Release();
  }
  // A copy would release the same reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  IXAntenna* operator->() const { return antenna_; }
  IXAntenna* get() const { return antenna_; }
  // InterpolatePcv and PhaseTable are reached through the CAntenna type.
  CAntenna* object() const { return static_cast<CAntenna*>(antenna_); }
  explicit operator bool() const { return antenna_ != nullptr; }

 private:
  IXAntenna* antenna_;
};

// L1 correction at the zenith: the up offset, the fixture's zenith variations being 0.
double zenithL1(IXAntenna* antenna) {
  double l1 = -1.0, l2 = -1.0;
  EXPECT_EQ(antenna->GetPhaseCenterCorrection(90 * kDegree, 0, &l1, &l2), 0);
  return l1;
}

std::string text(IXAntenna* antenna, int selector, int& result, int length = 100) {
  // The filler shows whether a failed call left the buffer alone or emptied it. The length passed
  // on is only what the method is told; the buffer itself is always 300 bytes.
  char buffer[300] = "junk";
  result = antenna->GetString(selector, buffer, length);
  return buffer;
}

}  // namespace

using AntennaObject = AntennaDataTest;

TEST_F(AntennaObject, PhaseCenterCorrectionAgainstHandComputation) {
  // Alpha: L1 offsets N 1, E 2, U 60 mm; L2 N -1, E 0.5, U 80 mm; azimuth rows every 120
  // degrees. Alpha-D: L1 only, U 70 mm, no azimuth rows. Values: offsets projected on the line
  // of sight minus the hand-interpolated variation.
  struct Case {
    int number;
    double elevation, azimuth;  // degrees
    double l1, l2;              // m
  };
  // At elevation 0 and azimuth 0 the line of sight points north, so only the north offset of 1 mm
  // counts; subtracting the variation of -9 mm gives 0.010 m. At azimuth 90 it points east: 2 mm
  // plus 9.75 mm. The dome variant has no L2 data, and its L2 result is 0 with a successful
  // return.
  const Case cases[] = {
      {kAlphaNumber, 90, 0, 0.060, 0.080},
      {kAlphaNumber, 0, 0, 0.001 + 0.009, -0.001 + 0.006},
      {kAlphaNumber, 0, 90, 0.002 + 0.00975, 0.0005 + 0.006},
      // L1: (cos 150 + 2 sin 150) cos 40 / 1000 + 0.0035 + 0.060 sin 40
      // L2: (-cos 150 + 0.5 sin 150) cos 40 / 1000 + 0.0023333 + 0.080 sin 40
      {kAlphaNumber, 40, 150, 0.0001026305 + 0.0035 + 0.0385672566,
       0.0008549251 + 0.0023333333 + 0.0514230088},
      // -30 degrees is 330: L1 variation -8.75 mm at the horizon
      {kAlphaNumber, 0, -30, -0.0001339746 + 0.00875, -0.0011160254 + 0.006},
      // past the zenith the zenith row is used: 100 degrees, variation 0
      {kAlphaNumber, 100, 0, -0.0001736482 + 0.0590884652, 0.0001736482 + 0.0787846202},
      {kAlphaDomeNumber, 40, 0, 0.0449951327 + 0.004, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " at " << c.elevation << "/" << c.azimuth);
    Held antenna(c.number);
    ASSERT_TRUE(antenna);
    double l1 = 0.0, l2 = 0.0;
    ASSERT_EQ(antenna->GetPhaseCenterCorrection(c.elevation * kDegree, c.azimuth * kDegree, &l1,
                                                &l2),
              0);
    EXPECT_NEAR(l1, c.l1, 1e-9);
    EXPECT_NEAR(l2, c.l2, 1e-9);
  }
}

TEST_F(AntennaObject, InterpolationAgreesWithTheLibrarysOwnGrid) {
  Held antenna(kAlphaNumber);
  bool present = false;
  ASSERT_EQ(antenna->HasPhaseTable(&present), 0);
  ASSERT_TRUE(present);
  for (double elevation : {3.0, 17.5, 44.0, 71.0, 89.0}) {
    // Alpha's rows are 120 degrees apart, so most of these azimuths fall between two rows, and 359
    // falls in the last interval, which closes the circle back to 0.
    for (double azimuth : {0.0, 59.0, 131.0, 250.0, 359.0}) {
      double v1 = 0, v2 = 0, expected1 = 0, expected2 = 0;
      ASSERT_TRUE(antenna.object()->InterpolatePcv(elevation * kDegree, azimuth * kDegree, &v1, &v2));
      // Both sides get the same angles, but this function takes them in degrees and the object's
      // method above in radians.
      ASSERT_EQ(AntPhaseVariation(&expected1, elevation, azimuth, kAlphaNumber, 1), 0);
      ASSERT_EQ(AntPhaseVariation(&expected2, elevation, azimuth, kAlphaNumber, 2), 0);
      EXPECT_NEAR(v1, expected1, 1e-9) << elevation << "/" << azimuth;
      EXPECT_NEAR(v2, expected2, 1e-9) << elevation << "/" << azimuth;
    }
  }
}

TEST_F(AntennaObject, ModelSwitchReloadsTheTable) {
  Held antenna(kAlphaNumber);
  EXPECT_NEAR(zenithL1(antenna.get()), 0.060, 1e-12);
  // The first correction has loaded the table. An equal pointer after the second one shows that it
  // was not loaded again.
  const PTable* loaded = antenna.object()->PhaseTable();
  EXPECT_NEAR(zenithL1(antenna.get()), 0.060, 1e-12);
  EXPECT_EQ(antenna.object()->PhaseTable(), loaded);  // same model: kept

  ASSERT_TRUE(SetPhaseCenterModel("ALT"));
  // The held object notices the switch at its next correction: the up offset is 90 mm in this
  // model and 60 mm in the other. Switching back checks that the new table is not kept either.
  EXPECT_NEAR(zenithL1(antenna.get()), 0.090, 1e-12);
  ASSERT_TRUE(SetPhaseCenterModel(NgsModelName));
  EXPECT_NEAR(zenithL1(antenna.get()), 0.060, 1e-12);
}

TEST_F(AntennaObject, FailuresZeroTheOutputs) {
  struct Case {
    const char* name;
    int number;
    double elevation;
  };
  // The elevation of 0.5 is in radians, about 29 degrees, so the first two cases fail because of
  // their calibration and not because of the angle.
  const Case cases[] = {
      {"no calibration in the model", kCharlieNumber, 0.5},
      {"table below the horizon", kFlatNumber, 0.5},
      {"elevation not a number", kAlphaNumber, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Held antenna(c.number);
    ASSERT_TRUE(antenna);
    // Nonzero start values prove that a failing call writes the zeros itself.
    double l1 = 5.0, l2 = 5.0;
    EXPECT_EQ(antenna->GetPhaseCenterCorrection(c.elevation, 0.1, &l1, &l2), -1);
    EXPECT_EQ(l1, 0.0);
    EXPECT_EQ(l2, 0.0);
  }
  Held flat(kFlatNumber);
  // Starting from true shows that the call really stores false.
  bool present = true;
  EXPECT_EQ(flat->HasPhaseTable(&present), 0);
  EXPECT_FALSE(present);
  EXPECT_EQ(flat->HasPhaseData(&present), 0);
  EXPECT_TRUE(present);  // the library has data, but no usable table
}

TEST_F(AntennaObject, MissingCalibrationIsRetriedOnlyAfterAModelChange) {
  Held charlie(kCharlieNumber);
  bool present = true;
  EXPECT_EQ(charlie->HasPhaseTable(&present), 0);
  EXPECT_FALSE(present);
  EXPECT_EQ(charlie->HasPhaseData(&present), 0);
  EXPECT_FALSE(present);
  // Charlie has a calibration only in this model. The same object, which has just answered that it
  // has none, must look again after the switch, without being released and fetched anew.
  ASSERT_TRUE(SetPhaseCenterModel("ALT"));
  EXPECT_EQ(charlie->HasPhaseTable(&present), 0);
  EXPECT_TRUE(present);
  EXPECT_NEAR(zenithL1(charlie.get()), 0.040, 1e-12);
}

TEST_F(AntennaObject, NoCurrentModelGivesNoCorrection) {
  Held antenna(kAlphaNumber);
  // The table is loaded before the library goes away, so the failure below shows that a loaded
  // table is not used while there is no current model.
  EXPECT_NEAR(zenithL1(antenna.get()), 0.060, 1e-12);
  antennaDataClose();
  // Closing is not enough, since the next call would open the library again from its settings;
  // they must lead nowhere too.
  pointSettingsAt(work.file("missing"));
  EXPECT_EQ(GetPhaseCenterModel(), nullptr);
  double l1 = 5.0, l2 = 5.0;
  EXPECT_EQ(antenna->GetPhaseCenterCorrection(0.3, 0.2, &l1, &l2), -1);
  EXPECT_EQ(l1, 0.0);
  EXPECT_EQ(l2, 0.0);
  pointSettingsAt(data.path());  // the library opens again on the next call
  EXPECT_NEAR(zenithL1(antenna.get()), 0.060, 1e-12);
}

TEST_F(AntennaObject, AnglesFarOutsideTheirRangeEndQuickly) {
  Held antenna(kAlphaNumber);
  double l1 = 0, l2 = 0;
  // Bringing the angle into range by subtracting full turns would not end here: at 1e300 a step of
  // 2 pi is lost in rounding and changes nothing. An infinite azimuth has no place on the circle
  // and is refused with -1.
  EXPECT_EQ(antenna->GetPhaseCenterCorrection(1e10, 1e300, &l1, &l2), 0);
  EXPECT_TRUE(std::isfinite(l1));
  EXPECT_EQ(antenna->GetPhaseCenterCorrection(0.2, INFINITY, &l1, &l2), -1);
}

TEST_F(AntennaObject, TextSelectors) {
  struct Case {
    int number, selector, result;
    const char* text;
  };
  // The result is 0 with a text, -1 when this antenna has none for the selector, and -2 for a
  // selector outside 0 to 8. Selector 1 joins 8 and 7, "Test alpha" and "NONE"; the unknown
  // antenna has no text for 7, so its 1 and 8 are the same.
  const Case cases[] = {
      {kAlphaNumber, 0, 0, "TST-ALPHA       NONE"},
      {kAlphaNumber, 1, 0, "Test alpha NONE"},
      {kAlphaNumber, 2, 0, "Test Maker"},
      {kAlphaNumber, 3, 0, "ALPHA"},
      {kAlphaNumber, 4, 0, "AA"},
      {kAlphaNumber, 5, 0, "Twenty"},
      {kAlphaNumber, 6, -1, ""},
      {kAlphaNumber, 7, 0, "NONE"},
      {kAlphaNumber, 8, 0, "Test alpha"},
      {kAlphaNumber, 9, -2, ""},
      {kAlphaNumber, -1, -2, ""},
      {kUnknownNumber, 0, 0, "Unknown Ext"},
      {kUnknownNumber, 1, 0, "Unknown External"},
      {kUnknownNumber, 2, 0, "Korvath"},
      {kUnknownNumber, 3, 0, "Unknown Ext"},
      {kUnknownNumber, 7, -1, ""},
      {kUnknownNumber, 8, 0, "Unknown External"},
  };
  for (const Case& c : cases) {
    Held antenna(c.number);
    int result = 0;
    EXPECT_EQ(text(antenna.get(), c.selector, result), c.text) << c.number << "/" << c.selector;
    EXPECT_EQ(result, c.result) << c.number << "/" << c.selector;
  }
  Held alpha(kAlphaNumber);
  int result = 0;
  // A length of 5 gives four characters and the terminator.
  EXPECT_EQ(text(alpha.get(), 0, result, 5), "TST-");
  ConsoleCapture capture;
  // A length of 1 is refused before anything is written, so the filler survives, whereas the
  // failures in the table above empty the buffer.
  EXPECT_EQ(text(alpha.get(), 0, result, 1), "junk");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(capture.output().rfind("Assertion failed: nLen > 1, file GPS/Antenna/Antenna, line ", 0),
            0u);
}

TEST_F(AntennaObject, MethodsAndIntegers) {
  Held alpha(kAlphaNumber);
  int count = 0;
  ASSERT_EQ(alpha->GetMethodCount(&count), 0);
  EXPECT_EQ(count, 4);
  struct Case {
    int i, result, code;
    const char* name;
  };
  // GetMethod takes a position in the antenna's list and returns the method's code, while
  // GetMethodName below takes the code. Position 2 is therefore "Slant to edge" with code 1, but
  // code 2 is "Vertical to hook". With four methods, position 4 is the first one past the end.
  const Case methods[] = {
      {0, 0, 255, "Antenna Phase Center"}, {2, 0, 1, "Slant to edge"}, {4, -1, 0, ""}};
  for (const Case& m : methods) {
    int code = 0;
    char name[100] = "";
    EXPECT_EQ(alpha->GetMethod(m.i, &code, name, sizeof name), m.result) << m.i;
    if (m.result == 0) {
      EXPECT_EQ(code, m.code);
      EXPECT_STREQ(name, m.name);
    }
  }
  char name[100] = "junk";
  EXPECT_EQ(alpha->GetMethodName(2, name, sizeof name), 0);
  EXPECT_STREQ(name, "Vertical to hook");
  EXPECT_EQ(alpha->GetMethodName(255, name, sizeof name), 0);
  EXPECT_STREQ(name, "Antenna Phase Center");
  // Code 5 is not among alpha's methods, so the old text in the buffer is replaced by an empty
  // one.
  EXPECT_EQ(alpha->GetMethodName(5, name, sizeof name), -1);
  EXPECT_STREQ(name, "");

  const int expectedInts[][2] = {{0, 1}, {1, 2}, {2, 255}};
  for (const auto& e : expectedInts) {
    // The start value is none of the expected ones, so a call that stored nothing would be
    // noticed.
    int value = -7;
    EXPECT_EQ(alpha->GetInt(e[0], &value), 0);
    EXPECT_EQ(value, e[1]);
  }
  int value = 0;
  EXPECT_EQ(alpha->GetInt(3, &value), -2);
  EXPECT_EQ(alpha->GetProperty7(&value), 0);
  EXPECT_EQ(value, -3);
  bool flag = false;
  EXPECT_EQ(alpha->GetFlag22(&flag), 0);
  EXPECT_TRUE(flag);
  Held bravo(kBravoNumber);
  // Bravo has no value for this flag, which is told by -1 and not by a false flag.
  EXPECT_EQ(bravo->GetFlag22(&flag), -1);
  Held unknown(kUnknownNumber);
  // Here the unknown antenna differs: the call succeeds and gives 0.
  EXPECT_EQ(unknown->GetInt(2, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(unknown->IsUnknownExternal(&flag), 0);
  EXPECT_TRUE(flag);

  ConsoleCapture capture;
  int code = 0;
  EXPECT_EQ(alpha->GetMethod(11, &code, name, sizeof name), -1);
  EXPECT_EQ(capture.output().rfind("Assertion failed: 0, file GPS/Antenna/Antenna, line ", 0), 0u);
}

TEST_F(AntennaObject, HeightConversions) {
  // Method 1: radius 0.3, vertical offset 0.05; method 2: vertical offset 0.112 (property 9).
  using Convert = int (IXAntenna::*)(double*, double, int);
  struct Case {
    const char* name;
    Convert convert;
    double height;
    int method, result;
    double expected;
  };
  // A slant height is the hypotenuse over the radius: sqrt(0.5 * 0.5 - 0.3 * 0.3) = 0.4, and the
  // reduction adds the offset of 0.05 to give 0.45. A slant of 0.2 is shorter than the radius, so
  // no triangle exists and the result is -1. The sign of a negative slant is kept. Property 9 is
  // added going to the phase center, 1.5 + 0.112 = 1.612, and subtracted the other way, 1.388.
  const Case cases[] = {
      {"reduce slant", &IXAntenna::HeightToPhaseCenter, 0.5, 1, 0, 0.45},
      {"reduce by default method", &IXAntenna::HeightToPhaseCenter, 0.5, -1, 0, 0.45},
      {"phase centre unchanged", &IXAntenna::HeightToPhaseCenter, 0.5, 255, 0, 0.5},
      {"shorter than the radius", &IXAntenna::HeightToPhaseCenter, 0.2, 1, -1, 0},
      {"record reduce", &IXAntenna::HeightByMethodRecord, 0.5, 1, 0, 0.45},
      {"record vertical", &IXAntenna::HeightByMethodRecord, 1.5, 2, 0, 1.612},
      {"record method not listed", &IXAntenna::HeightByMethodRecord, 1.5, 5, -1, 0},
      {"slant radius 0.3 height 0.2", &IXAntenna::SlantToVertical, 0.2, 1, -1, 0},
      {"slant to vertical", &IXAntenna::SlantToVertical, 0.5, 1, 0, 0.4},
      {"negative slant", &IXAntenna::SlantToVertical, -0.5, 1, 0, -0.4},
      {"phase centre by property 9", &IXAntenna::SlantToVertical, 1.5, 255, 0, 1.388},
  };
  Held alpha(kAlphaNumber);
  for (const Case& c : cases) {
    double out = 0.0;
    EXPECT_EQ((alpha.get()->*c.convert)(&out, c.height, c.method), c.result) << c.name;
    // After a failure the output is not compared, so the expected 0 in those rows is only a
    // filler.
    if (c.result == 0) {
      EXPECT_NEAR(out, c.expected, 1e-12) << c.name;
    }
  }
  ConsoleCapture capture;
  double out = 0.0;
  // Method 12 is reported as a failed assertion as well as by the -1 that an unlisted method such
  // as 5 returns.
  EXPECT_EQ(alpha->HeightToPhaseCenter(&out, 1.0, 12), -1);
  EXPECT_NE(capture.output().find("Assertion failed: 0, file GPS/Antenna/Antenna"), std::string::npos);
}
