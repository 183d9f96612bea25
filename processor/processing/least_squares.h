// Least squares of double differences that share one reference satellite: their weight matrix,
// the design matrix of the station-2 position, normal equations and their inverse.
//
// The weight matrix W of n double differences (the inverse of I + 11^T, their correlation) has
// n/(n+1) on the diagonal and -1/(n+1) elsewhere; it is never stored, only applied. Matrices
// of three unknowns are 3x3 doubles row by row; design matrices n rows of three.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"

// Lanes of the least squares: 0 L1, 1 L2, 2 wide lane (4 L5, 5 L2C, 6 Galileo E5 also serve).
double laneWavelength(uint16_t lane);

// out = W v for n double differences (out may be v).
void applyDdWeight(const double* v, double* out, int n);

// Row i = derivative of the double difference of pair i + 1 of the station-2 list (entry 0 the
// reference) with respect to the station-2 position, in cycles of the lane per metre.
void ddDesignMatrix(SatObs* const* list2, double (*a)[3], int n, uint16_t lane);

// out = in^-1 from the upper triangle of in (out may be in). false when the determinant is 0:
// every element of out is then 1e100.
bool invertSymmetric3x3(const double in[9], double out[9]);

// The upper triangle of A^T W A, mirrored.
void ddNormalEquations(const double (*a)[3], int n, double m[9]);

// q = (A^T W A)^-1; false when singular (q then 1e100).
bool ddNormalMatrixInverse(const double (*a)[3], double q[9], int n);
// fresh: q = (A^T W A)^-1; else q = (q^-1 + A^T W A)^-1. false when the result is singular or
// too ill-conditioned to use; q then holds the 1e100 of a failed inversion.
bool ddNormalMatrix(const double (*a)[3], double q[9], int n, bool fresh);

void ddRightHandSide(const double (*a)[3], const double* r, double b[3], int n);  // A^T W r
void ddCorrection(const double (*a)[3], const double q[9], const double* r, double dx[3], int n);
double ddWeightedSquareSum(const double* r, int n);  // r^T W r

// sqrt(trace q) over the lane's wavelength.
double precisionInLanes(const double q[9], uint16_t lane);

// sqrt(sum of squares / n); 0 for n = 0.
double rmsOf(const double* values, int n);

// Residuals of the n phase double differences in cycles of the lane (GLONASS metres converted);
// each satellite's station-1 residual field is written as phaseResiduals does.
void lsqPhaseResiduals(SatObs* const* list1, SatObs* const* list2, double* r,
                       const double* ambiguities, int n, uint16_t lane);
