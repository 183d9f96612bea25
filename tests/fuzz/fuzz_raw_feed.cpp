// The byte-feed reader: every byte pushed, then what waits worked off, as a stream client does;
// each record it completes is expanded. The first byte picks the plain-stream coding.
#include "rawdata/expand_context.h"
#include "rawdata/library_control.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_expansion.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void expandCompleted(j01_expand_t* ctx, int type) {
  if (type <= 0) return;
  uint16_t out = 0;
  uint8_t err = 0;
  expand_record(ctx, static_cast<int16_t>(type & 0xFF), &out, &err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  if (size < 1) return 0;
  j01_expand_t* ctx = fuzzDecoder();
  const bool huffman = data[0] & 1;
  for (size_t i = 1; i < size; ++i) {
    uint8_t status = 0, more = 0;
    int type = huffman ? feed_byte_ex(ctx, data[i], &status, 1, &more)
                       : feed_byte(ctx, data[i], &status);
    expandCompleted(ctx, type);
    // The reader holds at most one block's records: this bound is far above any it can hold.
    for (int drain = 0; more && drain < 1 << 20; ++drain) {
      type = feed_byte_ex(ctx, 0, &status, 0, &more);
      expandCompleted(ctx, type);
    }
    if (more) __builtin_trap();  // a drain that never ends
  }
  lib_close();
  return 0;
}
