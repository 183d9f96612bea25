/*
 * Sorts the satellites both stations observe at the current common epoch into pairs without and
 * with a cycle slip, and rounds phase residuals to integer ambiguities. selectDdPairs takes a
 * station-1 satellite, finds its station-2 record, asks pairSlipped and then pairUsable, which
 * uses the caller's pending flags to carry a slip to a later epoch. The rounding functions work on
 * such lists and store each integer under the satellite's ambiguity index. They read the station
 * epochs held in globals, and two of them move station 2 first.
 */
#include "processor/processing/pair_selection.h"

#include <cmath>

#include "h/sat_index.h"
#include "processor/front/run_options.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/signals.h"

uint8_t relaxedLockCheck = 0;

namespace {

// Indexes into signalFlags. Galileo E5 is tested in the sigL2C slot, for lock as well as for
// slips.
enum SignalSlot { sigL1Ca = 0, sigL1P = 1, sigL2 = 2, sigL2C = 3, sigL5 = 4 };

bool isAllSystems(uint32_t filter) {
  return filter != satSystemGps && filter != satSystemGlonass && filter != satSystemGalileo;
}

bool passesFilter(const SatObs& s, uint32_t filter) {
  return isAllSystems(filter) || s.system == filter;
}

// Capped because the processed array and the pair lists hold maxEpochSats entries.
int epochSatCount(const EpochRec* e) {
  return e->satCount < maxEpochSats ? e->satCount : maxEpochSats;
}

// The reference candidate: the requested satellite at once, else the highest (the last of equal
// elevations). With one system, a satellite flagged 0x10 serves only while nothing is better.
int referenceCandidate(const bool* processed, int32_t refSat, uint32_t filter) {
  const EpochRec* e1 = stationEpoch1;
  // Starting from 0 means a satellite with a negative elevation is not chosen; when nothing
  // qualifies the result stays -1 and selectDdPairs ends.
  double best = 0.0;
  int choice = -1;
  for (int i = 0; i < epochSatCount(e1); ++i) {
    const SatObs& s = e1->sats[i];
    if (processed[i] || !passesFilter(s, filter)) continue;
    if (refSat > 0 && s.prn == refSat) return i;
    // best stays 0 here, so a later unflagged satellite replaces this one even when lower: flagged
    // at 70, then unflagged at 20, gives the one at 20.
    if (!isAllSystems(filter) && (s.satBlockFlags & 0x10)) {
      if (best == 0.0 && s.elevation >= best) choice = i;
      continue;
    }
    if (s.elevation >= best) {
      best = s.elevation;
      choice = i;
    }
  }
  return choice;
}

// The first entry from `from` on not yet processed that passes the filter; `from` moves up to
// it, as the entries before it are processed or filtered out for the rest of the epoch.
int firstCandidate(const bool* processed, uint32_t filter, int& from) {
  const int n = epochSatCount(stationEpoch1);
  while (from < n && (processed[from] || !passesFilter(stationEpoch1->sats[from], filter))) ++from;
  return from < n ? from : -1;
}

// The system is compared as well, since satellite numbers repeat between systems.
SatObs* stationTwoPartner(const SatObs& s1) {
  for (int i = 0; i < epochSatCount(stationEpoch2); ++i) {
    SatObs* s2 = &stationEpoch2->sats[i];
    if (s2->prn == s1.prn && s2->system == s1.system) return s2;
  }
  return nullptr;
}

// A bit counts only when both stations have it, and every bit of the mask is needed. Flags 0x71
// and 0x51 combine to 0x51, which passes the strict L1 mask 0x50 but fails 0x71 for L2 and the
// wide lane. The relaxed test drops bits for L1 and L2 only.
bool lockTest(const SatObs* s1, const SatObs* s2, uint16_t type, uint8_t pFlag, bool relaxed) {
  const uint8_t m = s1->flags & s2->flags;
  auto bits = [](uint8_t v, uint8_t mask) { return (v & mask) == mask; };
  auto signal = [&](int slot) {
    return static_cast<uint8_t>(s1->signalFlags[slot] & s2->signalFlags[slot]);
  };
  switch (type) {
    case obsTypeL1:
      if (pFlag == 1) return bits(signal(sigL1P), relaxed ? 0x03 : 0x23);
      return bits(m, relaxed ? 0x40 : 0x50);
    case obsTypeL2: return bits(m, relaxed ? 0x21 : 0x71);
    case obsTypeWideLane: return bits(m, 0x71);
    case obsTypeL5: return bits(signal(sigL5), 0x03);
    case obsTypeL2C:
    case obsTypeGalE5: return bits(signal(sigL2C), 0x03);
    default: return false;
  }
}

void markSlip(SatObs* s1, SatObs* s2, uint8_t bit) {
  s1->flags |= bit;
  s2->flags |= bit;
}

// Halves round up: 2.5 gives 3 and -2.5 gives -2. A satellite with index 0 has no place in the
// array, but its fraction still enters the sum; x = 3.8 adds 0.04.
double roundInto(double x, double* ambiguities, const SatObs* sat, double* sum) {
  const double integer = std::floor(x + 0.5);
  const int index = ambiguityIndex(sat);
  if (index) ambiguities[index] = integer;
  *sum += (x - integer) * (x - integer);
  return integer;
}

void zeroAmbiguities(double* ambiguities) {
  for (int i = 0; i < ambiguityCount; ++i) ambiguities[i] = 0.0;
}

double rmsOfSum(double sum, uint16_t n) { return n == 0 ? 0.0 : std::sqrt(sum / n); }

}  // namespace

