#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "processor/geometry/geodesy.h"
#include "processor/geometry/sat_positions.h"
#include "processor/geometry/common_epochs.h"
#include "processor/geometry/epoch_passes.h"
#include "processor/geometry/station2_geometry.h"
#include "processor/geometry/troposphere.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"

namespace {

// 20 km with station 2 200 m higher: east, north and up of about 12, 16 and 0.2 km at 45 N 10 E.
const double kBaseline[3] = {-9158.0, 10418.0, 11446.0};

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Elevation over the ellipsoid normal at a station, from its geodetic latitude and longitude.
double elevationOver(const double station[3], const double sat[3]) {
  double g[3];
  ecefToGeodetic(station, g);
  const double up[3] = {std::cos(g[0]) * std::cos(g[1]), std::cos(g[0]) * std::sin(g[1]),
                        std::sin(g[0])};
  const double d[3] = {sat[0] - station[0], sat[1] - station[1], sat[2] - station[2]};
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return std::asin((d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / n) * 180.0 / M_PI;
}

double heightOf(const double xyz[3]) {
  double g[3];
  ecefToGeodetic(xyz, g);
  return g[2];
}

// The bytes of every epoch's position and satellite entries at both stations, and of the held
// ephemeris choices.
std::vector<unsigned char> geometryBytes(int epochs) {
  std::vector<unsigned char> bytes;
  auto add = [&](const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  for (int k = 0; k < epochs; ++k) {
    for (int station : {1, 2}) {
      const EpochRec* e = epochAt(station, k);
      add(e->stationPos, sizeof e->stationPos);
      for (int i = 0; i < e->satCount; ++i) add(&e->sats[i], sizeof(SatObs));
    }
  }
  for (const GpsEphEntry& entry : gpsEphTable) {
    add(&entry.current, sizeof entry.current);
    add(&entry.chosen, sizeof entry.chosen);
  }
  add(&ephWeek, sizeof ephWeek);
  return bytes;
}

StationFix fixAt(const double baseline[3]) {
  StationFix fix = stationOneFix();
  double pos2[3];
  for (int k = 0; k < 3; ++k) pos2[k] = fix.pos1[k] + baseline[k];
  placeStationTwo(fix, pos2);
  return fix;
}

// One pass in order over the common epochs, from fresh ephemeris choices.
void passInOrder(const StationFix& fix, bool keepUnpositioned) {
  resetEphemerisChoice();
  cTropoModel tropo;
  if (firstCommonEpoch() != 0) return;
  do {
    prepareEpoch(stationEpoch2, stationEpoch1, fix, tropo, keepUnpositioned);
  } while (nextCommonEpoch() == 0);
}

class Station2Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    sky_ = syntheticSky(8, kBaseline, 3);
    installSyntheticSurvey(sky_);
    // The user knows station 1 only: the first pass puts station 2 at station 1.
    for (int k = 0; k < 3; ++k) station2Xyz[k] = station1Xyz[k];
    refBaselineAvailable = 0;
    prepareSatPositions();
  }
  void TearDown() override { clearSyntheticSurvey(); }
  ConsoleCapture console_;
  SyntheticSky sky_;
};

}  // namespace

// Every epoch and satellite of station 2 against the exact light-time solution at the true
// position, an elevation over the geodetic normal there and the zenith delay of its height.
TEST_F(Station2Geometry, MatchesAnIndependentComputationAtTheTruePosition) {
  const double staleDelay = epochHead2->sats[0].tropoDelay;
  const double staleElevation = epochHead2->sats[0].elevation;
  ASSERT_TRUE(refreshStation2Geometry(kBaseline));
  cTropoModel tropo;
  const double height2 = heightOf(sky_.station2);
  int checked = 0;
  for (int k = 0; k < sky_.epochs; ++k) {
    const EpochRec* e2 = epochAt(2, k);
    const EpochRec* e1 = epochAt(1, k);
    EXPECT_LT(distance(e2->stationPos, sky_.station2), 1e-6);
    EXPECT_LT(distance(e1->stationPos, sky_.station1), 1e-6);
    for (int i = 0; i < e2->satCount; ++i) {
      const SatObs& s2 = e2->sats[i];
      const LightTimeSolution exact2 =
          solveLightTime(sky_.ephemerides[i], sky_.station2, e2->time / 1000.0);
      const LightTimeSolution exact1 =
          solveLightTime(sky_.ephemerides[i], sky_.station1, e1->time / 1000.0);
      EXPECT_LT(distance(s2.satPos, exact2.satPos), 0.002) << k << " " << i;
      EXPECT_LT(distance(e1->sats[i].satPos, exact1.satPos), 0.002) << k << " " << i;
      const double elevation = elevationOver(sky_.station2, exact2.satPos);
      EXPECT_NEAR(s2.elevation, elevation, 3e-4) << k << " " << i;
      double delay, rate, wet;
      tropo.GetDelay(static_cast<float>(elevation), height2, delay, rate, wet);
      EXPECT_NEAR(s2.tropoDelay, delay, 1e-4) << k << " " << i;
      ++checked;
    }
  }
  EXPECT_EQ(checked, sky_.epochs * static_cast<int>(sky_.ephemerides.size()));
  // The stale delay was station 1's: 200 m lower and another elevation.
  EXPECT_GT(std::fabs(staleDelay - epochHead2->sats[0].tropoDelay), 0.02);
  EXPECT_GT(std::fabs(staleElevation - epochHead2->sats[0].elevation), 0.01);
}

