#include "processor/processing/integer_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/front/line_editor.h"
#include "processor/front/processing_options.h"
#include "processor/front/reliability_warning.h"
#include "processor/front/screen.h"
#include "processor/front/result_reports.h"
#include "processor/geometry/signals.h"
#include "processor/processing/baseline_solution.h"
#include "processor/processing/data_segments.h"
#include "processor/processing/least_squares.h"
#include "processor/processing/ordered_search.h"

IntCandidate intCandidates[intCandidateCount];

namespace {

constexpr double fullBar = 78.0;
constexpr uint16_t wideLane = obsTypeWideLane;

int satIndexOfObs(const SatObs* sat) { return satIndexOf(sat->system, sat->prn); }

void statusLine(const char* text) {
  gotoRowCol(22, 10);
  clearLine();
  consoleWrite(text);
  gotoRowCol(24, 1);
  clearLine();
}

void drawBlock() { consoleWrite("\xDB"); }

// The state of one search: the pair lists of the current epoch and what the walk carries.
struct Search {
  EpochPairs pairs;
  SatObs* const* good1 = nullptr;  // the generation epoch's lists
  SatObs* const* good2 = nullptr;
  double* integers = nullptr;
  int n = 0;
  int searched[maxSearchedSats] = {};  // satellite indexes, entry k of every candidate's offsets
  int width = 0;
  int halfWidth = 0;
  // Generation.
  int8_t offsets[maxSearchedSats] = {};
  int64_t counter = 0;
  IntCandidate* slot = intCandidates;
  bool filled = false;
  int stored = 0;
  double combinationBarStep = 0.0;
  int bars = 0;
  // Verification.
  double running1[3] = {0, 0, 0};
  bool firstEpoch = true;
  double timeBarStep = 0.0;
  double segmentStartMs = 0.0;
  int64_t solved = 0;  // combinations the generation solved; -1: refused
};

double& integerOf(Search& s, int k) { return s.integers[s.searched[k]]; }

// A generated candidate: its offsets, single-epoch rms (also its mean so far) and baseline.
void fillSlot(IntCandidate& slot, const int8_t* offsets, int n, double rms,
              const double baseline[3]) {
  slot.rms = rms;
  slot.meanRms = rms;
  copyVector3(baseline, slot.baseline);
  std::memset(slot.q, 0, sizeof slot.q);
  std::memset(slot.offsets, 0, sizeof slot.offsets);
  std::memcpy(slot.offsets, offsets, static_cast<size_t>(n));
}

// The baseline of the current epochs' station positions.
void epochBaseline(double baseline[3]) {
  for (int k = 0; k < 3; ++k) {
    baseline[k] = stationEpoch2->stationPos[k] - stationEpoch1->stationPos[k];
  }
}

void storeCombination(Search& s, double rms) {
  double baseline[3];
  epochBaseline(baseline);
  fillSlot(*s.slot, s.offsets, s.n, rms, baseline);
  if (!s.filled) {
    if (++s.stored < intCandidateCount) {
      s.slot = &intCandidates[s.stored];
      return;
    }
    s.filled = true;
  }
  // The record with the largest rms becomes the slot to beat; among equal values the last.
  double largest = 0.0;
  for (IntCandidate& c : intCandidates) {
    if (c.rms >= largest) {
      largest = c.rms;
      s.slot = &c;
    }
  }
}

void evaluateCombination(Search& s) {
  double saved[3];
  copyVector3(stationEpoch2->stationPos, saved);
  double rms = 0.0, precision = 0.0;
  codeBaselineSolution(s.good1, s.good2, s.integers, s.n, &rms, &precision, wideLane);
  if (!s.filled || rms < s.slot->rms) storeCombination(s, rms);
  copyVector3(saved, stationEpoch2->stationPos);
  if (s.counter >= static_cast<int64_t>(s.bars * s.combinationBarStep)) {
    ++s.bars;
    drawBlock();
  }
  ++s.counter;
}

// Level l (from 1) owns searched satellite l - 1. Its integer runs from its value - N to + N
// and is left at its value + N + 1, which the next round of this level expects.
void enumerateCombinations(Search& s, int level) {
  double& integer = integerOf(s, level - 1);
  integer -= s.width;
  for (int offset = -s.halfWidth; offset <= s.halfWidth; ++offset, integer += 1.0) {
    s.offsets[level - 1] = static_cast<int8_t>(offset);
    if (level < s.n) {
      enumerateCombinations(s, level + 1);
    } else {
      evaluateCombination(s);
    }
  }
}

void exhaustiveCombinations(Search& s) {
  s.combinationBarStep = static_cast<double>(integerCombinationCount(s.width, s.n)) / fullBar;
  for (int k = 0; k < s.n; ++k) integerOf(s, k) += s.halfWidth + 1;
  s.counter = 0;
  s.filled = false;
  s.stored = 0;
  s.slot = intCandidates;
  s.bars = 0;
  enumerateCombinations(s, 1);
  for (int k = 0; k < s.n; ++k) integerOf(s, k) -= s.halfWidth + 1;
}

// One solved combination of the ordered search.
struct Solved {
  std::vector<int8_t> offsets;
  double rms;
  double baseline[3];
};

// The exhaustive search's order of the combinations: offsets of the first satellite outermost.
bool enumeratedBefore(const Solved& a, const Solved& b) { return a.offsets < b.offsets; }

bool betterSolved(const Solved& a, const Solved& b) {
  if (a.rms != b.rms) return a.rms < b.rms;
  return enumeratedBefore(a, b);
}

// The single-epoch solution of the current integers plus z; the epoch's station 2 is put back.
Solved solveCombination(Search& s, const int8_t* z) {
  Solved out{std::vector<int8_t>(z, z + s.n), 0.0, {}};
  for (int k = 0; k < s.n; ++k) integerOf(s, k) += z[k];
  double saved[3], precision = 0.0;
  copyVector3(stationEpoch2->stationPos, saved);
  codeBaselineSolution(s.good1, s.good2, s.integers, s.n, &out.rms, &precision, wideLane);
  epochBaseline(out.baseline);
  copyVector3(saved, stationEpoch2->stationPos);
  for (int k = 0; k < s.n; ++k) integerOf(s, k) -= z[k];
  return out;
}

// The residuals after the single-epoch fit: v minus A (A^T W A)^-1 A^T W v (v itself when the
// geometry has no solution, as the single-epoch solution then takes no step).
void fitResiduals(const double (*a)[3], const double q[9], bool solvable, const double* v,
                  double* out, int n) {
  double dx[3] = {0.0, 0.0, 0.0};
  if (solvable) ddCorrection(a, q, v, dx, n);
  for (int i = 0; i < n; ++i) out[i] = v[i] - (a[i][0] * dx[0] + a[i][1] * dx[1] + a[i][2] * dx[2]);
}

// The single-epoch rms as a quadratic form of the offsets: n rms^2 = |c + B z|^2, with c the
// fitted residuals of the current integers and column k of B those of offset k's change.
void combinationQuadraticForm(Search& s, std::vector<double>& c, std::vector<double>& b) {
  const int n = s.n;
  double a[maxEpochSats][3], q[9], r0[maxEpochSats], rk[maxEpochSats], v[maxEpochSats];
  ddDesignMatrix(s.good2, a, n, wideLane);
  const bool solvable = ddNormalMatrixInverse(a, q, n);
  lsqPhaseResiduals(s.good1, s.good2, r0, s.integers, n, wideLane);
  c.assign(n, 0.0);
  b.assign(static_cast<size_t>(n) * n, 0.0);
  fitResiduals(a, q, solvable, r0, c.data(), n);
  for (int k = 0; k < n; ++k) {
    integerOf(s, k) += 1.0;
    lsqPhaseResiduals(s.good1, s.good2, rk, s.integers, n, wideLane);
    integerOf(s, k) -= 1.0;
    for (int i = 0; i < n; ++i) rk[i] -= r0[i];
    fitResiduals(a, q, solvable, rk, v, n);
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(i) * n + k] = v[i];
  }
}

