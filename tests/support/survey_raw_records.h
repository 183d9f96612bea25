// Raw records of the types the survey loader reads, built field by field in the raw layouts from
// the processor's own structures (so a test can write the same data as a record file too), and
// a loader that reads raw bytes into a station.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "processor/survey/epoch_store.h"
#include "processor/survey/load_window.h"
#include "processor/survey/station_records.h"
#include "tests/support/raw_record_builder.h"
#include "tests/support/test_paths.h"

// Record 11 from the position (pos.posType is written as the raw position type). Values must be
// whole in their raw units (latitude 2^-31, longitude 2^-30, height 2^-12, quality 1/8 ...).
Bytes rawPosition11(const BasePosRec& pos);
// Record 15; param[11] and [12] must be whole 16-bit values, param[13] a whole 32-bit one.
Bytes rawIonoUtc15(const IonoUtcRec& iono);
// Record 17 of the epoch: each SatObs by its table index, flags, code type (the status), raw
// elevation, raw azimuth (even), L1 strength, code, phase, Doppler and, with L2, the L2 values.
Bytes rawObservation17(const EpochRec& epoch);
Bytes rawEphemeris21(const EphRec& eph);

// Record 27: signals of a satellite in record order; the first one's range is absolute.
struct RawSignal27 {
  uint8_t type;  // 0 L1, 1 L2, 2 L5, 3, 4
  uint8_t code;  // signal byte 2
  uint16_t strength;
  double range;  // m
  double phase;  // cycles
  uint8_t lock;
  uint8_t flags;        // the Doppler bit is added when doppler is not 0
  double doppler = 0;   // Hz, whole in 2^-8
};
struct RawSat27 {
  uint8_t sv;
  uint8_t system;
  int8_t channel;
  uint8_t elevation;
  uint8_t azimuthHalf;
  uint8_t byte7;
  std::vector<RawSignal27> signals;
};
// Header flags 0x02 and 0x10 add their header fields (zero and 0x5A); no sub-list.
Bytes rawObservation27(uint32_t timeMs, double clockMs, const std::vector<RawSat27>& sats,
                       uint8_t headerFlags = 0);

// Record 28 of sub-type 2 (GLONASS) and of sub-type 3 (Galileo, the 220-byte form).
Bytes rawGlonass28(const GloEphRec& eph);
Bytes rawGalileo28(const GalCompanionRec& eph);

// Joins records into one list.
std::vector<Bytes> rawRecords(std::initializer_list<std::vector<Bytes>> parts);

// Writes raw bytes to a .j01 file and reads it into station 0 or 1 with readRawFile, after
// clearing the station's list and the data types.
class RawStationLoad {
 public:
  RawStationLoad();
  ~RawStationLoad();
  int load(const Bytes& file, uint16_t station = 0, LoadOptions options = LoadOptions{});
  bool fileClosedByLoader = false;  // an error report closed every file
  EpochRec* head(uint16_t station = 0) const;
  int count(uint16_t station = 0) const;

 private:
  TempDir dir_;
};
