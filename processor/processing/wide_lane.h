// Wide-lane integer estimation over a data segment: the float wide-lane ambiguity of every
// double difference from the wide-lane phase and a code double difference in wide-lane cycles
// (no geometry needed), its running mean over the extended segment, rounded to an integer.
// With a reference baseline the integers it implies, the errors and, on request, the
// epoch-by-epoch errors in the integer-estimate file for Vantor.
//
// Per-satellite arrays hold satIndexCount entries addressed by the satellite index
// (h/sat_index.h), like the ambiguity arrays of the double differences.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"

struct DataSegment;

constexpr int32_t wideLaneWeightCap = 9999;  // epochs of the running mean's weight

// Float wide-lane ambiguity (cycles) of the double difference r1, j1, r2, j2; the code part is
// chosen by ambMethod (0 L1 code, 1 L2 code, 2 narrow-lane code, other none).
double wideLaneObservable(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2);

// Running means of the pairs 1..n of the good lists (entry 0 the reference): count + 1, the
// newest value weighted 1/(count + 1) with count capped at wideLaneWeightCap. Only the chain's
// satellites are kept.
void averageWideLane(SatObs* const* good1, SatObs* const* good2, uint32_t n, double* means,
                     double* latest, int32_t* counts);

// manual 1 asks for the Vantor file and the segment (the choice is written back). integers:
// the wide-lane integers of the segment's satellites (the running means elsewhere); errors:
// integer minus reference-baseline integer. 0 to go on, 1 to stop the chain.
int estimateWideLaneIntegers(int manual, DataSegment** segment, double* integers, int32_t* errors);