// A slip at either station is enough, unlike lock, which both must have. The L1 and L2 marks stay
// in both records, so a later wide-lane call on the same pair sees them too.
int pairSlipped(SatObs* s1, SatObs* s2, uint16_t type, uint8_t pFlag) {
  const uint8_t lock = s1->flags | s2->flags;
  auto signal = [&](int slot) { return (s1->signalFlags[slot] | s2->signalFlags[slot]) & 0x08; };
  switch (type) {
    case obsTypeL1: {
      const bool slipped = pFlag == 1 ? signal(sigL1P) != 0 : (lock & obsL1Slip) != 0;
      if (slipped) markSlip(s1, s2, obsL1Slip);
      return slipped;
    }
    case obsTypeL2:
      if (!(lock & obsL2Slip)) return 0;
      markSlip(s1, s2, obsL2Slip);
      return 1;
    case obsTypeWideLane: return (lock & (obsL1Slip | obsL2Slip)) && !(s1->fixFlags & fixRepaired);
    case obsTypeL5: return signal(sigL5) != 0;
    case obsTypeL2C:
    case obsTypeGalE5: return signal(sigL2C) != 0;
    default: return 0;
  }
}

int pairUsable(const SatObs* s1, const SatObs* s2, uint16_t type, uint32_t* pending, int* slipped,
               uint8_t pFlag) {
  // Returns before the pending logic, so a bridged pair neither uses up a pending slip nor creates
  // one.
  if (type == obsTypeWideLane && (s1->fixFlags & fixBridged)) return 0;
  const bool relaxed = relaxedLockCheck != 0;
  // A zero first coordinate stands for a missing satellite position; it is accepted only in the
  // relaxed test or when station 1's record carries fixPositionOptional.
  const bool usable = lockTest(s1, s2, type, pFlag, relaxed) && s1->elevation >= elevationMask &&
                      s2->elevation >= elevationMask &&
                      (relaxed || s2->satPos[0] != 0.0 || (s1->fixFlags & fixPositionOptional));
  if (usable) {
    // A pair that slips while unusable at epoch 5 and is usable again at epoch 7 is reported as
    // slipped at 7, since its ambiguity changed in the gap. The flag is then cleared, so the slip
    // is reported once.
    if (*pending) {
      *pending = 0;
      *slipped = 1;
    }
    return 1;
  }
  if (*slipped) *pending = 1;
  return 0;
}

