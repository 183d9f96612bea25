/*
 * Compares the troposphere and ionosphere code with values worked out independently here:
 * published table rows, central differences and a plain rewrite of the broadcast ionosphere
 * algorithm. The troposphere tests follow the data's own path, from mapping rows through zenith
 * delays to GetDelay, whose result is expected to be dry mapping times dry zenith delay plus the
 * same product for wet. The ionosphere tests set coefficients first, then ask for delays by day,
 * by night and at the refusal limits. Elevations are degrees on the troposphere side and radians
 * on the ionosphere side.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "processor/geometry/ionosphere.h"
#include "processor/geometry/troposphere.h"

namespace {

// Published rows of the mapping table: k, dry m0 m1 m2, wet m0 m1 m2.
struct PublishedRow { int k; double dry[3], wet[3]; };
// Row k is a quadratic in the fraction f of a degree above k, so m0 is the mapping at exactly k
// degrees: for k = 30 the dry 1.9937 is close to 1/sin(30°) = 2.
const PublishedRow kPublishedRows[] = {
    {0, {22.925585624, -0.1410231531, -1.497609721}, {38.2015500119, -1.4253449305, -4.9889802007}},
    {1, {21.28695275, -3.1232757786, -0.2581657042}, {31.7872248808, -10.2246173177, 1.3629781761}},
    {2, {17.9055112672, -3.5359131619, 0.313713045}, {22.9255857392, -7.2257224667, 1.3921979787}},
    {5, {10.2656600859, -1.6256043646, 0.193615542}, {10.991080551, -1.9876471481, 0.2787597466}},
    {10, {5.5886049072, -0.5184434606, 0.0419827866}, {5.6957095713, -0.5490091827, 0.0466797057}},
    {30, {1.9937359098, -0.0597792491, 0.0019908944}, {1.9977371069, -0.0601922845, 0.0020163167}},
    {45, {1.4125038838, -0.0245485535, 0.0006205073}, {1.4135970392, -0.0246298761, 0.0006239389}},
    {60, {1.1540955586, -0.0115928459, 0.0002856284}, {1.1544824899, -0.0116187642, 0.000286436}},
    {89, {1.0001418191, -0.0002938531, 0.0001522177}, {1.0001485008, -0.0003007734, 0.0001522964}},
};

double evalRow(const double m[3], double f) { return m[0] + m[1] * f + m[2] * f * f; }

// As the model evaluates a row: fraction and its square held in single precision.
double evalRowSingle(const double m[3], float f) {
  // Rounding the square to float moves it by up to about 3e-8 near f = 1. Times m2 that can exceed
  // the 1e-12 tolerance used on the mapping, so a double square here could fail the comparison.
  const float f2 = f * f;
  return m[0] + m[1] * f + m[2] * f2;
}

TEST(TropoMapping, GeneratedTableReproducesPublishedRows) {
  for (const PublishedRow& p : kPublishedRows) {
    const TropoMappingRow& row = tropoMappingRow(p.k);
    // Steps of 0.125 are exact in binary, so f reaches 1.0 without drift and both ends of the row
    // are tested.
    for (double f = 0.0; f <= 1.0; f += 0.125) {
      EXPECT_NEAR(evalRow(row.dry, f), evalRow(p.dry, f), 1e-6) << "row " << p.k << " f " << f;
      EXPECT_NEAR(evalRow(row.wet, f), evalRow(p.wet, f), 1e-6) << "row " << p.k << " f " << f;
    }
  }
}

// Row k at f = 1 must equal m0 of row k + 1, or the mapping would jump at whole degrees. Published
// dry row 1 shows it: 21.28695275 - 3.1232757786 - 0.2581657042 = 17.9055112672, the m0 of row 2.
// The loop stops at 88 because row 89 has no successor.
TEST(TropoMapping, RowsJoinAndReachOneAtZenith) {
  for (int k = 0; k < 89; ++k) {
    EXPECT_NEAR(evalRow(tropoMappingRow(k).dry, 1.0), tropoMappingRow(k + 1).dry[0], 1e-10) << k;
    EXPECT_NEAR(evalRow(tropoMappingRow(k).wet, 1.0), tropoMappingRow(k + 1).wet[0], 1e-10) << k;
  }
  EXPECT_NEAR(evalRow(tropoMappingRow(89).dry, 1.0), 1.0000002, 5e-8);
  EXPECT_NEAR(evalRow(tropoMappingRow(89).wet, 1.0), 1.00000002, 5e-9);
}

TEST(TropoZenith, SeaLevelBandsAndClamps) {
  double dry, wet, dryRate, wetRate;
  cTropoModel::ComputeZenithDelays(0.0, dry, wet, dryRate, wetRate);
  EXPECT_NEAR(dry, 2.3133, 5e-5);
  EXPECT_NEAR(wet, 0.0842, 5e-5);

  struct Clamp { double height, same; };
  // Heights are held to -500..11000 m, and NaN is expected to act as -500. Exact equality also
  // catches a NaN that reaches the outputs, since NaN equals nothing.
  for (const Clamp& c : {Clamp{-800, -500}, Clamp{12000, 11000}, Clamp{NAN, -500}}) {
    double d2, w2, dr2, wr2;
    cTropoModel::ComputeZenithDelays(c.height, dry, wet, dryRate, wetRate);
    cTropoModel::ComputeZenithDelays(c.same, d2, w2, dr2, wr2);
    EXPECT_EQ(dry, d2) << c.height;
    EXPECT_EQ(wet, w2) << c.height;
  }
  cTropoModel::ComputeZenithDelays(11000.0, dry, wet, dryRate, wetRate);
  // The top band's polynomial runs on height above 8000 m: 11000 gives 3000, with square 9e6, and
  // a dry delay of about 0.5165 m.
  EXPECT_DOUBLE_EQ(dry, 0.8116089437914713 - 0.0001163961406776999 * 3000 +
                            6.011735372643178e-09 * 9e6);
}

TEST(TropoZenith, RatesAreHeightDerivatives) {
  // For a quadratic the central difference is the exact derivative, ((h+1)² - (h-1)²) / 2 = 2h,
  // which leaves just rounding for the 1e-12 tolerance. The heights stay clear of -500 and 11000,
  // where one neighbour would be clamped.
  for (double h : {-300.0, 0.0, 1500.0, 3000.0, 6500.0, 9000.0}) {
    double dry, wet, dryRate, wetRate, dUp, wUp, dDn, wDn, x1, x2;
    cTropoModel::ComputeZenithDelays(h, dry, wet, dryRate, wetRate);
    cTropoModel::ComputeZenithDelays(h + 1.0, dUp, wUp, x1, x2);
    cTropoModel::ComputeZenithDelays(h - 1.0, dDn, wDn, x1, x2);
    EXPECT_NEAR(dryRate, (dUp - dDn) / 2.0, 1e-12) << h;
    EXPECT_NEAR(wetRate, (wUp - wDn) / 2.0, 1e-12) << h;
  }
}

TEST(TropoDelay, RowAndFractionChoice) {
  double dry, wet, dryRate, wetRate;
  cTropoModel::ComputeZenithDelays(250.0, dry, wet, dryRate, wetRate);
  struct Case { float elevation; int row; double f; };
  // Exactly 90 degrees takes row 89 at fraction 0, not 1. Below the horizon the row stays 0 while
  // the fraction goes negative: -1.5 less its truncated part -1 leaves -0.5, the same as for -0.5
  // itself.
  const Case cases[] = {
      {90.0f, 89, 0.0}, {89.99f, 89, 89.99f - 89.0f}, {45.25f, 45, 0.25},
      {-0.5f, 0, -0.5}, {-1.5f, 0, -0.5}, {0.0f, 0, 0.0},
      {1e30f, 89, 0.0}, {-1e30f, 0, 0.0},  // far out of range: clamped, never cast
  };
  for (const Case& c : cases) {
    cTropoModel model;
    double delay, rate, wetMap;
    ASSERT_TRUE(model.GetDelay(c.elevation, 250.0, delay, rate, wetMap));
    const TropoMappingRow& row = tropoMappingRow(c.row);
    const float f = static_cast<float>(c.f);
    const double dm = evalRowSingle(row.dry, f), wm = evalRowSingle(row.wet, f);
    EXPECT_NEAR(delay, dm * dry + wm * wet, 1e-9) << c.elevation;
    EXPECT_NEAR(rate, dm * dryRate + wm * wetRate, 1e-12) << c.elevation;
    EXPECT_NEAR(wetMap, wm, 1e-12) << c.elevation;
  }
  cTropoModel zenith;
  double delay, rate, wetMap;
  zenith.GetDelay(90.0f, 250.0, delay, rate, wetMap);
  // With fraction 0 the two mappings are simply the m0 values of row 89.
  EXPECT_NEAR(delay, 1.0001418191 * dry + 1.0001485008 * wet, 1e-8);
  // Mapping of a low elevation against the functions the table is fitted to.
  zenith.GetDelay(7.5f, 250.0, delay, rate, wetMap);
  EXPECT_NEAR(wetMap, tropoWetMapping(7.5), 1e-5);
}

// The limit is inclusive: a height change of 0.1 m either way must return the first delay bit for
// bit, and slightly more must recompute. The fresh model has no earlier height, so it supplies the
// recomputed value.
TEST(TropoDelay, ZenithTermsCachedWithinTenthOfMetre) {
  struct Case { double second; bool recomputed; };
  for (const Case& c : {Case{0.1, false}, Case{-0.1, false}, Case{0.1000001, true}}) {
    cTropoModel model, fresh;
    double first, later, expect, rate, wm;
    model.GetDelay(20.0f, 0.0, first, rate, wm);
    model.GetDelay(20.0f, c.second, later, rate, wm);
    fresh.GetDelay(20.0f, c.second, expect, rate, wm);
    // Without a real difference between the two heights, the check below could not tell a cached
    // result from a recomputed one.
    EXPECT_NE(first, expect);
    EXPECT_EQ(later, c.recomputed ? expect : first) << c.second;
  }
}

TEST(TropoDelay, DifferentialFormNearZenithDifference) {
  // A station 100 m above the other at zenith: close to the difference of the zenith delays.
  double d0, w0, d1, w1, r1, r2;
  cTropoModel::ComputeZenithDelays(300.0, d0, w0, r1, r2);
  cTropoModel::ComputeZenithDelays(400.0, d1, w1, r1, r2);
  const double diff = (d1 + w1) - (d0 + w0);
  // The arguments are the height difference, the midpoint of 300 and 400 m, and the elevation in
  // degrees.
  EXPECT_NEAR(tropoDelay(100.0, 350.0, 90.0), diff, 0.05 * std::fabs(diff));
  EXPECT_NEAR(tropoDelayAlt(100.0, 350.0, 90.0), diff, 0.05 * std::fabs(diff));
  EXPECT_DOUBLE_EQ(tropoDelay(0.0, 350.0, 30.0), 0.0);
  // Both sides are negative because delay falls with height. At 10 degrees the mapping is about
  // 5.6, so the left side lies well below three times the zenith value.
  EXPECT_LT(tropoDelay(100.0, 350.0, 10.0), 3.0 * tropoDelay(100.0, 350.0, 90.0));
}

// The broadcast algorithm as published (semicircles, 1.57 phase bound, no local-time fold).
double publishedKlobuchar(const KlobucharCoeffs& k, double gpsTime, double az, double el,
                          double lat, double lon) {
  const double e = el / M_PI, phiU = lat / M_PI, lamU = lon / M_PI;
  const double psi = 0.0137 / (e + 0.11) - 0.022;
  double phiI = phiU + psi * std::cos(az);
  // 0.416 semicircles is 74.88 degrees; the clamp keeps the cosine in the next division away from
  // 0.
  phiI = std::fmax(-0.416, std::fmin(0.416, phiI));
  const double lamI = lamU + psi * std::sin(az) / std::cos(phiI * M_PI);
  const double phiM = phiI + 0.064 * std::cos((lamI - 1.617) * M_PI);
  // Half a turn of longitude is 12 hours, hence 43200 s per semicircle. The loops then bring the
  // time of week into one day.
  double t = 4.32e4 * lamI + gpsTime;
  while (t >= 86400) t -= 86400;
  while (t < 0) t += 86400;
  const double f = 1.0 + 16.0 * std::pow(0.53 - e, 3);
  double amp = 0, per = 0;
  for (int n = 0; n < 4; ++n) {
    amp += k.alpha[n] * std::pow(phiM, n);
    per += k.beta[n] * std::pow(phiM, n);
  }
  if (amp < 0) amp = 0;
  if (per < 72000) per = 72000;
  // The phase is 0 at 50400 s, 14:00 local time, where the day term peaks.
  const double x = 2 * M_PI * (t - 50400) / per;
  const double tIono = std::fabs(x) < 1.57
                           ? f * (5e-9 + amp * (1 - x * x / 2 + x * x * x * x / 24))
                           : f * 5e-9;
  return tIono * 299792458.0;
}

KlobucharCoeffs sampleCoeffs() {
  return KlobucharCoeffs{{1.118e-8f, 7.451e-9f, -5.96e-8f, -5.96e-8f},
                         {90112.0f, 0.0f, -196608.0f, -65536.0f}, 1};
}

// GPS time of week at which the pierce point's local time is the given hour.
double timeForLocalHour(double hour, double az, double el, double lat, double lon) {
  const double psi = 0.0137 / (el / M_PI + 0.11) - 0.022;
  const double phiI = std::fmax(-0.416, std::fmin(0.416, lat / M_PI + psi * std::cos(az)));
  const double lamI = lon / M_PI + psi * std::sin(az) / std::cos(phiI * M_PI);
  // Solves local time = 43200 * lamI + tow for tow. fmod keeps the sign of its first argument, so
  // a day may have to be added: hour 2 with lamI 0.25 gives 7200 - 10800 = -3600, returned as
  // 82800.
  const double tow = std::fmod(hour * 3600.0 - 43200.0 * lamI, 86400.0);
  return tow < 0 ? tow + 86400.0 : tow;
}

TEST(Klobuchar, MatchesPublishedAlgorithmDayAndNight) {
  const KlobucharCoeffs k = sampleCoeffs();
  cIonoModel model;
  model.SetCoefficients(k);
  struct Case { double tow; float az, el; double lat, lon; };
  const Case cases[] = {
      {50700, 0.5f, 0.6f, 0.7, -1.5},  {43200, 3.0f, 0.2f, 0.1, 0.4},
      {61000, 5.0f, 1.4f, -0.5, 2.0},  {3600, 1.0f, 0.3f, 0.7, 0.2},
      {10000, 2.0f, 0.05f, 1.2, 3.0},  {80000, 4.0f, 0.9f, -1.0, -2.5},
  };
  for (const Case& c : cases) {
    cGpsTime t;
    // Three whole days are added so that the model has to reduce time of week to time of day.
    t.Set(1800, 86400.0 * 3 + c.tow);
    double delay, second;
    uint32_t third;
    ASSERT_TRUE(model.GetDelay(t, c.az, c.el, c.lat, c.lon, delay, second, third));
    EXPECT_NEAR(delay, publishedKlobuchar(k, t.seconds, c.az, c.el, c.lat, c.lon), 1e-6)
        << c.tow;
    EXPECT_EQ(second, 0.0);
    EXPECT_EQ(third, 1u);
  }
}

TEST(Klobuchar, PeakAtFourteenHoursAndFloorAtNight) {
  const KlobucharCoeffs k = sampleCoeffs();
  cIonoModel model(k);
  const float az = 1.0f, el = 0.8f;
  const double lat = 0.6, lon = 0.3;
  const double noon = timeForLocalHour(14.0, az, el, lat, lon);
  const double night = timeForLocalHour(2.0, az, el, lat, lon);
  cGpsTime t;
  double day, dark, s;
  uint32_t u;
  t.Set(1800, noon);
  model.GetDelay(t, az, el, lat, lon, day, s, u);
  t.Set(1800, night);
  model.GetDelay(t, az, el, lat, lon, dark, s, u);
  const double f = klobucharObliquity(el);
  // The night delay is 5 ns times the obliquity: about 1.334 * 1.499 m = 2.0 m at this elevation.
  EXPECT_NEAR(dark, 299792458.0 * f * 5e-9, 1e-9);
  EXPECT_GT(day, dark + 1.0);
  EXPECT_NEAR(day, publishedKlobuchar(k, noon, az, el, lat, lon), 1e-6);
}

TEST(Klobuchar, RefusalsAndCoefficientLimits) {
  cIonoModel empty;
  EXPECT_TRUE(empty.IsInvalid());
  cGpsTime t;
  t.Set(1800, 50400.0);
  // Starting from 9 shows that a refused call still writes delay and third.
  double delay = 9, second = 9;
  uint32_t third = 9;
  EXPECT_FALSE(empty.GetDelay(t, 0.0f, 0.5f, 0.0, 0.0, delay, second, third));
  EXPECT_EQ(delay, 0.0);
  EXPECT_EQ(third, 1u);

  KlobucharCoeffs k = sampleCoeffs();
  cIonoModel model(k);
  // The lowest accepted elevation lies between these two values, near -0.9 degrees.
  EXPECT_FALSE(model.GetDelay(t, 0.0f, -0.0157f, 0.0, 0.0, delay, second, third));
  EXPECT_EQ(delay, 0.0);
  EXPECT_EQ(third, 1u);
  EXPECT_TRUE(model.GetDelay(t, 0.0f, -0.0156f, 0.0, 0.0, delay, second, third));

  // A negative amplitude sum gives the night value at every local time.
  k.alpha[0] = -1e-6f;
  model.SetCoefficients(k);
  // Azimuth 0 and longitude 0 put the pierce point at longitude 0, so tow is its local time and
  // 50400 falls on the peak.
  for (double tow : {0.0, 30000.0, 50400.0, 70000.0}) {
    t.Set(1800, tow);
    model.GetDelay(t, 0.0f, 0.5f, 0.0, 0.0, delay, second, third);
    EXPECT_NEAR(delay, 299792458.0 * klobucharObliquity(0.5f) * 5e-9, 1e-9) << tow;
  }
  // A period sum below 72000 s is used as 72000 s.
  KlobucharCoeffs shortPeriod = sampleCoeffs(), floorPeriod = sampleCoeffs();
  shortPeriod.beta[0] = 30000.0f;
  shortPeriod.beta[1] = shortPeriod.beta[2] = shortPeriod.beta[3] = 0.0f;
  floorPeriod.beta[0] = 72000.0f;
  floorPeriod.beta[1] = floorPeriod.beta[2] = floorPeriod.beta[3] = 0.0f;
  cIonoModel a(shortPeriod), b(floorPeriod);
  double da, db;
  // Local time here is about 43490 s, giving a phase of -0.60 with 72000 s but -1.45 with 30000 s.
  // Both are daytime, so a period left at 30000 would change the delay.
  t.Set(1800, 40000.0);
  a.GetDelay(t, 1.0f, 0.7f, 0.3, 0.2, da, second, third);
  b.GetDelay(t, 1.0f, 0.7f, 0.3, 0.2, db, second, third);
  EXPECT_EQ(da, db);
  // Here the series 1 - x²/2 + x⁴/24 reaches zero, at x² = 6 - √12 ≈ 2.5359. At 1.57 it is still
  // about 0.02.
  EXPECT_NEAR(ionoPhaseBound, 1.5924504340362515, 1e-15);
}

}  // namespace
