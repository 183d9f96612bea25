// The packers: lengths the record layouts fix, the sub-list's bytes, the guards against counts
// and lengths that do not fit, and records that pack again to the bytes they were read from.
#include "rawdata/record_packers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rawdata/unpackers.h"
#include "tests/support/encoder_fixtures.h"
#include "tests/support/survey_raw_records.h"

namespace {

// Packs one record with a fresh encoder of the mode; the packed record, or empty when refused.
struct Packed {
  bool ok;
  uint8_t err;
  Bytes record;
};
// The record comes by value because the slots take writable pointers into it, and these end with
// the call, so the packed bytes are copied out. err starts at 0xEE to reveal a packer that does
// not set it.
Packed pack(Unpacked rec, uint8_t mode = COMPRESS_STORED) {
  auto enc = newEncoder(mode);
  urec_header_t header = rec.header;
  enc->rec_slots[SLOT_HEADER] = &header;
  enc->rec_slots[rec.slot] = rec.data.data();
  uint8_t err = 0xEE;
  const bool ok = packer_of(header.type)(enc.get(), &err);
  return {ok, err, Bytes(enc->work_rec.data, enc->work_rec.data + enc->work_rec.fill)};
}

// b must not be longer than r.data, since the copy takes b's own size.
rec_buf_t asBuffer(const Bytes& b) {
  rec_buf_t r{};
  std::memcpy(r.data, b.data(), b.size());
  r.fill = static_cast<uint16_t>(b.size());
  return r;
}

}  // namespace

TEST(RecordPackers, LengthsTheLayoutsFix) {
  struct Case {
    const char* what;
    Unpacked rec;
    size_t length;
  };
  urec16_t empty{};
  // Record 16 is given 87, which is 4 more than its text bytes: 83 of them and 7 bytes around them
  // make 90. Record 17 must stay at index 7, because cases[7] is packed again below.
  const Case cases[] = {
      {"record 15", unpacked(15, SLOT_REC15, sampleRec15()), 110},
      {"record 21", unpacked(21, SLOT_REC21, sampleRec21(3)), 191},
      {"record 28 GLONASS", unpacked(28, SLOT_REC28, sampleRec28(2)), 141},
      {"record 28 Galileo", unpacked(28, SLOT_REC28, sampleRec28(3)), 220},
      {"record 28 sub-type 4", unpacked(28, SLOT_REC28, sampleRec28(4)), 190},
      {"record 16 sub-type 3, empty text", unpacked(16, SLOT_REC16, empty, 3, 87), 90},
      {"record 11, 5 satellites", unpacked(11, SLOT_REC11, sampleRec11(5, 1000)), 58},
      {"record 17, 17 satellites with L2", unpacked(17, SLOT_REC17, sampleRec17(17, 1000)), 506},
  };
  for (const Case& c : cases) {
    Packed p = pack(c.rec);
    ASSERT_TRUE(p.ok) << c.what;
    EXPECT_EQ(p.err, 0) << c.what;
    EXPECT_EQ(p.record.size(), c.length) << c.what;
    // A 117 states its length less 256, so it is left out here and checked by hand after the loop.
    if (p.record[2] != 117) {
      EXPECT_EQ(record_frame_length(p.record.data()), c.length) << c.what;
    }
    EXPECT_TRUE(record_checksum_ok(p.record.data(), static_cast<uint16_t>(p.record.size())))
        << c.what;
  }
  // A satellite with L2 takes 29 bytes and the rest of the frame 13, so 17 * 29 + 13 = 506. Less
  // 256 that is 250, which fits the length byte.
  const Packed long17 = pack(cases[7].rec);
  EXPECT_EQ(long17.record[2], 117) << "a record 17 above 255 bytes is held as 117";
  EXPECT_EQ(long17.record[1], 506 - 256);
}

