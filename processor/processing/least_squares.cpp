/*
 * Solves for the station-2 position from double differences that share one reference.
 * ddDesignMatrix linearises at the position held in stationEpoch2, so that position must be set
 * before the call. ddNormalMatrix or ddNormalMatrixInverse turns the rows into the cofactor matrix
 * q, and ddCorrection multiplies q by the weighted residuals to get the position step. Weighting
 * goes through applyDdWeight, whose callers here use scratch arrays of maxEpochSats entries, which
 * bounds n.
 */
#include "processor/processing/least_squares.h"

#include <cmath>

#include "h/gnss_constants.h"
#include "h/sat_index.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/signals.h"
#include "processor/processing/dd_residuals.h"


namespace {

constexpr double kSingular = 1e100;
// Below this ratio of the determinant to the product of the diagonal (at most 1 for a normal
// matrix) the geometry gives no usable solution.
constexpr double kIllConditioned = 1e-12;

// The frequency a pair's phase residual is counted in: GLONASS residuals are converted into the
// lane's cycles, the other systems use their own signal.
double pairFrequency(const SatObs& reference, uint16_t lane) {
  if (reference.system == satSystemGlonass) return gnss::speedOfLight / laneWavelength(lane);
  return typeFrequency(reference, lane);
}

// The vector runs from station 2 towards the satellite, so it is the range's gradient with its
// sign reversed; f over the speed of light turns metres into cycles.
void unitRow(const SatObs* s, double f, double u[3]) {
  const double k = (1.0 + s->af1) * f / gnss::speedOfLight / satRange(stationEpoch2, s);
  for (int c = 0; c < 3; ++c) u[c] = (s->satPos[c] - stationEpoch2->stationPos[c]) * k;
}

void addInto(double q[9], const double m[9]) {
  for (int i = 0; i < 9; ++i) q[i] += m[i];
}

bool illConditioned(const double m[9]) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  // Written as a negated "greater than" so that a NaN determinant, or a zero on the diagonal, also
  // counts as ill-conditioned.
  return !(std::fabs(det) > kIllConditioned * std::fabs(m[0] * m[4] * m[8]));
}

}  // namespace

double laneWavelength(uint16_t lane) {
  switch (lane) {
    case obsTypeL1: return gnss::gpsL1Wavelength;
    case obsTypeL2:
    case obsTypeL2C: return gnss::gpsL2Wavelength;
    case obsTypeWideLane: return gnss::gpsWideLaneWavelength;
    case obsTypeL5: return gnss::gpsL5Wavelength;
    case obsTypeGalE5: return gnss::speedOfLight / gnss::galileoE5Frequency;
    default: return 0.0;
  }
}

// n/(n+1) of an element less 1/(n+1) of each other one equals the element less sum/(n+1). For n =
// 3, (4, 0, 0) has the common part 4/4 = 1 and becomes (3, -1, -1).
void applyDdWeight(const double* v, double* out, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += v[i];
  const double common = sum / (n + 1);
  for (int i = 0; i < n; ++i) out[i] = v[i] - common;
}

void ddDesignMatrix(SatObs* const* list2, double (*a)[3], int n, uint16_t lane) {
  const double f = pairFrequency(*list2[0], lane);
  double ur[3];
  unitRow(list2[0], f, ur);
  for (int i = 0; i < n; ++i) {
    double u[3];
    unitRow(list2[i + 1], f, u);
    for (int c = 0; c < 3; ++c) a[i][c] = u[c] - ur[c];
  }
}

bool invertSymmetric3x3(const double in[9], double out[9]) {
  const double m00 = in[0], m01 = in[1], m02 = in[2], m11 = in[4], m12 = in[5], m22 = in[8];
  const double c00 = m11 * m22 - m12 * m12;
  const double c01 = m12 * m02 - m01 * m22;
  const double c02 = m01 * m12 - m11 * m02;
  const double c11 = m00 * m22 - m02 * m02;
  const double c12 = m01 * m02 - m00 * m12;
  const double c22 = m00 * m11 - m01 * m01;
  const double det = c00 * m00 + c01 * m01 + c02 * m02;
  // Only an exact zero is caught here; a nearly singular matrix is inverted and returns true, and
  // ddNormalMatrix tests for that afterwards.
  if (det == 0.0) {
    for (int i = 0; i < 9; ++i) out[i] = kSingular;
    return false;
  }
  const double c[9] = {c00, c01, c02, c01, c11, c12, c02, c12, c22};
  for (int i = 0; i < 9; ++i) out[i] = c[i] / det;
  return true;
}

void ddNormalEquations(const double (*a)[3], int n, double m[9]) {
  double column[maxEpochSats], weighted[maxEpochSats];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < n; ++k) column[k] = a[k][i];
    applyDdWeight(column, weighted, n);
    for (int j = i; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += weighted[k] * a[k][j];
      m[3 * i + j] = m[3 * j + i] = sum;
    }
  }
}

bool ddNormalMatrixInverse(const double (*a)[3], double q[9], int n) {
  double m[9];
  ddNormalEquations(a, n, m);
  return invertSymmetric3x3(m, q);
}

// Inverting q recovers the normal matrix accumulated so far, to which this epoch's is added. Once
// q is filled with 1e100 its determinant is 0 again, so later calls keep failing until one is made
// with fresh set. A result refused only as ill-conditioned leaves its computed inverse in q.
bool ddNormalMatrix(const double (*a)[3], double q[9], int n, bool fresh) {
  double m[9];
  ddNormalEquations(a, n, m);
  if (!fresh) {
    double previous[9];
    invertSymmetric3x3(q, previous);
    addInto(m, previous);
  }
  if (!invertSymmetric3x3(m, q)) return false;
  return !illConditioned(m);
}

void ddRightHandSide(const double (*a)[3], const double* r, double b[3], int n) {
  double weighted[maxEpochSats];
  applyDdWeight(r, weighted, n);
  for (int c = 0; c < 3; ++c) {
    b[c] = 0.0;
    for (int k = 0; k < n; ++k) b[c] += a[k][c] * weighted[k];
  }
}

// With q the inverse of A^T W A, dx minimises the weighted square sum of r - A dx.
void ddCorrection(const double (*a)[3], const double q[9], const double* r, double dx[3], int n) {
  double b[3];
  ddRightHandSide(a, r, b, n);
  for (int i = 0; i < 3; ++i) dx[i] = q[3 * i] * b[0] + q[3 * i + 1] * b[1] + q[3 * i + 2] * b[2];
}

// An error common to all the pairs counts for less than in a plain sum: r = (1, 1) weighs to (1/3,
// 1/3) and gives 2/3 instead of 2.
double ddWeightedSquareSum(const double* r, int n) {
  double weighted[maxEpochSats];
  applyDdWeight(r, weighted, n);
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += r[k] * weighted[k];
  return sum;
}

// After a failed inversion the trace is 3e100, so the result is enormous and fails any sensible
// limit.
double precisionInLanes(const double q[9], uint16_t lane) {
  return std::sqrt(q[0] + q[4] + q[8]) / laneWavelength(lane);
}

double rmsOf(const double* values, int n) {
  if (n <= 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += values[i] * values[i];
  return std::sqrt(sum / n);
}

void lsqPhaseResiduals(SatObs* const* list1, SatObs* const* list2, double* r,
                       const double* ambiguities, int n, uint16_t lane) {
  phaseResiduals(list1, list2, r, ambiguities, n, lane, 0);
  if (list2[0]->system != satSystemGlonass) return;
  const double scale = 1.0 / laneWavelength(lane);
  for (int k = 0; k < n; ++k) r[k] *= scale;
}
