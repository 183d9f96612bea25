#include "processor/geometry/epoch_passes.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "processor/geometry/common_epochs.h"
#include "processor/geometry/troposphere.h"
#include "processor/survey/epoch_store.h"

namespace {

unsigned maxWorkers = 8;
size_t epochsPerWorker = 512;

struct EpochPair {
  EpochRec* e2;
  EpochRec* e1;
};

// The common epochs in the order of a pass; the cursors end where a pass leaves them.
std::vector<EpochPair> commonEpochPairs() {
  std::vector<EpochPair> pairs;
  if (firstCommonEpoch() != 0) return pairs;
  do {
    pairs.push_back({stationEpoch2, stationEpoch1});
  } while (nextCommonEpoch() == 0);
  return pairs;
}

unsigned workersFor(size_t epochs) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t wanted = std::max<size_t>(1, epochs / epochsPerWorker);
  return static_cast<unsigned>(std::min<size_t>({wanted, cores, maxWorkers}));
}

// Runs epochs(begin, end, tropo) over consecutive runs of the n epochs, one run a worker, each
// with its own troposphere model: every epoch's first delay is station 2's, so a model's cache
// serves an epoch as it does in a pass in order. False when a run returned false.
template <typename Run>
bool shareOut(size_t n, Run epochs) {
  const unsigned workers = workersFor(n);
  std::atomic<bool> ok{true};
  auto work = [&](unsigned w) {
    cTropoModel tropo;
    if (!epochs(n * w / workers, n * (w + 1) / workers, tropo)) ok = false;
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  unsigned started = 1;
  try {
    for (; started < workers; ++started) threads.emplace_back(work, started);
  } catch (const std::system_error&) {
    // No more threads: the caller's thread takes the runs left.
  }
  work(0);
  for (unsigned w = started; w < workers; ++w) work(w);
  for (std::thread& t : threads) t.join();
  return ok;
}

}  // namespace

void setGeometryWorkers(unsigned workers, size_t epochsEach) {
  maxWorkers = std::max(1u, workers);
  epochsPerWorker = std::max<size_t>(1, epochsEach);
}

long evaluateSideBySide(const StationFix& fix, bool keepUnpositioned, Station2Orbits* orbits) {
  const std::vector<EpochPair> pairs = commonEpochPairs();
  EvaluationPlan plan;
  plan.choiceStarts.reserve(pairs.size());
  plan.keptStarts.reserve(pairs.size());
  for (const EpochPair& p : pairs) {
    if (!planEpoch(p.e2, p.e1, keepUnpositioned, plan)) {
      resetEphemerisChoice();
      return -1;
    }
  }
  if (orbits) orbits->startPlannedPass(plan);
  std::atomic<long> count{0};
  const bool fits = shareOut(pairs.size(), [&](size_t begin, size_t end, cTropoModel& tropo) {
    long own = 0;
    for (size_t k = begin; k < end; ++k) {
      const long placed =
          evaluateEpoch(pairs[k].e2, pairs[k].e1, fix, tropo, keepUnpositioned, plan, k, orbits);
      if (placed < 0) return false;
      own += placed;
    }
    count += own;
    return true;
  });
  if (!fits) {
    resetEphemerisChoice();
    return -1;
  }
  if (plan.weekSet) ephWeek = plan.week;
  return count;
}

bool reuseSideBySide(const StationFix& fix, const Station2Orbits& orbits) {
  const std::vector<EpochPair> pairs = commonEpochPairs();
  if (pairs.size() != orbits.epochs()) return false;
  return shareOut(pairs.size(), [&](size_t begin, size_t end, cTropoModel& tropo) {
    for (size_t k = begin; k < end; ++k) {
      if (!reprepareEpoch(pairs[k].e2, pairs[k].e1, fix, tropo, orbits, k)) return false;
    }
    return true;
  });
}
