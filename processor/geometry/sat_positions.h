// Satellite positions, elevations, azimuths and troposphere terms of the common epochs.
#pragma once
#include <cstdint>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

// GPS week of the GPS or Galileo ephemeris used last (0 before any); other systems' satellite
// times are taken in it.
extern uint16_t ephWeek;

// Fixes both stations' positions into every common epoch and computes, for every satellite seen
// at both stations, its position at each station's transmit time, elevation, azimuth and
// tropospheric delay. Returns the number of satellite records that received a position (two per
// satellite and common epoch, one at each station).
long prepareSatPositions();

// Positions of one satellite seen at station A (satA in epoch a) and station B. 1 when both
// records received a position, 0 without a usable ephemeris or satellite state.
int computeSatPositions(const EpochRec* a, const EpochRec* b, SatObs* satA, SatObs* satB);

// Seconds of week of an epoch time in milliseconds (times run on past the week's end).
double epochSecondsOfWeek(double timeMs);

// The ephemeris of a satellite's table entry for time of week tow: a fresh choice takes the
// latest record transmitted at or before tow; a held choice moves at most one record forward.
uint16_t chooseEphemeris(const EphRec* records, uint16_t count, uint16_t& current,
                         uint8_t& chosen, double tow);
