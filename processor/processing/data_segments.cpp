/*
 * Cuts the common epochs into stretches over which enough satellites are tracked without a break,
 * and picks the one to process. A forward scan keeps one segment open, stores it when too few
 * satellites hold on, and may jump back to that segment's first slip to begin another. Each stored
 * segment then gets a forward and a backward pass that count common epochs, from which its
 * reference satellite and finally the optimum segment are chosen. Results live in the global table
 * dataSegments, which each build clears, so a pointer from an earlier build does not keep its
 * contents. Scan and passes move the global epoch cursors.
 */
#include "processor/processing/data_segments.h"

#include <cmath>
#include <cstdio>

#include "platform/console.h"
#include "processor/front/line_editor.h"
#include "processor/front/result_reports.h"
#include "processor/front/screen.h"
#include "processor/geometry/common_epochs.h"
#include "processor/geometry/signals.h"
#include "processor/processing/pair_selection.h"
#include "processor/processing/tracking_history.h"

// A slot is free while its start1 is null. Slots fill from the front, so an empty slot 0 means
// that no segment was stored.
DataSegment dataSegments[dataSegmentSlots];

namespace {

constexpr int chainNumbers = 32;              // numbers 1 to 32 of each chain system
constexpr int chainSlotCount = 2 * chainNumbers;
constexpr int acceptedMinimum = 60;           // common epochs of an accepted optimum

// Place of a chain satellite in the compact tables (GPS, then Galileo); -1 for any other.
int chainSlot(int index) {
  // GPS 5 gets slot 4 and Galileo 5 gets slot 32 + 5 - 1 = 36. Numbers above 32 have no slot and
  // take no part in the reference choice.
  if (!satIndexValid(index)) return -1;
  const int number = static_cast<int>(satIndexNumber(index));
  if (number > chainNumbers) return -1;
  const uint32_t system = satIndexSystem(index);
  if (system == satSystemGps) return number - 1;
  if (system == satSystemGalileo) return chainNumbers + number - 1;
  return -1;
}

// The inverse of chainSlot: slot 36 gives Galileo 36 - 32 + 1 = 5. The slot must lie between 0 and
// 63.
int slotIndex(int slot) {
  return slot < chainNumbers ? satIndexOf(satSystemGps, slot + 1)
                             : satIndexOf(satSystemGalileo, slot - chainNumbers + 1);
}

int indexOf(const SatObs* sat) { return satIndexOf(sat->system, sat->prn); }

void placeCursors(EpochRec* e1, EpochRec* e2) {
  stationEpoch1 = e1;
  stationEpoch2 = e2;
}

int32_t clampToInt32(long long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// ---- the scan ----

struct SegmentScan {
  // The state that must outlive a single epoch. pairs holds the selection for the epoch under the
  // cursors, so it is stale as soon as these move.
  uint32_t minSats = 0;
  uint32_t pending[satIndexCount] = {};
  EpochPairs pairs;
  DataSegment open{};
  bool inside = false;
  EpochRec* resume1 = nullptr;  // first epoch of the open segment with a slip
  EpochRec* resume2 = nullptr;
  double lastMs = 0.0;          // the last common epoch: how long a later segment can be
};

void setPresence(DataSegment& segment, SatObs* const* list, uint32_t n, uint8_t value) {
  for (uint32_t k = 0; k < n; ++k) {
    const int index = indexOf(list[k]);
    if (index) segment.present[index] = value;
  }
}

int32_t segmentDuration(const DataSegment& segment) {
  // Each time is cut to whole seconds before the subtraction: 10900 ms to 20100 ms gives 20 - 10 =
  // 10, although 9.2 s lie between them.
  return clampToInt32(epochSeconds(segment.end1->time) - epochSeconds(segment.start1->time));
}

// The shortest stored segment, the last of equal ones.
int shortestSlot() {
  // The comparison means something only when all slots are in use, as a free slot has duration 0
  // and would win. Both callers look for a free slot first.
  int shortest = 0;
  for (int k = 1; k < dataSegmentSlots; ++k) {
    if (dataSegments[k].duration <= dataSegments[shortest].duration) shortest = k;
  }
  return shortest;
}

void storeSegment(DataSegment& segment) {
  segment.duration = segmentDuration(segment);
  for (DataSegment& slot : dataSegments) {
    if (slot.start1) continue;
    slot = segment;
    return;
  }
  DataSegment& shortest = dataSegments[shortestSlot()];
  // Only a strictly longer segment replaces a stored one; at equal duration the stored one stays.
  if (segment.duration > shortest.duration) shortest = segment;
}

// Whether a segment starting at the epoch can still take a slot: with all ten used it must
// outlast the shortest stored one.
bool laterSegmentCanBeStored(const SegmentScan& scan, const EpochRec* from) {
  for (const DataSegment& slot : dataSegments) {
    if (!slot.start1) return true;
  }
  // The upper bound for a segment from here, reaching to the last common epoch. If even that is no
  // longer than the shortest stored one, going back would be wasted work.
  const long longest = epochSeconds(scan.lastMs) - epochSeconds(from->time);
  return longest > dataSegments[shortestSlot()].duration;
}

void startSegment(SegmentScan& scan) {
  scan.open = DataSegment{};
  scan.open.start1 = scan.open.end1 = stationEpoch1;
  scan.open.start2 = scan.open.end2 = stationEpoch2;
  setPresence(scan.open, scan.pairs.good1, scan.pairs.good, 1);
  // Satellites slipped at the first epoch belong to the segment from the start, since their slip
  // lies before it.
  setPresence(scan.open, scan.pairs.slipped1, scan.pairs.slipped, 1);
  scan.inside = true;
  // Slips noted for the previous segment must not become the resume point of this one.
  scan.resume1 = scan.resume2 = nullptr;
}

// An epoch the slip fixer bridged for the satellite: its repaired arc goes on through it.
bool bridgedAt(int index) {
  const int n = stationEpoch1->satCount < maxEpochSats ? stationEpoch1->satCount : maxEpochSats;
  for (int k = 0; k < n; ++k) {
    const SatObs& s = stationEpoch1->sats[k];
    if (indexOf(&s) == index) return (s.fixFlags & fixBridged) != 0;
  }
  return false;
}

// The segment's satellites that go on at this epoch: good, or bridged by the slip fixer. A
// satellite that slipped, lost its lock or signal, or is missing leaves the segment, so that
// every satellite of a segment is tracked over its whole span.
uint32_t heldSatellites(const SegmentScan& scan, uint8_t* held) {
  const EpochPairs& p = scan.pairs;
  for (int index = 0; index < satIndexCount; ++index) {
    // Begins with the bridged satellites, because the record appended for a bridged epoch carries
    // no observations that could make a good pair. The good ones are added below.
    held[index] = scan.open.present[index] && bridgedAt(index) ? 1 : 0;
  }
  for (uint32_t k = 0; k < p.good; ++k) {
    const int index = indexOf(p.good1[k]);
    // Only satellites already in the segment can be held, so a newcomer never raises the count. A
    // segment of seven with a minimum of six survives one loss and closes at the second.
    if (index && scan.open.present[index]) held[index] = 1;
  }
  uint32_t n = 0;
  for (int index = 0; index < satIndexCount; ++index) n += held[index];
  return n;
}

void continueSegment(SegmentScan& scan, const uint8_t* held) {
  scan.pairs.markSlippedPending(scan.pending);
  // held is a subset of the old presence, so a segment's satellites can only become fewer and one
  // that left does not come back.
  for (int index = 0; index < satIndexCount; ++index) scan.open.present[index] = held[index];
  // Only the first epoch with a slip is remembered. Resuming there gives the satellites that
  // slipped later their chance as well.
  if (scan.pairs.slipped && !scan.resume1) {
    scan.resume1 = stationEpoch1;
    scan.resume2 = stationEpoch2;
  }
  // Moved only at epochs that kept enough satellites, so the end is the last such epoch.
  scan.open.end1 = stationEpoch1;
  scan.open.end2 = stationEpoch2;
}

// Stores the open segment; true when the scan goes back to its resume point.
bool closeSegment(SegmentScan& scan) {
  storeSegment(scan.open);
  scan.inside = false;
  EpochRec* resume1 = scan.resume1;
  EpochRec* resume2 = scan.resume2;
  // The resume point is used up here; the next segment has to find its own.
  scan.resume1 = scan.resume2 = nullptr;
  if (!resume1 || !laterSegmentCanBeStored(scan, resume1)) return false;
  // The selection in scan.pairs no longer fits the cursors after this, which is why the caller is
  // told with true.
  placeCursors(resume1, resume2);
  return true;
}

// One epoch of the scan; false when the cursors went back to a resume point.
bool scanEpoch(SegmentScan& scan) {
  uint8_t held[satIndexCount];
  // held is filled only when a segment is open, and it is read only in this branch.
  if (scan.inside && heldSatellites(scan, held) >= scan.minSats) {
    continueSegment(scan, held);
    return true;
  }
  // After a jump back the current pairs belong to the wrong epoch, so no segment may be started
  // from them.
  if (scan.inside && closeSegment(scan)) return false;
  const EpochPairs& p = scan.pairs;
  // The epoch that ended a segment can start the next one at once, with satellites that were new
  // or slipped for the old one.
  if (p.good + p.slipped >= scan.minSats) startSegment(scan);
  return true;
}

// From the first common epoch to the end of the data. The end of the data ends the open
// segment like any other end: the scan resumes at its first slip, so that a satellite that
// rises or comes back inside it gets its own segment. Every jump back goes to an epoch after
// the start of the segment that ended, so the scan always ends.
void scanSegments(SegmentScan& scan) {
  for (;;) {
    scan.pairs.select(scan.pending, obsTypeWideLane, -1);
    // Repeats the selection without stepping on, because the cursors already stand at the resume
    // epoch.
    if (!scanEpoch(scan)) continue;
    if (nextCommonEpoch() == 0) continue;
    if (!scan.inside || !closeSegment(scan)) return;
  }
}

// ---- reference satellite and statistics ----

struct CommonCounts {
  // n[g][h] counts the epochs at which both satellites were good. The diagonal holds a satellite's
  // own good epochs, and the table is symmetric.
  uint32_t n[chainSlotCount][chainSlotCount] = {};
};

void countCommon(CommonCounts& counts, SatObs* const* good, uint32_t n) {
  for (uint32_t g = 0; g < n; ++g) {
    const int sg = chainSlot(indexOf(good[g]));
    if (sg < 0) continue;
    for (uint32_t h = 0; h < n; ++h) {
      const int sh = chainSlot(indexOf(good[h]));
      if (sh >= 0) ++counts.n[sg][sh];
    }
  }
}

void forwardPass(DataSegment& segment, uint32_t minPairs, CommonCounts& counts) {
  uint32_t pending[satIndexCount];
  EpochPairs pairs;
  // The segment's own satellites start unmarked and all others pending, so each pass begins with
  // the same state whatever the scan left behind.
  setPendingOutside(pending, segment);
  placeCursors(segment.start1, segment.start2);
  for (;;) {
    // Set before stepping on, so the extended end is the last epoch that passed the test and not
    // the one that failed it.
    segment.extendedEnd1 = stationEpoch1;
    segment.extendedEnd2 = stationEpoch2;
    // The first epoch counted is the one after the segment's start. The start epoch is left to the
    // backward pass, so no epoch is counted twice.
    if (nextCommonEpoch() != 0) return;
    pairs.select(pending, obsTypeWideLane, -1);
    pairs.markSlippedPending(pending);
    // Lost satellites count towards the minimum as well: with minPairs 2, one good and one lost
    // keep the pass going. Nothing stops it at the segment's end, which is how it can extend
    // beyond.
    if (pairs.good + pairs.lost < minPairs) return;
    countCommon(counts, pairs.good1, pairs.good);
  }
}

// The good list of a backward-pass epoch; at the start epoch the segment's slipped satellites
// count as good (their slip lies before the segment).
uint32_t backwardGood(const EpochPairs& pairs, const DataSegment& segment, bool atStart,
                      SatObs** good) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < pairs.good; ++k) good[n++] = pairs.good1[k];
  if (!atStart) return n;
  for (uint32_t k = 0; k < pairs.slipped; ++k) {
    const int index = indexOf(pairs.slipped1[k]);
    if (index && segment.present[index]) good[n++] = pairs.slipped1[k];
  }
  return n;
}

