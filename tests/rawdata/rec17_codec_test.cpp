// The record-17 codec and its alternative against the cases their layouts fix by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rawdata/rec17_codec.h"
#include "rawdata/rec17b_codec.h"
#include "rawdata/record_framing.h"
#include "tests/support/codec_records.h"

namespace {

// Pseudorange and L1 phase depend on sv, so satellites cannot be mistaken for one another, and
// move linearly with step. The L1 SNR is non-zero because a zero makes a satellite silent in a
// case below, and the L2 fields are filled when the flags announce them.
urec17_sat_t sat(uint8_t sv, uint8_t flags = 0xD1, int step = 0) {
  urec17_sat_t s{};
  s.sv = sv;
  s.flags = flags;
  s.elevation = 40;
  s.azimuth = 200;
  s.l1_snr = 45.0;
  s.pseudorange = 21000000.0 + 1000.0 * sv + 0.5 * step;
  s.l1_phase = 1000000.0 + 100.0 * sv + 3.0 * step;
  if (flags & REC17_L2_PRESENT) {
    s.l2_snr = 40.0;
    s.l2_phase = 700000.0 + 2.0 * step;
    s.l2_code_offset = 1.5;
  }
  return s;
}

// A record without satellites has 13 bytes: three of header, four of time, three of clock, two of
// CHK and the ETX. A satellite adds 20 bytes, or 29 with L2 data.
Bytes obs(double timeMs, const std::vector<urec17_sat_t>& sats, double clock = 0.25) {
  urec17_t r{};
  r.time = timeMs;
  r.clock = clock;
  for (const urec17_sat_t& s : sats) r.sat[r.sat_count++] = s;
  return rawRecord17(r);
}

// Satellites 3, 8 and 11 at step k, 1 s apart.
Bytes steady(int k, uint8_t flags = 0xD1) {
  return obs(500000.0 + 1000.0 * k, {sat(3, flags, k), sat(8, flags, k), sat(11, flags, k)});
}

// Runs either codec, with one state for the encoder and another for the decoder. Both change as
// records pass, so key must come first and each packed record be expanded in turn, or the two
// would predict from different memories.
struct Codec {
  bool alternative;
  rec17_state_t enc, dec;
  Codec(bool alt = false) : alternative(alt) {
    rec17_reset(&enc);
    rec17_reset(&dec);
  }
  Bytes key(const Bytes& r) {
    uint8_t out[REC17_MAX_LEN];
    uint16_t n = 0;
    bool ok = alternative ? rec17b_compress_key(&enc, r.data(), static_cast<uint16_t>(r.size()), out, sizeof out, &n)
                          : rec17_compress_key(&enc, r.data(), static_cast<uint16_t>(r.size()), out, sizeof out, &n);
    EXPECT_TRUE(ok);
    return Bytes(out, out + n);
  }
  Bytes diff(const Bytes& r) {
    uint8_t out[REC17_MAX_LEN];
    uint16_t n = 0;
    bool ok = alternative ? rec17b_compress(&enc, r.data(), static_cast<uint16_t>(r.size()), out, sizeof out, &n)
                          : rec17_compress(&enc, r.data(), static_cast<uint16_t>(r.size()), out, sizeof out, &n);
    EXPECT_TRUE(ok);
    return Bytes(out, out + n);
  }
  // Expands a key (first) or difference record; the rebuilt record in *back.
  uint8_t expand(const Bytes& in, bool key, Bytes* back) {
    uint8_t out[REC17_MAX_LEN] = {};
    const uint16_t n = static_cast<uint16_t>(in.size());
    // The rebuilt record may be a type 117 of over 255 bytes, which LEN alone cannot express, so
    // its length comes from rec17_frame_length.
    uint8_t e = alternative ? (key ? rec17b_expand_key : rec17b_expand)(&dec, in.data(), n, out, sizeof out, 1)
                            : (key ? rec17_expand_key : rec17_expand)(&dec, in.data(), n, out, sizeof out, 1);
    *back = e == REC17_OK ? Bytes(out, out + rec17_frame_length(out)) : Bytes();
    return e;
  }
};

struct Case {
  const char* name;
  bool alternative;
  std::vector<Bytes> records;  // the first coded as a key, the rest as difference records
  uint8_t err;                 // of the last record's expansion
  std::function<void(const Bytes& last, const Bytes& record)> check;
  std::function<void(Bytes& packed)> alter = nullptr;
};

}  // namespace

