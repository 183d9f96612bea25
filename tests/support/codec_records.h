// Records of the compressed families for the codec tests: raw records 11, 17, 25, 29 and 40 built
// field by field from their unpacked structures, seeded random sequences of those structures
// (satellites rising and setting, time going back, key times passed), a stand-in for the
// encoder's key choice that compresses a sequence through the codecs' encoder entries, and a
// reader that expands compressed records through expand_record.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "rawdata/expand_context.h"
#include "tests/support/raw_record_builder.h"

// Values must be whole in their raw units. Record 17 becomes type 117 above 255 bytes.
Bytes rawRecord17(const urec17_t& r);
// Record 11 with the two fine bytes when `fine`.
Bytes rawRecord11(const urec11_t& r, bool fine = false, int8_t fineLat = 0, int8_t fineLon = 0);
// Record 29: group 3 when kind is 3..6, group 4 (10 bytes) with flags bit 1, the sub-list (its
// values whole in 2^-28, each in its fewest bytes) with flags bit 4.
Bytes rawRecord29(const urec29_t& r);
Bytes rawRecord25(const urec25_t& r);
// Record 40 of sub-type 1; kinds 7 and 8 take one byte, kind 6 a 16-bit value, others value*100.
Bytes rawRecord40(const urec40_t& r);

std::vector<urec17_t> randomObservations17(uint32_t seed, int count);
std::vector<urec11_t> randomPositions11(uint32_t seed, int count);
std::vector<urec29_t> randomPositions29(uint32_t seed, int count);
std::vector<urec25_t> randomMessages25(uint32_t seed, int count);
std::vector<urec40_t> randomItems40(uint32_t seed, int count);

// Compresses records the way the encoder does: per family a key when the record's time is
// before the last key time or 600 s or more after it (the first record is a key), else the
// codec's difference form; record 40 always through its one coder. Other types pass unchanged.
class CodecEncoder {
 public:
  CodecEncoder();
  Bytes encode(const Bytes& record);
  rec17_state_t rec17;
  rec11_state_t rec11;
  rec29_state_t rec29;
  rec40_state_t rec40;
  std::unique_ptr<rec25_state_t> rec25;

 private:
  bool keyDue(int family, uint32_t t);
  uint32_t lastKey_[5];
};
std::vector<Bytes> codecEncodeAll(const std::vector<Bytes>& records);

// A decoder context with a buffer behind every slot.
class CodecReader {
 public:
  CodecReader();
  // Expands one record as read (its type byte as the type); the rebuilt record, empty when
  // expansion gave an error (in err).
  Bytes expand(const Bytes& record, uint8_t* err = nullptr, bool stripped = false);
  std::unique_ptr<j01_expand_t> ctx;

 private:
  std::vector<std::vector<uint8_t>> buffers_;
};