void backwardPass(DataSegment& segment, uint32_t minPairs, CommonCounts& counts) {
  uint32_t pending[satIndexCount];
  EpochPairs pairs;
  // Twice the size of one list, because at the start epoch good and slipped satellites are put
  // together.
  SatObs* good[2 * maxEpochSats];
  setPendingOutside(pending, segment);
  // The forward pass has moved the cursors, so the backward pass places them itself.
  placeCursors(segment.start1, segment.start2);
  for (bool atStart = true;; atStart = false) {
    pairs.select(pending, obsTypeWideLane, -1);
    const uint32_t n = backwardGood(pairs, segment, atStart, good);
    pairs.markSlippedPending(pending);
    if (n + pairs.lost < minPairs) return;
    countCommon(counts, good, n);
    // Comes after the test, so the epoch that ended the pass is not part of the extension.
    segment.extendedStart1 = stationEpoch1;
    segment.extendedStart2 = stationEpoch2;
    if (prevCommonEpoch() != 0) return;
  }
}

int32_t chainSatCount(const DataSegment& segment) {
  int32_t n = 0;
  for (int index = 1; index < satIndexCount; ++index) {
    if (chainSatellite(index) && segment.present[index]) ++n;
  }
  return n;
}

void chooseReference(DataSegment& segment, const CommonCounts& counts) {
  long long bestMin = 0, bestAvg = 0;
  int best = -1;
  for (int g = 0; g < chainSlotCount; ++g) {
    long long minimum = 0, total = 0;
    for (int h = 0; h < chainSlotCount; ++h) {
      const uint32_t c = counts.n[g][h];
      // Satellites that share no epoch with g are left out, as a zero would otherwise be the
      // minimum of nearly every row.
      if (c == 0) continue;
      if (minimum == 0 || c < minimum) minimum = c;
      total += c;
    }
    if (minimum == 0) continue;
    // A row of 300, 280 and 120 epochs with satCount 3 has minimum 120 and average 700 / 3 = 233.
    // Another row with minimum 120 but average 250 would be preferred to it.
    const long long average = segment.satCount ? total / segment.satCount : 0;
    if (best < 0 || minimum > bestMin || (minimum == bestMin && average > bestAvg)) {
      best = g;
      bestMin = minimum;
      bestAvg = average;
    }
  }
  segment.refIndex = best < 0 ? 0 : slotIndex(best);
  segment.refSat = best < 0 ? 0 : static_cast<int32_t>(satIndexNumber(segment.refIndex));
  segment.minCommonEpochs = clampToInt32(bestMin);
  segment.avgCommonEpochs = clampToInt32(bestAvg);
}

