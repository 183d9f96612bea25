// Cycle slips and outages injected into the synthetic survey, and the survey prepared as the
// slip fixer sees it: satellite positions, no troposphere, C/A-code positions at every epoch.
#pragma once
#include <cstdint>

#include "tests/support/geometry_fixtures.h"

// installSyntheticSurvey, satellite positions, no troposphere and every epoch's station
// position marked a C/A-code fix (position type 4).
void installCodePositionSurvey(const SyntheticSky& sky);

// The satellite's record in epoch k of a station; null when it has none.
SatObs* recordAt(int station, int k, uint8_t prn);

// Adds whole or fractional cycles to the satellite's L1 (and L1 P) and L2 phases at a station
// from epoch k on, and marks the slip in epoch k's lock flags.
void injectSlip(int station, uint8_t prn, int k, double l1Cycles, double l2Cycles);

// Removes the satellite's records from epochs first to last of a station (0 both stations).
void dropRecords(int station, uint8_t prn, int first, int last);

// The wide-lane double difference (cycles, ambiguities 0, the records' slip corrections
// applied) of satellite prn against ref at common epoch k; NaN when a record is missing.
double wideLaneDd(int k, uint8_t ref, uint8_t prn);
