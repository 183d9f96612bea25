// The integer ambiguity search: every combination of integer offsets of the wide-lane integers
// within +-searchWidth lanes is solved at one epoch, the eleven best are verified over the rest
// of the data segment, and the best one's baseline is improved outside the segment.
#pragma once
#include <cstdint>

#include "processor/front/result_reports.h"
#include "processor/survey/epoch_store.h"

struct DataSegment;

constexpr int intCandidateCount = searchReportCandidates;

struct IntCandidate {
  int8_t offsets[maxSearchedSats];  // lanes, for entry k of the searched-satellite list
  double rms;                       // wide-lane cycles, at the generation epoch
  double meanRms;                   // over every epoch used so far: the sort key
  double baseline[3];               // station 2 minus station 1, m
  double q[9];                      // cofactor matrix of the accumulating solution
};

extern IntCandidate intCandidates[intCandidateCount];

// The exhaustive search (the reference of the ordered one) is refused beyond this many
// combinations.
constexpr int64_t maxIntegerCombinations = 10000000;
// The ordered search is refused when its bound leaves more than this many combinations to
// solve: under a minute of single-epoch solutions (3 to 5 microseconds each, 10 to 16
// satellites, optimised build).
constexpr int64_t maxSolvedCombinations = 10000000;

// wideLaneIntegers (by satellite index) receive the chosen offsets; integerErrors are only
// reported. 0 go on with *chosen set; 1 stop the chain (ESC in manual mode, no qualifying
// epoch, or a search too large).
int integerAmbiguitySearch(int manual, DataSegment* segment, double* wideLaneIntegers,
                           const int32_t* integerErrors, IntCandidate** chosen);

// The eleven combinations of offsets within +-halfWidth lanes of the integers (by satellite
// index) of the n satellites after the reference of the good lists whose single-epoch solutions
// at the current epochs have the smallest rms, into intCandidates. Ordered: only combinations the
// rms's quadratic form cannot rule out are solved; exhaustive: every one. Returns the number
// solved, -1 when refused; *nodes (when given) the partial combinations the ordered walk entered.
int64_t searchIntegerCombinations(SatObs* const* good1, SatObs* const* good2, double* integers,
                                  int n, int halfWidth, bool exhaustive, int64_t* nodes);

// The combination count (2N + 1)^n, or -1 beyond maxIntegerCombinations.
int64_t integerCombinationCount(int width, int n);

// (second / best)^2; with a best of 0 it is infinite, or 1 when the second is 0 too.
double qualityFactor(double best, double second);

// Best and second mean rms of the table: candidate 0 is best only when strictly smaller than
// candidate 1; a later one displaces the best only when strictly smaller.
int bestIntCandidate(const IntCandidate* table, int count, double* secondMeanRms);
