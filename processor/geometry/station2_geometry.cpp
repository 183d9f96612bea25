#include "processor/geometry/station2_geometry.h"

#include <algorithm>
#include <atomic>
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

// Station 2's entries in the common epochs: room enough for the orbits a pass keeps.
size_t commonStation2Entries() {
  size_t entries = 0;
  if (firstCommonEpoch() != 0) return entries;
  do {
    entries += stationEpoch2->satCount < maxEpochSats ? stationEpoch2->satCount : maxEpochSats;
  } while (nextCommonEpoch() == 0);
  return entries;
}

std::vector<EpochPair> commonEpochPairs() {
  std::vector<EpochPair> pairs;
  if (firstCommonEpoch() != 0) return pairs;
  do {
    pairs.push_back({stationEpoch2, stationEpoch1});
  } while (nextCommonEpoch() == 0);
  return pairs;
}

unsigned workersFor(size_t epochs) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t wanted = epochs / std::max<size_t>(epochsPerWorker, 1);
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>({wanted, cores, maxWorkers})));
}

// A pass reusing kept orbits, its epochs shared out among workers (each with its own troposphere
// model: every epoch starts with station 2, so a model's cache serves it as in one pass). False
// when the epochs are not those of the keeping pass; the pass must then run in order.
bool reuseInParallel(const StationFix& fix, const Station2Orbits& orbits) {
  const std::vector<EpochPair> pairs = commonEpochPairs();
  if (pairs.size() != orbits.epochs()) return false;
  const unsigned workers = workersFor(pairs.size());
  std::atomic<bool> matched{true};
  auto work = [&](unsigned w) {
    cTropoModel tropo;
    const size_t begin = pairs.size() * w / workers, end = pairs.size() * (w + 1) / workers;
    for (size_t k = begin; k < end && matched.load(std::memory_order_relaxed); ++k) {
      if (!reprepareEpoch(pairs[k].e2, pairs[k].e1, fix, tropo, orbits, k)) matched = false;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work, w);
  work(0);
  for (std::thread& t : threads) t.join();
  return matched;
}

}  // namespace

void setGeometryWorkers(unsigned workers, size_t epochsEach) {
  maxWorkers = std::max(1u, workers);
  epochsPerWorker = std::max<size_t>(1, epochsEach);
}

bool refreshStation2Geometry(const double baseline[3], Station2Orbits* orbits) {
  StationFix fix = stationOneFix();
  if (!fix.known) return false;
  double pos2[3];
  for (int k = 0; k < 3; ++k) pos2[k] = fix.pos1[k] + baseline[k];
  placeStationTwo(fix, pos2);
  const bool reuse = orbits && orbits->kept();
  if (reuse && reuseInParallel(fix, *orbits)) return true;
  cTropoModel tropo;
  // Reused orbits leave the ephemeris choice as the pass that kept them left it.
  if (!reuse) resetEphemerisChoice();
  if (orbits) orbits->startPass(reuse ? 0 : commonStation2Entries());
  if (firstCommonEpoch() == 0) {
    do {
      prepareEpoch(stationEpoch2, stationEpoch1, fix, tropo, true, orbits);
    } while (nextCommonEpoch() == 0);
  }
  if (orbits) orbits->endPass();
  return true;
}
