// Expansion of raw records of any type, one after another in one decoder context (so the state
// kept between records is fuzzed too). Each record is framed with a sound length and checksum so
// that its unpacker, or the codec of a compressed type, sees the bytes. Built with
// FUZZ_EXPAND_TYPES (a list of types), it is the target of one codec: every type byte outside
// the list stands for one of its types.
#include <algorithm>

#include "rawdata/expand_context.h"
#include "rawdata/library_control.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_expansion.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/raw_record_builder.h"


namespace {

#ifdef FUZZ_EXPAND_TYPES
constexpr uint8_t familyTypes[] = {FUZZ_EXPAND_TYPES};
uint8_t typeOf(uint8_t b) {
  for (uint8_t t : familyTypes)
    if (t == b) return b;
  return familyTypes[b % sizeof familyTypes];
}
#else
uint8_t typeOf(uint8_t b) { return b; }
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  if (size < 1) return 0;
  j01_expand_t* ctx = fuzzDecoder();
  ctx->interval_pos = static_cast<float>(data[0] & 3);
  ctx->interval_obs = static_cast<float>((data[0] >> 2) & 3);
  // Then records one after another: type, 16-bit payload length (cut to what is left), payload.
  for (size_t at = 1; at + 3 <= size;) {
    uint8_t type = typeOf(data[at]);
    size_t length = std::min<size_t>(data[at + 1] << 8 | data[at + 2], size - at - 3);
    Bytes frame = rawRecord(type, Bytes(data + at + 3, data + at + 3 + length));
    at += 3 + length;
    if (frame.size() > REC_MAX_LEN) continue;
    load_raw_rec(ctx, frame.data(), 0, static_cast<uint16_t>(frame.size()), 0);
    uint16_t out = 0;
    uint8_t err = 0;
    expand_record(ctx, type, &out, &err);
  }
  lib_close();
  return 0;
}
