// The record-25 and record-40 codecs against the cases their layouts fix by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "rawdata/rec25_codec.h"
#include "rawdata/rec40_codec.h"
#include "rawdata/record_expansion.h"
#include "rawdata/record_framing.h"
#include "tests/support/codec_records.h"

namespace {

// Message of number m; `variant` tells messages of one number apart.
urec25_t msg(uint8_t m, uint8_t variant, uint32_t seconds, uint16_t week = 2200) {
  urec25_t r{};
  r.dword4 = seconds;
  r.word8 = week;
  r.byte10 = 1;
  r.bytes11[0] = static_cast<uint8_t>(m << 2);
  r.bytes11[1] = variant;
  for (int i = 2; i < 27; ++i) r.bytes11[i] = static_cast<uint8_t>(i * 7);
  r.bytes11[27] = 0x80;
  return r;
}

struct Codec25 {
  std::unique_ptr<rec25_state_t> enc = std::make_unique<rec25_state_t>();
  std::unique_ptr<rec25_state_t> dec = std::make_unique<rec25_state_t>();
  Codec25() {
    rec25_reset(enc.get());
    rec25_reset(dec.get());
  }
  Bytes code(const urec25_t& u, bool key) {
    const Bytes r = rawRecord25(u);
    uint8_t out[64];
    if (key) {
      rec25_compress_key(enc.get(), r.data(), out);
      return Bytes(out, out + REC25_WHOLE_LEN);
    }
    if (rec25_compress(enc.get(), r.data(), out) == 0) return Bytes();
    return Bytes(out, out + out[1]);
  }
  Bytes expand(const Bytes& in, bool key) {
    uint8_t out[REC25_LEN];
    uint8_t e = (key ? rec25_expand_key : rec25_expand)(dec.get(), in.data(), static_cast<uint16_t>(in.size()), out);
    return e == REC25_OK ? Bytes(out, out + REC25_LEN) : Bytes();
  }
};

}  // namespace

TEST(Rec25Codec, HandCases) {
  const struct {
    const char* name;
    std::vector<urec25_t> records;  // a key, then difference records
    size_t last_size;               // 0: nothing written
    bool rebuilt;
  } cases[] = {
      {"a repeated message: an 11-byte back-reference", {msg(5, 1, 1000), msg(6, 1, 1010), msg(5, 1, 1030)}, 11, true},
      {"the last byte's low six bits do not count", {msg(5, 1, 1000), [] { urec25_t m = msg(5, 1, 1010); m.bytes11[27] |= 3; return m; }()}, 11, false},
      {"a new message goes whole", {msg(5, 1, 1000), msg(5, 2, 1010)}, 41, true},
      {"across the week's end", {msg(5, 1, 604790), msg(5, 1, 20, 2201)}, 11, true},
      {"more than 65535 s on: whole", {msg(5, 1, 1000), msg(5, 1, 70000)}, 41, true},
      {"a repeated number 62: nothing", {msg(62, 1, 1000), msg(62, 1, 1010)}, 0, true},
      {"number 63: nothing", {msg(5, 1, 1000), msg(63, 1, 1010)}, 0, true},
      {"number 63 as a key", {msg(63, 1, 1000)}, 41, true},
  };
  for (const auto& c : cases) {
    Codec25 codec;
    Bytes packed, back;
    for (size_t k = 0; k < c.records.size(); ++k) {
      packed = codec.code(c.records[k], k == 0);
      if (packed.empty()) continue;
      back = codec.expand(packed, k == 0);
    }
    EXPECT_EQ(packed.size(), c.last_size) << c.name;
    if (c.last_size == 0) continue;
    EXPECT_EQ(packed[2], c.records.size() == 1 ? 85 : 84) << c.name;
    EXPECT_EQ(back == rawRecord25(c.records.back()), c.rebuilt) << c.name;
  }
  // Across the week's end the time difference is counted through it.
  Codec25 codec;
  codec.code(msg(5, 1, 604790), true);
  const Bytes ref = codec.code(msg(5, 1, 20, 2201), false);
  EXPECT_EQ(ref, (Bytes{0x02, 11, 84, 0, 5, 0, 0, 30, 1, ref[9], ref[10]}));
}

