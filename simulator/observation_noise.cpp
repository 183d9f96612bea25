// Code and phase noise: elevation-dependent white noise plus a first-order Gauss-Markov process.
#include <cmath>
#include <cstring>

#include "h/gnss_constants.h"
#include "platform/msvc_rand.h"
#include "simulator/observation_errors.h"

namespace {

// Below the knee E the mapping 1/sin(e) goes on as its tangent at E.
struct Continuation {
  // The slope is per radian. The line is computed at first use and kept until the reset clears the
  // flag.
  double slope, intercept;
  bool computed;
};

// expBeta and phi belong to the stored correlationTime; zeroed memory means nothing is computed
// yet.
struct KindState {
  double correlationTime;
  double expBeta, phi;
  Continuation white, gaussMarkov;
};

double gaussMarkovValue[simMaxStations][simObservableKinds][simSatelliteIndices];
KindState kindState[simMaxStations][simObservableKinds];

// The tangent keeps the mapping finite at the horizon. With a knee of 30 degrees the slope is
// about -3.464 and the intercept 3.814, so the mapping is 2 at the knee and 3.814 at elevation 0,
// where 1/sin(e) would be infinite.
double elevationMapping(double e, double factor, double knee, Continuation& line) {
  if (factor == 0) return 0.0;
  double eRadians = e * gnss::pi / 180.0;
  if (e >= knee) return 1.0 / std::sin(eRadians);
  if (!line.computed) {
    double k = knee * gnss::degreesToRadians;
    double sinK = std::sin(k);
    line.slope = -std::cos(k) / (sinK * sinK);
    line.intercept = 1.0 / sinK - line.slope * k;
    line.computed = true;
  }
  return line.slope * eRadians + line.intercept;
}

void resetNoise(const SimControl& control) {
  std::memset(gaussMarkovValue, 0, sizeof gaussMarkovValue);
  std::memset(kindState, 0, sizeof kindState);
  msvcSrand(controlRandomSeed(control));
}

// Scales the Gauss-Markov part inside a slip window: phase kinds by values 4 and 5, code kinds
// by values 6 and 7.
void applySlipWindow(GaussMarkovParams& gm, int kind, const SlipWindowParams* window) {
  if (!window || !window->inside) return;
  bool phase = kind >= 3;
  double noise = phase ? window->effects.phaseNoiseScale : window->effects.codeNoiseScale;
  double time = phase ? window->effects.phaseTimeScale : window->effects.codeTimeScale;
  // Scaling both terms scales the whole sigma at every elevation. The knee is left alone, so the
  // cached tangent holds inside a window too.
  gm.sigma0 *= noise;
  gm.elevationFactor *= noise;
  gm.correlationTime *= time;
}

void cacheCorrelation(KindState& state, double tau, double sampleRate) {
  // Recomputes when tau changes, as on entering or leaving a slip window that scales it. The
  // sample rate is not compared, so it must stay the same between resets.
  if (state.phi != 0 && tau == state.correlationTime) return;
  state.correlationTime = tau;
  double beta = -(1.0 / sampleRate) / tau;
  state.expBeta = std::exp(beta);
  // Keeps expBeta² + phi² = 1, so the process settles at variance sigma². One sample per second
  // and tau = 100 s give expBeta of about 0.990 and phi of about 0.141.
  state.phi = std::sqrt(1.0 - std::exp(2.0 * beta));
}

}  // namespace

double simUniform() { return msvcRand() / static_cast<double>(msvcRandMax); }

// Twelve uniforms have mean 6 and variance 1, so the result has mean 0, variance near 1 and never
// leaves -6 to 6.
double simGaussian() {
  double sum = 0.0;
  for (int k = 0; k < 12; ++k) sum += simUniform();
  return sum - 6.0;
}

double simObsError(const SimControl* control, const SimStation* station, uint16_t i, uint16_t s,
                   double e, int kind, const SlipWindowParams* slipWindow, double* variance) {
  // Cleared before the checks, so a rejected call reports zero variance along with zero error.
  if (variance) *variance = 0.0;
  if (kind == -1) {
    if (control) resetNoise(*control);
    return 0.0;
  }
  if (!control || !station || kind < 0 || kind >= simObservableKinds || s >= simMaxStations ||
      i >= simSatelliteIndices) {
    return 0.0;
  }
  KindState& state = kindState[s][kind];
  WhiteNoiseParams w = stationWhiteNoise(*station, kind);
  GaussMarkovParams gm = stationGaussMarkov(*station, kind);
  applySlipWindow(gm, kind, slipWindow);

  double sigmaWhite =
      w.sigma0 + w.elevationFactor * elevationMapping(e, w.elevationFactor, w.elevationKnee,
                                                      state.white);
  // A zero sigma draws nothing, which shifts the random sequence for all later calls.
  double white = sigmaWhite != 0 ? sigmaWhite * simGaussian() : 0.0;

  double sigmaGm = gm.sigma0;
  double markov = 0.0;
  if (gm.correlationTime != 0) {
    cacheCorrelation(state, gm.correlationTime, controlSampleRate(*control));
    sigmaGm = gm.sigma0 + gm.elevationFactor * elevationMapping(e, gm.elevationFactor,
                                                                gm.elevationKnee,
                                                                state.gaussMarkov);
    double& x = gaussMarkovValue[s][kind][i];
    // Each call moves the process on by one sample interval, whatever time has passed, so a
    // satellite's kind should be asked for once per epoch. It starts from 0 after a reset and
    // grows towards its full spread.
    x = state.expBeta * x + simGaussian() * sigmaGm * state.phi;
    markov = x;
  }
  if (variance) *variance = sigmaWhite * sigmaWhite + sigmaGm * sigmaGm;
  return white + markov;
}