TEST(Rec17Codec, HandCases) {
  // 17 satellites of 29 bytes plus 13 bytes of framing, time and clock make 506, enough to need
  // the long record types.
  const std::vector<urec17_sat_t> many = [] {
    std::vector<urec17_sat_t> v;
    for (uint8_t sv = 1; sv <= 17; ++sv) v.push_back(sat(sv, 0xD1));
    return v;
  }();
  const Case cases[] = {
      {"the first record is a key one byte shorter", false, {steady(0)}, 0,
       [](const Bytes& k, const Bytes& r) {
         // The missing byte is the ETX. From byte 3 on the key equals the record, CHK included, so
         // the decoder can check its rebuilt record against the CHK of the original.
         EXPECT_EQ(k.size(), r.size() - 1);
         EXPECT_EQ(k[1], r[1] - 1);
         EXPECT_EQ(k[2], 69);
         EXPECT_TRUE(std::equal(k.begin() + 3, k.end(), r.begin() + 3));
       }},
      {"one second later: flags as last, no list, time code 2 (1000 ms)", false, {steady(0), steady(1)}, 0,
       [](const Bytes& d, const Bytes&) {
         // In d[3], bit 7 announces a satellite list, bits 6-5 are the time code and bits 1-0 the
         // flags mode: 0 verbatim, 1 as last, 2 adds 0xD8, 3 compact. The time step comes next,
         // here 0x03E8 = 1000.
         EXPECT_EQ(d[2], 68);
         EXPECT_EQ(d[3] & 0x80, 0);
         EXPECT_EQ(d[3] & 0x03, 1);
         EXPECT_EQ((d[3] >> 5) & 3, 2);
         EXPECT_EQ(d[4], 0x03);
         EXPECT_EQ(d[5], 0xE8);
       }},
      {"a rising satellite carries the list and flags", false,
       {steady(0, 0xD8), obs(501000, {sat(3, 0xD8, 1), sat(8, 0xD8, 1), sat(11, 0xD8, 1), sat(30, 0xD8)})},
       0,
       [](const Bytes& d, const Bytes&) {
         EXPECT_EQ(d[3] & 0x80, 0x80);
         EXPECT_EQ(d[3] & 0x03, 3) << "0xD8 with status 0 is compact";
       }},
      {"a rising satellite whose flags are not compact", false,
       {steady(0), obs(501000, {sat(3, 0xD1, 1), sat(8, 0xD1, 1), sat(11, 0xD1, 1), sat(30, 0xD1)})}, 0,
       [](const Bytes& d, const Bytes&) {
         EXPECT_EQ(d[3] & 0x80, 0x80);
         EXPECT_EQ(d[3] & 0x03, 0);
       }},
      {"a Doppler the record does not carry fails the checksum", false,
       {steady(0), [] {
          // Apart from this Doppler the record is steady(1), so the 2.5 alone causes the mismatch:
          // the decoder rebuilds the satellite without it, while the CHK sent is that of the full
          // record.
          urec17_sat_t s = sat(3, 0xD1, 1);
          s.doppler = 2.5;
          return obs(501000, {s, sat(8, 0xD1, 1), sat(11, 0xD1, 1)});
        }()},
       REC17_BAD_CHECKSUM, nullptr},
      {"an altered CHK", false, {steady(0), steady(1)}, REC17_BAD_CHECKSUM, nullptr,
       [](Bytes& d) { d.back() ^= 1; }},
      {"an empty record after an empty one: 6 bytes", false, {obs(500000, {}), obs(500000, {})}, 0,
       [](const Bytes& d, const Bytes& r) {
         // No list, time code 0 and flags mode 1 leave a single byte, 0x01, between the type and
         // the CHK, which is bytes 10 and 11 of the 13-byte record.
         EXPECT_EQ(d, (Bytes{0x02, 0x06, 0x44, 0x01, r[10], r[11]}));
       }},
      {"a list that empties is a count byte 0", false, {steady(0), obs(501000, {})}, 0,
       [](const Bytes& d, const Bytes&) {
         EXPECT_EQ(d[3] & 0x80, 0x80);
         EXPECT_EQ(d.size(), 4u + 2 + 1 + 2) << "header, time, list count, CHK";
         EXPECT_EQ(d[6], 0);
       }},
      {"a long difference record is type 76", false, {obs(500000, {}), obs(501000, many)}, 0,
       [](const Bytes& d, const Bytes& r) {
         // For the long types LEN holds the frame length less 256.
         EXPECT_EQ(r[2], 117);
         EXPECT_EQ(d[2], 76);
         EXPECT_GT(d.size(), 255u);
         EXPECT_EQ(d[1], d.size() - 256);
       }},
      {"flags the compact byte cannot rebuild go verbatim", false, {steady(0), steady(1, 0x12)}, 0,
       [](const Bytes& d, const Bytes&) { EXPECT_EQ(d[3] & 0x03, 0); }},
      {"a last record with a silent satellite: the list is carried", false,
       {[] {
          // Both records hold satellites 3, 8 and 11, so it is this zero SNR that keeps the later
          // one from reusing the list.
          urec17_sat_t s = sat(8, 0xD1);
          s.l1_snr = 0;
          return obs(500000, {sat(3), s, sat(11)});
        }(),
        steady(1)},
       0, [](const Bytes& d, const Bytes&) { EXPECT_EQ(d[3] & 0x80, 0x80); }},
      {"alternative key 67 keeps LEN and ETX", true, {steady(0)}, 0,
       [](const Bytes& k, const Bytes& r) {
         Bytes want = r;
         want[2] = 67;
         EXPECT_EQ(k, want);
       }},
      {"alternative key 75 of a record 117", true, {obs(500000, many)}, 0,
       [](const Bytes& k, const Bytes& r) {
         EXPECT_EQ(r[2], 117);
         EXPECT_EQ(k[2], 75);
         EXPECT_EQ(k.size(), r.size());
       }},
      {"alternative: a record without its ETX", true, {steady(0), steady(1)}, REC17_NO_ETX, nullptr,
       [](Bytes& d) { d.back() = 0; }},
  };
  for (const Case& c : cases) {
    Codec codec(c.alternative);
    Bytes packed, back;
    for (size_t k = 0; k < c.records.size(); ++k) {
      packed = k == 0 ? codec.key(c.records[k]) : codec.diff(c.records[k]);
      if (k + 1 == c.records.size() && c.alter) c.alter(packed);
      uint8_t e = codec.expand(packed, k == 0, &back);
      if (k + 1 < c.records.size()) {
        ASSERT_EQ(e, 0) << c.name;
      } else {
        EXPECT_EQ(e, c.err) << c.name;
      }
    }
    // The framer must find the length the encoder gave, in altered records too, as alter touches
    // just their last byte.
    ASSERT_EQ(record_frame_length(packed.data()), packed.size()) << c.name;
    if (c.err == 0) {
      EXPECT_EQ(back, c.records.back()) << c.name;
    }
    if (c.check) c.check(packed, c.records.back());
  }
}

