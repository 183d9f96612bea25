#include "processor/processing/code_baseline.h"

#include <cmath>

#include "h/sat_index.h"
#include "processor/geometry/common_epochs.h"
#include "processor/geometry/signals.h"
#include "processor/geometry/station2_geometry.h"
#include "processor/processing/dd_residuals.h"
#include "processor/processing/least_squares.h"
#include "processor/processing/pair_selection.h"
#include "processor/survey/epoch_store.h"

namespace {

constexpr double kConverged = 0.01;  // m
constexpr uint16_t kType = obsTypeWideLane;

// Normal equations of the code double differences, in metres.
struct CodeNormals {
  double m[9] = {};
  double b[3] = {};
  int epochs = 0;
};

// The pairs of one epoch, slipped ones appended (a code has no slip); entry 0 the reference.
int epochPairs(SatObs** list1, SatObs** list2, uint32_t* pending) {
  SatObs* slipped1[maxEpochSats];
  SatObs* slipped2[maxEpochSats];
  uint32_t good = 0, slipped = 0, lost = 0;
  selectDdPairs(list1, list2, slipped1, slipped2, &good, &slipped, &lost, pending, kType, -1,
                systemFilterAll, 0);
  for (uint32_t k = 0; k < slipped && good < maxEpochSats; ++k) {
    list1[good] = slipped1[k];
    list2[good++] = slipped2[k];
  }
  return static_cast<int>(good) - 1;
}

// One epoch's share: the design matrix in cycles per metre of the wide lane, the residuals
// (code minus range, metres) turned into the phase convention of that matrix.
void addEpoch(CodeNormals& normals, uint32_t* pending) {
  SatObs* list1[maxEpochSats];
  SatObs* list2[maxEpochSats];
  const int n = epochPairs(list1, list2, pending);
  if (n < 3) return;
  double a[maxEpochSats][3], r[maxEpochSats], m[9], b[3];
  ddDesignMatrix(list2, a, n, kType);
  codeResiduals(list1, list2, r, n, kType, systemFilterAll, 0);
  const double lambda = laneWavelength(kType);
  for (int k = 0; k < n; ++k) r[k] = -r[k] / lambda;
  ddNormalEquations(a, n, m);
  ddRightHandSide(a, r, b, n);
  for (int i = 0; i < 9; ++i) normals.m[i] += m[i];
  for (int c = 0; c < 3; ++c) normals.b[c] += b[c];
  ++normals.epochs;
}

// The step of the baseline from the geometry in force; false without a solution.
bool codeStep(double dx[3]) {
  CodeNormals normals;
  static uint32_t pending[satIndexCount];
  for (uint32_t& flag : pending) flag = 0;
  for (int end = firstCommonEpoch(); end == 0; end = nextCommonEpoch()) addEpoch(normals, pending);
  double q[9];
  if (normals.epochs == 0 || !invertSymmetric3x3(normals.m, q)) return false;
  const double* b = normals.b;
  for (int i = 0; i < 3; ++i) dx[i] = q[3 * i] * b[0] + q[3 * i + 1] * b[1] + q[3 * i + 2] * b[2];
  return std::isfinite(dx[0]) && std::isfinite(dx[1]) && std::isfinite(dx[2]);
}

}  // namespace

bool codeAprioriBaseline(double baseline[3], Station2Orbits* orbits) {
  Station2Orbits own;
  if (!orbits) orbits = &own;
  double b[3] = {0.0, 0.0, 0.0};
  for (int iteration = 0; iteration < codeBaselineIterations; ++iteration) {
    double dx[3];
    if (!refreshStation2Geometry(b, orbits) || !codeStep(dx)) return false;
    for (int k = 0; k < 3; ++k) b[k] += dx[k];
    if (std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]) < kConverged) break;
  }
  for (int k = 0; k < 3; ++k) baseline[k] = b[k];
  return true;
}
