// The record-11 codec against the cases its layout fixes by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "rawdata/rec11_codec.h"
#include "tests/support/codec_records.h"

namespace {

// A stationary receiver at step k: every field changes linearly.
urec11_t pos(int k, int n = 4) {
  urec11_t r{};
  // Most fields are whole numbers times the power of two that is their unit, so they convert
  // without rounding. One step moves latitude by 2 units and longitude by -3, which leaves a
  // linear prediction nothing to correct.
  r.latitude = std::ldexp(123456789.0 + 2 * k, -31);
  r.longitude = std::ldexp(-98765432.0 - 3 * k, -30);
  r.height = std::ldexp(409600.0 + k, -12);
  r.value4 = std::ldexp(-5000.0 + 7 * k, -9);
  r.value5 = std::ldexp(77.0, -17);
  r.quality = 2.5;
  r.value7 = std::ldexp(-1.0 * k, -44);
  r.value8 = std::ldexp(1000.0 + 1000 * k, -32);
  r.value9 = std::ldexp(5.0, -21);
  r.time = static_cast<uint32_t>(400000 + 1000 * k);
  r.position_type = 4;
  r.count = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    r.list1[i] = static_cast<uint8_t>(i);
    r.list2[i] = static_cast<uint8_t>(10 + i);
  }
  return r;
}

// One encoder state and one decoder state. Differences are taken against what each state saw
// before, so the same records must pass through code and expand in the same order, a key first.
struct Codec {
  rec11_state_t enc, dec;
  Codec() {
    rec11_reset(&enc);
    rec11_reset(&dec);
  }
  Bytes code(const Bytes& r, bool key) {
    uint8_t out[255];
    uint16_t n = 0;
    const uint16_t len = static_cast<uint16_t>(r.size());
    bool ok = key ? rec11_compress_key(&enc, r.data(), len, out, sizeof out, &n)
                  : rec11_compress(&enc, r.data(), len, out, sizeof out, &n);
    return ok ? Bytes(out, out + n) : Bytes();
  }
  uint8_t expand(const Bytes& in, bool key, Bytes* back) {
    uint8_t out[255] = {};
    const uint16_t n = static_cast<uint16_t>(in.size());
    // The rebuilt record's length is read from its own LEN byte, out[1], which counts the whole
    // frame; after an error back is empty.
    uint8_t e = (key ? rec11_expand_key : rec11_expand)(&dec, in.data(), n, out, sizeof out, 1);
    *back = e == REC11_OK ? Bytes(out, out + out[1]) : Bytes();
    return e;
  }
};

struct Case {
  const char* name;
  std::vector<Bytes> records;  // a key, then difference records
  uint8_t err;
  std::function<void(const Bytes& last)> check;
};

}  // namespace