// The alternative codec's C2: pseudorange code at least 1 (bits 6-5), L1 phase (4-2), Doppler
// (1-0); a linear Doppler is predicted and costs nothing.
TEST(Rec17Codec, AlternativeRangeGroup) {
  Codec codec(true);
  auto rec = [](int k) {
    urec17_sat_t s = sat(3, 0xD0, k);
    // Undoes the step that sat() adds, so the pseudorange stands still: its change is 0, yet the
    // minimum code 1 still costs one byte, 0x00.
    s.pseudorange = 21003000.0;
    s.doppler = 100.0 + 2.0 * k;
    return obs(500000.0 + 1000 * k, {s});
  };
  Bytes back;
  ASSERT_EQ(codec.expand(codec.key(rec(0)), true, &back), 0);
  // The second record gives both states the slopes of phase and Doppler (2 per step), so that the
  // third, with Doppler 104, is predicted.
  ASSERT_EQ(codec.expand(codec.diff(rec(1)), false, &back), 0);
  const Bytes d = codec.diff(rec(2));
  ASSERT_EQ(codec.expand(d, false, &back), 0);
  EXPECT_EQ(back, rec(2));
  // STX LEN 66 header, C1, C2, pseudorange 00, CHK ETX: time, phase and Doppler predicted.
  EXPECT_EQ(d[3], 0x01);
  const uint8_t c2 = d[5];
  EXPECT_EQ((c2 >> 5) & 3, 1);
  EXPECT_EQ((c2 >> 2) & 7, 0);
  EXPECT_EQ(c2 & 3, 0);
  EXPECT_EQ(d[6], 0x00);
  EXPECT_EQ(d.size(), 10u);
  EXPECT_EQ(d.back(), 0x03);
}

