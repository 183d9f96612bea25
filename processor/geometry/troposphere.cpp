/*
 * Models the tropospheric delay as zenith delays, which depend on station height, times mapping
 * factors, which depend on elevation. GetDelay joins the two: it keeps the zenith terms of the
 * last computed height in the object and reads the mapping from a table shared by all objects.
 * Separate from that, applyTropoCorrection derives station 2's delays from station 1's with a
 * closed differential formula, so station 1's delays must be in place first.
 */
#include "processor/geometry/troposphere.h"

#include <cmath>

#include "h/gnss_constants.h"

namespace {


// One height band. dh is counted from start, not from sea level, so the coefficients are valid
// only with their own row's start.
struct ZenithBand {
  double start, end;
  double a, b, c;  // dry: a + b dh + c dh^2
  double d, e, f;  // wet: d + e dh + f dh^2
};

const ZenithBand kZenithTable[4] = {
    {-500, 2000, 2.453797654795757, -0.0002871745113784963, 1.254702315061547e-08,
     0.1038177823747813, -4.213759389861077e-05, 5.618945354564449e-09},
    {2000, 5000, 1.813664613218149, -0.0002241105308627631, 1.012776592329634e-08,
     0.03271700131040356, -1.454102042263203e-05, 2.001668437242517e-09},
    {5000, 8000, 1.231808644404806, -0.0001635265506751624, 7.882421811148432e-09,
     0.006635330435165596, -3.324251757507708e-06, 5.007058539640252e-10},
    {8000, 11000, 0.8116089437914713, -0.0001163961406776999, 6.011735372643178e-09,
     0.001036786590156086, -5.836023269969298e-07, 9.52988327716277e-11},
};

double cosecantOfOffset(double elevationDeg, double offsetSq) {
  return 1.0 / std::sin(std::sqrt(elevationDeg * elevationDeg + offsetSq) * M_PI / 180.0);
}

// The quadratic through the function's values at k, k + 1/2 and k + 1, so rows join exactly.
void fitRow(double (*fn)(double), int k, double m[3]) {
  const double y0 = fn(k), yh = fn(k + 0.5), y1 = fn(k + 1);
  // With values 1, 2 and 5 at f = 0, 1/2 and 1 this gives m2 = 4 and m1 = 0, and 1 + 4 * 0.25
  // returns the middle value 2.
  m[0] = y0;
  m[2] = 2.0 * (y1 - 2.0 * yh + y0);
  m[1] = y1 - y0 - m[2];
}

struct MappingTable {
  TropoMappingRow rows[90];
  MappingTable() {
    for (int k = 0; k < 90; ++k) {
      fitRow(tropoDryMapping, k, rows[k].dry);
      fitRow(tropoWetMapping, k, rows[k].wet);
    }
  }
};

double quadratic(const double m[3], double f, double f2) { return m[0] + m[1] * f + m[2] * f2; }

}  // namespace

double tropoDryMapping(double elevationDeg) { return cosecantOfOffset(elevationDeg, 6.25); }
double tropoWetMapping(double elevationDeg) { return cosecantOfOffset(elevationDeg, 2.25); }

const TropoMappingRow& tropoMappingRow(int k) {
  // Built once, on the first call; later calls only index it.
  static const MappingTable table;
  if (k < 0) k = 0;
  if (k > 89) k = 89;
  return table.rows[k];
}

cTropoModel::cTropoModel()
    : valid(false), cachedHeight(-1000.0), dryZenith(0), wetZenith(0), dryRate(0), wetRate(0) {}

cTropoModel::~cTropoModel() = default;

