// The integer search's generation step at one epoch of a 20 km baseline: the ordered search with
// 16 satellites at +-1 lane (3^15 = 14348907 combinations in the box, which the exhaustive search
// would solve one by one), 12 at +-2 and 10 at +-3, and both searches with 10 satellites at +-1
// (3^9 = 19683) for the time of one exhaustive solution. Counters: combinations solved, partial
// combinations entered, box size.
#include <benchmark/benchmark.h>

#include <cmath>

#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/sat_positions.h"
#include "processor/geometry/signals.h"
#include "processor/processing/integer_search.h"
#include "processor/processing/pair_selection.h"
#include "processor/survey/epoch_store.h"
#include "tests/support/geometry_fixtures.h"

namespace {

const double kBaseline[3] = {-9158.0, 10418.0, 11446.0};

struct Epoch {
  SatObs* g1[maxEpochSats];
  SatObs* g2[maxEpochSats];
  int n = 0;
  double integers[ambiguityCount] = {};
};

void quiet(const char*, void*) {}

// The sky's first epoch with phase noise, wide-lane integers off by -1, 0 or +1 lane.
Epoch& installEpoch(int sats) {
  static Epoch epoch;
  epoch = Epoch{};
  setConsoleSink(quiet, nullptr);
  const SyntheticSky sky = syntheticSky(sats, kBaseline, 1, 0.0);
  installSyntheticSurvey(sky);
  prepareSatPositions();
  clearTropoDelays();
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  for (int i = 0; i < epochHead2->satCount; ++i) {
    epochHead2->sats[i].l1Phase += 0.02 * std::sin(3.0 * i);
    epochHead2->sats[i].l2Phase += 0.02 * std::cos(5.0 * i);
  }
  SatObs *s1[maxEpochSats], *s2[maxEpochSats];
  uint32_t good = 0, slipped = 0, lost = 0;
  static uint32_t pending[satIndexCount];
  selectDdPairs(epoch.g1, epoch.g2, s1, s2, &good, &slipped, &lost, pending, obsTypeWideLane, -1,
                systemFilterAll, 0);
  epoch.n = static_cast<int>(good) - 1;
  double rms = 0.0;
  roundDdAmbiguities(epoch.g1, epoch.g2, static_cast<uint16_t>(epoch.n), kBaseline, epoch.integers,
                     &rms, obsTypeWideLane, 0);
  for (int k = 1; k <= epoch.n; ++k) epoch.integers[ambiguityIndex(epoch.g1[k])] += k % 3 - 1;
  return epoch;
}

void search(benchmark::State& state, int sats, int width, bool exhaustive) {
  Epoch& epoch = installEpoch(sats);
  int64_t solved = 0, nodes = 0;
  for (auto _ : state) {
    solved = searchIntegerCombinations(epoch.g1, epoch.g2, epoch.integers, epoch.n, width,
                                       exhaustive, &nodes);
    benchmark::DoNotOptimize(solved);
  }
  state.counters["satellites"] = epoch.n + 1;
  state.counters["solved"] = static_cast<double>(solved);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["box"] = std::pow(2.0 * width + 1.0, epoch.n);
  clearSyntheticSurvey();
  setConsoleSink(nullptr, nullptr);
}

void BM_OrderedSearch16Sats1Lane(benchmark::State& state) { search(state, 16, 1, false); }
void BM_OrderedSearch12Sats2Lanes(benchmark::State& state) { search(state, 12, 2, false); }
void BM_OrderedSearch10Sats3Lanes(benchmark::State& state) { search(state, 10, 3, false); }
void BM_OrderedSearch10Sats1Lane(benchmark::State& state) { search(state, 10, 1, false); }
void BM_ExhaustiveSearch10Sats1Lane(benchmark::State& state) { search(state, 10, 1, true); }
BENCHMARK(BM_OrderedSearch16Sats1Lane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedSearch12Sats2Lanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedSearch10Sats3Lanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedSearch10Sats1Lane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExhaustiveSearch10Sats1Lane)->Unit(benchmark::kMillisecond);

}  // namespace
