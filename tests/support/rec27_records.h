// Records 27 built field by field in the raw layout (independently of the library's codec), and
// seeded streams of them whose layouts, times and weeks change as a receiver's would.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/raw_record_builder.h"

// Values in raw units: range 2^-7 m (2^-6 for system 1; later signals 2^-8 m relative to the
// first), phase 2^-15 cycles, Doppler 2^-8 Hz, clock 2^-19 ms.
struct Signal27 {
  uint8_t type = 0;
  uint8_t byte2 = 0;
  uint16_t strength = 0;
  int64_t range = 0;
  int64_t phase = 0;
  uint8_t lock = 0;
  uint8_t flags = 0x20;  // bit 7 extension byte, bit 2 Doppler, bit 5 phase valid
  uint8_t ext = 0;       // bit 0 on a later signal: 3-byte range
  int32_t doppler = 0;
};
struct Sat27 {
  uint8_t sv = 1;
  uint8_t system = 0;
  int8_t channel = 0;
  uint8_t count() const { return static_cast<uint8_t>(signals.size()); }
  uint8_t byte5 = 0, byte6 = 0, byte7 = 0;
  std::vector<Signal27> signals;
};
struct SubItem27 {
  uint8_t id;     // the header bits besides the width
  uint8_t width;  // 1 to 7
  int64_t value;
};
struct Epoch27 {
  uint16_t week = 2200;
  uint32_t time = 0;    // ms of week
  int32_t clock = 0;
  uint8_t flags = 0;    // bit 1 3-byte field, bit 4 1-byte field, bit 5 sub-list
  int32_t field3 = 0;
  uint8_t field1 = 0;
  uint8_t subTag = 0;
  std::vector<SubItem27> sub;
  std::vector<Sat27> sats;
};

// The raw record 27: STX, LEN, 27, LENHI, header, sub-list, satellite and signal blocks, CHK, ETX.
Bytes rec27Raw(const Epoch27& e);

// A receiver's epochs: satellites rising and setting, signals appearing, ranges that follow
// the carrier phase, clock drift, occasional lock changes, and weeks that roll over.
class Rec27Stream {
 public:
  Rec27Stream(uint32_t seed, uint32_t startTime, uint32_t stepMs);
  // The next epoch; `layoutChange` lets satellites and signals come and go.
  Epoch27 next(bool layoutChange);
  std::mt19937& rng() { return rng_; }

 private:
  Sat27 newSat(uint8_t sv);
  Signal27 newSignal(const Sat27& sat, bool first);
  void advance(Epoch27* e);
  std::mt19937 rng_;
  Epoch27 epoch_;
  uint32_t step_;
  bool started_ = false;
};

// The library's record-27 compressor as an encoder drives it: one state from a first key on
// (last key time 0xFFFFFFFF), the record's own time of week, the three option bytes.
class Rec27Compressor {
 public:
  explicit Rec27Compressor(uint8_t opt0 = 0, uint8_t opt1 = 0, uint8_t opt2 = 0);
  ~Rec27Compressor();
  Bytes compress(const Bytes& raw, bool forceKey = false);
  uint32_t lastKeyTime = 0xFFFFFFFFu;

 private:
  struct Impl;
  Impl* impl_;
};
// Every record compressed in order.
std::vector<Bytes> rec27CompressAll(const std::vector<Bytes>& raws, uint8_t opt0, uint8_t opt1,
                                    uint8_t opt2);