void cTropoModel::ComputeZenithDelays(double height, double& dry, double& wet, double& dryRate,
                                      double& wetRate) {
  if (!(height >= -500.0)) height = -500.0;  // NaN takes the lowest band too
  if (height > 11000.0) height = 11000.0;
  const ZenithBand* band = &kZenithTable[3];
  for (const ZenithBand& b : kZenithTable) {
    // The rows ascend, so the first end not below the height wins, and a height of exactly 2000 m
    // belongs to the lower band. At 100 m, dh is 600 and the zenith delays come to about 2.286 m
    // dry and 0.081 m wet.
    if (b.end >= height) {
      band = &b;
      break;
    }
  }
  const double dh = height - band->start;
  dry = band->a + band->b * dh + band->c * dh * dh;
  wet = band->d + band->e * dh + band->f * dh * dh;
  dryRate = band->b + 2.0 * band->c * dh;
  wetRate = band->e + 2.0 * band->f * dh;
}

bool cTropoModel::GetDelay(float elevationDeg, double height, double& delay, double& delayRate,
                           double& wetMapping) {
  delay = 0.0;
  delayRate = 0.0;
  wetMapping = 0.0;
  // The comparison is with the height last computed, not the last one asked for, so slow drift
  // cannot add up beyond 0.1 m. Alternating between two stations of different height on one object
  // recomputes at every switch.
  if (!valid || std::fabs(height - cachedHeight) > 0.1) {
    ComputeZenithDelays(height, dryZenith, wetZenith, dryRate, wetRate);
    valid = true;
    cachedHeight = height;
  }
  const float whole = std::trunc(elevationDeg);
  // An elevation of 15.25 degrees uses row 15 with f = 0.25.
  const float f = elevationDeg - whole;
  const float f2 = f * f;
  // Clamped as a float first, so no out-of-range or NaN value is ever converted to int.
  const int k = (whole >= 0.0f && whole <= 89.0f) ? static_cast<int>(whole) : (whole > 89.0f ? 89 : 0);
  const TropoMappingRow& row = tropoMappingRow(k);
  const double dryMap = quadratic(row.dry, f, f2);
  const double wetMap = quadratic(row.wet, f, f2);
  delay = dryMap * dryZenith + wetMap * wetZenith;
  delayRate = dryMap * dryRate + wetMap * wetRate;
  wetMapping = wetMap;
  return true;
}

// The sine bias keeps the divisor above zero at the horizon. With tropoDelay's coefficients, dh =
// 100 m, meanH = 500 m and 30 degrees give about -0.060 m: the higher station has the smaller
// delay.
static double tropoDelayForm(double dh, double meanH, double elevationDeg, double slope,
                             double offset, double sinBias) {
  return (slope * meanH + offset) * dh / (std::sin(elevationDeg * gnss::pi / 180.0) + sinBias);
}

double tropoDelay(double dh, double meanH, double elevationDeg) {
  return tropoDelayForm(dh, meanH, elevationDeg, 3.50512331044e-8, -0.0003224016646,
                        0.00641348096276);
}

double tropoDelayAlt(double dh, double meanH, double elevationDeg) {
  return tropoDelayForm(dh, meanH, elevationDeg, 3.364203545971e-8, -0.000316751656267813, 0.026);
}

void applyTropoCorrection(SatObs* const* list1, SatObs* const* list2, uint16_t n, double h1,
                          double up, double length) {
  const double r = gnss::wgs84SemiMajorAxis + h1;
  // Law of cosines on a sphere through station 1, so curvature counts as well as the up component:
  // with up = 0 and a length of 10 km, station 2 lies about 7.8 m higher than station 1.
  const double h2 = std::sqrt(length * length + r * r + 2.0 * r * up) - gnss::wgs84SemiMajorAxis;
  const double dh = h2 - h1;
  const double meanH = (h2 + h1) / 2.0;
  // Station 2 = station 1's own delay plus the differential term, so that the differences of
  // the two stations' delays are the differential correction alone.
  for (uint16_t i = 0; i < n; ++i) {
    list2[i]->tropoDelay = list1[i]->tropoDelay + tropoDelay(dh, meanH, list2[i]->elevation);
  }
}
