/*
 * Appends payload fields to a byte vector; the integer, scaled and IEEE writers all end in be, and
 * each writer returns the object so that calls can be chained.
 */
#include "tests/support/raw_record_fields.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

RawFields& RawFields::u8(unsigned v) { return be(v, 1); }

RawFields& RawFields::be(int64_t v, int n) {
  // Unsigned shifts give the two's complement bytes of a negative value: be(-2, 3) writes FF FF
  // FE.
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = n - 1; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  return *this;
}

RawFields& RawFields::scaled(double value, int n, int exp) {
  // With exp -7, 0.75 becomes 96 units. A value that would need rounding throws, so a test cannot
  // expect digits the field does not hold.
  double units = std::ldexp(value, -exp);
  if (units != std::floor(units)) throw std::invalid_argument("value is not whole in its units");
  return be(static_cast<int64_t>(units), n);
}

RawFields& RawFields::f64(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  return be(static_cast<int64_t>(u), 8);
}

RawFields& RawFields::f32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return be(u, 4);
}

RawFields& RawFields::raw(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

RawFields& RawFields::zeros(int n) {
  bytes_.insert(bytes_.end(), static_cast<size_t>(n), 0);
  return *this;
}

rec_buf_t recBuf(const Bytes& frame) {
  if (frame.size() > REC_MAX_LEN) throw std::invalid_argument("frame too long");
  // Bytes after the frame are zero.
  rec_buf_t rec{};
  std::memcpy(rec.data, frame.data(), frame.size());
  rec.fill = static_cast<uint16_t>(frame.size());
  return rec;
}
