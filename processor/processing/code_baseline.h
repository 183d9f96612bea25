// The a-priori baseline of a survey without a reference baseline: a least-squares baseline from
// the code double differences of every common epoch.
#pragma once
#include "processor/geometry/sat_positions.h"

// Starts at station 2 = station 1 and iterates, station 2's geometry recomputed at each new
// baseline, until a step moves the baseline less than 1 cm (at most codeBaselineIterations).
// Uses the narrow-lane codes of the wide-lane pairs (slipped ones too). False when station 1's
// position is unknown or the codes give no solution; baseline is then left as it was. The
// refreshes keep their orbits in orbits (see Station2Orbits), when given, else in their own.
bool codeAprioriBaseline(double baseline[3], Station2Orbits* orbits = nullptr);

constexpr int codeBaselineIterations = 10;
