#include "processor/survey/observation_screening.h"

#include <cmath>
#include <initializer_list>

#include "h/gnss_constants.h"
#include "h/sat_index.h"

namespace {


// Pseudoranges from a receiver on or near the Earth: from a satellite at the zenith seen from a
// few hundred km up to one a little below the horizon, with room for the satellite clock.
struct RangeWindow {
  double low, high;  // m
};

RangeWindow rangeWindowOf(uint32_t system) {
  switch (system) {
    case satSystemGps:
      return {18.0e6, 28.0e6};  // orbit radius 26 560 km
    case satSystemGlonass:
      return {17.0e6, 27.0e6};  // 25 510 km
    case satSystemGalileo:
      return {21.5e6, 31.0e6};  // 29 600 km
    default:
      return {17.0e6, 42.5e6};  // up to a geostationary orbit
  }
}

bool codeInRange(double code, uint32_t system, double clockMs) {
  RangeWindow w = rangeWindowOf(system);
  double clockRange = std::fabs(clockMs) * 1e-3 * gnss::speedOfLight;
  return code >= w.low - clockRange && code <= w.high + clockRange;
}

bool allFinite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// A code the observation claims or holds (a receiver writes 0 for a code it does not have).
bool codeClaimed(const SatObs& obs) { return obs.l1Code != 0.0 || (obs.flags & obsL1CodeValid); }

bool l1Measurable(const SatObs& obs, double clockMs) {
  if (!allFinite({obs.l1Code, obs.l1Phase, obs.doppler, obs.l1Snr})) return false;
  if ((obs.flags & obsL1PhaseValid) && obs.l1Phase == 0.0) return false;
  return !codeClaimed(obs) || codeInRange(obs.l1Code, obs.system, clockMs);
}

bool l2Measurable(const SatObs& obs, double clockMs) {
  if (!allFinite({obs.l2Phase, obs.l2CodeOffset, obs.l2Snr})) return false;
  if (obs.l2Phase == 0.0) return false;
  return !codeClaimed(obs) || codeInRange(obs.l1Code + obs.l2CodeOffset, obs.system, clockMs);
}

// The record-27 signals the epoch layout keeps beside L1 and L2: a non-finite value makes the
// signal missing.
void clearUnmeasurableSignal(double* values[3], uint8_t& signalFlags) {
  if (allFinite({*values[0], *values[1], *values[2]})) return;
  for (int k = 0; k < 3; ++k) *values[k] = 0.0;
  signalFlags = 0;
}

void clearOtherSignals(SatObs& obs) {
  double* l1p[3] = {&obs.l1PCode, &obs.l1PPhase, &obs.l1PSnr};
  double* l2c[3] = {&obs.l2cSnr, &obs.l2cPhase, &obs.l2cCodeOffset};
  double* l5[3] = {&obs.l5Snr, &obs.l5Phase, &obs.l5CodeOffset};
  clearUnmeasurableSignal(l1p, obs.signalFlags[1]);
  clearUnmeasurableSignal(l2c, obs.signalFlags[3]);
  clearUnmeasurableSignal(l5, obs.signalFlags[4]);
  if (!std::isfinite(obs.spare17)) obs.spare17 = 0.0;
}

ObservationDrops drops[2];

}  // namespace

bool measurableClock(double clockMs) { return std::isfinite(clockMs); }

ObservationVerdict screenObservation(SatObs& obs, double clockMs) {
  if (!l1Measurable(obs, clockMs)) return ObservationVerdict::dropped;
  clearOtherSignals(obs);
  if (!(obs.flags & obsL2Present) || l2Measurable(obs, clockMs)) return ObservationVerdict::kept;
  obs.flags &= static_cast<uint8_t>(~(obsL2Present | obsL2Valid | obsL2Slip));
  obs.l2Snr = obs.l2Phase = obs.l2CodeOffset = 0.0;
  obs.signalFlags[2] = 0;
  return ObservationVerdict::l2Dropped;
}

ObservationDrops& observationDropsOf(uint16_t station) { return drops[station ? 1 : 0]; }

void screenEpochSatellites(EpochRec& epoch, uint16_t station,
                           const std::function<void(const SatObs&, bool whole)>& markSlip) {
  for (int k = 0; k < epoch.satCount;) {
    SatObs& obs = epoch.sats[k];
    ObservationVerdict verdict = screenObservation(obs, epoch.clock);
    if (verdict == ObservationVerdict::kept) {
      ++k;
      continue;
    }
    ++observationDropsOf(station).observations;
    bool whole = verdict == ObservationVerdict::dropped;
    markSlip(obs, whole);
    if (!whole) {
      ++k;
      continue;
    }
    if (obs.system == satSystemGlonass && epoch.gloCount) --epoch.gloCount;
    for (int later = k; later + 1 < epoch.satCount; ++later) epoch.sats[later] = epoch.sats[later + 1];
    epoch.sats[--epoch.satCount] = SatObs{};
  }
}
