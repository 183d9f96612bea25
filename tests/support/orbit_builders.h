// Builders of orbit fixtures: GLONASS ephemerides, analytic orbits and SP3 files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/glonass_ephemeris.h"
#include "processor/survey/station_records.h"

// A GLONASS ephemeris of slot on day N with tb = tbIndex * 900 s (Moscow), from a PZ-90 state.
cGlonassEphData glonassEph(uint8_t slot, uint16_t day, uint8_t tbIndex, const double pos[3],
                           const double vel[3], const double acc[3] = nullptr);

// A circular orbit (inertial radius r, inclination and node in radians, argument of latitude u0
// at t = 0) seen in the Earth-fixed frame at t seconds: position and velocity.
void circularOrbitEcef(double r, double inclination, double node, double u0, double t,
                       double pos[3], double vel[3]);

// One satellite of an orbit-file fixture: its position (m) and clock (s) at t seconds after the
// file's first epoch.
struct OrbitFixtureSat {
  int prn;
  void (*at)(double t, double pos[3], double& clock);
};

// SP3 text (version 'c' or 'd', the given time system) with epochs every interval seconds from
// 00:00 of the date; all epochs must fall on that date.
std::string sp3Text(char version, const char* timeSystem, int year, int month, int day,
                    double interval, int epochs, const std::vector<OrbitFixtureSat>& sats);

// The simulator's orbit-file text: epochs every interval seconds from startMs of week, the
// milliseconds running on past the week's end as the simulator writes them.
std::string orbText(int week, double startMs, double interval, int epochs,
                    const std::vector<OrbitFixtureSat>& sats);

// A GPS broadcast ephemeris of satellite prn with toe = toc (s of week), angles in semicircles as
// the records hold them; e and the harmonic corrections as given.
EphRec gpsEph(uint8_t prn, uint32_t toe, double e, bool harmonics = true);
