/*
 * Walks the epochs twice: once to count the columns the matrices need, then, with the cursors back
 * on the heads, to process them. An epoch goes through pair selection, the optional troposphere
 * correction, the upkeep of the integers, the option's computation and the row output, and it is
 * skipped when it has too few pairs. One static state object carries integers, flags and the last
 * baseline from epoch to epoch, and startPass resets it, so two passes cannot overlap. The station
 * cursors and the rover position are shared with the processing code, which makes the order of
 * calls matter.
 */
#include "processor/diagnostics/diagnostics_pass.h"

#include <cmath>
#include <cstdint>

#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/diagnostics/diagnostics_header.h"
#include "processor/diagnostics/diagnostics_outputs.h"
#include "processor/diagnostics/diagnostics_rows.h"
#include "processor/front/fatal_errors.h"
#include "processor/front/processing_options.h"
#include "processor/front/run_options.h"
#include "processor/front/screen.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/geodesy.h"
#include "processor/geometry/troposphere.h"
#include "processor/processing/baseline_solution.h"
#include "processor/processing/dd_residuals.h"
#include "processor/processing/pair_selection.h"
#include "processor/survey/station_records.h"

namespace {

constexpr int valueCount = maxEpochSats - 1;  // the satellites after the reference
constexpr uint32_t minSolutionPairs = 3;      // double differences of a baseline solution

// An epochWritten keeps the column counted for the epoch, epochSkipped gives it back, and
// epochLeave ends the pass without storing the matrices.
enum EpochResult { epochWritten, epochSkipped, epochLeave };

struct PassState {
  int option, lane, systemFilter, codeType, refSV;
  bool interactive, writeFiles, firstCommon;
  double mask, startTime;
  FILE* const* handles;
  // Equal indexes in the 1 and 2 lists belong together as one pair. Entry 0 of the good lists is
  // the reference, and the slipped pairs are copied in behind the good ones, so code that wants
  // both reads good + slipped entries from here.
  SatObs* good1[maxEpochSats];
  SatObs* good2[maxEpochSats];
  SatObs* slipped1[maxEpochSats];
  SatObs* slipped2[maxEpochSats];
  uint32_t good, slipped, lost, minPairs;
  int n;  // satellites after the reference in this epoch's quantities
  // A 1 marks a satellite without a usable integer, which has to come in as slipped. The flags
  // outlive the epoch and use the index of pairIndex.
  uint32_t pending[satIndexCount];
  // For options 128 and 256 l1Amb holds the integers of lane 0 and l2Amb those of lane 1. Other
  // options keep the integers of the pass's own lane in l1Amb and leave l2Amb alone.
  double l1Amb[ambiguityCount];
  double l2Amb[ambiguityCount];
  // Value k belongs to pair k + 1 of the good lists, because the reference has no difference of
  // its own.
  double values1[valueCount];
  double values2[valueCount];
  double statRange[satIndexCount];
  double statRef[satIndexCount];
  double geodetic[3];
  double refEnu[3], refLength;
  double enu[3], length;  // of the last solved baseline (the reference one at the start)
  double estimate[3];
  double rms, fixedRms, precision;
  bool needInit, referenceLinesWritten;
  int epochIndex;
  // Starts as the room counted in advance and shrinks by one for each skipped epoch; finishPass
  // hands it over as the upper limit of the stored columns.
  uint32_t columns;
  DiagColumns matrices[2];
};

// Static, as the host's errors do not unwind the stack.
PassState pass;

bool ionoOption() { return pass.option == 128 || pass.option == 256; }
bool ownPairsOption() { return pass.option == 4 || pass.option == 16; }
uint16_t laneType() { return static_cast<uint16_t>(pass.lane); }
uint8_t pFlag() { return static_cast<uint8_t>(pass.codeType); }

// The geodetic position of station 1: the parameter file's, else the first epoch's with one.
bool stationOnePosition(double geodetic[3]) {
  if (stationPosFromIni) {
    ecefToGeodetic(station1Xyz, geodetic);
    return true;
  }
  // A first coordinate of exactly zero means that the epoch has no position, so the search goes on
  // to the next one.
  for (EpochRec* e = epochHead1; e; e = e->next) {
    if (e->stationPos[0] == 0.0) continue;
    ecefToGeodetic(e->stationPos, geodetic);
    return true;
  }
  return false;
}

// The common epochs from the start time on.
uint32_t countColumns() {
  // The first advance leaves the heads, so a common head epoch has to be counted here. With common
  // heads and nine later common epochs the count starts at 2 and the last loop adds 8, giving 10.
  // The result is room for the matrices and may exceed the rows written.
  uint32_t count = pass.firstCommon ? 2 : 1;
  int end = nextCommonEpoch();
  while (!end && pass.startTime != 0.0 && pass.startTime * 1000.0 > stationEpoch1->time) {
    end = nextCommonEpoch();
  }
  if (end) return count;
  while (nextCommonEpoch() == 0) ++count;
  return count;
}

void introduce() {
  clearScreen();
  if (pass.option <= 1) return;
  if (pass.writeFiles) writeDiagHeader(pass.handles, pass.lane, pass.option, pass.refSV);
  consolePrintf("Outputing Tessio diagnostics to MatLab: SVType:%d CodeType:%d BandType:",
                pass.systemFilter, pass.codeType);
  if (ionoOption()) {
    consoleWrite("IonoFree ...\n");
  } else {
    consolePrintf("%d ...\n", pass.lane);
  }
}

// Integers and pending flags are stored by satellite, not by list position, so they still match
// when the selection orders the pairs differently in the next epoch.
int pairIndex(const SatObs* obs) { return satIndexOf(obs->system, obs->prn); }

void selectPairs() {
  // The relaxed check is a global switch, so it is turned on for this one selection and reset
  // right after it; otherwise it would also affect later selections.
  if (pass.option == 16) relaxedLockCheck = 1;
  selectDdPairs(pass.good1, pass.good2, pass.slipped1, pass.slipped2, &pass.good, &pass.slipped,
                &pass.lost, pass.pending, laneType(), pass.refSV,
                static_cast<uint32_t>(pass.systemFilter), pFlag());
  relaxedLockCheck = 0;
  copyPairs(pass.good1, pass.good2, pass.slipped1, pass.slipped2, static_cast<int>(pass.good),
            static_cast<int>(pass.slipped));
}

void printNewIntegers(const char* before, const char* rmsLineEnd) {
  if (pass.option != 1) return;
  consoleWrite(before);
  // Reads the slipped list, so it has to run before the caller sets pass.slipped to 0.
  for (uint32_t k = 0; k < pass.slipped; ++k) {
    consolePrintf("Cycle-slip on SV %d: New integer: %.0f\n", pass.slipped1[k]->prn,
                  pass.l1Amb[pairIndex(pass.slipped1[k])]);
  }
  consolePrintf("Residual rms for fixed SVs: %.4f cycles\n%s", pass.fixedRms, rmsLineEnd);
}

// Integers of the slipped pairs against the reference baseline.
void refixSlipped() {
  // The rover may still stand at the last solved baseline, and the integers must be rounded
  // against the reference one. The row output is not affected, as solveEpochBaseline has already
  // copied its result into the pass state.
  setRoverFromBaseline(refBaseline);
  const uint16_t n = static_cast<uint16_t>(pass.slipped);
  if (ionoOption()) {
    roundDdAmbiguitiesRms(pass.good1, pass.good2, pass.slipped1, pass.slipped2, n, pass.l1Amb,
                          &pass.fixedRms, 0, pFlag());
    roundDdAmbiguitiesRms(pass.good1, pass.good2, pass.slipped1, pass.slipped2, n, pass.l2Amb,
                          &pass.fixedRms, 1, pFlag());
    return;
  }
  roundDdAmbiguitiesRms(pass.good1, pass.good2, pass.slipped1, pass.slipped2, n, pass.l1Amb,
                        &pass.fixedRms, laneType(), pFlag());
}

// Every integer from the reference baseline; the first slipped pair is the reference.
void initialIntegers() {
  SatObs** s1 = pass.slipped1;
  SatObs** s2 = pass.slipped2;
  const uint16_t all = static_cast<uint16_t>(pass.slipped);
  // Double differences exist for every pair but the reference: 8 pairs give 7. The
  // single-difference calls take all 8.
  const uint16_t others = static_cast<uint16_t>(all - 1);
  const bool singleDifferences =
      pass.systemFilter == satSystemGlonass ||
      (ionoOption() && pass.systemFilter != satSystemGps && pass.systemFilter != satSystemGalileo);
  pass.rms = 0.0;  // single-difference rounding gives no rms
  if (ionoOption() && singleDifferences) {
    roundSdAmbiguities(s1, s2, all, refBaseline, pass.l1Amb, 0, pFlag());
    roundSdAmbiguities(s1, s2, all, refBaseline, pass.l2Amb, 1, pFlag());
  } else if (ionoOption()) {
    roundDdAmbiguities(s1, s2, others, refBaseline, pass.l1Amb, &pass.rms, 0, pFlag());
    roundDdAmbiguities(s1, s2, others, refBaseline, pass.l2Amb, &pass.rms, 1, pFlag());
  } else if (singleDifferences) {
    roundSdAmbiguities(s1, s2, all, refBaseline, pass.l1Amb, laneType(), pFlag());
  } else {
    roundDdAmbiguities(s1, s2, others, refBaseline, pass.l1Amb, &pass.rms, laneType(), pFlag());
  }
  // Satellites that appear later come in as slipped.
  for (uint32_t& flag : pass.pending) flag = 1;
  // The satellites that have just received an integer are taken out of the pending set again.
  for (uint32_t k = 0; k < pass.slipped; ++k) pass.pending[pairIndex(s1[k])] = 0;
  if (pass.option != 1) return;
  consoleWrite("\n\nDouble Difference Integers: ");
  // Starts at 1, since entry 0 is the reference and has no double-difference integer to show.
  for (uint32_t k = 1; k < pass.slipped; ++k) {
    consolePrintf(" %.0f  ", pass.l1Amb[pairIndex(s1[k])]);
  }
  consolePrintf("\nResidual rms: %.3f cycles\n\n", pass.rms);
}

void keepSlippedPending() {
  markUsedSatellites(pass.slipped1, static_cast<int>(pass.slipped), pass.pending);
}

// False when the epoch has too few pairs to keep the integers.
bool keepIntegers() {
  if (pass.needInit) {
    if (pass.good + pass.slipped < pass.minPairs) {
      keepSlippedPending();
      return false;
    }
    pass.needInit = false;
    // With no good pair left there is no integer to build on, so all are made anew; otherwise the
    // good pairs keep theirs and the slipped ones are fitted to them.
    if (pass.good == 0) {
      initialIntegers();
    } else {
      refixSlipped();
      printNewIntegers("", "\n");
    }
    // Raising the count is enough to join them, because selectPairs has already copied the slipped
    // entries behind the good ones.
    pass.good += pass.slipped;
    pass.slipped = 0;
    return true;
  }
  if (pass.good >= pass.minPairs) return true;
  // With minPairs 4, 3 good and 0 lost pairs force new integers at the next usable epoch. With 3
  // good and 2 lost the sum is 5, so the integers are kept and just this epoch is dropped.
  if (pass.good + pass.lost < pass.minPairs) pass.needInit = true;
  keepSlippedPending();
  return false;
}

void showProgress() {
  if (pass.option != 1 && pass.epochIndex % 1000 != 0) return;
  gotoRowCol(8, 1);
  consolePrintf("Epoch %3d   Time-tag: %6.0f  ", pass.epochIndex, stationEpoch1->time / 1000.0);
  const bool named = pass.option != 4;
  // Entry 0 is filled even when no pair is good, as the copied slipped pairs then start at
  // position 0.
  const int reference = pass.good + pass.slipped > 0 ? pass.good1[0]->prn : 0;
  consolePrintf("%sSV: %2d  %s", named ? "Base " : "", reference, named ? "SV: " : "");
  clearLine();
  for (uint32_t k = 1; k < pass.good; ++k) consolePrintf("%2d  ", pass.good1[k]->prn);
  if (pass.option == 1) consoleWrite("\n\n");
  consoleWrite("\n");
}

void solveEpochBaseline() {
  // Without three double differences the previous baseline, rms and precision stay in place.
  if (pass.n < static_cast<int>(minSolutionPairs)) return;
  codeBaselineSolution(pass.good1, pass.good2, pass.l1Amb, pass.n, &pass.rms, &pass.precision,
                       laneType());
  getBaseline(pass.estimate);
  enuRotation(pass.estimate, pass.enu, pass.geodetic);
  // The up component and the length are used again by the troposphere correction of the next
  // epoch.
  pass.length = vectorLength(pass.estimate);
}

void computeQuantities() {
  switch (pass.option) {
    case 128:
    case 256:
      geometryFreeValues(pass.good1, pass.good2, pass.values1, pass.l1Amb, pass.l2Amb, pass.n);
      return;
    case 2:
    case 64:
      setRoverFromBaseline(refBaseline);
      if (pass.slipped > 0) {
        roundDdAmbiguitiesRms(pass.good1, pass.good2, pass.slipped1, pass.slipped2,
                              static_cast<uint16_t>(pass.slipped), pass.l1Amb, &pass.fixedRms,
                              laneType(), pFlag());
        // The slipped pairs have integers now and join this epoch's residuals. With 6 good and 2
        // slipped pairs n goes from 5 to 7, and the zeroed count keeps refixApart from doing the
        // work twice.
        pass.n += static_cast<int>(pass.slipped);
        pass.slipped = 0;
      }
      phaseResiduals(pass.good1, pass.good2, pass.values1, pass.l1Amb, pass.n, laneType(),
                     pFlag());
      codeResiduals(pass.good1, pass.good2, pass.values2, pass.n, laneType(),
                    static_cast<uint32_t>(pass.systemFilter), pFlag());
      return;
    case 4:
      // Both arrays persist in the pass state, so a satellite's values of earlier epochs are there
      // when the next one is handled.
      repairCodeMsJumps(pass.good1, pass.statRange, pass.statRef,
                        static_cast<int>(pass.good + pass.slipped), laneType());
      return;
    default: solveEpochBaseline(); return;
  }
}

const char* singleStepLane() {
  switch (pass.lane) {
    case obsTypeL1: return "L1 ONLY";
    case obsTypeL2: return "L2 ONLY";
    case obsTypeWideLane: return "L1/L2 WIDE-LANE";
    default: return "";
  }
}

void printEstimate(const char* label) {
  consolePrintf("%s%11.8f  %11.8f  %11.8f\n", label, pass.estimate[0], pass.estimate[1],
                pass.estimate[2]);
}

// Slipped pairs that did not join: new integers once the precision allows.
void refixApart() {
  if (pass.slipped == 0) return;
  // A solution worse than the mask gives no new integers, and the satellites stay pending for the
  // next epoch. Options 128 and 256 solve no baseline, so their precision stays 0 and a mask of 0
  // or more lets them through.
  if (pass.precision > pass.mask) {
    keepSlippedPending();
    return;
  }
  refixSlipped();
  printNewIntegers("\n", "");
}

DiagRowTarget rowTarget(int k) {
  return {pass.writeFiles ? pass.handles[k] : nullptr, &pass.matrices[k]};
}

void writeRows() {
  const double seconds = stationEpoch1->time / 1000.0;
  const DiagEpochPairs all{pass.good1, pass.good2, static_cast<int>(pass.good + pass.slipped)};
  // The pair count is n + 1 because n leaves out the reference; for options 2 and 64 n already
  // includes the slipped pairs that joined.
  const DiagResidualRow residuals{seconds, pass.option, pass.lane, pass.systemFilter,
                                  pass.codeType, pass.refSV, {pass.good1, pass.good2, pass.n + 1}};
  switch (pass.option) {
    case 2:
    case 64:
      writeResidualRow(rowTarget(0), residuals, 0, pass.values1);
      writeResidualRow(rowTarget(1), residuals, 1, pass.values2);
      return;
    case 128:
    case 256: writeResidualRow(rowTarget(0), residuals, 0, pass.values1); return;
    case 4: writeStatRangeRow(rowTarget(0), seconds, all, pass.statRange); return;
    case 16: writeRecordRow(rowTarget(0), *stationEpoch2, all, pass.lane, pass.codeType); return;
    case 8: break;
    default: return;
  }
  // Option 8 arrives here and writes to its file alone, with no matrix column.
  FILE* file = rowTarget(0).file;
  if (!pass.referenceLinesWritten) writeBaselineReference(file, pass.refEnu, pass.refLength);
  pass.referenceLinesWritten = true;
  const DiagBaselineSolution solution{pass.enu[0], pass.enu[1],   pass.enu[2],
                                      pass.length, pass.rms, pass.precision};
  writeBaselineRow(file, seconds, solution, pass.mask);
}

EpochResult outputEpoch() {
  pass.n = pass.good > 0 ? static_cast<int>(pass.good) - 1 : 0;
  showProgress();
  if (pass.option == 1) {
    consolePrintf("DOUBLE DIFFERENCE BASELINE VECTOR SOLUTION: %s", singleStepLane());
    getBaseline(pass.estimate);
    printEstimate("\nBaseline estimate: ");
  }
  computeQuantities();
  if (pass.option == 1) {
    printEstimate("Baseline vector  : ");
    consolePrintf("Residual rms:       %.4f cycles\n", pass.rms);
    consolePrintf("PDOP:               %.1f\n", pass.precision);
  }
  refixApart();
  // Returns after refixApart, so the integers are kept up to date even though no row is written.
  if (simOptions.genSimFiles) return epochWritten;
  if (pass.option == 1 && pass.interactive) {
    consoleWrite("\n<press any key to continue, or ESC to exit>");
    if (consoleGetKey() == keyEsc) return epochLeave;
    consoleWrite("\n\n");
  }
  writeRows();
  return epochWritten;
}

EpochResult processEpoch() {
  // Selection comes first because it fills the lists that the correction and the integers work on.
  // The correction covers good + slipped pairs, so the slipped ones are corrected before their
  // integers are rounded.
  selectPairs();
  if (tropoEnabled) {
    applyTropoCorrection(pass.good1, pass.good2, static_cast<uint16_t>(pass.good + pass.slipped),
                         pass.geodetic[2], pass.enu[2], pass.length);
  }
  // Options 4 and 16 keep no integers and need just one pair of either kind.
  if (ownPairsOption()) {
    if (pass.good + pass.slipped == 0) return epochSkipped;
  } else if (!keepIntegers()) {
    return epochSkipped;
  }
  return outputEpoch();
}

bool beforeStart() {
  // The start time is in seconds and the epoch time in milliseconds: 7200 is compared as 7200000.
  // Zero means no start time.
  return pass.startTime != 0.0 && pass.startTime * 1000.0 > stationEpoch1->time;
}

int finishPass() {
  matlabDiagOutput(static_cast<uint16_t>(pass.option), static_cast<uint16_t>(pass.lane),
                   pass.matrices, pass.columns, static_cast<uint16_t>(pass.refSV), 1,
                   pass.systemFilter, pass.codeType);
  consoleWrite("\nTessio data processing complete.\n\n");
  return 0;
}

int walkEpochs() {
  bool firstRound = true;
  for (;;) {
    // When the heads already match in time, the first round handles them without advancing;
    // advancing first would lose that epoch.
    const bool stay = firstRound && pass.firstCommon;
    firstRound = false;
    if (!stay && nextCommonEpoch() != 0) return finishPass();
    if (beforeStart()) continue;
    EpochResult result = processEpoch();
    if (result == epochLeave) return 0;
    // The test for more than zero keeps the unsigned count from wrapping.
    if (result == epochSkipped && pass.columns > 0) --pass.columns;
    ++pass.epochIndex;
  }
}

// Steps 1 to 7 of a pass: state, station-1 position, reference baseline and satellite.
bool startPass(int option, int refSV, double precisionMask, double startTime,
               FILE* const* handles, int systemFilter, int codeType, bool interactive) {
  pass = PassState{};
  pass.option = option;
  pass.lane = laneMode;
  pass.systemFilter = systemFilter;
  pass.codeType = codeType;
  pass.interactive = interactive;
  pass.handles = handles;
  pass.writeFiles = mexFileOutput && handles;
  pass.mask = precisionMask;
  // Four pairs give the three double differences a baseline solution needs; the remaining options
  // work from a single difference, hence two pairs.
  pass.minPairs = option == 1 || option == 8 ? 4 : 2;
  for (uint32_t& flag : pass.pending) flag = 1;
  pass.needInit = true;
  for (int k = 0; k < 3; ++k) pass.estimate[k] = refBaseline[k];
  // This moves the station cursors, which is why they are put back on the heads further down.
  const int highest = highestSvAtFirstEpoch();
  // Options 4 and 16 need the position only for the troposphere.
  if (!stationOnePosition(pass.geodetic) && !ownPairsOption()) {
    // The survey data is gone after this call, so the caller must return without touching the
    // epochs.
    reportFatalError(errNoBasePosition);
    return false;
  }
  enuRotation(refBaseline, pass.refEnu, pass.geodetic);
  pass.refLength = vectorLength(refBaseline);
  for (int k = 0; k < 3; ++k) pass.enu[k] = pass.refEnu[k];
  pass.length = pass.refLength;
  // A negative number asks for the highest satellite, and 0 leaves the reference open. Options 4
  // and 16 use 0 whatever was passed.
  pass.refSV = ownPairsOption() ? 0 : refSV < 0 ? highest : refSV;
  pass.startTime = option == 1 ? startTime : 0.0;
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  pass.firstCommon = isEpochValid(epochHead1) && isEpochValid(epochHead2) &&
                     epochHead1->time == epochHead2->time;
  return true;
}

}  // namespace

