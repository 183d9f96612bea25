// Writing observation epochs: the simulator's raw writers through the encoder (a plain record
// stream, mode 5, and bzip2 blocks of stripped records, mode 7) against the record file of
// mode 1. Counters: records (epochs) per second and file bytes per epoch.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "h/gnss_constants.h"
#include "rawdata/compress_context.h"
#include "rawdata/library_control.h"
#include "simulator/raw_record_writers.h"
#include "simulator/record_file_writers.h"

namespace {

// Feeds one synthetic hour of epochs to two writers and compares their speed and output size. The
// epoch list is built once, on first use, and shared by both benchmarks. Each iteration writes the
// whole hour to a new temporary file and takes its size from the file position just before
// closing.
constexpr int kEpochs = 3600;
constexpr int kSats = 10;

// An hour at 1 Hz of ten GPS satellites moving as seen from the ground, with millimetre noise.
const std::vector<EpochRec>& epochs() {
  static const std::vector<EpochRec> list = [] {
    std::vector<EpochRec> out(kEpochs);
    // A fixed seed makes the noise, and so the compressed size, repeat from run to run.
    uint32_t x = 7;
    for (int e = 0; e < kEpochs; ++e) {
      EpochRec& r = out[e];
      r.time = 345600000.0 + 1000.0 * e;
      r.week = 2300;
      r.satCount = kSats;
      for (int k = 0; k < kSats; ++k) {
        SatObs& s = r.sats[k];
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 give 0 to 255, so the noise runs from 0 to just under 0.004; the code
        // range below takes 100 times that, up to 0.4.
        const double noise = ((x >> 16) & 0xFF) / 256.0 * 0.004;
        const double range = 2.1e7 + 1.3e6 * k + 600.0 * e * std::sin(0.1 * k + 1e-4 * e);
        s.prn = static_cast<uint8_t>(k + 1);
        s.tableIndex = s.prn;
        s.flags = 0x11;
        s.signalFlags[0] = s.signalFlags[2] = 1;
        s.bands[1] = 1;
        s.signalCodes[1] = 1;
        s.l1Code = range + 100 * noise;
        s.l2CodeOffset = 1.5 + noise;
        // Dividing by the wavelength turns the range into cycles, and the minus sign makes the
        // phase fall as the range grows.
        s.l1Phase = -range / gnss::gpsL1Wavelength + noise;
        s.l2Phase = -range / gnss::gpsL2Wavelength + noise;
        s.l1Snr = 45.0;
        s.l2Snr = 39.0;
        s.elevation = 30 + k;
        s.azimuth = 20 * k;
      }
    }
    return out;
  }();
  return list;
}

void report(benchmark::State& state, long bytes) {
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kEpochs, benchmark::Counter::kIsRate);
  state.counters["bytes/epoch"] = static_cast<double>(bytes) / kEpochs;
}

void BM_RecordFileMode1(benchmark::State& state) {
  long bytes = 0;
  for (auto _ : state) {
    FILE* f = std::tmpfile();
    for (const EpochRec& e : epochs()) writeTRecord17(&e, f);
    bytes = std::ftell(f);
    std::fclose(f);
  }
  report(state, bytes);
}

void BM_RawEncoder(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  lib_open();
  auto enc = std::make_unique<j01_compress_t>();
  long bytes = 0;
  for (auto _ : state) {
    FILE* f = std::tmpfile();
    compress_init(enc.get());
    // The mode is chosen after compress_init and before the first record is encoded. Argument 7
    // selects stripped bzip2, and 5 falls to the plain stream.
    enc->compress_mode = mode == 7 ? COMPRESS_BZIP2_STRIPPED : COMPRESS_PLAIN;
    for (const EpochRec& e : epochs()) encodeJ01Measurements(&e, enc.get(), f, nullptr, nullptr);
    // Finishing leaves the last n bytes in out_bytes. They must be written before ftell, or the
    // size would miss the end of the stream.
    const int32_t n = compress_finish(enc.get());
    writeEncoderBytes(enc->out_bytes, static_cast<uint32_t>(n), f);
    bytes = std::ftell(f);
    std::fclose(f);
  }
  lib_close();
  report(state, bytes);
}

}  // namespace

BENCHMARK(BM_RecordFileMode1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawEncoder)->Arg(5)->Arg(7)->ArgName("mode")->Unit(benchmark::kMillisecond);