// The ring of a number holds 19 messages: the twentieth distinct one drops the oldest.
TEST(Rec25Codec, TheTwentiethMessageDropsTheOldest) {
  Codec25 codec;
  ASSERT_EQ(codec.expand(codec.code(msg(9, 0, 100), true), true), rawRecord25(msg(9, 0, 100)));
  for (uint8_t v = 1; v < 20; ++v) ASSERT_EQ(codec.code(msg(9, v, 100 + v), false).size(), 41u) << int(v);
  EXPECT_EQ(codec.code(msg(9, 0, 200), false).size(), 41u) << "message 0 was dropped";
  EXPECT_EQ(codec.code(msg(9, 2, 210), false).size(), 11u);
}

// Back-references beyond what the compressor writes, or to an empty slot, are refused and
// leave the state alone.
TEST(Rec25Codec, BackReferencesOutsideTheRingsAreRefused) {
  Codec25 codec;
  codec.expand(codec.code(msg(5, 1, 1000), true), true);
  const Bytes good = codec.code(msg(5, 1, 1010), false);
  ASSERT_EQ(good.size(), 11u);
  const struct {
    const char* name;
    uint8_t at, value;
  } bad[] = {{"number 62", 4, 62}, {"number 200", 4, 200}, {"ring index 20", 5, 20}, {"an empty slot", 5, 1}};
  for (const auto& b : bad) {
    Bytes r = good;
    r[b.at] = b.value;
    const rec25_state_t before = *codec.dec;
    EXPECT_TRUE(codec.expand(r, false).empty()) << b.name;
    EXPECT_EQ(std::memcmp(&before, codec.dec.get(), sizeof before), 0) << b.name;
  }
  EXPECT_EQ(codec.expand(good, false), rawRecord25(msg(5, 1, 1010)));
}

namespace {

urec40_t items40(uint16_t a, uint32_t t, std::vector<std::pair<uint8_t, int>> items) {
  urec40_t r{};
  r.word4 = a;
  r.dword6 = t;
  for (const auto& it : items) r.item[r.count++] = {it.first, it.first == 6 ? it.second : it.second / 100.0};
  return r;
}

}  // namespace

TEST(Rec40Codec, HandCases) {
  const urec40_t r0 = items40(7, 5000, {{1, 100}, {6, -20}, {9, 3000}});
  const urec40_t r1 = items40(7, 6000, {{1, 100}, {6, -20}, {9, 3000}});
  const urec40_t r2 = items40(7, 7000, {{1, 100}, {6, -20}, {9, 3000}});
  const struct {
    const char* name;
    std::vector<urec40_t> records;
    Bytes last;  // expected type 41 record without its CHK, empty: not checked
    bool rebuilt;
  } cases[] = {
      {"the first record: A, T and every item verbatim", {r0},
       {0x02, 22, 41, 1, 0xA0, 0, 7, 0, 0, 0x13, 0x88, 0x81, 0, 100, 0x86, 0xFF, 0xEC, 0x89, 0x0B, 0xB8}, true},
      {"a repeat with T on its line: 7 bytes", {r0, r1, r2}, {0x02, 7, 41, 1, 0x00}, true},
      {"A up by one, T 31 past its line", {r0, r1, items40(8, 7031, {{1, 100}, {6, -20}, {9, 3000}})},
       {0x02, 7, 41, 1, 0x40 | 31}, true},
      {"small changes: id and the change", {r0, r1, items40(7, 7000, {{1, 104}, {6, -25}, {9, 3000}})},
       {0x02, 11, 41, 1, 0x00 | 0, 1, 4, 6, 0xFB}, true},
      {"an item that disappears comes back", {r0, items40(7, 6000, {{1, 100}, {9, 3000}})}, {}, false},
  };
  for (const auto& c : cases) {
    rec40_state_t enc, dec;
    rec40_reset(&enc);
    rec40_reset(&dec);
    Bytes packed, back;
    for (const urec40_t& u : c.records) {
      const Bytes r = rawRecord40(u);
      uint8_t out[255], rebuilt[255] = {};
      const uint16_t n = rec40_compress(&enc, r.data(), out, sizeof out);
      packed.assign(out, out + n);
      ASSERT_EQ(rec40_expand(&dec, out, n, rebuilt, sizeof rebuilt), REC40_OK) << c.name;
      back.assign(rebuilt, rebuilt + rebuilt[1]);
    }
    if (!c.last.empty()) {
      EXPECT_EQ(Bytes(packed.begin(), packed.end() - 2), c.last) << c.name;
    }
    EXPECT_EQ(back == rawRecord40(c.records.back()), c.rebuilt) << c.name;
  }
}

