/*
 * Estimates station 2's position from double-differenced phases whose integers are held fixed.
 * solveBaseline walks the common epochs and carries a LaneRun through them; processEpoch selects
 * each epoch's pairs, rounds integers when a start is needed and passes the epoch to
 * sequentialBaselineUpdate, which refines the running position. Entry 0 of a pair list is the
 * reference satellite, so a list of m pairs yields m - 1 double differences. The helpers work on
 * the positions in the current common epoch, so an epoch must be in force when they are called.
 */
#include "processor/processing/baseline_solution.h"

#include <cmath>
#include <limits>

#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/front/screen.h"
#include "processor/geometry/common_epochs.h"
#include "processor/geometry/double_differences.h"
#include "processor/processing/least_squares.h"
#include "processor/processing/pair_selection.h"
#include "processor/survey/station_records.h"

namespace {

constexpr int kMaxSteps = 5;
constexpr double kStepLimit = 0.0001;  // mean squared step, m^2
constexpr int kMaxBars = 78;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A step of 0.01 m in each coordinate, about 17 mm in length, sits right at kStepLimit.
double meanSquare(const double dx[3]) { return (dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]) / 3.0; }

void restoreStations(const double save1[3], const double save2[3]) {
  copyVector3(save1, stationEpoch1->stationPos);
  copyVector3(save2, stationEpoch2->stationPos);
}

// Pair lists of one epoch and their counts.
struct EpochPairs {
  SatObs* good1[maxEpochSats];
  SatObs* good2[maxEpochSats];
  SatObs* slipped1[maxEpochSats];
  SatObs* slipped2[maxEpochSats];
  uint32_t good = 0, slipped = 0, lost = 0;

  // Appending keeps the reference at entry 0; with no good pairs the first slipped one takes that
  // place, the same reference initialise rounds against. The slipped count is left as it is, so
  // update still sees these pairs as slipped.
  void appendSlipped() {
    for (uint32_t k = 0; k < slipped && good < maxEpochSats; ++k) {
      good1[good] = slipped1[k];
      good2[good++] = slipped2[k];
    }
  }
};

// The running state of one lane.
struct LaneRun {
  uint16_t lane;
  double apriori[3];
  double ambiguities[ambiguityCount] = {};
  // Flags by satellite index: a set flag makes selectDdPairs treat the satellite as slipped,
  // because its integer is not known yet.
  uint32_t pending[satIndexCount] = {};
  // Unscaled until solveBaseline applies the variance factor at the end.
  double q[9] = {};
  double station1[3] = {}, running2[3] = {};
  double weightedSquareSum = 0.0;
  uint32_t totalDd = 0, count = 0;
  double meanRms = 0.0, precision = 0.0;
  // fresh lasts until an epoch has been applied, while needsInit can come back later. A restart
  // therefore renews the integers but goes on accumulating q and the running position.
  bool fresh = true, needsInit = true, accumulateStation1 = false;
  int bars = 0;
};

// Used when an epoch is left before its slipped satellites get integers, so that the slip is not
// forgotten by the next epoch.
void markPending(LaneRun& run, const EpochPairs& p) {
  markUsedSatellites(p.slipped1, static_cast<int>(p.slipped), run.pending);
}

// Ambiguities of a fresh start; false when the epoch has too few satellites.
bool initialise(LaneRun& run, EpochPairs& p) {
  // Four satellites give three double differences, the least that fixes three coordinates. Slipped
  // pairs count too, since their integers are about to be rounded.
  if (p.good + p.slipped < 4) {
    markPending(run, p);
    return false;
  }
  double rms;
  if (p.good == 0) {
    // The slipped lists' first satellite serves as reference; only this epoch's satellites are
    // known, every other one enters as slipped.
    roundDdAmbiguities(p.slipped1, p.slipped2, static_cast<uint16_t>(p.slipped - 1), run.apriori,
                       run.ambiguities, &rms, run.lane, 0);
    for (uint32_t& flag : run.pending) flag = 1;
    for (uint32_t k = 0; k < p.slipped; ++k) {
      run.pending[satIndexOf(p.slipped1[k]->system, p.slipped1[k]->prn)] = 0;
    }
    run.pending[0] = 0;
  } else {
    setRoverFromBaseline(run.apriori);
    roundDdAmbiguitiesRms(p.good1, p.good2, p.slipped1, p.slipped2,
                          static_cast<uint16_t>(p.slipped), run.ambiguities, &rms, run.lane, 0);
  }
  // Only after the rounding, which needs the good and slipped pairs apart.
  p.appendSlipped();
  run.needsInit = false;
  return true;
}

