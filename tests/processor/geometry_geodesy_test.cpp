#include <gtest/gtest.h>

#include <cmath>

#include "processor/geometry/geodesy.h"

namespace {

const double kSemiMinorAxis = 6356752.314245;  // WGS-84 b = a * sqrt(1 - e^2)
const double kRadToDeg = 180.0 / M_PI;

TEST(Geodesy, PublishedEquatorAndPoleValues) {
  struct Case { double lat, lon, h, x, y, z; };
  const Case cases[] = {
      {0, 0, 0, 6378137.0, 0, 0},
      {0, 90, 0, 0, 6378137.0, 0},
      {0, 180, 100, -6378237.0, 0, 0},
      {90, 0, 0, 0, 0, kSemiMinorAxis},
      {-90, 45, 10, 0, 0, -kSemiMinorAxis - 10},
  };
  for (const Case& c : cases) {
    const double geo[3] = {c.lat, c.lon, c.h};
    double xyz[3];
    geodeticToEcef(geo, xyz);
    EXPECT_NEAR(xyz[0], c.x, 1e-3) << c.lat << " " << c.lon;
    EXPECT_NEAR(xyz[1], c.y, 1e-3) << c.lat << " " << c.lon;
    EXPECT_NEAR(xyz[2], c.z, 1e-3) << c.lat << " " << c.lon;
  }
}

TEST(Geodesy, RoundTripKeepsLatitudeAndHeight) {
  for (double lat = -90.0; lat <= 90.0; lat += 7.5) {
    for (double h : {0.0, 1234.5, 5000.0}) {
      const double geo[3] = {lat, 33.3, h};
      double xyz[3], back[3];
      geodeticToEcef(geo, xyz);
      ecefToGeodetic(xyz, back);
      EXPECT_NEAR(back[0] * kRadToDeg, lat, 1e-8) << lat << " " << h;
      EXPECT_NEAR(back[2], h, 1e-3) << lat << " " << h;
      if (std::fabs(lat) < 90.0) {
        EXPECT_NEAR(back[1] * kRadToDeg, 33.3, 1e-9);
      }
    }
  }
}

TEST(Geodesy, PolarAxisAndCentreStayFinite) {
  struct Case { double z, lat, h; };
  const Case cases[] = {
      {kSemiMinorAxis + 250.0, M_PI / 2, 250.0},
      {-kSemiMinorAxis, -M_PI / 2, 0.0},
      {0.0, 0.0, -6378137.0},
  };
  for (const Case& c : cases) {
    const double xyz[3] = {0.0, 0.0, c.z};
    double geo[3];
    ecefToGeodetic(xyz, geo);
    EXPECT_DOUBLE_EQ(geo[0], c.lat) << c.z;
    EXPECT_NEAR(geo[2], c.h, 1e-6) << c.z;
  }
}

TEST(Geodesy, LocalFrameOfUnitVectorsAndSigmas) {
  struct Case { double lat, lon, v[3], enu[3]; };
  const double pi = M_PI;
  const Case cases[] = {
      {0, 0, {0, 0, 1}, {0, 1, 0}},
      {0, 0, {1, 0, 0}, {0, 0, 1}},
      {0, pi / 2, {-1, 0, 0}, {1, 0, 0}},
      {pi / 2, 0, {1, 0, 0}, {0, -1, 0}},
      {pi / 4, 0, {1, 0, 1}, {0, 0, std::sqrt(2.0)}},
  };
  const double cov[9] = {1e-6, 0, 0, 0, 1e-6, 0, 0, 0, 1e-6};
  for (const Case& c : cases) {
    const double geo[3] = {c.lat, c.lon, 0.0};
    double enu[3], sig[3];
    localFrameSigmas(c.v, enu, cov, sig, geo);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(enu[i], c.enu[i], 1e-12) << c.lat << " " << c.lon << " axis " << i;
      EXPECT_NEAR(sig[i], 1.0, 1e-12);
    }
  }
}

TEST(Geodesy, CovarianceRotationMatchesDirectProduct) {
  const double r[9] = {0.6, -0.8, 0, 0.8, 0.6, 0, 0, 0, 1};
  const double c[9] = {4, 1, 0.5, 1, 9, -2, 0.5, -2, 16};
  double out[9];
  rotateCovariance(r, c, out);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double expect = 0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) expect += r[3 * i + k] * c[3 * k + l] * r[3 * j + l];
      EXPECT_NEAR(out[3 * i + j], expect, 1e-12) << i << j;
    }
  }
  double v[3];
  const double x[3] = {1, 2, 3};
  mulMat3Vec(r, x, v);
  EXPECT_NEAR(v[0], -1.0, 1e-12);
  EXPECT_NEAR(v[1], 2.0, 1e-12);
  EXPECT_NEAR(v[2], 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(sqr(-3.0), 9.0);
}

}  // namespace

TEST(Geodesy, DegreesMinutesSecondsTakeTheSignOfAnyPart) {
  struct Case {
    double d, m, s, degrees;
  } cases[] = {
      {10, 30, 36, 10.51},  {-10, 30, 36, -10.51}, {10, -30, 0, -10.5}, {0, -30, 0, -0.5},
      {-0.0, 30, 0, -0.5},  {0, 0, -36, -0.01},    {-10, -30, -36, -10.51}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(dmsToDegrees(c.d, c.m, c.s), c.degrees, 1e-12) << c.d << " " << c.m << " " << c.s;
  }
  EXPECT_FALSE(std::signbit(dmsToDegrees(0, 0, 0)));
}
