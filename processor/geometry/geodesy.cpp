/*
 * Converts between geodetic and Earth-fixed coordinates and turns vectors and covariances into a
 * station's local frame, using nothing but the arguments and the WGS-84 constants. The angle units
 * differ by direction: geodeticToEcef reads degrees, while ecefToGeodetic returns radians, the
 * form localFrameSigmas expects. localFrameSigmas builds one rotation matrix and passes it to both
 * matrix helpers, whose outputs must not overlap their inputs.
 */
#include "processor/geometry/geodesy.h"

#include <cmath>

#include "h/gnss_constants.h"

using namespace geodesy;

double sqr(double x) { return x * x; }

double dmsToDegrees(double degrees, double minutes, double seconds) {
  const double magnitude =
      std::fabs(degrees) + std::fabs(minutes) / 60.0 + std::fabs(seconds) / 3600.0;
  // signbit also sees the sign of -0.0, which a test for < 0 would miss: -0 degrees 30 minutes
  // gives -0.5.
  const bool negative =
      std::signbit(degrees) || std::signbit(minutes) || std::signbit(seconds);
  return negative ? -magnitude : magnitude;
}

static double primeVerticalRadius(double sinLat) {
  return gnss::wgs84SemiMajorAxis / std::sqrt(1.0 - gnss::wgs84EccentricitySq * sinLat * sinLat);
}

void geodeticToEcef(const double geodetic[3], double ecef[3]) {
  const double lat = geodetic[0] * gnss::degreesToRadians;
  const double lon = geodetic[1] * gnss::degreesToRadians;
  const double h = geodetic[2];
  const double n = primeVerticalRadius(std::sin(lat));
  ecef[0] = (n + h) * std::cos(lat) * std::cos(lon);
  ecef[1] = (n + h) * std::cos(lat) * std::sin(lon);
  ecef[2] = (n * gnss::wgs84OneMinusEccentricitySq + h) * std::sin(lat);
}

// Within this distance of the polar axis p / cos(lat) loses precision; the height then comes from
// the form that holds everywhere.
static const double kNearAxis = 1000.0;

void ecefToGeodetic(const double ecef[3], double geodetic[3]) {
  const double z = ecef[2];
  const double p = std::sqrt(ecef[0] * ecef[0] + ecef[1] * ecef[1]);
  double lat = 0.0;
  double n = gnss::wgs84SemiMajorAxis;
  // Starting from latitude 0, the first round yields atan(z / p) and later rounds feed the sine
  // back. n belongs to the latitude of the round before, so it trails lat by one step when the
  // loop ends.
  for (int i = 0; i < 5; ++i) {
    const double sinLat = std::sin(lat);
    n = primeVerticalRadius(sinLat);
    // On the axis z / p would divide by zero, so the sign of z alone picks the pole.
    if (p == 0.0) {
      lat = z > 0.0 ? M_PI / 2 : (z < 0.0 ? -M_PI / 2 : 0.0);
    } else {
      lat = std::atan((gnss::wgs84EccentricitySq * n * sinLat + z) / p);
    }
  }
  geodetic[0] = lat;
  geodetic[1] = std::atan2(ecef[1], ecef[0]);
  if (p >= kNearAxis) {
    geodetic[2] = p / std::cos(lat) - n;
    return;
  }
  const double sinLat = std::sin(lat);
  // Nothing is divided by cos(lat) here. At the north pole p is 0 and sinLat is 1, which leaves z
  // minus the semi-minor axis.
  geodetic[2] =
      p * std::cos(lat) + z * sinLat -
      gnss::wgs84SemiMajorAxis * std::sqrt(1.0 - gnss::wgs84EccentricitySq * sinLat * sinLat);
}

void mulMat3Vec(const double m[9], const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) {
    out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
  }
}

void rotateCovariance(const double r[9], const double c[9], double out[9]) {
  for (int i = 0; i < 3; ++i) {
    // t is row i of R C; its product with row j of R gives element (i, j), so R is never
    // transposed explicitly.
    double t[3];
    for (int k = 0; k < 3; ++k) {
      t[k] = r[3 * i] * c[k] + r[3 * i + 1] * c[3 + k] + r[3 * i + 2] * c[6 + k];
    }
    for (int j = 0; j < 3; ++j) {
      out[3 * i + j] = t[0] * r[3 * j] + t[1] * r[3 * j + 1] + t[2] * r[3 * j + 2];
    }
  }
}

void localFrameSigmas(const double vec[3], double enu[3], const double cov[9], double sigmas[3],
                      const double geodetic[3]) {
  const double sinLat = std::sin(geodetic[0]), cosLat = std::cos(geodetic[0]);
  const double sinLon = std::sin(geodetic[1]), cosLon = std::cos(geodetic[1]);
  const double r[9] = {-sinLon,          cosLon,           0.0,
                       -sinLat * cosLon, -sinLat * sinLon, cosLat,
                       cosLat * cosLon,  cosLat * sinLon,  sinLat};
  mulMat3Vec(r, vec, enu);
  double rotated[9];
  rotateCovariance(r, cov, rotated);
  // Elements 0, 4 and 8 are the diagonal: the east, north and up variances.
  for (int i = 0; i < 3; ++i) sigmas[i] = kMetresToMm * std::sqrt(rotated[4 * i]);
}