TEST(RecordPackers, SubListBytes) {
  rec_buf_t r{};
  urec_sublist_t none{};
  none.tag = 3;
  ASSERT_TRUE(put_sublist(&none, &r));
  // The first byte is the length of the whole sub-list, itself included. The second has the count
  // in its high half and the tag in its low half.
  EXPECT_EQ(Bytes(r.data, r.data + r.fill), hexBytes("02 03"));
  r.fill = 0;
  urec_sublist_t one{};
  one.tag = 3;
  one.count = 1;
  one.id[0] = 9;
  one.value[0] = 1.0;
  ASSERT_TRUE(put_sublist(&one, &r));
  // Length 7; count 1 and tag 3 as 0x13; width 4 and id 9 as 0x49; then 1.0 scaled by 2^28 in 4
  // bytes.
  EXPECT_EQ(Bytes(r.data, r.data + r.fill), hexBytes("07 13 49 10 00 00 00"));
  r.fill = 0;
  urec_sublist_t eight = sampleSublist(7);
  eight.count = 8;
  EXPECT_FALSE(put_sublist(&eight, &r)) << "a count the raw form cannot hold";
  urec_sublist_t huge = sampleSublist(1);
  huge.value[0] = 1.5e8;  // 2^55 and more after scaling: 8 bytes
  EXPECT_FALSE(put_sublist(&huge, &r));
  // Neither refused call may leave part of a list behind, so fill is still the 0 set before both.
  EXPECT_EQ(r.fill, 0);
}

TEST(RecordPackers, CountsAndLengthsThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    Unpacked rec;
  };
  // Filled for 24 satellites, after which the count alone is raised. The packer has to refuse on
  // the count, before it reads an entry that was never filled; the other count cases work alike.
  urec17_t many17 = sampleRec17(24, 1000);
  many17.sat_count = 25;
  urec27_t many27 = sampleRec27(32, 1, 1000);
  many27.sat_count = 33;
  urec27_t signals27 = sampleRec27(2, 6, 1000);
  signals27.sat[1].signal_count = 7;
  urec27_t long27 = sampleRec27(32, 6, 1000);  // with Doppler and extended ranges: past 4096
  for (auto& s : long27.sat)
    for (int j = 0; j < 6; ++j) s.sig[j].flags |= 0x04, s.sig[j].range += 500.0 * j;
  urec29_t many29 = sampleRec29(32, 1000);
  many29.count = 33;
  urec29_t list29 = sampleRec29(3, 1000);
  list29.sublist.count = 8;
  urec12_t many12{};
  many12.n = 50;
  urec5_t counted5{};
  counted5.bytes[42] = 64;
  urec5_t pairs5{};
  pairs5.bytes[10] = 48;
  urec31_t long31{};
  long31.count = 250;
  urec40_t many40{};
  many40.count = 21;
  urec16_t text{};
  std::memset(text.text, 'a', sizeof text.text);
  // Record 16 has 7 bytes around its text, so 248 + 7 = 255 fits the length byte and 249 does not.
  // A verbatim record has 6, so 249 fits and 250 does not. For both, the last argument of unpacked
  // is the payload size plus 4. Record 17 with 18 satellites takes 18 * 29 + 13 = 535 bytes, above
  // the 511 that a length less 256 can state in one byte.
  const Case cases[] = {
      {"record 17 of 25 satellites", unpacked(17, SLOT_REC17, many17)},
      {"record 17 of 18 satellites with L2 (535 bytes)",
       unpacked(17, SLOT_REC17, sampleRec17(18, 1000))},
      {"record 27 of 33 satellites", unpacked(27, SLOT_REC27, many27)},
      {"record 27 with 7 signals", unpacked(27, SLOT_REC27, signals27)},
      {"record 27 above 4096 bytes", unpacked(27, SLOT_REC27, long27)},
      {"record 29 of 33 entries", unpacked(29, SLOT_REC29, many29)},
      {"record 29 with a sub-list of 8", unpacked(29, SLOT_REC29, list29)},
      {"record 12 of 50 entries", unpacked(12, SLOT_REC12, many12)},
      {"record 5 with 64 counted bytes", unpacked(5, SLOT_REC5, counted5, 0)},
      {"record 5 with 48 pairs", unpacked(5, SLOT_REC5, pairs5, 7)},
      {"record 31 of 260 bytes", unpacked(31, SLOT_REC31, long31)},
      {"record 40 of 21 items", unpacked(40, SLOT_REC40, many40)},
      {"record 16 of 249 payload bytes", unpacked(16, SLOT_REC16, text, 5, 253)},
      {"verbatim record of 250 bytes", unpacked(22, SLOT_VERBATIM, urec_verbatim_t{}, 0, 254)},
  };
  for (const Case& c : cases) {
    // A copy, because c is const and a slot needs a writable pointer.
    auto rec = c.rec;
    // pack() leaves the Doppler option off, and the packer then clears the Doppler bits, so the
    // long case would lose those bytes. Record 27 therefore gets an encoder of its own with the
    // option on.
    if (c.rec.header.type == 27) {
      auto enc = newEncoder(COMPRESS_STORED);
      enc->rec27_doppler = 1;
      urec_header_t h = rec.header;
      enc->rec_slots[SLOT_HEADER] = &h;
      enc->rec_slots[SLOT_REC27] = rec.data.data();
      uint8_t err = 0;
      EXPECT_FALSE(pack_rec27(enc.get(), &err)) << c.what;
      EXPECT_EQ(err, J01_BAD_LENGTH) << c.what;
      EXPECT_EQ(enc->work_rec.fill, 0) << c.what;
      continue;
    }
    Packed p = pack(rec);
    EXPECT_FALSE(p.ok) << c.what;
    EXPECT_EQ(p.err, J01_BAD_LENGTH) << c.what;
    EXPECT_TRUE(p.record.empty()) << c.what;
  }
  EXPECT_TRUE(pack(unpacked(16, SLOT_REC16, text, 5, 252)).ok) << "248 payload bytes fit";
  EXPECT_TRUE(pack(unpacked(22, SLOT_VERBATIM, urec_verbatim_t{}, 0, 253)).ok);
}

