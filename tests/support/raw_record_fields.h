// Test-side writer of raw record payloads field by field (big-endian integers, scaled values,
// IEEE values), independent of the library's field writers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rawdata/record_framing.h"
#include "tests/support/raw_record_builder.h"

class RawFields {
 public:
  RawFields& u8(unsigned v);
  // The low n bytes of v, most significant first.
  RawFields& be(int64_t v, int n);
  // The n-byte integer value / 2^exp (exp as the reader's exponent, e.g. -31), which must be whole.
  RawFields& scaled(double value, int n, int exp);
  RawFields& f64(double v);
  RawFields& f32(float v);
  RawFields& raw(const Bytes& b);
  RawFields& zeros(int n);
  size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A record buffer holding a frame.
rec_buf_t recBuf(const Bytes& frame);
