// One simulated epoch's satellite states and record-file output at the largest scenario: 32 GPS
// satellites seen by 50 stations (49 static and the last), each state at every station's own
// transmit time; and one epoch of 44 observations written as a record-file record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "platform/file_registry.h"
#include "processor/survey/station_records.h"
#include "simulator/record_file_writers.h"
#include "simulator/satellite_states.h"
// The benchmarks link the library only; the test-side builders are compiled in here.
#include "tests/support/orbit_builders.h"

namespace {

constexpr int kStatics = 49;
constexpr int kSatellites = 32;

void BM_SatelliteStatesOneEpoch(benchmark::State& state) {
  clearGpsEphTable();
  for (int p = 1; p <= kSatellites; ++p) {
    EphRec r = gpsEph(static_cast<uint8_t>(p), 331200, 0.01);
    r.m0 += p * 0.0625;
    r.omega0 += p * 0.03125;
    gpsEphTable[p].eph[0] = r;
    gpsEphTable[p].count = 1;
  }
  std::vector<EpochRec> statics(kStatics);
  EpochRec last{};
  for (int s = 0; s < kStatics; ++s) {
    statics[s].stationPos[0] = 4027893.0 + 100.0 * s;
    statics[s].stationPos[1] = 307045.0;
    statics[s].stationPos[2] = 4919475.0;
  }
  last.stationPos[0] = 4027000.0;
  last.stationPos[1] = 307000.0;
  last.stationPos[2] = 4919000.0;
  std::vector<SatObs> staticSats(kStatics);
  std::vector<SatObs*> pointers(kStatics);
  for (int s = 0; s < kStatics; ++s) pointers[s] = &staticSats[s];
  std::vector<double> clocks(kStatics);
  SatObs lastSat{};
  double lastClock;
  EphDll ephDll(4);
  uint8_t firstCall[kSatellites + 1];
  for (uint8_t& f : firstCall) f = 1;
  double t = 331300.0;
  for (auto _ : state) {
    for (uint16_t p = 1; p <= kSatellites; ++p) {
      const SimStateStations at{&last, statics.data(), kStatics, &lastSat, pointers.data(),
                                clocks.data(), &lastClock};
      uint8_t ok = simSatelliteState(at, t, Gps_Time(2110, 0.0), p, p, 0, &firstCall[p],
                                     SimOrbitSource{0, 0, 0, &ephDll});
      benchmark::DoNotOptimize(ok);
      firstCall[p] = 0;
    }
    t += 1.0;
  }
  state.SetItemsProcessed(state.iterations() * kSatellites * (kStatics + 1));
}
BENCHMARK(BM_SatelliteStatesOneEpoch);

void BM_RecordFileEpoch(benchmark::State& state) {
  EpochRec epoch{};
  epoch.satCount = maxEpochSats;
  for (int k = 0; k < maxEpochSats; ++k) {
    epoch.sats[k].tableIndex = static_cast<uint8_t>(1 + k % 32);
    epoch.sats[k].flags = 0xF1;
    epoch.sats[k].l1Code = 2.0e7 + k;
  }
  FILE* file = openTrackedFile("/dev/null", "wb");
  for (auto _ : state) {
    writeTRecord17(&epoch, file);
    epoch.time += 1000.0;
  }
  closeTrackedFile(file);
  state.SetBytesProcessed(state.iterations() * (21 + 72 * maxEpochSats));
}
BENCHMARK(BM_RecordFileEpoch);

}  // namespace
