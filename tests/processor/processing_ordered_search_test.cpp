/*
 * Compares the ordered integer search with brute force, first on random quadratic forms and then
 * on small synthetic surveys. The forms have the rank deficiency of a real single-epoch fit, and a
 * callback supplies the exact value of each vector the search visits. In the survey test both
 * searches run through the same function and fill the same global candidate table, so the first
 * result is copied out before the second run. The tests ask for identical best candidates and,
 * where the box is large, for clearly fewer evaluations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "h/sat_index.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/sat_positions.h"
#include "processor/geometry/signals.h"
#include "processor/processing/integer_search.h"
#include "processor/processing/ordered_search.h"
#include "processor/processing/pair_selection.h"
#include "processor/survey/epoch_store.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"

namespace {

// A form as the single-epoch fit makes it: c and the columns of B projected off three random
// directions (rank n - 3), B's columns scaled like wide-lane offsets.
struct Form {
  int n;
  std::vector<double> c, b;
  // Evaluates |c + Bz|^2, with b stored row by row.
  double at(const std::vector<int>& z) const {
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      double e = c[i];
      for (int j = 0; j < n; ++j) e += b[i * n + j] * z[j];
      f += e * e;
    }
    return f;
  }
};

Form randomForm(int n, std::mt19937& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<std::vector<double>> basis;  // orthonormal directions the fit removes
  for (int d = 0; d < 3; ++d) {
    std::vector<double> v(n);
    for (double& x : v) x = g(rng);
    // Gram-Schmidt: the parts along the earlier directions are taken out before the vector is
    // scaled to length 1, so that project can remove each direction independently of the others.
    for (const auto& u : basis) {
      double p = 0.0;
      for (int i = 0; i < n; ++i) p += u[i] * v[i];
      for (int i = 0; i < n; ++i) v[i] -= p * u[i];
    }
    double norm = 0.0;
    for (double x : v) norm += x * x;
    for (double& x : v) x /= std::sqrt(norm);
    basis.push_back(v);
  }
  // Removing three directions leaves residuals of rank n - 3, as fitting three coordinates does.
  // The form is then flat along some directions of z, which is the hard case for a search that
  // relies on bounds; n has to be greater than 3 for anything to remain.
  auto project = [&](std::vector<double> v) {
    for (const auto& u : basis) {
      double p = 0.0;
      for (int i = 0; i < n; ++i) p += u[i] * v[i];
      for (int i = 0; i < n; ++i) v[i] -= p * u[i];
    }
    return v;
  };
  Form f{n, {}, std::vector<double>(static_cast<size_t>(n) * n)};
  std::vector<double> r(n);
  for (double& x : r) x = 0.6 * g(rng);  // wrong integers and noise
  f.c = project(r);
  for (int j = 0; j < n; ++j) {
    std::vector<double> col(n, 0.0);
    // Before the projection column j touches row j only, by about -1 with a spread of a tenth.
    col[j] = -(1.0 + 0.1 * g(rng));
    col = project(col);
    for (int i = 0; i < n; ++i) f.b[i * n + j] = col[i];
  }
  return f;
}

// Counts like an odometer with the last component fastest: for h = 1, (-1, 1) is followed by (0,
// -1). When every component has wrapped it returns false and z is back at its start, so a do-while
// loop visits each of the (2h + 1)^n vectors once.
bool nextInBox(std::vector<int>& z, int h) {
  for (int k = static_cast<int>(z.size()) - 1; k >= 0; --k) {
    if (++z[k] <= h) return true;
    z[k] = -h;
  }
  return false;
}

}  // namespace

// The eleven smallest values of random rank-deficient forms, against every vector of the box;
// the exact values the evaluator returns differ from the form by a little, as real solutions do.
TEST(OrderedBoxSearch, FindsTheElevenSmallestOfTheBox) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 30; ++trial) {
    const int h = 1 + trial % 3;
    int n = 4 + trial % 5;
    while (std::pow(2 * h + 1, n) > 1.5e5) --n;  // boxes the brute force walks quickly
    const Form form = randomForm(n, rng);
    auto exact = [&](const std::vector<int>& z) { return form.at(z) * (1.0 + 1e-7 * z[0]); };
    std::vector<double> all;
    std::vector<int> z(n, -h);
    do all.push_back(exact(z)); while (nextInBox(z, h));
    std::sort(all.begin(), all.end());
    std::vector<double> seen;
    const OrderedSearchCounts counts = orderedBoxSearch(
        n, form.c.data(), form.b.data(), h, 11, 1000000,
        [&](const int8_t* w) {
          // The returned value, not the form's, is what the search must rank by; recording it
          // shows exactly which vectors were solved.
          seen.push_back(exact(std::vector<int>(w, w + n)));
          return seen.back();
        },
        [](double) {});
    ASSERT_TRUE(counts.complete);
    std::sort(seen.begin(), seen.end());
    ASSERT_GE(seen.size(), 11u);
    // Exact equality is fair, because both lists come from the same function applied to the same
    // vectors.
    for (int k = 0; k < 11; ++k) EXPECT_EQ(seen[k], all[k]) << "trial " << trial << " rank " << k;
    EXPECT_EQ(counts.evaluated, static_cast<int64_t>(seen.size()));
    // Small boxes are exempt: finding eleven values among 81 vectors leaves little to save.
    if (all.size() > 1000) {
      EXPECT_LT(seen.size() * 5, all.size()) << "trial " << trial;
    }
  }
}

TEST(OrderedBoxSearch, StopsAtTheEvaluationLimit) {
  std::mt19937 rng(9);
  const Form form = randomForm(8, rng);
  int64_t calls = 0;
  // The limit of 5 is below the eleven values wanted, so the search must stop early, report itself
  // incomplete and make no sixth call.
  const OrderedSearchCounts counts = orderedBoxSearch(
      8, form.c.data(), form.b.data(), 3, 11, 5, [&](const int8_t*) { return double(++calls); },
      [](double) {});
  EXPECT_FALSE(counts.complete);
  EXPECT_EQ(counts.evaluated, 5);
  EXPECT_EQ(calls, 5);
}

namespace {

struct Row {
  std::vector<int8_t> offsets;
  double rms;
};

// Copies the global table, since the next search overwrites it. The stable sort keeps candidates
// with equal means in table order.
std::vector<Row> sortedTable(int n) {
  std::vector<Row> rows;
  for (const IntCandidate& c : intCandidates) {
    rows.push_back({std::vector<int8_t>(c.offsets, c.offsets + n), c.meanRms});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.rms < b.rms; });
  return rows;
}

}  // namespace

// Random small geometries (satellites, baselines, phase noise, wrong integers, station 2 off its
// position): the ordered search keeps the exhaustive one's eleven candidates, in the same order of
// their means, and solves far fewer combinations.
TEST(OrderedIntegerSearch, KeepsTheExhaustiveSearchsCandidates) {
  ConsoleCapture console;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 12; ++trial) {
    const int sats = 5 + trial % 3, h = 1 + trial % 2;
    const double baseline[3] = {3000.0 * u(rng), 3000.0 * u(rng), 300.0 * u(rng)};
    SyntheticSky sky = syntheticSky(sats, baseline, 1);
    // Ten minutes more per trial gives each one a different satellite geometry.
    sky.startMs += 600000.0 * trial;
    installSyntheticSurvey(sky);
    prepareSatPositions();
    clearTropoDelays();
    stationEpoch1 = epochHead1;
    stationEpoch2 = epochHead2;
    for (int i = 0; i < epochHead2->satCount; ++i) {
      epochHead2->sats[i].l1Phase += 0.05 * u(rng);
      epochHead2->sats[i].l2Phase += 0.05 * u(rng);
    }
    SatObs *g1[maxEpochSats], *g2[maxEpochSats], *s1[maxEpochSats], *s2[maxEpochSats];
    uint32_t good = 0, slipped = 0, lost = 0, pending[satIndexCount] = {};
    selectDdPairs(g1, g2, s1, s2, &good, &slipped, &lost, pending, obsTypeWideLane, -1,
                  systemFilterAll, 0);
    ASSERT_EQ(static_cast<int>(good), static_cast<int>(sky.ephemerides.size()));
    const int n = static_cast<int>(good) - 1;
    double integers[ambiguityCount] = {}, rms = 0.0;
    // Each phase is off by at most 0.05 cycles, so a wide-lane double difference is off by at most
    // 0.2 and still rounds to the true integer at the true baseline.
    roundDdAmbiguities(g1, g2, static_cast<uint16_t>(n), baseline, integers, &rms,
                       obsTypeWideLane, 0);
    // Shifts every integer by -h to h, keeping the truth inside the box: in trial 0 with h = 1, k
    // = 1 to 4 gives 0, +1, -1, 0.
    for (int k = 1; k <= n; ++k) integers[ambiguityIndex(g1[k])] += (k + trial) % (2 * h + 1) - h;
    double start[3];
    // Station 2 a few metres off, and in some trials two kilometres.
    const double away = trial % 4 == 3 ? 2000.0 : 5.0;
    for (int k = 0; k < 3; ++k) start[k] = epochHead1->stationPos[k] + baseline[k] + away * u(rng);
    for (int k = 0; k < 3; ++k) epochHead2->stationPos[k] = start[k];

    const int64_t all = searchIntegerCombinations(g1, g2, integers, n, h, true, nullptr);
    // Must be taken before the ordered run, which refills the same table.
    const std::vector<Row> exhaustive = sortedTable(n);
    int64_t nodes = 0;
    const int64_t solved = searchIntegerCombinations(g1, g2, integers, n, h, false, &nodes);
    const std::vector<Row> ordered = sortedTable(n);
    ASSERT_GT(solved, 0);
    for (int k = 0; k < intCandidateCount; ++k) {
      EXPECT_EQ(ordered[k].offsets, exhaustive[k].offsets) << "trial " << trial << " rank " << k;
      EXPECT_EQ(ordered[k].rms, exhaustive[k].rms) << "trial " << trial << " rank " << k;
    }
    if (all >= 1000) {
      EXPECT_LT(solved * 4, all) << "trial " << trial;
    }
    // The solutions move station 2, and its position has to be back afterwards; otherwise two
    // searches run in a row would not start from the same point.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(epochHead2->stationPos[k], start[k]);
    clearSyntheticSurvey();
  }
}
