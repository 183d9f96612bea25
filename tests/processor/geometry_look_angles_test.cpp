#include <gtest/gtest.h>

#include <cmath>

#include "processor/geometry/geodesy.h"
#include "processor/geometry/look_angles.h"
#include "processor/geometry/troposphere.h"

namespace {

const double kRad = 180.0 / M_PI;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Elevation over the geodetic vertical and azimuth in the geocentric frame, computed directly.
double geodeticElevation(const double r[3], const double s[3]) {
  double geo[3];
  ecefToGeodetic(r, geo);
  const double up[3] = {std::cos(geo[0]) * std::cos(geo[1]), std::cos(geo[0]) * std::sin(geo[1]),
                        std::sin(geo[0])};
  const double d[3] = {s[0] - r[0], s[1] - r[1], s[2] - r[2]};
  return std::asin(dot(d, up) / std::sqrt(dot(d, d))) * kRad;
}

double geocentricAzimuth(const double r[3], const double s[3]) {
  const double lat = std::atan2(r[2], std::hypot(r[0], r[1])), lon = std::atan2(r[1], r[0]);
  const double east[3] = {-std::sin(lon), std::cos(lon), 0};
  const double north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  const double d[3] = {s[0] - r[0], s[1] - r[1], s[2] - r[2]};
  double a = std::atan2(dot(d, east), dot(d, north)) * kRad;
  return a < 0 ? a + 360.0 : a;
}

struct Station { double lat, lon; };
const Station kStations[] = {{47.4, 8.5}, {-33.9, 151.2}, {0.0, -70.0}, {71.0, -156.8}, {-77.8, 166.7}};
const double kSats[][3] = {{15600e3, 7540e3, 20140e3}, {-18000e3, 12000e3, -14000e3},
                           {3000e3, -25000e3, 8000e3}, {-20000e3, -5000e3, 16000e3},
                           {26000e3, 1000e3, -4000e3}};

// Epoch records of n stations: further stations first, the last one separate.
struct TwoStations {
  EpochRec further[1];
  EpochRec last;
  SatObs furtherSat, lastSat;
  SatObs* list[1] = {&furtherSat};
};

void place(EpochRec& e, const Station& s, double h) {
  const double geo[3] = {s.lat, s.lon, h};
  geodeticToEcef(geo, e.stationPos);
}

TEST(LookAngles, ElevationAndAzimuthMatchDirectFrames) {
  for (const Station& st : kStations) {
    for (const auto& sat : kSats) {
      TwoStations s = {};
      place(s.last, st, 0.0);
      place(s.further[0], Station{st.lat + 0.05, st.lon - 0.05}, 0.0);
      for (int a = 0; a < 3; ++a) s.lastSat.satPos[a] = sat[a];
      satElevations(&s.last, s.further, 2, &s.lastSat, s.list, 1);
      satAzimuths(&s.last, s.further, 2, &s.lastSat, s.list);
      EXPECT_NEAR(s.lastSat.elevation, geodeticElevation(s.last.stationPos, sat), 1e-6) << st.lat;
      EXPECT_NEAR(s.furtherSat.elevation, geodeticElevation(s.further[0].stationPos, sat), 1e-6);
      EXPECT_NEAR(s.lastSat.azimuth, geocentricAzimuth(s.last.stationPos, sat), 1e-9) << st.lat;
      EXPECT_NEAR(s.furtherSat.azimuth, geocentricAzimuth(s.further[0].stationPos, sat), 1e-9);
    }
  }
}

TEST(LookAngles, NegativeElevationKeptOnlyWhenAsked) {
  TwoStations s = {};
  place(s.last, kStations[0], 0.0);
  place(s.further[0], kStations[0], 0.0);
  for (int a = 0; a < 3; ++a) s.lastSat.satPos[a] = kSats[1][a];  // far side of the Earth
  satElevations(&s.last, s.further, 2, &s.lastSat, s.list, 0);
  EXPECT_EQ(s.lastSat.elevation, 0.0);
  EXPECT_EQ(s.furtherSat.elevation, 0.0);
  satElevations(&s.last, s.further, 2, &s.lastSat, s.list, 1);
  EXPECT_NEAR(s.lastSat.elevation, geodeticElevation(s.last.stationPos, kSats[1]), 1e-6);
  EXPECT_LT(s.lastSat.elevation, 0.0);
}

TEST(LookAngles, PolarAxisStationAndSatelliteOverhead) {
  TwoStations s = {};
  s.last.stationPos[2] = 6356752.3;
  const double sat[3] = {-12000e3, -9000e3, 20000e3};
  for (int a = 0; a < 3; ++a) s.lastSat.satPos[a] = sat[a];
  satAzimuths(&s.last, s.further, 1, &s.lastSat, s.list);
  EXPECT_NEAR(s.lastSat.azimuth, (std::atan2(-9000e3, -12000e3) + 2 * M_PI) * kRad, 1e-9);

  // Overhead and due-north lines of sight where rounding puts the cosines just past 1.
  for (int i = 1; i <= 60; ++i) {
    const double lon = i * 0.0173;
    EpochRec eq = {};
    eq.stationPos[0] = 6378137.0 * std::cos(lon);
    eq.stationPos[1] = 6378137.0 * std::sin(lon);
    SatObs up = {};
    for (int a = 0; a < 3; ++a) up.satPos[a] = eq.stationPos[a] * (4.0 + i * 0.001);
    satElevations(&eq, nullptr, 1, &up, nullptr, 0);
    satAzimuths(&eq, nullptr, 1, &up, nullptr);
    EXPECT_NEAR(up.elevation, 90.0, 1e-6) << i;  // asin is flat there: 1 ulp is 1e-6 degree
    EXPECT_EQ(up.azimuth, 0.0) << i;

    const double phi = 0.1 + i * 0.0001;
    EpochRec m = {};
    m.stationPos[0] = 6378137.0 * std::cos(phi);
    m.stationPos[2] = 6378137.0 * std::sin(phi);
    SatObs north = {};
    north.satPos[0] = 26560000.0 * std::cos(phi + 0.3);
    north.satPos[2] = 26560000.0 * std::sin(phi + 0.3);
    satAzimuths(&m, nullptr, 1, &north, nullptr);
    EXPECT_NEAR(north.azimuth, 0.0, 1e-6) << i;
  }
}

TEST(TropoCorrection, StationTwoIsStationOnePlusTheDifferentialDelay) {
  SatObs a1 = {}, a2 = {}, b1 = {}, b2 = {};
  a1.tropoDelay = 7.0;
  b1.tropoDelay = 3.0;
  a2.tropoDelay = b2.tropoDelay = 99.0;  // absolute delays of station 2 are replaced
  a2.elevation = 30.0;
  b2.elevation = 65.0;
  SatObs* list1[2] = {&a1, &b1};
  SatObs* list2[2] = {&a2, &b2};
  // A vertical baseline of 120 m: station 2 lies 120 m above station 1.
  applyTropoCorrection(list1, list2, 2, 400.0, 120.0, 120.0);
  const double da = tropoDelay(120.0, 460.0, 30.0), db = tropoDelay(120.0, 460.0, 65.0);
  EXPECT_NEAR(a2.tropoDelay, 7.0 + da, 1e-9);
  EXPECT_NEAR(b2.tropoDelay, 3.0 + db, 1e-9);
  EXPECT_EQ(a1.tropoDelay, 7.0);
  EXPECT_EQ(b1.tropoDelay, 3.0);
  // The double difference of the delays is that of the differential terms alone (centimetres,
  // not the metres of the absolute delays).
  EXPECT_NEAR((b2.tropoDelay - a2.tropoDelay) - (b1.tropoDelay - a1.tropoDelay), db - da, 1e-12);
  // A horizontal 10 km baseline rises by the Earth's curvature: about 7.8 m.
  applyTropoCorrection(list1, list2, 1, 0.0, 0.0, 10000.0);
  EXPECT_NEAR(a2.tropoDelay, 7.0 + tropoDelay(7.84, 3.92, 30.0), 1e-5);
}

}  // namespace