// The encoder's entry: the 256-byte record 117, whose type-77 key the framer would take as 511
// bytes, goes out as the alternative key 75 and expands; a record without its key is refused.
TEST(Rec17Codec, EncoderEntryKeysWhatItCannotDifference) {
  // 7 * 29 + 2 * 20 + 13 = 256. The type-77 key drops the ETX, which makes LEN 255, and the framer
  // adds 256 to that.
  std::vector<urec17_sat_t> sats;
  for (uint8_t sv = 1; sv <= 7; ++sv) sats.push_back(sat(sv, 0xD1));
  sats.push_back(sat(20, 0xD0));
  sats.push_back(sat(21, 0xD0));
  const Bytes r256 = obs(500000, sats);
  ASSERT_EQ(r256.size(), 256u);
  rec17_state_t st;
  rec17_reset(&st);
  uint8_t out[REC17_MAX_LEN];
  uint16_t n = 0;
  ASSERT_TRUE(rec17_compress_key(&st, r256.data(), 256, out, sizeof out, &n));
  EXPECT_EQ(n, 255);
  EXPECT_EQ(record_frame_length(out), 511) << "what a reader would take it for";

  CodecEncoder enc;
  const Bytes packed = enc.encode(r256);
  ASSERT_EQ(packed[2], 75);
  ASSERT_EQ(record_frame_length(packed.data()), packed.size());
  CodecReader rd;
  EXPECT_EQ(rd.expand(packed), r256);
  // From a block of stripped records, which loses its last two bytes (CHK and ETX here).
  const Bytes back = rd.expand(rawRestoredFromStripped(packed), nullptr, true);
  ASSERT_EQ(back.size(), r256.size());
  // Stripping costs part of the CHK, so the comparison ends before CHK and ETX, and the ETX is
  // checked by itself.
  EXPECT_TRUE(std::equal(back.begin(), back.end() - 3, r256.begin()));
  EXPECT_EQ(back.back(), 0x03);

  // Without the key of the record before it, a difference record is refused.
  CodecEncoder enc2;
  // The result is dropped on purpose: enc2 moves on to differences while the reader below never
  // sees the key.
  enc2.encode(steady(0));
  const Bytes d = enc2.encode(steady(1));
  ASSERT_EQ(d[2], 68);
  uint8_t err = 0;
  CodecReader late;
  EXPECT_TRUE(late.expand(d, &err).empty());
  EXPECT_EQ(err, J01_BAD_TYPE);
}

namespace {

// Starting from -1 extends the sign: FF FE gives -1 * 256 + 255 = -1, then -1 * 256 + 254 = -2.
int64_t be(const uint8_t* b, int n) {
  int64_t v = (b[0] & 0x80) ? -1 : 0;
  for (int i = 0; i < n; ++i) v = v * 256 + b[i];
  return v;
}

// Matches an arithmetic shift by 2 for negative values: -5 gives -((5 + 3) / 4) = -2, where -5 / 4
// would give -1.
int64_t shr2(int64_t v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); }  // floor division by 4

}  // namespace

