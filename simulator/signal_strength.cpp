// Modelled signal strength (C/N0) by elevation, interpolated in 5-degree steps.
#include <cmath>

#include "simulator/observation_errors.h"

namespace {

// Clamps the elevation to the table's range, picks the curve by band (0 and 4 use cn0L1, the
// others cn0L2) and interpolates linearly between the two nodes around it.
constexpr int cn0Nodes = 19;  // 0 to 90 degrees

const double cn0L1[cn0Nodes] = {
    34.751253, 36.836032, 38.120521, 38.847169, 40.123874, 41.878333, 43.385301,
    44.428621, 45.930281, 47.410387, 48.78011,  49.983298, 50.344523, 50.64898,
    50.657543, 50.366583, 50.465988, 50.292958, 50.711085};
const double cn0L2[cn0Nodes] = {
    16.808929, 18.83887,  20.501853, 22.069167, 23.542475, 26.247586, 28.79699,
    30.554803, 33.034512, 35.334301, 37.606679, 39.456774, 40.418714, 41.083215,
    41.400494, 41.344596, 41.803149, 41.758898, 42.170991};

}  // namespace

double tableElevation(double e) {
  // The negated test also turns NaN into 0, so the table index stays valid.
  if (!(e > 0)) return 0.0;
  return e > 90 ? 90.0 : e;
}

double simCn0(double e, uint8_t band) {
  const double* table = band == 0 || band == 4 ? cn0L1 : cn0L2;
  e = tableElevation(e);
  int k = static_cast<int>(std::floor(e / 5));
  // 90 degrees gives k = 18, the last node, which has no k + 1 to interpolate towards.
  if (k == cn0Nodes - 1) return table[k];
  return table[k] + (table[k + 1] - table[k]) * (e / 5 - k);
}
