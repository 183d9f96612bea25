// The segment scan with its extended passes, and the wide-lane walk over the chosen segment, on
// an hour of 1 s epochs with ten satellites, one of them slipping every five minutes.
#include <benchmark/benchmark.h>

#include "processor/front/run_options.h"
#include "processor/processing/data_segments.h"
#include "processor/processing/wide_lane.h"
#include "processor/survey/station_records.h"
// The benchmarks link the library only; the test-side builder is compiled in here.
#include "tests/support/tracking_fixtures.h"

namespace {

void installHour() {
  installTrackingSurvey(10, evenTimes(3600));
  for (int k = 300; k < 3600; k += 300) markSlip(static_cast<uint8_t>(1 + k / 300 % 10), k);
}

void BM_BuildDataSegments(benchmark::State& state) {
  installHour();
  for (auto _ : state) {
    DataSegment* optimum = nullptr;
    benchmark::DoNotOptimize(buildDataSegments(0, 9, &optimum));
  }
  freeEpochLists();
}
BENCHMARK(BM_BuildDataSegments)->Unit(benchmark::kMillisecond);

void BM_WideLaneWalk(benchmark::State& state) {
  installHour();
  refBaselineAvailable = 0;
  DataSegment* optimum = nullptr;
  buildDataSegments(0, 9, &optimum);
  static double integers[satIndexCount];
  static int32_t errors[satIndexCount];
  for (auto _ : state) {
    DataSegment* segment = optimum;
    benchmark::DoNotOptimize(estimateWideLaneIntegers(0, &segment, integers, errors));
  }
  freeEpochLists();
}
BENCHMARK(BM_WideLaneWalk)->Unit(benchmark::kMillisecond);

}  // namespace
