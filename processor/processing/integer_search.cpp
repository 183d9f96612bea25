#include "processor/processing/integer_search.h"

#include <cmath>
#include <cstring>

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
};

double& integerOf(Search& s, int k) { return s.integers[s.searched[k]]; }

void storeCombination(Search& s, double rms) {
  IntCandidate& slot = *s.slot;
  slot.rms = rms;
  slot.meanRms = rms;
  for (int k = 0; k < 3; ++k) slot.baseline[k] = stationEpoch2->stationPos[k] - stationEpoch1->stationPos[k];
  std::memset(slot.q, 0, sizeof slot.q);
  std::memset(slot.offsets, 0, sizeof slot.offsets);
  std::memcpy(slot.offsets, s.offsets, static_cast<size_t>(s.n));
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
  codeBaselineSolution(s.pairs.good1, s.pairs.good2, s.integers, s.n, &rms, &precision, wideLane);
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

void generateIntegerCombinations(Search& s) {
  s.combinationBarStep = static_cast<double>(integerCombinationCount(s.width, s.n)) / fullBar;
  statusLine("GENERATING INTEGER COMBINATIONS, PLEASE WAIT.....");
  for (int k = 0; k < s.n; ++k) s.searched[k] = satIndexOfObs(s.pairs.good1[k + 1]);
  copyVector3(stationEpoch1->stationPos, s.running1);  // also serves a search of one epoch
  for (int k = 0; k < s.n; ++k) integerOf(s, k) += s.halfWidth + 1;
  s.counter = 0;
  s.filled = false;
  s.stored = 0;
  s.slot = intCandidates;
  s.bars = 0;
  enumerateCombinations(s, 1);
  for (int k = 0; k < s.n; ++k) integerOf(s, k) -= s.halfWidth + 1;
}

void processIntegerCombinations(Search& s, int count) {
  if (count == 1) statusLine("PROCESSING INTEGER COMBINATIONS, PLEASE WAIT.....");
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
      for (int k = 0; k < 3; ++k) {
        double solved = stationEpoch2->stationPos[k] - stationEpoch1->stationPos[k];
        c.baseline[k] = (count * c.baseline[k] + solved) / (count + 1);
      }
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
  if (searchedCount < 1 || searchedCount > maxSearchedSats ||
      integerCombinationCount(s.width, searchedCount) < 0) {
    consolePrintf("\nINTEGER SEARCH REFUSED: %d satellites at +-%d lanes exceed %lld combinations\n",
                  searchedCount, s.halfWidth, static_cast<long long>(maxIntegerCombinations));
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