TEST(RecordPackers, TextRecordsLongerThanTheirLengthByteAreRefusedByTheEncoder) {
  struct Case {
    uint8_t type, sub;
    size_t textLength;
    bool fits;
  };
  const Case cases[] = {
      {16, 0, 248, true}, {16, 0, 249, false}, {20, 1, 243, true}, {20, 1, 244, false}};
  for (const Case& c : cases) {
    // No length is passed with these records, so it follows from the text in its zeroed array. In
    // stored mode block_fill is the plain record's size: 248 + 7 = 255 for record 16 and 243 + 11
    // = 254 for record 20.
    auto enc = newEncoder(COMPRESS_STORED);
    Unpacked rec;
    if (c.type == 16) {
      urec16_t t{};
      std::memset(t.text, 'x', c.textLength);
      rec = unpacked(16, SLOT_REC16, t, c.sub);
    } else {
      urec20_t t{};
      // Limited to the array. A text that fills it has no terminating zero inside.
      std::memset(t.text, 'x', c.textLength < sizeof t.text ? c.textLength : sizeof t.text);
      rec = unpacked(20, SLOT_REC20, t, c.sub);
    }
    uint8_t err = 0xEE;
    encodeOne(enc.get(), rec, nullptr, &err);
    EXPECT_EQ(err, c.fits ? J01_OK : J01_BAD_LENGTH) << int(c.type) << " " << c.textLength;
    EXPECT_EQ(enc->block_fill, c.fits ? c.textLength + (c.type == 16 ? 7 : 11) : 0u);
  }
}

TEST(RecordPackers, Record26SubTypesTwoToFivePackAgainToTheBytesReadFrom) {
  for (uint8_t sub = 0; sub <= 7; ++sub) {
    // Nine bytes are common to the sub-types. Sub-types 2 to 6 have one more and 7 has two, and
    // then the data follows: 31 bytes for 2 and 4, 30 for 3, and 31 - 16 = 15 for 5.
    Bytes payload = {sub, 1, 2, 3, 4, 5, 6, 7, 0x8};
    if (sub >= 2 && sub <= 5) payload.push_back(0x5A);  // bits 4 to 6: 5; low bits: 10
    if (sub == 6 || sub == 7) payload.push_back(9);
    if (sub == 7) payload.push_back(10);
    const size_t data = sub == 0 || sub == 6   ? 38
                        : sub == 1 || sub == 7 ? 11
                                               : 31 - (sub == 3) - 16 * (sub == 5);
    // Rising values make a shifted or swapped data byte show up in the comparison.
    for (size_t k = 0; k < data; ++k) payload.push_back(static_cast<uint8_t>(0x30 + k));
    const Bytes raw = rawRecord(26, payload);
    rec_buf_t buf = asBuffer(raw);
    urec26_t rec{};
    urec_header_t header{};
    void* slots[SLOT_COUNT] = {};
    slots[SLOT_HEADER] = &header;
    slots[SLOT_REC26] = &rec;
    ASSERT_GT(unpack_rec26(&buf, slots), 0) << int(sub);
    // The sub-type is the one the unpacker left in the header, not the loop's. For 0 and 1 the two
    // differ, which is why those cannot match raw.
    Packed p = pack(unpacked(26, SLOT_REC26, rec, header.len_hi));
    ASSERT_TRUE(p.ok);
    if (sub >= 2) {
      EXPECT_EQ(p.record, raw) << int(sub);
    } else {
      EXPECT_EQ(p.record[3], sub + 6) << "sub-types 0 and 1 come back as 6 and 7";
    }
  }
}

