/*
 * Builds four raw records by hand, packs the same four into four file layouts and checks that each
 * layout unpacks to the same values. Each pass writes one layout to a temporary file, reads it
 * back with rawReadFile and hands the reads to expand_record one by one. The context ties these
 * steps together: its slots must point at the local structures before the first expansion, and
 * both observations must go through it in order, because the expected Doppler is worked out from
 * their two phases.
 */
#include <gtest/gtest.h>

#include <memory>

#include "rawdata/record_expansion.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/raw_read_helpers.h"
#include "tests/support/raw_record_fields.h"
#include "tests/support/test_paths.h"

namespace {

Bytes position(uint32_t time) {
  RawFields f;
  f.scaled(0.125, 4, -31).zeros(30).be(time, 4).u8(4).u8(2).raw({3, 9, 30, 90});
  return rawRecord(11, f.bytes());
}

Bytes observation(uint32_t time, double phase) {
  RawFields f;
  f.be(time, 4).scaled(0.5, 3, -19);
  // In units of 2^-7 the pseudorange is 22000000.5 * 128 = 2816000064, above 2^31, so its four
  // bytes have to be read as unsigned.
  f.u8(9).u8(0x10).u8(0).u8(50).u8(60).u8(180).scaled(22000000.5, 4, -7).scaled(phase, 6, -15);
  f.be(0, 3).u8(0);
  return rawRecord(17, f.bytes());
}

Bytes ionosphere() {
  RawFields f;
  for (int i = 0; i < 11; ++i) f.f64(1.0 + i);
  f.be(-1, 2).be(2, 2).be(3, 4).zeros(8);
  return rawRecord(15, f.bytes());
}

// Reads a file as the loader does and expands every record into the caller's structures.
TEST(ReadAndExpand, EveryLayoutYieldsTheSameUnpackedRecords) {
  const std::vector<Bytes> records = {position(5000), observation(6000, 100.0), observation(7000, 350.0),
                                      ionosphere()};
  const struct {
    const char* name;
    Bytes file;
  } files[] = {
      {"stored", rawContainer(RawBlockKind::stored, records)},
      {"zlib", rawContainer(RawBlockKind::zlib, records)},
      {"stripped bzip2", rawContainer(RawBlockKind::bzip2Stripped, records)},
      {"plain stream", rawPlainStream(records)},
  };
  for (const auto& f : files) {
    TempDir dir;
    writeWholeFile(dir.file("a.J01"), std::string(f.file.begin(), f.file.end()));
    auto ctx = rawNewContext();
    RawReadLog log = rawReadFile(dir.file("a.J01"), 100, ctx.get());
    urec_header_t header{};
    urec11_t r11{};
    urec15_t r15{};
    auto r17 = std::make_unique<urec17_t>();
    ctx->rec_slots[SLOT_HEADER] = &header;
    ctx->rec_slots[SLOT_REC11] = &r11;
    ctx->rec_slots[SLOT_REC15] = &r15;
    ctx->rec_slots[SLOT_REC17] = r17.get();
    std::vector<uint16_t> types;
    for (const RawRead& read : log.reads) {
      // Skipped before the mask below, which would turn a type of -1 into 255.
      if (read.type < 0) continue;
      ctx->raw_rec = recBuf(read.record);
      ctx->block_format = read.format;
      uint16_t out = 0;
      uint8_t err = 0;
      int16_t n = expand_record(ctx.get(), static_cast<int16_t>(read.type & 0xFF), &out, &err);
      EXPECT_EQ(err, 0) << f.name;
      EXPECT_GT(n, 0) << f.name;
      types.push_back(out);
    }
    EXPECT_EQ(types, (std::vector<uint16_t>{11, 17, 17, 15})) << f.name;
    EXPECT_EQ(r11.latitude, 0.125) << f.name;
    EXPECT_EQ(r11.list2[1], 90) << f.name;
    // Both observations expand into this one structure, so what remains is the second one, at 7000
    // ms.
    EXPECT_EQ(r17->time, 7000.0) << f.name;
    EXPECT_EQ(r17->clock, 0.5) << f.name;
    EXPECT_EQ(r17->sat[0].pseudorange, 22000000.5) << f.name;
    EXPECT_EQ(r17->sat[0].doppler, 250.0) << f.name;  // 250 cycles in one second
    EXPECT_EQ(r15.value[10], 11.0) << f.name;
    // Written as a two-byte -1, which must keep its sign and not come back as 65535.
    EXPECT_EQ(r15.value[11], -1.0) << f.name;
  }
}

}  // namespace
