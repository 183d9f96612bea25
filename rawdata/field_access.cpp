// Big-endian field readers and writers at byte offsets of a record.
#include <cmath>
#include <cstring>

#include "rawdata/record_framing.h"

uint8_t get_u8(const uint8_t* buf, uint16_t off) { return buf[off]; }

// Reads at most 4 bytes, whatever n asks for, and gives 0 for n = 0. The caller must keep off + n
// inside the buffer, as nothing here knows its size.
uint32_t get_be_uint(const uint8_t* buf, uint16_t off, uint8_t n) {
  if (n > 4) n = 4;
  uint32_t v = 0;
  for (uint8_t i = 0; i < n; ++i) v = v << 8 | buf[off + i];
  return v;
}

float get_be_float(const uint8_t* buf, uint16_t off) {
  const uint32_t bits = get_be_uint(buf, off, 4);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double get_be_double(const uint8_t* buf, uint16_t off) {
  const uint64_t bits = static_cast<uint64_t>(get_be_uint(buf, off, 4)) << 32 |
                        get_be_uint(buf, static_cast<uint16_t>(off + 4), 4);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Returns the n-byte integer times 2^e, with n capped at 7. The bytes FF FE, signed, with e = -1
// are -2 and give -1.0.
double get_scaled(const uint8_t* buf, uint16_t off, uint8_t n, int8_t e, uint8_t is_signed) {
  if (n > 7) n = 7;
  const uint8_t high = n < 4 ? n : 4;
  const uint8_t rest = static_cast<uint8_t>(n - high);
  uint32_t word = get_be_uint(buf, off, high);
  double value;
  if (is_signed == 1) {
    // Sign extension for 1 to 3 bytes: with 2 bytes the threshold is 0x8000 and the upper 16 bits
    // are set. Four bytes already fill the word, and a shift by 32 would be undefined.
    if (high > 0 && high < 4 && word >= (0x80u << (8 * (high - 1)))) word |= ~0u << (8 * high);
    value = static_cast<int32_t>(word);
  } else {
    value = word;
  }
  // The remaining bytes are added unsigned even to a negative value: six FF bytes give -65536 +
  // 65535 = -1.
  value = std::ldexp(value, e + 8 * rest);
  if (rest > 0) {
    const uint32_t low = get_be_uint(buf, static_cast<uint16_t>(off + high), rest);
    value += std::ldexp(static_cast<double>(low), e);
  }
  return value;
}

void get_bytes(uint8_t* dst, const uint8_t* buf, uint16_t off, uint8_t n) {
  std::memcpy(dst, buf + off, n);
}

int64_t round_half_away(double y) {
  if (std::isnan(y)) return 0;
  const double limit = 9223372036854775808.0;  // 2^63
  const double r = y >= 0 ? std::trunc(y + 0.5) : std::trunc(y - 0.5);
  // 2^63 itself does not fit an int64_t but -2^63 does, hence >= here and < below. Casting a value
  // out of range would be undefined.
  if (r >= limit) return INT64_MAX;
  if (r < -limit) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// Room check shared by every writer: a field that does not fit is dropped whole.
static bool has_room(const rec_buf_t* rec, uint32_t width) {
  // Testing fill first keeps the subtraction from wrapping.
  const bool ok = rec->fill <= REC_MAX_LEN && width <= uint32_t{REC_MAX_LEN} - rec->fill;
  lib_assert(ok);
  return ok;
}

// Appends the low `width` bytes of v, most significant first.
static void put_be(rec_buf_t* rec, uint64_t v, uint8_t width) {
  if (!has_room(rec, width)) return;
  for (uint8_t i = 0; i < width; ++i)
    rec->data[rec->fill + i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
  rec->fill = static_cast<uint16_t>(rec->fill + width);
}

void put_u8(rec_buf_t* rec, uint8_t v) { put_be(rec, v, 1); }

void put_bytes(rec_buf_t* rec, const void* src, uint16_t count) {
  if (!has_room(rec, count)) return;
  std::memcpy(rec->data + rec->fill, src, count);
  rec->fill = static_cast<uint16_t>(rec->fill + count);
}

void put_u16(rec_buf_t* rec, uint32_t v) { put_be(rec, v, 2); }
void put_u24(rec_buf_t* rec, uint32_t v) { put_be(rec, v, 3); }
void put_u32(rec_buf_t* rec, uint32_t v) { put_be(rec, v, 4); }
void put_u32b(rec_buf_t* rec, uint32_t v) { put_u32(rec, v); }

// Takes a double and stores its bit pattern, not its integer value.
void put_u64(rec_buf_t* rec, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_be(rec, bits, 8);
}

static uint64_t scaled(double x, uint8_t e) {
  return static_cast<uint64_t>(round_half_away(std::ldexp(x, e)));
}

void put_scaled8(rec_buf_t* rec, double x, uint8_t e) { put_be(rec, scaled(x, e), 1); }
void put_scaled16(rec_buf_t* rec, double x, uint8_t e) { put_be(rec, scaled(x, e), 2); }
void put_scaled24(rec_buf_t* rec, double x, uint8_t e) { put_be(rec, scaled(x, e), 3); }
void put_scaled32(rec_buf_t* rec, double x, uint8_t e) { put_be(rec, scaled(x, e), 4); }

// Halves go upwards here: -2.5 becomes -2, where round_half_away would give -3.
void put_scaled48(rec_buf_t* rec, double x, uint8_t e) {
  // Floor rounding; y is whole already, so the conversion only guards the range.
  const double y = std::floor(std::ldexp(x, e) + 0.5);
  put_be(rec, static_cast<uint64_t>(round_half_away(y)), 6);
}

// Returns what rounding left over, in 1/256 of the last place: 10.3 stores 10 and returns 77.
int8_t put_scaled32_rest(rec_buf_t* rec, double x, uint8_t e) {
  const double y = std::ldexp(x, e);
  const int64_t v = round_half_away(y);
  put_be(rec, static_cast<uint64_t>(v), 4);
  double rest = (y - static_cast<double>(v)) * 256.0;
  // The negated test also catches NaN. A scaled value of -10.5 stores -11 and leaves +128, which
  // must be cut to 127 to fit an int8_t.
  if (!(rest <= 127.0)) rest = std::isnan(rest) ? 0.0 : 127.0;
  if (rest < -128.0) rest = -128.0;
  return static_cast<int8_t>(round_half_away(rest));
}

uint8_t put_scaled_var(rec_buf_t* rec, double x, uint8_t e, uint8_t min_width) {
  const int64_t limit = (int64_t{1} << 55) - 1;  // largest value that 7 bytes hold signed
  int64_t v = round_half_away(std::ldexp(x, e));
  if (v > limit) v = limit;
  if (v < -limit - 1) v = -limit - 1;
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (56 - 8 * i));
  uint8_t start = 0;
  // Drops leading bytes that only repeat the sign: 128 keeps 00 80, because 80 alone would read as
  // -128. min_width must be at least 1, since the loop looks one byte ahead.
  while (8 - start > min_width) {
    const uint8_t a = bytes[start], b = bytes[start + 1];
    if (!((a == 0x00 && b < 0x80) || (a == 0xFF && b >= 0x80))) break;
    ++start;
  }
  const uint8_t width = static_cast<uint8_t>(8 - start);
  put_bytes(rec, bytes + start, width);
  return width;
}