// The table as the exhaustive search leaves it: the eleven best in the order it met them.
void storeSolved(std::vector<Solved>& kept) {
  std::sort(kept.begin(), kept.end(), enumeratedBefore);
  for (size_t k = 0; k < kept.size(); ++k) {
    fillSlot(intCandidates[k], kept[k].offsets.data(), static_cast<int>(kept[k].offsets.size()),
             kept[k].rms, kept[k].baseline);
  }
}

// The eleven combinations of the smallest rms, solving only those the quadratic form cannot
// rule out. -1 when the bound leaves more than maxSolvedCombinations to solve.
int64_t orderedCombinations(Search& s, int64_t* nodes) {
  std::vector<double> c, b;
  combinationQuadraticForm(s, c, b);
  std::vector<Solved> kept;
  auto evaluate = [&](const int8_t* z) {
    Solved solved = solveCombination(s, z);
    const double value = s.n * solved.rms * solved.rms;
    if (static_cast<int>(kept.size()) < intCandidateCount) {
      kept.push_back(solved);
    } else {
      auto worst = std::max_element(kept.begin(), kept.end(), betterSolved);
      if (betterSolved(solved, *worst)) *worst = solved;
    }
    return value;
  };
  s.bars = 0;
  auto progress = [&](double fraction) {
    while (s.bars < fullBar && s.bars < fraction * fullBar) {
      ++s.bars;
      drawBlock();
    }
  };
  const OrderedSearchCounts counts = orderedBoxSearch(
      s.n, c.data(), b.data(), s.halfWidth, intCandidateCount, maxSolvedCombinations + 1,
      evaluate, progress);
  if (nodes) *nodes = counts.nodes;
  if (!counts.complete) return -1;
  storeSolved(kept);
  return counts.evaluated;
}