void update(LaneRun& run, EpochPairs& p) {
  const int n = static_cast<int>(p.good) - 1;
  // Later epochs continue from running2. If the first epoch has no solution, fresh stays set and
  // the next one supplies the starting positions instead.
  if (run.fresh) {
    copyVector3(stationPosFromIni ? station1Xyz : stationEpoch1->stationPos, run.station1);
    copyVector3(stationEpoch2->stationPos, run.running2);
  }
  double rms, precision;
  if (!sequentialBaselineUpdate(p.good1, p.good2, run.q, run.station1, run.running2,
                                &run.weightedSquareSum, run.ambiguities, n, &rms, &precision,
                                run.lane, run.fresh)) {
    return;  // a geometry without a solution: the epoch is left out
  }
  run.fresh = false;
  run.precision = precision;
  // Running mean: a mean of 3 over 2 epochs and a new rms of 6 give (2 * 3 + 6) / 3 = 4.
  run.meanRms = (run.count * run.meanRms + rms) / (run.count + 1);
  ++run.count;
  run.totalDd += static_cast<uint32_t>(n);
  // Satellites that slipped in this epoch get their integers now, from the a-priori baseline, for
  // use in the epochs that follow.
  if (p.slipped > 0) {
    double slippedRms;
    setRoverFromBaseline(run.apriori);
    roundDdAmbiguitiesRms(p.good1, p.good2, p.slipped1, p.slipped2,
                          static_cast<uint16_t>(p.slipped), run.ambiguities, &slippedRms,
                          run.lane, 0);
  }
}

void drawProgress(LaneRun& run, double barStep, double elapsed) {
  if (!(barStep > 0.0)) return;
  // A loop, since one epoch may span several blocks: with barStep 1000 and 2500 ms elapsed, the
  // blocks for 0, 1000 and 2000 are drawn.
  while (run.bars < kMaxBars && run.bars * barStep <= elapsed) {
    gotoRowCol(24, 1 + run.bars);
    consoleWrite("\xDB");
    ++run.bars;
  }
}

void processEpoch(LaneRun& run, double station1Mean[3]) {
  EpochPairs p;
  selectDdPairs(p.good1, p.good2, p.slipped1, p.slipped2, &p.good, &p.slipped, &p.lost,
                run.pending, run.lane, -1, systemFilterAll, 0);
  if (run.needsInit) {
    if (!initialise(run, p)) return;
  } else if (p.good <= 3) {
    // Too few good pairs skip the epoch, but the integers are dropped only when the lost ones
    // cannot make up four: 2 good and 2 lost keep them, 3 good and none lost force a new start.
    if (p.good + p.lost < 4) run.needsInit = true;
    markPending(run, p);
    return;
  }
  const uint32_t before = run.count;
  update(run, p);
  // The count moves only if update applied the epoch, so station 1's mean covers the same epochs
  // as the solution.
  if (run.accumulateStation1 && run.count != before) {
    for (int k = 0; k < 3; ++k) {
      station1Mean[k] = (before * station1Mean[k] + stationEpoch1->stationPos[k]) / run.count;
    }
  }
}

}  // namespace

void addToStation2Position(const double dx[3]) {
  for (int k = 0; k < 3; ++k) stationEpoch2->stationPos[k] += dx[k];
}

// Pair with restoreStations before leaving the epoch, or the stored positions stay replaced.
void swapStationPositions(double save1[3], double save2[3], const double set1[3],
                          const double set2[3]) {
  copyVector3(stationEpoch1->stationPos, save1);
  copyVector3(stationEpoch2->stationPos, save2);
  copyVector3(set1, stationEpoch1->stationPos);
  copyVector3(set2, stationEpoch2->stationPos);
}

// Both copies must move together: residuals are computed from the epoch's position, while running
// outlasts the restore.
void applyBaselineCorrection(const double dx[3], double running[3]) {
  addToStation2Position(dx);
  for (int k = 0; k < 3; ++k) running[k] += dx[k];
}

