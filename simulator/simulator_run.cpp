// The simulator run: epoch by epoch, the observations every station of the scenario would
// record, handed to the output dispatcher. Runs on the simulator worker; its only host contact
// is the run-status question, which the worker mailbox carries to the calling thread.
#include "simulator/simulator_run.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "h/eph_dll_types.h"
#include "h/gnss_constants.h"
#include "h/gps_time.h"
#include "h/sat_index.h"
#include "platform/console.h"
#include "platform/precise_orbits.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/ionosphere.h"
#include "processor/geometry/look_angles.h"
#include "processor/geometry/troposphere.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/record_file_reader.h"
#include "processor/survey/station_records.h"
#include "simulator/observation_build.h"
#include "simulator/observation_errors.h"
#include "simulator/output_dispatcher.h"
#include "simulator/run_status.h"
#include "simulator/satellite_states.h"
#include "simulator/scenario.h"
#include "simulator/signal_plan.h"

namespace {

// Turns a scenario into station observations in a loop: startEpoch empties the records, sets the
// clocks and moves the last station, observeSatellites walks the satellite plan, and endEpoch
// stamps and writes the records. The first n - 1 stations stand still; the last one alone can
// follow a trajectory, be hidden by obstructions or pass through slip windows. The functions share
// runState, in which a loss bit set when a satellite is missed waits until a later observation
// reports it as a slip. setUp has to run before the first epoch, and a last dispatcher call closes
// the run.
constexpr int maxStatic = simMaxStations - 1;
constexpr uint8_t allBands = 7;
constexpr uint8_t signalTracked = 0x23;
constexpr uint8_t signalSlip = 0x08;
constexpr uint8_t observedFlags = 0xF1;
constexpr int pollEvery = 50;

// State of one run. Static storage: the epoch records alone take about 700 kB. An epoch
// record's satellite count is also the place of its next entry.
struct RunState {
  EpochRec staticEpochs[maxStatic];
  EpochRec lastEpoch;
  // One bit per band: 1, 2 and 4 for bands 0, 1 and 2. A bit is set when a satellite is missed and
  // cleared when an observation takes it up, so it can wait over many epochs.
  uint8_t lossFlags[simMaxStations][simSatelliteIndices];
  uint8_t slipCount[3][simMaxStations][simSatelliteIndices];
  uint8_t firstCall[simSatelliteIndices];
  uint8_t outageActive[simMaxStations];
  SlipWindowParams slipWindow;
  SlipState slipState;
  SimTimeRecord timeRecord;
  // What the next writeRecords call hands over, one pointer per station. For the epoch records it
  // stays null where a station stored no satellite.
  const void* records[simMaxStations];
  double lastTropoHeight;
  double staticClocks[maxStatic];
  SatObs spare[simMaxStations];  // where a satellite is built once a record holds 44
};

RunState runState;

uint16_t stationCount(const SimCounts* counts) {
  return static_cast<uint16_t>(counts->simStationCount & 0xFFFF);
}

// Stations 0 to n - 2 have a static record each and station n - 1 has lastEpoch: with n = 3, s = 2
// gives lastEpoch.
EpochRec& epochOf(uint16_t s, uint16_t n) {
  return s + 1 == n ? runState.lastEpoch : runState.staticEpochs[s];
}

// The entry the station's next satellite is built in: its record's next one, or the spare.
SatObs* entryFor(uint16_t s, uint16_t n) {
  // The choice depends on satCount alone, so repeated calls for one satellite give the same entry
  // until storeObservation counts it. observeSatellite relies on this: it clears the entry and has
  // the angles filled in, and the observe functions then fetch it again.
  EpochRec& epoch = epochOf(s, n);
  return epoch.satCount < maxEpochSats ? &epoch.sats[epoch.satCount] : &runState.spare[s];
}

// Inside an azimuth range (from < az < to, or through north when to < from) and below the
// window's elevation, with the satellite above the horizon.
bool insideWindow(double e, double az, double from, double to, double elevation) {
  if (!(e > 0.0) || !(e < elevation)) return false;
  // A range from 350 to 10 runs through north: 355 passes the first test and 5 the second. With
  // equal limits nothing is inside.
  return to < from ? (az > from || az < to) : (az > from && az < to);
}

bool excluded(const ScenarioControl& c, uint32_t system, uint16_t p) {
  switch (system) {
    case satSystemGps: return switchedOn(c.excludeGps, p);
    case satSystemGlonass: return switchedOn(c.excludeGlonass, p);
    case satSystemGalileo: return switchedOn(c.excludeGalileo, p);
    // Satellites 33 to 64 of this system use switches 1 to 32.
    case satSystemSim5: return p >= 32 && switchedOn(c.excludeSystem5, static_cast<uint16_t>(p - 32));
    default: return true;
  }
}

bool gpsL5On(const ScenarioControl& c, uint32_t system, uint16_t p) {
  return system == satSystemGps && c.gpsL5Switch && switchedOn(c.gpsL5Enable, p);
}

void listInBasePosition(uint16_t s, int slot, const SatObs& obs) {
  // Satellites past the end of this list are left out of it, and endEpoch limits the count to
  // match.
  if (slot >= basePosListSize) return;
  basePosRecs[s].satList2[slot] = obs.prn;
  basePosRecs[s].systems[slot] = obs.system;
}

// Stores the entry built for satellite index i: appended while the record has room; once it
// holds 44, it takes the place of the lowest satellite if it stands higher, and the satellite
// left out is lost (its next observation carries slips).
void storeObservation(uint16_t s, uint16_t n, uint16_t i, SatObs& obs) {
  EpochRec& epoch = epochOf(s, n);
  runState.records[s] = &epoch;
  // The address tells where the observation was built. An entry inside the record is already in
  // place and counting it is enough; one in the spare has to win a place.
  if (&obs != &runState.spare[s]) {
    listInBasePosition(s, epoch.satCount, obs);
    ++epoch.satCount;
    return;
  }
  int lowest = 0;
  for (int k = 1; k < maxEpochSats; ++k) {
    if (epoch.sats[k].elevation < epoch.sats[lowest].elevation) lowest = k;
  }
  // An equally high satellite does not displace one already stored, nor does one whose elevation
  // is NaN.
  if (!(obs.elevation > epoch.sats[lowest].elevation)) {
    // The slip step before this call has already cleared bits for an observation that is now not
    // delivered, so they are set again.
    runState.lossFlags[s][i] = allBands;
    return;
  }
  SatObs& left = epoch.sats[lowest];
  uint16_t leftIndex = simSatelliteIndex(left.system, left.prn);
  // simSatelliteIndex gives 0 outside the plan, and such a satellite has no loss flags to set.
  if (leftIndex > 0 && leftIndex < simSatelliteIndices) runState.lossFlags[s][leftIndex] = allBands;
  left = obs;
  listInBasePosition(s, lowest, obs);
}

void countSlips(uint16_t s, uint16_t i, SatObs& obs) {
  for (int b = 0; b < 3; ++b) obs.slipCounters[b] = runState.slipCount[b][s][i];
}

// Adds the pending slips to the signal flags, so staticSignalFlags has to run first; run
// afterwards, it would overwrite the slip bits. Band b has its signal flags at index 2 * b.
void staticSlips(uint16_t s, uint16_t i, SatObs& obs) {
  uint8_t f = runState.lossFlags[s][i];
  // Loss bits 1 and 2 move up to flag bits 2 and 4: f = 7 gives 0xF1 | 6 = 0xF7, and f = 0 leaves
  // 0xF1.
  obs.flags = static_cast<uint8_t>(observedFlags | (f & 3) * 2);
  if (f & 1) {
    obs.signalFlags[0] |= signalSlip;
    ++runState.slipCount[0][s][i];
  }
  if (f & 2) {
    obs.signalFlags[2] |= signalSlip;
    ++runState.slipCount[1][s][i];
  }
  if ((f & 4) && obs.signalFlags[4] != 0) {
    obs.signalFlags[4] |= signalSlip;
    ++runState.slipCount[2][s][i];
  }
  countSlips(s, i, obs);
  // The third band's bit goes too, even when that band is not tracked; lastSlips keeps it in that
  // case.
  runState.lossFlags[s][i] = 0;
}

// Signal flags of the last station: a band is 0 while not tracked, 0x2B with a pending slip
// (the band's counter counted and its loss bit cleared), else 0x23. Bands not tracked keep
// their loss bits.
void lastSlips(uint16_t s, uint16_t i, const ObservationInputs& in, SatObs& obs) {
  // A reference, because flagFor clears bits through it. obs.flags is therefore worked out first,
  // while the pending bits are still there.
  uint8_t& f = runState.lossFlags[s][i];
  obs.flags = static_cast<uint8_t>(observedFlags | (f & 3) * 2);
  const bool l1 = !runState.slipState[i][0];
  auto flagFor = [&](bool tracked, int band) -> uint8_t {
    if (!tracked) return 0;
    const uint8_t bit = static_cast<uint8_t>(1 << band);
    if (!(f & bit)) return signalTracked;
    ++runState.slipCount[band][s][i];
    f = static_cast<uint8_t>(f & ~bit);
    return signalTracked | signalSlip;
  };
  obs.signalFlags[0] = flagFor(l1, 0);
  const bool haveL1 = obs.signalFlags[0] != 0;
  // The second and third bands depend on the first: while slipState marks band 0, all three flags
  // are 0 and the loss bits wait.
  obs.signalFlags[2] = flagFor(haveL1 && !runState.slipState[i][1], 1);
  const bool l5 = haveL1 && !runState.slipState[i][2] && in.system != satSystemGlonass &&
                  (in.system != satSystemGps || gpsL5On(*in.control, in.system, in.p));
  obs.signalFlags[4] = flagFor(l5, 2);
  countSlips(s, i, obs);
}


void staticSignalFlags(const ObservationInputs& in, SatObs& obs) {
  obs.signalFlags[0] = signalTracked;
  obs.signalFlags[2] = signalTracked;
  const bool l5 = in.system == satSystemGalileo || gpsL5On(*in.control, in.system, in.p);
  obs.signalFlags[4] = l5 ? signalTracked : 0;
}

// control and station hold the decoded scenario, while controlCopy, stations and positions point
// at the caller's copies, which have to outlive the run.
struct RunContext {
  const SimPosition* positions;
  const SimControl* controlCopy;
  const SimStation* stations;
  ScenarioControl control;
  ScenarioStation station[simMaxStations];
  uint32_t rows;
  uint16_t n;
  uint16_t week;
  bool useEphDll;
  cTropoModel tropo;
  cIonoModel iono;
  EphDll ephDll{4};
};

// The result points into ctx and at signals instead of holding copies, so it can be used only
// while both live.
ObservationInputs inputsFor(RunContext& ctx, uint16_t s, uint16_t i, uint16_t p, uint32_t system,
                            const Signals& signals, double t, double satClock, double height) {
  ObservationInputs in{};
  in.control = &ctx.control;
  in.controlCopy = ctx.controlCopy;
  in.stationCopy = &ctx.stations[s];
  in.station = &ctx.station[s];
  in.signals = &signals;
  in.slipWindow = &runState.slipWindow;
  in.s = s;
  in.i = i;
  in.p = p;
  in.system = system;
  in.t = t;
  in.week = ctx.week;
  in.satClock = satClock;
  in.tropoHeight = height;
  in.tropo = &ctx.tropo;
  in.iono = &ctx.iono;
  return in;
}

// The first obstruction window, if any, that hides the last station's satellite.
bool blockedByObstruction(const ScenarioControl& c, const SatObs& obs) {
  for (int w = 0; w < c.obstructionCount; ++w) {
    const ObstructionWindow& win = c.obstructionWindows[w];
    if (insideWindow(obs.elevation, obs.azimuth, win.azimuthFrom, win.azimuthTo, win.elevation)) {
      return true;
    }
  }
  return false;
}

// Slip windows of the last station's satellite i: draws the satellite's uniforms, then starts
// or ends its slip events inside the first window that holds it.
void slipWindows(const ScenarioControl& c, uint16_t i, uint16_t last, const SatObs& obs,
                 bool blocked, double t) {
  // Called before the blocked test, so that the satellite's draws are made whether or not an
  // obstruction hides it.
  uint8_t inProgress = simCycleSlip(i, nullptr, t, nullptr, runState.slipState);
  if (blocked || c.slipWindowCount <= 0) return;
  for (int w = 0; w < c.slipWindowCount; ++w) {
    const SlipWindow& win = c.slipWindows[w];
    if (!insideWindow(obs.elevation, obs.azimuth, win.azimuthFrom, win.azimuthTo, win.elevation)) {
      continue;
    }
    // observeLast runs next and passes these values on through the slipWindow pointer in its
    // inputs.
    runState.slipWindow.inside = 1;
    runState.slipWindow.effects = win.effects;
    simCycleSlip(i, &runState.lossFlags[last][i], t, &runState.slipWindow, runState.slipState);
    return;
  }
  // An event still in progress outside every window ends here: the cleared states let lastSlips
  // track the bands again, while pending loss bits stay.
  if (inProgress) {
    for (int b = 0; b < 3; ++b) runState.slipState[i][b] = 0;
  }
}

void observeStatic(RunContext& ctx, uint16_t s, uint16_t i, uint16_t p, uint32_t system,
                   const Signals& signals, double t) {
  SatObs& obs = *entryFor(s, ctx.n);
  // A satellite turned away here is not counted, so the next one reuses its entry. The loss bits
  // make its next observation carry slips.
  if (obs.elevation < ctx.control.elevationMask || runState.outageActive[s]) {
    runState.lossFlags[s][i] = allBands;
    return;
  }
  ObservationInputs in = inputsFor(ctx, s, i, p, system, signals, t, runState.staticClocks[s],
                                   ctx.station[s].height);
  buildObservation(in, runState.staticEpochs[s], obs);
  staticSignalFlags(in, obs);
  staticSlips(s, i, obs);
  storeObservation(s, ctx.n, i, obs);
}

// Works like observeStatic, but with the clock and troposphere height of the last station.
// lastSlips writes the signal flags itself, so they need no separate step.
void observeLast(RunContext& ctx, uint16_t i, uint16_t p, uint32_t system, const Signals& signals,
                 double t, double lastClock, bool blocked) {
  const uint16_t last = static_cast<uint16_t>(ctx.n - 1);
  SatObs& obs = *entryFor(last, ctx.n);
  if (obs.elevation < ctx.control.elevationMask || runState.outageActive[last] || blocked) {
    runState.lossFlags[last][i] = allBands;
    return;
  }
  ObservationInputs in =
      inputsFor(ctx, last, i, p, system, signals, t, lastClock, runState.lastTropoHeight);
  buildObservation(in, runState.lastEpoch, obs);
  lastSlips(last, i, in, obs);
  storeObservation(last, ctx.n, i, obs);
}

// One satellite at one epoch, at every station.
void observeSatellite(RunContext& ctx, uint16_t i, uint16_t p, uint32_t system, double t) {
  const uint16_t nStatic = static_cast<uint16_t>(ctx.n - 1);
  const uint16_t last = nStatic;
  Signals signals{};
  simSignalSet(system, signals.f, signals.lambda, p, signals.types, signals.altTypes,
               signals.bands);
  // The entries are cleared because a satellite turned away earlier may have left its values in
  // them.
  SatObs* lastSat = entryFor(last, ctx.n);
  SatObs* staticSats[maxStatic];
  *lastSat = SatObs{};
  for (uint16_t s = 0; s < nStatic; ++s) {
    staticSats[s] = entryFor(s, ctx.n);
    *staticSats[s] = SatObs{};
  }
  Gps_Time gpsTime(0.0, ctx.week);
  double lastClock = 0.0;
  const SimStateStations at{&runState.lastEpoch, runState.staticEpochs, nStatic, lastSat,
                            staticSats, runState.staticClocks, &lastClock};
  const SimOrbitSource orbits{ctx.control.ephemerisTimeOffset, ctx.useEphDll,
                              ctx.control.noBroadcastEphemeris, &ctx.ephDll};
  auto state = [&] {
    return simSatelliteState(at, t, gpsTime, p, i, system, &runState.firstCall[p], orbits);
  };
  // Without a state no station gets the satellite, and its loss bits stay as they are.
  if (!state()) return;
  if (runState.firstCall[p]) {
    runState.firstCall[p] = 0;
    if (!state()) return;
  }
  // The angles come before any station observes, since the elevation mask and the windows read
  // them from the entries.
  satElevations(&runState.lastEpoch, runState.staticEpochs, ctx.n, lastSat, staticSats, 1);
  satAzimuths(&runState.lastEpoch, runState.staticEpochs, ctx.n, lastSat, staticSats);
  // The stations share one slipWindow. Clearing it here, and observing the static stations before
  // slipWindows runs, keeps the last station's slip effects out of their observations.
  runState.slipWindow.inside = 0;
  for (uint16_t s = 0; s < nStatic; ++s) observeStatic(ctx, s, i, p, system, signals, t);
  const bool blocked = blockedByObstruction(ctx.control, *lastSat);
  slipWindows(ctx.control, i, last, *lastSat, blocked, t);
  observeLast(ctx, i, p, system, signals, t, lastClock, blocked);
}

void observeSatellites(RunContext& ctx, double t) {
  uint16_t switchIndex = simFirstGalileoIndex;
  uint32_t system = satSystemGps;
  for (uint16_t i = 1, p = 1; i <= simLastSatelliteIndex; ++i, ++p) {
    // i counts through the whole plan and p within one system. At i = 33 the GPS satellites are
    // done and nextConstellation moves both on; as it changes i itself, the next line checks the
    // end of the plan again.
    if (i == switchIndex && nextConstellation(ctx.control, &i, &switchIndex, &p, &system)) break;
    if (i > simLastSatelliteIndex) break;
    if (excluded(ctx.control, system, p)) continue;
    observeSatellite(ctx, i, p, system, t);
  }
}

void writeToAll(int type, const void* record, const RunContext& ctx) {
  const void* records[simMaxStations];
  for (uint16_t s = 0; s < ctx.n; ++s) records[s] = record;
  writeSimOutput(records, ctx.n, type, nullptr, nullptr, ctx.control.outputMode,
                 ctx.control.noBroadcastEphemeris);
}

void writeRecords(int type, const RunContext& ctx) {
  writeSimOutput(runState.records, ctx.n, type, nullptr, nullptr, ctx.control.outputMode,
                 ctx.control.noBroadcastEphemeris);
}

const IonoUtcRec* ionoUtcIfPresent() { return ionoUtc1.present ? &ionoUtc1 : nullptr; }

// Gets every station ready before the first satellite is observed. Without a trajectory, t and the
// last station's position stay as the caller set them.
void startEpoch(RunContext& ctx, uint32_t k, bool trajectory, double* t) {
  for (uint16_t s = 0; s < ctx.n; ++s) {
    epochOf(s, ctx.n).satCount = 0;
    runState.records[s] = nullptr;
  }
  const uint16_t last = static_cast<uint16_t>(ctx.n - 1);
  if (trajectory) {
    ScenarioPosition row = readScenarioPosition(ctx.positions[k]);
    *t = row.timeOfWeek;
    runState.lastEpoch.stationPos[0] = row.x;
    runState.lastEpoch.stationPos[1] = row.y;
    runState.lastEpoch.stationPos[2] = row.z;
    runState.lastTropoHeight = row.height;
    // Degrees become half-circles: 45 gives 0.25.
    basePosRecs[last].latitude = row.latitude / 180.0;
    basePosRecs[last].longitude = row.longitude / 180.0;
    basePosRecs[last].height = row.height;
  }
  // Set anew at each epoch because endEpoch multiplies the clock by 1000 in place; otherwise the
  // factor would pile up.
  for (uint16_t s = 0; s < ctx.n; ++s) epochOf(s, ctx.n).clock = ctx.station[s].receiverClock;
  for (uint16_t s = 0; s < ctx.n; ++s) {
    // Follows the reading of the row because it needs the epoch's time. The observe functions test
    // the result for each satellite.
    runState.outageActive[s] = simOutage(&ctx.stations[s], s, runState.lossFlags[s], *t);
  }
}

void endEpoch(RunContext& ctx, double t) {
  // A run that passes the end of the week goes on in the next week.
  uint16_t week = ctx.week;
  // t is a copy, so the caller's time keeps counting from the starting week and the week is worked
  // out afresh at each epoch: 604805 s becomes 5 s of the next week.
  while (t >= gnss::secondsPerWeek) {
    t -= gnss::secondsPerWeek;
    week = static_cast<uint16_t>(week + 1);
  }
  runState.timeRecord.week = week;
  for (uint16_t s = 0; s < ctx.n; ++s) {
    EpochRec& epoch = epochOf(s, ctx.n);
    epoch.time = t * 1000.0;
    epoch.week = week;
    epoch.clock *= 1000.0;
    epoch.epochFlags = 0;
    basePosRecs[s].satCount = epoch.satCount < basePosListSize ? epoch.satCount : basePosListSize;
    basePosRecs[s].week = week;
  }
  writeRecords(simEpochRecord, ctx);
  // Cut to whole seconds: 5.9 s gives 5900 ms and then 5.
  runState.timeRecord.timeOfWeek = msOfWeekToU32(1000.0 * t) / 1000;
  writeToAll(simTimeRecord, &runState.timeRecord, ctx);
  const uint32_t lastTime = msOfWeekToU32(1000.0 * t);
  for (uint16_t s = 0; s < ctx.n; ++s) {
    basePosRecs[s].time = lastTime;
    // The pointers are reused for the position records, so the epoch records have to be written
    // before this loop. startEpoch sets them back to null.
    runState.records[s] = &basePosRecs[s];
  }
  writeRecords(simPositionRecord, ctx);
  // Station 0 decides the pacing for the whole run.
  if (simStreamPaced(ctx.station[0])) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    writeToAll(simIonoUtcRecord, ionoUtcIfPresent(), ctx);
  }
}

