// Satellite pairs of the current common epoch (stationEpoch1, stationEpoch2) for one observable:
// the reference satellite and the others, split into pairs without and with a cycle slip, and the
// rounding of double- and single-difference phase residuals into integer ambiguities.
//
// Pair lists hold up to maxEpochSats SatObs pointers; entry k of a station-1 list and of the
// station-2 list are the same satellite, entry 0 of the good lists is the reference. Pending-slip
// flags (the caller's, kept from epoch to epoch) hold satIndexCount entries addressed by the
// satellite index; ambiguity arrays are those of the double differences.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"

// Set only while the record-data diagnostics select their pairs: a looser lock test.
extern uint8_t relaxedLockCheck;

// System filters; any other value takes every system.
constexpr uint32_t systemFilterAll = 255;

void selectDdPairs(SatObs** good1, SatObs** good2, SatObs** slipped1, SatObs** slipped2,
                   uint32_t* goodCount, uint32_t* slippedCount, uint32_t* lostCount,
                   uint32_t* pending, uint16_t type, int32_t refSat, uint32_t systemFilter,
                   uint8_t pFlag);

// 1 when the pair slipped on the type; marks the slip in both records' lock bytes for L1 and L2.
int pairSlipped(SatObs* s1, SatObs* s2, uint16_t type, uint8_t pFlag);

// 1 when the pair is tracked well enough and above the elevation mask. A pending slip of a
// usable pair becomes *slipped; a slip of an unusable pair becomes pending.
int pairUsable(const SatObs* s1, const SatObs* s2, uint16_t type, uint32_t* pending, int* slipped,
               uint8_t pFlag);

// Integers of the n pairs after the reference (entries 1..n) with station 2 at station 1 +
// baseline; every other ambiguity becomes 0. *rms: RMS of the fractions, 0 for n = 0.
void roundDdAmbiguities(SatObs* const* good1, SatObs* const* good2, uint16_t n,
                        const double baseline[3], double* ambiguities, double* rms, uint16_t type,
                        uint8_t pFlag);

// Integers of the n pairs of list1/list2 (all entries) against the references ref1[0]/ref2[0],
// with station 2 where it stands.
void roundDdAmbiguitiesRms(SatObs* const* ref1, SatObs* const* ref2, SatObs* const* list1,
                           SatObs* const* list2, uint16_t n, double* ambiguities, double* rms,
                           uint16_t type, uint8_t pFlag);

// Single-difference integers of the n satellites, all sharing the first one's fraction.
void roundSdAmbiguities(SatObs* const* list1, SatObs* const* list2, uint16_t n,
                        const double baseline[3], double* ambiguities, uint16_t band, uint8_t pFlag);

// A GLONASS pair's residual (metres) in cycles of its satellite; other residuals as they are.
double residualInCycles(const SatObs* r2, const SatObs* j2, double residual, uint16_t type);
