/*
 * Averages a float wide-lane ambiguity for each satellite over the epochs of a segment and rounds
 * the averages to integers. estimateWideLaneIntegers runs the questions, the walk, the rounding
 * and the report in that order. walkSegment moves the shared stationEpoch1 and stationEpoch2
 * through the extended span, and at each epoch selects pairs, averages them if the reference leads
 * them, then handles slips. WideLaneState carries counts, slip flags and reference integers
 * between these steps, while the caller's integers array holds the running means until
 * roundIntegers replaces them.
 */
#include "processor/processing/wide_lane.h"

#include <cmath>
#include <cstdio>

#include "h/gnss_constants.h"
#include "h/sat_index.h"
#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/diagnostics/diagnostics_files.h"
#include "processor/diagnostics/diagnostics_header.h"
#include "processor/front/line_editor.h"
#include "processor/front/processing_options.h"
#include "processor/front/result_reports.h"
#include "processor/front/screen.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/signals.h"
#include "processor/processing/data_segments.h"
#include "processor/processing/pair_selection.h"
#include "processor/survey/station_records.h"

namespace {

constexpr int vantorColumns = 32;       // GPS satellites 1 to 32, one column each
constexpr int vantorOption = 32;        // the integer-estimate output of the diagnostics files
constexpr double errorScale = 10000.0;
constexpr double errorLimit = 2147483647.0;

const double noAmbiguities[ambiguityCount] = {};

int indexOf(const SatObs* sat) { return satIndexOf(sat->system, sat->prn); }

double l2Code(const SatObs* s) { return s->l1Code + s->l2CodeOffset; }

double codeCycles(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2) {
  double dd = 0.0;
  switch (ambMethod) {
    case 0: dd = ddOf(r1->l1Code, j1->l1Code, r2->l1Code, j2->l1Code); break;
    case 1: dd = ddOf(l2Code(r1), l2Code(j1), l2Code(r2), l2Code(j2)); break;
    case 2:
      dd = ddOf(narrowLaneCode(*r1), narrowLaneCode(*j1), narrowLaneCode(*r2), narrowLaneCode(*j2));
      break;
    default: return 0.0;
  }
  // Metres times frequency over the speed of light gives cycles: 8.62 m at the GPS wide lane of
  // 347.82 MHz is about 10 cycles.
  return dd * wideLaneFrequency(*j1) / gnss::speedOfLight;
}

// Cuts toward zero and saturates at plus or minus 2147483647; NaN gives 0. The tests must precede
// the cast, because converting an out-of-range double is undefined.
int32_t truncatedInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= errorLimit) return INT32_MAX;
  if (value <= -errorLimit) return -INT32_MAX;
  return static_cast<int32_t>(value);
}

struct WideLaneState {
  double latest[satIndexCount] = {};
  int32_t counts[satIndexCount] = {};
  double refIntegers[ambiguityCount] = {};  // integers the reference baseline implies
  uint8_t recompute[satIndexCount] = {};    // the reference-baseline integer is to be computed
  uint8_t seen[satIndexCount] = {};         // a good pair at the current epoch
  // Nonzero once a satellite has slipped after the segment's start; handed to the pair selection
  // at every epoch.
  uint32_t pending[satIndexCount] = {};
  // Mean before rounding minus the reference integer; stays zero without a reference baseline.
  double floatErrors[satIndexCount] = {};
  double rms = 0.0;
  FILE* vantor = nullptr;
};

// ---- questions of the manual mode ----

void openVantorFile(WideLaneState& st) {
  char name[diagFileNameSize];
  diagFileName(name, sizeof name, diagIntegerEstimate, obsTypeWideLane);
  while (!openDiagOutput(name, &st.vantor)) {
    consoleWrite("\n\nCANNOT OPEN OUTPUT FILE\n\n");
    // ESC gives up only the file: askVantorFile still returns true and the segment question
    // follows.
    if (promptKeyIsEsc(24, "<press any key to retry, or ESC to cancel output>")) {
      clearScreen();
      return;
    }
  }
  appendOutputFileName(name);
}

// false on ESC.
bool askVantorFile(WideLaneState& st) {
  consoleWrite("Output integer estimation errors to Vantor? [y/n] ");
  char line[80];
  if (readText(line, sizeof line) != 0) return false;
  consoleWrite("\n\n");
  if (line[0] == 'y' || line[0] == 'Y') openVantorFile(st);
  return true;
}