void refineSegment(DataSegment& segment) {
  CommonCounts counts;
  // Has to come first: it sets the minimum for both passes and is the divisor of the averages.
  segment.satCount = chainSatCount(segment);
  const uint32_t minPairs = segment.satCount == 1 ? 1 : 2;
  // Defaults that stay valid if a pass ends at its very first epoch.
  segment.extendedStart1 = segment.extendedEnd1 = segment.start1;
  segment.extendedStart2 = segment.extendedEnd2 = segment.start2;
  forwardPass(segment, minPairs, counts);
  backwardPass(segment, minPairs, counts);
  chooseReference(segment, counts);
}

// ---- interaction ----

// 0 with *minSats read, 1 on ESC, 2 for a count below 1.
int askMinSats(int* minSats) {
  clearScreen();
  consoleWrite("Enter minimum # of contiguously tracked SVs: ");
  char line[80];
  if (readNumber(line, sizeof line) != 0) return 1;
  *minSats = 0;
  // Input that is not a number leaves the 0, which buildDataSegments answers with 2, so the manual
  // selection offers a retry.
  sscanf(line, "%d", minSats);
  return 0;
}

int showOptimum(int minSats, DataSegment* optimum) {
  printDataSegments(1, minSats, optimum);
  if (promptKeyIsEsc(24, "<press any key to display optimum segment, or ESC to exit>")) return 1;
  showTrackingHistory(optimum, obsTypeWideLane);
  // A double difference needs two satellites, so a single one cannot be processed.
  if (optimum->satCount <= 1) {
    gotoRowCol(22, 10);
    consoleWrite("PROCESSING CANNOT CONTINUE WITH ONLY 1 CONTIGUOUS SV\n\n");
    consoleWrite("<press any key to exit>");
    consoleGetKey();
    return 1;
  }
  return promptKeyIsEsc(24, "<press any key continue, or ESC to exit>") ? 1 : 0;
}

