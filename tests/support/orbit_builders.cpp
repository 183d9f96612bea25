#include "tests/support/orbit_builders.h"

#include <cmath>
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

void circularOrbitEcef(double r, double inclination, double node, double u0, double t,
                       double pos[3], double vel[3]) {
  const double n = std::sqrt(kGm / (r * r * r));
  const double u = u0 + n * t;
  const double ci = std::cos(inclination), si = std::sin(inclination);
  const double cn = std::cos(node), sn = std::sin(node);
  const double p[3] = {r * std::cos(u), r * std::sin(u), 0.0};
  const double v[3] = {-r * n * std::sin(u), r * n * std::cos(u), 0.0};
  double pi[3], vi[3];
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
  vel[0] = vr[0] + kOmegaEarth * pos[1];
  vel[1] = vr[1] - kOmegaEarth * pos[0];
  vel[2] = vr[2];
}