void resetRunState() {
  // Zero records hold every entry in place.
  std::memset(static_cast<void*>(&runState), 0, sizeof runState);
  // These fills have to follow the zeroing, which would undo them. With all loss bits set, a
  // satellite's first observation at a station carries slips.
  std::memset(runState.firstCall, 1, sizeof runState.firstCall);
  std::memset(runState.lossFlags, allBands, sizeof runState.lossFlags);
  // These marks live outside runState and would otherwise carry over from an earlier run.
  for (GpsEphEntry& entry : gpsEphTable) {
    entry.chosen = 0;
    entry.isNew = 0;
  }
  simResetEphemerisChoice();
}

KlobucharCoeffs klobucharOf(const IonoUtcRec& rec) {
  KlobucharCoeffs k{};
  // param holds the four alpha terms first and the four beta terms after them.
  for (int j = 0; j < 4; ++j) {
    k.alpha[j] = static_cast<float>(rec.param[j]);
    k.beta[j] = static_cast<float>(rec.param[4 + j]);
  }
  k.valid = 1;
  return k;
}

// The scenario's week wins when its low 16 bits are not 0. Otherwise the week comes from the
// ephemerides, or is 0 when the run does without them.
uint16_t runWeek(const ScenarioControl& c) {
  if (scenarioLow16(c.gpsWeek) != 0) return scenarioLow16(c.gpsWeek);
  if (c.noBroadcastEphemeris) return 0;
  return ephemerisWeek(0);
}

