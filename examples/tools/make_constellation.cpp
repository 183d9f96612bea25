// Writes a record file of broadcast ephemerides for a nominal GPS constellation: 24 satellites
// in six planes 60 degrees apart, 55 degrees inclination, four slots a plane, near-circular
// orbits of the GPS semi-major axis, plus ionosphere and UTC parameters.
//   make_constellation FILE WEEK TOE [HOURS]
// TOE is the first time of ephemeris (s of week); with HOURS, a fresh set every two hours.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/file_registry.h"
#include "processor/survey/station_records.h"
#include "simulator/record_file_writers.h"

namespace {

constexpr double semicircle = 3.141592653589793;
constexpr int planes = 6;
constexpr int slotsPerPlane = 4;

EphRec nominalEphemeris(int prn, uint16_t week, uint32_t toe, uint16_t iodc) {
  const int plane = (prn - 1) / slotsPerPlane;
  const int slot = (prn - 1) % slotsPerPlane;
  EphRec e{};
  e.prn = static_cast<uint8_t>(prn);
  e.week = week;
  e.iodc = iodc;
  e.iode = static_cast<uint8_t>(iodc);
  e.transmissionTime = toe > 7200 ? toe - 7200 : 0;
  e.toc = e.toe = toe;
  e.af0 = 1.0e-5 * ((prn % 7) - 3);
  e.af1 = 1.0e-12 * ((prn % 5) - 2);
  e.sqrtA = 5153.7954775;
  e.e = 0.002 + 0.0005 * (prn % 9);
  e.i0 = 55.0 / 180.0;
  e.omega0 = std::remainder(plane * 60.0 + 10.0, 360.0) / 180.0;
  e.omega = std::remainder(40.0 * prn, 360.0) / 180.0;
  // Slots 90 degrees apart in a plane, neighbouring planes shifted by 15 degrees.
  double u = slot * 90.0 + plane * 15.0;
  e.m0 = std::remainder(u - 40.0 * prn, 360.0) / 180.0;
  e.deltaN = 4.5e-9 / semicircle;
  e.omegaDot = -8.0e-9 / semicircle;
  e.idot = 1.0e-10 / semicircle;
  e.cuc = 1.0e-6 / semicircle;
  e.cus = 5.0e-6 / semicircle;
  e.crc = 250.0;
  e.crs = 20.0;
  e.cic = 5.0e-8 / semicircle;
  e.cis = -3.0e-8 / semicircle;
  e.tgd = -5.0e-9;
  return e;
}

IonoUtcRec nominalIonoUtc() {
  IonoUtcRec r{};
  const double alpha[4] = {1.1176e-8, 7.4506e-9, -5.9605e-8, -5.9605e-8};
  const double beta[4] = {9.0112e4, 1.6384e4, -1.9661e5, -6.5536e4};
  for (int k = 0; k < 4; ++k) {
    r.param[k] = alpha[k];
    r.param[4 + k] = beta[k];
  }
  r.param[11] = 18.0;  // GPS - UTC, s
  r.present = 1;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_constellation FILE WEEK TOE [HOURS]\n");
    return 2;
  }
  const uint16_t week = static_cast<uint16_t>(std::atoi(argv[2]));
  const uint32_t toe = static_cast<uint32_t>(std::atol(argv[3]));
  const int sets = argc > 4 ? 1 + std::atoi(argv[4]) / 2 : 1;
  FILE* file = openTrackedFile(argv[1], "wb");
  if (!file) {
    std::fprintf(stderr, "make_constellation: cannot write %s\n", argv[1]);
    return 1;
  }
  const IonoUtcRec iono = nominalIonoUtc();
  writeTRecord15(&iono, file);
  for (int set = 0; set < sets; ++set) {
    for (int prn = 1; prn <= planes * slotsPerPlane; ++prn) {
      const EphRec eph = nominalEphemeris(prn, week, toe + 7200 * set,
                                          static_cast<uint16_t>(prn * 8 + set));
      writeTRecord21(&eph, file);
    }
  }
  return closeTrackedFile(file) == 0 ? 0 : 1;
}
