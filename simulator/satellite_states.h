// Satellite states of the simulator: the broadcast ephemeris in use for each satellite, and the
// position, velocity and clock of a satellite at the signal transmit time of every station.
//
// States come from the loaded broadcast ephemerides (the program's own orbit code), from the
// precise-orbit library, or, for GLONASS, from the global GLONASS ephemeris object. The last
// computed state of each satellite and station is kept between calls (and runs) and predicts the
// next signal travel time; a kept state more than 120 s from the epoch counts as absent.
#pragma once
#include <cstdint>

#include "h/gps_time.h"
#include "platform/precise_orbits.h"
#include "processor/survey/epoch_store.h"

constexpr double simFirstTravelTime = 0.0767;  // s, the travel time guessed without a state
constexpr double simStateMaxAge = 120.0;        // s

// One kept state: the station's receiver clock (s) and the epoch time t of the computation, the
// satellite position (m, rotated into the receive-time frame), the rotated velocity components
// vX', vY' and the velocity vZ (m/s).
struct SavedSatState {
  double receiverClock;
  double t;
  double position[3];
  double velocity[3];
  bool valid;
};

// The transmit time of a signal received at tr (s) by the station of `epoch` (its stationPos),
// predicted from the kept state; writes the travel time.
double transmitTime(double tr, const SavedSatState& saved, const EpochRec& epoch,
                    double* travelTime);

// The stations whose satellite states one call writes: the last station, and the nStatic static
// stations, whose epoch records lie one after another from firstStatic and whose entries
// staticSats points to. Receiver clocks are read from the epoch records (s).
struct SimStateStations {
  EpochRec* lastEpoch;
  EpochRec* firstStatic;
  uint16_t nStatic;
  SatObs* lastSat;
  SatObs* const* staticSats;
  double* staticClocks;  // out: the static stations' satellite clocks
  double* lastClock;     // out: the last station's satellite clock
};

// Where the states come from: the run's orbit settings and its precise-orbit library.
struct SimOrbitSource {
  double ephemerisTimeOffset;
  uint8_t useEphDll;
  uint8_t noBroadcastEphemeris;
  EphDll* ephDll;
};

// States of satellite p (number within `system`, satellite index i 1 to 120) at epoch time t (s)
// for the stations. Writes each entry's satellite position, clock, relativistic term, IODE,
// IODC and af1, and the satellite clocks. gpsTime gives the week.
// `firstCall` is the start-up flag of satellite number p: set, the travel time is guessed; it is
// set here when a kept state is absent. Gives 1 when the states were written, 0 when this
// satellite has no state at this epoch (no ephemeris, no library state).
uint8_t simSatelliteState(const SimStateStations& at, double t, Gps_Time gpsTime, uint16_t p,
                          uint16_t i, uint32_t system, uint8_t* firstCall,
                          const SimOrbitSource& orbits);

// Clears the chosen and new flags of every GPS, Galileo and GLONASS ephemeris entry, so that a
// run chooses each satellite's ephemeris afresh (whatever a survey load chose before it).
void simResetEphemerisChoice();

// Week w, or, when w is 0, the week of the first record of the first GPS satellite (1 to 32)
// that has records (w when none has).
uint16_t ephemerisWeek(uint16_t w);

// Prints every stored GPS ephemeris (satellites 1 to 32): satellite, IODC, toe, and toe and the
// time of week as days, hours, minutes and seconds.
void printEphemerides();

// The kept states, for tests: the last station's of satellite index i, or static station s's.
SavedSatState& savedLastState(uint16_t i);
SavedSatState& savedStaticState(uint16_t i, uint16_t s);
