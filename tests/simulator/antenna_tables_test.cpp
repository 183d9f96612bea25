/*
 * Tests the antenna phase corrections of the simulator, in cycles, against values worked out from
 * the fixture's offsets and variations. One test queries antennaPhaseCycles directly; the others
 * go through simAntennaTables, which builds tables when given stations and reads them back when
 * given none. The tables persist between calls, so the building call has to come first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/antenna_data_library.h"
#include "simulator/observation_errors.h"
#include "tests/support/antex_fixture.h"
#include "tests/support/scenario_builder.h"

namespace {

constexpr double l1Wavelength = 0.19029367279836487;
constexpr double l2Wavelength = 0.24421021342456825;

// Bravo of the fixture: no azimuth rows; L1 up 50 mm with variations 0, -2, -5, -9 mm at
// zenith 0, 30, 60, 90; L2 up 55 mm with 0, -1, -2, -4 mm.
double along(const double (&mm)[4], double zenith) {
  int k = std::min(static_cast<int>(zenith / 30), 2);
  double t = zenith / 30 - k;
  return mm[k] + (mm[k + 1] - mm[k]) * t;
}
// The up offset counts by its projection on the line of sight, sin(e). For L1 at elevation 60:
// (-0.002 - 0.0433) / 0.1903, about -0.238 cycles.
double bravoCycles(double e, int band) {
  const double l1[4] = {0, -2, -5, -9};
  const double l2[4] = {0, -1, -2, -4};
  double variation = along(band == 0 ? l1 : l2, 90 - e) / 1000;
  double up = band == 0 ? 0.050 : 0.055;
  return (variation - std::sin(e * M_PI / 180) * up) / (band == 0 ? l1Wavelength : l2Wavelength);
}

}  // namespace

using AntennaTables = AntennaDataTest;

TEST_F(AntennaTables, PhaseCyclesFromOffsetAndVariation) {
  struct Case {
    double e, az;
    int number;
    uint16_t band;
    double cycles;
  };
  const double s60 = std::sin(60 * M_PI / 180);
  // For Alpha looking east, 90 lies three quarters of the way from row 0 to row 120, hence -9.75
  // mm; the 2 mm east offset then counts in full and the up offset not at all.
  const Case cases[] = {
      {90, 0, kBravoNumber, 0, -0.050 / l1Wavelength},
      {60, 0, kBravoNumber, 0, (-0.002 - s60 * 0.050) / l1Wavelength},
      {30, 0, kBravoNumber, 1, (-0.002 - 0.5 * 0.055) / l2Wavelength},
      {60, 0, kBravoNumber, 4, 0.0},  // the antenna data have no band 5
      // Alpha: L1 offset north 1, east 2, up 60 mm; at the horizon looking east the variation
      // lies between the azimuth rows 0 (-9 mm) and 120 (-10 mm).
      {0, 90, kAlphaNumber, 0, (-0.00975 - 0.002) / l1Wavelength},
      {0, 0, kAlphaNumber, 0, (-0.009 - 0.001) / l1Wavelength},
      {0, 0, 0, 0, 0.0},
      {45, 0, 42, 1, 0.0},  // unknown antenna
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(antennaPhaseCycles(c.e, c.az, static_cast<uint16_t>(c.number), c.band), c.cycles,
                1e-9)
        << c.e << " " << c.az << " " << c.number << " " << c.band;
  }
}

TEST_F(AntennaTables, TablesPerStationByElevation) {
  ScenarioBuilder b(1, 3);
  b.station(0, 7, kBravoNumber).station(2, 7, kBravoNumber + 65536);  // truncated to 16 bits
  ASSERT_EQ(simAntennaTables(b.stations(), 3, 0, 0, nullptr, nullptr), 0);
  struct Case {
    double e;
    double l1, l2;
  };
  // Between whole degrees the table is interpolated linearly: at 45.25 that differs from the
  // direct L1 formula by about 5e-6 cycles, far above the tolerance. Elevation 95 is held at 90.
  const Case cases[] = {
      {90, bravoCycles(90, 0), bravoCycles(90, 1)},
      {30, bravoCycles(30, 0), bravoCycles(30, 1)},
      {0, bravoCycles(0, 0), bravoCycles(0, 1)},
      {45.25, bravoCycles(45, 0) + 0.25 * (bravoCycles(46, 0) - bravoCycles(45, 0)),
       bravoCycles(45, 1) + 0.25 * (bravoCycles(46, 1) - bravoCycles(45, 1))},
      {95, bravoCycles(90, 0), bravoCycles(90, 1)},
  };
  for (const Case& c : cases) {
    for (uint16_t s : {0, 2}) {
      // Starting from 7 shows that both outputs are really written, including the zeros for
      // station 1.
      double l1 = 7, l2 = 7;
      EXPECT_EQ(simAntennaTables(nullptr, 0, s, c.e, &l1, &l2), 0);
      EXPECT_NEAR(l1, c.l1, 1e-12) << c.e << " station " << s;
      EXPECT_NEAR(l2, c.l2, 1e-12) << c.e << " station " << s;
    }
    double l1 = 7, l2 = 7;
    simAntennaTables(nullptr, 0, 1, c.e, &l1, &l2);
    EXPECT_EQ(l1, 0.0) << "station 1 has no antenna";
    EXPECT_EQ(l2, 0.0);
  }
}

TEST_F(AntennaTables, AntennaFailuresEndTheSetUp) {
  enum Data { complete, noDirectory, noCalibrationFile };
  struct Case {
    Data data;
    int number;  // of station 1; station 0 has none
    int16_t result;
  };
  const Case cases[] = {
      {complete, kAlphaNumber, 0},           {noDirectory, kAlphaNumber, -7},
      {noCalibrationFile, kAlphaNumber, -8}, {complete, 42, -9},
      {complete, kCharlieNumber, -9},        {noDirectory, 0, 0},  // no antenna: no library call
  };
  for (const Case& c : cases) {
    // Closes the data left open by the previous case and restores the calibration file, which that
    // case may have removed.
    antennaDataClose();
    writeWholeFile(data.file("NGS.atx"), fixtureAntex("NGS"));
    pointSettingsAt(c.data == noDirectory ? work.file("missing") : data.path());
    if (c.data == noCalibrationFile) std::filesystem::remove(data.file("NGS.atx"));
    ScenarioBuilder b(1, 2);
    b.station(1, 7, c.number);
    EXPECT_EQ(simAntennaTables(b.stations(), 2, 0, 0, nullptr, nullptr), c.result)
        << c.data << " " << c.number;
  }
}
