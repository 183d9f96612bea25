/*
 * Compares the satellite states of simSatelliteState with states worked out here from the
 * ephemeris functions and libraries. The fixture owns the variables a run would pass in, while the
 * ephemeris tables and kept satellite states are global, so SetUp empties them. A test fills a
 * table, calls with a time, a satellite number and a satellite index, then reads positions and
 * clocks back from the fixture. The first call works with a guessed travel time; once its flag is
 * cleared, a second call refines the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "processor/front/ephemeris_object.h"
#include "processor/geometry/broadcast_orbits.h"
#include "simulator/satellite_states.h"
#include "simulator/signal_plan.h"
#include "tests/support/console_capture.h"
#include "tests/support/orbit_builders.h"
#include "tests/support/test_paths.h"

namespace {

const double kC = 299792458.0, kOmegaE = 7.2921151467e-5;
const double kStationA[3] = {4027893.0, 307045.0, 4919475.0};
const double kStationB[3] = {4031000.0, 311500.0, 4916200.0};

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Turns the axes, not the point, about z: for a positive theta a point on the x axis gets a
// negative y. A travel time of 0.0767 s gives 5.6e-6 rad, which is about 149 m at an orbit radius
// of 26560 km, so a missing or reversed turn is far outside the tolerances below.
void rotate(double theta, const double in[3], double out[3]) {
  out[0] = in[0] * std::cos(theta) + in[1] * std::sin(theta);
  out[1] = in[1] * std::cos(theta) - in[0] * std::sin(theta);
  out[2] = in[2];
}

// A broadcast state at tt seen in the frame of a signal that travelled tau.
struct Seen {
  double pos[3], vel[3], clock;
};
// Only the position is turned into the receiver's frame; vel stays in the frame of the
// transmission time, so pos and vel must not be combined in a dot product.
Seen broadcastSeen(const EphRec& r, double tt, double tau) {
  Seen s;
  double p[3];
  EXPECT_EQ(ephSatPosition(r.prn, r, tt, 1, &p[0], &p[1], &p[2], &s.vel[0], &s.vel[1], &s.vel[2]),
            1);
  rotate(kOmegaE * tau, p, s.pos);
  ephSatClock(r, tt, &s.clock);
  return s;
}

// The light-time equation solved by iteration: the signal received at tr left the satellite
// at tr - tau, and the Earth turned by omega tau meanwhile.
struct LightTime {
  double tau;
  Seen seen;
};
// The distance is taken to the turned position, so the Earth's rotation is part of the equation.
// Each pass shrinks the error of tau by roughly range rate over the speed of light, below 1e-5, so
// 20 passes from 0.07 s reach the limit of a double.
LightTime solveLightTime(const EphRec& r, double tr, const double station[3]) {
  double tau = 0.07;
  for (int k = 0; k < 20; ++k) tau = distance(broadcastSeen(r, tr - tau, tau).pos, station) / kC;
  return {tau, broadcastSeen(r, tr - tau, tau)};
}

class SatelliteStates : public ::testing::Test {
 protected:
  // Some tests also call this between their cases to drop the records and kept states of the case
  // before. It leaves firstCall, offset and the orbit switches alone, so such a loop sets
  // firstCall back to 1 itself.
  void SetUp() override {
    clearGpsEphTable();
    clearGalEphTable();
    clearGloEphTable();
    for (uint16_t i = 0; i <= simLastSatelliteIndex; ++i) {
      savedLastState(i) = SavedSatState{};
      for (uint16_t s = 0; s < 50; ++s) savedStaticState(i, s) = SavedSatState{};
    }
    for (int k = 0; k < 3; ++k) {
      last.stationPos[k] = kStationA[k];
      statics[0].stationPos[k] = kStationB[k];
    }
    // The two receiver clocks differ by 0.4 ms, in which a satellite moves about a metre. Mixing
    // up the stations' clocks would therefore show against the 1 mm tolerance of the light-time
    // test.
    last.clock = 2.5e-4;
    statics[0].clock = -1.5e-4;
  }

  void addGps(uint8_t number, const EphRec& r) {
    GpsEphEntry& e = gpsEphTable[number];
    e.eph[e.count++] = r;
  }

  // One call as the run makes it; `firstCall` is its start-up flag.
  uint8_t call(double t, uint16_t p, uint16_t i, uint32_t system = satSystemGps,
               uint16_t nStatic = 1) {
    // The seconds stay 0 for every t: this time supplies the week, and t carries the instant
    // within it.
    Gps_Time time(2110, 0.0);
    const SimStateStations at{&last, statics, nStatic, &lastSat, staticPtrs, staticClocks,
                              &lastClock};
    return simSatelliteState(at, t, time, p, i, system, &firstCall,
                             SimOrbitSource{offset, useEphDll, noBroadcast, &ephDll});
  }
  // The run's start-up: a second call at once when the flag is still set.
  uint8_t epoch(double t, uint16_t p, uint16_t i, uint32_t system = satSystemGps) {
    uint8_t ok = call(t, p, i, system);
    if (ok && firstCall) {
      firstCall = 0;
      ok = call(t, p, i, system);
    }
    return ok;
  }

  EpochRec last{}, statics[2]{};
  SatObs lastSat{}, staticSat[2]{};
  SatObs* staticPtrs[2] = {&staticSat[0], &staticSat[1]};
  double staticClocks[2] = {}, lastClock = 0;
  double offset = 0;
  uint8_t firstCall = 1, useEphDll = 0, noBroadcast = 0;
  EphDll ephDll{4};
};

// Uses call() rather than epoch(), because the second call would replace the guessed travel time
// that is checked here.
TEST_F(SatelliteStates, StartUpTakesTheGuessedTravelTimeWithTheBroadcastOrbit) {
  EphRec r = gpsEph(5, 331200, 0.0123);
  r.iode = 41;
  r.iodc = 297;
  addGps(5, r);
  const double t = 331300.0;
  ASSERT_EQ(call(t, 5, 5), 1);
  EXPECT_EQ(firstCall, 1);  // the run clears it and calls again
  // The guess of 0.0767 s stands for about 22994 km and is taken from t without the receiver
  // clock, so both stations must get the same state although their positions and clocks differ.
  Seen want = broadcastSeen(r, t - 0.0767, 0.0767);
  for (const SatObs* s : {&lastSat, &staticSat[0]})
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->satPos[k], want.pos[k], 1e-6);
  EXPECT_EQ(lastClock, want.clock);
  EXPECT_EQ(lastSat.satClock, want.clock);
  EXPECT_EQ(staticClocks[0], want.clock);
  // The relativistic term needs position and velocity in one frame, so the state is computed again
  // without the turn that broadcastSeen applies to the position alone.
  double p[3], v[3];
  ephSatPosition(5, r, t - 0.0767, 1, &p[0], &p[1], &p[2], &v[0], &v[1], &v[2]);
  EXPECT_DOUBLE_EQ(lastSat.relativistic, -2.0 / (kC * kC) * (p[0] * v[0] + p[1] * v[1] + p[2] * v[2]));
  EXPECT_EQ(lastSat.iode, 41);
  EXPECT_EQ(lastSat.iodc, 297);
  EXPECT_EQ(lastSat.af1, r.af1);
  EXPECT_EQ(staticSat[0].iode, 41);
  EXPECT_EQ(staticSat[0].iodc, 297);
}

TEST_F(SatelliteStates, TravelTimesAgreeWithTheLightTimeSolutionAtEveryStation) {
  const EphRec r = gpsEph(7, 331200, 0.0201);
  addGps(7, r);
  // The first second passes through the start-up pair of calls; the three after it run with the
  // flag already cleared and advance from the kept states.
  for (double t = 334000.0; t <= 334003.0; t += 1.0) {
    ASSERT_EQ(epoch(t, 7, 7), 1) << t;
    // The clocks are copied into this list, so it has to be built after epoch() has written them.
    const struct {
      const SatObs* sat;
      const EpochRec* epoch;
      double clock;
    } stations[] = {{&lastSat, &last, lastClock}, {&staticSat[0], &statics[0], staticClocks[0]}};
    for (const auto& s : stations) {
      // A receiver clock that is ahead shows t too early, so the true reception time is t minus
      // the clock: 250 microseconds before t for the last station, 150 microseconds after t for
      // the static one.
      LightTime want = solveLightTime(r, t - s.epoch->clock, s.epoch->stationPos);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.sat->satPos[k], want.seen.pos[k], 1e-3) << t;
      EXPECT_NEAR(s.clock, want.seen.clock, 1e-15) << t;
      EXPECT_EQ(s.sat->satClock, s.clock);
    }
  }
}

TEST_F(SatelliteStates, EphemerisChosenAtFirstEpochThenAdvancedUnlessAnOffsetFixesIt) {
  struct Step {
    double t;
    uint16_t current;
    uint8_t isNew;
  };
  struct Case {
    double offset;
    std::vector<uint32_t> times;  // transmission times of the records
    std::vector<Step> steps;
  };
  // Without an offset the latest record sent by t is used: 10000 takes 7200, and 14399 still does,
  // until 14400 itself arrives. With offset 5000 the first epoch looks for 15000 and takes 14400,
  // index 2, which then stays even at 30000, when the record of 21600 is long out.
  const Case cases[] = {
      {0, {0, 7200, 14400}, {{10000, 1, 1}, {14399, 1, 0}, {14400, 2, 1}, {20000, 2, 0}}},
      {5000, {0, 7200, 14400, 21600}, {{10000, 2, 1}, {14400, 2, 0}, {30000, 2, 0}}},
      // Across the week's end: 1000 s of the next week is 1800 s after 604000.
      {0, {604000, 3600}, {{1000, 0, 1}, {3599, 0, 0}, {3600, 1, 1}}},
  };
  for (const Case& c : cases) {
    SetUp();
    offset = c.offset;
    for (uint32_t time : c.times) addGps(9, gpsEph(9, time, 0.004));
    firstCall = 1;
    for (const Step& s : c.steps) {
      ASSERT_EQ(epoch(s.t, 9, 9), 1) << s.t;
      EXPECT_EQ(gpsEphTable[9].current, s.current) << "offset " << c.offset << " t " << s.t;
      EXPECT_EQ(gpsEphTable[9].isNew, s.isNew) << "offset " << c.offset << " t " << s.t;
      EXPECT_EQ(gpsEphTable[9].chosen, 1);
      gpsEphTable[9].isNew = 0;  // as the output dispatcher does once it has scheduled it
    }
  }
}

TEST_F(SatelliteStates, ARunCanChooseEveryTableAfresh) {
  for (uint32_t time : {0u, 7200u}) {
    GalEphEntry& gal = galEphTable[4];
    gal.eph[gal.count++] = gpsEph(4, time, 0.001);
  }
  // With an offset, a satellite already marked as chosen keeps its record. If the reset left this
  // mark in place, the call below would stay at record 0 instead of reaching 7200 for 9000 + 100.
  galEphTable[4].chosen = 1;  // as a survey load left it, for an earlier time
  gpsEphTable[96].chosen = gpsEphTable[96].isNew = 1;
  gloEphTable[24].chosen = gloEphTable[24].isNew = 1;
  simResetEphemerisChoice();
  EXPECT_EQ(gpsEphTable[96].chosen + gpsEphTable[96].isNew, 0);
  EXPECT_EQ(gloEphTable[24].chosen + gloEphTable[24].isNew, 0);
  EXPECT_EQ(galEphTable[4].current, 0);
  offset = 100;  // chosen once: only a fresh choice can reach the later record
  // Satellite number and index differ outside GPS: Galileo 4 is passed with index 36 here, and
  // GLONASS 3 with index 99 further down.
  ASSERT_EQ(call(9000.0, 4, 36, satSystemGalileo), 1);
  EXPECT_EQ(galEphTable[4].current, 1);
  EXPECT_EQ(galEphTable[4].isNew, 1);
}

TEST_F(SatelliteStates, AnOffsetMovesTheChoiceButNotTheTimeOfTheState) {
  for (uint32_t time : {0u, 7200u, 14400u}) addGps(9, gpsEph(9, time, 0.004));
  offset = 5000;
  ASSERT_EQ(call(10000.0, 9, 9), 1);
  EXPECT_EQ(gpsEphTable[9].current, 2);
  // The record is the one for 15000, index 2, where 10000 alone would give index 1; the orbit is
  // still evaluated at 10000 minus the travel time.
  Seen want = broadcastSeen(gpsEphTable[9].eph[2], 10000.0 - 0.0767, 0.0767);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lastSat.satPos[k], want.pos[k], 1e-6);
  EXPECT_EQ(lastClock, want.clock);
}

TEST_F(SatelliteStates, NoStateWithoutAUsableEphemerisOrIndex) {
  addGps(3, gpsEph(4, 331200, 0.01));  // a record of another satellite
  addGps(5, gpsEph(5, 331200, 0.01));
  struct Case {
    uint16_t p, i;
    uint8_t noBroadcast;
    const char* why;
  };
  const Case cases[] = {{6, 6, 0, "no records"},
                        {3, 3, 0, "record of another satellite"},
                        {5, 5, 1, "broadcast ephemerides not in use"},
                        {5, 0, 0, "index 0"},
                        {5, 121, 0, "index beyond the plan"}};
  for (const Case& c : cases) {
    noBroadcast = c.noBroadcast;
    // Cleared before each call, so that a position of 0 afterwards proves that a refused call
    // wrote nothing there.
    lastSat = SatObs{};
    EXPECT_EQ(call(331300.0, c.p, c.i), 0) << c.why;
    EXPECT_EQ(lastSat.satPos[0], 0.0) << c.why;
  }
  // The fixture has room for two static stations only, so the count must be refused before any
  // station is touched.
  EXPECT_EQ(call(331300.0, 5, 5, satSystemGps, 50), 0) << "more static stations than kept";
}

TEST_F(SatelliteStates, KeptStatesOlderThan120SecondsRestartTheSatellite) {
  addGps(5, gpsEph(5, 331200, 0.01));
  struct Case {
    double age;
    uint16_t nStatic;
    uint8_t restarted;
  };
  // The limit is on the absolute age and 120 s itself still passes. A restart shows as the call
  // raising firstCall again. In the last case the first epoch kept a state for one static station,
  // so the second one forces the restart although 119 s would do.
  const Case cases[] = {{119.0, 1, 0}, {120.0, 1, 0}, {121.0, 1, 1}, {-121.0, 1, 1},
                        {119.0, 2, 1}};  // the second static station has no kept state
  for (const Case& c : cases) {
    SetUp();
    addGps(5, gpsEph(5, 331200, 0.01));
    firstCall = 1;
    ASSERT_EQ(epoch(331000.0, 5, 5), 1);
    firstCall = 0;
    ASSERT_EQ(call(331000.0 + c.age, 5, 5, satSystemGps, c.nStatic), 1);
    EXPECT_EQ(firstCall, c.restarted) << c.age << " " << c.nStatic;
  }
}

TEST_F(SatelliteStates, GlonassStatesComeFromTheGlonassLibrary) {
  // 2020-06-15 12:00 Moscow time is GPS week 2110, 86400 + 9 h + 18 s.
  const double tb = 86400.0 + 9 * 3600.0 + 18.0;
  // Moscow noon is 09:00 UTC, and GPS time runs 18 s ahead of UTC, so the record's time is 118818
  // s of the week.
  double pos[3], vel[3];
  circularOrbitEcef(25510000.0, 64.8 * M_PI / 180, 0.7, 0.3, 0.0, pos, vel);
  newEph.Clear();
  ASSERT_TRUE(newEph.LoadGlonassEphemerisData(glonassEph(3, 6011, 48, pos, vel)));
  // The table entry supplies just the count and the record's time; the orbit itself comes from
  // newEph. Setting the count to 0 further down therefore refuses the satellite although the
  // library still holds its data.
  gloEphTable[3].count = 1;
  gloEphTable[3].eph[0].word7 = static_cast<uint32_t>(tb);
  const double t = tb + 60.0;
  ASSERT_EQ(call(t, 3, 99, satSystemGlonass), 1);
  // The library gives the state in the frame of the transmission time, so the expected position
  // still has to be turned by the travel time.
  double state[7];
  uint32_t status;
  ASSERT_TRUE(newEph.ComputeSatelliteState7(cSvId(1, 3), cGpsTime(2110, t - 0.0767), state, status));
  double want[3];
  rotate(kOmegaE * 0.0767, state, want);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lastSat.satPos[k], want[k], 1e-6);
  EXPECT_EQ(lastClock, newEph.GetClockError(cSvId(1, 3), cGpsTime(2110, t - 0.0767), status));
  EXPECT_EQ(staticClocks[0], lastClock);
  EXPECT_EQ(lastSat.iode, 0);
  EXPECT_EQ(lastSat.af1, 0.0);
  EXPECT_EQ(gloEphTable[3].chosen, 1);
  gloEphTable[3].count = 0;
  EXPECT_EQ(call(t, 3, 99, satSystemGlonass), 0) << "no GLONASS record in the table";
  newEph.Clear();
}

double orbitClock(double t) { return 2.0e-5 + 1.0e-10 * t; }
void orbitSat(double t, double pos[3], double& clock) {
  double vel[3];
  circularOrbitEcef(26560000.0, 0.96, 1.2, 0.4, t, pos, vel);
  clock = orbitClock(t);
}

TEST_F(SatelliteStates, PreciseOrbitStatesComeFromTheOrbitLibrary) {
  TempDir dir;
  // Epochs every 300 s from 330000 s of week 2110.
  writeWholeFile(dir.file("a.orb"), orbText(2110, 330000000.0, 300.0, 24, {{12, orbitSat}}));
  ephDll.SetOrbitType(1);
  ephDll.setOrbitPath(dir.path().c_str());
  useEphDll = 1;
  // A broadcast record is added beside the precise orbit because the issue number is read from it:
  // iode must come out as 23 while position and clock follow the orbit file.
  EphRec r = gpsEph(12, 331200, 0.01);
  r.iode = 23;
  addGps(12, r);
  // Lies between the file's epochs at 331800 and 332100 s, so the state is interpolated rather
  // than read off a row.
  const double t = 332000.0;
  ASSERT_EQ(call(t, 12, 12), 1);
  double state[7];
  ASSERT_NE(ephDll.xsat7(12, Gps_Time(2110, t - 0.0767), state), 0);
  double want[3];
  rotate(kOmegaE * 0.0767, state, want);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lastSat.satPos[k], want[k], 1e-6);
  EXPECT_EQ(lastClock, state[6]);
  EXPECT_EQ(staticClocks[0], state[6]);
  EXPECT_EQ(lastSat.iode, 23);
  EXPECT_EQ(call(t, 13, 13), 0) << "a satellite the orbit files lack";
}

TEST_F(SatelliteStates, EphemerisWeekFromTheFirstGpsSatelliteWithRecords) {
  EXPECT_EQ(ephemerisWeek(0), 0);
  EXPECT_EQ(ephemerisWeek(1999), 1999);
  EphRec a = gpsEph(40, 1000, 0.01);
  a.week = 2001;
  addGps(40, a);  // beyond GPS satellites 1 to 32
  EXPECT_EQ(ephemerisWeek(0), 0);
  EphRec b = gpsEph(17, 1000, 0.01), c = gpsEph(9, 1000, 0.01);
  b.week = 2002;
  c.week = 2003;
  // Satellite 17 is added before 9, yet the week of 9 is expected: the search goes by satellite
  // number, not by the order of adding. A week other than 0 is returned as given, without looking
  // at the table.
  addGps(17, b);
  addGps(9, c);
  EXPECT_EQ(ephemerisWeek(0), 2003);
  EXPECT_EQ(ephemerisWeek(7), 7);
}

TEST_F(SatelliteStates, PrintedEphemeridesSplitToeAndTimeOfWeek) {
  // 93784 = 86400 + 2 * 3600 + 3 * 60 + 4, printed as 1:02:03:04; the transmission time of 3600
  // becomes 0:01:00:00.
  EphRec r = gpsEph(5, 93784, 0.01);  // 1 day 02:03:04
  r.iodc = 17;
  r.transmissionTime = 3600;
  addGps(5, r);
  ConsoleCapture console;
  printEphemerides();
  EXPECT_EQ(console.output(),
            "SV:  5  IODC:  17  TOE: 93784  Days:Hrs:Mins:Secs: 1:02:03:04"
            "TOW Days:Hrs:Mins:Secs: 0:01:00:00\n");
}

}  // namespace
