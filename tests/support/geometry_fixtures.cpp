/*
 * Simulates two stations observing GPS satellites and loads the result into the processor's global
 * tables and epoch lists. syntheticSky picks the satellites, solveLightTime finds where each was
 * when its signal left, and installSyntheticSurvey turns that into codes and phases for both
 * stations at the same epoch times. The survey lives in globals, so only one exists at a time:
 * installing clears the last one, and a test should finish with clearSyntheticSurvey.
 */
#include "tests/support/geometry_fixtures.h"

#include <cmath>

#include "processor/geometry/broadcast_orbits.h"
#include "processor/geometry/geodesy.h"
#include "tests/support/orbit_builders.h"

namespace {

const double kC = 299792458.0;
const double kOmega = 7.2921151467e-5;
const double kF1 = 1575420000.0, kF2 = 1227600000.0;
const uint32_t kToe = 345600;

double norm3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Takes up along the line from the Earth's centre, not along the ellipsoid's normal; at 45 degrees
// latitude the two differ by about 0.2 degree.
double elevationDeg(const double station[3], const double sat[3]) {
  const double d[3] = {sat[0] - station[0], sat[1] - station[1], sat[2] - station[2]};
  const double dot = d[0] * station[0] + d[1] * station[1] + d[2] * station[2];
  return std::asin(dot / (norm3(d) * norm3(station))) * 180.0 / M_PI;
}

EphRec candidate(uint8_t prn, int k) {
  EphRec e = gpsEph(prn, kToe, 0.004 + 0.001 * (k % 5));
  e.omega0 = -1.0 + (k % 6) / 3.0;  // six planes
  e.m0 = -1.0 + (k / 6) / 4.0;     // eight slots per plane
  e.af0 = 1.0e-5 * (k % 7);
  e.af1 = 1.0e-12 * (k % 3);
  return e;
}

SatObs observation(const EphRec& eph, const double station[3], double tow, int station12) {
  const LightTimeSolution s = solveLightTime(eph, station, tow);
  SatObs o{};
  o.tableIndex = o.prn = eph.prn;
  o.system = 0;
  o.flags = obsL2Present | obsL1PhaseValid | obsL2Valid | obsL1CodeValid;
  for (uint8_t& f : o.signalFlags) f = 0x23;
  o.l1Code = o.l1PCode = s.code;
  // Travel time in seconds, stretched by the clock drift af1; the phase falls as the range grows,
  // and the offset af0 enters the code only.
  const double scale = (1.0 + eph.af1) * s.range / kC;
  o.l1Phase = o.l1PPhase = -scale * kF1 + syntheticAmbiguity(station12, eph.prn, 0);
  o.l2Phase = -scale * kF2 + syntheticAmbiguity(station12, eph.prn, 1);
  return o;
}

void appendEpoch(EpochRec*& head, EpochRec*& tail, const SyntheticSky& sky, double timeMs,
                 const double station[3], int station12) {
  tail = epochListOp(tail, 0);
  if (!head) head = tail;
  tail->time = timeMs;
  for (const EphRec& eph : sky.ephemerides) {
    tail->sats[tail->satCount++] = observation(eph, station, timeMs / 1000.0, station12);
  }
}

}  // namespace

LightTimeSolution solveLightTime(const EphRec& eph, const double station[3], double receiveTow) {
  LightTimeSolution s{};
  double tau = 0.075;
  // Each pass shrinks the error by about the satellite's speed over that of light, some 1e-5, so
  // 20 passes are far more than double precision needs.
  for (int i = 0; i < 20; ++i) {
    s.transmitTime = receiveTow - tau;
    double p[3], v[3];
    ephSatPosition(eph.prn, eph, s.transmitTime, 0, &p[0], &p[1], &p[2], &v[0], &v[1], &v[2]);
    // During 0.075 s the Earth turns 5.5e-6 rad, which moves a GPS satellite's coordinates by up
    // to about 145 m.
    const double theta = kOmega * tau, c = std::cos(theta), sn = std::sin(theta);
    s.satPos[0] = c * p[0] + sn * p[1];
    s.satPos[1] = -sn * p[0] + c * p[1];
    s.satPos[2] = p[2];
    const double d[3] = {s.satPos[0] - station[0], s.satPos[1] - station[1],
                         s.satPos[2] - station[2]};
    s.range = norm3(d);
    tau = s.range / kC;
  }
  double clock;
  ephSatClock(eph, s.transmitTime, &clock);
  s.code = s.range - kC * clock;
  return s;
}

