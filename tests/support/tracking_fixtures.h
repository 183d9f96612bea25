// Tracking patterns for the segment and chart tests: both stations see the same GPS satellites
// with the flags of a usable wide-lane pair; satellites can be taken out of epochs or marked
// as slipped. The edits also work on a survey installed by installSyntheticSurvey.
#pragma once
#include "tests/support/geometry_fixtures.h"
#include <cstdint>
#include <vector>

#include "processor/survey/epoch_store.h"

// Frees the lists and builds both stations with GPS satellites 1..sats at the given times (ms).
void installTrackingSurvey(int sats, const std::vector<double>& timesMs);

// Times start, start + interval, ... (count of them), in ms.
std::vector<double> evenTimes(int count, double startMs = 345600000.0, double intervalMs = 1000.0);

// Removes the satellite from epochs first..last (inclusive) of both stations.
void dropSatellite(uint8_t prn, int first, int last);

// Sets the L1 slip mark of the satellite in epoch k at station 2.
void markSlip(uint8_t prn, int k);

// The satellite's L2 is missing at station 2 in epochs first..last (its L2 bits cleared).
void dropL2(uint8_t prn, int first, int last);

// Station 1's records of the satellite in epochs first..last carry the slip fixer's bridge bits.
void markBridged(uint8_t prn, int first, int last);
