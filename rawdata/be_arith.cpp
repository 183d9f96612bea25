// Arithmetic on big-endian integers of any width, for the codecs' prediction and residuals.
#include "rawdata/record_framing.h"

// Works from the last, least significant byte: 0x01FF + 0x0001 stores 0x00 there and carries 1,
// giving 0x0200. A returned 1 means the total wrapped.
uint8_t be_add(uint8_t* a, const uint8_t* b, uint8_t n) {
  unsigned carry = 0;
  for (int i = n - 1; i >= 0; --i) {
    const unsigned sum = a[i] + b[i] + carry;
    a[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  return static_cast<uint8_t>(carry);
}

uint8_t be_sub(uint8_t* a, const uint8_t* b, uint8_t n) {
  int borrow = 0;
  for (int i = n - 1; i >= 0; --i) {
    const int diff = a[i] - b[i] - borrow;
    a[i] = static_cast<uint8_t>(diff);
    borrow = diff < 0 ? 1 : 0;
  }
  return static_cast<uint8_t>(borrow);
}

int16_t be_cmp(const uint8_t* a, const uint8_t* b, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int16_t>(a[i] - b[i]);
  return 0;
}

uint8_t be_sig_bytes(const uint8_t* a, uint8_t n, uint8_t flag) {
  uint8_t i = 0;
  while (i < n && a[i] == 0) ++i;
  if (i == n) return 0;
  const uint8_t count = static_cast<uint8_t>(n - i);
  // 00 80 with flag 1 counts 2 bytes, keeping a zero byte ahead so that the value reads as
  // positive; 00 7F counts 1.
  return flag == 1 && a[i] >= 0x80 ? static_cast<uint8_t>(count + 1) : count;
}

void be_shr(uint8_t* a, uint8_t k, uint8_t n) {
  if (k == 0 || n == 0) return;
  lib_assert(k <= 8);
  if (k > 8) k = 8;
  const unsigned sign = (a[0] & 0x80) ? 0xFFu : 0u;
  // Runs from the last byte so that a[i - 1] still holds its unshifted value; 0x8010 shifted by 4
  // becomes 0xF801.
  for (int i = n - 1; i >= 0; --i) {
    const unsigned above = i > 0 ? a[i - 1] : sign;
    a[i] = static_cast<uint8_t>(((above << 8 | a[i]) >> k) & 0xFF);
  }
}

// Extrapolates 2 * cur - last: 10 then 13 predicts 16. out must not overlap either input, since
// both are read after it is written.
void be_predict(const uint8_t* last, const uint8_t* cur, uint8_t* out, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) out[i] = cur[i];
  be_sub(out, last, n);
  be_add(out, cur, n);
}
