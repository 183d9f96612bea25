/*
 * Computes where an ephemeris puts a satellite, with its velocity and clock offset, and adjusts
 * stored satellite positions for signal timing. ephSatPosition solves Kepler's equation, adds the
 * harmonic corrections in the orbit plane, then turns the result into Earth-fixed axes. The two
 * correction functions take a velocity from the caller and write into the target record. Orbit
 * angles stay in semicircles until their sine and cosine are taken, while the rates are in radians
 * per second.
 */
#include "processor/geometry/broadcast_orbits.h"

#include <cmath>

#include "h/gnss_constants.h"

using namespace broadcast;

// Folds once only, so dt must lie within one and a half weeks of zero. Example: t = 10 and a
// reference of 600000 give -599990, which becomes 4810, a time just after the week change.
double foldHalfWeek(double dt) {
  if (dt > gnss::secondsPerHalfWeek) return dt - gnss::secondsPerWeek;
  if (dt < -gnss::secondsPerHalfWeek) return dt + gnss::secondsPerWeek;
  return dt;
}

void sinCosSemicircle(double x, double* sinX, double* cosX) {
  *sinX = std::sin(gnss::pi * x);
  *cosX = std::cos(gnss::pi * x);
}

namespace {

// sin and cos of a + b from those of a and b.
void angleSum(double sa, double ca, double sb, double cb, double* s, double* c) {
  *s = sa * cb + ca * sb;
  *c = ca * cb - sa * sb;
}

// Eccentric anomaly (semicircles) of mean anomaly m: fixed start and five Newton steps.
double eccentricAnomaly(double m, double e) {
  // Kepler's equation divided by pi: with the angles in semicircles the eccentricity term needs e
  // / pi, while the derivative below keeps plain e because the sine's inner factor pi cancels it.
  const double ePrime = e / gnss::pi;
  double ea = (1.0 + 0.297927 * ePrime) * m * (1.0 + e * (0.0067333333333 - 0.001683333333 * m * m));
  for (int i = 0; i < 5; ++i) {
    double s, c;
    sinCosSemicircle(ea, &s, &c);
    ea -= (ea - m - ePrime * s) / (1.0 - e * c);
  }
  return ea;
}

}  // namespace

