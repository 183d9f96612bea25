/*
 * Fills the common epochs with station positions, satellite positions, look angles and troposphere
 * delays. prepareSatPositions first tries the side-by-side pass and otherwise walks the epochs in
 * order through prepareEpoch. Both ways, and the reuse of kept orbits, go through prepareEntries
 * and differ in the function that places one satellite. The held choices in the ephemeris tables
 * and ephWeek depend on the order of calls, so planEpoch settles the choices in sequence before
 * evaluateEpoch uses them.
 */
#include "processor/geometry/sat_positions.h"

#include <cmath>

#include "h/eph_dll_types.h"
#include "h/gnss_constants.h"
#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/front/ephemeris_object.h"
#include "processor/geometry/broadcast_orbits.h"
#include "processor/geometry/common_epochs.h"
#include "processor/geometry/epoch_passes.h"
#include "processor/geometry/geodesy.h"
#include "processor/geometry/look_angles.h"
#include "processor/geometry/troposphere.h"
#include "processor/survey/station_records.h"

uint16_t ephWeek = 0;

namespace {

double heightOf(const double xyz[3]) {
  double geodetic[3];
  ecefToGeodetic(xyz, geodetic);
  return geodetic[2];
}

constexpr double kRotationOverC = 2.4323877909897254e-13;  // Earth rotation rate / c, s/m

StationFix fixStations() {
  StationFix fix = stationOneFix();
  // Without a known station 1 both positions stay at the origin, and prepareEntries then skips
  // look angles and troposphere.
  if (!fix.known) return fix;
  double pos2[3];
  // Without a reference baseline of this survey both stations start at station 1.
  for (int k = 0; k < 3; ++k) {
    pos2[k] = stationPosFromIni ? station2Xyz[k]
                                : fix.pos1[k] + (refBaselineAvailable ? refBaseline[k] : 0.0);
  }
  placeStationTwo(fix, pos2);
  consoleWrite(stationPosFromIni ? "\nStation Coordinates from .ini file\n"
                                 : "\nStation Coordinates from record 11\n");
  consolePrintf("Station 1 x, y, z: %f %f %f\n", fix.pos1[0], fix.pos1[1], fix.pos1[2]);
  consolePrintf("Station 2 x, y, z: %f %f %f\n", fix.pos2[0], fix.pos2[1], fix.pos2[2]);
  return fix;
}

void writeFix(EpochRec* epoch, const double pos[3], const StationFix& fix) {
  for (int k = 0; k < 3; ++k) epoch->stationPos[k] = pos[k];
  epoch->pdop = fix.pdop;
  epoch->posType = fix.posType;
  epoch->posSatCount = fix.satCount;
}

SatObs* partnerOf(EpochRec* epoch, const SatObs* sat) {
  // The count is capped at the array size, so a larger stored count cannot lead past the entries.
  const int n = epoch->satCount < maxEpochSats ? epoch->satCount : maxEpochSats;
  for (int i = 0; i < n; ++i) {
    SatObs* s = &epoch->sats[i];
    if (s->tableIndex == sat->tableIndex && s->system == sat->system) return s;
  }
  return nullptr;
}

// Rotates a satellite position by the Earth's turn during the signal's travel to station r.
void rotateForTravel(const double r[3], double s[3]) {
  const double dx = s[0] - r[0], dy = s[1] - r[1], dz = s[2] - r[2];
  const double rho = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The angle is the travel time times the Earth's rotation rate, with the cross term correcting
  // the range for that rotation. A range of 2.2e7 m gives about -5.35e-6 rad, or some 139 m at a
  // coordinate of 2.6e7 m. The angle is small enough for a first-order rotation, which leaves z
  // unchanged.
  const double theta = -(kRotationOverC * (s[0] * r[1] - s[1] * r[0]) + rho) * kRotationOverC;
  const double x = s[0], y = s[1];
  s[0] = x - theta * y;
  s[1] = y + theta * x;
}

bool isBroadcast(const SatObs* sat) {
  return sat->system == satSystemGps || sat->system == satSystemGalileo;
}

// A GPS or Galileo satellite's broadcast records and held choice; no records out of its table.
struct BroadcastEntry {
  const EphRec* records = nullptr;
  uint16_t count = 0;
  uint16_t* current = nullptr;
  uint8_t* chosen = nullptr;
};

template <typename Entry>
BroadcastEntry entryIn(Entry* table, int entries, const SatObs* sat) {
  if (sat->tableIndex >= entries) return {};
  Entry& entry = table[sat->tableIndex];
  // The choice fields are handed out as pointers into the table, so a choice made through them
  // persists to the next epoch.
  return {entry.eph, entry.count, &entry.current, &entry.chosen};
}

BroadcastEntry broadcastEntry(const SatObs* sat) {
  return sat->system == satSystemGps ? entryIn(gpsEphTable, gpsEphEntries, sat)
                                     : entryIn(galEphTable, galEphEntries, sat);
}

// The record a pass in order takes for the satellite at tow (its held choice moves); -1 when it
// has none.
int chooseRecord(const SatObs* sat, double tow) {
  const BroadcastEntry entry = broadcastEntry(sat);
  if (!entry.records || entry.count == 0) return -1;
  return chooseEphemeris(entry.records, entry.count, *entry.current, *entry.chosen, tow);
}

// Position and velocity at time t from a broadcast record.
bool recordState(const EphRec& eph, SatObs* satA, SatObs* satB, double t, double v[3]) {
  double clock;
  ephSatClock(eph, t, &clock);
  // The satellite clock offset is removed before the orbit is evaluated, which needs system time
  // rather than the satellite's own reading.
  t -= clock;
  if (ephSatPosition(satA->tableIndex, eph, t, 1, &satA->satPos[0], &satA->satPos[1],
                     &satA->satPos[2], &v[0], &v[1], &v[2]) != 1) {
    return false;
  }
  // The record's issue numbers are copied only after success, so a failed evaluation leaves the
  // earlier ones in place.
  satA->iode = eph.iode;
  satA->iodc = eph.iodc;
  satA->af1 = eph.af1;
  satB->iode = eph.iode;
  return true;
}

// Every other system: the state from the GLONASS ephemeris library.
bool libraryState(SatObs* satA, double t, double v[3]) {
  const cSvId sv(1, satA->prn);
  // The week is the one left by the last broadcast satellite, so the result depends on which
  // satellites were placed before. Passes with such satellites therefore run in order.
  cGpsTime time(ephWeek, t);
  uint32_t status = 0;
  t -= newEph.GetClockError(sv, time, status);
  time.Set(ephWeek, t);
  double state[7];
  if (!newEph.ComputeSatelliteState7(sv, time, state, status)) return false;
  for (int k = 0; k < 3; ++k) {
    satA->satPos[k] = state[k];
    v[k] = state[3 + k];
  }
  satA->af1 = 0.0;
  return true;
}

// Both stations' satellite positions from station A's state, which state(tow, t, v) gives at
// its transmit time t; orbitXY receives station A's position before the Earth-rotation term.
template <typename State>
bool placeFrom(const EpochRec* a, const EpochRec* b, SatObs* satA, SatObs* satB,
               double orbitXY[2], State state) {
  const double tow = epochSecondsOfWeek(a->time);
  // A code range of 2.1e7 m puts the transmit time about 0.07 s before the epoch.
  const double t = tow - satA->l1Code / gnss::speedOfLight;
  double v[3];
  if (!state(tow, t, v)) return false;
  // The state functions fill only satA's position and the velocity, so this step must come before
  // satB's position is rotated.
  lightTimeCorrect(a, b, satA, satB, v[0], v[1], v[2]);
  // Saved before the rotation, because the rotation depends on the station position and a later
  // pass may use another station 2.
  orbitXY[0] = satA->satPos[0];
  orbitXY[1] = satA->satPos[1];
  rotateForTravel(a->stationPos, satA->satPos);
  rotateForTravel(b->stationPos, satB->satPos);
  return true;
}

// See computeSatPositions.
bool placeSatellites(const EpochRec* a, const EpochRec* b, SatObs* satA, SatObs* satB,
                     double orbitXY[2]) {
  return placeFrom(a, b, satA, satB, orbitXY, [&](double tow, double t, double v[3]) {
    if (!isBroadcast(satA)) return libraryState(satA, t, v);
    const int k = chooseRecord(satA, tow);
    if (k < 0) return false;
    const EphRec& eph = broadcastEntry(satA).records[k];
    if (!recordState(eph, satA, satB, t, v)) return false;
    // The week moves only once a position exists; a failed record leaves the previous week in
    // force.
    ephWeek = eph.week;
    return true;
  });
}

void lookAnglesAndTropo(EpochRec* e2, EpochRec* e1, SatObs* s2, SatObs* s1, const StationFix& fix,
                        cTropoModel& tropo) {
  // Station 2 is the last station in the look-angle numbering, so its satellite position serves
  // for both stations.
  SatObs* further[1] = {s1};
  satElevations(e2, e1, 2, s2, further, 0);
  satAzimuths(e2, e1, 2, s2, further);
  double rate, wet;
  tropo.GetDelay(static_cast<float>(s2->elevation), fix.height2, s2->tropoDelay, rate, wet);
  tropo.GetDelay(static_cast<float>(s1->elevation), fix.height1, s1->tropoDelay, rate, wet);
}

// One common epoch: the fix's positions written into both records, and every satellite seen at
// both stations placed by place(s2, s1): 1 placed, 0 not (station 2's record keeps no
// position), -1 the pass must stop (-1 returned). Returns the records that received a position.
template <typename Place>
long prepareEntries(EpochRec* e2, EpochRec* e1, const StationFix& fix, cTropoModel& tropo,
                    bool keepUnpositioned, Place place) {
  // The positions must be written first, because place() reads them back from the epoch records.
  writeFix(e1, fix.pos1, fix);
  writeFix(e2, fix.pos2, fix);
  long count = 0;
  const int n = e2->satCount < maxEpochSats ? e2->satCount : maxEpochSats;
  for (int i = 0; i < n; ++i) {
    SatObs* s2 = &e2->sats[i];
    // An x of exactly 0 marks a record without a position, here and where a failed placement
    // clears it below.
    if (keepUnpositioned && s2->satPos[0] == 0.0) continue;
    SatObs* s1 = partnerOf(e1, s2);
    const int placed = s1 ? place(s2, s1) : 0;
    // Stopping here leaves the epoch partly written: station positions and earlier satellites have
    // already changed.
    if (placed < 0) return -1;
    if (placed == 0) {
      s2->satPos[0] = 0.0;
      continue;
    }
    if (fix.known) lookAnglesAndTropo(e2, e1, s2, s1, fix, tropo);
    count += 2;
  }
  return count;
}

}  // namespace

