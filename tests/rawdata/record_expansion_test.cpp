/*
 * Runs framed records through expand_record and checks the return value, the error byte, the
 * output type and the unpacked structures together. A test builds frame bytes, a Reader hands them
 * to the decoder context, and the context writes through its slot pointers back into the Reader.
 * The table-driven tests make a fresh Reader per case, because the context keeps counters and the
 * previous epoch between calls. Several out-parameters start at odd values, so an output left
 * alone can be told from one written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "rawdata/codec_expansion.h"
#include "rawdata/record_expansion.h"
#include "tests/support/raw_record_fields.h"

namespace {

// A decoder context with the caller's structures in its slots, as the processor sets it up.
struct Reader {
  std::unique_ptr<j01_expand_t> ctx = std::make_unique<j01_expand_t>();
  urec_header_t header{};
  urec11_t r11{};
  urec21_t r21{};
  urec_verbatim_t verbatim{};
  std::unique_ptr<urec17_t> r17 = std::make_unique<urec17_t>();
  std::unique_ptr<urec27_t> r27 = std::make_unique<urec27_t>();
  // The slots hold raw pointers into this object, so a Reader must stay where it was built: after
  // a move, the header, r11 and verbatim slots would still point at the old one. SLOT_REC21 is not
  // filled here, and the null-slot check in TypesWithoutOutput depends on that.
  Reader() {
    expand_init(ctx.get());
    ctx->rec_slots[SLOT_HEADER] = &header;
    ctx->rec_slots[SLOT_REC11] = &r11;
    ctx->rec_slots[SLOT_REC17] = r17.get();
    ctx->rec_slots[SLOT_REC27] = r27.get();
    ctx->rec_slots[SLOT_VERBATIM] = &verbatim;
  }
  // Puts a frame in raw_rec and expands it as `type`.
  int16_t expand(const Bytes& frame, int16_t type, uint16_t* out_type, uint8_t* err) {
    ctx->raw_rec = recBuf(frame);
    return expand_record(ctx.get(), type, out_type, err);
  }
};

// Record 11 with one satellite. Behind the 3 header bytes the time lies at frame bytes 37 to 40,
// the satellite count at 42 and the two one-entry lists at 43 and 44; tests that patch a frame by
// index rely on these positions.
Bytes record11(uint32_t time) {
  RawFields f;
  f.zeros(34).be(time, 4).u8(4).u8(1).u8(7).u8(8);
  return rawRecord(11, f.bytes());
}

Bytes record17(uint32_t time, double phase) {
  RawFields f;
  f.be(time, 4).be(0, 3);
  f.u8(5).u8(0x10).u8(0).u8(30).u8(40).u8(160).be(0, 4).scaled(phase, 6, -15).be(0, 3).u8(0);
  return rawRecord(17, f.bytes());
}

TEST(ExpandRecord, PlainRecordsAreCheckedAndUnpacked) {
  Reader rd;
  uint16_t out = 0;
  uint8_t err = 99;
  EXPECT_EQ(rd.expand(record11(5000), 11, &out, &err), 82 + 2);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(out, 11);
  EXPECT_EQ(rd.header.type, 11);
  EXPECT_EQ(rd.r11.time, 5000u);
  EXPECT_EQ(rd.r11.list2[0], 8);
  // 48 bytes: 42 of payload, 3 in front and 3 behind.
  EXPECT_EQ(rd.ctx->work_rec.fill, record11(5000).size());

  EXPECT_EQ(rd.expand(rawRecord(22, {1, 2, 3}), 22, &out, &err), 7);
  EXPECT_EQ(out, 22);
  EXPECT_EQ(rd.verbatim.data[2], 3);

  rd.ctx->raw_rec = recBuf(record11(6000));
  EXPECT_EQ(expand_record_short(rd.ctx.get(), 11, &err), 84);
  EXPECT_EQ(rd.r11.time, 6000u);
}

TEST(ExpandRecord, FailuresLeaveOutputTypeAndStructuresAlone) {
  Bytes no_etx = record11(7000);
  no_etx.back() = 0x04;
  Bytes bad_sum = record11(7000);
  bad_sum[10] ^= 0x01;
  Bytes too_many = record11(7000);  // 33 satellites
  too_many[42] = 33;
  // Framed again from the payload alone, without 3 bytes at each end, so that the checksum is
  // right and the count is what fails. Patching the byte alone would leave a wrong checksum, as in
  // bad_sum.
  too_many = rawRecord(11, Bytes(too_many.begin() + 3, too_many.end() - 3));
  const struct {
    const char* name;
    Bytes frame;
    int16_t type;
    uint8_t err;
  } cases[] = {
      {"no ETX", no_etx, 11, 5},
      {"checksum", bad_sum, 11, 2},
      {"short frame", {0x02, 0x03, 0x0B}, 11, 3},
      {"count beyond room", too_many, 11, 3},
      {"record 17 codec", rawRecord(68, {1, 2, 3}), 68, 7},
      {"record 27 key", rawRecord(38, {1, 2, 3}), 38, 7},
      {"record 11 codec", rawRecord(54, {1}), 54, 7},
      {"record 40 rebuilt with a wrong checksum", hexBytes("02 07 29 01 00 12 34"), 41, 2},
      {"record 25 key of a wrong length", rawRecord(85, {1}), 85, 7},
  };
  for (const auto& c : cases) {
    Reader rd;
    rd.r11.time = 1234;
    uint16_t out = 4321;
    uint8_t err = 0;
    EXPECT_EQ(rd.expand(c.frame, c.type, &out, &err), 0) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(out, 4321) << c.name;
    EXPECT_EQ(rd.r11.time, 1234u) << c.name;
    EXPECT_EQ(rd.header.start, 0) << c.name;
  }
}

// Compressed records of random content: refused by their codec (7), or rebuilt into a record
// whose checksum fails (2); a type without a codec gives 7 and no work record.
TEST(ExpandRecord, CompressedRecordsOfRandomContentAreRefused) {
  const uint8_t types[] = {36, 37, 38, 39, 41, 54, 55, 56, 57, 66, 67, 68, 69, 74, 75, 76, 77, 84, 85};
  for (uint8_t t : types) {
    Reader rd;
    rd.r11.time = 1234;
    uint16_t out = 4321;
    uint8_t err = 0;
    EXPECT_EQ(rd.expand(rawRecordOfLength(t, 60, t), t, &out, &err), 0) << int(t);
    EXPECT_TRUE(err == 7 || err == 2) << int(t) << " " << int(err);
    EXPECT_EQ(out, 4321) << int(t);
    EXPECT_EQ(rd.header.start, 0) << int(t);
    if (!codec_expander(t)) {
      EXPECT_EQ(rd.ctx->work_rec.fill, 0) << int(t);
    }
  }
}

TEST(ExpandRecord, StrippedBlockRecordsSkipTheChecksum) {
  Reader rd;
  Bytes frame = record11(9000);
  frame[frame.size() - 2] ^= 0xFF;  // as from a block of stripped records: no valid checksum
  rd.ctx->block_format = BLOCK_BZIP2_STRIPPED;
  uint16_t out = 0;
  uint8_t err = 0;
  EXPECT_EQ(rd.expand(frame, 11, &out, &err), 84);
  EXPECT_EQ(err, 0);
  // The same frame must fail in another block format, which ties the success above to the format
  // and not to a sum that happens to match.
  rd.ctx->block_format = BLOCK_ZLIB;
  EXPECT_EQ(rd.expand(frame, 11, &out, &err), 0);
  EXPECT_EQ(err, 2);
}

TEST(ExpandRecord, TypesWithoutOutput) {
  const struct {
    int16_t type;
    uint16_t out;
  } cases[] = {{90, 90}, {20, 0xFFFF}, {25, 0xFFFF}, {117, 0xFFFF}, {255, 0xFFFF}, {-1, 0xFFFF}, {300, 0xFFFF}};
  for (const auto& c : cases) {
    Reader rd;
    uint16_t out = 0;
    uint8_t err = 9;
    // -1 and 300 have no place in a frame's type byte, so their frame is of type 0 and the type
    // argument alone decides.
    Bytes frame = rawRecord(c.type >= 0 && c.type < 256 ? static_cast<uint8_t>(c.type) : 0, {0});
    EXPECT_EQ(rd.expand(frame, c.type, &out, &err), 0) << c.type;
    EXPECT_EQ(out, c.out) << c.type;
    EXPECT_EQ(err, 0) << c.type;
  }
  Reader rd;  // a null slot: no output, no error, the output type is known
  uint16_t out = 0;
  uint8_t err = 9;
  EXPECT_EQ(rd.expand(rawRecord(21, Bytes(185, 0)), 21, &out, &err), 0);
  EXPECT_EQ(out, 21);
  EXPECT_EQ(err, 0);
}

TEST(ExpandRecord, DecimationUsesWholeSecondsAndCountsKeptRecords) {
  const struct {
    // The interval is cut to whole seconds. 1.5 acts as 1 and keeps 1000, 2000 and 3000; 2.0 keeps
    // 2000; 0.5 acts as 0 and keeps all five, yet they are counted because the interval is above
    // 0.
    float interval;
    int kept;  // of the epochs 1000, 1500, 2000, 2500, 3000 ms
  } cases[] = {{0.0f, 5}, {0.5f, 5}, {1.5f, 3}, {2.0f, 1}};
  for (const auto& c : cases) {
    Reader rd;
    rd.ctx->interval_obs = c.interval;
    int kept = 0;
    for (uint32_t t = 1000; t <= 3000; t += 500) {
      uint16_t out = 0;
      uint8_t err = 0;
      int16_t n = rd.expand(record17(t, t * 0.5), 17, &out, &err);
      EXPECT_EQ(out, 17);
      EXPECT_EQ(err, 0);
      kept += n > 0;
      EXPECT_EQ(rd.ctx->expansion.prev_rec17.prev.time, t);  // dropped records still serve the Doppler step
    }
    EXPECT_EQ(kept, c.kept) << c.interval;
    EXPECT_EQ(rd.ctx->kept_obs, c.interval > 0 ? static_cast<uint32_t>(c.kept) : 0u) << c.interval;
    // The phase is half the time in ms, so it grows by 250 cycles in 500 ms, which is 500 per
    // second.
    EXPECT_EQ(rd.r17->sat[0].doppler, 500.0);  // phase rate over 500 ms steps
    EXPECT_EQ(rd.ctx->kept_pos, 0u);
  }
  Reader rd;
  rd.ctx->interval_pos = 1.0f;
  uint16_t out = 0;
  uint8_t err = 0;
  EXPECT_EQ(rd.expand(record11(3000), 11, &out, &err), 84);
  // 3500 ms is not a whole second, so the record is dropped. Record 11 has its own interval and
  // counter, apart from those of record 17.
  EXPECT_EQ(rd.expand(record11(3500), 11, &out, &err), 0);
  EXPECT_EQ(rd.ctx->kept_pos, 1u);
}

}  // namespace