int runDiagnostics(int option, int refSV, double precisionMask, double startTime,
                   FILE* const* handles, int systemFilter, int codeType, bool interactive) {
  if (!startPass(option, refSV, precisionMask, startTime, handles, systemFilter, codeType,
                 interactive)) {
    return errNoBasePosition;
  }
  introduce();
  // Counting starts from the heads that startPass set and runs the cursors to the end, so they
  // have to be reset before the real walk.
  pass.columns = countColumns();
  matlabDiagOutput(static_cast<uint16_t>(option), static_cast<uint16_t>(pass.lane), pass.matrices,
                   pass.columns, static_cast<uint16_t>(pass.refSV), 0, systemFilter, codeType);
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  pass.epochIndex = 1;
  return walkEpochs();
}

void copyPairs(SatObs** good1, SatObs** good2, SatObs* const* slipped1, SatObs* const* slipped2,
               int goodCount, int slippedCount) {
  // The caller's counts do not change. With 5 good and 2 slipped pairs positions 5 and 6 are
  // filled; entries that would pass maxEpochSats are dropped.
  for (int i = 0; i < slippedCount && goodCount + i < maxEpochSats; ++i) {
    good1[goodCount + i] = slipped1[i];
    good2[goodCount + i] = slipped2[i];
  }
}

int highestSvAtFirstEpoch() {
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  if (nextCommonEpoch() != 0) return 0;
  double best = 0.0;
  int number = 0;
  for (int k = 0; k < stationEpoch1->satCount && k < maxEpochSats; ++k) {
    const SatObs& s = stationEpoch1->sats[k];
    // Starting from 0.0 with a strict comparison, elevations of 12, 47 and 47 pick the second
    // satellite, and one at or below the horizon is never chosen.
    if (s.elevation <= best) continue;
    best = s.elevation;
    number = s.prn;
  }
  return number;
}

void enuRotation(const double vector[3], double out[3], const double geodetic[3]) {
  // The local-frame rotation, with no covariance to carry along.
  static const double noCovariance[9] = {};
  double sigmas[3];
  localFrameSigmas(vector, out, noCovariance, sigmas, geodetic);
}

double vectorLength(const double vector[3]) {
  return std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
}
