// GLONASS broadcast orbits and clocks: the ephemeris library the processor and the simulator
// ask for GLONASS satellite states at a GPS time.
//
// Each broadcast ephemeris holds a PZ-90 Earth-fixed state (position, velocity, luni-solar
// acceleration) at its reference time tb, a Moscow time of day (UTC + 3 h) on the day N of
// the message. A state at time t is the reference state integrated to t through the Earth-fixed
// equations of motion (central body, J2, centrifugal and Coriolis terms, the luni-solar
// acceleration of the message held constant) by 4th-order Runge-Kutta steps of at most 60 s.
// The clock error is -tau + gamma (t - tb). Times are compared with GPS - UTC from the survey's
// UTC record when one was set, else from the leap-second table at the asked time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "h/eph_dll_types.h"

// One GLONASS ephemeris as the loader hands it over, in the order of its 136-byte block
// (offsets and record positions beside the fields).
struct cGlonassEphData {
  uint8_t slot = 0;             // 0: orbital slot
  uint16_t sourceWord = 0;      // 2: raw 5-6
  uint16_t dayNumber = 0;       // 4: raw 11-12, day N (day 1 = 2004-01-01, or of the 4-year span)
  int16_t value6 = 0;           // 6: raw 14, signed
  uint32_t frameTime = 0;       // 8: raw 16-19, message frame time
  uint8_t tbIndex = 0;          // 12: raw 13, tb in units of 900 s of the Moscow day
  uint8_t byte13 = 0;           // 13: raw 24
  double gamma = 0;             // 16: relative frequency bias
  double tau = 0;               // 24: clock bias (s)
  double position[3] = {};      // 32: X, Y, Z (m)
  double velocity[3] = {};      // 56: (m/s)
  double acceleration[3] = {};  // 80: luni-solar (m/s^2)
  uint8_t age = 0;              // 104: raw 20
  uint8_t health = 0;           // 105: raw 23
  uint8_t flagBits23 = 0;       // 106: bits 2 and 3 of raw 15
  int16_t frequencyNumber = 0;  // 108: raw 22, signed
  uint32_t zero[2] = {};        // 112
  uint8_t flagBit7 = 0;         // 120: bit 7 of raw 15
};

enum eOrbitType { eOrbitNone = 0, eOrbitPrecise = 1, eOrbitBroadcastGlonass = 3 };

class cNewEphDll {
 public:
  // orbitType is kept for the caller; maxPerSatellite bounds the ephemerides kept per slot.
  cNewEphDll(eOrbitType orbitType, uint16_t maxPerSatellite);
  ~cNewEphDll();

  // Stores an ephemeris (one of the same slot, day and tb is replaced). False when the slot is
  // outside 1..kMaxSlot, the state is not a finite orbit above the Earth's surface, or the slot
  // already holds maxPerSatellite ephemerides.
  bool LoadGlonassEphemerisData(const cGlonassEphData& eph);

  // Satellite clock error (s) of slot sv.satellite (system 1) at t; 0 without an ephemeris
  // within kMaxAge. status: 0 with an ephemeris, 1 without.
  double GetClockError(const cSvId& sv, const cGpsTime& t, uint32_t& status);

  // state[0..2] Earth-fixed position (m), state[3..5] velocity (m/s), state[6] clock error (s).
  // False without an ephemeris of that satellite within kMaxAge of t.
  bool ComputeSatelliteState7(const cSvId& sv, const cGpsTime& t, double state[7],
                              uint32_t& status);

  // GPS - UTC from the survey's UTC record; it holds until Clear.
  void SetGpsUtcOffset(double seconds);

  // Forgets every stored ephemeris and the UTC offset (a survey is loading).
  void Clear();

  size_t EphemerisCount(uint8_t slot) const;
  eOrbitType OrbitType() const { return orbitType; }

  static const uint8_t kMaxSlot = 32;
  static constexpr double kMaxAge = 1800.0;  // s between t and an ephemeris's tb

 private:
  const cGlonassEphData* Select(const cSvId& sv, const cGpsTime& t, double& dt) const;

  eOrbitType orbitType;
  uint16_t maxPerSatellite;
  bool haveUtcOffset = false;
  double utcOffset = 0;
  std::vector<cGlonassEphData> stored[kMaxSlot + 1];
};

// The Earth-fixed equations of motion, for tests and the simulator: integrates a PZ-90 state
// (position, velocity) with a constant luni-solar acceleration over dt seconds.
void glonassIntegrate(double state[6], const double acceleration[3], double dt);