// false on ESC. 0 keeps the given segment; a number that names no used slot takes slot 1.
bool askSegment(DataSegment** segment) {
  consoleWrite("Enter survey data segment number");
  consolePrintf(" [1 to %d, or 0 for optimum segment]: ", dataSegmentSlots);
  char line[80];
  if (readNumber(line, sizeof line) != 0) return false;
  int number = 0;
  // Text that holds no number leaves 0, which keeps the given segment.
  sscanf(line, "%d", &number);
  if (number == 0) return true;
  const bool used = number >= 1 && number <= dataSegmentSlots && dataSegments[number - 1].start1;
  *segment = used ? &dataSegments[number - 1] : &dataSegments[0];
  return true;
}

bool askManualChoices(WideLaneState& st, DataSegment** segment) {
  clearScreen();
  if (refBaselineAvailable && !askVantorFile(st)) return false;
  if (askSegment(segment)) return true;
  // The file may already be open from the first question, so ESC at the second has to close it.
  closeTrackedFile(st.vantor);
  return false;
}

// ---- the walk ----

void markSeen(WideLaneState& st, const EpochPairs& pairs) {
  // Flags are rebuilt at each epoch because latest keeps old values: a satellite without a good
  // pair now must print NA, not its last value.
  for (uint8_t& s : st.seen) s = 0;
  for (uint32_t k = 0; k < pairs.good; ++k) {
    const int index = indexOf(pairs.good1[k]);
    if (index) st.seen[index] = 1;
  }
}

// One flagged satellite of the segment is enough; the integers of all the epoch's good pairs are
// then computed together.
bool referenceIntegersDue(const WideLaneState& st, const DataSegment& segment,
                          const EpochPairs& pairs) {
  for (uint32_t k = 0; k < pairs.good; ++k) {
    const int index = indexOf(pairs.good1[k]);
    if (index && segment.present[index] && st.recompute[index]) return true;
  }
  return false;
}

void roundReferenceIntegers(WideLaneState& st, const EpochPairs& pairs) {
  // Raising every flag and then lowering those of the present pairs makes an absent satellite due
  // again when it returns. If A and B were done and C appears while A is away, B and C are cleared
  // and A triggers a new computation later.
  for (uint8_t& r : st.recompute) r = 1;
  // The count leaves out the reference at entry 0; walkSegment passes on only epochs with at least
  // two good pairs, so it is 1 or more.
  roundDdAmbiguities(pairs.good1, pairs.good2, static_cast<uint16_t>(pairs.good - 1), refBaseline,
                     st.refIntegers, &st.rms, obsTypeWideLane, 0);
  for (uint32_t k = 0; k < pairs.good; ++k) {
    const int index = indexOf(pairs.good1[k]);
    if (index) st.recompute[index] = 0;
  }
}

void writeVantorLine(const WideLaneState& st) {
  fprintf(st.vantor, "%ld", epochSeconds(stationEpoch1->time));
  for (unsigned prn = 1; prn <= vantorColumns; ++prn) {
    const int index = satIndexOf(satSystemGps, prn);
    // In units of 1/10000 cycle: a latest value of 5.25 against the reference integer 5 is written
    // as 2500.
    const double value = (st.latest[index] - st.refIntegers[index]) * errorScale;
    // The limit keeps the cast to long in range, and a NaN fails the comparison, so it too is
    // written as NA.
    if (st.seen[index] && !st.pending[index] && std::fabs(value) <= errorLimit) {
      fprintf(st.vantor, " %ld", static_cast<long>(value));
    } else {
      fprintf(st.vantor, " NA");
    }
  }
  fprintf(st.vantor, "\n");
}

void useEpoch(WideLaneState& st, const DataSegment& segment, const EpochPairs& pairs,
              double* means) {
  averageWideLane(pairs.good1, pairs.good2, pairs.good - 1, means, st.latest, st.counts);
  if (!refBaselineAvailable) return;
  markSeen(st, pairs);
  // The reference integers must be current before the line is written, since the line subtracts
  // them.
  if (referenceIntegersDue(st, segment, pairs)) roundReferenceIntegers(st, pairs);
  if (st.vantor) writeVantorLine(st);
}

// After the segment's start a slip takes the satellite out for good (false: the reference
// went, the walk ends); up to the start it restarts the satellite's mean.
bool handleSlips(WideLaneState& st, const DataSegment& segment, const EpochPairs& pairs) {
  if (stationEpoch1->time > segment.start1->time) {
    pairs.markSlippedPending(st.pending);
    return !(segment.refIndex && st.pending[segment.refIndex]);
  }
  for (uint32_t k = 0; k < pairs.slipped; ++k) {
    const int index = indexOf(pairs.slipped1[k]);
    if (!index) continue;
    // A zero count is enough to drop the old mean: averageWideLane then computes (0 * mean + x) /
    // 1, so the next value replaces it.
    st.counts[index] = 0;
    st.recompute[index] = 1;
    // Every double difference contains the reference satellite, so its slip restarts all the
    // means.
    if (index == segment.refIndex) {
      for (int32_t& c : st.counts) c = 0;
    }
  }
  return true;
}

