/*
 * Computes elevation and azimuth for one satellite at several stations and stores them in each
 * station's own satellite entry. The two angles use different references: elevation is taken from
 * the ellipsoid normal, azimuth from the plane perpendicular to the geocentric radius. Both public
 * functions use the same station numbering, with the last station held apart from the arrays.
 */
#include "processor/geometry/look_angles.h"

#include <cmath>

#include "h/gnss_constants.h"

namespace {

const double kAxisRatioSq =
    gnss::wgs84SemiMajorAxis * gnss::wgs84SemiMajorAxis / gnss::wgs84SemiMinorAxisSq;  // a^2 / b^2
const double kDegreesPerRadian = 57.29577951308238;
const double kFullCircle = 6.28318530717958;
const double kVerticalRatioSq = 1e-18;  // (1e-9)^2: off the vertical by less than a nanoradian

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double clampUnit(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

double elevationDeg(const double r[3], const double s[3]) {
  const double d[3] = {s[0] - r[0], s[1] - r[1], s[2] - r[2]};
  // Scaling z by a^2 / b^2 turns the station vector into the direction of the ellipsoid normal.
  const double m[3] = {r[0], r[1], r[2] * kAxisRatioSq};
  const double norms = dot(d, d) * dot(m, m);
  // Zero length means the station is at the Earth's centre or coincides with the satellite; the
  // elevation is then 90 degrees.
  const double sinEl = norms == 0.0 ? 1.0 : clampUnit(dot(d, m) / std::sqrt(norms));
  return std::asin(sinEl) * 180.0 / gnss::pi;
}

double azimuthRad(const double r[3], const double s[3]) {
  const double x = r[0], y = r[1], z = r[2];
  // On the polar axis north has no direction, so the satellite's longitude serves as azimuth. This
  // also catches the origin, where dot(r, r) below would be zero.
  if (x == 0.0 && y == 0.0) {
    const double a = std::atan2(s[1], s[0]);
    return a < 0.0 ? a + kFullCircle : a;
  }
  double n[3] = {0.0, 0.0, 1.0};  // north on the equator plane
  if (z != 0.0) {
    n[0] = -x;
    n[1] = -y;
    // This choice makes n perpendicular to r. For z below 0 it points south, which is why cosA is
    // negated later.
    n[2] = (x * x + y * y) / z;
  }
  const double k = -dot(r, s) / dot(r, r);
  // Removing the part of s along r leaves its horizontal direction, which can be compared with n.
  const double p[3] = {s[0] + k * x, s[1] + k * y, s[2] + k * z};
  // On the vertical (to rounding) the azimuth is undefined: 0.
  if (!(dot(p, p) > kVerticalRatioSq * dot(s, s))) return 0.0;
  const double norms = std::sqrt(dot(n, n) * dot(p, p));
  double cosA = clampUnit(dot(n, p) / norms);
  double sinA = std::sqrt(1.0 - cosA * cosA);
  // The cosine cannot tell east from west; the sign of the z component of r x s does.
  if (x * s[1] < y * s[0]) sinA = -sinA;
  if (z < 0.0) cosA = -cosA;
  const double a = std::atan2(sinA, cosA);
  return a < 0.0 ? a + kFullCircle : a;
}

// The station position and the entry written for station k of n.
const double* stationOf(const EpochRec* lastEpoch, const EpochRec* furtherEpochs, uint16_t n,
                        uint16_t k) {
  // With n = 1 the further arrays are never read.
  return k + 1 == n ? lastEpoch->stationPos : furtherEpochs[k].stationPos;
}

SatObs* entryOf(SatObs* lastSat, SatObs* const* further, uint16_t n, uint16_t k) {
  return k + 1 == n ? lastSat : further[k];
}

}  // namespace

void satElevations(const EpochRec* lastEpoch, const EpochRec* furtherEpochs, uint16_t n,
                   SatObs* lastSat, SatObs* const* further, uint8_t keepNegative) {
  for (uint16_t k = 0; k < n; ++k) {
    double el = elevationDeg(stationOf(lastEpoch, furtherEpochs, n, k), lastSat->satPos);
    if (!keepNegative && el < 0.0) el = 0.0;
    entryOf(lastSat, further, n, k)->elevation = el;
  }
}

void satAzimuths(const EpochRec* lastEpoch, const EpochRec* furtherEpochs, uint16_t n,
                 SatObs* lastSat, SatObs* const* further) {
  for (uint16_t k = 0; k < n; ++k) {
    const double a = azimuthRad(stationOf(lastEpoch, furtherEpochs, n, k), lastSat->satPos);
    entryOf(lastSat, further, n, k)->azimuth = a * kDegreesPerRadian;
  }
}
