// Seeded random sequences of records, built field by field from unpacked records, compressed as
// the encoder does and expanded back: byte for byte, across key times, time going back and
// layout changes; a sequence read from its middle; and every mutation of a compressed record
// refused or rebuilt, with the codec state as it was when refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rawdata/rec17b_codec.h"
#include "rawdata/record_framing.h"
#include "tests/support/codec_records.h"

namespace {

struct Family {
  const char* name;
  std::function<std::vector<Bytes>(uint32_t seed)> records;
};

template <typename Rec>
std::vector<Bytes> build(const std::vector<Rec>& recs, Bytes (*raw)(const Rec&)) {
  std::vector<Bytes> out;
  for (const Rec& r : recs) out.push_back(raw(r));
  return out;
}

Bytes raw11(const urec11_t& r) { return rawRecord11(r, r.time % 3 == 0, 5, -7); }

const Family kFamilies[] = {
    {"record 17", [](uint32_t s) { return build(randomObservations17(s, 400), rawRecord17); }},
    {"record 11", [](uint32_t s) { return build(randomPositions11(s, 400), raw11); }},
    {"record 29", [](uint32_t s) { return build(randomPositions29(s, 400), rawRecord29); }},
    {"record 25", [](uint32_t s) { return build(randomMessages25(s, 400), rawRecord25); }},
    {"record 40", [](uint32_t s) { return build(randomItems40(s, 400), rawRecord40); }},
};

const uint32_t kSeeds[] = {1, 7, 2024, 99991};

bool isDifference(const Bytes& r) {
  const uint8_t t = r[2];
  return t == 68 || t == 76 || t == 54 || t == 56 || t == 41 || (t == 84 && r.size() == 11);
}

// The codec states of a reader, to put back after a mutation that was rebuilt.
struct CodecStates {
  explicit CodecStates(const j01_expand_t& c)
      : r17(c.rec17State), r17b(c.rec17bState), r11(c.rec11State), r29(c.rec29State),
        r40(c.rec40State), r25(std::make_unique<rec25_state_t>(c.rec25State)) {}
  void restore(j01_expand_t* c) const {
    c->rec17State = r17;
    c->rec17bState = r17b;
    c->rec11State = r11;
    c->rec29State = r29;
    c->rec40State = r40;
    c->rec25State = *r25;
  }
  rec17_state_t r17, r17b;
  rec11_state_t r11;
  rec29_state_t r29;
  rec40_state_t r40;
  std::unique_ptr<rec25_state_t> r25;
};

// The frame length a reader takes from a record's first bytes.
uint16_t framed(const Bytes& r) { return record_frame_length(r.data()); }

}  // namespace

TEST(CodecRoundTrip, SequencesComeBackByteForByte) {
  for (const Family& f : kFamilies) {
    std::map<uint8_t, int> types;
    for (uint32_t seed : kSeeds) {
      const std::vector<Bytes> records = f.records(seed);
      CodecEncoder enc;
      CodecReader rd;
      for (size_t k = 0; k < records.size(); ++k) {
        const std::string at = std::string(f.name) + " seed " + std::to_string(seed) + " #" + std::to_string(k);
        const Bytes packed = enc.encode(records[k]);
        if (packed.empty()) continue;  // a record the coder leaves out (record 25, numbers 62, 63)
        ++types[packed[2]];
        ASSERT_EQ(framed(packed), packed.size()) << at << " type " << int(packed[2]);
        uint8_t err = 0;
        ASSERT_EQ(rd.expand(packed, &err), records[k]) << at << " type " << int(packed[2]) << " err " << int(err);
      }
    }
    std::string seen;
    for (const auto& t : types) seen += " " + std::to_string(t.first) + ":" + std::to_string(t.second);
    // Difference records dominate; keys come at key times and as fall-backs.
    int keys = 0, diffs = 0;
    for (const auto& t : types) {
      const bool key = t.first == 69 || t.first == 77 || t.first == 55 || t.first == 57 ||
                       t.first == 85 || t.first == 75;
      const bool plain = t.first == 40;
      (key ? keys : plain ? keys : diffs) += t.second;
    }
    EXPECT_GT(diffs, 3 * keys) << f.name << seen;
  }
}

// The records of stripped blocks lose their CHK (and a reader restores it as zero): they
// still expand, unchecked.
TEST(CodecRoundTrip, StrippedRecordsExpandWithoutTheirChecksum) {
  for (const Family& f : kFamilies) {
    const std::vector<Bytes> records = f.records(5);
    CodecEncoder enc;
    CodecReader rd;
    for (size_t k = 0; k < records.size(); ++k) {
      Bytes packed = enc.encode(records[k]);
      if (packed.empty()) continue;
      packed = rawRestoredFromStripped(packed);
      uint8_t err = 0;
      Bytes back = rd.expand(packed, &err, true);
      ASSERT_TRUE(err == J01_OK || err == J01_BAD_LENGTH) << f.name << " #" << k << " err " << int(err);
      ASSERT_EQ(back.size(), records[k].size()) << f.name << " #" << k;
      // All but the CHK, which the stripped form did not keep.
      EXPECT_TRUE(std::equal(back.begin(), back.end() - 3, records[k].begin())) << f.name << " #" << k;
    }
  }
}

