/*
 * Computes the broadcast ionosphere delay in metres from eight coefficients held by the model
 * object. GetDelay finds where the signal crosses the ionosphere, derives the local time and
 * geomagnetic latitude there, evaluates a daytime cosine over a constant night level, and scales
 * the result by the slant factor.
 */
#include "processor/geometry/ionosphere.h"

#include <cmath>
#include <cstring>

#include "h/gnss_constants.h"

namespace {
const double kNightDelay = 5e-9;

double polynomial(const float c[4], double x) {
  return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
}
}  // namespace

double initIonoPhaseBound() { return std::sqrt(2.0 * (3.0 - std::sqrt(3.0))); }

double ionoPhaseBound = initIonoPhaseBound();

cIonoModel::cIonoModel() { std::memset(&coeffs, 0, sizeof coeffs); }

cIonoModel::cIonoModel(const KlobucharCoeffs& c) : coeffs(c) {}

cIonoModel::~cIonoModel() = default;

void cIonoModel::SetCoefficients(const KlobucharCoeffs& c) { coeffs = c; }

bool cIonoModel::IsInvalid() const { return coeffs.valid == 0; }

double klobucharObliquity(float elevation) {
  const double e = elevation / M_PI;
  return 1.0 + 16.0 * std::pow(0.53 - e, 3);
}

bool cIonoModel::GetDelay(cGpsTime time, float azimuth, float elevation, double latitude,
                          double longitude, double& delay, double& second, uint32_t& third) {
  delay = 0.0;
  second = 0.0;
  third = 1;
  // The outputs are already set, so a refused call leaves a delay of 0. The elevation limit also
  // keeps e + 0.11 below well above zero.
  if (coeffs.valid == 0 || elevation <= -0.0157f) return false;

  const double e = elevation / M_PI;  // semicircles from here on
  const double psi = 0.0137 / (e + 0.11) - 0.022;
  double phiI = latitude / M_PI + psi * std::cos(azimuth);
  // Limiting the latitude to 0.416 semicircles, about 75 degrees, keeps the cosine in the
  // longitude division away from zero.
  if (phiI > 0.416) phiI = 0.416;
  if (phiI < -0.416) phiI = -0.416;
  const double lambdaI = longitude / M_PI + psi * std::sin(azimuth) / std::cos(phiI * M_PI);
  const double phiM = phiI + 0.064 * std::cos((lambdaI - 1.617) * M_PI);

  double t = std::fmod(43200.0 * lambdaI + time.seconds, 86400.0);
  // fmod keeps the sign of its dividend: longitude -0.5 at second 0 gives -21600, which becomes
  // 64800.
  if (t < 0.0) t += 86400.0;

  const double obliquity = klobucharObliquity(elevation);
  double amp = polynomial(coeffs.alpha, phiM);
  if (amp < 0.0) amp = 0.0;
  double per = polynomial(coeffs.beta, phiM);
  if (per < 72000.0) per = 72000.0;

  // Phase from the 14 h peak, the local-time difference taken within +-12 hours.
  double dt = t - 50400.0;
  // Only the lower side can leave the range, as t below 86400 gives dt below 36000. At t = 3600,
  // dt goes from -46800 to 39600.
  if (dt < -43200.0) dt += 86400.0;
  const double x = 2.0 * M_PI * dt / per;

  double vertical = kNightDelay;
  if (std::fabs(x) < ionoPhaseBound) {
    const double x2 = x * x;
    vertical += amp * ((x2 / 24.0 - 0.5) * x2 + 1.0);
  }
  delay = gnss::speedOfLight * obliquity * vertical;
  return true;
}
