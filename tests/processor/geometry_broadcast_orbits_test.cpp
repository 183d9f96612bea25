/*
 * Tests satellite position, velocity and clock from broadcast elements, then the corrections that
 * turn one record's satellite position into another's. Positions are compared with a separate
 * solution of the published algorithm, velocities with central differences, and the corrections
 * with orbits evaluated again at the shifted transmit time. The correction tests first obtain
 * position and velocity at a single time, store the position in a source record and pass the
 * velocity separately. Lengths are metres and times are seconds of week.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "processor/geometry/broadcast_orbits.h"
#include "tests/support/orbit_builders.h"

namespace {

// Constants of the published GPS user algorithm.
const double kMu = 3.986005e14, kOmegaE = 7.2921151467e-5, kC = 299792458.0;
const double kF = -4.442807633e-10;  // -2 sqrt(mu) / c^2

struct Orbit { double pos[3]; double eccentricAnomaly; };

// The published algorithm in radians, Kepler's equation iterated to convergence.
Orbit publishedOrbit(const EphRec& r, double t) {
  // The record's angles and rates are in semicircles, as are cus, cuc, cis and cic, so each is
  // scaled by pi; crs and crc are metres and are not.
  const double pi = M_PI;
  const double a = r.sqrtA * r.sqrtA;
  double tk = t - r.toe;
  // Takes the nearer week: toe 3600 with t 604000 gives 600400, folded to -4400 s.
  if (tk > 302400) tk -= 604800;
  if (tk < -302400) tk += 604800;
  const double n = std::sqrt(kMu / (a * a * a)) + r.deltaN * pi;
  const double m = r.m0 * pi + n * tk;
  double e = m;
  // Each pass shrinks the error by roughly a factor e, at most 0.0201 in the samples, so 50 passes
  // are far more than double precision needs.
  for (int i = 0; i < 50; ++i) e = m + r.e * std::sin(e);
  const double nu = std::atan2(std::sqrt(1 - r.e * r.e) * std::sin(e), std::cos(e) - r.e);
  const double phi = nu + r.omega * pi;
  const double u = phi + pi * (r.cus * std::sin(2 * phi) + r.cuc * std::cos(2 * phi));
  const double rad = a * (1 - r.e * std::cos(e)) + r.crs * std::sin(2 * phi) + r.crc * std::cos(2 * phi);
  const double inc = r.i0 * pi + pi * (r.cis * std::sin(2 * phi) + r.cic * std::cos(2 * phi)) +
                     r.idot * pi * tk;
  const double xp = rad * std::cos(u), yp = rad * std::sin(u);
  // omega0 refers to the start of the week, so Earth rotation is removed for toe as well as for
  // tk. The result is Earth-fixed at time t.
  const double node = r.omega0 * pi + (r.omegaDot * pi - kOmegaE) * tk - kOmegaE * r.toe;
  Orbit o;
  o.pos[0] = xp * std::cos(node) - yp * std::cos(inc) * std::sin(node);
  o.pos[1] = xp * std::sin(node) + yp * std::cos(inc) * std::cos(node);
  o.pos[2] = yp * std::sin(inc);
  o.eccentricAnomaly = e;
  return o;
}

// Velocity is requested only when v is given; otherwise the dummy keeps the pointers valid. A
// failed ASSERT leaves just this helper, so the calling test carries on with whatever p holds.
void position(const EphRec& r, double t, double p[3], double v[3] = nullptr) {
  double dummy[3];
  double* vel = v ? v : dummy;
  ASSERT_EQ(ephSatPosition(r.prn, r, t, v != nullptr, &p[0], &p[1], &p[2], &vel[0], &vel[1], &vel[2]), 1);
}

struct Sample { uint32_t toe; double e; double t; };
// Covers toe itself, about two hours either side, a week crossing in each direction and a circular
// orbit.
const Sample kSamples[] = {
    {331200, 0.0123, 331200.0},  {331200, 0.0123, 338400.5}, {331200, 0.0123, 324000.0},
    {331200, 0.0201, 333333.3},  {3600, 0.0042, 604000.0},   {601200, 0.0087, 1800.0},
    {331200, 0.0, 335000.0},
};

TEST(BroadcastOrbit, MatchesPublishedKeplerSolution) {
  for (const Sample& s : kSamples) {
    const EphRec r = gpsEph(5, s.toe, s.e);
    double p[3];
    position(r, s.t, p);
    const Orbit o = publishedOrbit(r, s.t);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(p[a], o.pos[a], 2e-3) << s.t << " axis " << a;
  }
}

TEST(BroadcastOrbit, VelocityIsCentralDifferenceOfPosition) {
  for (const Sample& s : kSamples) {
    const EphRec r = gpsEph(5, s.toe, s.e);
    double p[3], v[3], before[3], after[3];
    position(r, s.t, p, v);
    position(r, s.t - 0.5, before);
    position(r, s.t + 0.5, after);
    // The two positions are 1 s apart, so their difference is already in metres per second.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[a], after[a] - before[a], 1e-3) << s.t << " axis " << a;
  }
}

// At perigee a rate found by dividing by sin nu would be 0/0, and the resulting NaN would fail
// these comparisons.
TEST(BroadcastOrbit, VelocityAtPerigeeWhereSinNuIsZero) {
  EphRec r = gpsEph(5, 331200, 0.0123);
  r.m0 = 0.0;  // at toe: M = E = true anomaly = 0 exactly
  double p[3], v[3], before[3], after[3];
  position(r, r.toe, p, v);
  position(r, r.toe - 0.5, before);
  position(r, r.toe + 0.5, after);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(v[a], after[a] - before[a], 1e-3) << a;
}

TEST(BroadcastOrbit, OtherSatelliteAndNoVelocityLeaveOutputsAlone) {
  const EphRec r = gpsEph(5, 331200, 0.01);
  // Distinct starting values reveal any output that is written when it should be left alone.
  double out[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ephSatPosition(6, r, 331200, 1, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], i + 1.0);
  EXPECT_EQ(ephSatPosition(5, r, 331200, 0, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 1);
  EXPECT_NE(out[0], 1.0);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(out[i], i + 1.0);
}

TEST(BroadcastClock, PolynomialWithHalfWeekFold) {
  struct Case { double dt, folded; };
  // Exactly half a week stays as it is on both sides; beyond it a week is taken off or added, as
  // in 302400.5 - 604800 = -302399.5. Half seconds are exact in binary, so equality can be tested.
  const Case cases[] = {
      {0, 0}, {302400.0, 302400.0}, {302400.5, -302399.5}, {-302400.5, 302399.5},
      {-302400.0, -302400.0}, {7200.0, 7200.0},
  };
  const EphRec r = gpsEph(5, 331200, 0.01);
  for (const Case& c : cases) {
    EXPECT_EQ(foldHalfWeek(c.dt), c.folded) << c.dt;
    double clock;
    ephSatClock(r, r.toc + c.dt, &clock);
    const double d = c.folded;
    EXPECT_NEAR(clock, r.af0 + r.af1 * d + r.af2 * d * d, 1e-18) << c.dt;
  }
}

TEST(BroadcastOrbit, RelativisticTermIsFESqrtASinE) {
  for (const Sample& s : kSamples) {
    EphRec r = gpsEph(5, s.toe, s.e, false);
    // F e sqrt(A) sin E equals -2 r·v / c² for plain two-body motion. A nonzero deltaN changes the
    // radial speed and would break that identity.
    r.deltaN = 0;
    double p[3], v[3];
    position(r, s.t, p, v);
    SatObs source = {}, target = {};
    for (int a = 0; a < 3; ++a) source.satPos[a] = p[a];
    // With both time arguments 0 there is neither orbital shift nor Earth rotation, so the target
    // position must equal the source exactly.
    earthRotationCorrect(nullptr, nullptr, &source, &target, v[0], v[1], v[2], 0.0, 0.0);
    const double expect = kF * r.e * r.sqrtA * std::sin(publishedOrbit(r, s.t).eccentricAnomaly);
    EXPECT_NEAR(target.relativistic, expect, 1e-14) << s.t;
    for (int a = 0; a < 3; ++a) EXPECT_EQ(target.satPos[a], p[a]);
  }
}

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Transmit time for a receiver at rx at receive time tr, by fixed-point light-time iteration in
// the Earth-fixed frame of tr; returns the satellite position in that frame.
double solveLightTime(const EphRec& r, double tr, const double rx[3], double sat[3]) {
  double tau = 0.07;
  for (int i = 0; i < 20; ++i) {
    double p[3];
    position(r, tr - tau, p);
    // The Earth turns about 5.1e-6 rad in 0.07 s, which moves a GPS satellite by up to some 135 m
    // in the receiver's frame.
    const double th = kOmegaE * tau;
    sat[0] = p[0] * std::cos(th) + p[1] * std::sin(th);
    sat[1] = p[1] * std::cos(th) - p[0] * std::sin(th);
    sat[2] = p[2];
    tau = distance(sat, rx) / kC;
  }
  return tau;
}

TEST(BroadcastOrbit, EarthRotationMatchesIterativeLightTime) {
  const EphRec r = gpsEph(5, 331200, 0.0123);
  const double tr = 333000.0;
  const double base[3] = {4027894.0, 307045.0, 4919474.0};
  const double stations[][3] = {{4027894.0, 307045.0, 4919474.0},
                                {4031000.0, 312000.0, 4916000.0},
                                {4127894.0, 207045.0, 4839474.0}};
  double satBase[3];
  // The orbit is evaluated once, for the base station's transmit time. Each station's position is
  // then derived from it, using the light-time difference to the base and its own full light time
  // for the rotation. The first station is the base itself, so it isolates the rotation.
  const double tauBase = solveLightTime(r, tr, base, satBase);
  double p[3], v[3];
  position(r, tr - tauBase, p, v);
  SatObs source = {};
  source.iode = 12;
  source.iodc = 300;
  for (int a = 0; a < 3; ++a) source.satPos[a] = p[a];
  for (const auto& st : stations) {
    double expect[3];
    const double tau = solveLightTime(r, tr, st, expect);
    SatObs target = {};
    earthRotationCorrect(nullptr, nullptr, &source, &target, v[0], v[1], v[2], tau - tauBase, tau);
    EXPECT_LT(distance(target.satPos, expect), 1e-3) << st[0];
    EXPECT_EQ(target.iode, 12);
    EXPECT_EQ(target.iodc, 300);
  }
}

TEST(BroadcastOrbit, LightTimeShiftFollowsTheOrbit) {
  const EphRec r = gpsEph(5, 331200, 0.0123);
  const double t = 335000.0;
  double p[3], v[3];
  position(r, t, p, v);
  // A longer code range means earlier transmission, hence t - codeDiff / kC below. 900000 m is
  // about 3 ms, in which the satellite moves several metres, far more than the 1 mm allowed.
  for (double codeDiff : {0.0, 1500.0, -60000.0, 900000.0}) {
    SatObs source = {}, target = {};
    source.l1Code = 21000000.0;
    target.l1Code = source.l1Code + codeDiff;
    source.af1 = -3.4e-12;
    for (int a = 0; a < 3; ++a) source.satPos[a] = p[a];
    lightTimeCorrect(nullptr, nullptr, &source, &target, v[0], v[1], v[2]);
    double expect[3];
    position(r, t - codeDiff / kC, expect);
    EXPECT_LT(distance(target.satPos, expect), 1e-3) << codeDiff;
    EXPECT_EQ(target.af1, -3.4e-12);
  }
}

}  // namespace
