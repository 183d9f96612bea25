// Passes over the common epochs computed side by side: each epoch's records depend on nothing but
// the epoch, once what a pass in order carries from one epoch to the next (the held ephemeris
// choices, the kept orbits' places) is settled beforehand.
#pragma once
#include <cstddef>

#include "processor/geometry/sat_positions.h"

// A pass shares the common epochs out among at most `workers` threads, each given at least
// `epochsEach` epochs (by default 8 and 512; fewer epochs: one, the caller's).
void setGeometryWorkers(unsigned workers, size_t epochsEach);

// A pass that evaluates the orbits, as prepareEpoch without kept orbits to reuse does it over
// every common epoch (the held ephemeris choices reset before): the records that received a
// position; with orbits, they are kept. -1, the held choices reset again, when the pass must run
// in order (a satellite of another system than GPS or Galileo).
long evaluateSideBySide(const StationFix& fix, bool keepUnpositioned, Station2Orbits* orbits);

// A pass that reuses kept orbits, as prepareEpoch does it over every common epoch with
// unpositioned records left as they are. False when the epochs are not those of the keeping pass:
// the pass must then run in order.
bool reuseSideBySide(const StationFix& fix, const Station2Orbits& orbits);
