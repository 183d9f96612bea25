// The rows a diagnostics pass writes at each epoch: one line of a .qz file and one column of
// the option's matrix, with the same values in the same order. Scaled values are the quantity
// x 10000; a missing value is " 2.0e99" in a file and NaN in a matrix.
#pragma once
#include <cstddef>
#include <cstdio>

#include "processor/diagnostics/diagnostics_outputs.h"
#include "processor/survey/epoch_store.h"

// Where one row goes: the file (null: none) and the matrix (null: none).
struct DiagRowTarget {
  FILE* file;
  DiagColumns* matrix;
};

// What a file writes for a scaled value beyond the 32-bit range.
enum class DiagOverflow { fixed, missing };  // " %9.1lf" (residual rows) or " 2.0e99"

// The file text of a scaled value: " %d" of the value cut toward zero when |scaled| fits in
// 32 bits, else by the overflow form.
void formatScaledValue(char* buffer, size_t size, double scaled, DiagOverflow overflow);

// The satellites of one epoch: entry k of both lists is the same satellite.
struct DiagEpochPairs {
  SatObs* const* station1;
  SatObs* const* station2;
  int count;
};

// Residual rows (options 2, 64, 128, 256). pairs: the reference (entry 0) and the satellites
// after it; values[i - 1] belongs to entry i. fileIndex 0 is the phase (or ionosphere) file and
// matrix, 1 the range one.
struct DiagResidualRow {
  double timeSeconds;
  int option;
  int lane;
  int systemFilter;
  int codeType;
  int requestedRefSV;  // 0: none requested
  DiagEpochPairs pairs;
};
void writeResidualRow(const DiagRowTarget& target, const DiagResidualRow& row, int fileIndex,
                      const double* values);

// Stationary-range row (option 4): one value per table index 1..56 that a station-1 entry of
// pairs has; values are addressed by the entry's satellite index (satIndexOf, satIndexCount
// of them).
void writeStatRangeRow(const DiagRowTarget& target, double timeSeconds,
                       const DiagEpochPairs& pairs, const double* valuesBySatIndex);

// Baseline rows (option 8), file only: the reference lines once per pass (metres in, written
// in cm), then one row per epoch.
struct DiagBaselineSolution {
  double east, north, up, length;  // m
  double rms;                      // cycles
  double precision;                // PDOP
};
void writeBaselineReference(FILE* file, const double enu[3], double length);
void writeBaselineRow(FILE* file, double timeSeconds, const DiagBaselineSolution& solution,
                      double precisionMask);

// Record row (option 16) from station 2's epoch and its entries in pairs.station2.
void writeRecordRow(const DiagRowTarget& target, const EpochRec& epoch2,
                    const DiagEpochPairs& pairs, int lane, int codeType);
