/*
 * Builds raw records in memory, passes each to the unpacker for its type, and compares the compact
 * image, the header fields and the returned length. Raw numbers are big-endian, while the image is
 * read back in host order at byte offsets. Slot supplies the table through which an unpacker finds
 * its output. Several tests keep one Slot or one state area over successive records, so there the
 * order of the calls is part of what is checked.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "rawdata/unpack_support.h"
#include "rawdata/unpackers.h"
#include "tests/support/raw_record_fields.h"

namespace {

// A value of a compact image at a byte offset (host order).
template <class T>
T at(const uint8_t* bytes, size_t offset) {
  // Copying the bytes instead of casting the pointer allows unaligned offsets, such as the double
  // at offset 3 in the record 19 image.
  T v;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

// Owns one output record, its header and the slot table that points to both. The table holds the
// address of this object's own header member, so a Slot has to stay where it was built; after a
// move the table would still point into the old object.
template <class T>
struct Slot {
  urec_header_t header{};
  // make_unique value-initialises the record, so bytes that an unpacker does not write read as 0
  // unless a test fills them first.
  std::unique_ptr<T> rec = std::make_unique<T>();
  void* table[SLOT_COUNT] = {};
  explicit Slot(urec_slot_t slot) {
    table[SLOT_HEADER] = &header;
    table[slot] = rec.get();
  }
};

TEST(UnpackVerbatim, PayloadCopiedForEachType) {
  for (uint8_t type : {14, 22, 23, 24}) {
    Slot<urec_verbatim_t> s(SLOT_VERBATIM);
    rec_buf_t rec = recBuf(rawRecord(type, {9, 8, 7, 6}));
    // The four payload bytes sit in a raw frame of L = 10: STX, length and type before them, two
    // checksum bytes and ETX after them.
    EXPECT_EQ(unpack_verbatim(&rec, s.table), 8);  // L - 2
    EXPECT_EQ(s.header.type, type);
    EXPECT_EQ(s.header.len_hi, 0);
    EXPECT_EQ(s.rec->data[0], 9);
    EXPECT_EQ(s.rec->data[3], 6);
    EXPECT_EQ(s.rec->data[4], 0);
  }
}

TEST(UnpackRecord5, LayoutsBySubType) {
  RawFields sub0;
  sub0.u8(0).be(0x0102, 2).raw({1, 2, 3, 4, 5}).u8(6).f64(1.5).f64(-2.5).f64(3.25).f64(1e10);
  sub0.u8(7).u8(8).u8(3).raw({9, 10, 11});
  Slot<urec5_t> s(SLOT_REC5);
  rec_buf_t rec = recBuf(rawRecord(5, sub0.bytes()));
  // The image takes 46 bytes: a word at 0, five bytes at 2, one at 7, four doubles at 8, three
  // bytes at 40 and the counted data at 43. The result is four more than that, 50.
  EXPECT_EQ(unpack_rec5(&rec, s.table), 50);  // L - 3
  EXPECT_EQ(s.header.len_hi, 0);
  const uint8_t* b = s.rec->bytes;
  EXPECT_EQ(at<uint16_t>(b, 0), 0x0102);
  EXPECT_EQ(b[6], 5);
  EXPECT_EQ(b[7], 6);
  EXPECT_EQ(at<double>(b, 8), 1.5);
  EXPECT_EQ(at<double>(b, 32), 1e10);
  EXPECT_EQ(b[40], 7);
  EXPECT_EQ(b[42], 3);
  EXPECT_EQ(b[45], 11);

  RawFields sub7;
  // The count 2 stands for pairs, so four data bytes follow it, at offsets 12 to 15 of the image.
  sub7.u8(7).be(0x0A0B, 2).f64(2.5).be(2, 2).raw({1, 2, 3, 4});
  rec = recBuf(rawRecord(5, sub7.bytes()));
  EXPECT_EQ(unpack_rec5(&rec, s.table), 3 + 2 + 8 + 2 + 4 + 1);
  EXPECT_EQ(s.header.len_hi, 7);
  EXPECT_EQ(at<double>(b, 2), 2.5);
  EXPECT_EQ(at<uint16_t>(b, 10), 2);
  EXPECT_EQ(b[15], 4);

  RawFields sub3;
  sub3.u8(3).be(1, 2);
  // Twelve doubles from offset 2 end at 98 and the two 32-bit values end at 106, so this layout
  // fills the structure to its last byte.
  for (int i = 0; i < 12; ++i) sub3.f64(i * 0.25);
  sub3.be(0xDEADBEEF, 4).be(77, 4);
  rec = recBuf(rawRecord(5, sub3.bytes()));
  EXPECT_GT(unpack_rec5(&rec, s.table), 0);
  EXPECT_EQ(at<double>(b, 2 + 8 * 11), 2.75);
  EXPECT_EQ(at<uint32_t>(b, 98), 0xDEADBEEFu);
  EXPECT_EQ(at<uint32_t>(b, 102), 77u);
}

TEST(UnpackRecord5, CountsBeyondTheRoomAndUnknownSubTypes) {
  RawFields many;  // 64 bytes after the fixed fields exceed the 106-byte structure
  many.u8(0).zeros(2 + 5 + 1 + 32 + 2).u8(64).zeros(64);
  // Both images would only just pass the 106 bytes: 43 + 64 = 107 for the counted bytes, 12 + 2 *
  // 48 = 108 for the pairs.
  RawFields pairs;
  pairs.u8(7).zeros(2 + 8).be(48, 2).zeros(96);
  for (const Bytes& payload : {many.bytes(), pairs.bytes()}) {
    Slot<urec5_t> s(SLOT_REC5);
    rec_buf_t rec = recBuf(rawRecord(5, payload));
    EXPECT_EQ(unpack_rec5(&rec, s.table), UNPACK_BAD_FORMAT);
  }
  Slot<urec5_t> s(SLOT_REC5);
  rec_buf_t rec = recBuf(rawRecord(5, {9, 1, 2, 3}));
  // An unknown sub-type still gives L - 3 and has its number stored in len_hi, but the image stays
  // as it was.
  EXPECT_EQ(unpack_rec5(&rec, s.table), 7);
  EXPECT_EQ(s.header.len_hi, 9);
  EXPECT_EQ(s.rec->bytes[0], 0);
}

// Builds a type 12 payload with n in its first byte and n - 1 entries at its end, so n = 0 and n =
// 1 both give none. The scaled values are whole multiples of their unit, for example -2^-10 is
// -2048 units of 2^-21, which allows the test to compare for equality.
RawFields record12(uint8_t n) {
  RawFields f;
  f.u8(n).u8(4).be(0x0506, 2).be(0x0708, 2).u8(9).raw({1, 2, 3, 4, 5, 6, 7}).be(0x1112, 2);
  f.be(0xFFFFFFFF, 4).f64(1.0).f64(-2.0).f64(3.0).f64(-4.0).scaled(1.5, 4, -22);
  for (int i = 0; i + 1 < n; ++i) f.scaled(0.5 * (i + 1), 2, -11).scaled(-std::ldexp(1.0, -10), 2, -21);
  return f;
}

TEST(UnpackRecord12, EntriesAndLength) {
  // An entry becomes two doubles, so the length is 68 + 16 * (n - 1) from n = 1 on: 100 for n = 3
  // and 836 for n = 49. A count of 50 is refused.
  const struct {
    uint8_t n;
    int16_t length;
  } cases[] = {{0, 68}, {1, 68}, {3, 100}, {49, 68 + 16 * 48}, {50, UNPACK_BAD_FORMAT}};
  for (const auto& c : cases) {
    Slot<urec12_t> s(SLOT_REC12);
    rec_buf_t rec = recBuf(rawRecord(12, record12(c.n).bytes()));
    ASSERT_EQ(unpack_rec12(&rec, s.table), c.length) << int(c.n);
    if (c.length < 0) continue;
    // Here len_hi holds the upper byte of the unpacked length and not a sub-type: 836 is 3 * 256 +
    // 68.
    EXPECT_EQ(s.header.len_lo + 256 * s.header.len_hi, c.length);
    EXPECT_EQ(s.rec->word5, 0x0506);
    EXPECT_EQ(s.rec->bytes10[6], 7);
    EXPECT_EQ(s.rec->word17, 0x1112);
    EXPECT_EQ(s.rec->value19, 4294967295.0);
    EXPECT_EQ(s.rec->value[3], -4.0);
    EXPECT_EQ(s.rec->value55, 1.5);
    if (c.n >= 3) {
      EXPECT_EQ(s.rec->pair[1][0], 1.0);
      EXPECT_EQ(s.rec->pair[1][1], -std::ldexp(1.0, -10));
    }
  }
}

TEST(UnpackRecord19, PredictedValuesOfTwoKinds) {
  // This area carries the earlier values from one record to the next, so it starts zeroed and goes
  // into each call in turn.
  auto aux = std::make_unique<uint8_t[]>(44);
  std::memset(aux.get(), 0, 44);
  Slot<urec19_t> s(SLOT_REC19);
  const uint8_t* b = s.rec->bytes;
  RawFields full;
  full.u8(10).be(7, 2).f32(2.5f);
  // Sub-type 10 gives a value in full; 12 and 11 give a signed step from a prediction, twice the
  // last value less the one before it. After 2.5 alone, step 5 gives 2 * 2.5 - 0 + 5 = 10, and the
  // last step gives 20 - 2.5 - 1 = 16.5. The word of kind 1 rises by one each time: 7, 8, 9. The
  // kind 2 record in between must leave the state of kind 1 unchanged, so the order of the rows
  // matters.
  const struct {
    Bytes payload;
    uint8_t kind;
    uint16_t word;
    double value;
  } steps[] = {
      {full.bytes(), 1, 7, 2.5},
      {{12, 5}, 1, 8, 2 * 2.5 + 5},           // prediction 2V - 0, plus the step
      {{11, 0xFE}, 2, 0, -2.0},               // kind 2 knows nothing yet
      {{12, 0xFF}, 1, 9, 2 * 10.0 - 2.5 - 1},
  };
  for (const auto& st : steps) {
    rec_buf_t rec = recBuf(rawRecord(19, st.payload));
    EXPECT_EQ(unpack_rec19(&rec, s.table, aux.get()), 15);
    // Raw sub-types 10, 11 and 12 all come out as sub-type 7, with the kind in the first byte of
    // the image.
    EXPECT_EQ(s.header.len_hi, 7);
    EXPECT_EQ(b[0], st.kind);
    EXPECT_EQ(at<uint16_t>(b, 1), st.word);
    EXPECT_EQ(at<double>(b, 3), st.value);
  }
}

TEST(UnpackRecord19, PlainSubTypes) {
  auto aux = std::make_unique<uint8_t[]>(44);
  std::memset(aux.get(), 0, 44);
  RawFields one;
  one.u8(1).be(100000, 4).be(3, 2);
  RawFields text;
  text.u8(3).be(0x0102, 2).raw({'a', 'b', 'c'});
  RawFields seven;
  seven.u8(7).u8(2).be(0x0304, 2).f64(-8.5);
  // Sub-type 13 has no layout: the result is 0, yet len_hi still takes the number.
  const struct {
    Bytes payload;
    int16_t length;
    uint8_t sub;
  } cases[] = {{one.bytes(), 14, 1}, {text.bytes(), 12 - 5, 3}, {seven.bytes(), 15, 7}, {{13, 1, 2}, 0, 13}};
  for (const auto& c : cases) {
    Slot<urec19_t> s(SLOT_REC19);
    rec_buf_t rec = recBuf(rawRecord(19, c.payload));
    EXPECT_EQ(unpack_rec19(&rec, s.table, aux.get()), c.length);
    EXPECT_EQ(s.header.len_hi, c.sub);
  }
  Slot<urec19_t> s(SLOT_REC19);
  rec_buf_t rec = recBuf(rawRecord(19, one.bytes()));
  unpack_rec19(&rec, s.table, aux.get());
  // The 32-bit integer is widened to a double, which puts the word after it at offset 8.
  EXPECT_EQ(at<double>(s.rec->bytes, 0), 100000.0);
  EXPECT_EQ(at<uint16_t>(s.rec->bytes, 8), 3);
  rec = recBuf(rawRecord(19, text.bytes()));
  unpack_rec19(&rec, s.table, aux.get());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.rec->bytes + 2), 3), "abc");
}

TEST(UnpackRecord26, PlacesBySubType) {
  // The bytes of extra are spread by sub-type ahead of the counted data. Sub-types 0 and 1 come
  // out as 6 and 7 with byte 7 and the dword at 8 set to 0, while raw 6 and 7 bring those two
  // values themselves. In 4 and 5 the second extra byte is split: 0xA5 puts 10 in the dword at 8
  // and 5 in byte 12. count_at is where the data count lands, and the data follow it directly.
  const struct {
    uint8_t sub;
    Bytes extra;  // raw 11 on
    int16_t length;
    uint8_t header_sub, byte7, byte12, byte13;
    uint32_t nibble;
    uint8_t count_at, count, first_data;
  } cases[] = {
      {0, Bytes(38, 0x5A), 55, 6, 0, 0x5A, 0x5A, 0, 12, 38, 0x5A},
      {1, Bytes(12, 0x11), 29, 7, 0, 0x11, 11, 0, 13, 11, 0x11},
      {4, [] { Bytes b = {0x33, 0xA5}; b.resize(33, 0x44); return b; }(), 50, 4, 0x33, 5, 2, 10, 14, 31, 0x44},
      {5, [] { Bytes b = {0x33, 0x0F}; b.resize(17, 0x44); return b; }(), 34, 5, 0x33, 15, 3, 0, 14, 15, 0x44},
      {6, Bytes(40, 0x22), 55, 6, 0x22, 0x22, 0x22, 0x22, 12, 38, 0x22},
      {7, [] { Bytes b = {1, 2, 3}; b.resize(14, 9); return b; }(), 29, 7, 2, 1, 11, 3, 13, 11, 9},
  };
  for (const auto& c : cases) {
    Slot<urec26_t> s(SLOT_REC26);
    // The 0xEE fill tells a zero that the unpacker wrote from a byte it did not touch.
    std::memset(s.rec->bytes, 0xEE, sizeof(s.rec->bytes));
    RawFields f;
    f.u8(c.sub).be(0x01020304, 4).be(0x0506, 2).u8(0x07).raw(c.extra);
    rec_buf_t rec = recBuf(rawRecord(26, f.bytes()));
    // The length is count_at + 1 + count + 4; for sub-type 4 that is 14 + 1 + 31 + 4 = 50.
    ASSERT_EQ(unpack_rec26(&rec, s.table), c.length) << int(c.sub);
    const uint8_t* b = s.rec->bytes;
    EXPECT_EQ(s.header.len_hi, c.header_sub) << int(c.sub);
    EXPECT_EQ(at<uint32_t>(b, 0), 0x01020304u);
    EXPECT_EQ(at<uint16_t>(b, 4), 0x0506);
    EXPECT_EQ(b[6], 0x07);
    EXPECT_EQ(b[7], c.byte7) << int(c.sub);
    EXPECT_EQ(at<uint32_t>(b, 8), c.nibble) << int(c.sub);
    EXPECT_EQ(b[c.count_at], c.count) << int(c.sub);
    // Bytes 12 and 13 have a meaning of their own only where the count lies beyond them; for
    // count_at 12 the byte12 column is just a filler.
    if (c.count_at != 12) {
      EXPECT_EQ(b[12], c.byte12) << int(c.sub);
    }
    if (c.count_at == 14) {
      EXPECT_EQ(b[13], c.byte13) << int(c.sub);
    }
    EXPECT_EQ(b[c.count_at + 1], c.first_data) << int(c.sub);
    EXPECT_EQ(b[c.count_at + c.count], c.first_data) << int(c.sub);
  }
}

TEST(UnpackRecord26, DataAreaAndUnknownSubType) {
  Slot<urec26_t> s(SLOT_REC26);
  std::memset(s.rec->bytes, 0xEE, sizeof(s.rec->bytes));
  RawFields f;
  // The data area begins at 15 and has room for 31 bytes, up to offset 45; the 15 bytes given here
  // reach 29.
  f.u8(5).zeros(7).u8(1).u8(0x2F).raw(Bytes(15, 0x44));
  rec_buf_t rec = recBuf(rawRecord(26, f.bytes()));
  ASSERT_EQ(unpack_rec26(&rec, s.table), 34);
  const uint8_t* b = s.rec->bytes;
  EXPECT_EQ(b[15], 0x44);
  EXPECT_EQ(b[29], 0x44);
  EXPECT_EQ(b[30], 0x00);  // the rest of the 31 data bytes is cleared
  EXPECT_EQ(b[45], 0x00);
  EXPECT_EQ(b[46], 0xEE);  // beyond them the record is not cleared
  rec = recBuf(rawRecord(26, {8, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(unpack_rec26(&rec, s.table), 0);
  EXPECT_EQ(s.header.len_hi, 8);
}

TEST(UnpackRecord30, CountedSections) {
  RawFields one;  // sub-type 1: a full first section, a byte array
  one.u8(1).u8(2).u8(6).be(0x01020304, 4).be(0x0506, 2).u8(3).raw({7, 8, 9});
  RawFields part;  // sub-type 3: the second u32 does not fit in 5 bytes; its byte is skipped
  part.u8(3).u8(2).u8(5).be(0x0A0B0C0D, 4).u8(0xFF).u8(3).raw({1, 2, 3});
  RawFields copy;
  copy.u8(0).raw({1, 2, 3, 4});
  // One image serves all these records, so leftovers would show: offset 6 holds 0x0506 after the
  // first record and has to read 0 after the second.
  Slot<urec30_t> s(SLOT_REC30);
  const uint8_t* b = s.rec->bytes;
  rec_buf_t rec = recBuf(rawRecord(30, one.bytes()));
  // Sixteen is the raw position after the last field: 3 bytes ahead of the payload and 13 within
  // it.
  EXPECT_EQ(unpack_rec30(&rec, s.table), 16);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 6);
  EXPECT_EQ(at<uint32_t>(b, 2), 0x01020304u);
  EXPECT_EQ(at<uint16_t>(b, 6), 0x0506);
  EXPECT_EQ(b[22], 3);
  EXPECT_EQ(b[25], 9);
  rec = recBuf(rawRecord(30, part.bytes()));
  EXPECT_EQ(unpack_rec30(&rec, s.table), 15);  // raw position after the last field read
  EXPECT_EQ(at<uint32_t>(b, 2), 0x0A0B0C0Du);
  EXPECT_EQ(at<uint32_t>(b, 6), 0u);
  // The byte array keeps its place at 22 however little of the first section was filled.
  EXPECT_EQ(b[22], 3);
  EXPECT_EQ(b[25], 3);
  rec = recBuf(rawRecord(30, copy.bytes()));
  EXPECT_EQ(unpack_rec30(&rec, s.table), 8);  // L - 3
  EXPECT_EQ(b[3], 4);
  rec = recBuf(rawRecord(30, {4, 1}));
  EXPECT_EQ(unpack_rec30(&rec, s.table), 0);
  rec = recBuf(rawRecord(30, {3, 4, 0, 0, 0, 0}));  // four sections where three exist
  EXPECT_EQ(unpack_rec30(&rec, s.table), UNPACK_BAD_FORMAT);
}

TEST(UnpackRecord31And32, FieldsAndLengths) {
  Slot<urec31_t> s31(SLOT_REC31);
  s31.rec->data[3] = 0xEE;
  rec_buf_t rec = recBuf(rawRecord(31, {0x12, 0x34, 5, 3, 1, 2, 3}));
  EXPECT_EQ(unpack_rec31(&rec, s31.table), 11);
  EXPECT_EQ(s31.rec->word3, 0x1234);
  EXPECT_EQ(s31.rec->data[2], 3);
  EXPECT_EQ(s31.rec->data[3], 0xEE);  // not cleared
  // The stated count of 4 is more than the three bytes that are present.
  rec = recBuf(rawRecord(31, {0x12, 0x34, 5, 4, 1, 2, 3}));
  EXPECT_EQ(unpack_rec31(&rec, s31.table), UNPACK_BAD_FORMAT);

  RawFields sub3;
  sub3.u8(3).be(0x0102, 2).be(0x03040506, 4).f64(1.0).f64(2.0).f64(3.0).u8(4).f64(5.0).f64(6.0);
  sub3.be(7, 2).be(8, 4).be(9, 2).be(10, 2).be(11, 2).be(12, 2).f64(13.0).f64(14.0).be(15, 4).be(16, 2);
  RawFields sub4;
  // Sub-type 4 puts three bytes ahead of the fields of sub-type 3, so the later offsets move by 3:
  // the last word goes from 82 to 85 and the length from 88 to 91.
  sub4.u8(4).u8(1).u8(2).u8(3).raw(Bytes(sub3.bytes().begin() + 1, sub3.bytes().end()));
  // last_at is 0 where there are no further fields to check: sub-type 2 gives only its own byte,
  // and 5 is unknown and returns 0.
  const struct {
    Bytes payload;
    int16_t length;
    size_t last_at;
  } cases[] = {{sub3.bytes(), 88, 82}, {sub4.bytes(), 91, 85}, {{2}, 5, 0}, {{5, 1, 2}, 0, 0}};
  for (const auto& c : cases) {
    Slot<urec32_t> s(SLOT_REC32);
    rec = recBuf(rawRecord(32, c.payload));
    EXPECT_EQ(unpack_rec32(&rec, s.table), c.length);
    EXPECT_EQ(s.rec->bytes[0], c.payload[0]);
    EXPECT_EQ(s.header.len_hi, c.payload[0]);
    if (c.last_at) {
      EXPECT_EQ(at<uint16_t>(s.rec->bytes, c.last_at), 16);
    }
    if (c.last_at) {
      // The 20 bytes before the last word are the doubles 13.0 and 14.0 and one 32-bit value.
      EXPECT_EQ(at<double>(s.rec->bytes, c.last_at - 20), 13.0);
    }
  }
  Slot<urec32_t> s(SLOT_REC32);
  // Without its final byte the last word is incomplete, and the whole record is refused.
  rec = recBuf(rawRecord(32, Bytes(sub4.bytes().begin(), sub4.bytes().end() - 1)));
  EXPECT_EQ(unpack_rec32(&rec, s.table), UNPACK_BAD_FORMAT);
}

TEST(UnpackRecord40, ItemsByKind) {
  Slot<urec40_t> s(SLOT_REC40);
  // Items run to the end of the payload, and the kind decides the width and scale of the value.
  // Kind 7 takes one byte and kind 1 a 16-bit number of hundredths, so 0x0064 is 1.0. An unpacked
  // item adds 9 bytes to the length: 11 + 2 * 9 = 29.
  rec_buf_t rec = recBuf(rawRecord(40, {2, 0, 1, 0, 0, 0, 9, 7, 3, 1, 0x00, 0x64}));
  EXPECT_EQ(unpack_rec40(&rec, s.table), 29);
  EXPECT_EQ(s.header.len_hi, 2);
  EXPECT_EQ(s.rec->word4, 1);
  EXPECT_EQ(s.rec->dword6, 9u);
  ASSERT_EQ(s.rec->count, 2);
  EXPECT_EQ(s.rec->item[0].kind, 7);
  EXPECT_EQ(s.rec->item[0].value, 3.0);
  EXPECT_EQ(s.rec->item[1].value, 1.0);
  // Kind 6 is a signed 16-bit value (0xFFFE is -2), kind 8 an unsigned byte, and kind 2 takes
  // signed hundredths, so 0xFF9C is -1.0.
  rec = recBuf(rawRecord(40, {0, 0, 0, 0, 0, 0, 0, 6, 0xFF, 0xFE, 8, 200, 2, 0xFF, 0x9C}));
  EXPECT_EQ(unpack_rec40(&rec, s.table), 11 + 27);
  EXPECT_EQ(s.rec->item[0].value, -2.0);
  EXPECT_EQ(s.rec->item[1].value, 200.0);
  EXPECT_EQ(s.rec->item[2].value, -1.0);
  Bytes many = {0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 21; ++i) many.insert(many.end(), {7, 1});
  for (const Bytes& payload : {many, Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0x00}}) {  // 21 items; a cut item
    Slot<urec40_t> t(SLOT_REC40);
    rec = recBuf(rawRecord(40, payload));
    EXPECT_EQ(unpack_rec40(&rec, t.table), UNPACK_BAD_FORMAT);
  }
}

TEST(UnpackRecord98, DataUpToTheChecksum) {
  // 512 data bytes are the most that fit. The length is then 523, or 2 * 256 + 11, split over both
  // length bytes.
  const struct {
    size_t data;
    int16_t length;
  } cases[] = {{0, 11}, {5, 16}, {512, 523}, {513, UNPACK_BAD_FORMAT}};
  for (const auto& c : cases) {
    Slot<urec98_t> s(SLOT_REC98);
    RawFields f;
    f.u8(1).be(0x0203, 2).be(0x04050607, 4).raw(Bytes(c.data, 0x99));
    rec_buf_t rec = recBuf(rawRecord(98, f.bytes()));
    ASSERT_EQ(unpack_rec98(&rec, s.table), c.length) << c.data;
    if (c.length < 0) continue;
    EXPECT_EQ(s.header.len_lo + 256 * s.header.len_hi, c.length);
    EXPECT_EQ(s.rec->dword7, 0x04050607u);
    if (c.data) {
      EXPECT_EQ(s.rec->data[c.data - 1], 0x99);
    }
  }
}

Bytes deflated(const std::string& text) {
  // compress takes n as the room in out and sets it to the size written, hence the resize
  // afterwards.
  uLongf n = compressBound(text.size());
  Bytes out(n);
  EXPECT_EQ(compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
  out.resize(n);
  return out;
}

TEST(UnpackRecord99, StoredAndDeflatedData) {
  std::string text(3000, 'x');
  // Mostly one letter, so that 3000 characters deflate to little, with other letters mixed in to
  // reveal a misplaced byte.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  RawFields packed;
  packed.u8(1).be(2, 2).be(3, 4).raw(deflated(text));
  RawFields stored;
  stored.u8(0).be(2, 2).be(3, 4).raw({'h', 'i'});
  Slot<urec99_t> s(SLOT_REC99);
  rec_buf_t rec = recBuf(rawRecord(99, packed.bytes()));
  EXPECT_EQ(unpack_rec99(&rec, s.table), 3000 + 11);
  EXPECT_EQ(s.header.len_lo + 256 * s.header.len_hi, 3011);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.rec->data), 3000), text);
  rec = recBuf(rawRecord(99, stored.bytes()));
  EXPECT_EQ(unpack_rec99(&rec, s.table), 13);
  EXPECT_EQ(s.rec->data[1], 'i');
  // The record before left an 'x' here, so the 0 shows that the byte after the new data is
  // cleared.
  EXPECT_EQ(s.rec->data[2], 0);
}

TEST(UnpackRecord99, DataThatDoNotInflateAreAnError) {
  Bytes cut = deflated(std::string(2000, 'q'));
  cut.resize(cut.size() / 2);
  Bytes big = deflated(std::string(5000, 'z'));  // inflates beyond the 4096-byte room
  for (const Bytes& data : {Bytes{1, 2, 3, 4, 5, 6}, cut, big}) {
    Slot<urec99_t> s(SLOT_REC99);
    s.rec->data[0] = 0x77;
    RawFields f;
    f.u8(1).be(2, 2).be(3, 4).raw(data);
    rec_buf_t rec = recBuf(rawRecord(99, f.bytes()));
    EXPECT_EQ(unpack_rec99(&rec, s.table), UNPACK_BAD_ZLIB);
    // A failed unpack leaves the output alone: the marker 0x77 is still there and the header has
    // not been started.
    EXPECT_EQ(s.rec->data[0], 0x77);
    EXPECT_EQ(s.header.start, 0);
  }
}

TEST(UnpackRecord25, Fields) {
  Slot<urec25_t> s(SLOT_REC25);
  RawFields f;
  f.u8(0).be(0x0A0B0C0D, 4).be(0x0E0F, 2).u8(0x10).raw(Bytes(28, 0x55));
  rec_buf_t rec = recBuf(rawRecord(25, f.bytes()));
  // The 36 payload bytes make a raw length of 42, and the result is L - 3.
  EXPECT_EQ(unpack_rec25(&rec, s.table), 39);
  EXPECT_EQ(s.rec->dword4, 0x0A0B0C0Du);
  EXPECT_EQ(s.rec->word8, 0x0E0F);
  EXPECT_EQ(s.rec->bytes11[27], 0x55);
}

}  // namespace
