#include "processor/front/processing_drivers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "h/sat_index.h"
#include "platform/console.h"
#include "processor/front/data_menus.h"
#include "processor/front/fatal_errors.h"
#include "processor/front/processing_options.h"
#include "processor/front/reliability_warning.h"
#include "processor/front/result_reports.h"
#include "processor/front/screen.h"
#include "processor/geometry/geodesy.h"
#include "processor/geometry/signals.h"
#include "processor/geometry/station2_geometry.h"
#include "processor/processing/baseline_solution.h"
#include "processor/processing/code_baseline.h"
#include "processor/processing/cycle_slip_fixer.h"
#include "processor/processing/data_segments.h"
#include "processor/processing/integer_search.h"
#include "processor/processing/wide_lane.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"
#include "processor/survey/survey_loading.h"

namespace {

constexpr double fullBar = 78.0;
constexpr int maxFinalRounds = 3;
constexpr double finalRoundMove = 1e-4;  // m: a round that moves the L1 baseline less ends them

// The wide-lane integers and their errors of one chain run, by satellite index.
double chainIntegers[satIndexCount];
int32_t chainErrors[satIndexCount];

// A load of the chain; a failure shows its fatal message. True when the survey is loaded.
bool loadForChain(int display, int prompt) {
  int result = loadSurveyData(display, prompt);
  if (result < 0) reportFatalError(result);
  return result == 0;
}

// First and last common epoch times (ms); false without a common epoch.
bool commonSpan(double* first, double* last) {
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  if (!epochHead1 || !epochHead2 || nextCommonEpoch() != 0) return false;
  *first = stationEpoch1->time;
  stationEpoch1 = epochTail1;
  stationEpoch2 = epochTail2;
  if (prevCommonEpoch() != 0) return false;
  *last = stationEpoch1->time;
  return true;
}

const char* computingName(int lane) {
  switch (lane) {
    case obsTypeL1: return "L1-ONLY";
    case obsTypeL2: return "L2-ONLY";
    default: return "WIDE-LANE";
  }
}

void computingLine(int row, int lane) {
  gotoRowCol(row, 10);
  clearLine();
  consolePrintf("COMPUTING %s BASELINE, PLEASE WAIT.....", computingName(lane));
  gotoRowCol(24, 1);
  clearLine();
}

// Station 1's position for the local frame: the parameter file's, else the solver's mean.
void stationOneGeodetic(const double mean[3], double geodetic[3]) {
  double xyz[3];
  for (int k = 0; k < 3; ++k) xyz[k] = stationPosFromIni ? station1Xyz[k] : mean[k];
  ecefToGeodetic(xyz, geodetic);
}

// One lane's solution as the report shows it; q receives its covariance (m^2).
LaneBaseline solveLane(int lane, double baseline[3], double barStep, const double* startTime,
                       double station1Mean[3], double* rdop, double q[9]) {
  LaneBaseline out{};
  uint32_t epochs = 0;
  solveBaseline(static_cast<uint16_t>(lane), baseline, &out.rms, out.sigmas, q, &epochs, barStep,
                startTime, station1Mean, rdop);
  out.epochs = static_cast<int32_t>(epochs);
  for (int k = 0; k < 3; ++k) out.xyz[k] = baseline[k];
  out.length = std::sqrt(baseline[0] * baseline[0] + baseline[1] * baseline[1] +
                         baseline[2] * baseline[2]);
  return out;
}

// Station 1's geodetic position, and each lane's east, north, up with sigmas from its full
// covariance.
void finishReport(BaselineReport& report, const double mean[3], int firstLane, int lastLane,
                  const double q[3][9]) {
  double geodetic[3];
  stationOneGeodetic(mean, geodetic);
  report.latitude = geodetic[0];
  report.longitude = geodetic[1];
  report.height = geodetic[2];
  for (int lane = firstLane; lane <= lastLane; ++lane) {
    LaneBaseline& l = report.lanes[lane];
    localFrameSigmas(l.xyz, l.enu, q[lane], l.enuSigmas, geodetic);
  }
}

// The run's last prompt: a results file that lost a write does not let the run claim success.
const char* completionPrompt() {
  return resultsFileFailed() ? "<RESULTS FILE NOT WRITTEN, press any key to exit>"
                             : "<PROCESSING COMPLETE, press any key to exit>";
}

void processingComplete(bool manual) {
  if (manual) {
    gotoRowCol(22, 10);
    clearLine();
  }
  gotoRowCol(24, 10);
  clearLine();
  waitKeyAt(24, completionPrompt());
}

// A solution with a component that is not a number is no result: one failure line (on the
// console and in the results file) stands for its report, and the run ends without success.
bool finiteLanes(const BaselineReport& report, int firstLane, int lastLane) {
  for (int lane = firstLane; lane <= lastLane; ++lane) {
    const LaneBaseline& l = report.lanes[lane];
    for (int k = 0; k < 3; ++k)
      if (!std::isfinite(l.xyz[k]) || !std::isfinite(l.sigmas[k])) return false;
  }
  return true;
}

void reportNonFiniteBaseline() {
  const char* line = "BASELINE SOLUTION FAILED: THE BASELINE IS NOT A FINITE NUMBER\n";
  gotoRowCol(22, 10);
  clearLine();
  consoleWrite(line);
  if (resultsFile) fputs(line, resultsFile);
  checkResultsFile();
  waitKeyAt(24, "<press any key to exit>");
}

// Station 2's geometry at the a-priori baseline: the code solution, which a wrong reference
// baseline cannot mislead, else the reference baseline. Without a station position the
// geometry stays as loaded.
void aprioriGeometry(Station2Orbits& orbits) {
  double baseline[3] = {0.0, 0.0, 0.0};
  const char* source = "code";
  if (!codeAprioriBaseline(baseline, &orbits)) {
    if (!refBaselineAvailable) {
      consoleWrite("NO A-PRIORI BASELINE (NO STATION 1 POSITION OR NO CODE SOLUTION):"
                   " STATION 2 GEOMETRY KEPT\n");
      return;
    }
    copyVector3(refBaseline, baseline);
    source = "reference";
  }
  if (!refreshStation2Geometry(baseline, &orbits)) {
    consoleWrite("NO STATION 1 POSITION: STATION 2 GEOMETRY KEPT\n");
    return;
  }
  printAprioriGeometry(source, baseline);
}

double distanceOf(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The chain changes no observation, epoch or ephemeris (the slip fixer's bridge records carry no
// satellite position): its refreshes of station 2's geometry share their orbits.
void runChain(int manual) {
  DataSegment* segment = nullptr;
  IntCandidate* best = nullptr;
  Station2Orbits orbits;
  aprioriGeometry(orbits);
  if (fixCycleSlips(manual, obsTypeWideLane) != 0) return;
  if (selectDataSegment(manual, &segment) != 0 || !segment) return;
  if (estimateWideLaneIntegers(manual, &segment, chainIntegers, chainErrors) != 0) return;
  if (integerAmbiguitySearch(manual, segment, chainIntegers, chainErrors, &best) != 0) return;
  finalBaselineDetermination(manual, best, &orbits);
}

// Whether the least squares can solve a baseline on this observable type.
bool leastSquaresKnowsLane(int lane) {
  switch (lane) {
    case obsTypeL1:
    case obsTypeL2:
    case obsTypeWideLane:
    case obsTypeL5:
    case obsTypeL2C:
    case obsTypeGalE5:
      return true;
    default:
      return false;
  }
}

// One round of the wide-lane, L2 and L1 baselines from baseline (each lane from the one before).
void finalRound(BaselineReport& report, double q[3][9], double mean[3], double baseline[3],
                double barStep, const double* first) {
  for (int k = 0; k < 3; ++k) mean[k] = 0.0;
  for (int lane : {obsTypeWideLane, obsTypeL2, obsTypeL1}) {
    computingLine(22, lane);
    double rdop = 0.0;
    report.lanes[lane] = solveLane(lane, baseline, barStep, first, mean, &rdop, q[lane]);
    if (lane == obsTypeWideLane) report.rdop = rdop;
  }
}

}  // namespace

void finalBaselineDetermination(int manual, const IntCandidate* best, Station2Orbits* orbits) {
  Station2Orbits own;
  if (!orbits) orbits = &own;
  double geometry[3] = {best->baseline[0], best->baseline[1], best->baseline[2]};
  double mean[3] = {0.0, 0.0, 0.0};
  double first = 0.0, last = 0.0;
  // Station 2's geometry follows the solution: rounds until the L1 baseline stands still. The
  // rounds change no observation: the refreshes share their orbits.
  const bool refreshed = refreshStation2Geometry(geometry, orbits);
  if (!commonSpan(&first, &last)) return;
  const double barStep = (last - first) / fullBar;
  if (manual) {
    clearScreen();
    consoleWrite("FINAL BASELINE DETERMINATION");
  }
  BaselineReport report{};
  double q[3][9] = {};
  int rounds = 0;
  for (;;) {
    double baseline[3];
    copyVector3(geometry, baseline);
    finalRound(report, q, mean, baseline, barStep, &first);
    ++rounds;
    const double* l1 = report.lanes[obsTypeL1].xyz;
    const bool moved = distanceOf(l1, geometry) >= finalRoundMove;  // false for NaN as well
    if (!refreshed || rounds == maxFinalRounds || !moved) break;
    copyVector3(l1, geometry);
    refreshStation2Geometry(geometry, orbits);
  }
  if (!finiteLanes(report, 0, 2)) return reportNonFiniteBaseline();
  if (refreshed) printFinalGeometry(geometry, rounds);
  finishReport(report, mean, 0, 2, q);
  printBaselineReport(manual, report, 0, 0);
  printReliabilityWarning(report);
  if (!refBaselineAvailable) {
    for (int k = 0; k < 3; ++k) refBaseline[k] = report.lanes[obsTypeL1].xyz[k];
    refBaselineAvailable = 1;
  }
  processingComplete(manual != 0);
}

void automaticBaselineProcessing() {
  if (!(epochHead1 && epochHead2 && savedHead1) && !loadForChain(0, 0)) return;
  if (resultsFile) writeResultsHeader(0);
  printProcessorBanner();
  runChain(0);
}

void manualBaselineProcessing() {
  if (!(epochHead1 && epochHead2) && !loadForChain(1, 0)) return;
  runChain(1);
}

void referenceBaselineDetermination() {
  if (!surveyDataLoaded()) return;
  if (!refBaselineAvailable) {
    clearScreen();
    consoleWrite("REFERENCE BASELINE NOT AVAILABLE\n\n");
    waitKeyAt(24, "<press any key to exit>");
    return;
  }
  const int lane = laneMode;
  if (!leastSquaresKnowsLane(lane)) {
    clearScreen();
    consolePrintf("BASELINE PROCESSING IS NOT AVAILABLE FOR LANE %d\n\n", lane);
    waitKeyAt(24, "<press any key to exit>");
    return;
  }
  double baseline[3] = {refBaseline[0], refBaseline[1], refBaseline[2]};
  double mean[3] = {0.0, 0.0, 0.0};
  double first = 0.0, last = 0.0;
  const bool span = commonSpan(&first, &last);
  clearScreen();
  consoleWrite("BASELINE DETERMINATION: INTEGERS FIXED USING REFERENCE BASELINE\n");
  computingLine(5, lane);
  BaselineReport report{};
  const int slot = lane == obsTypeL1 ? 0 : (lane == obsTypeL2 ? 1 : 2);
  double rdop = 0.0;
  double q[3][9] = {};
  if (span) {
    report.lanes[slot] =
        solveLane(lane, baseline, (last - first) / fullBar, &first, mean, &rdop, q[slot]);
  }
  report.rdop = rdop;
  if (span && report.lanes[slot].epochs > 0) {
    if (!finiteLanes(report, slot, slot)) return reportNonFiniteBaseline();
    finishReport(report, mean, slot, slot, q);
    printBaselineReport(1, report, 1, slot);
    waitKeyAt(24, completionPrompt());
    return;
  }
  consoleWrite("NO SURVEY DATA AVAILABLE");
  waitKeyAt(24, "<press any key to exit>");
}
