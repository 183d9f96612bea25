#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "rawdata/record_expansion.h"
#include "tests/support/raw_record_fields.h"

namespace {

// One reader with a buffer behind every slot, and its state.
struct FullReader {
  std::unique_ptr<j01_expand_t> ctx = std::make_unique<j01_expand_t>();
  std::vector<std::vector<uint8_t>> buffers;
  FullReader() {
    expand_init(ctx.get());
    const size_t sizes[SLOT_COUNT] = {
        sizeof(urec_header_t), sizeof(urec_verbatim_t), 0, 0, 0, 0, sizeof(urec5_t), 0, 0, 0, 0, 0,
        sizeof(urec11_t), sizeof(urec12_t), sizeof(urec15_t), sizeof(urec16_t), sizeof(urec17_t),
        sizeof(urec19_t), 0, sizeof(urec21_t), sizeof(urec25_t), sizeof(urec26_t), sizeof(urec27_t),
        sizeof(urec28_t), sizeof(urec29_t), sizeof(urec30_t), sizeof(urec31_t), sizeof(urec32_t),
        sizeof(urec40_t), sizeof(urec98_t), sizeof(urec99_t), 0, 0};
    buffers.resize(SLOT_COUNT);
    for (int i = 0; i < SLOT_COUNT; ++i) {
      if (!sizes[i]) continue;
      buffers[i].assign(sizes[i], 0);
      ctx->rec_slots[i] = buffers[i].data();
    }
  }
};

uint32_t next(uint32_t* x) {
  *x = *x * 1103515245u + 12345u;
  return *x >> 16;
}

// Payload bytes biased to small values, so that counts and lengths often look plausible.
Bytes randomPayload(uint32_t* x, size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(next(x) & 1 ? next(x) % 9 : next(x));
  return b;
}

// Every record is expanded twice, with different bytes behind its end: the results must not
// differ, so nothing past the record is read; and nothing may be written past a structure.
TEST(ExpansionRobustness, RandomRecordsOfEveryTypeReadNothingPastTheirEnd) {
  FullReader a, b;
  uint32_t x = 12345;
  int expanded = 0;
  std::set<uint16_t> output_types;
  for (int type = 0; type < 256; ++type) {
    for (int k = 0; k < 100; ++k) {
      bool two_byte = rawHasLengthHigh(static_cast<uint8_t>(type));
      size_t n = next(&x) % (two_byte ? 700 : 249);
      Bytes frame = rawRecord(static_cast<uint8_t>(type), randomPayload(&x, n));
      a.ctx->raw_rec = recBuf(frame);
      b.ctx->raw_rec = recBuf(frame);
      std::memset(b.ctx->raw_rec.data + frame.size(), 0xFF, REC_MAX_LEN - frame.size());
      uint16_t out_a = 1, out_b = 1;
      uint8_t err_a = 0, err_b = 0;
      int16_t len_a = expand_record(a.ctx.get(), static_cast<int16_t>(type), &out_a, &err_a);
      int16_t len_b = expand_record(b.ctx.get(), static_cast<int16_t>(type), &out_b, &err_b);
      ASSERT_EQ(len_a, len_b) << type;
      ASSERT_EQ(err_a, err_b) << type;
      ASSERT_EQ(out_a, out_b) << type;
      // A codec's rebuilt record may also fail its ETX or checksum test.
      const bool rebuilt = rawIsCompressed(static_cast<uint8_t>(type)) && (err_a == 2 || err_a == 5);
      ASSERT_TRUE(err_a == 0 || err_a == 3 || err_a == 7 || err_a == 10 || rebuilt)
          << type << " " << int(err_a);
      ASSERT_GE(len_a, 0);
      for (int i = 0; i < SLOT_COUNT; ++i) ASSERT_EQ(a.buffers[i], b.buffers[i]) << type << " slot " << i;
      if (len_a > 0) {
        const urec_header_t* h = static_cast<const urec_header_t*>(a.ctx->rec_slots[SLOT_HEADER]);
        EXPECT_EQ(h->type, out_a);
        ++expanded;
        output_types.insert(out_a);
      }
    }
  }
  // The fixtures reach the unpackers, not only their checks.
  EXPECT_GT(expanded, 500);
  for (uint16_t t : {5, 11, 12, 15, 16, 17, 19, 22, 26, 28, 30, 31, 32, 40, 98, 99})
    EXPECT_EQ(output_types.count(t), 1u) << t;
}

}  // namespace