// What the type 41 record cannot rebuild (an item gone, byte 3 other than 1, one-byte items, a
// record holding more ids than one LEN can state) goes out as the record itself, which a reader's
// state does not see; difference records resume once the record can be rebuilt again.
TEST(Rec40Codec, RecordsItCannotRebuildGoOutUncompressed) {
  // 80 items, beyond the unpacked record's room: built byte by byte.
  auto wide = [](uint32_t t, uint8_t first) {
    Bytes payload = {1, 0, 1, static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                     static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)};
    for (uint8_t id = first; id < first + 80; ++id) payload.insert(payload.end(), {id, 0, id});
    return rawRecord(40, payload);
  };
  const Bytes low = wide(1000, 1), high = wide(2000, 41);
  urec40_t byte7 = items40(1, 1000, {{1, 100}, {7, 3}});
  Bytes sub2 = rawRecord40(items40(1, 1000, {{1, 100}}));
  sub2[3] = 2;
  sub2 = rawRecord(40, Bytes(sub2.begin() + 3, sub2.end() - 3));
  const struct {
    const char* name;
    std::vector<Bytes> records;
    std::vector<uint8_t> types;
  } cases[] = {
      {"an item gone, then back",
       {rawRecord40(items40(1, 1000, {{1, 100}, {2, 200}})), rawRecord40(items40(1, 2000, {{2, 200}})),
        rawRecord40(items40(1, 3000, {{1, 100}, {2, 200}}))},
       {41, 40, 41}},
      {"more ids than a LEN can state", {low, high}, {41, 40}},
      {"one-byte items", {rawRecord40(byte7)}, {40}},
      {"byte 3 not 1", {sub2}, {40}},
  };
  for (const auto& c : cases) {
    CodecEncoder enc;
    CodecReader rd;
    for (size_t k = 0; k < c.records.size(); ++k) {
      const Bytes packed = enc.encode(c.records[k]);
      EXPECT_EQ(packed[2], c.types[k]) << c.name << " #" << k;
      EXPECT_EQ(rd.expand(packed), c.records[k]) << c.name << " #" << k;
    }
  }
  // The expander itself refuses a rebuilt record beyond 255 bytes.
  rec40_state_t dec, enc;
  rec40_reset(&dec);
  rec40_reset(&enc);
  uint8_t out[255], back[255];
  uint16_t n = rec40_compress(&enc, low.data(), out, sizeof out);
  ASSERT_EQ(rec40_expand(&dec, out, n, back, sizeof back), REC40_OK);
  n = rec40_compress(&enc, high.data(), out, sizeof out);
  ASSERT_GT(n, 0);
  const rec40_state_t before = dec;
  EXPECT_EQ(rec40_expand(&dec, out, n, back, sizeof back), REC40_BAD_RECORD);
  EXPECT_EQ(std::memcmp(&before, &dec, sizeof dec), 0);
}

// A context over memory that was not cleared: initialising it empties every ring, the one of
// number 63 (carried by keys only) too, so that storing a message stays inside it.
TEST(Rec25Codec, InitialisationEmptiesEveryRing) {
  std::unique_ptr<j01_expand_t> ctx(new j01_expand_t);
  std::memset(ctx.get(), 0xFF, sizeof *ctx);
  expand_init(ctx.get());
  for (const rec25_ring_t& ring : ctx->rec25State.ring) {
    EXPECT_EQ(ring.head, 0);
    EXPECT_EQ(ring.tail, 0);
  }
  Codec25 codec;
  const Bytes key = codec.code(msg(63, 1, 1000), true);
  ctx->raw_rec.fill = static_cast<uint16_t>(key.size());
  std::memcpy(ctx->raw_rec.data, key.data(), key.size());
  uint16_t out = 0;
  uint8_t err = 0;
  expand_record(ctx.get(), 85, &out, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ctx->rec25State.ring[63].head, 1);
}