void generateIntegerCombinations(Search& s) {
  statusLine("GENERATING INTEGER COMBINATIONS, PLEASE WAIT.....");
  s.good1 = s.pairs.good1;
  s.good2 = s.pairs.good2;
  for (int k = 0; k < s.n; ++k) s.searched[k] = satIndexOfObs(s.pairs.good1[k + 1]);
  copyVector3(stationEpoch1->stationPos, s.running1);  // also serves a search of one epoch
  s.solved = orderedCombinations(s, nullptr);
}

void processIntegerCombinations(Search& s, int count) {
  if (count == 1) {
    statusLine("PROCESSING INTEGER COMBINATIONS, PLEASE WAIT.....");
    s.bars = 0;  // a bar of its own, after the generation's full one
  }
  if (s.firstEpoch) copyVector3(stationEpoch1->stationPos, s.running1);
  double saved[maxSearchedSats];
  for (int k = 0; k < s.n; ++k) saved[k] = integerOf(s, k);
  for (IntCandidate& c : intCandidates) {
    for (int k = 0; k < s.n; ++k) integerOf(s, k) += c.offsets[k];
    double rms = 0.0, precision = 0.0;
    if (surveyKind == 0) {
      double station2[3];
      copyVector3(stationEpoch2->stationPos, station2);
      codeBaselineSolution(s.pairs.good1, s.pairs.good2, s.integers, s.n, &rms, &precision,
                           wideLane);
      double solved[3];
      epochBaseline(solved);
      for (int k = 0; k < 3; ++k) c.baseline[k] = (count * c.baseline[k] + solved[k]) / (count + 1);
      copyVector3(station2, stationEpoch2->stationPos);
    } else {
      double running2[3], scratch = 0.0;
      for (int k = 0; k < 3; ++k) running2[k] = s.running1[k] + c.baseline[k];
      sequentialBaselineUpdate(s.pairs.good1, s.pairs.good2, c.q, s.running1, running2, &scratch,
                               s.integers, s.n, &rms, &precision, wideLane, s.firstEpoch);
      for (int k = 0; k < 3; ++k) c.baseline[k] = running2[k] - s.running1[k];
    }
    c.meanRms = (count * c.meanRms + rms) / (count + 1);
    for (int k = 0; k < s.n; ++k) integerOf(s, k) = saved[k];
  }
  s.firstEpoch = false;
  if (s.timeBarStep <= 0.0) return;
  while (s.bars < fullBar && s.bars * s.timeBarStep <= stationEpoch1->time - s.segmentStartMs) {
    ++s.bars;
    drawBlock();
  }
}