SyntheticSky syntheticSky(int maxSats, const double baseline[3], int epochs, double minElevation) {
  SyntheticSky sky;
  sky.epochs = epochs;
  const double geodetic[3] = {45.0, 10.0, 100.0};
  geodeticToEcef(geodetic, sky.station1);
  for (int k = 0; k < 3; ++k) sky.station2[k] = sky.station1[k] + baseline[k];
  for (int k = 0; k < 48 && static_cast<int>(sky.ephemerides.size()) < maxSats; ++k) {
    // The number comes from the count accepted so far, so a rejected candidate's number goes to
    // the next one and PRNs have no gaps.
    const EphRec e = candidate(static_cast<uint8_t>(sky.ephemerides.size() + 1), k);
    const double tow = sky.startMs / 1000.0;
    const LightTimeSolution s1 = solveLightTime(e, sky.station1, tow);
    const LightTimeSolution s2 = solveLightTime(e, sky.station2, tow);
    if (elevationDeg(sky.station1, s1.satPos) >= minElevation &&
        elevationDeg(sky.station2, s2.satPos) >= minElevation) {
      sky.ephemerides.push_back(e);
    }
  }
  return sky;
}

// Between the stations the value differs by 1000 for each satellite and band, so double
// differences of it are zero.
int syntheticAmbiguity(int station, uint8_t prn, int band) {
  return 1000 * station + 37 * prn - 11 * band * prn + 5 * band;
}

void installSyntheticSurvey(const SyntheticSky& sky) {
  // Must come first: entries are added at count, so old ephemerides would otherwise stay ahead of
  // the new.
  clearSyntheticSurvey();
  for (const EphRec& eph : sky.ephemerides) {
    GpsEphEntry& entry = gpsEphTable[eph.prn];
    entry.eph[entry.count++] = eph;
  }
  for (int k = 0; k < sky.epochs; ++k) {
    const double t = sky.startMs + k * sky.intervalMs;
    appendEpoch(epochHead1, epochTail1, sky, t, sky.station1, 1);
    appendEpoch(epochHead2, epochTail2, sky, t, sky.station2, 2);
  }
  for (int k = 0; k < 3; ++k) {
    station1Xyz[k] = sky.station1[k];
    station2Xyz[k] = sky.station2[k];
    refBaseline[k] = sky.station2[k] - sky.station1[k];
  }
  stationPosFromIni = 1;
  refBaselineAvailable = 1;
}

void clearTropoDelays() {
  for (EpochRec* head : {epochHead1, epochHead2}) {
    for (EpochRec* e = head; e; e = e->next) {
      for (int i = 0; i < e->satCount; ++i) e->sats[i].tropoDelay = 0.0;
    }
  }
}

void clearSyntheticSurvey() {
  freeEpochLists();
  clearGpsEphTable();
  clearGalEphTable();
  basePos1 = BasePosRec{};
  stationPosFromIni = 0;
  refBaselineAvailable = 0;
  for (int k = 0; k < 3; ++k) station1Xyz[k] = station2Xyz[k] = refBaseline[k] = 0.0;
}

// A station other than 1 means station 2, and a list with k records or fewer gives null.
EpochRec* epochAt(int station, int k) {
  EpochRec* e = station == 1 ? epochHead1 : epochHead2;
  for (; e && k > 0; --k) e = e->next;
  return e;
}
