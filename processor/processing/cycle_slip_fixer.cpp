/*
 * Walks the common epochs forward once and, where a satellite returns slipped beside good pairs,
 * walks back from there to compare its double-difference residuals on both sides of the gap. The
 * mean change, rounded to an integer, becomes a correction that the forward walk then writes into
 * later station-1 records. FixRun carries the state, counts and pending marks of all satellites by
 * satellite index. Navigation goes through the global cursors stationEpoch1 and stationEpoch2, so
 * a helper's effect on them matters to its caller. The mean station positions must be set before
 * the first epoch is processed.
 */
#include "processor/processing/cycle_slip_fixer.h"

#include <cmath>
#include <vector>

#include "h/gnss_codes.h"
#include "platform/console.h"
#include "processor/front/screen.h"
#include "processor/geometry/common_epochs.h"
#include "processor/geometry/double_differences.h"
#include "processor/processing/baseline_solution.h"
#include "processor/processing/dd_residuals.h"
#include "processor/processing/pair_selection.h"
#include "processor/survey/station_records.h"

namespace {

constexpr int kBars = 78;
// Lies below 2147483647, so a rounded correction always fits the int32_t cast in settle.
constexpr double kLargestCorrection = 1.0e9;  // cycles; beyond it no integer is taken
// Both epochs' residuals are formed with these same zeros, so a constant ambiguity cancels in
// their difference and the slip is what remains.
const double kNoAmbiguities[ambiguityCount] = {};

// Epoch times in whole milliseconds; NaN and out-of-range times are clamped, never converted.
int32_t wholeMs(double t) {
  // The comparison is negated because NaN fails every comparison: it takes this branch and becomes
  // INT32_MIN instead of reaching the cast, where the conversion would be undefined.
  if (!(t > -2147483648.0)) return INT32_MIN;
  if (!(t < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(t);
}

// Index 0 stands for a record without a usable satellite index, and it is tested for before
// per-satellite state is written.
int indexOf(const SatObs* s) { return satIndexOf(s->system, s->prn); }

// GLONASS has no wide-lane double difference in cycles.
bool repairable(const SatObs* s) { return s->system != satSystemGlonass && indexOf(s) != 0; }

// With different ephemeris issues at the two stations, the orbit difference would enter the
// residual change along with the slip.
bool sameIode(const SatObs* a, const SatObs* b) { return a->iode == b->iode; }

void moveCursors(EpochPairRef at) {
  stationEpoch1 = at.e1;
  stationEpoch2 = at.e2;
}

// Taken before a walk so that moveCursors can put both globals back. The two pointers belong to
// one common epoch and must be moved together.
EpochPairRef cursors() { return {stationEpoch1, stationEpoch2}; }

// One epoch's pair selection.
struct Selection {
  // good1[k] and good2[k] are the two stations' records of one satellite, and likewise slipped1[k]
  // and slipped2[k]. They point into the epochs, so a write through them changes the stored survey
  // data.
  SatObs* good1[maxEpochSats];
  SatObs* good2[maxEpochSats];
  SatObs* slipped1[maxEpochSats];
  SatObs* slipped2[maxEpochSats];
  uint32_t good = 0, slipped = 0, lost = 0;
};

// Matches by satellite index and not by pointer, because the lists compared can come from
// different epochs and then hold different records of one satellite.
int findIn(SatObs* const* list, int n, int index) {
  for (int k = 0; k < n; ++k)
    if (indexOf(list[k]) == index) return k;
  return -1;
}

SatObs* findRecord(EpochRec* epoch, int index) {
  const int n = epoch->satCount < maxEpochSats ? epoch->satCount : maxEpochSats;
  for (int k = 0; k < n; ++k)
    if (indexOf(&epoch->sats[k]) == index) return &epoch->sats[k];
  return nullptr;
}

// All three vectors are addressed by satellite index. mean1 and mean2 must be filled before
// processEpoch runs, since every repair uses them as the station positions.
struct FixRun {
  uint16_t type;
  std::vector<SlipSatState> sats = std::vector<SlipSatState>(satIndexCount, SlipSatState{});
  std::vector<SlipFixStats> stats = std::vector<SlipFixStats>(satIndexCount, SlipFixStats{});
  std::vector<uint32_t> pending = std::vector<uint32_t>(satIndexCount, 0);
  double mean1[3] = {0, 0, 0};
  double mean2[3] = {0, 0, 0};
  int32_t start = 0;
  int32_t barStep = 0;
  int bars = 0;

  explicit FixRun(uint16_t t) : type(t) {
    // The first usable epoch of every satellite counts as slipped.
    for (int i = 0; i < satIndexCount; ++i) pending[i] = satIndexValid(i) ? 1 : 0;
  }
  // No epoch is passed on: the selection is for the epoch under the cursors, so these must be
  // placed first.
  void select(Selection& p) {
    selectDdPairs(p.good1, p.good2, p.slipped1, p.slipped2, &p.good, &p.slipped, &p.lost,
                  pending.data(), type, -1, systemFilterAll, 0);
  }
};

// This is the one place that sets seen, so a satellite needs at least one good pair before a later
// slip can be repaired. lastGoodTime is the start of the outage that handleSlips measures.
void markSeen(FixRun& run, const Selection& p, int32_t t) {
  for (uint32_t k = 0; k < p.good; ++k) {
    const int index = indexOf(p.good1[k]);
    if (!index) continue;
    run.sats[index].seen = true;
    run.sats[index].lastGoodTime = t;
  }
}

// A step of at most 78 blocks; a step of 0 (very short data) fills the bar at once.
void drawProgress(FixRun& run, int32_t elapsed) {
  // One call can draw several blocks when the data jump. With barStep 100000 and 250000 ms
  // elapsed, the blocks for 0, 100000 and 200000 are drawn and the loop stops at 300000.
  while (run.bars < kBars && static_cast<int64_t>(run.bars) * run.barStep <= elapsed) {
    gotoRowCol(24, run.bars);
    consoleWrite("\xDB");
    ++run.bars;
  }
}

// The loss of the walk's last reference candidate: why it was lost.
enum class CandidateLoss { none, newIode, slipped };

// Gives up whatever is left in the batch. repair calls it only when no candidate remains, so the
// reason is then newIode or slipped, and it decides which counter grows.
void dropBatch(FixRun& run, const SlipPairList& batch, CandidateLoss why) {
  for (int k = 0; k < batch.n; ++k) {
    const int index = indexOf(batch.s1[k]);
    // Satellites already fixed or dropped were counted when they left and must not be counted
    // twice.
    if (!run.sats[index].inBatch) continue;
    run.sats[index].inBatch = false;
    if (why == CandidateLoss::newIode) ++run.stats[index].iodeFailures;
    else ++run.stats[index].unfixed;
  }
}

// The batch list itself is never shortened. A satellite leaves by its inBatch flag alone, so the
// flags have to be counted afresh.
int countInBatch(const FixRun& run, const SlipPairList& batch) {
  int n = 0;
  for (int k = 0; k < batch.n; ++k) n += run.sats[indexOf(batch.s1[k])].inBatch ? 1 : 0;
  return n;
}

// This epoch's records of the batch satellites still in the batch; a new IODE drops one.
void collectFixList(FixRun& run, const Selection& p, const SlipPairList& batch, SlipPairList& fix) {
  const int ng = static_cast<int>(p.good), ns = static_cast<int>(p.slipped);
  for (int k = 0; k < batch.n; ++k) {
    const int index = indexOf(batch.s1[k]);
    SlipSatState& sat = run.sats[index];
    if (!sat.inBatch) continue;
    SatObs *a1 = nullptr, *a2 = nullptr;
    // The slipped list is searched only when the good list has no match, so at most one of g and s
    // is not negative.
    const int g = findIn(p.good1, ng, index), s = g < 0 ? findIn(p.slipped1, ns, index) : -1;
    if (g >= 0) a1 = p.good1[g], a2 = p.good2[g];
    if (s >= 0) a1 = p.slipped1[s], a2 = p.slipped2[s];
    // Not observed at this epoch: the satellite stays in the batch and the walk looks for it
    // farther back.
    if (!a1) continue;
    // Both stations must still carry the issue noted at the slip epoch, or the two ends of the
    // triple difference would rest on different orbits.
    if (a1->iode == sat.batchIode && a2->iode == sat.batchIode) {
      fix.add(a1, a2);
      continue;
    }
    sat.inBatch = false;
    ++run.stats[index].iodeFailures;
  }
}

// This epoch's records of the remaining candidates; returns why the last one was lost, if so.
CandidateLoss collectReferences(FixRun& run, const Selection& p, const SlipPairList& candidates,
                                SlipPairList& ref, int* remaining) {
  CandidateLoss last = CandidateLoss::none;
  const int ng = static_cast<int>(p.good), ns = static_cast<int>(p.slipped);
  for (int k = 0; k < candidates.n; ++k) {
    const int index = indexOf(candidates.s1[k]);
    SlipSatState& sat = run.sats[index];
    if (!sat.candidate) continue;
    // A reference has to be in the good list here, unlike a batch satellite: a slip of its own
    // would be added to every difference formed with it.
    const int g = findIn(p.good1, ng, index);
    if (g >= 0 && p.good1[g]->iode == sat.refIode && p.good2[g]->iode == sat.refIode) {
      ref.add(p.good1[g], p.good2[g]);
      continue;
    }
    if (g < 0 && findIn(p.slipped1, ns, index) < 0) continue;  // not here: still a candidate
    // Reached when the satellite is here but has slipped or changed its IODE. It is out for the
    // rest of this walk, because epochs still farther back lie beyond the same break.
    sat.candidate = false;
    --*remaining;
    last = g >= 0 ? CandidateLoss::newIode : CandidateLoss::slipped;
  }
  // A reason is given only when nobody is left. If two candidates go at the same epoch, the later
  // one in list order supplies it.
  return *remaining == 0 ? last : CandidateLoss::none;
}

// Walks back from the slip epoch until the batch is repaired or has no reference left.
void repair(FixRun& run, const SlipPairList& batch, const SlipPairList& candidates, int32_t t) {
  // Kept because the loop moves the cursors back while each repair step still needs the slip
  // epoch.
  const EpochPairRef slip = cursors();
  int remaining = candidates.n;
  // The tests run from left to right, so the cursors step back only while there is something to
  // repair and something to repair it against.
  while (countInBatch(run, batch) > 0 && remaining > 0 && prevCommonEpoch() == 0) {
    Selection p;
    run.select(p);
    SlipPairList fix, ref;
    collectFixList(run, p, batch, fix);
    const CandidateLoss loss = collectReferences(run, p, candidates, ref, &remaining);
    if (remaining == 0) {
      dropBatch(run, batch, loss);
      return;
    }
    // An epoch without a batch satellite or without a reference is passed over. Otherwise the call
    // takes every satellite in fix out of the batch, so each gets a single attempt, at the nearest
    // earlier epoch that offers both.
    if (fix.n > 0 && ref.n > 0) {
      fixWideLaneSlipBatch(fix, ref, batch, candidates, run.sats.data(), cursors(), slip, t,
                           run.mean1, run.mean2, run.stats.data(), run.type);
    }
  }
}

// collectFixList and collectReferences go by these flags, so none of this slip epoch's may remain
// when the next batch is built.
void clearMarks(FixRun& run, const SlipPairList& batch, const SlipPairList& candidates) {
  for (int k = 0; k < batch.n; ++k) run.sats[indexOf(batch.s1[k])].inBatch = false;
  for (int k = 0; k < candidates.n; ++k) run.sats[indexOf(candidates.s1[k])].candidate = false;
}

// An epoch with good and slipped pairs: batch the slipped satellites that can be repaired.
void handleSlips(FixRun& run, const Selection& p, int32_t t) {
  SlipPairList candidates, batch;
  for (uint32_t k = 0; k < p.good; ++k) {
    // A reference must have one IODE at both stations, as refIode stores a single value for the
    // pair.
    if (!repairable(p.good1[k]) || !sameIode(p.good1[k], p.good2[k])) continue;
    SlipSatState& sat = run.sats[indexOf(p.good1[k])];
    sat.candidate = true;
    sat.refIode = p.good1[k]->iode;
    candidates.add(p.good1[k], p.good2[k]);
  }
  for (uint32_t k = 0; k < p.slipped; ++k) {
    if (!repairable(p.slipped1[k])) continue;
    const int index = indexOf(p.slipped1[k]);
    SlipSatState& sat = run.sats[index];
    // Without an earlier good pair this is the satellite's first appearance and not a slip after
    // an outage, so it is not counted as unfixed either.
    if (!sat.seen) continue;
    // Widened to 64 bits because clamped times can lie at opposite ends of the int32_t range. A
    // gap of 299999 ms is still taken, one of 300000 ms is not.
    const int64_t gap = static_cast<int64_t>(t) - sat.lastGoodTime;
    if (gap < slipOutageLimitMs && sameIode(p.slipped1[k], p.slipped2[k]) && candidates.n > 0) {
      sat.inBatch = true;
      sat.batchIode = p.slipped1[k]->iode;
      batch.add(p.slipped1[k], p.slipped2[k]);
    } else {
      ++run.stats[index].unfixed;
    }
  }
  // Placed before the return below so that the good satellites get their time even when nothing
  // can be repaired.
  markSeen(run, p, t);
  if (batch.n == 0 || candidates.n == 0) return;
  // The backward walk hands run.pending to the selection at every epoch. The copy lets the forward
  // walk go on with the marks as they stood at the slip epoch.
  const std::vector<uint32_t> pending = run.pending;
  const EpochPairRef slip = cursors();
  repair(run, batch, candidates, t);
  run.pending = pending;
  // processEpoch's caller steps on from the cursors, so they must be back at the slip epoch.
  moveCursors(slip);
  clearMarks(run, batch, candidates);
}

void processEpoch(FixRun& run) {
  Selection p;
  run.select(p);
  const int32_t t = wholeMs(stationEpoch1->time);
  for (uint32_t k = 0; k < p.slipped; ++k) {
    const int index = indexOf(p.slipped1[k]);
    // A new slip ends the old correction. This comes before the corrections are written and before
    // handleSlips, which may set a new one for the same satellite.
    if (index) run.sats[index].active = false;
  }
  for (uint32_t k = 0; k < p.good; ++k) {
    const int index = indexOf(p.good1[k]);
    // Written to station 1's record alone, with the full correction at every good epoch until the
    // satellite slips again.
    if (index && run.sats[index].active) p.good1[k]->wideLaneSlipCorrection = run.sats[index].correction;
  }
  if (p.good > 0 && p.slipped > 0) handleSlips(run, p, t);
  else markSeen(run, p, t);
  drawProgress(run, t - run.start);
}

// The result is passed on as that of fixCycleSlips: a manual run goes on with 0, the automatic
// chain stops with 1.
int noCodePosition(int manual) {
  consoleWrite("UNABLE TO FIND A SINGLE C/A-CODE POSITION\n\n");
  consoleWrite(manual ? "<press any key to continue>" : "<press any key to exit>");
  consoleGetKey();
  return manual ? 0 : 1;
}

// Without any C/A-code position the stations' known coordinates (the parameter file's) stand in
// for the means. False when there are none.
bool knownStationPositions(double mean1[3], double mean2[3]) {
  if (!stationPosFromIni) return false;
  for (int k = 0; k < 3; ++k) {
    mean1[k] = station1Xyz[k];
    mean2[k] = station2Xyz[k];
  }
  return true;
}

// Both epochs' station positions, saved while the means stand in for them.
struct SavedPositions {
  double p1[3], p2[3];
};

// Leaves the cursors at the given epoch. The positions found there end up in save, and the caller
// has to put them back with a second call.
void setPositions(EpochPairRef at, SavedPositions& save, const double p1[3], const double p2[3]) {
  moveCursors(at);
  swapStationPositions(save.p1, save.p2, p1, p2);
}

// out[j] = residual of list[j] against the reference at an epoch, for the n entries.
void residualsAt(EpochPairRef at, SatObs* ref1, SatObs* ref2, SatObs* const* list1,
                 SatObs* const* list2, int n, double* out, uint16_t type) {
  // One place more than an epoch's records, because the reference goes first. out[0] therefore
  // belongs to list1[0] and not to the reference.
  SatObs* l1[maxEpochSats + 1];
  SatObs* l2[maxEpochSats + 1];
  l1[0] = ref1;
  l2[0] = ref2;
  for (int j = 0; j < n; ++j) {
    l1[j + 1] = list1[j];
    l2[j + 1] = list2[j];
  }
  moveCursors(at);
  phaseResiduals(l1, l2, out, kNoAmbiguities, n, type, 0);
}

// Accepts or rejects one satellite's mean triple difference x.
void settle(SlipSatState& sat, SlipFixStats& st, SatObs* slip1, double x, int32_t slipTime,
            int32_t earlierTime, bool* fixed) {
  // Cleared whatever the outcome, so a rejected satellite is not tried again at a still earlier
  // epoch.
  sat.inBatch = false;
  // Negated so that a NaN mean counts as a failed fix too.
  if (!(std::fabs(x) < kLargestCorrection)) {
    ++st.failedFixes;
    return;
  }
  // Rounds to the nearest integer, negative values included. For x = -3.12, floor(-2.62) gives -3
  // and f = 0.12, which is accepted. For x = 5.3 the integer is 5 and f = 0.3, which is rejected.
  const double n = std::floor(x + 0.5);
  const double f = std::fabs(x - n);
  if (!(f < slipAcceptLimit)) {
    ++st.failedFixes;
    if (f > st.maxFailedResidual) st.maxFailedResidual = f, st.maxFailedTime = earlierTime;
    return;
  }
  sat.active = true;
  sat.correction = static_cast<int32_t>(n);
  // The slip epoch now counts as good, so a later outage is measured from here.
  sat.lastGoodTime = slipTime;
  // processEpoch wrote its corrections before this repair and only to good pairs, so the slip
  // epoch's own record is filled in here.
  slip1->wideLaneSlipCorrection = sat.correction;
  ++st.fixes;
  const int32_t gap = slipTime - earlierTime;
  if (gap > st.maxGap) st.maxGap = gap, st.maxGapTime = earlierTime;
  if (f > st.maxResidual) st.maxResidual = f, st.maxResidualTime = earlierTime;
  *fixed = true;
}

}  // namespace

void meanCodePositions(double mean1[3], double mean2[3], uint32_t* count) {
  double sum1[3] = {0, 0, 0}, sum2[3] = {0, 0, 0};
  *count = 0;
  for (int end = firstCommonEpoch(); end == 0; end = nextCommonEpoch()) {
    // Both stations need a code position, so that the two means cover the same epochs.
    if (stationEpoch1->posType != posTypeFix || stationEpoch2->posType != posTypeFix) continue;
    for (int k = 0; k < 3; ++k) {
      sum1[k] += stationEpoch1->stationPos[k];
      sum2[k] += stationEpoch2->stationPos[k];
    }
    ++*count;
  }
  // Avoids the division by zero; the caller's means keep their values.
  if (*count == 0) return;
  for (int k = 0; k < 3; ++k) {
    mean1[k] = sum1[k] / *count;
    mean2[k] = sum2[k] / *count;
  }
}

void fixWideLaneSlipBatch(const SlipPairList& fix, const SlipPairList& ref,
                          const SlipPairList& batch, const SlipPairList& candidates,
                          SlipSatState* sats, EpochPairRef earlier, EpochPairRef slip,
                          int32_t slipTime, const double mean1[3], const double mean2[3],
                          SlipFixStats* stats, uint16_t type) {
  // later1[j] and later2[j] are the slip-epoch records of the satellite in fix.s1[j]. sum and refs
  // below follow the same order.
  SatObs* later1[maxEpochSats];
  SatObs* later2[maxEpochSats];
  for (int j = 0; j < fix.n; ++j) {
    const int b = findIn(batch.s1, batch.n, indexOf(fix.s1[j]));
    later1[j] = batch.s1[b];
    later2[j] = batch.s2[b];
  }
  SavedPositions atEarlier, atSlip, scratch;
  // Both epochs get the same mean positions, so that scatter between their own code positions does
  // not pass for a slip.
  setPositions(earlier, atEarlier, mean1, mean2);
  setPositions(slip, atSlip, mean1, mean2);
  double sum[maxEpochSats] = {};
  int refs[maxEpochSats] = {};
  for (int r = 0; r < ref.n; ++r) {
    const int c = findIn(candidates.s1, candidates.n, indexOf(ref.s1[r]));
    SlipPairList before, after;  // the fix-list satellites of the reference's system
    // Maps a place in the reduced list back to the fix list. With fix satellites of GPS, Galileo
    // and GPS and a GPS reference, member holds 0 and 2.
    int member[maxEpochSats];
    for (int j = 0; j < fix.n; ++j) {
      if (fix.s1[j]->system != ref.s1[r]->system) continue;
      member[before.n] = j;
      before.add(fix.s1[j], fix.s2[j]);
      after.add(later1[j], later2[j]);
    }
    double v0[maxEpochSats], v1[maxEpochSats];
    residualsAt(earlier, ref.s1[r], ref.s2[r], before.s1, before.s2, before.n, v0, type);
    residualsAt(slip, candidates.s1[c], candidates.s2[c], after.s1, after.s2, after.n, v1, type);
    for (int m = 0; m < before.n; ++m) {
      // Each reference adds its own estimate of the slip. Changes of 4.1 and 3.9 cycles from two
      // references give settle a mean of 4.0.
      sum[member[m]] += v1[m] - v0[m];
      ++refs[member[m]];
    }
  }
  // scratch only takes the means being replaced. The earlier epoch is restored last because that
  // leaves the cursors there, and repair steps back from that point; in the other order the walk
  // would return to the slip epoch.
  setPositions(slip, scratch, atSlip.p1, atSlip.p2);
  setPositions(earlier, scratch, atEarlier.p1, atEarlier.p2);
  const int32_t earlierTime = wholeMs(earlier.e1->time);
  SlipPairList fixed;
  for (int j = 0; j < fix.n; ++j) {
    const int index = indexOf(fix.s1[j]);
    bool ok = false;
    // Also keeps the division below from having a zero divisor.
    if (refs[j] == 0) {  // no reference of its system
      sats[index].inBatch = false;
      ++stats[index].unfixed;
      continue;
    }
    settle(sats[index], stats[index], later1[j], sum[j] / refs[j], slipTime, earlierTime, &ok);
    if (ok) fixed.add(later1[j], later2[j]);
  }
  if (fixed.n > 0) markFixedSvs(earlier, slip, fixed.s1, fixed.s2, fixed.n);
}

namespace {

// A record holding the satellite's identity (table index, number, system, channel) and fix
// bits, while the epoch has room.
void appendBridgeRecord(EpochRec* epoch, const SatObs& satellite, uint8_t fixBits) {
  // A full epoch is left unmarked rather than written past its last record.
  if (epoch->satCount >= maxEpochSats) return;
  SatObs& s = epoch->sats[epoch->satCount++];
  s = SatObs{};
  s.tableIndex = satellite.tableIndex;
  s.prn = satellite.prn;
  s.system = satellite.system;
  s.channel = satellite.channel;
  s.fixFlags = fixBits;
}

}  // namespace

void markFixedSvs(EpochPairRef earlier, EpochPairRef slip, SatObs* const* fixed1,
                  SatObs* const* fixed2, int n) {
  const EpochPairRef saved = cursors();
  moveCursors(earlier);
  // The step comes before the test, so the earlier epoch itself is not marked, and the strict time
  // comparison stops ahead of the slip epoch.
  while (nextCommonEpoch() == 0 && stationEpoch1->time < slip.e1->time) {
    for (int j = 0; j < n; ++j) {
      const int index = indexOf(fixed1[j]);
      SatObs* at1 = findRecord(stationEpoch1, index);
      if (at1) at1->fixFlags |= fixBridged | fixRepaired;
      else appendBridgeRecord(stationEpoch1, *fixed1[j], fixBridged | fixRepaired);
      // Station 2 gets the record without fix bits; the bridge is marked in station 1's records
      // only.
      if (!findRecord(stationEpoch2, index)) appendBridgeRecord(stationEpoch2, *fixed2[j], 0);
    }
  }
  for (int j = 0; j < n; ++j) {
    fixed1[j]->fixFlags |= fixRepaired;
    fixed2[j]->fixFlags |= fixRepaired;
  }
  moveCursors(saved);
}

void printSlipFixReport(const SlipFixStats* stats, uint32_t count, bool knownPositions) {
  clearScreen();
  consoleWrite("TRIPLE DIFFERENCE CYCLE-SLIP FIXER\n\n");
  consolePrintf("Average C/A-code position used %d epochs\n\n", static_cast<int>(count));
  if (knownPositions) consoleWrite("Station coordinates from the parameter file used instead\n\n");
  consoleWrite("SUCCESSFUL FIXES:\n\n");
  consoleWrite("SV    # fixed    max data gap [secs]   @   time    max residual");
  consoleWrite("   @   time\n");
  // Starts at 1 because index 0 is no satellite. Times are cut to whole seconds, so a gap of 90500
  // ms prints as 90.
  for (int i = 1; i < satIndexCount; ++i) {
    const SlipFixStats& s = stats[i];
    if (!satIndexValid(i) || s.fixes == 0) continue;
    consolePrintf("%2d%8d%19d%18d%13.3f%14d\n", static_cast<int>(satIndexNumber(i)),
                  static_cast<int>(s.fixes), s.maxGap / 1000, s.maxGapTime / 1000, s.maxResidual,
                  s.maxResidualTime / 1000);
  }
  consoleWrite("\nUNSUCCESSFUL FIXES:\n\n");
  consoleWrite("SV    # unfixed    # failed fixes    max failed residual");
  consoleWrite("   @   time\n");
  for (int i = 1; i < satIndexCount; ++i) {
    const SlipFixStats& s = stats[i];
    if (!satIndexValid(i) || (s.unfixed == 0 && s.iodeFailures == 0 && s.failedFixes == 0)) continue;
    consolePrintf("%2d%10d%s%8d", static_cast<int>(satIndexNumber(i)),
                  static_cast<int>(s.unfixed + s.iodeFailures),
                  s.iodeFailures ? " [IODE]" : "       ", static_cast<int>(s.failedFixes));
    if (s.failedFixes) consolePrintf("%20.3f%20d", s.maxFailedResidual, s.maxFailedTime / 1000);
    consoleWrite("\n");
  }
}

int fixCycleSlips(int manual, uint16_t type) {
  FixRun run(type);
  if (firstCommonEpoch() != 0) return 1;
  run.start = wholeMs(stationEpoch1->time);
  if (lastCommonEpoch() != 0) return 1;
  // Formed in 64 bits because the two clamped times can differ by more than an int32_t holds. A
  // single epoch gives 0 and ends the run.
  const int64_t span = static_cast<int64_t>(wholeMs(stationEpoch1->time)) - run.start;
  if (span <= 0) return 1;
  // A span of 7800000 ms gives one block per 100000 ms; below 78 ms the step is 0.
  run.barStep = static_cast<int32_t>(span / kBars);
  if (manual) {
    clearScreen();
    consoleWrite("TRIPLE DIFFERENCE CYCLE-SLIP FIXER");
  }
  gotoRowCol(22, 1);
  consoleWrite("FIXING WIDE-LANE CYCLE-SLIPS, PLEASE WAIT.....");
  uint32_t count = 0;
  meanCodePositions(run.mean1, run.mean2, &count);
  // The known coordinates are asked for only when no epoch had code positions, so measured means
  // are never overwritten.
  const bool known = count == 0 && knownStationPositions(run.mean1, run.mean2);
  if (count == 0 && !known) return noCodePosition(manual);
  // Starts again from the first epoch, since the pass for the means has moved the cursors through
  // the data.
  for (int end = firstCommonEpoch(); end == 0; end = nextCommonEpoch()) processEpoch(run);
  if (!manual) return 0;
  printSlipFixReport(run.stats.data(), count, known);
  gotoRowCol(24, 1);
  consoleWrite("<press any key to continue or ESC to exit>");
  return consoleGetKey() == keyEsc ? 1 : 0;
}
