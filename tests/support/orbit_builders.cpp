/*
 * Produces orbit data with known values: ephemeris records for GPS and GLONASS, a circular orbit
 * in closed form, and two text formats for orbit files. The texts hold no orbit model of their
 * own: sp3Text and orbText call each satellite's at function for each epoch, and positionRecord
 * formats the answer for both, so a change to its layout reaches both formats.
 */
#include "tests/support/orbit_builders.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {
const double kGm = 398600.4418e9;
const double kOmegaEarth = 7.292115e-5;
}  // namespace

cGlonassEphData glonassEph(uint8_t slot, uint16_t day, uint8_t tbIndex, const double pos[3],
                           const double vel[3], const double acc[3]) {
  cGlonassEphData e;
  e.slot = slot;
  e.dayNumber = day;
  e.tbIndex = tbIndex;
  for (int i = 0; i < 3; ++i) {
    e.position[i] = pos[i];
    e.velocity[i] = vel[i];
    e.acceleration[i] = acc ? acc[i] : 0.0;
  }
  return e;
}

// Places the satellite in its orbital plane, turns it by inclination and node into a non-rotating
// frame, then into the Earth-fixed one. The two frames coincide at t = 0, so node counts from the
// Earth-fixed x axis at that moment.
void circularOrbitEcef(double r, double inclination, double node, double u0, double t,
                       double pos[3], double vel[3]) {
  const double n = std::sqrt(kGm / (r * r * r));
  const double u = u0 + n * t;
  const double ci = std::cos(inclination), si = std::sin(inclination);
  const double cn = std::cos(node), sn = std::sin(node);
  const double p[3] = {r * std::cos(u), r * std::sin(u), 0.0};
  const double v[3] = {-r * n * std::sin(u), r * n * std::cos(u), 0.0};
  double pi[3], vi[3];
  // Position and velocity take the same rotation; terms in src[2] are left out because it is 0.
  for (const auto& [src, dst] : {std::pair<const double*, double*>{p, pi}, {v, vi}}) {
    dst[0] = cn * src[0] - sn * ci * src[1];
    dst[1] = sn * src[0] + cn * ci * src[1];
    dst[2] = si * src[1];
  }
  // Earth-fixed: rotate by -omega t, velocity loses omega x r.
  const double th = kOmegaEarth * t, c = std::cos(th), s = std::sin(th);
  pos[0] = c * pi[0] + s * pi[1];
  pos[1] = -s * pi[0] + c * pi[1];
  pos[2] = pi[2];
  const double vr[3] = {c * vi[0] + s * vi[1], -s * vi[0] + c * vi[1], vi[2]};
  // At r = 26560 km with zero inclination, the inertial 3874 m/s drops by 1937 m/s to about 1937
  // m/s.
  vel[0] = vr[0] + kOmegaEarth * pos[1];
  vel[1] = vr[1] - kOmegaEarth * pos[0];
  vel[2] = vr[2];
}

namespace {

std::string positionRecord(const OrbitFixtureSat& s, double t) {
  double pos[3], clock;
  s.at(t, pos, clock);
  char buf[128];
  // Kilometres and microseconds: 26560000 m prints as 26560.000000 and a clock of 1.25e-4 s as
  // 125.000000. s.prn must have at most two digits, or the columns shift.
  std::snprintf(buf, sizeof buf, "PG%02d%14.6f%14.6f%14.6f%14.6f", s.prn, pos[0] / 1000.0,
                pos[1] / 1000.0, pos[2] / 1000.0, clock * 1e6);
  return buf;
}

}  // namespace

std::string sp3Text(char version, const char* timeSystem, int year, int month, int day,
                    double interval, int epochs, const std::vector<OrbitFixtureSat>& sats) {
  char buf[160];
  std::string out;
  std::snprintf(buf, sizeof buf, "#%cP%4d %2d %2d  0  0  0.00000000 %7d ORBIT IGS14 FIT  TSSO\n",
                version, year, month, day, epochs);
  out += buf;
  out += "## 2110  86400.00000000   900.00000000 59015 0.0000000000000\n";
  std::snprintf(buf, sizeof buf, "+  %3zu   ", sats.size());
  out += buf;
  for (const OrbitFixtureSat& s : sats) {
    std::snprintf(buf, sizeof buf, "G%02d", s.prn);
    out += buf;
  }
  out += "\n++         2  2\n";
  std::snprintf(buf, sizeof buf, "%%c G  cc %-3s ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n",
                timeSystem);
  out += buf;
  out += "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n";
  out += "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n";
  out += "%i    0    0    0    0      0      0      0      0         0\n";
  out += "/* orbit fixture\n";
  for (int k = 0; k < epochs; ++k) {
    const double sod = k * interval;
    // At 4500 s this gives h = 1 and mi = 75 % 60 = 15, with 0 s left over.
    const int h = static_cast<int>(sod / 3600), mi = static_cast<int>(sod / 60) % 60;
    std::snprintf(buf, sizeof buf, "*  %4d %2d %2d %2d %2d %11.8f\n", year, month, day, h, mi,
                  sod - h * 3600.0 - mi * 60.0);
    out += buf;
    for (const OrbitFixtureSat& s : sats) out += positionRecord(s, sod) + "\n";
  }
  return out + "EOF\n";
}

std::string orbText(int week, double startMs, double interval, int epochs,
                    const std::vector<OrbitFixtureSat>& sats) {
  char buf[64];
  std::string out;
  for (int k = 0; k < epochs; ++k) {
    std::snprintf(buf, sizeof buf, "*  %d %.0f\r\n", week, startMs + k * interval * 1000.0);
    out += buf;
    for (const OrbitFixtureSat& s : sats) {
      // Only the printed time counts from startMs; positions are asked for at k * interval from
      // the first epoch.
      std::string rec = positionRecord(s, k * interval);
      rec[2] = rec[2] == '0' ? ' ' : rec[2];  // the simulator writes the number as %2d
      out += rec + " 00 00 00 000 ??  ??\r\n";
    }
    out += "\r\n";
  }
  return out;
}

// sqrtA gives a semi-major axis of about 26560 km, and i0 = 0.3056 semicircles is 55 degrees.
// Without harmonics the six correction terms keep the zeros of the initialiser.
EphRec gpsEph(uint8_t prn, uint32_t toe, double e, bool harmonics) {
  EphRec r = {};
  r.prn = prn;
  r.week = 2110;
  r.iodc = 77;
  r.iode = 77;
  r.toc = r.toe = r.transmissionTime = toe;
  r.af0 = 1.25e-4;
  r.af1 = -3.4e-12;
  r.af2 = 1.0e-19;
  r.sqrtA = 5153.65;
  r.e = e;
  r.m0 = 0.2316;
  r.deltaN = 1.45e-9;
  r.i0 = 0.3056;
  r.idot = 1.1e-11;
  r.omega0 = 0.7103;
  r.omegaDot = -2.6e-9;
  r.omega = -0.5517;
  if (harmonics) {
    r.cuc = -4.1e-7;
    r.cus = 2.6e-6;
    r.crc = 248.5;
    r.crs = -96.3;
    r.cic = 5.2e-8;
    r.cis = -3.0e-8;
  }
  return r;
}
