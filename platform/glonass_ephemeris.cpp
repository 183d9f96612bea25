/*
 * Stores broadcast ephemerides per slot and turns the nearest one into a satellite state or clock
 * error. Both queries go through Select, which returns the ephemeris and the signed time dt from
 * its reference time; ComputeSatelliteState7 then integrates a copy of the state over dt, so
 * stored data stays unchanged. LoadGlonassEphemerisData keeps non-finite and below-surface states
 * out of the store. A finite offset given to SetGpsUtcOffset replaces the leap-second table for
 * both queries until it is cleared.
 */
#include "platform/glonass_ephemeris.h"

#include <cmath>

#include "h/gnss_codes.h"
#include "h/gnss_constants.h"
#include "platform/leap_seconds.h"

namespace {

// PZ-90 constants of the GLONASS interface control document.
const double kGm = 398600.4418e9;        // m^3/s^2
const double kEarthRadius = 6378136.0;   // m
const double kJ2 = 1.0826257e-3;
const double kMaxStep = 60.0;            // s

// Day 1 at 00:00 Moscow time: 2004-01-01 00:00 UTC + 3 h.
const double kDayOneMoscow = utcCalendarSeconds(2004, 1, 1, 0.0) - 3 * 3600.0;
const double kFourYears = 1461.0 * 86400.0;

// d reduced to -period/2 .. period/2.
double fold(double d, double period) {
  if (!std::isfinite(d)) return d;
  // With a period of 604800 s, d = 604000 becomes -800, so times on either side of a week start
  // count as close.
  return d - period * std::round(d / period);
}

void derivative(const double s[6], const double acc[3], double out[6]) {
  const double x = s[0], y = s[1], z = s[2];
  const double r2 = x * x + y * y + z * z;
  const double r = std::sqrt(r2);
  const double gmr3 = kGm / (r2 * r);
  // The J2 factor shared by the three axes; the z axis takes 3 where x and y take 1.
  const double j2 = 1.5 * kJ2 * kGm * kEarthRadius * kEarthRadius / (r2 * r2 * r);
  const double z2r2 = 5.0 * z * z / r2;
  out[0] = s[3];
  out[1] = s[4];
  out[2] = s[5];
  const double w = gnss::pz90EarthRotationRate;
  // The frame turns about z, so x and y get centrifugal terms and Coriolis terms of opposite sign,
  // and z gets neither.
  out[3] = -gmr3 * x - j2 * x * (1.0 - z2r2) + w * w * x + 2.0 * w * s[4] + acc[0];
  out[4] = -gmr3 * y - j2 * y * (1.0 - z2r2) + w * w * y - 2.0 * w * s[3] + acc[1];
  out[5] = -gmr3 * z - j2 * z * (3.0 - z2r2) + acc[2];
}

void rungeKuttaStep(double s[6], const double acc[3], double h) {
  double k1[6], k2[6], k3[6], k4[6], t[6];
  derivative(s, acc, k1);
  for (int i = 0; i < 6; ++i) t[i] = s[i] + 0.5 * h * k1[i];
  derivative(t, acc, k2);
  for (int i = 0; i < 6; ++i) t[i] = s[i] + 0.5 * h * k2[i];
  derivative(t, acc, k3);
  for (int i = 0; i < 6; ++i) t[i] = s[i] + h * k3[i];
  derivative(t, acc, k4);
  for (int i = 0; i < 6; ++i) s[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
}

bool plausibleOrbit(const cGlonassEphData& e) {
  double r2 = 0;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(e.position[i]) || !std::isfinite(e.velocity[i]) ||
        !std::isfinite(e.acceleration[i])) {
      return false;
    }
    r2 += e.position[i] * e.position[i];
  }
  return std::isfinite(e.tau) && std::isfinite(e.gamma) && r2 > kEarthRadius * kEarthRadius;
}

double clockError(const cGlonassEphData& e, double dt) { return -e.tau + e.gamma * dt; }

bool sameEpoch(const cGlonassEphData& a, const cGlonassEphData& b) {
  return a.dayNumber == b.dayNumber && a.tbIndex == b.tbIndex;
}

}  // namespace

void glonassIntegrate(double state[6], const double acceleration[3], double dt) {
  if (!std::isfinite(dt) || dt == 0.0) return;
  // Rounding up keeps each step within the limit: dt = -150 gives 3 steps of -50 s, and the sign
  // of h carries the integration backwards.
  const double steps = std::ceil(std::fabs(dt) / kMaxStep);
  const double h = dt / steps;
  for (double i = 0; i < steps; ++i) rungeKuttaStep(state, acceleration, h);
}

