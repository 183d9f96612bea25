// Expanding observation records: record 17 (12 satellites with L2) and record 27 (20 satellites,
// 3 signals each), each with its Doppler step against the previous record.
#include <benchmark/benchmark.h>

#include <memory>

#include "rawdata/record_expansion.h"
// The benchmarks link the library only; the test-side builders are compiled in here.
#include "tests/support/raw_record_builder.h"
#include "tests/support/raw_record_fields.h"

namespace {

// Builds two records of the chosen type, 1000 time units apart, and times expand_record on them in
// turn. The context's slots point at structures owned by the benchmark, which therefore must
// outlive the loop. Here the payload is 7 bytes plus 29 for each of 12 satellites, 355 in all.
Bytes record17(uint32_t time) {
  RawFields f;
  f.be(time, 4).be(1000, 3);
  for (int s = 0; s < 12; ++s) {
    f.u8(s + 1).u8(0x11).u8(0).u8(40).u8(90).u8(170).be(2800000000u + s * 1000, 4);
    f.be(static_cast<int64_t>(time) * 40 + s, 6).be(-5000, 3).u8(0);
    f.u8(160).be(static_cast<int64_t>(time) * 31 + s, 6).be(-300, 2);
  }
  return rawRecord(17, f.bytes());
}

Bytes record27(uint32_t time) {
  RawFields f;
  f.u8(12).be(2300, 2).be(time, 4).be(1000, 3).u8(20).u8(0);
  for (int s = 0; s < 20; ++s) {
    f.u8(8).u8(s + 1).u8(s % 4).u8(0).u8(3).u8(0).u8(0).u8(0);
    for (int j = 0; j < 3; ++j) {
      // The first byte is the signal block's own length: 3 + 2 + 4 + 6 + 2 = 17 with the full
      // range, 15 with the 2-byte offset. Changing a field width means changing it too.
      f.u8(j == 0 ? 17 : 15).u8(j).u8(0).be(45, 2);
      j == 0 ? f.be(2700000000u + s, 4) : f.be(-100 * j, 2);
      f.be(static_cast<int64_t>(time) * 50 + s * 7 + j, 6).u8(1).u8(0);
    }
  }
  return rawRecord(27, f.bytes());
}

template <uint8_t Type>
void BM_ExpandObservations(benchmark::State& state) {
  auto ctx = std::make_unique<j01_expand_t>();
  expand_init(ctx.get());
  urec_header_t header{};
  auto r17 = std::make_unique<urec17_t>();
  auto r27 = std::make_unique<urec27_t>();
  ctx->rec_slots[SLOT_HEADER] = &header;
  ctx->rec_slots[SLOT_REC17] = r17.get();
  ctx->rec_slots[SLOT_REC27] = r27.get();
  rec_buf_t recs[2] = {recBuf(Type == 17 ? record17(1000) : record27(1000)),
                       recBuf(Type == 17 ? record17(2000) : record27(2000))};
  size_t i = 0;
  for (auto _ : state) {
    // Alternating the two records gives each call after the first a predecessor with another time
    // and other phases.
    ctx->raw_rec = recs[i++ & 1];
    uint16_t out = 0;
    uint8_t err = 0;
    if (expand_record(ctx.get(), Type, &out, &err) <= 0) {
      state.SkipWithError("record not expanded");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_TEMPLATE(BM_ExpandObservations, 17);
BENCHMARK_TEMPLATE(BM_ExpandObservations, 27);

}  // namespace
