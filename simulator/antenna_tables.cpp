// Phase-centre tables of the simulated stations' antennas, built once per run from the antenna
// data library at azimuth 0 and read per observation by elevation.
#include <cmath>
#include <cstring>

#include "h/gnss_constants.h"
#include "platform/antenna_data_library.h"
#include "simulator/observation_errors.h"

namespace {

// One node per whole degree with both ends included, so a node's index is its elevation in
// degrees.
constexpr int tableNodes = 91;  // 0 to 90 degrees

// Number 0 marks a station without corrections, whose lookups give 0. The numbers and both tables
// hold from one build to the next.
uint16_t antennaNumbers[simMaxStations];
double l1Table[simMaxStations][tableNodes];
double l2Table[simMaxStations][tableNodes];

// The antenna data library's code for an antenna that cannot be used, as the run reports it.
int16_t antennaError(int status) {
  if (status == antNoCatalogue) return -7;
  if (status == antNoCalibration) return -8;
  return -9;
}

// Clears everything first, so a station beyond count reads as one without an antenna. The first
// antenna that fails ends the build with its code, and later stations stay cleared.
int16_t buildTables(const SimStation* stations, uint16_t count) {
  std::memset(antennaNumbers, 0, sizeof antennaNumbers);
  std::memset(l1Table, 0, sizeof l1Table);
  std::memset(l2Table, 0, sizeof l2Table);
  int n = count < simMaxStations ? count : simMaxStations;
  for (int s = 0; s < n; ++s) {
    uint16_t number = stationAntennaNumber(stations[s]);
    antennaNumbers[s] = number;
    if (number == 0) continue;
    // One trial read per antenna, since antennaPhaseCycles drops the library's status and would
    // fill the table without reporting a failure.
    double probe = 0.0;
    int status = AntPhaseVariation(&probe, 50.0, 0.0, static_cast<int16_t>(number), 1);
    if (status != antOk) return antennaError(status);
    for (int e = 0; e < tableNodes; ++e) {
      l1Table[s][e] = antennaPhaseCycles(e, 0.0, number, 0);
      l2Table[s][e] = antennaPhaseCycles(e, 0.0, number, 1);
    }
  }
  return 0;
}

// Linear between whole degrees: 12.25 gives table[12] plus a quarter of the step to table[13]. e
// must lie within 0 to 90; at 90 the last node is returned without touching table[k + 1].
double tableAt(const double* table, double e) {
  int k = static_cast<int>(std::floor(e));
  double step = e - k;
  if (step > 0 && k != tableNodes - 1) return table[k] + (table[k + 1] - table[k]) * step;
  return table[k];
}

}  // namespace

double antennaPhaseCycles(double e, double az, uint16_t number, uint16_t band) {
  double eRadians = e * gnss::pi / 180.0;
  double azRadians = az * gnss::pi / 180.0;
  double north = std::cos(azRadians) * std::cos(eRadians);
  double east = std::sin(azRadians) * std::cos(eRadians);
  double up = std::sin(eRadians);
  auto libraryBand = static_cast<uint8_t>(band + 1);
  auto libraryNumber = static_cast<int16_t>(number);
  double variation = 0.0;
  AntPhaseVariation(&variation, e, az, libraryNumber, libraryBand);
  double oN = 0.0, oE = 0.0, oU = 0.0;
  AntPhaseOffset(&oN, &oE, &oU, libraryNumber, libraryBand);
  // The offset is projected on the unit vector towards the satellite and taken from the variation,
  // both in metres. At the zenith only oU counts.
  double metres = variation - (north * oN + east * oE + up * oU);
  return metres / (band == 0 || band == 4 ? gnss::gpsL1Wavelength : gnss::gpsL2Wavelength);
}

int16_t simAntennaTables(const SimStation* stations, uint16_t count, uint16_t s, double e,
                         double* l1, double* l2) {
  if (stations) return buildTables(stations, count);
  double a1 = 0.0, a2 = 0.0;
  if (s < simMaxStations && antennaNumbers[s] != 0) {
    // Bounding the elevation first keeps the index in tableAt inside the table.
    e = tableElevation(e);
    a1 = tableAt(l1Table[s], e);
    a2 = tableAt(l2Table[s], e);
  }
  if (l1) *l1 = a1;
  if (l2) *l2 = a2;
  return 0;
}