TEST_F(Station2Geometry, RecordsWithoutPositionKeepNoneAndUnknownStationOneChangesNothing) {
  epochHead2->sats[1].satPos[0] = 0.0;  // a satellite the first pass could not place
  ASSERT_TRUE(refreshStation2Geometry(kBaseline));
  EXPECT_EQ(epochHead2->sats[1].satPos[0], 0.0);
  EXPECT_NE(epochHead2->sats[2].satPos[0], 0.0);

  stationPosFromIni = 0;
  basePos1.posType = 0;
  const double before = epochTail2->stationPos[0];
  const double zero[3] = {0.0, 0.0, 0.0};
  EXPECT_FALSE(refreshStation2Geometry(zero));
  EXPECT_EQ(epochTail2->stationPos[0], before);
}

// A run of refreshes, with kept orbits or without, shared out among workers or on one thread,
// writes bit for bit what passes in order write; a record without position stays without.
TEST_F(Station2Geometry, RefreshesWriteWhatPassesInOrderWrite) {
  epochAt(2, 2)->sats[1].satPos[0] = 0.0;
  const double moved[3] = {kBaseline[0] + 30.0, kBaseline[1] - 20.0, kBaseline[2] + 10.0};
  passInOrder(fixAt(kBaseline), true);
  const std::vector<unsigned char> first = geometryBytes(sky_.epochs);
  passInOrder(fixAt(moved), true);
  const std::vector<unsigned char> evaluated = geometryBytes(sky_.epochs);
  EXPECT_NE(evaluated, first);
  EXPECT_EQ(epochAt(2, 2)->sats[1].satPos[0], 0.0);

  for (unsigned workers : {1u, 3u}) {
    setGeometryWorkers(workers, 1);
    ASSERT_TRUE(refreshStation2Geometry(kBaseline));
    EXPECT_EQ(geometryBytes(sky_.epochs), first) << workers;
    Station2Orbits orbits;
    ASSERT_TRUE(refreshStation2Geometry(moved, &orbits));
    EXPECT_EQ(geometryBytes(sky_.epochs), evaluated) << workers;
    ASSERT_TRUE(refreshStation2Geometry(kBaseline, &orbits));
    EXPECT_EQ(geometryBytes(sky_.epochs), first) << workers;
    ASSERT_TRUE(refreshStation2Geometry(moved, &orbits));
    EXPECT_EQ(geometryBytes(sky_.epochs), evaluated) << workers;
  }
  setGeometryWorkers(8, 512);
}

// The satellite-position step shared out writes what a pass in order writes, also when a
// satellite of another system sends the pass back to the order of the epochs. One satellite has
// three records: a held choice takes the second at epoch 1, where a fresh one takes the third.
TEST_F(Station2Geometry, SatellitePositionsWriteWhatAPassInOrderWrites) {
  const double zero[3] = {0.0, 0.0, 0.0};
  GpsEphEntry& entry = gpsEphTable[epochHead2->sats[0].tableIndex];
  const double start = sky_.startMs / 1000.0;
  for (int k = 0; k < 3; ++k) {
    entry.eph[k] = entry.eph[0];
    entry.eph[k].transmissionTime = start + (k == 0 ? -10.0 : k == 1 ? 0.5 : 0.8);
    entry.eph[k].af0 += 1e-6 * k;
  }
  entry.count = 3;
  for (bool glonass : {false, true}) {
    if (glonass) epochAt(1, 1)->sats[2].system = epochAt(2, 1)->sats[2].system = satSystemGlonass;
    passInOrder(fixAt(zero), false);
    const std::vector<unsigned char> inOrder = geometryBytes(sky_.epochs);
    for (unsigned workers : {1u, 3u}) {
      setGeometryWorkers(workers, 1);
      ephWeek = 0;
      EXPECT_GT(prepareSatPositions(), 0) << workers;
      EXPECT_EQ(geometryBytes(sky_.epochs), inOrder) << workers << " " << glonass;
    }
  }
  setGeometryWorkers(8, 512);
}
