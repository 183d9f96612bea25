/*
 * Checks the least-squares part of baseline processing, from the weight matrix and the 3x3 inverse
 * up to the solution over all epochs. The fixture installs a synthetic survey with a known
 * baseline and known integers; a test then steps to a common epoch, selects pairs, displaces
 * station 2 and expects the solver to bring it back. The current epochs are shared state: the
 * solvers read station 2's position from stationEpoch2, so a test must set it before each call.
 * The sequential solution is also compared with an independent batch adjustment built here from
 * numeric derivatives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "h/sat_index.h"
#include "processor/geometry/common_epochs.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/sat_positions.h"
#include "processor/processing/baseline_solution.h"
#include "processor/processing/least_squares.h"
#include "processor/processing/pair_selection.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"

namespace {

const double kC = 299792458.0;
const double kBaseline[3] = {1200.0, -800.0, 500.0};

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Solves m x = b for a small dense system by Gauss-Jordan elimination with pivoting; m is
// replaced by its inverse when inverse is given.
std::vector<double> gaussJordan(std::vector<std::vector<double>> m, std::vector<double> b,
                                std::vector<std::vector<double>>* inverse = nullptr) {
  // Matrix and right-hand side are taken by value, so the caller's data stays as it was; the
  // solution is returned and the inverse goes out through the pointer. The matrix has to be
  // regular.
  const size_t n = m.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (size_t c = 0; c < n; ++c) {
    // The largest element at or below the diagonal becomes the pivot. Rows are swapped in m, inv
    // and b alike, otherwise the three would no longer describe the same equations.
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r) if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    std::swap(m[c], m[p]);
    std::swap(inv[c], inv[p]);
    std::swap(b[c], b[p]);
    // A copy is needed because the loop divides m[c][c] itself; reading it there would make the
    // later columns divide by 1. The factor f below is copied for the same reason.
    const double d = m[c][c];
    for (size_t k = 0; k < n; ++k) {
      m[c][k] /= d;
      inv[c][k] /= d;
    }
    b[c] /= d;
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (size_t k = 0; k < n; ++k) {
        m[r][k] -= f * m[c][k];
        inv[r][k] -= f * inv[c][k];
      }
      b[r] -= f * b[c];
    }
  }
  if (inverse) *inverse = inv;
  return b;
}

// The synthetic survey with satellite positions prepared and no troposphere.
class Baseline : public ::testing::Test {
 protected:
  void TearDown() override { clearSyntheticSurvey(); }
  // The interval has to be set on the sky before the survey is installed from it. The console is
  // cleared last so that tests see only the output of the code they call.
  void prepare(int sats, int epochs, double intervalMs = 1000.0) {
    sky_ = syntheticSky(sats, kBaseline, epochs);
    sky_.intervalMs = intervalMs;
    installSyntheticSurvey(sky_);
    prepareSatPositions();
    clearTropoDelays();
    console_.clear();
  }
  // The true single-difference integers of every satellite (valid for any reference) in a lane.
  void trueAmbiguities(uint16_t lane, double* amb) const {
    // Only the entries of satellites in the sky are written, so callers start from a zeroed array.
    // Lane 2 is the difference of the two bands: single differences of 7 and 4 give 3.
    for (const EphRec& e : sky_.ephemerides) {
      auto sd = [&](int band) {
        return syntheticAmbiguity(2, e.prn, band) - syntheticAmbiguity(1, e.prn, band);
      };
      amb[satIndexOf(0, e.prn)] = lane == 2 ? sd(0) - sd(1) : sd(lane);
    }
  }
  // Passing -1 leaves the choice of reference to the selection. The count returned includes that
  // reference, so the number of double differences is one less.
  uint32_t selectAll(uint16_t lane) {
    uint32_t good, slipped, lost;
    selectDdPairs(good1_, good2_, slipped1_, slipped2_, &good, &slipped, &lost, pending_, lane, -1,
                  systemFilterAll, 0);
    return good;
  }

  SyntheticSky sky_;
  ConsoleCapture console_;
  SatObs* good1_[maxEpochSats] = {};
  SatObs* good2_[maxEpochSats] = {};
  SatObs* slipped1_[maxEpochSats] = {};
  SatObs* slipped2_[maxEpochSats] = {};
  uint32_t pending_[satIndexCount] = {};
};

}  // namespace

// W times the correlation I + 11^T of n double differences with one reference is the identity.
TEST(DdWeight, InvertsTheCorrelationOfDoubleDifferences) {
  for (int n = 1; n <= 12; ++n) {
    for (int col = 0; col < n; ++col) {
      std::vector<double> c(n, 1.0), out(n);
      // Column col of I + 11^T is all ones with a 2 on the diagonal. For n = 2 and col = 0 it is
      // (2, 1) with sum 3; taking off 3 / (n + 1) = 1 leaves (1, 0), the unit vector expected.
      c[col] = 2.0;
      applyDdWeight(c.data(), out.data(), n);
      for (int row = 0; row < n; ++row) EXPECT_NEAR(out[row], row == col ? 1.0 : 0.0, 1e-15) << n;
    }
  }
  const double one = 1.0;
  double w;
  applyDdWeight(&one, &w, 1);
  EXPECT_EQ(w, 0.5);
  // The sum is -0.5, so 0.25 / 4 = 0.0625 comes off the plain square sum 5.25, leaving 5.1875.
  const double r[3] = {1.0, -2.0, 0.5};
  EXPECT_NEAR(ddWeightedSquareSum(r, 3), (1.0 + 4.0 + 0.25) - 0.25 * 0.25, 1e-15);  // r'r - (sum r)^2/(n+1)
}

TEST(SymmetricInverse, InverseAndSingularMatrices) {
  const double m[9] = {4.0, 1.2, -0.7, 1.2, 3.0, 0.4, -0.7, 0.4, 2.5};
  double inv[9];
  ASSERT_TRUE(invertSymmetric3x3(m, inv));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += m[3 * i + k] * inv[3 * k + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  }
  double same[9];
  for (int i = 0; i < 9; ++i) same[i] = m[i];
  // Input and output are one array here, so the inverse must not read an element it has already
  // replaced.
  ASSERT_TRUE(invertSymmetric3x3(same, same));  // in place
  EXPECT_EQ(same[5], inv[5]);
  // Two identical rows of A: a determinant of exactly 0.
  const double a[2][3] = {{0.5, 0.25, -1.0}, {0.5, 0.25, -1.0}};
  double q[9];
  EXPECT_FALSE(ddNormalMatrixInverse(a, q, 2));
  // A failed inversion fills the cofactors with a huge value, which makes the precision derived
  // from them huge as well, so a caller comparing it with a limit sees a useless geometry.
  for (double v : q) EXPECT_EQ(v, 1e100);
  EXPECT_GT(precisionInLanes(q, 0), 1e50);
  // A count of 0 gives 0 without reading the pointer or dividing by the count.
  EXPECT_EQ(rmsOf(nullptr, 0), 0.0);
}

// Noise-free double differences with the true integers bring station 2 from 10 m off to the
// truth, in each lane.
TEST_F(Baseline, SingleEpochRecoversStationTwoFromTenMetresOff) {
  prepare(8, 1);
  for (uint16_t lane : {0, 1, 2}) {
    ASSERT_EQ(firstCommonEpoch(), 0);
    const uint32_t good = selectAll(lane);
    // Five satellites make four double differences, one more than the three unknown coordinates.
    ASSERT_GE(good, 5u);
    double amb[ambiguityCount] = {};
    trueAmbiguities(lane, amb);
    // The offset is about 10.3 m in length. It is applied anew for each lane, because the solver
    // leaves its result in the position of stationEpoch2.
    const double start[3] = {kBaseline[0] + 6.0, kBaseline[1] - 7.0, kBaseline[2] + 4.5};
    setRoverFromBaseline(start);
    double rms, precision;
    codeBaselineSolution(good1_, good2_, amb, static_cast<int>(good) - 1, &rms, &precision, lane);
    EXPECT_LT(distance(stationEpoch2->stationPos, sky_.station2), 1e-4) << lane;
    EXPECT_LT(rms, 1e-5) << lane;
    EXPECT_GT(precision, 0.1) << lane;
    EXPECT_LT(precision, 50.0) << lane;
  }
}

// GLONASS residuals are metres; the solution takes them in the same units as its design matrix.
TEST_F(Baseline, SingleEpochGlonassRecoversStationTwo) {
  prepare(7, 1);
  const int8_t channels[8] = {1, -4, 5, 6, -2, 0, 3, -7};
  double amb[ambiguityCount] = {};
  for (EpochRec* e : {epochHead1, epochHead2}) {
    const int station = e == epochHead1 ? 1 : 2;
    for (int i = 0; i < e->satCount; ++i) {
      SatObs& s = e->sats[i];
      // Changing the system moves the satellite to another ambiguity index, which is why the
      // integers are stored under satIndexOf(2, prn) and not under the index the survey was built
      // with.
      s.system = 2;
      s.channel = channels[i];
      s.af1 = 0.0;
      // Each GLONASS channel has its own L1 carrier: channel -4 gives 1602 - 2.25 = 1599.75 MHz.
      // The phases must be rebuilt with it, since the wavelength now differs from satellite to
      // satellite.
      const double f = 1602.0e6 + s.channel * 0.5625e6;
      s.l1Phase = -satRange(e, &s) * f / kC + syntheticAmbiguity(station, s.prn, 0);
      amb[satIndexOf(2, s.prn)] = syntheticAmbiguity(2, s.prn, 0) - syntheticAmbiguity(1, s.prn, 0);
    }
  }
  ASSERT_EQ(firstCommonEpoch(), 0);
  const uint32_t good = selectAll(0);
  ASSERT_GE(good, 5u);
  const double start[3] = {kBaseline[0] - 5.0, kBaseline[1] + 8.0, kBaseline[2] - 3.0};
  setRoverFromBaseline(start);
  double rms, precision;
  codeBaselineSolution(good1_, good2_, amb, static_cast<int>(good) - 1, &rms, &precision, 0);
  EXPECT_LT(distance(stationEpoch2->stationPos, sky_.station2), 1e-4);
  EXPECT_LT(rms, 1e-5);
}

// Epoch by epoch the running solution and its cofactors equal one batch adjustment of all
// epochs, computed here with numeric derivatives and the explicit inverse of I + 11^T.
TEST_F(Baseline, SequentialEqualsBatch) {
  prepare(6, 6, 30000.0);
  int epoch = 0;
  for (EpochRec* e = epochHead2; e; e = e->next, ++epoch) {
    // The disturbance is at most 0.02 cycles and fixed by formula, so runs repeat exactly. It
    // gives the residuals something that no position can absorb; without it the weighted square
    // sum would have nothing to show.
    for (int i = 0; i < e->satCount; ++i) e->sats[i].l1Phase += 0.02 * std::sin(1.3 * epoch + i);
  }
  double amb[ambiguityCount] = {};
  trueAmbiguities(0, amb);
  // About 5 cm from the truth: far enough to need a correction, near enough that one linear step
  // from x0 is good to the 1e-6 compared below.
  const double x0[3] = {sky_.station2[0] + 0.03, sky_.station2[1] - 0.02, sky_.station2[2] + 0.04};

  std::vector<std::vector<double>> normal(3, std::vector<double>(3, 0.0));
  std::vector<double> rhs(3, 0.0);
  double q[9] = {}, running2[3] = {x0[0], x0[1], x0[2]}, wss = 0.0;
  bool fresh = true;
  ASSERT_EQ(firstCommonEpoch(), 0);
  do {
    const int n = static_cast<int>(selectAll(0)) - 1;
    // Three unknown coordinates need at least three double differences in the epoch.
    ASSERT_GE(n, 3);
    // Batch terms at x0.
    for (int k = 0; k < 3; ++k) stationEpoch2->stationPos[k] = x0[k];
    std::vector<double> r(n);
    std::vector<std::vector<double>> a(n, std::vector<double>(3));
    for (int i = 0; i < n; ++i) {
      r[i] = ddPhaseResidual(good1_[0], good1_[i + 1], good2_[0], good2_[i + 1], amb, 0, 0);
      for (int c = 0; c < 3; ++c) {
        // Half a metre is tiny against satellite distances, so the central difference is
        // practically exact, yet large enough to keep rounding errors small.
        const double h = 0.5;
        stationEpoch2->stationPos[c] = x0[c] + h;
        const double up = ddRangeCycles(good1_[0], good1_[i + 1], good2_[0], good2_[i + 1], 0);
        stationEpoch2->stationPos[c] = x0[c] - h;
        const double down = ddRangeCycles(good1_[0], good1_[i + 1], good2_[0], good2_[i + 1], 0);
        // Put back before the next coordinate is moved, otherwise the derivatives would be taken
        // at different points.
        stationEpoch2->stationPos[c] = x0[c];
        a[i][c] = (up - down) / (2 * h);
      }
    }
    std::vector<std::vector<double>> corr(n, std::vector<double>(n, 1.0)), w;
    for (int i = 0; i < n; ++i) corr[i][i] = 2.0;
    // Only the inverse is wanted here, so the right-hand side is zero.
    gaussJordan(corr, std::vector<double>(n, 0.0), &w);
    for (int i = 0; i < 3; ++i) {
      // Adds A'WA and A'Wr of this epoch to the sums of the earlier ones; with uncorrelated epochs
      // that is the whole batch adjustment.
      for (int k = 0; k < n; ++k) {
        for (int m = 0; m < n; ++m) {
          for (int j = 0; j < 3; ++j) normal[i][j] += a[k][i] * w[k][m] * a[m][j];
          rhs[i] += a[k][i] * w[k][m] * r[m];
        }
      }
    }
    // The running solution.
    double rms, precision;
    // The same residuals now go through the running update. A return of 1 means the epoch was
    // used; fresh is true for the first epoch only, so later ones build on q, running2 and wss.
    ASSERT_EQ(sequentialBaselineUpdate(good1_, good2_, q, sky_.station1, running2, &wss, amb, n,
                                       &rms, &precision, 0, fresh),
              1);
    fresh = false;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(stationEpoch2->stationPos[k], x0[k]);  // put back
  } while (nextCommonEpoch() == 0);
  std::vector<std::vector<double>> cofactors;
  const std::vector<double> dx = gaussJordan(normal, rhs, &cofactors);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(running2[k], x0[k] + dx[k], 1e-6) << k;
    // The tolerance is relative to the row's diagonal cofactor, because off-diagonal ones can be
    // close to zero.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(q[3 * k + j], cofactors[k][j], 1e-6 * std::fabs(cofactors[k][k]));
  }
  EXPECT_GT(distance(running2, sky_.station2), 1e-4);  // the perturbed phases move the solution
  EXPECT_LT(distance(running2, sky_.station2), 0.05);
  EXPECT_GT(wss, 0.0);
}

// An epoch whose geometry leaves the normal matrix singular is left out: nothing changes.
TEST_F(Baseline, SingularEpochIsSkippedBySequentialUpdate) {
  prepare(6, 1);
  ASSERT_EQ(firstCommonEpoch(), 0);
  const uint32_t good = selectAll(0);
  double amb[ambiguityCount] = {};
  trueAmbiguities(0, amb);
  // The reference and three rows of which two are the same satellite.
  SatObs* d1[4] = {good1_[0], good1_[1], good1_[1], good1_[2]};
  SatObs* d2[4] = {good2_[0], good2_[1], good2_[1], good2_[2]};
  double q[9], running2[3] = {sky_.station2[0] + 5.0, sky_.station2[1], sky_.station2[2] - 5.0};
  // Values of no meaning, chosen so that any write by the skipped update shows up.
  for (double& v : q) v = 3.0;
  const double before[3] = {running2[0], running2[1], running2[2]};
  double wss = 1.25, rms = -1, precision = -1;
  const double epochPos2[3] = {stationEpoch2->stationPos[0], stationEpoch2->stationPos[1],
                               stationEpoch2->stationPos[2]};
  for (bool fresh : {true, false}) {
    EXPECT_EQ(sequentialBaselineUpdate(d1, d2, q, sky_.station1, running2, &wss, amb, 3, &rms,
                                       &precision, 0, fresh),
              0);
    for (double v : q) EXPECT_EQ(v, 3.0);
    EXPECT_EQ(distance(running2, before), 0.0);
    EXPECT_EQ(wss, 1.25);
    EXPECT_EQ(distance(stationEpoch2->stationPos, epochPos2), 0.0);
  }
  // The next epoch starts the solution afresh.
  ASSERT_EQ(sequentialBaselineUpdate(good1_, good2_, q, sky_.station1, running2, &wss, amb,
                                     static_cast<int>(good) - 1, &rms, &precision, 0, true),
            1);
  EXPECT_LT(distance(running2, sky_.station2), 1e-4);
}

// Over all epochs: integers rounded at the a-priori baseline, then the sequential solution.
TEST_F(Baseline, SolveBaselineOverAllEpochs) {
  prepare(6, 10);
  for (uint16_t lane : {0, 1, 2}) {
    // Under 3 cm from the truth, a small part of a wavelength in each lane, so rounding at this
    // baseline finds the true integers.
    double baseline[3] = {kBaseline[0] + 0.02, kBaseline[1] - 0.015, kBaseline[2] + 0.01};
    double meanRms = -1, sigmas[3], q[9], precision, station1Mean[3] = {0, 0, 0};
    uint32_t epochs = 0;
    const double start = epochHead1->time;
    console_.clear();
    solveBaseline(lane, baseline, &meanRms, sigmas, q, &epochs, 1000.0, &start, station1Mean, &precision);
    EXPECT_EQ(epochs, 10u) << lane;
    EXPECT_LT(distance(baseline, kBaseline), 1e-4) << lane;
    EXPECT_LT(meanRms, 1e-3) << lane;
    EXPECT_LT(distance(station1Mean, sky_.station1), 1e-6) << lane;
    for (double s : sigmas) {
      EXPECT_TRUE(std::isfinite(s)) << lane;
      EXPECT_LT(s, 0.1) << lane;  // mm
    }
    std::string out = console_.output();
    // Ten epochs lie at 0 to 9000 ms after the start; with a step of 1000 ms each of them reaches
    // a new block.
    size_t bars = 0;
    for (size_t at = out.find("\xE2\x96\x88"); at != std::string::npos; at = out.find("\xE2\x96\x88", at + 1)) ++bars;
    EXPECT_EQ(bars, 10u) << lane;  // one block per second of data
  }
}

TEST_F(Baseline, SolveBaselineEdgeCounts) {
  // With 4 satellites there are three double differences for three unknowns: the position is
  // solved, but the redundancy is 0 and the sigmas become NaN. With 3 satellites the two
  // differences cannot fix a position and no epoch is used.
  struct Case {
    const char* name;
    int sats;
    int epochs;
    double barStep;
    uint32_t used;
    bool sigmasFinite;
  } cases[] = {
      {"three double differences: no variance factor", 4, 1, 1000.0, 1, false},
      {"too few satellites: no epoch", 3, 4, 1000.0, 0, false},
      {"a bar step of 0 draws nothing and ends", 6, 3, 0.0, 3, true},
  };
  for (const Case& c : cases) {
    prepare(c.sats, c.epochs);
    double baseline[3] = {kBaseline[0] + 0.01, kBaseline[1], kBaseline[2]};
    double meanRms, sigmas[3], q[9], precision, station1Mean[3] = {1, 2, 3};
    // A starting value that no case expects, so the count must be written even when it is 0.
    uint32_t epochs = 99;
    const double start = epochHead1->time;
    solveBaseline(0, baseline, &meanRms, sigmas, q, &epochs, c.barStep, &start, station1Mean, &precision);
    EXPECT_EQ(epochs, c.used) << c.name;
    EXPECT_EQ(std::isfinite(sigmas[0]), c.sigmasFinite) << c.name;
    if (!c.sigmasFinite) {
      EXPECT_TRUE(std::isnan(sigmas[0]) && std::isnan(q[0])) << c.name;
    }
    EXPECT_EQ(station1Mean[0], 1.0) << c.name;  // not accumulated when it comes in non-zero
    if (c.used) {
      EXPECT_LT(distance(baseline, kBaseline), 1e-4) << c.name;
    } else {
      // Without a usable epoch the a-priori baseline comes back untouched.
      EXPECT_EQ(baseline[0], kBaseline[0] + 0.01) << c.name;
    }
    if (c.barStep == 0.0) {
      EXPECT_EQ(console_.output().find("\xE2\x96\x88"), std::string::npos);
    }
  }
}
