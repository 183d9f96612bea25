// The record-29 codec and the sub-list coder against the cases their layouts fix by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "rawdata/rec29_codec.h"
#include "rawdata/record_framing.h"
#include "tests/support/codec_records.h"
#include "tests/support/raw_record_fields.h"

namespace {

// Record 29 at step k: the week, bytes 11-18, block C, the sub-list and the entries fixed; the
// time, B1-B13 and D1-D2 changing linearly.
urec29_t pos(int k) {
  urec29_t r{};
  r.word1 = 2200;
  r.time = static_cast<uint32_t>(300000 + 1000 * k);
  r.byte7 = 9;
  r.count = 4;
  r.count2 = 6;
  r.flags = 0x12;
  r.kind = 4;
  static const int kExp[6] = {-40, -39, -12, -21, -21, -21};
  for (int i = 0; i < 6; ++i) r.value[i] = std::ldexp(1000000.0 * (i + 1) + (5 + i) * k, kExp[i]);
  r.value7 = static_cast<float>(std::ldexp(-3000.0 + k, -26));
  r.value8 = static_cast<float>(std::ldexp(400.0 - 2 * k, -17));
  static const int kShortExp[7] = {-4, -4, -4, -11, -11, -11, -14};
  for (int i = 0; i < 5; ++i) r.value9_16[i] = static_cast<float>(std::ldexp(100.0 * i + k, kShortExp[i]));
  r.value9_16[5] = static_cast<float>(std::ldexp(7.0, kShortExp[5]));
  r.value9_16[6] = static_cast<float>(std::ldexp(-8.0, kShortExp[6]));
  r.value9_16[7] = static_cast<float>(std::ldexp(9.0, -22));  // (3 * 2^-11)^2
  r.group3_byte = 1;
  r.group3_value = 2.5f;
  r.group3_byte2 = 3;
  r.group4_value[0] = static_cast<float>(std::ldexp(5000.0 + 4 * k, -16));
  r.group4_value[1] = static_cast<float>(std::ldexp(-6000.0 - 4 * k, -16));
  r.group4_byte = 0x40;
  r.sublist.tag = 3;
  r.sublist.count = 3;
  for (int i = 0; i < 3; ++i) {
    r.sublist.id[i] = static_cast<uint8_t>(i + 1);
    r.sublist.value[i] = std::ldexp(-50.0 + 1000 * i, -28);
  }
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 3; ++b) r.sat[i][b] = static_cast<uint8_t>(10 * i + b);
  return r;
}

struct Codec {
  rec29_state_t enc, dec;
  Codec() {
    rec29_reset(&enc);
    rec29_reset(&dec);
  }
  Bytes code(const Bytes& r, bool key) {
    uint8_t out[REC_MAX_LEN];
    uint16_t n = 0;
    const uint16_t len = static_cast<uint16_t>(r.size());
    EXPECT_TRUE(key ? rec29_compress_key(&enc, r.data(), len, out, sizeof out, &n)
                    : rec29_compress(&enc, r.data(), len, out, sizeof out, &n));
    return Bytes(out, out + n);
  }
  uint8_t expand(const Bytes& in, bool key, Bytes* back) {
    uint8_t out[REC_MAX_LEN] = {};
    uint16_t n = 0;
    uint8_t e = (key ? rec29_expand_key : rec29_expand)(&dec, in.data(), static_cast<uint16_t>(in.size()), out,
                                                        sizeof out, &n);
    *back = Bytes(out, out + n);
    return e;
  }
};

struct Case {
  const char* name;
  std::vector<Bytes> records;  // a key, then difference records
  uint8_t err;
  bool rebuilt;  // the last record comes back byte for byte
  std::function<void(const Bytes& last)> check;
};

Bytes withByte12(urec29_t r, int d) {
  r.count = static_cast<uint8_t>(r.count + d);
  return rawRecord29(r);
}

// A record of n entries, built byte by byte: blocks A, B and F only.
Bytes bigRecord(uint8_t n, uint8_t fill) {
  RawFields f;
  f.u8(15).be(2200, 2).be(300000, 4).u8(0).u8(n).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
  f.u8(53).zeros(52);
  f.u8(static_cast<unsigned>(1 + 3 * n));
  for (int i = 0; i < 3 * n; ++i) f.u8(fill);
  return rawRecord(29, f.bytes());
}

}  // namespace