StationFix stationOneFix() {
  StationFix fix;
  // The parameter file takes precedence over the stored base position. Only the latter supplies
  // pdop, position type and satellite count.
  if (stationPosFromIni) {
    for (int k = 0; k < 3; ++k) fix.pos1[k] = station1Xyz[k];
    fix.height1 = heightOf(fix.pos1);
  } else if (basePos1.posType != 0) {
    // The stored angles are in semicircles: 0.25 becomes 45 degrees.
    const double geodetic[3] = {basePos1.latitude * 180.0, basePos1.longitude * 180.0,
                                basePos1.height};
    geodeticToEcef(geodetic, fix.pos1);
    fix.pdop = basePos1.quality;
    fix.posType = basePos1.posType;
    fix.satCount = basePos1.satCount;
    fix.height1 = basePos1.height;
  } else {
    return fix;
  }
  fix.known = true;
  return fix;
}

void placeStationTwo(StationFix& fix, const double pos2[3]) {
  for (int k = 0; k < 3; ++k) fix.pos2[k] = pos2[k];
  fix.height2 = heightOf(fix.pos2);
}

long prepareEpoch(EpochRec* e2, EpochRec* e1, const StationFix& fix, cTropoModel& tropo,
                  bool keepUnpositioned, Station2Orbits* orbits) {
  const bool reuse = orbits && orbits->kept();
  // While orbits are being kept, each epoch is opened before its positions are appended, so that
  // first(k) finds them later.
  if (orbits && !reuse) orbits->startEpoch();
  return prepareEntries(e2, e1, fix, tropo, keepUnpositioned, [&](SatObs* s2, SatObs* s1) {
    if (reuse && orbits->restore(s2->satPos)) {
      // restore sets only x and y; z is still the value written by the keeping pass, which this
      // rotation does not alter.
      rotateForTravel(e2->stationPos, s2->satPos);
      return 1;
    }
    double orbitXY[2];
    if (!placeSatellites(e2, e1, s2, s1, orbitXY)) return 0;
    if (orbits) orbits->keep(orbitXY);
    return 1;
  });
}