int selectManually(DataSegment** chosen) {
  for (;;) {
    const int result = buildDataSegments(1, 0, chosen);
    // Only 2, no segment found, leads to another try; 0 and 1 go straight back to the caller.
    if (result != 2) return result;
    consoleWrite("\n\nNO DATA SEGMENTS AVAILABLE");
    if (promptKeyIsEsc(24, "<press any key to retry or ESC to exit>")) return 1;
  }
}

int acceptSegment(int minSats, DataSegment* segment, DataSegment** chosen) {
  printDataSegments(0, minSats, segment);
  *chosen = segment;
  return 0;
}

int selectAutomatically(DataSegment** chosen) {
  // A copy and not a pointer, because the next call of buildDataSegments clears the table that
  // optimum points into.
  DataSegment fallback{};
  bool haveFallback = false;
  for (int minSats : {7, 6}) {
    DataSegment* optimum = nullptr;
    if (buildDataSegments(0, minSats, &optimum) != 0) continue;
    if (segmentAcceptedAt(minSats, *optimum)) return acceptSegment(minSats, optimum, chosen);
    // At equal minimum the result for seven satellites stays, being tried first.
    if (!haveFallback || optimum->minCommonEpochs > fallback.minCommonEpochs) {
      fallback = *optimum;
      haveFallback = true;
    }
  }
  DataSegment* optimum = nullptr;
  if (buildDataSegments(0, 5, &optimum) == 0) {
    // The fallback is copied into the table slot and not pointed to, since it is a local and the
    // chosen segment must outlive this function.
    if (fallbackReplaces(*optimum, haveFallback ? &fallback : nullptr)) *optimum = fallback;
    return acceptSegment(5, optimum, chosen);
  }
  clearScreen();
  consoleWrite("NO DATA SEGMENTS AVAILABLE WITH >= 5 CONTIGUOUS SVS");
  waitKeyAt(24, "<press any key to exit>");
  return 2;
}

}  // namespace