TEST(Rec29Codec, HandCases) {
  urec29_t moved = pos(2);
  moved.sat[2][1] = 0xEE;
  const Bytes nineByteD = [] {
    Bytes r = rawRecord29(pos(1));
    const size_t d = 4 + 15 + 53 + 5;  // block D's length byte
    r.erase(r.begin() + static_cast<long>(d) + 9);
    r[d] = 9;
    return rawRecord(29, Bytes(r.begin() + 4, r.end() - 3));
  }();
  const Case cases[] = {
      {"linear changes: every block at its least",
       {rawRecord29(pos(0)), rawRecord29(pos(1)), rawRecord29(pos(2))}, 0, true,
       [](const Bytes& d) {
         const Bytes want = {2, 0, 0x38, 0,            // STX LEN 56 LENHI
                             2, 0,                     // A
                             9, 0, 0, 0, 0, 0, 0, 0, 0,  // B
                             2, 0,                     // C
                             3, 0, 0x40,               // D and its D3
                             4, 0, 0, 0,               // sub-list: control, two pair controls
                             1};                       // F
         ASSERT_EQ(d.size(), want.size() + 2);
         EXPECT_EQ(Bytes(d.begin() + 4, d.end() - 2), Bytes(want.begin() + 4, want.end()));
         EXPECT_EQ(d[1], d.size());
       }},
      {"byte 12 up by 3: inside the control byte", {rawRecord29(pos(0)), withByte12(pos(0), 3)}, 0, true,
       [](const Bytes& d) {
         EXPECT_EQ(d[5], 3 << 4) << "byte 12 +3, nothing else changed";
       }},
      {"byte 12 down by 4: the escape and the byte", {rawRecord29(pos(0)), withByte12(pos(7), -4)}, 0, true,
       [](const Bytes& d) {
         EXPECT_EQ((d[5] >> 4) & 7, 4);
         EXPECT_EQ(d[5 + 1 + 6], 0);
       }},
      {"an entry that changed costs its index and 3 bytes",
       {rawRecord29(pos(0)), rawRecord29(pos(1)), rawRecord29(moved)}, 0, true,
       [](const Bytes& d) {
         const Bytes f(d.end() - 7, d.end() - 2);
         EXPECT_EQ(f, (Bytes{5, 2, 20, 0xEE, 22}));
       }},
      {"a rebuilt record beyond 255 bytes carries LENHI", {bigRecord(80, 1), bigRecord(80, 1)}, 0, true,
       [](const Bytes& d) { EXPECT_LT(d.size(), 256u); }},
      {"88 entries, whose 1 + 3n no length byte states", {bigRecord(88, 1), bigRecord(88, 1)}, 0, true,
       [](const Bytes& d) { EXPECT_EQ(d[2], 56); }},
      {"a 9-byte block D comes back as 10 bytes", {rawRecord29(pos(0)), nineByteD}, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    Codec codec;
    Bytes packed, back;
    uint8_t e = 0;
    for (size_t k = 0; k < c.records.size(); ++k) {
      packed = codec.code(c.records[k], k == 0);
      e = codec.expand(packed, k == 0, &back);
      if (k + 1 < c.records.size()) {
        ASSERT_EQ(e, 0) << c.name << " #" << k;
        ASSERT_EQ(back, c.records[k]) << c.name << " #" << k;
      }
    }
    EXPECT_EQ(e, c.err) << c.name;
    EXPECT_EQ(back == c.records.back(), c.rebuilt) << c.name;
    if (c.check) c.check(packed);
  }
}

// What the difference record cannot carry (a 9-byte block D, the bytes D4) goes out as a key.
TEST(Rec29Codec, RecordsTheDifferenceCannotCarryGoOutAsKeys) {
  const Bytes nineByteD = [] {
    Bytes r = rawRecord29(pos(1));
    const size_t d = 4 + 15 + 53 + 5;
    r.erase(r.begin() + static_cast<long>(d) + 9);
    r[d] = 9;
    return rawRecord(29, Bytes(r.begin() + 4, r.end() - 3));
  }();
  urec29_t withD4 = pos(1);
  withD4.group4_byte = 0x41;
  Bytes d4 = rawRecord29(withD4);
  const size_t d = 4 + 15 + 53 + 5;
  d4[d] = 12;
  d4.insert(d4.begin() + static_cast<long>(d) + 10, {0xAB, 0xCD});
  d4 = rawRecord(29, Bytes(d4.begin() + 4, d4.end() - 3));
  // More changed entries than a coded block F's length byte can state.
  {
    CodecEncoder enc;
    CodecReader rd;
    ASSERT_EQ(rd.expand(enc.encode(bigRecord(88, 1))), bigRecord(88, 1));
    const Bytes packed = enc.encode(bigRecord(88, 2));
    EXPECT_EQ(packed[2], 57);
    EXPECT_EQ(rd.expand(packed), bigRecord(88, 2));
  }
  for (const Bytes& odd : {nineByteD, d4}) {
    CodecEncoder enc;
    CodecReader rd;
    ASSERT_EQ(rd.expand(enc.encode(rawRecord29(pos(0)))), rawRecord29(pos(0)));
    const Bytes packed = enc.encode(odd);
    EXPECT_EQ(packed[2], 57);
    EXPECT_EQ(rd.expand(packed), odd);
    const Bytes next = enc.encode(rawRecord29(pos(2)));
    EXPECT_EQ(next[2], 56) << "differences resume against the key";
    EXPECT_EQ(rd.expand(next), rawRecord29(pos(2)));
  }
}

namespace {

// Record 29 with blocks A, B, D and F only, byte by byte: two entries, block D of 9 bytes when
// d3 < 0, else 10 bytes ending in D3.
Bytes recordWithD(uint32_t timeMs, uint32_t d1, uint32_t d2, int d3, uint8_t entry1) {
  RawFields f;
  f.u8(15).be(2200, 2).be(timeMs, 4).u8(0).u8(2).u8(0).u8(0).u8(0x02).u8(0).u8(0).u8(0);
  f.u8(53).zeros(52);
  f.u8(d3 < 0 ? 9 : 10).be(d1, 4).be(d2, 4);
  if (d3 >= 0) f.u8(static_cast<unsigned>(d3));
  f.u8(7).u8(1).u8(2).u8(3).u8(entry1).u8(0x20).u8(0x30);
  return rawRecord(29, f.bytes());
}

// The key of a record: less its ETX, type 57, the length one less.
Bytes keyOf(const Bytes& record) {
  Bytes k(record.begin(), record.end() - 1);
  k[2] = 57;
  k[1] = static_cast<uint8_t>(k.size());
  k[3] = static_cast<uint8_t>(k.size() >> 8);
  return k;
}

// A type 56 of coded blocks A, D and F (block B: eight zero controls), carrying want's CHK.
Bytes difference(const Bytes& a, const Bytes& d, const Bytes& f, const Bytes& want) {
  Bytes r = {2, 0, 56, 0};
  for (const Bytes* part : {&a, &d, &f}) {
    if (part == &d) r.insert(r.end(), {9, 0, 0, 0, 0, 0, 0, 0, 0});
    r.insert(r.end(), part->begin(), part->end());
  }
  r.insert(r.end(), want.end() - 3, want.end() - 1);
  r[1] = static_cast<uint8_t>(r.size());
  return r;
}

}  // namespace

// Difference records with block D written by hand from the record layout: D1 and D2 as sign
// codes and magnitudes against 2 * current - last, D3 when the block has room for it (bit 0 of
// D3 set or not: a 10-byte block has no D4), a 9-byte block when D3 is left out. The reader
// must rebuild each record and its checksum.
TEST(Rec29Codec, HandWrittenDifferenceRecordsWithBlockD) {
  const Bytes key = recordWithD(300000, 0x1000, 0xFFFFF000, 0x07, 0x11);
  struct Step {
    Bytes coded;
    Bytes want;
  };
  struct Vector {
    const char* name;
    std::vector<Step> steps;
  };
  const Bytes step1 = recordWithD(301000, 0x1123, 0xFFFFEFFB, 0x07, 0x99);
  const Vector vectors[] = {
      {"D1 up by 0x123, D2 down by 5, then both as predicted",
       {{difference({8, 0x80, 0x08, 0x98, 0x00, 0x04, 0x97, 0xC8},  // week, time verbatim
                    {6, 0x25, 0x01, 0x23, 0x05, 0x07},  // D1 +2 bytes, D2 -1 byte, D3
                    {5, 1, 0x99, 0x20, 0x30}, step1),  // entry 1
         step1},
        {difference({2, 0x00}, {3, 0x00, 0x07}, {1}, recordWithD(302000, 0x1246, 0xFFFFEFF6, 0x07, 0x99)),
         recordWithD(302000, 0x1246, 0xFFFFEFF6, 0x07, 0x99)}}},
      {"D3 changed to 0x41, fields as predicted",
       {{difference({2, 0x00}, {3, 0x00, 0x41}, {1}, recordWithD(300000, 0x1000, 0xFFFFF000, 0x41, 0x11)),
         recordWithD(300000, 0x1000, 0xFFFFF000, 0x41, 0x11)}}},
      {"no D3 byte: a 9-byte block D",
       {{difference({2, 0x00}, {5, 0x25, 0x01, 0x23, 0x05}, {1}, recordWithD(300000, 0x1123, 0xFFFFEFFB, -1, 0x11)),
         recordWithD(300000, 0x1123, 0xFFFFEFFB, -1, 0x11)}}},
  };
  for (const Vector& v : vectors) {
    CodecReader rd;
    ASSERT_EQ(rd.expand(keyOf(key)), key) << v.name;
    for (size_t k = 0; k < v.steps.size(); ++k) {
      uint8_t err = 0;
      EXPECT_EQ(rd.expand(v.steps[k].coded, &err), v.steps[k].want) << v.name << " #" << k << " err " << int(err);
    }
  }
}

// Seeded sequences that carry block D in every record, D3 any byte: block D costs no key. The
// same sequences without block D give the key count to match, and every record comes back.
TEST(Rec29Codec, SequencesWithBlockDGoOutAsDifferences) {
  for (uint32_t seed : {3u, 11u, 4096u}) {
    std::vector<urec29_t> recs = randomPositions29(seed, 300);
    std::mt19937 rng(seed);
    for (urec29_t& r : recs) {
      r.flags |= 0x02;
      if (rng() % 8 == 0) r.group4_byte = static_cast<uint8_t>(rng());
    }
    int keys[2] = {0, 0};
    for (int withD = 0; withD < 2; ++withD) {
      CodecEncoder enc;
      CodecReader rd;
      for (size_t k = 0; k < recs.size(); ++k) {
        urec29_t r = recs[k];
        if (!withD) r.flags &= static_cast<uint8_t>(~0x02);
        const Bytes record = rawRecord29(r);
        const Bytes packed = enc.encode(record);
        keys[withD] += packed[2] == 57;
        ASSERT_EQ(rd.expand(packed), record) << "seed " << seed << " #" << k << " type " << int(packed[2]);
      }
    }
    EXPECT_EQ(keys[1], keys[0]) << "seed " << seed;
    EXPECT_LT(keys[1], 30) << "seed " << seed;
  }
}

// Block F indexes and counts beyond the entries are refused; so is a block whose fields run
// past its length byte.
TEST(Rec29Codec, ExpanderRefusesIndexesAndBlocksBeyondTheirRoom) {
  Codec codec;
  Bytes back;
  ASSERT_EQ(codec.expand(codec.code(rawRecord29(pos(0)), true), true, &back), 0);
  const Bytes good = codec.code(rawRecord29(pos(1)), false);
  const size_t f = good.size() - 3;  // block F's length byte: 1, no entries
  ASSERT_EQ(good[f], 1);
  struct Bad {
    const char* name;
    Bytes record;
    uint8_t err;
  };
  auto entry = [&](uint8_t index) {
    Bytes b = good;
    b[f] = 5;
    b.insert(b.begin() + static_cast<long>(f) + 1, {index, 1, 2, 3});
    b[1] = static_cast<uint8_t>(b.size());
    return b;
  };
  Bytes longA = good;
  longA[4] = 40;
  const Bad bad[] = {
      {"an index at the count", entry(4), REC29_BAD_COUNT},
      {"an index of 200", entry(200), REC29_BAD_COUNT},
      {"block A longer than the record", longA, REC29_OVERRUN},
  };
  for (const Bad& b : bad) {
    rec29_state_t before = codec.dec;
    EXPECT_EQ(codec.expand(b.record, false, &back), b.err) << b.name;
    EXPECT_EQ(std::memcmp(&before, &codec.dec, sizeof before), 0) << b.name;
  }
  EXPECT_EQ(codec.expand(good, false, &back), 0);
  EXPECT_EQ(back, rawRecord29(pos(1)));
}

// The sub-list coder: +1 and -1 as one byte 01 and 81, a value needing all seven bytes
// verbatim, the widths rebuilt as the fewest bytes that keep each value's sign.
TEST(SublistCoder, FieldCodesAndRebuiltWidths) {
  sublist_work_t p{}, c{};
  p.length = 2 + 3 * 2;
  p.count = 0x30 | 5;
  for (int i = 0; i < 3; ++i) p.header[i] = static_cast<uint8_t>(0x10 | (i + 1));
  p.value[0][6] = 5;
  p.value[1][6] = 9;
  c = p;
  c.value[0][6] = 6;
  c.value[1][6] = 8;
  uint8_t buf[80];
  byte_writer_t w = byte_writer(buf, sizeof buf);
  sublist_put_delta(&w, &c, &p);
  EXPECT_EQ(Bytes(buf, buf + w.pos), (Bytes{0x00, 0x10 | 0x02, 0x01, 0x81, 0x00}));
  byte_reader_t r = byte_reader(buf, w.pos);
  sublist_work_t back{};
  uint16_t length = 100;
  ASSERT_TRUE(sublist_get_delta(&r, &p, &back, &length));
  EXPECT_EQ(length, 108);
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);

  sublist_work_t big = p;
  std::memset(big.value[2], 0x7F, 7);
  big.header[2] = 0x73;
  big.length = 2 + 2 + 2 + 8;
  w = byte_writer(buf, sizeof buf);
  sublist_put_delta(&w, &big, &p);
  EXPECT_EQ(buf[0], 0x80) << "the length byte changed";
  r = byte_reader(buf, w.pos);
  ASSERT_TRUE(sublist_get_delta(&r, &p, &back, &length));
  EXPECT_EQ(back.header[2], 0x73);
  EXPECT_EQ(std::memcmp(back.value[2], big.value[2], 7), 0);
}
