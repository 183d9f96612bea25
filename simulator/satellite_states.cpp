#include "simulator/satellite_states.h"

#include <cmath>
#include <cstdint>

#include "h/gnss_codes.h"
#include "h/gnss_constants.h"
#include "platform/console.h"
#include "processor/front/ephemeris_object.h"
#include "processor/geometry/broadcast_orbits.h"
#include "processor/survey/station_records.h"
#include "simulator/signal_plan.h"

namespace {

constexpr int maxStaticStations = basePosRecCount - 1;

SavedSatState lastStates[simLastSatelliteIndex + 1];
SavedSatState staticStates[basePosRecCount][simLastSatelliteIndex + 1];

// The time by which ephemerides are chosen: t as whole seconds of week, rounded.
bool roundedTimeOfWeek(double t, int64_t* tr) {
  if (!std::isfinite(t) || std::fabs(t) > 1e12) return false;
  double tow = t - static_cast<double>(gnss::weekSeconds) *
                        static_cast<double>(static_cast<int64_t>(t) / gnss::weekSeconds);
  *tr = static_cast<int64_t>(std::floor(tow + 0.5));
  return true;
}

// Whole seconds, so the fold in doubles is exact.
int64_t foldedAge(int64_t tr, uint32_t recordTime) {
  return static_cast<int64_t>(foldHalfWeek(static_cast<double>(tr - recordTime)));
}

// The time of week an ephemeris is chosen by: the message's transmission time; for GLONASS the
// record's 32-bit time of week that follows its GPS week.
uint32_t recordTime(const EphRec& r) { return r.transmissionTime; }
uint32_t recordTime(const GloEphRec& r) { return r.word7; }

// Chooses the entry's record in use: once the latest record not after t, later one step on
// whenever the next record is no older than the current one.
template <typename Entry>
void chooseEphemeris(Entry& entry, int64_t tr) {
  if (!entry.chosen) {
    int64_t best = gnss::halfWeekSeconds;
    for (uint16_t k = 0; k < entry.count; ++k) {
      int64_t d = foldedAge(tr, recordTime(entry.eph[k]));
      if (d >= 0 && d < best) {
        best = d;
        entry.current = k;
      }
    }
    entry.chosen = 1;
    entry.isNew = 1;
    return;
  }
  if (entry.current + 1 >= entry.count) return;
  int64_t next = foldedAge(tr, recordTime(entry.eph[entry.current + 1]));
  if (next >= 0 && next <= foldedAge(tr, recordTime(entry.eph[entry.current]))) {
    ++entry.current;
    entry.isNew = 1;
  }
}

// The choice for one satellite; false when its entry has no record to use. With an offset the
// choice is made once, at the offset time; the state itself stays at the epoch time.
template <typename Entry>
bool chooseFor(Entry& entry, double t, double offset) {
  if (entry.count == 0) return false;
  bool fixedChoice = offset != 0;
  if (!(fixedChoice && entry.chosen)) {
    int64_t tr;
    if (!roundedTimeOfWeek(fixedChoice ? t + offset : t, &tr)) return false;
    chooseEphemeris(entry, tr);
  }
  return entry.current < entry.count;
}

// The record in use for a GPS-form satellite, or null (GLONASS, or no such entry).
const EphRec* currentRecord(uint32_t system, uint16_t p) {
  if (system == satSystemGalileo) {
    if (p >= galEphEntries) return nullptr;
    const GalEphEntry& e = galEphTable[p];
    return &e.eph[e.current];
  }
  if (system == satSystemGlonass || p >= gpsEphEntries) return nullptr;
  const GpsEphEntry& e = gpsEphTable[p];
  return &e.eph[e.current];
}

bool chooseForSatellite(uint32_t system, uint16_t p, double t, double offset) {
  if (system == satSystemGlonass) return p < gloEphEntries && chooseFor(gloEphTable[p], t, offset);
  if (system == satSystemGalileo) return p < galEphEntries && chooseFor(galEphTable[p], t, offset);
  return p < gpsEphEntries && chooseFor(gpsEphTable[p], t, offset);
}

bool stateAbsent(const SavedSatState& saved, double t) {
  return !saved.valid || !(std::fabs(t - saved.t) <= simStateMaxAge);
}

struct SatState {
  double position[3];
  double velocity[3];
  double clock;
};

// Position and velocity from a library's 7-element state.
void takeState7(const double state[7], SatState* s) {
  for (int k = 0; k < 3; ++k) {
    s->position[k] = state[k];
    s->velocity[k] = state[3 + k];
  }
}

bool glonassState(uint16_t p, uint16_t weekNumber, double tt, SatState* s) {
  cSvId sv(ephLibrarySystemGlonass, static_cast<uint8_t>(p));
  cGpsTime time(weekNumber, tt);
  uint32_t status = 0;
  double state[7] = {};
  s->clock = newEph.GetClockError(sv, time, status);
  if (!newEph.ComputeSatelliteState7(sv, time, state, status)) return false;
  takeState7(state, s);
  return true;
}

bool libraryState(EphDll& ephDll, uint16_t p, Gps_Time time, double tt, SatState* s) {
  time.seconds = tt;
  double state[7] = {};
  if (!ephDll.xsat7(p, time, state)) return false;
  takeState7(state, s);
  s->clock = state[6];
  return true;
}

// The broadcast clock of record r at tt, or the library's clock when there is no record.
double satelliteClock(const EphRec* r, double tt, double libraryClock) {
  if (!r) return libraryClock;
  double clock;
  ephSatClock(*r, tt, &clock);
  return clock;
}

bool broadcastState(const EphRec& r, uint16_t p, double tt, SatState* s) {
  if (p > UINT8_MAX) return false;
  if (ephSatPosition(static_cast<uint8_t>(p), r, tt, 1, &s->position[0], &s->position[1],
                     &s->position[2], &s->velocity[0], &s->velocity[1], &s->velocity[2]) != 1)
    return false;
  s->clock = satelliteClock(&r, tt, 0);
  return true;
}

// Transmit time and travel time of one station: guessed at start-up, else predicted.
double stationTransmitTime(double t, bool startUp, const SavedSatState& saved,
                           const EpochRec& epoch, double* tau) {
  if (startUp) {
    *tau = simFirstTravelTime;
    return t - simFirstTravelTime;
  }
  return transmitTime(t - epoch.clock, saved, epoch, tau);
}

void saveState(SavedSatState& saved, double clock, double t, const double position[3],
               const double velocity[3]) {
  saved.receiverClock = clock;
  saved.t = t;
  for (int k = 0; k < 3; ++k) {
    saved.position[k] = position[k];
    saved.velocity[k] = velocity[k];
  }
  saved.valid = true;
}

bool anyStateAbsent(uint16_t i, uint16_t nStatic, double t) {
  if (stateAbsent(lastStates[i], t)) return true;
  for (uint16_t s = 0; s < nStatic; ++s)
    if (stateAbsent(staticStates[s][i], t)) return true;
  return false;
}

// The computation for the last station: its transmit time, travel time and the state there.
struct LastStation {
  double tt;
  double tau;
  SatState state;
};

// The unrotated position, clock, relativistic term and issues of data of the last station;
// the issues and af1 come from the broadcast record, 0 without one.
void fillLastStation(const LastStation& last, const EphRec* r, SatObs* sat) {
  const double* pos = last.state.position;
  const double* vel = last.state.velocity;
  sat->relativistic =
      gnss::relativisticFactor * (pos[0] * vel[0] + pos[1] * vel[1] + pos[2] * vel[2]);
  for (int k = 0; k < 3; ++k) sat->satPos[k] = pos[k];
  sat->satClock = last.state.clock;
  sat->iode = r ? r->iode : 0;
  sat->iodc = r ? r->iodc : 0;
  sat->af1 = r ? r->af1 : 0;
}

// X and Y turned by the Earth's rotation angle theta; Z kept.
void rotateByEarth(const double in[3], double theta, double out[3]) {
  const double c = std::cos(theta), s = std::sin(theta);
  const double x = in[0], y = in[1];
  out[0] = x * c + y * s;
  out[1] = y * c - x * s;
  out[2] = in[2];
}

void splitSeconds(uint32_t seconds, int out[4]) {
  out[0] = static_cast<int>(seconds / 86400);
  out[1] = static_cast<int>(seconds / 3600 % 24);
  out[2] = static_cast<int>(seconds / 60 % 60);
  out[3] = static_cast<int>(seconds % 60);
}

}  // namespace