void setPendingOutside(uint32_t* pending, const DataSegment& segment) {
  for (int index = 0; index < satIndexCount; ++index) pending[index] = segment.present[index] ? 0 : 1;
}

void EpochPairs::select(uint32_t* pending, uint16_t type, int32_t refSat) {
  selectDdPairs(good1, good2, slipped1, slipped2, &good, &slipped, &lost, pending, type, refSat,
                systemFilterAll, 0);
}

void EpochPairs::markSlippedPending(uint32_t* pending) const {
  markUsedSatellites(slipped1, static_cast<int>(slipped), pending);
}

bool chainSatellite(int index) { return chainSlot(index) >= 0; }

long epochSeconds(double timeMs) {
  // NaN and times beyond 9.2e18 are caught before the cast, where the conversion would be
  // undefined. In range, the result is cut towards zero: 59999 ms gives 59.
  if (std::isnan(timeMs)) return 0;
  if (timeMs >= 9.2e18) return 9200000000000000L;
  if (timeMs <= -9.2e18) return -9200000000000000L;
  return static_cast<long>(timeMs) / 1000;
}

bool segmentAcceptedAt(int minSats, const DataSegment& segment) {
  // With seven satellites 60 s are enough, with any other count 180 s. A segment of 100 s with 60
  // common epochs is thus accepted at seven but not at six.
  const int32_t minDuration = minSats == 7 ? 60 : 180;
  return segment.duration >= minDuration && segment.minCommonEpochs >= acceptedMinimum;
}

