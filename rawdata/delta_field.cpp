/*
 * Codes a big-endian field of at most 8 bytes as its signed difference from a prediction, or as
 * the raw value when the difference is too long. The put functions return the length code instead
 * of writing it; the caller must store it and give it to the matching get function with the same
 * prediction and width. Both sides run on bounded cursors that set over instead of passing the end
 * of the buffer.
 */
#include "rawdata/delta_field.h"

#include <cstring>

#include "rawdata/record_framing.h"

byte_writer_t byte_writer(uint8_t* buf, uint16_t room, uint16_t pos) {
  return byte_writer_t{buf, pos, room, false};
}

byte_reader_t byte_reader(const uint8_t* buf, uint16_t end, uint16_t pos) {
  return byte_reader_t{buf, pos, end, false};
}

void write_u8(byte_writer_t* w, uint8_t v) {
  if (w->pos >= w->room) {
    w->over = true;
    return;
  }
  w->buf[w->pos++] = v;
}

void write_bytes(byte_writer_t* w, const uint8_t* src, uint16_t n) {
  // A run that does not fit is refused whole and pos stays put. A later, shorter write may still
  // succeed, so the output is complete only if over is false at the end.
  if (n > w->room || w->pos > w->room - n) {
    w->over = true;
    return;
  }
  std::memcpy(w->buf + w->pos, src, n);
  w->pos = static_cast<uint16_t>(w->pos + n);
}

uint16_t write_reserve(byte_writer_t* w) {
  uint16_t at = w->pos;
  write_u8(w, 0);
  return at;
}

void set_reserved(byte_writer_t* w, uint16_t at, uint8_t v) {
  // When the reservation found the buffer full, at equals pos and this does nothing.
  if (at < w->pos) w->buf[at] = v;
}

uint8_t read_u8(byte_reader_t* r) {
  if (r->pos >= r->end) {
    r->over = true;
    return 0;
  }
  return r->buf[r->pos++];
}

void read_bytes(byte_reader_t* r, uint8_t* dst, uint16_t n) {
  if (n > r->end || r->pos > r->end - n) {
    r->over = true;
    std::memset(dst, 0, n);
    return;
  }
  std::memcpy(dst, r->buf + r->pos, n);
  r->pos = static_cast<uint16_t>(r->pos + n);
}

namespace {

constexpr uint8_t kMaxWidth = 8;

// |cur - pred| into mag (width bytes); true when cur is below pred.
bool magnitude(const uint8_t* cur, const uint8_t* pred, uint8_t width, uint8_t* mag) {
  // Subtracting the smaller from the larger avoids a borrow out of the top byte; the sign travels
  // separately.
  bool below = be_cmp(cur, pred, width) < 0;
  std::memcpy(mag, below ? pred : cur, width);
  be_sub(mag, below ? cur : pred, width);
  return below;
}

// out := pred +/- the n magnitude bytes read, right-aligned in width bytes.
void apply_magnitude(const uint8_t* pred, const uint8_t* bytes, uint8_t n, bool minus,
                     uint8_t* out, uint8_t width) {
  uint8_t mag[kMaxWidth] = {};
  std::memcpy(mag + width - n, bytes, n);
  // The sum is built in a local copy, so out may be the same buffer as pred.
  uint8_t v[kMaxWidth];
  std::memcpy(v, pred, width);
  if (minus)
    be_sub(v, mag, width);
  else
    be_add(v, mag, width);
  std::memcpy(out, v, width);
}

}  // namespace

uint8_t put_delta_field(byte_writer_t* w, const uint8_t* cur, const uint8_t* pred, uint8_t width,
                        uint8_t min, uint8_t max, uint8_t escape) {
  if (min == 0 && be_cmp(cur, pred, width) == 0) return 0;
  uint8_t mag[kMaxWidth];
  bool below = magnitude(cur, pred, width, mag);
  // The top bit of the first byte is kept for the sign: a difference of 0x34 is stored as 34, or
  // B4 when cur is below pred, while 0x80 needs two bytes, 00 80.
  uint8_t n = be_sig_bytes(mag, width, 1);
  if (n < min) n = min;
  if (n > max || n > width) {
    write_bytes(w, cur, width);
    return escape;
  }
  uint8_t out[kMaxWidth + 1] = {};
  // A magnitude that needs a sign byte gets a leading zero byte.
  uint8_t have = n > width ? width : n;
  std::memcpy(out + n - have, mag + width - have, have);
  if (below) out[0] |= 0x80;
  write_bytes(w, out, n);
  return n;
}

bool get_delta_field(byte_reader_t* r, uint8_t code, const uint8_t* pred, uint8_t* out,
                     uint8_t width, uint8_t escape) {
  // The escape is tested before any length, so it must differ from 0 and from each length the
  // writer can return.
  if (code == escape) {
    uint8_t v[kMaxWidth];
    read_bytes(r, v, width);
    if (r->over) return false;
    std::memcpy(out, v, width);
    return true;
  }
  if (code == 0) {
    std::memmove(out, pred, width);
    return true;
  }
  if (code > width) return false;
  uint8_t bytes[kMaxWidth];
  read_bytes(r, bytes, code);
  if (r->over) return false;
  bool minus = bytes[0] & 0x80;
  bytes[0] &= 0x7F;
  apply_magnitude(pred, bytes, code, minus, out, width);
  return true;
}

uint8_t put_code_field(byte_writer_t* w, const uint8_t* cur, const uint8_t* pred, uint8_t width,
                       uint8_t max, bool sign_on_escape) {
  if (be_cmp(cur, pred, width) == 0) return 0;
  uint8_t mag[kMaxWidth];
  bool below = magnitude(cur, pred, width, mag);
  // The sign sits in the code, leaving all 8 bits of a byte to the magnitude: pred 0x1200 and cur
  // 0x11FF give code 5 (length 1 plus sign 4) and the byte 01. As the length has two bits, max
  // must not exceed 3.
  uint8_t n = be_sig_bytes(mag, width, 0);
  if (n > max) {
    write_bytes(w, cur, width);
    return static_cast<uint8_t>(8 | (below && sign_on_escape ? 4 : 0));
  }
  write_bytes(w, mag + width - n, n);
  return static_cast<uint8_t>(n | (below ? 4 : 0));
}

bool get_code_field(byte_reader_t* r, uint8_t code, const uint8_t* pred, uint8_t* out,
                    uint8_t width) {
  if (code & 8) {
    uint8_t v[kMaxWidth];
    read_bytes(r, v, width);
    if (r->over) return false;
    std::memcpy(out, v, width);
    return true;
  }
  // Code 0 reads nothing and adds zero, which yields the prediction. In the raw case above, the
  // sign bit is ignored.
  uint8_t n = code & 3;
  if (n > width) return false;
  uint8_t bytes[kMaxWidth] = {};
  read_bytes(r, bytes, n);
  if (r->over) return false;
  apply_magnitude(pred, bytes, n, code & 4, out, width);
  return true;
}