double transmitTime(double tr, const SavedSatState& saved, const EpochRec& epoch,
                    double* travelTime) {
  const double delta = tr - (saved.t - saved.receiverClock);
  double range2 = 0;
  for (int k = 0; k < 3; ++k) {
    double d = saved.position[k] + delta * saved.velocity[k] - epoch.stationPos[k];
    range2 += d * d;
  }
  *travelTime = std::sqrt(range2) / gnss::speedOfLight;
  return tr - *travelTime;
}

uint8_t simSatelliteState(const SimStateStations& at, double t, Gps_Time gpsTime, uint16_t p,
                          uint16_t i, uint32_t system, uint8_t* firstCall,
                          const SimOrbitSource& orbits) {
  EpochRec* lastEpoch = at.lastEpoch;
  const uint16_t nStatic = at.nStatic;
  SatObs* lastSat = at.lastSat;
  const uint8_t useEphDll = orbits.useEphDll, noBroadcastEphemeris = orbits.noBroadcastEphemeris;
  if (i < 1 || i > simLastSatelliteIndex || nStatic > maxStaticStations) return 0;
  if (!noBroadcastEphemeris && !chooseForSatellite(system, p, t, orbits.ephemerisTimeOffset)) {
    return 0;
  }
  const bool glonass = system == satSystemGlonass;
  const EphRec* r = noBroadcastEphemeris || glonass ? nullptr : currentRecord(system, p);

  if (anyStateAbsent(i, nStatic, t)) *firstCall = 1;
  const bool startUp = *firstCall != 0;
  LastStation last;
  last.tt = stationTransmitTime(t, startUp, lastStates[i], *lastEpoch, &last.tau);
  bool found = glonass     ? glonassState(p, gpsTime.week, last.tt, &last.state)
               : useEphDll ? libraryState(*orbits.ephDll, p, gpsTime, last.tt, &last.state)
               : r != nullptr && broadcastState(*r, p, last.tt, &last.state);
  if (!found) return 0;

  fillLastStation(last, r, lastSat);
  *at.lastClock = last.state.clock;
  const double theta = gnss::earthRotationRate * last.tau;
  double rotatedVelocity[3];
  rotateByEarth(last.state.velocity, theta, rotatedVelocity);
  // Static stations' clocks come from the record only with broadcast orbits.
  const EphRec* clockRecord = useEphDll ? nullptr : r;
  for (uint16_t s = 0; s < nStatic; ++s) {
    const EpochRec& epoch = at.firstStatic[s];
    SatObs* target = at.staticSats[s];
    double tauS;
    const double tts = stationTransmitTime(t, startUp, staticStates[s][i], epoch, &tauS);
    const double* v = last.state.velocity;
    earthRotationCorrect(&epoch, lastEpoch, lastSat, target, v[0], v[1], v[2], last.tt - tts,
                         tauS);
    at.staticClocks[s] = target->satClock = satelliteClock(clockRecord, tts, last.state.clock);
    target->af1 = lastSat->af1;
    saveState(staticStates[s][i], epoch.clock, t, target->satPos, rotatedVelocity);
  }

  rotateByEarth(last.state.position, theta, lastSat->satPos);
  saveState(lastStates[i], lastEpoch->clock, t, lastSat->satPos, rotatedVelocity);
  return 1;
}