bool fallbackReplaces(const DataSegment& optimum, const DataSegment* fallback) {
  // The fallback wins only over an optimum that is both short and weak. One of 300 s with 40
  // common epochs yields to a fallback with 45, while one of 500 s stays. The null test must
  // precede the dereference.
  return optimum.duration < 480 && optimum.minCommonEpochs < acceptedMinimum && fallback &&
         fallback->minCommonEpochs >= optimum.minCommonEpochs;
}

int selectDataSegment(int manual, DataSegment** chosen) {
  return manual ? selectManually(chosen) : selectAutomatically(chosen);
}

int buildDataSegments(int interactive, int minSats, DataSegment** optimum) {
  SegmentScan scan;
  for (int index = 0; index < satIndexCount; ++index) scan.pending[index] = chainSatellite(index);
  // Cleared before anything can return, so an abandoned build leaves an empty table and not old
  // segments.
  for (DataSegment& slot : dataSegments) slot = DataSegment{};
  if (interactive) {
    const int asked = askMinSats(&minSats);
    if (asked != 0) return asked;
  }
  if (minSats < 1) return 2;
  if (firstCommonEpoch() != 0) {
    clearScreen();
    consoleWrite("UNABLE TO FIND SYNCHRONIZED EPOCH PAIR");
    waitKeyAt(24, "<press any key to exit>");
    return 1;
  }
  scan.minSats = static_cast<uint32_t>(minSats);
  // lastCommonEpoch moves the cursors to the end to find lastMs, so the first pair is kept to
  // return to.
  EpochRec* first1 = stationEpoch1;
  EpochRec* first2 = stationEpoch2;
  if (lastCommonEpoch() == 0) scan.lastMs = stationEpoch1->time;
  placeCursors(first1, first2);
  scanSegments(scan);
  if (!dataSegments[0].start1) return 2;
  // Must run before the optimum is chosen, which compares the minimum and average set here.
  chooseSegmentRefSv();
  chooseOptimumSegment(optimum);
  return interactive ? showOptimum(minSats, *optimum) : 0;
}

void chooseSegmentRefSv() {
  for (DataSegment& segment : dataSegments) {
    if (segment.start1) refineSegment(segment);
  }
}

void chooseOptimumSegment(DataSegment** optimum) {
  int32_t bestMin = 0, bestAvg = 0, bestDuration = 0;
  DataSegment* choice = nullptr;
  for (DataSegment& s : dataSegments) {
    if (!s.start1) continue;
    // The longest segment with at least 60 common epochs wins. Given 600 s with 50, 200 s with 80
    // and 400 s with 65, the first leads only until the second replaces it, and the third then
    // wins by its duration.
    if (s.minCommonEpochs >= acceptedMinimum && s.duration > bestDuration) {
      choice = &s;
      bestMin = s.minCommonEpochs;
      bestAvg = s.avgCommonEpochs;
      bestDuration = s.duration;
    } else if (bestMin >= acceptedMinimum && s.duration != bestDuration) {
      // Once an accepted segment leads, only one of the same duration may still compete by its
      // counts.
      continue;
    } else if (s.minCommonEpochs > bestMin ||
               (s.minCommonEpochs == bestMin && s.avgCommonEpochs > bestAvg)) {
      // bestDuration stays as it is: it is 0 while no accepted segment leads, so the first
      // accepted one of positive duration takes over whatever the counts are.
      choice = &s;
      bestMin = s.minCommonEpochs;
      bestAvg = s.avgCommonEpochs;
    }
  }
  *optimum = choice ? choice : (dataSegments[0].start1 ? &dataSegments[0] : nullptr);
}
