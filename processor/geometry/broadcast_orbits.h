// Broadcast orbits and clocks: Earth-fixed position and velocity of a GPS (or Galileo) satellite
// from its ephemeris, its clock offset, and the moves of a satellite position between the
// stations' signal transmit times and into the receive-time frame.
#pragma once
#include <cstdint>

#include "h/gnss_constants.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

namespace broadcast {
constexpr double kSqrtMuOverPi = 6355051.098;    // mean motion = this / (A sqrt A) semicircles/s
constexpr double kEarthRateSemicircles = 2.3211523423852e-5;
}  // namespace broadcast

// t - ref folded into -302400..302400 (302400 itself is kept).
double foldHalfWeek(double dt);

// sin(pi x) and cos(pi x) of an angle x in semicircles.
void sinCosSemicircle(double x, double* sinX, double* cosX);

// Whether eph is a record of satellite sv, so that ephSatPosition computes from it.
inline bool ephRecordOf(uint8_t sv, const EphRec& eph) { return eph.prn == sv; }

// Position (and, when velocity is wanted, velocity) of satellite sv at time of week t from eph.
// 0 when the record is of another satellite (nothing written), else 1.
uint8_t ephSatPosition(uint8_t sv, const EphRec& eph, double t, uint8_t velocity, double* x,
                       double* y, double* z, double* vx, double* vy, double* vz);

// Clock offset (s) at time of week t; no relativistic or group-delay term.
void ephSatClock(const EphRec& eph, double t, double* clock);

// Moves the source's satellite position by the code-range difference of the target station
// (as a time) along the velocity into the target; copies af1.
void lightTimeCorrect(const EpochRec* a, const EpochRec* b, const SatObs* source, SatObs* target,
                      double vx, double vy, double vz);

// Target position = source position moved back by dt along the velocity, then rotated by the
// Earth's turn during the travel time tau; sets the relativistic clock term, IODE and IODC.
void earthRotationCorrect(const EpochRec* a, const EpochRec* b, const SatObs* source,
                          SatObs* target, double vx, double vy, double vz, double dt, double tau);