void copyVector3(const double from[3], double to[3]) {
  for (int k = 0; k < 3; ++k) to[k] = from[k];
}

// Fits phases, not codes, to the given integers. The design matrix and its inverse are formed once
// and only the residuals are renewed at each step. The epoch's station-2 position stays moved on
// return.
void codeBaselineSolution(SatObs* const* list1, SatObs* const* list2, const double* ambiguities,
                          int n, double* rms, double* precision, uint16_t lane) {
  double a[maxEpochSats][3], q[9], r[maxEpochSats];
  ddDesignMatrix(list2, a, n, lane);
  const bool solvable = ddNormalMatrixInverse(a, q, n);
  *precision = precisionInLanes(q, lane);
  for (int step = 0; solvable && step < kMaxSteps; ++step) {
    double dx[3];
    lsqPhaseResiduals(list1, list2, r, ambiguities, n, lane);
    ddCorrection(a, q, r, dx, n);
    addToStation2Position(dx);
    if (meanSquare(dx) < kStepLimit) break;
  }
  // Renewed after the last step, so the rms belongs to the final position.
  lsqPhaseResiduals(list1, list2, r, ambiguities, n, lane);
  *rms = rmsOf(r, n);
}

int sequentialBaselineUpdate(SatObs* const* list1, SatObs* const* list2, double q[9],
                             const double station1[3], double running2[3],
                             double* weightedSquareSum, const double* ambiguities, int n,
                             double* rms, double* precision, uint16_t lane, bool fresh) {
  double save1[3], save2[3], a[maxEpochSats][3], r[maxEpochSats], next[9];
  swapStationPositions(save1, save2, station1, running2);
  ddDesignMatrix(list2, a, n, lane);
  // Worked on as a copy, so a singular epoch leaves the caller's q untouched.
  for (int i = 0; i < 9; ++i) next[i] = q[i];
  const bool solvable = ddNormalMatrix(a, next, n, fresh);
  *precision = precisionInLanes(next, lane);
  if (solvable) {
    for (int i = 0; i < 9; ++i) q[i] = next[i];
    double dx[3];
    lsqPhaseResiduals(list1, list2, r, ambiguities, n, lane);
    // q covers all epochs so far but r only this one, so a single epoch shifts the running
    // position less as the run grows.
    ddCorrection(a, q, r, dx, n);
    applyBaselineCorrection(dx, running2);
  }
  lsqPhaseResiduals(list1, list2, r, ambiguities, n, lane);
  *rms = rmsOf(r, n);
  if (solvable) *weightedSquareSum += ddWeightedSquareSum(r, n);
  restoreStations(save1, save2);
  return solvable ? 1 : 0;
}

void solveBaseline(uint16_t lane, double baseline[3], double* meanRms, double sigmas[3],
                   double q[9], uint32_t* epochCount, double barStep, const double* startTime,
                   double station1Mean[3], double* precision) {
  LaneRun run;
  run.lane = lane;
  copyVector3(baseline, run.apriori);
  // No integers exist at the start, so every satellite first enters as slipped.
  for (uint32_t& flag : run.pending) flag = 1;
  run.pending[0] = 0;
  // Decided before the loop, because the averaging itself changes the first element.
  run.accumulateStation1 = station1Mean[0] == 0.0;
  if (firstCommonEpoch() == 0) {
    do {
      processEpoch(run, station1Mean);
      if (startTime) drawProgress(run, barStep, stationEpoch1->time - *startTime);
    } while (nextCommonEpoch() == 0);
  }
  *meanRms = run.meanRms;
  *epochCount = run.count;
  *precision = run.precision;
  // Three coordinates are estimated, so 103 double differences leave 100 degrees of freedom; a
  // weighted sum of 50 then gives 0.5.
  const double factor = run.totalDd > 3 ? run.weightedSquareSum / (run.totalDd - 3) : kNaN;
  for (int i = 0; i < 9; ++i) q[i] = run.count ? run.q[i] * factor : kNaN;
  // Elements 0, 4 and 8 are the diagonal, already scaled above: 4e-6 m^2 becomes 2 mm.
  for (int k = 0; k < 3; ++k) sigmas[k] = 1000.0 * std::sqrt(q[4 * k]);
  if (run.count == 0) return;
  for (int k = 0; k < 3; ++k) baseline[k] = run.running2[k] - run.station1[k];
}