// A reader that starts in the middle of a stream (without the key of the records it meets)
// rebuilds no record wrongly: each is refused or, from the next key on, exact.
TEST(CodecRoundTrip, DifferenceRecordsWithoutTheirKeyAreRefused) {
  for (const Family& f : kFamilies) {
    for (uint32_t seed : kSeeds) {
      const std::vector<Bytes> records = f.records(seed);
      CodecEncoder enc;
      std::vector<Bytes> packed;
      for (const Bytes& r : records) packed.push_back(enc.encode(r));
      // Start at the second difference record after a key.
      size_t start = 1;
      while (start < packed.size() && (packed[start].empty() || !isDifference(packed[start]) ||
                                       packed[start - 1].empty() || !isDifference(packed[start - 1])))
        ++start;
      CodecReader rd;
      int refused = 0;
      for (size_t k = start; k < packed.size(); ++k) {
        if (packed[k].empty()) continue;
        uint8_t err = 0;
        Bytes back = rd.expand(packed[k], &err);
        if (err == J01_OK || err == J01_BAD_LENGTH) {  // rebuilt (3: the unpacker's room)
          EXPECT_EQ(back, records[k]) << f.name << " seed " << seed << " #" << k;
        } else {
          EXPECT_TRUE(err == J01_BAD_TYPE || err == J01_BAD_CHECKSUM || err == J01_NO_ETX)
              << f.name << " #" << k << " err " << int(err);
          ++refused;
        }
      }
      // Record 40 has no key: a late reader never catches up on the items it missed.
      EXPECT_GT(refused, 0) << f.name << " seed " << seed;
    }
  }
}

// Every compressed record, mutated (a byte changed, its length changed, cut short): refused
// with the state left alone (the true record then still expands), or rebuilt.
TEST(CodecRoundTrip, MutatedRecordsAreRefusedOrRebuiltNeverCrash) {
  std::mt19937 rng(4242);
  for (const Family& f : kFamilies) {
    const std::vector<Bytes> records = f.records(11);
    CodecEncoder enc;
    CodecReader rd;
    int refused = 0;
    for (size_t k = 0; k < records.size(); ++k) {
      const Bytes packed = enc.encode(records[k]);
      if (packed.empty()) continue;
      for (int m = 0; m < 6; ++m) {
        Bytes bad = packed;
        const size_t at = rng() % bad.size();
        switch (m % 3) {
          case 0: bad[at] = static_cast<uint8_t>(bad[at] ^ (1 + rng() % 255)); break;
          case 1: bad[1] = static_cast<uint8_t>(rng()); break;
          default: bad.resize(std::max<size_t>(3, at)); break;
        }
        if (bad.size() < 3 || bad[2] != packed[2]) continue;  // the type selects the codec
        uint8_t err = 0;
        const CodecStates before(*rd.ctx);
        rd.expand(bad, &err);
        if (err != J01_OK && err != J01_BAD_LENGTH) ++refused;
        // A rebuilt mutation moved the state on as its record would; a refused one did not.
        if (err == J01_OK || err == J01_BAD_LENGTH) before.restore(rd.ctx.get());
      }
      ASSERT_EQ(rd.expand(packed), records[k]) << f.name << " #" << k;
    }
    EXPECT_GT(refused, 100) << f.name;
  }
}

// The alternative record-17 codec, which only other writers use: its difference records (with
// the Doppler) come back byte for byte, and its mutations are refused or rebuilt.
TEST(CodecRoundTrip, AlternativeRecord17SequencesComeBack) {
  std::mt19937 rng(77);
  for (uint32_t seed : kSeeds) {
    std::vector<urec17_t> recs = randomObservations17(seed, 300);
    for (urec17_t& r : recs)  // this codec carries the Doppler
      for (int i = 0; i < r.sat_count; ++i) r.sat[i].doppler = std::ldexp(static_cast<double>(rng() % 20000) - 10000, -6);
    rec17_state_t enc;
    rec17b_reset(&enc);
    CodecReader rd;
    int diffs = 0;
    for (size_t k = 0; k < recs.size(); ++k) {
      const Bytes rec = rawRecord17(recs[k]);
      uint8_t out[REC17_MAX_LEN];
      uint16_t n = 0;
      const bool key = k % 50 == 0;
      ASSERT_TRUE(key ? rec17b_compress_key(&enc, rec.data(), static_cast<uint16_t>(rec.size()), out, sizeof out, &n)
                      : rec17b_compress(&enc, rec.data(), static_cast<uint16_t>(rec.size()), out, sizeof out, &n));
      const Bytes packed(out, out + n);
      ASSERT_EQ(framed(packed), packed.size()) << k;
      diffs += !key;
      for (int m = 0; m < 3; ++m) {
        Bytes bad = packed;
        bad[3 + rng() % (bad.size() - 3)] ^= static_cast<uint8_t>(1 + rng() % 255);
        const CodecStates before(*rd.ctx);
        uint8_t err = 0;
        rd.expand(bad, &err);
        before.restore(rd.ctx.get());
      }
      uint8_t err = 0;
      ASSERT_EQ(rd.expand(packed, &err), rec) << "seed " << seed << " #" << k << " type " << int(packed[2]) << " err " << int(err);
    }
    EXPECT_GT(diffs, 250);
  }
}