bool reprepareEpoch(EpochRec* e2, EpochRec* e1, const StationFix& fix, cTropoModel& tropo,
                    const Station2Orbits& orbits, size_t k) {
  size_t next = orbits.first(k);
  const size_t end = orbits.first(k + 1);
  const long count = prepareEntries(e2, e1, fix, tropo, true, [&](SatObs* s2, SatObs*) {
    // Running out of entries stops the epoch, and leftovers fail the final test. An epoch owning
    // entries 12 to 19 must place exactly eight satellites.
    if (next == end) return -1;
    const double* xy = orbits.xy(next++);
    s2->satPos[0] = xy[0];
    s2->satPos[1] = xy[1];
    rotateForTravel(e2->stationPos, s2->satPos);
    return 1;
  });
  return count >= 0 && next == end;
}

bool planEpoch(EpochRec* e2, EpochRec* e1, bool keepUnpositioned, EvaluationPlan& plan) {
  // Both starts are recorded before any satellite is examined, so an epoch that adds nothing still
  // has its index and k stays aligned.
  plan.choiceStarts.push_back(plan.choices.size());
  plan.keptStarts.push_back(plan.kept);
  const double tow = epochSecondsOfWeek(e2->time);
  const int n = e2->satCount < maxEpochSats ? e2->satCount : maxEpochSats;
  for (int i = 0; i < n; ++i) {
    SatObs* s2 = &e2->sats[i];
    // This filter has to match the one in prepareEntries; otherwise evaluateEpoch would give
    // satellites each other's records.
    if ((keepUnpositioned && s2->satPos[0] == 0.0) || !partnerOf(e1, s2)) continue;
    if (!isBroadcast(s2)) return false;
    const int k = chooseRecord(s2, tow);
    if (k < 0) continue;
    // The choice is stored even when the record then yields no position, because evaluateEpoch
    // consumes one before it tries the orbit. A satellite without records stores none and consumes
    // none.
    plan.choices.push_back(static_cast<uint16_t>(k));
    const EphRec& eph = broadcastEntry(s2).records[k];
    if (!ephRecordOf(s2->tableIndex, eph)) continue;
    ++plan.kept;
    // The last week is noted in the plan because evaluateEpoch does not touch ephWeek.
    plan.week = eph.week;
    plan.weekSet = true;
  }
  return true;
}