// One pass of the initial estimate from the current epochs; step is nextCommonEpoch or
// prevCommonEpoch. The first update of a candidate without an accumulated matrix starts fresh.
void estimatePass(Search& s, IntCandidate& best, int (*step)(), uint32_t* pending, bool* fresh,
                  uint32_t* count, const double station1[3]) {
  while (step() == 0) {
    s.pairs.select(pending, wideLane, -1);
    int n = s.pairs.good > 0 ? static_cast<int>(s.pairs.good) - 1 : 0;
    if (n + static_cast<int>(s.pairs.lost) < 3) return;
    if (n >= 3) {
      double running2[3], scratch = 0.0, rms = 0.0, precision = 0.0;
      for (int k = 0; k < 3; ++k) running2[k] = station1[k] + best.baseline[k];
      if (sequentialBaselineUpdate(s.pairs.good1, s.pairs.good2, best.q, station1, running2,
                                   &scratch, s.integers, n, &rms, &precision, wideLane, *fresh)) {
        *fresh = false;
        for (int k = 0; k < 3; ++k) best.baseline[k] = running2[k] - station1[k];
        best.meanRms = (*count * best.meanRms + rms) / (*count + 1);
        ++*count;
      }
    }
    s.pairs.markSlippedPending(pending);
  }
}

void initialBaselineEstimate(Search& s, const DataSegment& segment, IntCandidate& best,
                             uint32_t* count, const double station1[3]) {
  statusLine("COMPUTING INITIAL BASELINE ESTIMATE, PLEASE WAIT.....");
  // Kinematic verification (or a single qualifying epoch) leaves no accumulated matrix.
  bool fresh = surveyKind == 0 || *count <= 1;
  static uint32_t pending[satIndexCount];
  setPendingOutside(pending, segment);
  stationEpoch1 = segment.end1;
  stationEpoch2 = segment.end2;
  estimatePass(s, best, nextCommonEpoch, pending, &fresh, count, station1);

  setPendingOutside(pending, segment);
  stationEpoch1 = segment.start1;
  stationEpoch2 = segment.start2;
  s.pairs.select(pending, wideLane, -1);
  s.pairs.markSlippedPending(pending);
  estimatePass(s, best, prevCommonEpoch, pending, &fresh, count, station1);
}

}  // namespace

double qualityFactor(double best, double second) {
  if (best > 0.0) return (second / best) * (second / best);
  return second > 0.0 ? INFINITY : 1.0;  // a perfect best: no 0/0
}

int64_t integerCombinationCount(int width, int n) {
  int64_t count = 1;
  for (int k = 0; k < n; ++k) {
    if (count > maxIntegerCombinations / width) return -1;
    count *= width;
  }
  return count;
}

int bestIntCandidate(const IntCandidate* table, int count, double* secondMeanRms) {
  if (count < 2) {
    *secondMeanRms = count == 1 ? table[0].meanRms : 0.0;
    return 0;
  }
  int best = table[0].meanRms < table[1].meanRms ? 0 : 1;
  double second = table[1 - best].meanRms;
  for (int k = 2; k < count; ++k) {
    if (table[k].meanRms < table[best].meanRms) {
      second = table[best].meanRms;
      best = k;
    } else if (table[k].meanRms < second) {
      second = table[k].meanRms;
    }
  }
  *secondMeanRms = second;
  return best;
}

int64_t searchIntegerCombinations(SatObs* const* good1, SatObs* const* good2, double* integers,
                                  int n, int halfWidth, bool exhaustive, int64_t* nodes) {
  static Search s;
  s = Search{};
  s.good1 = good1;
  s.good2 = good2;
  s.integers = integers;
  s.n = n;
  s.halfWidth = halfWidth;
  s.width = 2 * halfWidth + 1;
  for (int k = 0; k < n; ++k) s.searched[k] = satIndexOfObs(good1[k + 1]);
  if (!exhaustive) return orderedCombinations(s, nodes);
  if (integerCombinationCount(s.width, n) < 0) return -1;
  exhaustiveCombinations(s);
  if (nodes) *nodes = s.counter;
  return s.counter;
}