uint8_t ephSatPosition(uint8_t sv, const EphRec& eph, double t, uint8_t velocity, double* x,
                       double* y, double* z, double* vx, double* vy, double* vz) {
  if (!ephRecordOf(sv, eph)) return 0;
  const double e = eph.e;
  const double a = eph.sqrtA * eph.sqrtA;
  const double tk = foldHalfWeek(t - eph.toe);
  // The broadcast correction deltaN is added in semicircles per second, the unit of the computed
  // mean motion.
  const double n = kSqrtMuOverPi / (a * eph.sqrtA) + eph.deltaN;
  const double m = n * tk + eph.m0;

  double sinE, cosE;
  sinCosSemicircle(eccentricAnomaly(m, e), &sinE, &cosE);
  const double oneMinusECosE = 1.0 - e * cosE;
  const double sqrt1e2 = std::sqrt(1.0 - e * e);
  const double sinNu = sqrt1e2 * sinE / oneMinusECosE;
  const double cosNu = (cosE - e) / oneMinusECosE;
  double sinW, cosW;
  sinCosSemicircle(eph.omega, &sinW, &cosW);
  double sin2Phi, cos2Phi;
  // Double-angle formulas on both inputs give the sine and cosine of twice the argument of
  // latitude without further trigonometric calls.
  angleSum(2 * sinNu * cosNu, cosNu * cosNu - sinNu * sinNu, 2 * sinW * cosW,
           cosW * cosW - sinW * sinW, &sin2Phi, &cos2Phi);

  // du and di are in semicircles, dr is in metres; all three vary with twice the uncorrected
  // argument of latitude.
  const double du = eph.cus * sin2Phi + eph.cuc * cos2Phi;
  const double dr = eph.crc * cos2Phi + eph.crs * sin2Phi;
  const double di = eph.cic * cos2Phi + eph.cis * sin2Phi;
  double sinPhi, cosPhi, sinDu, cosDu, sinU, cosU;
  angleSum(sinNu, cosNu, sinW, cosW, &sinPhi, &cosPhi);
  sinCosSemicircle(du, &sinDu, &cosDu);
  angleSum(sinPhi, cosPhi, sinDu, cosDu, &sinU, &cosU);

  const double r = a * oneMinusECosE + dr;
  const double inc = eph.i0 + di + eph.idot * tk;
  const double xp = r * cosU, yp = r * sinU;
  // The node is reckoned from the rotating Earth, so the Earth's turn is taken off both for tk and
  // for the time from the start of the week to toe.
  const double node = (eph.omegaDot - kEarthRateSemicircles) * tk + eph.omega0 -
                      kEarthRateSemicircles * eph.toe;
  double sinI, cosI, sinO, cosO;
  sinCosSemicircle(inc, &sinI, &cosI);
  sinCosSemicircle(node, &sinO, &cosO);
  *x = xp * cosO - yp * cosI * sinO;
  *y = xp * sinO + yp * cosI * cosO;
  *z = yp * sinI;
  // Without velocity the vx, vy and vz outputs are left untouched.
  if (!velocity) return 1;

  // Rates in radians per second.
  const double eDot = gnss::pi * n / oneMinusECosE;
  // Where sinNu is 0 (perigee and apogee) the first form would divide zero by zero; the second is
  // its algebraic equal without that division.
  const double nuDot = sinNu != 0.0
                           ? eDot * sinE * std::pow(1.0 + e * cosNu, 2) / ((1.0 - e * e) * sinNu)
                           : eDot * sqrt1e2 / oneMinusECosE;
  const double duDot = 2.0 * gnss::pi * nuDot * (eph.cus * cos2Phi - eph.cuc * sin2Phi);
  const double drDot = 2.0 * nuDot * (eph.crs * cos2Phi - eph.crc * sin2Phi);
  const double diDot = 2.0 * gnss::pi * nuDot * (eph.cis * cos2Phi - eph.cic * sin2Phi);
  const double rDot = a * e * eDot * sinE + drDot;
  const double uDot = nuDot + duDot;
  const double iDot = gnss::pi * eph.idot + diDot;
  const double xpDot = rDot * cosU - r * uDot * sinU;
  const double ypDot = rDot * sinU + r * uDot * cosU;
  const double nodeDot = gnss::pi * (eph.omegaDot - kEarthRateSemicircles);
  // p and q gather the velocity terms along and across the node direction, so the last rotation by
  // the node angle is shared by vx and vy.
  const double p = xpDot - yp * cosI * nodeDot;
  const double q = yp * iDot * sinI - nodeDot * xp - ypDot * cosI;
  *vx = p * cosO + q * sinO;
  *vy = p * sinO - q * cosO;
  *vz = ypDot * sinI + yp * iDot * cosI;
  return 1;
}

void ephSatClock(const EphRec& eph, double t, double* clock) {
  // The clock polynomial counts from toc, not from the orbit's toe.
  const double dt = foldHalfWeek(t - eph.toc);
  *clock = (eph.af2 * dt + eph.af1) * dt + eph.af0;
}

void lightTimeCorrect(const EpochRec*, const EpochRec*, const SatObs* source, SatObs* target,
                      double vx, double vy, double vz) {
  // A longer code at the target means an earlier transmit time. Example: 299792.458 m more is
  // 0.001 s, so at vx = 3000 m/s the x coordinate goes back by 3 m.
  const double dtau = (target->l1Code - source->l1Code) / gnss::speedOfLight;
  const double v[3] = {vx, vy, vz};
  for (int i = 0; i < 3; ++i) target->satPos[i] = source->satPos[i] - v[i] * dtau;
  target->af1 = source->af1;
}

void earthRotationCorrect(const EpochRec*, const EpochRec*, const SatObs* source, SatObs* target,
                          double vx, double vy, double vz, double dt, double tau) {
  const double v[3] = {vx, vy, vz};
  double p[3];
  // The moved position is held in p because the relativistic term needs it before the rotation,
  // and because satPos[1] needs the unrotated x after satPos[0] is written.
  for (int i = 0; i < 3; ++i) p[i] = source->satPos[i] - v[i] * dt;
  target->relativistic = gnss::relativisticFactor * (p[0] * vx + p[1] * vy + p[2] * vz);
  // Example: tau = 0.07 s turns the axes by about 5.1e-6 rad, some 130 m at 26,000 km from the
  // axis.
  const double theta = gnss::earthRotationRate * tau;
  const double c = std::cos(theta), s = std::sin(theta);
  target->satPos[0] = p[0] * c + p[1] * s;
  target->satPos[1] = p[1] * c - p[0] * s;
  target->satPos[2] = p[2];
  target->iode = source->iode;
  target->iodc = source->iodc;
}