// The predictions of the state, checked against the same rules in plain 64-bit arithmetic:
// pseudorange rate (rate >> 2) + 3 ((cur - last) >> 2), L1 phase acceleration from the second
// difference, both starting from zero memory at the key.
TEST(Rec17Codec, PredictionsFollowTheRateAndAccelerationRules) {
  // Raw field units, 2^-7 for pseudorange and 2^-15 for phase. The steps are uneven (700, 800,
  // 500, 900), so rate and acceleration keep changing.
  const int64_t pr[] = {2688000000, 2688000700, 2688001500, 2688002000, 2688002900};
  const int64_t ph[] = {32768000000, 32768090000, 32768190000, 32768280000, 32768390000};
  Codec codec;
  int64_t rate = 0, acc = 0, prev = 0;
  for (int k = 0; k < 5; ++k) {
    urec17_sat_t s = sat(3, 0xD0);
    s.pseudorange = std::ldexp(static_cast<double>(pr[k]), -7);
    s.l1_phase = std::ldexp(static_cast<double>(ph[k]), -15);
    const Bytes r = obs(500000.0 + 1000 * k, {s});
    Bytes back;
    ASSERT_EQ(codec.expand(k == 0 ? codec.key(r) : codec.diff(r), k == 0, &back), 0) << k;
    ASSERT_EQ(back, r) << k;
    if (k == 0) continue;
    // At k = 1 the rate is 3 * (700 >> 2) = 525; at k = 2 it is 131 + 3 * 200 = 731, so the next
    // pseudorange is predicted as 2688001500 + 731 = 2688002231.
    rate = shr2(rate) + 3 * shr2(pr[k] - pr[k - 1]);
    acc = shr2(acc) + 3 * shr2(ph[k] - 2 * ph[k - 1] + prev);
    prev = ph[k - 1];
    const rec17_slot_t& p = codec.dec.pred.slot[0];
    // The values exceed 2^31 and be() reads them as negative, so both sides are cut to 32 bits.
    EXPECT_EQ(be(p.pseudorange, 4) & 0xFFFFFFFF, (pr[k] + rate) & 0xFFFFFFFF) << k;
    EXPECT_EQ(be(p.l1_phase, 6), ph[k] + (ph[k] - ph[k - 1]) + acc) << k;
    // Encoder and decoder must hold the same predictions byte for byte, or the next difference
    // would be added to the wrong base.
    EXPECT_EQ(std::memcmp(&codec.dec.pred, &codec.enc.pred, sizeof codec.dec.pred), 0) << k;
  }
}

// Flags mode 2, which the compressor never writes: every satellite's flag byte gains 0xD8 and its
// status becomes 0.
TEST(Rec17Codec, FlagsModeTwoSetsTheFlagBits) {
  const Bytes r0 = steady(0, 0xD0), r1 = steady(1, 0xD0);
  Codec codec;
  Bytes back;
  ASSERT_EQ(codec.expand(codec.key(r0), true, &back), 0);
  Bytes d = codec.diff(r1);
  ASSERT_EQ(d[3] & 3, 1);
  d[3] = static_cast<uint8_t>((d[3] & ~3) | 2);
  Bytes want = r1;
  // Satellites start at byte 10, take 20 bytes each without L2 data and have their flags second:
  // bytes 11, 31 and 51.
  for (int i = 0; i < 3; ++i) want[10 + 20 * i + 1] = 0xD8;
  want = rawRecord(17, Bytes(want.begin() + 3, want.end() - 3));
  // The new flags change the CHK. The difference record ends in its CHK, without ETX, so its last
  // two bytes take the two that stand before the ETX in want.
  d[d.size() - 2] = want[want.size() - 3];
  d[d.size() - 1] = want[want.size() - 2];
  ASSERT_EQ(codec.expand(d, false, &back), 0);
  EXPECT_EQ(back, want);
}
