/*
 * Converts hand-built records 27, 17, 29 and 11 into one another, filters a record 27 by satellite
 * system, and compares structures, lengths and headers with values worked out by hand. Small
 * builders assemble a zeroed source, append satellites and signals, and the tests pass it to a
 * converter that fills a caller-owned destination, writes the optional header and returns the
 * record length. The slip counter test depends on calling the converter epoch after epoch. The
 * last test sends converted records through the encoder and back from disk, with the library
 * opened before and closed after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "rawdata/library_control.h"
#include "rawdata/record_converters.h"
#include "tests/support/encoder_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

// The same motion shifts each carrier in proportion to its frequency, so an L1 Doppler times
// 1227.6 / 1575.42, about 0.779, is the L2 Doppler.
constexpr double kL2Ratio = 1227.6 / 1575.42;

// Strength is in tenths of a dB-Hz: 450 means 45.0. The lock counter and anything else not passed
// in stay zero.
urec27_signal_t signal27(uint8_t type, uint8_t byte2, uint16_t strength, double range,
                         double phase, float doppler, uint8_t flags) {
  urec27_signal_t g{};
  g.length = 27;
  g.type = type;
  g.byte2 = byte2;
  g.strength = strength;
  g.range = range;
  g.phase = phase;
  g.doppler = doppler;
  g.flags = flags;
  return g;
}

// Appends at sat_count and advances it, so the record must start zeroed, as newRec27 leaves it.
// byte5 and byte6 are derived from sv (sv 3 gives 13 and 106), so a converter that mixed up two
// satellites would show in the comparisons.
void addSat27(urec27_t* r, uint8_t sv, uint8_t system, std::vector<urec27_signal_t> sigs,
              uint8_t byte7 = 2) {
  urec27_sat_t& s = r->sat[r->sat_count++];
  s.length = 10;
  s.sv = sv;
  s.system = system;
  s.byte5 = static_cast<uint16_t>(10 + sv);
  s.byte6 = static_cast<uint16_t>(2 * sv + 100);
  s.byte7 = byte7;
  s.signal_count = static_cast<uint8_t>(sigs.size());
  for (size_t j = 0; j < sigs.size(); ++j) s.sig[j] = sigs[j];
}

// Held on the heap and owned by the caller. The clock 0.125 is a power of two, exact in a float,
// which lets the round trip compare it with plain equality.
std::unique_ptr<urec27_t> newRec27() {
  auto r = std::make_unique<urec27_t>();
  std::memset(r.get(), 0, sizeof *r);
  r->header_length = 17;
  r->week = 2200;
  r->time = 345678000;
  r->clock = 0.125f;
  return r;
}

// Time and satellite count stay zero, for the converter or the test to fill in.
std::unique_ptr<urec17_t> newRec17() {
  auto r = std::make_unique<urec17_t>();
  std::memset(r.get(), 0, sizeof *r);
  return r;
}

// A GPS satellite with L1 and L2 (byte 2 = 2) in the form a record 17 can carry: the L2 Doppler is
// the L1 Doppler scaled to L2 and the L2 half-cycle flag follows the L1 one.
void addGps(urec27_t* r, uint8_t sv, uint8_t l1Flags, uint8_t byte7) {
  // Fractions are multiples of 1/8, exact in binary, so the L2 minus L1 range is exact too: sv 3
  // gives 3.5 + 0.375 = 3.875.
  const double pr = 20000000.0 + sv * 1000.25;
  const float dop = static_cast<float>(-1234.5 + sv);
  const bool hasDoppler = l1Flags & REC27_SIG_DOPPLER;
  addSat27(r, sv, 0,
           {signal27(0, 0, static_cast<uint16_t>(400 + sv), pr, 105000000.5 + sv, dop, l1Flags),
            signal27(1, 2, static_cast<uint16_t>(350 + sv * 10 - sv % 10), pr + 3.5 + sv / 8.0,
                     82000000.25 + sv, hasDoppler ? static_cast<float>(dop * kL2Ratio) : 0.0f,
                     static_cast<uint8_t>(0x07 | (l1Flags & REC27_SIG_HALF_CYCLE)))},
           byte7);
}

}  // namespace

// The GLONASS satellite sits between GPS ones on purpose: it has to be dropped without leaving a
// gap, so the three GPS satellites come out adjacent in record 17.
TEST(RecordConverters, Rec27ToRec17AndBackKeepsTheGpsFields) {
  auto src = newRec27();
  addGps(src.get(), 3, 0x07, 2);
  addSat27(src.get(), 12, 2, {signal27(0, 0, 300, 21000000.0, 1.0, 5.0f, 0x07)});  // GLONASS
  addGps(src.get(), 17, 0x03 | REC27_SIG_LOCK_LOST | REC27_SIG_HALF_CYCLE, 6);  // no Doppler
  addGps(src.get(), 31, 0x07 | REC27_SIG_HALF_CYCLE, 2);

  urec_header_t h17{}, h27{};
  auto mid = newRec17();
  // 21 bytes before the satellites, then 48 for each satellite and 24 more for its L2 part: 21 + 3
  // * 72 = 237.
  ASSERT_EQ(convert_rec27_to_rec17(&h17, src.get(), mid.get(), 0), 21 + 3 * (48 + 24));
  EXPECT_EQ(h17.start, 0x74);
  EXPECT_EQ(h17.type, 17);
  EXPECT_EQ(h17.len_lo + 256 * h17.len_hi, 21 + 3 * 72);
  ASSERT_EQ(mid->sat_count, 3);
  EXPECT_EQ(mid->sat[1].status & REC17_NOT_DERIVED, REC17_NOT_DERIVED);  // no Doppler in the source
  EXPECT_EQ(mid->sat[1].doppler, 0.0);

  auto back = newRec27();
  // Record 17 holds no week here, so the caller supplies it. The length is 21 + 3 * (10 + 2 * 27)
  // = 213.
  ASSERT_EQ(convert_rec17_to_rec27(2200, &h27, mid.get(), back.get()), 21 + 3 * (10 + 2 * 27));
  EXPECT_EQ(h27.type, 27);
  EXPECT_EQ(back->week, 2200);
  EXPECT_EQ(back->time, src->time);
  EXPECT_EQ(back->clock, src->clock);
  ASSERT_EQ(back->sat_count, 3);
  // Source positions of the GPS satellites; index 1 is the dropped GLONASS one, so back->sat[1] is
  // compared with src->sat[2].
  const int gps[] = {0, 2, 3};
  for (int i = 0; i < 3; ++i) {
    const urec27_sat_t& a = src->sat[gps[i]];
    const urec27_sat_t& b = back->sat[i];
    SCOPED_TRACE(static_cast<int>(a.sv));
    EXPECT_EQ(b.sv, a.sv);
    EXPECT_EQ(b.system, 0);
    EXPECT_EQ(b.byte5, a.byte5);
    EXPECT_EQ(b.byte6, a.byte6);
    EXPECT_EQ(b.byte7, a.byte7);
    ASSERT_EQ(b.signal_count, 2);
    for (int j = 0; j < 2; ++j) {
      SCOPED_TRACE(j);
      const urec27_signal_t &ga = a.sig[j], &gb = b.sig[j];
      EXPECT_EQ(gb.type, ga.type);
      EXPECT_EQ(gb.byte2, ga.byte2);
      // L2 range is carried as an offset from the L1 range and added back, hence a tolerance
      // instead of equality.
      EXPECT_NEAR(gb.range, ga.range, 1e-6);
      EXPECT_EQ(gb.phase, ga.phase);
      EXPECT_NEAR(gb.doppler, ga.flags & REC27_SIG_DOPPLER ? ga.doppler : 0.0f, 1e-3);
      // Just these three bits are compared; the remaining flag bits are not required to survive
      // the trip.
      const uint8_t carried = REC27_SIG_DOPPLER | REC27_SIG_LOCK_LOST | REC27_SIG_HALF_CYCLE;
      EXPECT_EQ(gb.flags & carried, ga.flags & carried) << int(gb.flags) << " " << int(ga.flags);
    }
    EXPECT_EQ(b.sig[0].strength, a.sig[0].strength);
    // L2 strength comes back in whole dB-Hz: the record-17 L2 SNR is taken truncated.
    EXPECT_EQ(b.sig[1].strength, a.sig[1].strength / 10 * 10);
  }
}

// Choice 0 takes candidate 0 or nothing, and 1 takes candidate 1 or nothing. Choices 2 and 3
// prefer candidate 0 and 1 respectively but fall back to the other when it is absent. An unlisted
// choice such as 7 gives no L2 at all.
TEST(RecordConverters, Rec27ToRec17PicksTheL2SignalByChoice) {
  // Candidate 0 is the L2 signal with byte 2 = 2 (strength 200), candidate 1 any other (300).
  struct Case {
    bool cand0, cand1;
    uint8_t choice;
    double snr;  // 0: no L2
  } cases[] = {
      {true, true, 0, 20}, {true, true, 1, 30}, {true, true, 2, 20}, {true, true, 3, 30},
      {false, true, 0, 0}, {false, true, 1, 30}, {false, true, 2, 30}, {false, true, 3, 30},
      {true, false, 0, 20}, {true, false, 1, 0}, {true, false, 2, 20}, {true, false, 3, 20},
      {true, true, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cand0 << c.cand1 << " choice " << int(c.choice));
    auto src = newRec27();
    // L1 is always present, and the candidates lie 2 and 4 above its range, so the resulting code
    // offset tells which one was picked, independently of the SNR.
    std::vector<urec27_signal_t> sigs = {signal27(0, 0, 450, 2e7, 1e8, 0, 0x03)};
    if (c.cand0) sigs.push_back(signal27(1, 2, 200, 2e7 + 2, 7e7, 0, 0x03));
    if (c.cand1) sigs.push_back(signal27(1, 9, 300, 2e7 + 4, 8e7, 0, 0x0B));
    addSat27(src.get(), 5, 0, sigs);
    auto dst = newRec17();
    const int16_t len = convert_rec27_to_rec17(nullptr, src.get(), dst.get(), c.choice);
    const urec17_sat_t& p = dst->sat[0];
    EXPECT_EQ(p.l2_snr, c.snr);
    // Without L2 the satellite takes 48 bytes instead of 72, so the length shows whether the L2
    // part was counted.
    EXPECT_EQ(len, c.snr ? 21 + 72 : 21 + 48);
    EXPECT_EQ(p.flags & REC17_L2_PRESENT, c.snr ? REC17_L2_PRESENT : 0);
    if (c.snr == 20) {
      EXPECT_EQ(p.l2_code_offset, 2.0);
      EXPECT_EQ(p.status & 0x06, 0x04);  // byte 2 = 2
    }
    if (c.snr == 30) {
      EXPECT_EQ(p.l2_code_offset, 4.0);
      EXPECT_EQ(p.status & 0x06, 0x06);  // byte 2 = 9
      EXPECT_EQ(p.flags & REC17_L2_SLIP, REC17_L2_SLIP);
    }
    EXPECT_EQ(p.mark, 3);
  }
}

// With no GPS satellite the result is still a valid record of 21 bytes and zero satellites,
// distinct from the 0 returned for a null source.
TEST(RecordConverters, Rec27ToRec17WithoutGpsIsEmptyAndKeepsTheFirst24) {
  auto src = newRec27();
  addSat27(src.get(), 4, 2, {signal27(0, 0, 300, 2e7, 1, 0, 3)});
  auto dst = newRec17();
  urec_header_t h{};
  EXPECT_EQ(convert_rec27_to_rec17(&h, src.get(), dst.get(), 0), 21);
  EXPECT_EQ(h.len_lo, 21);
  EXPECT_EQ(dst->sat_count, 0);

  // 30 GPS blocks: the destination holds 24; the first 24 are kept.
  auto many = newRec27();
  for (uint8_t sv = 1; sv <= 30; ++sv)
    addSat27(many.get(), sv, 0, {signal27(0, 0, 300, 2e7, 1, 0, 3)});
  // The length counts the kept satellites, not the offered ones: 21 + 24 * 48 = 1173.
  EXPECT_EQ(convert_rec27_to_rec17(nullptr, many.get(), dst.get(), 0), 21 + 24 * 48);
  ASSERT_EQ(dst->sat_count, 24);
  EXPECT_EQ(dst->sat[23].sv, 24);
  EXPECT_EQ(convert_rec27_to_rec17(nullptr, nullptr, dst.get(), 0), 0);
}

// Lock counters belong to one satellite and one signal: each steps by one when that signal's slip
// flag is set and otherwise holds its value across calls.
TEST(RecordConverters, Rec17ToRec27SignalsAndSlipCounters) {
  auto src = newRec17();
  src->time = 1000;
  src->sat_count = 3;
  // sv 8 with L2; sv 40 (not GPS) and sv 200 without L2.
  const uint8_t svs[] = {8, 40, 200};
  for (int i = 0; i < 3; ++i) {
    urec17_sat_t& p = src->sat[i];
    p.sv = svs[i];
    p.flags = i == 0 ? REC17_L2_PRESENT : 0;
    p.l1_snr = 45.25;
    p.l2_snr = 38.75;
    p.pseudorange = 2.2e7;
    p.l2_code_offset = -1.5;
    p.doppler = 1575.42;
  }
  auto dst = newRec27();
  std::vector<uint8_t> l1Lock[3], l2Lock;
  // Epochs: no slip, L1 slips on sv 40 only, L1 and L2 slips on sv 8, no slip.
  const uint8_t flags8[] = {0, 0, REC17_L1_SLIP | REC17_L2_SLIP, 0};
  const uint8_t flags40[] = {0, REC17_L1_SLIP, 0, 0};
  for (int epoch = 0; epoch < 4; ++epoch) {
    src->sat[0].flags = REC17_L2_PRESENT | flags8[epoch];
    src->sat[1].flags = flags40[epoch];
    src->sat[2].flags = REC17_L1_SLIP;  // every epoch
    // Three satellites with one signal take 10 + 27 = 37 bytes each, and the L2 signal of sv 8
    // adds another 27.
    ASSERT_EQ(convert_rec17_to_rec27(2100, nullptr, src.get(), dst.get()), 21 + 3 * 37 + 27);
    for (int i = 0; i < 3; ++i) l1Lock[i].push_back(dst->sat[i].sig[0].lock);
    l2Lock.push_back(dst->sat[0].sig[1].lock);
  }
  // The first epoch's values serve as the baseline, so no starting value is assumed; sv 200 has
  // already slipped by then. The casts below let an expected value wrap from 255 to 0 as the 8-bit
  // counter does.
  const uint8_t a = l1Lock[0][0], b = l1Lock[1][0], c = l1Lock[2][0], d = l2Lock[0];
  using V = std::vector<uint8_t>;
  EXPECT_EQ(l1Lock[0], (V{a, a, uint8_t(a + 1), uint8_t(a + 1)}));
  EXPECT_EQ(l1Lock[1], (V{b, uint8_t(b + 1), uint8_t(b + 1), uint8_t(b + 1)}));
  EXPECT_EQ(l1Lock[2], (V{c, uint8_t(c + 1), uint8_t(c + 2), uint8_t(c + 3)}));
  EXPECT_EQ(l2Lock, (V{d, d, uint8_t(d + 1), uint8_t(d + 1)}));

  const urec27_sat_t& s = dst->sat[0];
  EXPECT_EQ(s.system, 0);
  EXPECT_EQ(dst->sat[1].system, 1);
  EXPECT_EQ(s.signal_count, 2);
  EXPECT_EQ(dst->sat[1].signal_count, 1);
  // L1 keeps tenths, 45.25 becoming 452, while L2 is cut to whole dB-Hz first, 38.75 becoming 380.
  EXPECT_EQ(s.sig[0].strength, 452);
  EXPECT_EQ(s.sig[1].strength, 380);
  EXPECT_EQ(s.sig[1].range, 2.2e7 - 1.5);
  EXPECT_EQ(s.sig[0].flags, 0x07);
  EXPECT_EQ(s.sig[1].flags, 0x07);
  EXPECT_FLOAT_EQ(s.sig[1].doppler, 1227.6f);  // 1 ppm of L1 becomes 1 ppm of L2
  EXPECT_EQ(dst->header_length, 17);
  EXPECT_EQ(dst->week, 2100);
}

// Angles go from degrees to half-turns: 45 / 180 = 0.25 and -90 / 180 = -0.5.
TEST(RecordConverters, Rec29ToRec11FieldMap) {
  urec29_t src{};
  src.time = 432000500;
  src.value[0] = 45.0;   // latitude, degrees
  src.value[1] = -90.0;  // longitude
  src.value[2] = 250.5;
  src.value[3] = 1.5, src.value[4] = -2.5, src.value[5] = 3.25;
  src.value7 = 1.0f;   // receiver clock, ms
  src.value8 = 1.0f;   // drift, ppm
  src.horizontal = 2.5f;
  src.count = 4;
  src.count2 = 3;
  // Bit 0x02 of the third byte marks an entry in use, so sv 7 is skipped. The entry whose second
  // byte is 2 is renumbered by adding 51, giving 12 + 51 = 63.
  const uint8_t entries[4][3] = {{5, 0, 0x02}, {7, 0, 0x00}, {12, 2, 0x03}, {20, 0, 0x02}};
  std::memcpy(src.sat, entries, sizeof entries);
  urec11_t dst{};
  urec_header_t h{};
  ASSERT_EQ(convert_rec29_to_rec11(&h, &src, &dst), 82 + 6);
  EXPECT_EQ(h.start, 0x74);
  EXPECT_EQ(h.len_lo, 88);
  EXPECT_EQ(h.len_hi, 0);
  EXPECT_EQ(h.type, 11);
  EXPECT_EQ(dst.latitude, 0.25);
  EXPECT_EQ(dst.longitude, -0.5);
  EXPECT_EQ(dst.height, 250.5);
  EXPECT_DOUBLE_EQ(dst.value4, 299792.458);  // 1 ms of clock is 299792.458 m
  EXPECT_NEAR(dst.value5, 1575.42, 1e-9);    // 1 ppm of the L1 frequency, in cycles per second
  EXPECT_EQ(dst.quality, 2.5);
  EXPECT_EQ(dst.value7, 1.5);
  EXPECT_EQ(dst.value8, -2.5);
  EXPECT_EQ(dst.value9, 3.25);
  EXPECT_EQ(dst.time, 432000500u);
  ASSERT_EQ(dst.count, 3);
  EXPECT_EQ(std::vector<uint8_t>(dst.list1, dst.list1 + 3), (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(std::vector<uint8_t>(dst.list2, dst.list2 + 3), (std::vector<uint8_t>{5, 63, 20}));

  // No entry in use: empty lists, the count still count 2. More than 32: the first 32.
  for (auto& e : src.sat) e[2] = 0;
  // The count follows count2, capped at 32, and not the number of entries in use, so the length is
  // 82 + 2 * 32 even though the lists are empty.
  src.count2 = 40;
  ASSERT_EQ(convert_rec29_to_rec11(nullptr, &src, &dst), 82 + 64);
  EXPECT_EQ(dst.count, 32);
  EXPECT_EQ(dst.list2[0], 0);
  EXPECT_EQ(convert_rec29_to_rec11(nullptr, &src, nullptr), 0);
}

// The four inputs combine into one byte. With kind and byte14 zero the result is byte12 - 1: 1, 3
// and 4 give 0, 2 and 3. A byte12 of 0 does not wrap below zero, as the last row shows. Setting
// byte7 does not raise the top bit in every case: the kind 4 row has it, the last row does not.
TEST(RecordConverters, Rec29ToRec11PositionType) {
  struct Case {
    uint8_t byte12, kind, byte14, byte7, type;
  } cases[] = {
      {1, 0, 0, 0, 0x00}, {3, 0, 0, 0, 0x02}, {4, 0, 0, 0, 0x03}, {5, 5, 0, 0, 0x45},
      {5, 6, 0, 0, 0x4D}, {5, 3, 0, 0, 0x44}, {5, 4, 0, 1, 0xCC}, {9, 1, 0, 0, 0x10},
      {3, 2, 0, 0, 0x52}, {4, 7, 3, 0, 0x33}, {0, 0, 3, 1, 0x20},
  };
  for (const Case& c : cases) {
    urec29_t src{};
    src.byte12 = c.byte12, src.kind = c.kind, src.byte14 = c.byte14, src.byte7 = c.byte7;
    urec11_t dst{};
    convert_rec29_to_rec11(nullptr, &src, &dst);
    EXPECT_EQ(dst.position_type, c.type) << int(c.byte12) << " " << int(c.kind) << " "
                                         << int(c.byte14) << " " << int(c.byte7);
  }
}

// Bit n of the mask keeps system n: 0x0A is bits 1 and 3, which leaves sv 4 of system 3 and sv 3
// of system 1. Survivors close up in place and keep their order.
TEST(RecordConverters, FilterKeepsTheSystemsOfTheMask) {
  struct Case {
    uint8_t mask;
    std::vector<uint8_t> svs;
  } cases[] = {
      {0x00, {}}, {0x01, {1, 9}}, {0x04, {2, 7}}, {0x05, {1, 2, 7, 9}}, {0x0A, {3, 4}},
      {0x0F, {1, 2, 3, 4, 7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mask));
    auto r = newRec27();
    r->flags = REC27_HDR_SUBLIST;
    r->sublist.group_length = 12;
    const uint8_t sv[] = {1, 2, 3, 4, 7, 9}, sys[] = {0, 2, 1, 3, 2, 0};
    for (int i = 0; i < 6; ++i) {
      // Signal counts alternate between 1 and 2, and the first signal is 28 bytes long instead of
      // 27, so a length computed from a fixed signal size would not match.
      std::vector<urec27_signal_t> sigs(1 + i % 2, signal27(0, 0, 300, 2e7, 1, 0, 3));
      sigs[0].length = 28;
      addSat27(r.get(), sv[i], sys[i], sigs);
    }
    urec_header_t h{0x74, 0, 0, 27};
    const uint16_t len = filter_rec27_systems(&h, r.get(), c.mask);
    std::vector<uint8_t> kept;
    // Header 4, fixed part 17 and sub-list 12 remain even when every satellite is removed. Mask
    // 0x01 keeps sv 1 with one signal and sv 9 with two: 33 + 38 + 65 = 136.
    uint16_t want = 4 + 17 + 12;
    for (int i = 0; i < r->sat_count; ++i) {
      kept.push_back(r->sat[i].sv);
      want = uint16_t(want + 10 + 28 + 27 * (r->sat[i].signal_count - 1));
      // Looks the system up by sv, which catches a block moved only in part.
      EXPECT_EQ(r->sat[i].system, sys[std::find(sv, sv + 6, r->sat[i].sv) - sv]);
    }
    EXPECT_EQ(kept, c.svs);
    EXPECT_EQ(len, want);
    EXPECT_EQ(h.len_lo + 256 * h.len_hi, want);
    EXPECT_EQ(r->sublist.group_length, 12);
    EXPECT_EQ(r->sat[r->sat_count].sv, 0);  // blocks beyond the count are cleared
  }
}

// What the converters give (structure and header) goes to the encoder like any unpacked record:
// the file it writes reads back with the converted values, within the raw records' scales.
TEST(RecordConverters, ResultsGoToTheEncoder) {
  lib_open();
  urec29_t r29{};
  r29.time = 432000000;
  r29.value[0] = 45.0, r29.value[1] = -90.0, r29.value[2] = 250.5;
  r29.value7 = 0.5f;
  r29.horizontal = 1.5f;
  r29.count = 2, r29.count2 = 2;
  const uint8_t entries[2][3] = {{5, 0, 0x02}, {12, 2, 0x02}};
  std::memcpy(r29.sat, entries, sizeof entries);
  urec11_t r11{};
  urec_header_t h11{};
  convert_rec29_to_rec11(&h11, &r29, &r11);

  auto src = newRec27();
  addGps(src.get(), 3, 0x07 | REC27_SIG_HALF_CYCLE, 2);
  addGps(src.get(), 9, 0x07 | REC27_SIG_HALF_CYCLE, 6);
  auto r17 = newRec17();
  urec_header_t h17{}, h27{};
  convert_rec27_to_rec17(&h17, src.get(), r17.get(), 0);
  for (int i = 0; i < r17->sat_count; ++i) r17->sat[i].flags |= 0x20;  // L2 code offset packed
  auto r27 = newRec27();
  convert_rec17_to_rec27(2200, &h27, r17.get(), r27.get());

  std::vector<Unpacked> records;
  // Copies the whole unpacked structure, so size is its sizeof and not the record length in the
  // header. The slot says which structure the bytes hold.
  auto add = [&](const urec_header_t& h, urec_slot_t slot, const void* rec, size_t size) {
    Unpacked u;
    u.header = h;
    u.slot = slot;
    u.data.assign(static_cast<const uint8_t*>(rec), static_cast<const uint8_t*>(rec) + size);
    records.push_back(u);
  };
  // The order added here is the order read back: back[0] is record 11, back[1] record 17 and
  // back[2] record 27.
  add(h11, SLOT_REC11, &r11, sizeof r11);
  add(h17, SLOT_REC17, r17.get(), sizeof *r17);
  add(h27, SLOT_REC27, r27.get(), sizeof *r27);
  auto enc = newEncoder(COMPRESS_BZIP2_STRIPPED);
  const Bytes file = encodeFile(enc.get(), records);
  TempDir dir;
  writeWholeFile(dir.file("converted.j01"), std::string(file.begin(), file.end()));
  std::vector<Unpacked> back = decodeFile(dir.file("converted.j01"));
  // Closed before the first ASSERT, which would leave the test early on failure and skip the call.
  lib_close();
  ASSERT_EQ(back.size(), 3u);

  const urec11_t& b11 = back[0].as<urec11_t>();
  EXPECT_EQ(back[0].header.type, 11);
  EXPECT_EQ(b11.latitude, 0.25);
  EXPECT_EQ(b11.longitude, -0.5);
  EXPECT_NEAR(b11.value4, 0.5 * 299792.458, 1.0 / 1024);
  ASSERT_EQ(b11.count, 2);
  EXPECT_EQ(b11.list2[1], 12 + 51);

  const urec17_t& b17 = back[1].as<urec17_t>();
  ASSERT_EQ(b17.sat_count, 2);
  const urec27_t& b27 = back[2].as<urec27_t>();
  ASSERT_EQ(b27.sat_count, 2);
  EXPECT_EQ(b27.week, 2200);
  for (int i = 0; i < 2; ++i) {
    // Compared with the original record 27 rather than the converted ones, so the tolerances cover
    // both the conversion and the rounding in the file.
    const urec27_sat_t& a = src->sat[i];
    EXPECT_EQ(b17.sat[i].sv, a.sv);
    EXPECT_NEAR(b17.sat[i].pseudorange, a.sig[0].range, 1.0 / 128);
    EXPECT_NEAR(b17.sat[i].l2_code_offset, a.sig[1].range - a.sig[0].range, 1.0 / 256);
    EXPECT_EQ(b27.sat[i].sv, a.sv);
    EXPECT_EQ(b27.sat[i].byte7, a.byte7);
    EXPECT_NEAR(b27.sat[i].sig[0].range, a.sig[0].range, 1.0 / 64);
    EXPECT_NEAR(b27.sat[i].sig[1].phase, a.sig[1].phase, 1.0 / 32768);
  }
}