TEST(RecordPackers, Record27MatchesTheIndependentBuilderAndItsRangeForms) {
  // Two GPS satellites, L1 and L2, as the test-side builder lays them out.
  std::vector<RawSat27> sats = {
      {5,
       0,
       0,
       40,
       60,
       0,
       {{0, 0, 450, 21000000.5, -1000.25, 3, 0x03}, {1, 1, 400, 21000100.0, -800.5, 4, 0x03}}},
      {9, 0, 0, 20, 10, 0, {{0, 0, 410, 23000000.25, 2000.125, 1, 0x01}}}};
  urec27_t rec{};
  rec.week = 2200;  // the builder's week
  rec.time = 345000;
  rec.clock = 0.5f;
  rec.sat_count = 2;
  for (int i = 0; i < 2; ++i) {
    urec27_sat_t& s = rec.sat[i];
    s.sv = sats[i].sv;
    s.signal_count = static_cast<uint8_t>(sats[i].signals.size());
    s.byte5 = sats[i].elevation;
    // The structure holds twice the raw value, so the packer has to halve it.
    s.byte6 = static_cast<uint16_t>(2 * sats[i].azimuthHalf);
    for (size_t j = 0; j < sats[i].signals.size(); ++j) {
      const RawSignal27& g = sats[i].signals[j];
      s.sig[j] = urec27_signal_t{27,      g.type, g.code, g.strength, g.range,
                                 g.phase, 0.0f,   g.lock, g.flags,    0};
    }
  }
  Packed p = pack(unpacked(27, SLOT_REC27, rec));
  ASSERT_TRUE(p.ok);
  const Bytes expected = rawObservation27(345000, 0.5, sats);
  // Must stop the test on a mismatch, because the loop below indexes both records up to the
  // expected size.
  ASSERT_EQ(p.record.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(p.record[i], expected[i]) << i;

  // The second signal 100.0 m from the first: two bytes; 100.5 m: the extended form, except in
  // the plain stream, which keeps two bytes unless the difference would wrap in them.
  struct Case {
    double d;
    uint8_t mode;
    bool extended;
  };
  // Two bytes hold the difference in units of 1/256 m, up to 32767: 127.5 m is 32640 and fits,
  // while 128.5 m is 32896 and would wrap. In modes 1 and 5 the change comes earlier: 100.5 m is
  // 25728 units, which would fit, but is extended all the same.
  const Case cases[] = {{100.0, 1, false}, {100.5, 1, true}, {-100.5, 5, true}, {100.5, 0, false},
                        {127.5, 0, false}, {128.5, 0, true}, {-300.25, 0, true}};
  for (const Case& c : cases) {
    urec27_t r = sampleRec27(1, 2, 1000);
    r.sat[0].sig[1].range = r.sat[0].sig[0].range + c.d;
    r.sat[0].sig[1].flags = 0x07;  // Doppler bit: cleared without the Doppler option
    Packed q = pack(unpacked(27, SLOT_REC27, r), c.mode);
    ASSERT_TRUE(q.ok);
    rec_buf_t buf = asBuffer(q.record);
    urec27_t back{};
    urec_header_t header{};
    void* slots[SLOT_COUNT] = {};
    slots[SLOT_HEADER] = &header;
    slots[SLOT_REC27] = &back;
    // The unpacker takes the earlier epochs from here; zeros stand for none, as this is a single
    // record.
    urec27_pair_t prev{};
    ASSERT_GT(unpack_rec27(&buf, slots, &prev, 27, 1), 0);
    // Bit 0x80 of the unpacked flags tells which range form the record used.
    EXPECT_EQ((back.sat[0].sig[1].flags & 0x80) != 0, c.extended) << c.d << " mode " << int(c.mode);
    EXPECT_EQ(back.sat[0].sig[1].flags & 0x04, 0);
    EXPECT_NEAR(back.sat[0].sig[1].range - back.sat[0].sig[0].range, c.d, 1.0 / 256) << c.d;
  }
}
