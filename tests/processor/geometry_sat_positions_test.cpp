#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "h/eph_dll_types.h"
#include "processor/front/ephemeris_object.h"
#include "processor/geometry/geodesy.h"
#include "processor/geometry/sat_positions.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"
#include "tests/support/orbit_builders.h"

namespace {

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

const double kBaseline[3] = {1200.0, -800.0, 500.0};

class SatPositions : public ::testing::Test {
 protected:
  void TearDown() override { clearSyntheticSurvey(); }
  ConsoleCapture console_;
};

}  // namespace

TEST(EpochSecondsOfWeek, KeepsMillisecondsAndFoldsTheWeek) {
  struct Case { double ms, seconds; } cases[] = {
      {1234567.0, 1234.567}, {605000000.0, 200.0}, {0.0, 0.0}, {345600200.0, 345600.2},
      {604799950.0, 604799.95},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(epochSecondsOfWeek(c.ms), c.seconds) << c.ms;
}

TEST(ChooseEphemeris, FreshChoiceThenOneStepForward) {
  EphRec records[3] = {};
  const uint32_t times[3] = {0, 7200, 14400};
  for (int i = 0; i < 3; ++i) records[i].transmissionTime = times[i];
  uint16_t current = 0;
  uint8_t chosen = 0;
  // Fresh: the latest record at or before the epoch.
  EXPECT_EQ(chooseEphemeris(records, 3, current, chosen, 10000.0), 1);
  EXPECT_EQ(chosen, 1);
  struct Step { double tow; uint16_t index; } steps[] = {
      {12000.0, 1}, {14399.0, 1}, {14400.0, 2}, {30000.0, 2},
  };
  for (const Step& s : steps) EXPECT_EQ(chooseEphemeris(records, 3, current, chosen, s.tow), s.index) << s.tow;

  // A held choice moves at most one record per call.
  current = 0;
  EXPECT_EQ(chooseEphemeris(records, 3, current, chosen, 20000.0), 1);
  // Every record after the epoch: the first serves.
  current = 0;
  chosen = 0;
  EXPECT_EQ(chooseEphemeris(records + 1, 2, current, chosen, 100.0), 0);
  // A new week: 100 s into it lies after the record of 604000 s of the week before.
  EphRec late[2] = {};
  late[0].transmissionTime = 590000;
  late[1].transmissionTime = 604000;
  chosen = 0;
  EXPECT_EQ(chooseEphemeris(late, 2, current, chosen, 100.0), 1);
}

// Light time and the Earth's turn against the exact iterative solution, at epochs on and off the
// whole second (a whole-second satellite time would put the satellite hundreds of metres off).
TEST_F(SatPositions, MatchTheIterativeLightTimeSolutionAtBothStations) {
  SyntheticSky sky = syntheticSky(4, kBaseline, 1);
  for (double offsetMs : {0.0, 200.0, 450.0, 950.0}) {
    sky.startMs = 345600000.0 + offsetMs;
    installSyntheticSurvey(sky);
    EXPECT_EQ(prepareSatPositions(), 2L * static_cast<long>(sky.ephemerides.size()));
    for (int i = 0; i < epochHead2->satCount; ++i) {
      const EphRec& eph = sky.ephemerides[i];
      const double tow = sky.startMs / 1000.0;
      const LightTimeSolution at1 = solveLightTime(eph, sky.station1, tow);
      const LightTimeSolution at2 = solveLightTime(eph, sky.station2, tow);
      EXPECT_LT(distance(epochHead2->sats[i].satPos, at2.satPos), 0.002) << offsetMs;
      EXPECT_LT(distance(epochHead1->sats[i].satPos, at1.satPos), 0.002) << offsetMs;
      EXPECT_EQ(epochHead2->sats[i].iode, eph.iode);
      EXPECT_EQ(epochHead1->sats[i].iode, eph.iode);
      EXPECT_EQ(epochHead2->sats[i].af1, eph.af1);
      EXPECT_EQ(epochHead1->sats[i].af1, eph.af1);
    }
  }
  EXPECT_EQ(ephWeek, sky.ephemerides[0].week);
}

TEST_F(SatPositions, StationsLookAnglesAndTroposphereFromTheParameterFile) {
  const SyntheticSky sky = syntheticSky(5, kBaseline, 3);
  installSyntheticSurvey(sky);
  prepareSatPositions();
  EXPECT_NE(console_.output().find("\nStation Coordinates from .ini file\n"), std::string::npos);
  for (EpochRec* e : {epochHead1, epochHead1->next, epochTail1}) {
    EXPECT_EQ(distance(e->stationPos, sky.station1), 0.0);
  }
  EXPECT_EQ(distance(epochTail2->stationPos, sky.station2), 0.0);
  for (const EpochRec* e : {epochHead1, epochHead2}) {
    for (int i = 0; i < e->satCount; ++i) {
      EXPECT_GE(e->sats[i].elevation, 14.0);
      EXPECT_GT(e->sats[i].tropoDelay, 2.0);  // a zenith delay of 2.3 m and more at lower elevations
      EXPECT_LT(e->sats[i].tropoDelay, 10.0);
      EXPECT_GE(e->sats[i].azimuth, 0.0);
      EXPECT_LT(e->sats[i].azimuth, 360.0);
    }
  }
}

TEST_F(SatPositions, SatellitesOfOneStationOnlyGetNoPosition) {
  SyntheticSky sky = syntheticSky(4, kBaseline, 1);
  installSyntheticSurvey(sky);
  // Station 1 loses its last satellite; station 2 has a satellite without an ephemeris.
  const SatObs lonely1 = epochHead1->sats[3];
  epochHead1->sats[3].prn = epochHead1->sats[3].tableIndex = 30;
  epochHead2->sats[2].prn = epochHead2->sats[2].tableIndex = 31;
  epochHead2->sats[2].satPos[0] = 5.0;
  epochHead1->sats[3].satPos[0] = 7.0;
  EXPECT_EQ(prepareSatPositions(), 4L);  // satellites 1 and 2 at both stations
  EXPECT_EQ(epochHead2->sats[2].satPos[0], 0.0);
  EXPECT_EQ(epochHead2->sats[3].satPos[0], 0.0);  // its partner at station 1 is gone
  EXPECT_EQ(epochHead1->sats[3].satPos[0], 7.0);  // a station-1-only record is left as it was
  EXPECT_EQ(epochHead1->sats[3].l1Code, lonely1.l1Code);
}

TEST_F(SatPositions, FirstCommonEpochIsFoundWhenTheStationsStartApart) {
  const SyntheticSky sky = syntheticSky(4, kBaseline, 3);
  installSyntheticSurvey(sky);
  // Station 1 starts one epoch earlier: its first record is unpaired.
  EpochRec* extra = epochListOp(nullptr, 0);
  *extra = *epochHead1;
  extra->time -= 1000.0;
  extra->previous = nullptr;
  extra->next = epochHead1;
  epochHead1->previous = extra;
  epochHead1 = extra;
  EXPECT_EQ(prepareSatPositions(), 3L * 2 * 4);
}

struct PositionSourceCase {
  const char* name;
  bool fromIni;
  uint8_t record11Type;
  bool refAvailable;
  const char* message;
  bool anglesWritten;
  double expectedBaseline[3];
};

// Record 11 positions, a reference baseline that is not this survey's, and no position at all.
TEST_F(SatPositions, StationPositionSources) {
  const PositionSourceCase cases[] = {
      {"ini", true, 0, true, "from .ini file", true, {1200.0, -800.0, 500.0}},
      {"record 11 with baseline", false, 4, true, "from record 11", true, {1200.0, -800.0, 500.0}},
      {"record 11, stale baseline", false, 4, false, "from record 11", true, {0.0, 0.0, 0.0}},
      {"nothing", false, 0, false, nullptr, false, {0.0, 0.0, 0.0}},
  };
  const SyntheticSky sky = syntheticSky(4, kBaseline, 1);
  for (const PositionSourceCase& c : cases) {
    installSyntheticSurvey(sky);
    console_.clear();
    stationPosFromIni = c.fromIni;
    refBaselineAvailable = c.refAvailable;
    double geodetic[3];
    ecefToGeodetic(sky.station1, geodetic);
    basePos1.latitude = geodetic[0] / M_PI;
    basePos1.longitude = geodetic[1] / M_PI;
    basePos1.height = geodetic[2];
    basePos1.posType = c.record11Type;
    basePos1.quality = 1.5;
    basePos1.satCount = 7;
    EXPECT_EQ(prepareSatPositions(), 8L) << c.name;
    const std::string out = console_.output();
    if (c.message) {
      EXPECT_NE(out.find(c.message), std::string::npos) << c.name;
      EXPECT_NE(out.find("Station 2 x, y, z: "), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(out, "") << c.name;
    }
    for (int k = 0; k < 3; ++k) {
      const double b = epochHead2->stationPos[k] - epochHead1->stationPos[k];
      EXPECT_NEAR(b, c.expectedBaseline[k], 1e-6) << c.name;
      if (c.message) {
        EXPECT_NEAR(epochHead1->stationPos[k], sky.station1[k], 1e-3) << c.name;
      }
    }
    if (c.record11Type) {
      EXPECT_EQ(epochHead2->pdop, 1.5) << c.name;
      EXPECT_EQ(epochHead1->posSatCount, 7) << c.name;
    }
    const SatObs& s = epochHead2->sats[0];
    EXPECT_NE(s.satPos[0], 0.0) << c.name;  // positions are computed in every case
    EXPECT_EQ(s.elevation > 0.0, c.anglesWritten) << c.name;
    EXPECT_EQ(s.tropoDelay > 0.0, c.anglesWritten) << c.name;
    EXPECT_EQ(epochHead1->sats[0].tropoDelay > 0.0, c.anglesWritten) << c.name;
  }
}

TEST_F(SatPositions, GalileoUsesItsOwnTableAndOtherSystemsTheLibrary) {
  const SyntheticSky sky = syntheticSky(4, kBaseline, 1);
  installSyntheticSurvey(sky);
  // Satellite 1 becomes Galileo 1 with the same orbit; satellite 2 GLONASS without ephemeris.
  for (EpochRec* e : {epochHead1, epochHead2}) {
    e->sats[0].system = 3;
    e->sats[1].system = 2;
  }
  GalEphEntry& gal = galEphTable[1];
  gal.eph[gal.count++] = sky.ephemerides[0];
  EXPECT_EQ(prepareSatPositions(), 6L);
  const LightTimeSolution at2 = solveLightTime(sky.ephemerides[0], sky.station2, sky.startMs / 1000.0);
  EXPECT_LT(distance(epochHead2->sats[0].satPos, at2.satPos), 0.002);
  EXPECT_EQ(epochHead2->sats[1].satPos[0], 0.0);
}

// GLONASS states come from the ephemeris library, in the week of the GPS ephemeris used last.
TEST_F(SatPositions, GlonassFromTheLibraryMatchesTheIterativeSolution) {
  SyntheticSky sky = syntheticSky(2, kBaseline, 1);
  sky.startMs = 118818000.0;  // Monday 09:00:18 GPS of week 2110: 12:00 Moscow of day 6011
  installSyntheticSurvey(sky);
  double pos[3], vel[3];
  circularOrbitEcef(25510000.0, 64.8 * M_PI / 180.0, 0.7, 0.3, 0.0, pos, vel);
  newEph.Clear();
  ASSERT_TRUE(newEph.LoadGlonassEphemerisData(glonassEph(7, 6011, 48, pos, vel)));
  const cSvId sv(1, 7);
  auto exact = [&](const double station[3], double satPos[3]) {
    double tau = 0.07, state[7];
    uint32_t status;
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(newEph.ComputeSatelliteState7(sv, cGpsTime(2110, 118818.0 - tau), state, status));
      const double th = 7.2921151467e-5 * tau;
      satPos[0] = std::cos(th) * state[0] + std::sin(th) * state[1];
      satPos[1] = -std::sin(th) * state[0] + std::cos(th) * state[1];
      satPos[2] = state[2];
      tau = distance(satPos, station) / 299792458.0;
    }
    return tau * 299792458.0;
  };
  double at1[3], at2[3];
  const double range1 = exact(sky.station1, at1), range2 = exact(sky.station2, at2);
  for (EpochRec* e : {epochHead1, epochHead2}) {
    SatObs& s = e->sats[1];
    s.system = 2;
    s.prn = 7;
    s.tableIndex = 39;
    s.l1Code = e == epochHead1 ? range1 : range2;
  }
  EXPECT_EQ(prepareSatPositions(), 4L);
  EXPECT_LT(distance(epochHead2->sats[1].satPos, at2), 0.002);
  EXPECT_LT(distance(epochHead1->sats[1].satPos, at1), 0.002);
  EXPECT_EQ(epochHead2->sats[1].af1, 0.0);
  newEph.Clear();
}
