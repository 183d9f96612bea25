// WGS-84 geodesy: geodetic <-> Earth-fixed Cartesian coordinates, the local east/north/up frame
// of a station, and the small 3x3 helpers that go with them.
#pragma once
#include "h/gnss_constants.h"

namespace geodesy {
constexpr double kMetresToMm = 1000.0;
}  // namespace geodesy

double sqr(double x);

// Degrees, minutes and seconds as degrees: |d| + |m|/60 + |s|/3600, negative when any of the
// three carries a minus sign (-0 included).
double dmsToDegrees(double degrees, double minutes, double seconds);

// geodetic[0..2] = latitude (deg), longitude (deg), height (m) -> ecef X, Y, Z (m).
void geodeticToEcef(const double geodetic[3], double ecef[3]);

// ecef X, Y, Z (m) -> latitude (rad), longitude (rad), height (m). Five fixed iterations; on the
// polar axis latitude is +-pi/2 (0 at the Earth's centre) and the height stays exact.
void ecefToGeodetic(const double ecef[3], double geodetic[3]);

// Rotates a Cartesian vector and its covariance into the east/north/up frame at the latitude and
// longitude (rad) of geodetic; sigmas are 1000 * sqrt of the rotated diagonal (mm from m^2).
void localFrameSigmas(const double vec[3], double enu[3], const double cov[9], double sigmas[3],
                      const double geodetic[3]);

void mulMat3Vec(const double m[9], const double v[3], double out[3]);

// out = R C R^T, all 3x3 row by row.
void rotateCovariance(const double r[9], const double c[9], double out[9]);
