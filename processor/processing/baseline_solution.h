// The baseline as a correction of station 2's position (station 1 held fixed) from double-
// difference carrier phases with given integers: the single-epoch solution, the sequential
// epoch-by-epoch update and the solution of one lane over all common epochs.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"

// Position helpers of the current epochs.
void addToStation2Position(const double dx[3]);
// Saves both current epochs' station positions and sets them to set1 and set2.
void swapStationPositions(double save1[3], double save2[3], const double set1[3],
                          const double set2[3]);
// Adds dx to the current station-2 position and to running.
void applyBaselineCorrection(const double dx[3], double running[3]);
void copyVector3(const double from[3], double to[3]);

// One epoch: at most five steps moving the current station-2 position, until the mean squared
// step is below 1e-4 m^2. A geometry without a solution takes no step (precision then huge).
void codeBaselineSolution(SatObs* const* list1, SatObs* const* list2, const double* ambiguities,
                          int n, double* rms, double* precision, uint16_t lane);

// One epoch of a running solution at station1 / running2 (the epochs' positions are put back
// afterwards); q accumulates unless fresh. Returns 1 when applied; 0 when the epoch's geometry
// leaves the normal matrix singular, and then q, running2 and weightedSquareSum are unchanged.
int sequentialBaselineUpdate(SatObs* const* list1, SatObs* const* list2, double q[9],
                             const double station1[3], double running2[3],
                             double* weightedSquareSum, const double* ambiguities, int n,
                             double* rms, double* precision, uint16_t lane, bool fresh);

// The baseline of one lane over all common epochs, from the a-priori baseline (in) to the
// solution (out); sigmas in mm, q scaled by the variance factor. station1Mean is averaged over
// the used epochs when its first element comes in as 0. Progress: one block at row 24 per
// barStep ms after *startTime (no bar when barStep is not positive), at most 78.
// With three or fewer double differences the variance factor, q and the sigmas are NaN; with
// no epoch used the baseline stays the a-priori one.
void solveBaseline(uint16_t lane, double baseline[3], double* meanRms, double sigmas[3],
                   double q[9], uint32_t* epochCount, double barStep, const double* startTime,
                   double station1Mean[3], double* precision);
