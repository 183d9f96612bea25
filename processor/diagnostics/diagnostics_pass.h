// One diagnostics pass: a walk over the common epochs for one output option, lane (laneMode),
// satellite-system filter and code type, with integers kept fixed against the reference
// baseline, writing one row per epoch into the option's files and matrices.
#pragma once
#include <cstdio>

#include "processor/survey/epoch_store.h"

// System filters of a pass.
constexpr int diagSystemAll = 255;  // a pass over every system; else a satellite system

// handles: the files of the option's kinds, null when no files are written. interactive: option
// 1 waits for a key after each epoch (a batch never waits). Returns 0, or -2 when station 1 has
// no position (the fatal error has then been reported: the survey data and files are gone).
int runDiagnostics(int option, int refSV, double precisionMask, double startTime,
                   FILE* const* handles, int systemFilter, int codeType, bool interactive);

// Copies slipped entry i to position goodCount + i of the good lists.
void copyPairs(SatObs** good1, SatObs** good2, SatObs* const* slipped1, SatObs* const* slipped2,
               int goodCount, int slippedCount);

// Places the cursors on the heads and advances once: the number of the station-1 satellite
// highest above the horizon there (the first of equal ones), 0 when none or at the end.
int highestSvAtFirstEpoch();

// East, north and up of an Earth-fixed vector at a geodetic position (radians).
void enuRotation(const double vector[3], double out[3], const double geodetic[3]);
double vectorLength(const double vector[3]);
