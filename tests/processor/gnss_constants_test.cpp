// The shared constants against the published figures: carrier frequencies as multiples of the
// 10.23 MHz fundamental (IS-GPS-200, IS-GPS-705, the Galileo and BeiDou signal documents), the
// GLONASS FDMA plan (GLONASS ICD), the WGS-84 ellipsoid from its defining flattening.
#include <gtest/gtest.h>

#include <cmath>

#include "h/gnss_constants.h"

namespace {

constexpr double kFundamental = 10230000.0;  // Hz

TEST(GnssConstants, CarriersAreMultiplesOfTheFundamental) {
  struct Case {
    const char* name;
    double frequency;
    double multiple;
  };
  const Case cases[] = {
      {"GPS L1", gnss::gpsL1Frequency, 154.0},
      {"GPS L2", gnss::gpsL2Frequency, 120.0},
      {"GPS L5", gnss::gpsL5Frequency, 115.0},
      {"Galileo E5b", gnss::galileoE5bFrequency, 118.0},
      {"Galileo E5", gnss::galileoE5Frequency, 116.5},
      {"Galileo E6", gnss::galileoE6Frequency, 125.0},
      {"BeiDou B3", gnss::beidouB3Frequency, 124.0},
      {"BeiDou B1", gnss::beidouB1Frequency, 155.4},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.frequency, c.multiple * kFundamental, 1e-3) << c.name;
  EXPECT_EQ(gnss::gpsWideLaneFrequency, 34.0 * kFundamental);
}

TEST(GnssConstants, GlonassChannelsFollowTheFdmaPlan) {
  // Channel k: L1 = 1602 + 0.5625 k MHz, L2 = 1246 + 0.4375 k MHz; both keep the ratio 9/7.
  for (int k = -7; k <= 6; ++k) {
    const double l1 = gnss::glonassL1Base + k * gnss::glonassL1Step;
    const double l2 = gnss::glonassL2Base + k * gnss::glonassL2Step;
    EXPECT_NEAR(l1, (1602.0 + 0.5625 * k) * 1e6, 1e-3) << k;
    EXPECT_NEAR(l1 / l2, 9.0 / 7.0, 1e-15) << k;
  }
}

TEST(GnssConstants, Wgs84FromItsDefiningFlattening) {
  const double f = 1.0 / 298.257223563;
  const double a = gnss::wgs84SemiMajorAxis;
  EXPECT_EQ(a, 6378137.0);
  EXPECT_NEAR(gnss::wgs84EccentricitySq, f * (2.0 - f), 1e-15);
  EXPECT_NEAR(std::sqrt(gnss::wgs84SemiMinorAxisSq), a * (1.0 - f), 1e-6);  // 6356752.3142 m
  EXPECT_NEAR(gnss::wgs84OneMinusEccentricitySq, (1.0 - f) * (1.0 - f), 1e-15);
}

TEST(GnssConstants, WeekAndWavelengths) {
  EXPECT_EQ(gnss::weekSeconds, 7 * 86400);
  EXPECT_EQ(gnss::weekMilliseconds, 7 * 86400 * int64_t{1000});
  EXPECT_EQ(2 * gnss::halfWeekSeconds, gnss::weekSeconds);
  EXPECT_NEAR(gnss::gpsL1Wavelength, 0.1903, 5e-5);
  EXPECT_NEAR(gnss::gpsWideLaneWavelength, 0.8619, 5e-5);
}

}  // namespace
