// Satellite positions of a survey's common epochs and the least-squares baseline over them:
// 600 epochs of two stations 1.5 km apart tracking 8 GPS satellites.
#include <benchmark/benchmark.h>

#include <cmath>

#include "h/gnss_constants.h"
#include "platform/console.h"
#include "processor/geometry/broadcast_orbits.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/sat_positions.h"
#include "processor/processing/baseline_solution.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

namespace {

const double kC = gnss::speedOfLight, kF1 = gnss::gpsL1Frequency;
const int kEpochs = 600, kSats = 8;
const double kStation1[3] = {4498541.0, 793220.0, 4487348.0};
const double kBaseline[3] = {900.0, -700.0, 1000.0};

EphRec orbit(uint8_t prn) {
  EphRec e{};
  e.prn = prn;
  e.week = 2110;
  e.toe = e.toc = e.transmissionTime = 345600;
  e.sqrtA = 5153.6;
  e.e = 0.01;
  e.i0 = 0.306;
  // The remainder puts the satellites in four planes, while the mean anomaly below differs for
  // each one: satellite 5 gets 0.05 + 0.11 = 0.16 and -0.15 + 0.5 = 0.35.
  e.omega0 = 0.05 + 0.11 * (prn % 4);  // planes over the stations' meridian
  e.m0 = -0.15 + 0.1 * prn;
  return e;
}

void appendEpoch(EpochRec*& head, EpochRec*& tail, double t, const double station[3]) {
  tail = epochListOp(tail, 0);
  if (!head) head = tail;
  tail->time = t;
  for (int i = 0; i < kSats; ++i) {
    const EphRec& e = gpsEphTable[i + 1].eph[0];
    double p[3], v[3];
    // Epoch times are in milliseconds and orbit times in seconds, hence the division; the position
    // is taken 0.07 s before the epoch.
    ephSatPosition(e.prn, e, t / 1000.0 - 0.07, 0, &p[0], &p[1], &p[2], &v[0], &v[1], &v[2]);
    SatObs& s = tail->sats[tail->satCount++];
    s.prn = s.tableIndex = e.prn;
    s.flags = 0x71;
    // The code is the plain geometric distance, with no clock or atmosphere term.
    s.l1Code = std::sqrt((p[0] - station[0]) * (p[0] - station[0]) +
                         (p[1] - station[1]) * (p[1] - station[1]) +
                         (p[2] - station[2]) * (p[2] - station[2]));
  }
}

// Both stations' epochs with positions prepared and phases from the prepared geometry.
void buildSurvey() {
  // The epoch lists and the ephemeris table are globals shared by both benchmarks, so each build
  // starts by emptying them.
  freeEpochLists();
  clearGpsEphTable();
  for (int i = 0; i < kSats; ++i) gpsEphTable[i + 1].eph[gpsEphTable[i + 1].count++] = orbit(i + 1);
  for (int k = 0; k < 3; ++k) {
    station1Xyz[k] = kStation1[k];
    station2Xyz[k] = kStation1[k] + kBaseline[k];
  }
  stationPosFromIni = 1;
  for (int n = 0; n < kEpochs; ++n) {
    appendEpoch(epochHead1, epochTail1, 345600000.0 + 1000.0 * n, station1Xyz);
    appendEpoch(epochHead2, epochTail2, 345600000.0 + 1000.0 * n, station2Xyz);
  }
  // Must run before the phase loop, which reads the range and clock term it prepares.
  prepareSatPositions();
  for (EpochRec* e : {epochHead1, epochHead2}) {
    for (EpochRec* r = e; r; r = r->next) {
      for (int i = 0; i < r->satCount; ++i) {
        SatObs& s = r->sats[i];
        s.tropoDelay = 0.0;
        // Range in cycles with the sign reversed, plus a whole number of cycles for each satellite
        // (51 for satellite 3), so double differences have integer ambiguities.
        s.l1Phase = -satRange(r, &s) * (1.0 + s.af1) * kF1 / kC + 17 * s.prn;
      }
    }
  }
}

void quietConsole(const char*, void*) {}

void BM_PrepareSatPositions(benchmark::State& state) {
  setConsoleSink(quietConsole, nullptr);
  buildSurvey();
  // Every pass prepares the same survey again, so building it is not timed.
  for (auto _ : state) benchmark::DoNotOptimize(prepareSatPositions());
  state.SetItemsProcessed(state.iterations() * kEpochs);
  freeEpochLists();
}
BENCHMARK(BM_PrepareSatPositions)->Unit(benchmark::kMillisecond);

void BM_SolveBaseline(benchmark::State& state) {
  setConsoleSink(quietConsole, nullptr);
  buildSurvey();
  for (auto _ : state) {
    // Set anew in each pass, 2 cm off in the first component, so that no pass can start from an
    // earlier result.
    double baseline[3] = {kBaseline[0] + 0.02, kBaseline[1], kBaseline[2]};
    double rms, sigmas[3], q[9], precision, mean[3] = {0, 0, 0};
    uint32_t epochs;
    const double start = epochHead1->time;
    solveBaseline(0, baseline, &rms, sigmas, q, &epochs, 0.0, &start, mean, &precision);
    benchmark::DoNotOptimize(baseline);
    // A run that used fewer epochs would look faster for less work, so it is reported as an error.
    if (epochs != kEpochs) state.SkipWithError("not every epoch was used");
  }
  state.SetItemsProcessed(state.iterations() * kEpochs);
  freeEpochLists();
}
BENCHMARK(BM_SolveBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