long evaluateEpoch(EpochRec* e2, EpochRec* e1, const StationFix& fix, cTropoModel& tropo,
                   bool keepUnpositioned, const EvaluationPlan& plan, size_t k,
                   Station2Orbits* orbits) {
  size_t choice = plan.choiceStarts[k];
  // The last epoch has no successor in choiceStarts, so its choices run to the end of the list.
  const size_t choiceEnd = k + 1 < plan.choiceStarts.size() ? plan.choiceStarts[k + 1]
                                                             : plan.choices.size();
  size_t keptAt = plan.keptStarts[k];
  return prepareEntries(e2, e1, fix, tropo, keepUnpositioned, [&](SatObs* s2, SatObs* s1) {
    const BroadcastEntry entry = broadcastEntry(s2);
    if (!entry.records || entry.count == 0) return 0;
    if (choice == choiceEnd) return -1;
    const EphRec& eph = entry.records[plan.choices[choice++]];
    double orbitXY[2];
    if (!placeFrom(e2, e1, s2, s1, orbitXY, [&](double, double t, double v[3]) {
          // recordState is called directly instead of going through placeSatellites, which would
          // move the shared held choice and ephWeek.
          return recordState(eph, s2, s1, t, v);
        })) {
      return 0;
    }
    // The place advances only on success, in step with the count planEpoch made, so epochs write
    // to separate ranges.
    if (orbits) orbits->keepAt(keptAt++, orbitXY);
    return 1;
  });
}

