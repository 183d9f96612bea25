// The simulator's raw receiver-data output per station.
#include "simulator/raw_output.h"

#include <cstring>
#include <memory>

#include "platform/console.h"
#include "platform/file_registry.h"
#include "rawdata/library_control.h"
#include "simulator/raw_record_writers.h"

namespace {

constexpr int kStations = 50;

// One station's state from rawOutputOpen to rawOutputFinish. The data file is borrowed, while orb
// and clk are opened and closed in this module.
struct RawStation {
  j01_compress_t encoder;
  FILE* file;  // the station's data file (owned by the dispatcher)
  FILE* orb;
  FILE* clk;
  // Set only after lib_open has run for the station, so that each lib_open is matched by one
  // lib_close, in rawOutputFinish or rawOutputAbandon.
  bool open;
  bool failed;
  uint32_t refused;  // records the writers could not hand over
};

// Encoders hold over a megabyte each: allocated on first use, kept for later runs.
RawStation* stations[kStations];

RawStation& station(uint16_t s) {
  if (!stations[s]) stations[s] = new RawStation();
  return *stations[s];
}

// The station's output when it is set up, else null.
RawStation* live(uint16_t s) {
  // The dispatcher sets up no station without a data file, so the record calls for such a station
  // end here and do nothing.
  return s < kStations && stations[s] && stations[s]->open ? stations[s] : nullptr;
}

// The record calls return nothing; a failure is kept here and the run goes on until
// rawOutputFinish reports it.
void note(RawStation& st, bool ok) {
  if (ok) return;
  st.failed = true;
  ++st.refused;
}

bool closeCompanion(FILE*& f) { return !f || closeTrackedFile(f) == 0; }

}  // namespace

bool isRawOutputMode(int mode) {
  return mode == simModeRawStream || mode == simModeRawOrbit || mode == simModeRawBlocks;
}

void rawCompanionName(const char* name, const char* ext, char* out, size_t size) {
  const size_t n = std::strlen(name);
  // With ".orb", "base.raw" (8 characters, '.' at index 4) keeps 4 and gives "base.orb"; "run.b"
  // has no '.' at index 1 and gives "run.b.orb".
  const size_t keep = n >= 4 && name[n - 4] == '.' ? n - 4 : n;
  std::snprintf(out, size, "%.*s%s", static_cast<int>(keep), name, ext);
}

bool rawOutputOpen(uint16_t s, const char* name, FILE* file, int mode) {
  if (s >= kStations) return false;
  RawStation& st = station(s);
  // Clears the failure marks of an earlier run. It also forgets orb and clk, so they must be
  // closed by now; the dispatcher's close before each open does that through rawOutputAbandon.
  std::memset(static_cast<void*>(&st), 0, sizeof st);
  st.file = file;
  if (mode == simModeRawOrbit) {
    char path[1024];
    rawCompanionName(name, ".orb", path, sizeof path);
    // On a failure here open is still false, so rawOutputAbandon later closes the companions but
    // does not call lib_close.
    if (!openTrackedFile(path, "wb", &st.orb)) return false;
    rawCompanionName(name, ".clk", path, sizeof path);
    if (!openTrackedFile(path, "wb", &st.clk)) return false;
  }
  lib_open();
  compress_init(&st.encoder);
  st.encoder.compress_mode = mode == simModeRawBlocks ? COMPRESS_BZIP2_STRIPPED : COMPRESS_PLAIN;
  st.encoder.compress_best = 0;
  st.open = true;
  return true;
}

void rawOutputEpoch(uint16_t s, const EpochRec* epoch) {
  if (RawStation* st = live(s))
    note(*st, encodeJ01Measurements(epoch, &st->encoder, st->file, st->orb, st->clk));
}

void rawOutputEphemeris(uint16_t s, const EphRec* eph) {
  if (RawStation* st = live(s)) note(*st, encodeJ01Ephemeris(eph, &st->encoder, st->file));
}

void rawOutputGlonass(uint16_t s, const GloEphRec* eph) {
  if (RawStation* st = live(s)) note(*st, encodeJ01Record28(eph, &st->encoder, st->file));
}

void rawOutputPosition(uint16_t s, const BasePosRec* pos) {
  if (RawStation* st = live(s)) note(*st, encodeJ01Record29(pos, &st->encoder, st->file));
}

void rawOutputIonoUtc(uint16_t s, const IonoUtcRec* iono) {
  if (RawStation* st = live(s)) note(*st, encodeJ01Record15(iono, &st->encoder, st->file));
}

void rawOutputIdentity(uint16_t s) {
  if (RawStation* st = live(s)) note(*st, encodeJ01HeaderRecords(&st->encoder, st->file));
}

bool rawOutputFinish(uint16_t s, FILE* file) {
  RawStation* live_station = live(s);
  // A station that was not set up counts as a success, so the dispatcher can call this for an open
  // file in any mode.
  if (!live_station) return true;
  RawStation& st = *live_station;
  uint8_t err = J01_OK;
  const int32_t n = compress_finish(&st.encoder, &err);
  bool ok = !st.failed && err == J01_OK;
  // Each step stands before "&& ok" so that it still runs after an earlier failure; the other way
  // round, a lost record would leave the companions open.
  if (n > 0) ok = writeEncoderBytes(st.encoder.out_bytes, st.encoder.out_count, file) && ok;
  ok = closeCompanion(st.orb) && ok;
  ok = closeCompanion(st.clk) && ok;
  lib_close();
  st.open = false;
  if (!ok)
    consolePrintf("Simulated station %d: raw output failed, %u records not written\n", s + 1,
                  static_cast<unsigned>(st.refused + st.encoder.records_dropped));
  return ok;
}

void rawOutputAbandon() {
  for (RawStation* st : stations) {
    if (!st) continue;
    closeCompanion(st->orb);
    closeCompanion(st->clk);
    if (st->open) lib_close();
    st->open = false;
  }
}
