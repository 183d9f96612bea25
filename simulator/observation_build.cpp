/*
 * Builds one simulated observation as a running sum: the geometric range and clocks assign the
 * code and phase fields, then each error step adds its share in place. Only the L1 code is a full
 * range; the L2 and L5 codes are offsets from it, so an effect equal on all bands goes into l1Code
 * alone, and one that differs by band also changes the offsets. Phases are in cycles of their own
 * band and run opposite to the range. The entry's elevation and azimuth must be set beforehand,
 * and the antenna tables built.
 */
#include "simulator/observation_build.h"

#include <cmath>

#include "h/eph_dll_types.h"
#include "h/gnss_codes.h"
#include "h/gnss_constants.h"
#include "processor/geometry/double_differences.h"
#include "simulator/signal_plan.h"

namespace {

constexpr double degToRad = 0.017453292519943295;

// Code and phase of every band from the geometric range and the clocks.
void geometricObservation(const ObservationInputs& in, EpochRec& epoch, SatObs& obs) {
  const Signals& sig = *in.signals;
  const double rho = satRange(&epoch, &obs);
  // In metres: a receiver clock ahead by one microsecond lengthens the code by about 299.8 m,
  // while the satellite clock and the relativistic term shorten it.
  const double clockTerm = gnss::speedOfLight * (epoch.clock - in.satClock - obs.relativistic);
  obs.l1Code = rho + clockTerm;
  obs.l2CodeOffset = 0.0;
  obs.l5CodeOffset = 0.0;
  obs.l1Phase = -(rho + clockTerm) / sig.lambda[0];
  // A wavelength of 0 marks a band the system lacks; its phase starts at 0 instead of dividing by
  // zero. The first band has no such check, so lambda[0] must never be 0.
  obs.l2Phase = sig.lambda[1] != 0.0 ? -(rho + clockTerm) / sig.lambda[1] : 0.0;
  obs.l5Phase = sig.lambda[2] != 0.0 ? -(rho + clockTerm) / sig.lambda[2] : 0.0;
}

// Noise of the codes (kinds 0 to 2) and phases (3 to 5) of the bands, drawn in the order
// 0, 3, 1, 4, 2, 5.
void addNoise(const ObservationInputs& in, SatObs& obs) {
  // The kinds share one random generator, so another order would give other errors for the same
  // seed. Kinds 2 and 5 are requested even for a satellite without a third band.
  static const int drawOrder[6] = {0, 3, 1, 4, 2, 5};
  double err[6], var[6] = {0, 0, 0, 0, 0, 0};
  for (int kind : drawOrder) {
    err[kind] = simObsError(in.controlCopy, in.stationCopy, in.i, in.s, obs.elevation, kind,
                            in.slipWindow, &var[kind]);
  }
  const double k = in.control->l2PhaseNoiseCorrelation;
  // Correlated with the L1 phase noise, scaled by the ratio of their standard deviations.
  if (k != 0.0 && var[3] > 0.0 && var[4] >= 0.0 && std::fabs(k) <= 1.0) {
    // The weights k and sqrt(1 - k * k) keep the L2 variance unchanged: with k = 0.6 and equal
    // variances the error is 0.6 of the L1 error plus 0.8 of its own, and 0.36 + 0.64 = 1. Beyond
    // 1 in size, k would put a negative number under the root, hence the test above.
    err[4] = k * err[3] * std::sqrt(var[4] / var[3]) + std::sqrt(1.0 - k * k) * err[4];
  }
  obs.l1Code += err[0];
  obs.l1Phase += err[3];
  // Taking err[0] off again leaves the full L2 code, l1Code plus this offset, with err[1] alone.
  obs.l2CodeOffset += err[1] - err[0];
  obs.l2Phase += err[4];
  obs.l5CodeOffset += err[2] - err[0];
  obs.l5Phase += err[5];
}

// Antenna phase centre: GPS cycles, scaled to the system's wavelengths.
void addAntenna(const ObservationInputs& in, SatObs& obs) {
  const Signals& sig = *in.signals;
  double a1 = 0.0, a2 = 0.0;
  // The null station list selects the lookup instead of a rebuild.
  simAntennaTables(nullptr, 0, in.s, obs.elevation, &a1, &a2);
  if (in.system != satSystemGps) {
    // The correction in metres stays the same; only the length of the cycle changes.
    a1 *= gnss::gpsL1Wavelength / sig.lambda[0];
    a2 = sig.lambda[1] != 0.0 ? a2 * gnss::gpsL2Wavelength / sig.lambda[1] : 0.0;
  }
  obs.l1Phase -= a1;
  obs.l2Phase -= a2;
  obs.l1Code += a1 * sig.lambda[0];
  obs.l2CodeOffset += a2 * sig.lambda[1] - a1 * sig.lambda[0];
}

void addTroposphere(const ObservationInputs& in, SatObs& obs) {
  if (in.control->troposphereOff) return;
  const Signals& sig = *in.signals;
  double delay = 0.0, rate = 0.0, wet = 0.0;
  in.tropo->GetDelay(static_cast<float>(obs.elevation), in.tropoHeight, delay, rate, wet);
  double d = delay * in.station->troposphereScale;
  obs.tropoDelay = d;
  // The delay is equal on all bands, so the L2 and L5 code offsets stay as they are, while each
  // phase takes it in its own cycles.
  obs.l1Code += d;
  obs.l1Phase -= d / sig.lambda[0];
  if (sig.lambda[1] != 0.0) obs.l2Phase -= d / sig.lambda[1];
  if (sig.lambda[2] != 0.0) obs.l5Phase -= d / sig.lambda[2];
}

void addIonosphere(const ObservationInputs& in, SatObs& obs) {
  if (in.control->ionosphereOff) return;
  const Signals& sig = *in.signals;
  cGpsTime time;
  time.Set(in.week, in.t);
  double delay = 0.0, second = 0.0;
  uint32_t third = 0;
  in.iono->GetDelay(time, static_cast<float>(obs.azimuth * degToRad),
                    static_cast<float>(obs.elevation * degToRad), in.station->latitude * degToRad,
                    in.station->longitude * degToRad, delay, second, third);
  double iono = delay;
  if (in.system != satSystemGps) {
    // Ionospheric delay goes with 1/f², so the model's delay, taken as that of GPS L1, is rescaled
    // to the system's first frequency.
    iono *= (gnss::gpsL1Frequency / sig.f[0]) * (gnss::gpsL1Frequency / sig.f[0]);
  }
  iono *= in.station->ionosphereScale;
  // A ratio of 0 stands for a missing band and makes its terms below vanish. For GPS L1 over L2
  // the ratio is 77/60 and its square about 1.647, so 1 m on L1 adds about 0.647 m to the L2
  // offset.
  const double r2 = sig.f[1] != 0.0 ? sig.f[0] / sig.f[1] : 0.0;
  const double r3 = sig.f[2] != 0.0 ? sig.f[0] / sig.f[2] : 0.0;
  obs.l1Code += iono;
  if (r2 != 0.0) obs.l2CodeOffset += (r2 * r2 - 1.0) * iono;
  if (r3 != 0.0) obs.l5CodeOffset += (r3 * r3 - 1.0) * iono;
  // The ionosphere delays the code but advances the phase, hence a plus here where the troposphere
  // has a minus. For L2, r2² * iono metres over a wavelength of r2 * lambda[0] shortens to r2 *
  // iono / lambda[0].
  obs.l1Phase += iono / sig.lambda[0];
  obs.l2Phase += r2 * iono / sig.lambda[0];
  obs.l5Phase += r3 * iono / sig.lambda[0];
}

// Satellite identity, the GLONASS code biases and the raw elevation.
void setIdentity(const ObservationInputs& in, SatObs& obs) {
  if (in.signals->f[2] == 0.0) {  // no third band (GLONASS): no L5 fields
    obs.l5Phase = 0.0;
    obs.l5CodeOffset = 0.0;
  }
  obs.tableIndex = static_cast<uint8_t>(in.p);
  obs.prn = static_cast<uint8_t>(in.p);
  obs.system = in.system;
  if (in.system == satSystemGlonass) {
    obs.channel = static_cast<int8_t>(glonassChannel(in.p));
    const double* bias = in.station->glonassCodeBias;
    obs.l1Code -= bias[0];
    // The offset takes the difference of the biases because l1Code has already lost bias[0]; the
    // full L2 code thus loses just bias[1].
    obs.l2CodeOffset -= bias[1] - bias[0];
    obs.l5CodeOffset -= bias[2] - bias[0];
  }
  const double e = obs.elevation;
  // Bounded before the conversion, then rounded to the nearest degree: 45.5 gives 46, -3 gives 0.
  // A NaN becomes 0 through fmax.
  obs.rawElevation = static_cast<uint16_t>(std::floor(std::fmin(std::fmax(e, 0.0), 90.0) + 0.5));
  obs.rawAzimuth = 0;
}

// Signal strengths, code type and the signal words of the bands.
void setSignals(const ObservationInputs& in, SatObs& obs) {
  const Signals& sig = *in.signals;
  const ScenarioControl& c = *in.control;
  const ScenarioStation& st = *in.station;
  const double e = obs.elevation;
  // A fixed value other than 0 replaces both the elevation model and the station's offset; 0
  // selects the model.
  obs.l1Snr = c.fixedCn0L1 != 0.0 ? c.fixedCn0L1 : simCn0(e, 0) + st.cn0Offset[0];
  obs.l2Snr = c.fixedCn0L2 != 0.0 ? c.fixedCn0L2 : simCn0(e, 1) + st.cn0Offset[1];
  obs.l5Snr = c.fixedCn0L5 != 0.0 ? c.fixedCn0L5 : simCn0(e, 4) + st.cn0Offset[2];
  obs.doppler = 0.0;
  obs.spare17 = 0.0;
  obs.codeType = 4;
  for (int b = 0; b < 4; ++b) {
    obs.signalCodes[b] = sig.types[b];
    obs.bands[b] = sig.bands[b];
  }
  // The second band's alternative word is considered only when the first band's has been taken.
  if (in.system == satSystemGps && c.l1AltCodeSwitch && switchedOn(c.l1AltCode, in.p)) {
    obs.signalCodes[0] = sig.altTypes[0];
    if (c.l2AltCodeSwitch && switchedOn(c.l2AltCode, in.p)) obs.signalCodes[1] = sig.altTypes[1];
  }
}

}  // namespace

bool switchedOn(const double* perSatellite, uint16_t p) {
  return p < simSatelliteSlots && scenarioTruncated(perSatellite[p], -32768, 32767) != 0;
}

// geometricObservation assigns and must come first. setIdentity must follow the error steps, since
// it clears the L5 sums they may have added to.
void buildObservation(const ObservationInputs& in, EpochRec& epoch, SatObs& obs) {
  geometricObservation(in, epoch, obs);
  addNoise(in, obs);
  addAntenna(in, obs);
  addTroposphere(in, obs);
  addIonosphere(in, obs);
  setIdentity(in, obs);
  setSignals(in, obs);
}