// Set-up before the epoch loop; false when an antenna error ends the run at once.
int16_t setUp(RunContext& ctx) {
  ctx.iono.SetCoefficients(klobucharOf(ionoUtc1));
  // Has to come before the steps that fill timeRecord and slipState, since it zeroes the whole of
  // runState.
  resetRunState();
  for (uint16_t s = 0; s < ctx.n; ++s) ctx.station[s] = readScenarioStation(ctx.stations[s]);
  ctx.week = runWeek(ctx.control);
  const ScenarioPosition row0 = readScenarioPosition(ctx.positions[0]);
  for (uint16_t s = 0; s < ctx.n; ++s) {
    BasePosRec& pos = basePosRecs[s];
    pos.latitude = ctx.station[s].latitude / 180.0;
    pos.longitude = ctx.station[s].longitude / 180.0;
    pos.height = ctx.station[s].height;
    pos.time = msOfWeekToU32(1000.0 * row0.timeOfWeek);
    pos.satCount = 1;
    pos.week = ctx.week;
    // A simulated station stands where it is said to: its position is a valid fix, so the
    // processing of its files can start from it.
    pos.posType = posTypeFix;
  }
  // A non-zero code is returned as it is, before the first dispatcher call, so the caller has no
  // output to close.
  int16_t antennas = simAntennaTables(ctx.stations, ctx.n, 0, 0.0, nullptr, nullptr);
  if (antennas != 0) return antennas;
  simObsError(ctx.controlCopy, nullptr, 0, 0, 0.0, -1, nullptr, nullptr);
  simOutage(nullptr, 0, nullptr, 0.0);
  simCycleSlip(0, nullptr, 0.0, nullptr, runState.slipState);
  runState.timeRecord.timeOfWeek = msOfWeekToU32(1000.0 * row0.timeOfWeek) / 1000;
  runState.timeRecord.week = ctx.week;
  // In the other cases utcOffset keeps the 0 from resetRunState.
  if (!ctx.control.noBroadcastEphemeris && ionoUtc1.present) {
    runState.timeRecord.utcOffset = scenarioLow16(ionoUtc1.param[11]);
  }
  if (ctx.control.orbitType != 0) {
    ctx.ephDll.SetOrbitType(ctx.control.orbitType);
    if (ctx.control.useOrbitPath && ctx.control.orbitPath) {
      ctx.ephDll.setOrbitPath(ctx.control.orbitPath);
    }
    ctx.useEphDll = true;
  }
  return 0;
}

}  // namespace

