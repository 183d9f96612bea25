// Record 27's small code: a difference carried in the control byte's bits.
#include "rawdata/rec27_codec.h"

namespace {

int64_t be_value(const uint8_t* a, uint8_t w) {
  int64_t v = 0;
  for (uint8_t i = 0; i < w; ++i) v = v << 8 | a[i];
  return v;
}

void be_store(uint8_t* a, uint8_t w, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);  // modulo 256^w
  for (int i = w - 1; i >= 0; --i, u >>= 8) a[i] = static_cast<uint8_t>(u);
}

}  // namespace

// Returns the control bits for c minus p, or writes c whole and returns e when the difference lies
// outside lo to hi.
uint8_t rec27_put_small(byte_writer_t* wr, const uint8_t* c, const uint8_t* p, uint8_t w, int lo,
                        int hi, uint8_t e, uint8_t bits) {
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(be_value(c, w)) -
                                   static_cast<uint32_t>(be_value(p, w)));
  if (d < lo || d > hi) {
    write_bytes(wr, c, w);
    return e;
  }
  // The mask keeps a negative difference's low bits: -2 in three bits becomes 6.
  return static_cast<uint8_t>(d & ((1u << bits) - 1));
}

void rec27_get_small(byte_reader_t* r, uint8_t code, const uint8_t* p, uint8_t* c, uint8_t w,
                     uint8_t e) {
  if (code == e) {
    read_bytes(r, c, w);
    return;
  }
  // The bit e acts as the sign: with e = 4, code 3 adds 3, while code 6 gives 8 - 6 = 2, which is
  // subtracted.
  int magnitude = (code & e) ? 2 * e - code : code;
  be_store(c, w, be_value(p, w) + ((code & e) ? -magnitude : magnitude));
}