cNewEphDll::cNewEphDll(eOrbitType type, uint16_t maxPer) : orbitType(type), maxPerSatellite(maxPer) {}

cNewEphDll::~cNewEphDll() = default;

bool cNewEphDll::LoadGlonassEphemerisData(const cGlonassEphData& eph) {
  if (eph.slot < 1 || eph.slot > kMaxSlot || !plausibleOrbit(eph)) return false;
  std::vector<cGlonassEphData>& list = stored[eph.slot];
  // Replacing comes before the size check, so a full slot still accepts a new copy of an epoch it
  // holds.
  for (cGlonassEphData& e : list) {
    if (sameEpoch(e, eph)) {
      e = eph;
      return true;
    }
  }
  if (list.size() >= maxPerSatellite) return false;
  list.push_back(eph);
  return true;
}

void cNewEphDll::SetGpsUtcOffset(double seconds) {
  // A non-finite value drops the offset set earlier and returns to the table.
  haveUtcOffset = std::isfinite(seconds);
  utcOffset = haveUtcOffset ? seconds : 0.0;
}

void cNewEphDll::Clear() {
  for (std::vector<cGlonassEphData>& list : stored) list.clear();
  haveUtcOffset = false;
  utcOffset = 0;
}

size_t cNewEphDll::EphemerisCount(uint8_t slot) const {
  return slot <= kMaxSlot ? stored[slot].size() : 0;
}

// The ephemeris nearest to t and t - tb. The reference time is dated from its day number; the
// difference is taken modulo the four-year span, so a day number counted within the span and one
// counted on from 2004 agree. A time in week 0 (the week unknown; 0xFFFF when such a time was
// normalised back across the week start) is matched within its week.
const cGlonassEphData* cNewEphDll::Select(const cSvId& sv, const cGpsTime& t, double& dt) const {
  if (sv.system != ephLibrarySystemGlonass || sv.satellite < 1 || sv.satellite > kMaxSlot) {
    return nullptr;
  }
  const bool weekUnknown = t.week == 0 || t.week == 0xFFFF;
  const double query = t.week * gnss::secondsPerWeek + t.seconds;
  double leap = utcOffset;
  // Without a week there is no date to look up, so the table's last offset is taken.
  if (!haveUtcOffset) leap = weekUnknown ? latestGpsUtcOffset() : gpsUtcOffsetAtGps(query);
  const cGlonassEphData* best = nullptr;
  for (const cGlonassEphData& e : stored[sv.satellite]) {
    // Day 1 with tbIndex 12 is 10800 s into the Moscow day, which cancels the 3 h: 2004-01-01
    // 00:00 UTC, plus 13 s when the table gives the offset.
    const double ref = kDayOneMoscow + (e.dayNumber - 1.0) * 86400.0 + 900.0 * e.tbIndex + leap;
    const double d = fold(query - ref, weekUnknown ? gnss::secondsPerWeek : kFourYears);
    // Written as a negated test so that a NaN difference is skipped too.
    if (!(std::fabs(d) <= kMaxAge)) continue;
    // dt is compared only once best is set, so its value on entry does not matter; on a tie the
    // one stored first stays.
    if (!best || std::fabs(d) < std::fabs(dt)) {
      best = &e;
      dt = d;
    }
  }
  return best;
}

double cNewEphDll::GetClockError(const cSvId& sv, const cGpsTime& t, uint32_t& status) {
  double dt = 0;
  const cGlonassEphData* e = Select(sv, t, dt);
  status = e ? 0 : 1;
  if (!e) return 0.0;
  return clockError(*e, dt);
}

bool cNewEphDll::ComputeSatelliteState7(const cSvId& sv, const cGpsTime& t, double state[7],
                                        uint32_t& status) {
  double dt = 0;
  const cGlonassEphData* e = Select(sv, t, dt);
  status = e ? 0 : 1;
  if (!e) return false;
  double s[6] = {e->position[0], e->position[1], e->position[2],
                 e->velocity[0], e->velocity[1], e->velocity[2]};
  glonassIntegrate(s, e->acceleration, dt);
  for (int i = 0; i < 6; ++i) state[i] = s[i];
  state[6] = clockError(*e, dt);
  return true;
}