void selectDdPairs(SatObs** good1, SatObs** good2, SatObs** slipped1, SatObs** slipped2,
                   uint32_t* goodCount, uint32_t* slippedCount, uint32_t* lostCount,
                   uint32_t* pending, uint16_t type, int32_t refSat, uint32_t systemFilter,
                   uint8_t pFlag) {
  *goodCount = *slippedCount = *lostCount = 0;
  bool processed[maxEpochSats] = {};
  const int n1 = epochSatCount(stationEpoch1);
  int from = 0;
  for (int step = 0; step < n1; ++step) {
    // Until a good pair exists, each step tries the best remaining reference candidate, so an
    // unusable or slipped one gives way to the next. After that the record order is enough.
    const int pick = *goodCount == 0 ? referenceCandidate(processed, refSat, systemFilter)
                                     : firstCandidate(processed, systemFilter, from);
    if (pick < 0) return;
    processed[pick] = true;
    SatObs* s1 = &stationEpoch1->sats[pick];
    SatObs* s2 = stationTwoPartner(*s1);
    // A satellite station 2 does not have enters none of the three counts.
    if (!s2) continue;
    // Must come before pairUsable, which may store this slip as pending or raise it from an
    // earlier epoch.
    int slipped = pairSlipped(s1, s2, type, pFlag);
    const int index = satIndexOf(s1->system, s1->prn);
    uint32_t unindexed = 0;  // a satellite without an index keeps no pending state
    uint32_t* flag = index ? &pending[index] : &unindexed;
    if (!pairUsable(s1, s2, type, flag, &slipped, pFlag)) {
      // A pair waiting with a pending slip is left out of the lost count.
      if (*flag == 0) ++*lostCount;
      continue;
    }
    if (slipped) {
      slipped1[*slippedCount] = s1;
      slipped2[(*slippedCount)++] = s2;
    } else {
      good1[*goodCount] = s1;
      good2[(*goodCount)++] = s2;
    }
  }
}

double residualInCycles(const SatObs* r2, const SatObs* j2, double residual, uint16_t type) {
  if (r2->system != satSystemGlonass) return residual;
  // GLONASS satellites transmit on different frequencies, so the wavelength is that of the
  // satellite itself, not of the reference.
  return residual / signalConstant(signalWavelength, *j2, type);
}

void roundDdAmbiguities(SatObs* const* good1, SatObs* const* good2, uint16_t n,
                        const double baseline[3], double* ambiguities, double* rms, uint16_t type,
                        uint8_t pFlag) {
  // Old integers must not enter the residuals. Station 2 is then moved, before the first residual
  // is computed.
  zeroAmbiguities(ambiguities);
  setRoverFromBaseline(baseline);
  double sum = 0.0;
  for (uint16_t k = 1; k <= n; ++k) {
    const double x = ddPhaseResidual(good1[0], good1[k], good2[0], good2[k], ambiguities, type, pFlag);
    roundInto(residualInCycles(good2[0], good2[k], x, type), ambiguities, good1[k], &sum);
  }
  *rms = rmsOfSum(sum, n);
}

void roundDdAmbiguitiesRms(SatObs* const* ref1, SatObs* const* ref2, SatObs* const* list1,
                           SatObs* const* list2, uint16_t n, double* ambiguities, double* rms,
                           uint16_t type, uint8_t pFlag) {
  double sum = 0.0;
  for (uint16_t k = 0; k < n; ++k) {
    const int index = ambiguityIndex(list1[k]);
    // Only the listed satellites' entries are cleared, each just before its own residual; the
    // others keep their integers.
    if (index) ambiguities[index] = 0.0;
    const double x = ddPhaseResidual(ref1[0], list1[k], ref2[0], list2[k], ambiguities, type, pFlag);
    roundInto(residualInCycles(ref2[0], list2[k], x, type), ambiguities, list1[k], &sum);
  }
  *rms = rmsOfSum(sum, n);
}

void roundSdAmbiguities(SatObs* const* list1, SatObs* const* list2, uint16_t n,
                        const double baseline[3], double* ambiguities, uint16_t band, uint8_t pFlag) {
  zeroAmbiguities(ambiguities);
  setRoverFromBaseline(baseline);
  // There is no first satellite to take the fraction from; the array is already zeroed and station
  // 2 moved.
  if (n == 0) return;
  double unused = 0.0;
  roundInto(sdPhaseResidual(list1[0], list2[0], ambiguities, band, pFlag, 1, 1), ambiguities,
            list1[0], &unused);
  const double firstFraction = signalConstant(signalWavelength, *list1[0], band) *
                               sdPhaseResidual(list1[0], list2[0], ambiguities, band, pFlag, 0, 0);
  for (uint16_t k = 1; k < n; ++k) {
    const double lambda = signalConstant(signalWavelength, *list1[k], band);
    const double x = sdPhaseResidual(list1[k], list2[k], ambiguities, band, pFlag, 0, 0);
    roundInto((lambda * x - firstFraction) / lambda, ambiguities, list1[k], &unused);
  }
}