void walkSegment(WideLaneState& st, const DataSegment& segment, double* means) {
  if (!segment.extendedStart1 || !segment.extendedEnd1 || !segment.start1) return;
  EpochPairs pairs;
  stationEpoch1 = segment.extendedStart1;
  stationEpoch2 = segment.extendedStart2;
  const double endMs = segment.extendedEnd1->time;
  while (stationEpoch1->time <= endMs) {
    pairs.select(st.pending, obsTypeWideLane, segment.refSat);
    // The reference must come first, with at least one other satellite, as the averaging
    // differences each pair against entry 0.
    const bool withReference = pairs.good >= 2 && indexOf(pairs.good1[0]) == segment.refIndex;
    if (withReference) useEpoch(st, segment, pairs, means);
    // Runs for unused epochs too, so that a slip there still restarts or removes its satellite. It
    // follows the averaging, so its flags and cleared counts act from the next epoch on.
    if (!handleSlips(st, segment, pairs)) return;
    if (nextCommonEpoch() != 0) return;
  }
}

void roundIntegers(WideLaneState& st, const DataSegment& segment, double* means,
                   int32_t* errors) {
  const bool withReference = refBaselineAvailable != 0;
  for (int index = 1; index < satIndexCount; ++index) {
    if (!chainSatellite(index) || !segment.present[index]) continue;
    // Has to be taken before the mean is overwritten. A mean of 5.25 against the reference integer
    // 5 gives a float error of 0.25, then the integer 5 and an integer error of 0.
    if (withReference) st.floatErrors[index] = means[index] - st.refIntegers[index];
    // Halves go up: 3.5 becomes 4 and -2.5 becomes -2.
    means[index] = std::floor(means[index] + 0.5);
    if (withReference) errors[index] = truncatedInt32(means[index] - st.refIntegers[index]);
  }
}

// Returns 1 to stop the chain, on ESC or with fewer than four satellites; in the latter case the
// key pressed makes no difference.
int finishManually(const DataSegment& segment) {
  if (segment.satCount >= 4) {
    return promptKeyIsEsc(24, "<press any key to continue or ESC to exit>") ? 1 : 0;
  }
  gotoRowCol(22, 10);
  consolePrintf("PROCESSING CANNOT CONTINUE WITH ONLY %d CONTIGUOUS SVs\n\n", segment.satCount);
  consoleWrite("<press any key to exit>");
  consoleGetKey();
  return 1;
}

}  // namespace

double wideLaneObservable(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2) {
  const double phase = ddPhase(r1, j1, r2, j2, noAmbiguities, obsTypeWideLane, 0);
  return codeCycles(r1, j1, r2, j2) + phase;
}

void averageWideLane(SatObs* const* good1, SatObs* const* good2, uint32_t n, double* means,
                     double* latest, int32_t* counts) {
  for (uint32_t k = 1; k <= n; ++k) {
    const int index = indexOf(good1[k]);
    if (!chainSatellite(index)) continue;
    const double x = wideLaneObservable(good1[0], good1[k], good2[0], good2[k]);
    const double c = counts[index] < wideLaneWeightCap ? counts[index] : wideLaneWeightCap;
    // The count itself runs on past the weight cap and stops at INT32_MAX rather than overflow.
    if (counts[index] < INT32_MAX) ++counts[index];
    // Values 5 and 7 give (0 * mean + 5) / 1 = 5, then (1 * 5 + 7) / 2 = 6. From 9999 epochs on,
    // each new value weighs 1/10000, so the mean keeps following the data.
    means[index] = (c * means[index] + x) / (c + 1.0);
    latest[index] = x;
  }
}

int estimateWideLaneIntegers(int manual, DataSegment** segment, double* integers, int32_t* errors) {
  WideLaneState st;
  for (int index = 0; index < satIndexCount; ++index) {
    integers[index] = 0.0;
    errors[index] = 0;
    // Makes every satellite due, so the first usable epoch with a satellite of the segment
    // computes the reference integers.
    st.recompute[index] = 1;
  }
  if (manual && !askManualChoices(st, segment)) return 1;
  if (!*segment) {
    closeTrackedFile(st.vantor);
    return 1;
  }
  const DataSegment& chosen = **segment;
  if (st.vantor) writeDiagHeader(&st.vantor, obsTypeWideLane, vantorOption, chosen.refSat);
  walkSegment(st, chosen, integers);
  roundIntegers(st, chosen, integers, errors);
  closeTrackedFile(st.vantor);
  printWideLaneIntegers(manual, &chosen, integers, st.floatErrors, errors, st.counts, st.rms);
  return manual ? finishManually(chosen) : 0;
}