// Gives -1 for a refused scenario or a failed output, the code from setUp for an antenna error,
// and otherwise 0, also for a run stopped early. Two runs must not overlap, since runState and
// basePosRecs are shared.
int16_t runSimGenerator(SimPosition* positions, SimControl* control, SimStation* stations,
                        SimCounts* counts) {
  if (scenarioShapeRefusal[0] != '\0') {
    consolePrintf("Simulation scenario refused: %s\n", scenarioShapeRefusal);
    return -1;
  }
  if (!checkScenario(positions, control, stations, counts)) return -1;
  // make_unique value-initialises the context, so useEphDll is false unless setUp turns it on.
  auto owned = std::make_unique<RunContext>();
  RunContext& ctx = *owned;
  ctx.positions = positions;
  ctx.controlCopy = control;
  ctx.stations = stations;
  ctx.control = readScenarioControl(*control);
  ctx.rows = counts->simPositionCount;
  ctx.n = stationCount(counts);

  int16_t antennas = setUp(ctx);
  if (antennas != 0) return antennas;
  const int mode = ctx.control.outputMode;
  const uint8_t noEph = ctx.control.noBroadcastEphemeris;
  // When this opening call fails, the closing call is still made before the run ends.
  if (writeSimOutput(nullptr, ctx.n, 0, stations, nullptr, mode, noEph) == simOutputFailed) {
    uint32_t* counters = nullptr;
    writeSimOutput(nullptr, 0, 0, nullptr, &counters, mode, noEph);
    return -1;
  }
  if (!noEph) writeToAll(simIonoUtcRecord, ionoUtcIfPresent(), ctx);
  writeToAll(simIdentityRecord, &ionoUtc1, ctx);

  const ScenarioPosition row0 = readScenarioPosition(positions[0]);
  // Set once for the run: startEpoch resets counts and clocks but leaves the static positions
  // alone.
  for (uint16_t s = 0; s + 1 < ctx.n; ++s) {
    runState.staticEpochs[s].stationPos[0] = ctx.station[s].x;
    runState.staticEpochs[s].stationPos[1] = ctx.station[s].y;
    runState.staticEpochs[s].stationPos[2] = ctx.station[s].z;
  }
  runState.lastEpoch.stationPos[0] = row0.x;
  runState.lastEpoch.stationPos[1] = row0.y;
  runState.lastEpoch.stationPos[2] = row0.z;
  runState.lastTropoHeight = row0.height;

  const bool trajectory = ctx.rows > 1;
  const double dt = 1.0 / ctx.control.sampleRate;
  double t = row0.timeOfWeek;
  const double end = t + ctx.control.duration;
  // A trajectory takes one epoch per row and ignores the duration. Otherwise the end time is
  // included: 10 s at one sample per second gives 11 epochs, k = 0 to 10.
  for (uint32_t k = 0; trajectory ? k < ctx.rows : t <= end; ++k) {
    // Asked at each epoch when station 0 streams, else at every 50th from the first on. A non-zero
    // answer leaves the loop, and the closing call below still runs.
    if ((simStationStreams(ctx.station[0]) || k % pollEvery == 0) && simRunStatus()) break;
    startEpoch(ctx, k, trajectory, &t);
    observeSatellites(ctx, t);
    endEpoch(ctx, t);
    // Worked out from the start time instead of added up step by step, so rounding errors do not
    // build up over a long run.
    if (!trajectory) t = row0.timeOfWeek + (k + 1) * dt;
  }
  uint32_t* counters = nullptr;
  // A station file that did not get everything written to it has been named on the console.
  if (writeSimOutput(nullptr, 0, 0, nullptr, &counters, mode, noEph) == simOutputFailed) return -1;
  return 0;
}