void Station2Orbits::startPass(size_t entries) {
  next_ = 0;
  // Once the orbits are kept, a new pass only rewinds the read position.
  if (kept_) return;
  xy_.clear();
  xy_.reserve(2 * entries);
  epochStarts_.clear();
}

// Starts count positions, not doubles: six stored values mean the next epoch starts at entry 3.
void Station2Orbits::startEpoch() { epochStarts_.push_back(xy_.size() / 2); }

void Station2Orbits::keep(const double xy[2]) {
  xy_.push_back(xy[0]);
  xy_.push_back(xy[1]);
}

void Station2Orbits::startPlannedPass(const EvaluationPlan& plan) {
  next_ = 0;
  // Full size is set up front, so keepAt never reallocates and different epochs can store their
  // positions concurrently.
  xy_.assign(2 * plan.kept, 0.0);
  epochStarts_ = plan.keptStarts;
}

void Station2Orbits::keepAt(size_t entry, const double xy[2]) {
  if (entry >= xy_.size() / 2) return;
  xy_[2 * entry] = xy[0];
  xy_[2 * entry + 1] = xy[1];
}

bool Station2Orbits::restore(double satPos[3]) {
  if (next_ + 2 > xy_.size()) return false;
  satPos[0] = xy_[next_++];
  satPos[1] = xy_[next_++];
  return true;
}

double epochSecondsOfWeek(double timeMs) {
  // The remainder is taken in milliseconds: 604805000 gives 5.0 s.
  return std::fmod(timeMs, gnss::secondsPerWeek * 1000.0) / 1000.0;
}

uint16_t chooseEphemeris(const EphRec* records, uint16_t count, uint16_t& current,
                         uint8_t& chosen, double tow) {
  auto age = [&](uint16_t i) { return foldHalfWeek(tow - records[i].transmissionTime); };
  // A held index beyond the present record count falls back to the first record.
  if (current >= count) current = 0;
  if (!chosen) {
    double best = gnss::secondsPerHalfWeek;
    for (uint16_t i = 0; i < count; ++i) {
      const double dt = age(i);
      // For tow 7300 and records sent at 0, 7200 and 14400 the ages are 7300, 100 and -7100, so
      // the second is taken. When no record qualifies, current stays as it was and is still held.
      if (dt >= 0.0 && dt < best) {
        best = dt;
        current = i;
      }
    }
    chosen = 1;
    return current;
  }
  if (current + 1 < count) {
    const double next = age(static_cast<uint16_t>(current + 1));
    // The next record must already be transmitted and be no older than the held one. Since each
    // call moves at most one step, the outcome depends on calling in time order.
    if (next >= 0.0 && next <= age(current)) ++current;
  }
  return current;
}

int computeSatPositions(const EpochRec* a, const EpochRec* b, SatObs* satA, SatObs* satB) {
  double orbitXY[2];
  return placeSatellites(a, b, satA, satB, orbitXY) ? 1 : 0;
}

void resetEphemerisChoice() {
  // Only the flag is cleared; the old index remains as the fallback for a fresh choice that finds
  // no suitable record.
  for (GpsEphEntry& entry : gpsEphTable) entry.chosen = 0;
  for (GalEphEntry& entry : galEphTable) entry.chosen = 0;
}

long prepareSatPositions() {
  resetEphemerisChoice();
  const StationFix fix = fixStations();
  const long placed = evaluateSideBySide(fix, false, nullptr);
  // Zero is a valid result of the side-by-side pass; only a negative value leads to the pass in
  // order.
  if (placed >= 0) return placed;
  cTropoModel tropo;
  long count = 0;
  if (firstCommonEpoch() != 0) return count;
  do {
    // firstCommonEpoch has already set up the first pair of station epochs, so the body runs
    // before nextCommonEpoch is asked.
    count += prepareEpoch(stationEpoch2, stationEpoch1, fix, tropo, false);
  } while (nextCommonEpoch() == 0);
  return count;
}