int integerAmbiguitySearch(int manual, DataSegment* segment, double* wideLaneIntegers,
                           const int32_t* integerErrors, IntCandidate** chosen) {
  static Search s;  // the pair lists are large
  s = Search{};
  s.integers = wideLaneIntegers;
  s.halfWidth = searchWidth < 1 ? 1 : (searchWidth > 3 ? 3 : searchWidth);
  s.width = 2 * s.halfWidth + 1;
  s.segmentStartMs = segment->start1->time;
  s.timeBarStep = segment->duration * 1000.0 / fullBar;
  static uint32_t pending[satIndexCount];
  setPendingOutside(pending, *segment);

  const int searchedCount = segment->satCount - 1;
  if (searchedCount < 1 || searchedCount > maxSearchedSats) {
    consolePrintf("\nINTEGER SEARCH REFUSED: %d satellites to search, at most %d\n", searchedCount,
                  maxSearchedSats);
    return 1;
  }

  uint32_t epochs = 0;
  stationEpoch1 = segment->start1;
  stationEpoch2 = segment->start2;
  while (nextCommonEpoch() == 0 && stationEpoch1 != segment->end1) {
    s.pairs.select(pending, wideLane, segment->refSat);
    s.n = s.pairs.good > 0 ? static_cast<int>(s.pairs.good) - 1 : 0;
    if (static_cast<int32_t>(s.pairs.good) == segment->satCount) {
      if (epochs == 0) {
        generateIntegerCombinations(s);
        if (s.solved < 0) {
          consolePrintf("\nINTEGER SEARCH REFUSED: %d satellites at +-%d lanes leave more than %lld"
                        " combinations to solve\n",
                        searchedCount, s.halfWidth, static_cast<long long>(maxSolvedCombinations));
          return 1;
        }
      } else {
        processIntegerCombinations(s, static_cast<int>(epochs));
      }
      ++epochs;
    }
    s.pairs.markSlippedPending(pending);
  }
  if (epochs == 0) {
    consoleWrite("\nNO EPOCH OF THE SEGMENT HOLDS ALL ITS SATELLITES: NO INTEGER SEARCH\n");
    return 1;
  }

  double second = 0.0;
  IntCandidate& best = intCandidates[bestIntCandidate(intCandidates, intCandidateCount, &second)];
  const double quality = qualityFactor(best.meanRms, second);
  noteSearchQuality(quality);
  for (int k = 0; k < searchedCount; ++k) integerOf(s, k) += best.offsets[k];

  double initialBaseline[3];
  copyVector3(best.baseline, initialBaseline);
  const double initialRms = best.meanRms;
  const uint32_t searchEpochs = epochs;
  initialBaselineEstimate(s, *segment, best, &epochs, s.running1);

  static IntegerSearchReport report;
  report = IntegerSearchReport{};
  report.segment = segment;
  for (int k = 0; k < intCandidateCount; ++k) {
    std::memcpy(report.candidates[k].offsets, intCandidates[k].offsets, sizeof report.candidates[k].offsets);
    report.candidates[k].rms = intCandidates[k].rms;
    report.candidates[k].meanRms = intCandidates[k].meanRms;
  }
  report.best = static_cast<int>(&best - intCandidates);
  report.searched = s.searched;
  report.integerErrors = integerErrors;
  copyVector3(best.baseline, report.bestBaseline);
  copyVector3(initialBaseline, report.initialBaseline);
  report.initialRms = initialRms;
  report.improvedEpochs = static_cast<int32_t>(epochs);
  report.initialEpochs = static_cast<int32_t>(searchEpochs);
  report.quality = quality;
  printIntegerSearch(manual, report);
  if (manual && promptKeyIsEsc(24, "<press any key to continue or ESC to exit>")) return 1;
  *chosen = &best;
  return 0;
}