void simResetEphemerisChoice() {
  auto reset = [](auto& table) {
    for (auto& entry : table) entry.chosen = entry.isNew = 0;
  };
  reset(gpsEphTable);
  reset(galEphTable);
  reset(gloEphTable);
}

uint16_t ephemerisWeek(uint16_t w) {
  if (w != 0) return w;
  for (int p = 1; p <= 32; ++p)
    if (gpsEphTable[p].count > 0) return gpsEphTable[p].eph[0].week;
  return w;
}

void printEphemerides() {
  for (int p = 1; p <= 32; ++p) {
    const GpsEphEntry& entry = gpsEphTable[p];
    for (uint16_t k = 0; k < entry.count && k < maxEphPerSat; ++k) {
      const EphRec& r = entry.eph[k];
      int toe[4], tow[4];
      splitSeconds(r.toe, toe);
      splitSeconds(r.transmissionTime, tow);
      consolePrintf("SV: %2d  IODC: %3d  TOE: %u  Days:Hrs:Mins:Secs: %d:%02d:%02d:%02d", p,
                    r.iodc, static_cast<unsigned>(r.toe), toe[0], toe[1], toe[2], toe[3]);
      consolePrintf("TOW Days:Hrs:Mins:Secs: %d:%02d:%02d:%02d\n", tow[0], tow[1], tow[2], tow[3]);
    }
  }
}

SavedSatState& savedLastState(uint16_t i) { return lastStates[i % (simLastSatelliteIndex + 1)]; }

SavedSatState& savedStaticState(uint16_t i, uint16_t s) {
  return staticStates[s % basePosRecCount][i % (simLastSatelliteIndex + 1)];
}
