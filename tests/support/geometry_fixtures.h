// A synthetic two-station survey with exact geometry: known station positions, GPS satellites
// from broadcast ephemerides, and per station and epoch codes and phases computed from ranges
// solved exactly for light time and the Earth's rotation, phases with integer ambiguities.
#pragma once
#include <cstdint>
#include <vector>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

// The exact transmission of one signal received at a station at receiveTow.
struct LightTimeSolution {
  double satPos[3];     // at transmission, in the Earth-fixed frame of reception
  double range;         // |satPos - station|, m
  double code;          // pseudorange with the satellite clock, m
  double transmitTime;  // s of week
};

// Iterates travel time, orbit and the Earth's turn (rotation by an exact angle) to convergence.
LightTimeSolution solveLightTime(const EphRec& eph, const double station[3], double receiveTow);

struct SyntheticSky {
  double station1[3];
  double station2[3];
  double startMs = 345600000.0;
  double intervalMs = 1000.0;
  int epochs = 5;
  std::vector<EphRec> ephemerides;  // visible satellites, PRN 1 upward
};

// Stations near 45 N 10 E (station 2 = station 1 + baseline), the first satellites (at most
// maxSats) that stand minElevation degrees or more above both stations' horizon at the start.
SyntheticSky syntheticSky(int maxSats, const double baseline[3], int epochs = 5,
                          double minElevation = 15.0);

// The integer ambiguity of a station (1, 2), satellite and band (0 L1, 1 L2).
int syntheticAmbiguity(int station, uint8_t prn, int band);

// Clears the survey state, installs the ephemerides in gpsEphTable and builds both stations'
// epoch lists with exact codes and phases (L1, L2 and L1 P), tracking flags set, receiver
// clocks 0, and the parameter-file station positions of the sky.
void installSyntheticSurvey(const SyntheticSky& sky);

// Zeroes the tropospheric delay fields (the synthetic phases carry no troposphere).
void clearTropoDelays();

// The k-th record (from 0) of station 1 or 2's list, or null.
EpochRec* epochAt(int station, int k);

// Frees the lists and clears the tables and station globals.
void clearSyntheticSurvey();