TEST(Rec11Codec, HandCases) {
  urec11_t changed = pos(2);
  changed.list2[1] = 99;
  urec11_t unlisted = pos(2);
  unlisted.list1[2] = 7;
  // The list-2 change from 11 to 1 forces a pair to be sent for this position. Its list-1 entry of
  // 90 then gives REC11_BAD_COUNT instead of the checksum error that the unlisted record ends in.
  urec11_t far = pos(2);
  far.list1[1] = 90;
  far.list2[1] = 1;
  // Seven entries against four: after the two zeros below the new ones are 0, 0 and 16, so index 6
  // with value 16 is the one pair expected.
  urec11_t grown = pos(2, 7);
  grown.list2[4] = 0;
  grown.list2[5] = 0;
  const Case cases[] = {
      {"linear fields: six control bytes of code 0", {rawRecord11(pos(0)), rawRecord11(pos(1)), rawRecord11(pos(2))}, 0,
       [](const Bytes& d) {
         // Three header bytes, six control bytes and two closing ones: pos(0) and pos(1) give both
         // states a value and a slope, so pos(2) needs no field data.
         EXPECT_EQ(d.size(), 11u);
         EXPECT_EQ(d[1], 11);
         EXPECT_EQ(d[2], 54);
         EXPECT_EQ(Bytes(d.begin() + 3, d.begin() + 9), Bytes(6, 0));
       }},
      {"with fine bytes: control 6 is 0x01 and they follow",
       {rawRecord11(pos(0), true, 1, 2), rawRecord11(pos(1), true, 3, 4), rawRecord11(pos(2), true, 5, 6)}, 0,
       [](const Bytes& d) {
         EXPECT_EQ(d.size(), 13u);
         EXPECT_EQ(d[8], 0x01);
         EXPECT_EQ(d[9], 5);
         EXPECT_EQ(d[10], 6);
       }},
      {"one changed list-2 entry: k = 1, index and value", {rawRecord11(pos(0)), rawRecord11(pos(1)), rawRecord11(changed)}, 0,
       [](const Bytes& d) {
         EXPECT_EQ(d.size(), 13u);
         EXPECT_EQ(d[8], 0x02);
         EXPECT_EQ(d[9], 1);
         EXPECT_EQ(d[10], 99);
       }},
      {"a list 1 other than 0..n-1 fails the checksum", {rawRecord11(pos(0)), rawRecord11(unlisted)}, REC11_BAD_CHECKSUM, nullptr},
      {"a changed position whose list-1 entry is 88 or more", {rawRecord11(pos(0)), rawRecord11(far)}, REC11_BAD_COUNT, nullptr},
      {"a grown count: new non-zero entries are pairs, zeros cost nothing", {rawRecord11(pos(0)), rawRecord11(pos(1)), rawRecord11(grown)}, 0,
       [](const Bytes& d) {
         EXPECT_EQ(d[8], 0x40 | 1 << 1) << "count follows, one pair";
         EXPECT_EQ(d[9], 7);
         EXPECT_EQ(d[10], 6);
         EXPECT_EQ(d[11], 16);
       }},
  };
  for (const Case& c : cases) {
    Codec codec;
    Bytes packed, back;
    uint8_t e = 0;
    for (size_t k = 0; k < c.records.size(); ++k) {
      packed = codec.code(c.records[k], k == 0);
      ASSERT_FALSE(packed.empty()) << c.name;
      e = codec.expand(packed, k == 0, &back);
      // A failure is acceptable for the last record alone, since each difference builds on the
      // records before it.
      if (k + 1 < c.records.size()) {
        ASSERT_EQ(e, 0) << c.name << " #" << k;
      }
    }
    EXPECT_EQ(e, c.err) << c.name;
    if (c.err == 0) {
      EXPECT_EQ(back, c.records.back()) << c.name;
    }
    if (c.check) c.check(packed);
  }
}

// More than 31 changed list-2 entries do not fit the pair count: the encoder writes a key.
TEST(Rec11Codec, MoreThan31ChangedEntriesGoOutAsAKey) {
  // All 32 entries differ. The pair count lies in bits 1 to 5 of control byte 6, between 0x01 and
  // the 0x40 count flag, so 31 is its limit: 32 << 1 would be 0x40 itself.
  urec11_t a = pos(0, 32), b = pos(1, 32);
  for (int i = 0; i < 32; ++i) b.list2[i] = static_cast<uint8_t>(200 + i);
  Codec codec;
  ASSERT_FALSE(codec.code(rawRecord11(a), true).empty());
  EXPECT_TRUE(codec.code(rawRecord11(b), false).empty());
  CodecEncoder enc;
  CodecReader rd;
  // The encoder's entry falls back to type 55, the key, for b, whose difference form was refused
  // above.
  for (const urec11_t& r : {a, b}) {
    const Bytes packed = enc.encode(rawRecord11(r));
    EXPECT_EQ(packed[2], 55);
    EXPECT_EQ(rd.expand(packed), rawRecord11(r));
  }
}
