/*
 * Checks satellite states and clocks computed from GLONASS broadcast messages, and the leap second
 * table they depend on. The tests build a message from a circular orbit, load it into a cNewEphDll
 * and ask for the state at a GPS time, then compare it with the message, a direct integration or a
 * physical invariant. A message is timed in Moscow time and a query in GPS time, so the constants
 * below describe one moment in both scales, and an error in the conversion shows as kilometres of
 * position.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/glonass_ephemeris.h"
#include "platform/leap_seconds.h"
#include "tests/support/orbit_builders.h"

namespace {

// Gravitational constant, Earth radius, J2 and rotation rate in SI units. They have to agree with
// the integrator's own values, or the energy below would not stay constant to one part in 1e9.
const double kGm = 398600.4418e9, kAe = 6378136.0, kJ2 = 1.0826257e-3, kOmega = 7.292115e-5;

// 2020-06-15 12:00 Moscow = 09:00 UTC = GPS week 2110 (from Sunday 2020-06-14), Monday 09:00:18.
const uint16_t kDay = 6011;  // days from 2004-01-01 (day 1)
// 2020 is a leap year: 31 + 29 + 31 + 30 + 31 + 15 = 167. The 16 years from 2004 to 2020 have 5844
// days, and 5844 + 167 gives the 6011 above.
const uint16_t kDayInSpan = 167;  // the same day counted within 2020..2023
// Counted in quarter hours: 48 * 15 minutes = 720 minutes.
const uint8_t kTbIndex = 48;      // 12:00
const uint16_t kWeek = 2110;
// Monday is day 1 of the week, Moscow is three hours ahead of UTC, and GPS time was 18 s ahead of
// UTC: 86400 + 32400 + 18 = 118818.
const double kTbSow = 86400.0 + 9 * 3600.0 + 18.0;

// Energy in the rotating frame: conserved by the Earth-fixed equations without luni-solar terms.
double jacobi(const double s[6]) {
  const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2], r = std::sqrt(r2);
  const double sinLat2 = s[2] * s[2] / r2;
  // The potential with its J2 term, as a positive number; sinLat2 is the squared sine of the
  // geocentric latitude.
  const double u = kGm / r * (1.0 - kJ2 * kAe * kAe / r2 * (3.0 * sinLat2 - 1.0) / 2.0);
  const double v2 = s[3] * s[3] + s[4] * s[4] + s[5] * s[5];
  // Velocities are relative to the rotating Earth, so the centrifugal term appears here. The
  // Coriolis force does no work and has no term.
  return 0.5 * v2 - 0.5 * kOmega * kOmega * (s[0] * s[0] + s[1] * s[1]) - u;
}

double norm3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(GlonassOrbit, IntegrationConservesJacobiAndStaysOnCircle) {
  const double r0 = 25510000.0;
  double pos[3], vel[3];
  circularOrbitEcef(r0, 64.8 * M_PI / 180, 0.7, 0.3, 0.0, pos, vel);
  double s[6] = {pos[0], pos[1], pos[2], vel[0], vel[1], vel[2]};
  // Luni-solar acceleration is left out because the Jacobi energy is conserved only without it.
  const double zero[3] = {0, 0, 0};
  const double c0 = jacobi(s);
  for (int quarter = 1; quarter <= 8; ++quarter) {
    // Advances s in place, so errors add up over the eight quarters, 7200 s in all.
    glonassIntegrate(s, zero, 900.0);
    EXPECT_NEAR(jacobi(s), c0, 1e-9 * std::fabs(c0)) << quarter;
    EXPECT_NEAR(norm3(s), r0, 1000.0) << quarter;  // J2 moves it by under a kilometre
    // Against the unperturbed circle: J2 alone separates them by tens of metres per quarter.
    double kp[3], kv[3];
    circularOrbitEcef(r0, 64.8 * M_PI / 180, 0.7, 0.3, 900.0 * quarter, kp, kv);
    const double d[3] = {s[0] - kp[0], s[1] - kp[1], s[2] - kp[2]};
    // The separation may grow with the square of time: 30 m after the first quarter, 1920 m after
    // the eighth.
    EXPECT_LT(norm3(d), 30.0 * quarter * quarter) << quarter;
  }
}

// Carries a message 900 s ahead, makes the result the message of the next quarter hour, and goes
// back 900 s. The luni-solar term is included, so it must act correctly in both directions.
TEST(GlonassOrbit, ForwardAndBackClose) {
  double pos[3], vel[3];
  circularOrbitEcef(25508000.0, 1.13, 2.1, -0.4, 0.0, pos, vel);
  const double acc[3] = {1.9e-6, -2.8e-6, 0.9e-6};
  cNewEphDll lib(eOrbitBroadcastGlonass, 200);
  ASSERT_TRUE(lib.LoadGlonassEphemerisData(glonassEph(7, kDay, kTbIndex, pos, vel, acc)));
  cSvId sv(1, 7);
  // Position, velocity and clock, in that order; ahead + 3 below is therefore the velocity.
  double ahead[7];
  uint32_t status = 9;
  ASSERT_TRUE(lib.ComputeSatelliteState7(sv, cGpsTime(kWeek, kTbSow + 900.0), ahead, status));
  EXPECT_EQ(status, 0u);

  // A second store is needed: in the first, the original message would be nearest to the start
  // time and would answer without integrating back.
  cNewEphDll back(eOrbitBroadcastGlonass, 200);
  ASSERT_TRUE(back.LoadGlonassEphemerisData(glonassEph(7, kDay, kTbIndex + 1, ahead, ahead + 3, acc)));
  double start[7];
  ASSERT_TRUE(back.ComputeSatelliteState7(sv, cGpsTime(kWeek, kTbSow), start, status));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(start[i], pos[i], 1e-4) << i;
    EXPECT_NEAR(start[3 + i], vel[i], 1e-7) << i;
  }
}

TEST(GlonassOrbit, StateAtReferenceTimeIsTheMessageState) {
  double pos[3], vel[3];
  circularOrbitEcef(25510000.0, 1.13, 0.2, 0.9, 0.0, pos, vel);
  // A utcOffset that is not a number means that none is set and the table is used.
  struct Case { uint16_t day; double utcOffset; double sow; };
  const Case cases[] = {
      {kDay, NAN, kTbSow},           // leap seconds from the table (18 s in 2020)
      {kDayInSpan, NAN, kTbSow},     // day counted within the four-year span
      {kDay, 17.0, kTbSow - 1.0},    // the survey's UTC record says 17 s
  };
  for (const Case& c : cases) {
    cNewEphDll lib(eOrbitBroadcastGlonass, 200);
    // The set offset takes precedence over the table. With 17 s in place of 18 s the reference
    // moment falls one second earlier in GPS time.
    if (!std::isnan(c.utcOffset)) lib.SetGpsUtcOffset(c.utcOffset);
    lib.LoadGlonassEphemerisData(glonassEph(3, c.day, kTbIndex, pos, vel));
    double st[7];
    uint32_t status;
    ASSERT_TRUE(lib.ComputeSatelliteState7(cSvId(1, 3), cGpsTime(kWeek, c.sow), st, status));
    for (int i = 0; i < 3; ++i) {
      // The satellite covers kilometres in a second, so a wrong leap second or day count cannot
      // pass this tolerance.
      EXPECT_NEAR(st[i], pos[i], 1e-6) << c.day << " " << c.utcOffset;
      EXPECT_NEAR(st[3 + i], vel[i], 1e-9);
    }
  }
}

TEST(GlonassOrbit, NearestEphemerisWithinHalfHour) {
  double pos[3], vel[3];
  circularOrbitEcef(25510000.0, 1.13, 0.2, 0.9, 0.0, pos, vel);
  // Shifted by 1 km so that the result tells which of the two messages was used.
  double later[3] = {pos[0] + 1000.0, pos[1], pos[2]};
  cNewEphDll lib(eOrbitBroadcastGlonass, 200);
  lib.LoadGlonassEphemerisData(glonassEph(4, kDay, kTbIndex, pos, vel));        // 12:00
  lib.LoadGlonassEphemerisData(glonassEph(4, kDay, kTbIndex + 2, later, vel));  // 12:30
  // A message serves up to 1800 s either side of its time, limits included. At 1200 s the 12:30
  // message is nearer (600 s against 1200 s); 3600 s is just within its reach and 3601 s is not.
  struct Case { double offset; bool found; bool fromLater; };
  const Case cases[] = {
      {0, true, false},      {600, true, false},  {1200, true, true},  {1800, true, true},
      {3600, true, true},    {3601, false, false}, {-1800, true, false}, {-1801, false, false},
  };
  const cSvId sv(1, 4);
  for (const Case& c : cases) {
    double st[7];
    uint32_t status;
    const cGpsTime t(kWeek, kTbSow + c.offset);
    ASSERT_EQ(lib.ComputeSatelliteState7(sv, t, st, status), c.found) << c.offset;
    if (!c.found) {
      EXPECT_EQ(status, 1u);
      continue;
    }
    double s[6] = {c.fromLater ? later[0] : pos[0], pos[1], pos[2], vel[0], vel[1], vel[2]};
    const double zero[3] = {0, 0, 0};
    // Integrates from the message expected to answer: offset 1200 from the later one is 600 s
    // backwards.
    glonassIntegrate(s, zero, c.offset - (c.fromLater ? 1800.0 : 0.0));
    EXPECT_NEAR(st[0], s[0], 1e-6) << c.offset;
  }
  double st[7];
  uint32_t status;
  // The right number in another system, then a satellite with no message.
  EXPECT_FALSE(lib.ComputeSatelliteState7(cSvId(0, 4), cGpsTime(kWeek, kTbSow), st, status));
  EXPECT_FALSE(lib.ComputeSatelliteState7(cSvId(1, 5), cGpsTime(kWeek, kTbSow), st, status));
  // A time in week 0 (week unknown) is matched by its time of week.
  EXPECT_TRUE(lib.ComputeSatelliteState7(sv, cGpsTime(0, kTbSow + 60.0), st, status));
  // The time of week may even be negative here; it is compared modulo one week.
  EXPECT_TRUE(lib.ComputeSatelliteState7(sv, cGpsTime(0, kTbSow - 604800.0 + 60.0), st, status));
  // With a known week, the same time one week later is not a match.
  EXPECT_FALSE(lib.ComputeSatelliteState7(sv, cGpsTime(kWeek + 1, kTbSow), st, status));
}

TEST(GlonassClock, BiasPlusFrequencyDrift) {
  double pos[3], vel[3];
  circularOrbitEcef(25510000.0, 1.13, 0.2, 0.9, 0.0, pos, vel);
  cGlonassEphData e = glonassEph(9, kDay, kTbIndex, pos, vel);
  e.tau = 1.25e-4;
  e.gamma = 2.0e-11;
  cNewEphDll lib(eOrbitBroadcastGlonass, 200);
  lib.LoadGlonassEphemerisData(e);
  uint32_t status;
  // The bias enters with its sign turned. At 450.5 s the expected value is -1.25e-4 + 9.01e-9 s.
  for (double dt : {-900.0, 0.0, 450.5, 1700.0}) {
    const double clk = lib.GetClockError(cSvId(1, 9), cGpsTime(kWeek, kTbSow + dt), status);
    EXPECT_NEAR(clk, -1.25e-4 + 2.0e-11 * dt, 1e-18) << dt;
    EXPECT_EQ(status, 0u);
  }
  // Zero is also a possible clock error, so the status has to be read to recognise the failure.
  EXPECT_EQ(lib.GetClockError(cSvId(1, 9), cGpsTime(kWeek, kTbSow + 7200), status), 0.0);
  EXPECT_EQ(status, 1u);
}

TEST(GlonassStore, RefusesBadInputBoundsAndClears) {
  double pos[3], vel[3];
  circularOrbitEcef(25510000.0, 1.13, 0.2, 0.9, 0.0, pos, vel);
  const double origin[3] = {0, 0, 0}, nanPos[3] = {NAN, 1, 1};
  // Room for two messages, so that the third one finds the store full.
  cNewEphDll lib(eOrbitBroadcastGlonass, 2);
  // Satellite numbers 0 and 33 are out of range; a position at the Earth's centre or one that is
  // not a number is refused too.
  EXPECT_FALSE(lib.LoadGlonassEphemerisData(glonassEph(0, kDay, 1, pos, vel)));
  EXPECT_FALSE(lib.LoadGlonassEphemerisData(glonassEph(33, kDay, 1, pos, vel)));
  EXPECT_FALSE(lib.LoadGlonassEphemerisData(glonassEph(5, kDay, 1, origin, vel)));
  EXPECT_FALSE(lib.LoadGlonassEphemerisData(glonassEph(5, kDay, 1, nanPos, vel)));
  EXPECT_TRUE(lib.LoadGlonassEphemerisData(glonassEph(5, kDay, 1, pos, vel)));
  EXPECT_TRUE(lib.LoadGlonassEphemerisData(glonassEph(5, kDay, 2, pos, vel)));
  EXPECT_TRUE(lib.LoadGlonassEphemerisData(glonassEph(5, kDay, 2, pos, vel)));  // replaces
  EXPECT_FALSE(lib.LoadGlonassEphemerisData(glonassEph(5, kDay, 3, pos, vel)));  // full
  EXPECT_EQ(lib.EphemerisCount(5), 2u);
  // A deliberately wrong offset: if Clear kept it, the state below would be 8 s off.
  lib.SetGpsUtcOffset(10.0);
  lib.Clear();
  EXPECT_EQ(lib.EphemerisCount(5), 0u);
  ASSERT_TRUE(lib.LoadGlonassEphemerisData(glonassEph(5, kDay, kTbIndex, pos, vel)));
  double st[7];
  uint32_t status;
  EXPECT_TRUE(lib.ComputeSatelliteState7(cSvId(1, 5), cGpsTime(kWeek, kTbSow), st, status));
  EXPECT_NEAR(st[0], pos[0], 1e-6);  // the table's 18 s again, not the cleared 10 s
}

TEST(LeapSeconds, PublishedOffsets) {
  struct Case { int y, m, d; double sod; int offset; };
  // Neighbouring entries sit on both sides of a step: 2016-12-31 23:59:59 still has 17 s, and the
  // next midnight 18 s.
  const Case cases[] = {
      {1980, 1, 6, 0, 0},        {1981, 6, 30, 86399, 0},  {1981, 7, 1, 0, 1},
      {2004, 6, 1, 0, 13},       {2006, 1, 1, 0, 14},      {2016, 12, 31, 86399, 17},
      {2017, 1, 1, 0, 18},       {2026, 12, 26, 0, 18},
  };
  for (const Case& c : cases) {
    const double utc = utcCalendarSeconds(c.y, c.m, c.d, c.sod);
    EXPECT_EQ(gpsUtcOffsetAtUtc(utc), c.offset) << c.y << "-" << c.m << "-" << c.d;
    // The GPS reading of the same moment is UTC plus the offset, and the table must give the same
    // answer from that side.
    EXPECT_EQ(gpsUtcOffsetAtGps(utc + c.offset), c.offset) << c.y << "-" << c.m << "-" << c.d;
  }
  // Calendar seconds count from the start of GPS week 0 without leap seconds, so a Sunday midnight
  // is a whole number of weeks.
  EXPECT_EQ(utcCalendarSeconds(2020, 6, 14, 0), kWeek * 604800.0);
  EXPECT_EQ(latestGpsUtcOffset(), 18);
}

}  // namespace
