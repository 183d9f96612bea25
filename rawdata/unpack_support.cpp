/*
 * Reads fields of a raw record through a bounds-checked cursor, writes the header of slot 0 and
 * builds compact images in host byte order. Field reads go through cursor_take, which either hands
 * out an offset and advances or sets the bad flag. Nothing here clears that flag, so a caller can
 * chain many reads and test it once at the end. The image writers work the same way through
 * image_bytes and the overflow flag.
 */
#include "rawdata/unpack_support.h"

#include <cstring>

raw_cursor_t raw_cursor(const rec_buf_t* rec, uint16_t start) {
  raw_cursor_t c{rec->data, start, 0, false};
  // A fill below 3 or above REC_MAX_LEN leaves end at 0, so a start above 0 gives a bad cursor. A
  // fill of 60 gives end 57.
  if (rec->fill >= 3 && rec->fill <= REC_MAX_LEN) c.end = static_cast<uint16_t>(rec->fill - 3);
  if (start > c.end) c.bad = true;
  return c;
}

uint16_t cursor_left(const raw_cursor_t* c) {
  return c->bad || c->pos > c->end ? 0 : static_cast<uint16_t>(c->end - c->pos);
}

bool cursor_take(raw_cursor_t* c, uint16_t n, uint16_t* at) {
  // Comparing n with the bytes left avoids computing pos + n, which could wrap in 16 bits.
  if (c->bad || n > cursor_left(c)) {
    c->bad = true;
    return false;
  }
  *at = c->pos;
  c->pos = static_cast<uint16_t>(c->pos + n);
  return true;
}

uint8_t cursor_u8(raw_cursor_t* c) {
  uint16_t at;
  return cursor_take(c, 1, &at) ? get_u8(c->rec, at) : 0;
}

uint32_t cursor_uint(raw_cursor_t* c, uint8_t n) {
  uint16_t at;
  return cursor_take(c, n, &at) ? get_be_uint(c->rec, at, n) : 0;
}

double cursor_scaled(raw_cursor_t* c, uint8_t n, int8_t e, uint8_t is_signed) {
  uint16_t at;
  return cursor_take(c, n, &at) ? get_scaled(c->rec, at, n, e, is_signed) : 0.0;
}

double cursor_double(raw_cursor_t* c) {
  uint16_t at;
  return cursor_take(c, 8, &at) ? get_be_double(c->rec, at) : 0.0;
}

void cursor_bytes(raw_cursor_t* c, uint8_t* dst, uint16_t n) {
  uint16_t at;
  if (cursor_take(c, n, &at)) std::memcpy(dst, c->rec + at, n);
}

void cursor_skip(raw_cursor_t* c, uint16_t n) {
  uint16_t at;
  cursor_take(c, n, &at);
}

void cursor_seek(raw_cursor_t* c, uint16_t pos) {
  // Landing exactly on end is allowed.
  if (c->bad || pos < c->pos || pos > c->end) {
    c->bad = true;
    return;
  }
  c->pos = pos;
}

bool urec_length_has_high(uint8_t type) {
  static const uint8_t types[] = {12, 17, 27, 29, 98, 99};
  for (uint8_t t : types)
    if (t == type) return true;
  return false;
}

void urec_write_header(void* const* slots, uint8_t type, uint16_t length, uint8_t sub_type) {
  urec_header_t* h = static_cast<urec_header_t*>(slots[SLOT_HEADER]);
  if (!h) return;
  h->start = URECHDR_START;
  h->len_lo = static_cast<uint8_t>(length & 0xFF);
  // A type 29 record of 292 bytes gets low byte 0x24 and high byte 0x01.
  h->len_hi = urec_length_has_high(type) ? static_cast<uint8_t>(length >> 8) : sub_type;
  h->type = type;
}

uint8_t urec_length_low(void* const* slots) {
  const urec_header_t* h = static_cast<const urec_header_t*>(slots[SLOT_HEADER]);
  return h ? h->len_lo : 0;
}

urec_image_t urec_image(uint8_t* bytes, uint16_t size) { return urec_image_t{bytes, 0, size, false}; }

void image_bytes(urec_image_t* im, const uint8_t* src, uint16_t n) {
  if (im->overflow || n > im->size - im->pos) {
    im->overflow = true;
    return;
  }
  std::memcpy(im->bytes + im->pos, src, n);
  im->pos = static_cast<uint16_t>(im->pos + n);
}

void image_u8(urec_image_t* im, uint8_t v) { image_bytes(im, &v, 1); }

void image_u16(urec_image_t* im, uint16_t v) {
  uint8_t b[2];
  std::memcpy(b, &v, 2);
  image_bytes(im, b, 2);
}

void image_u32(urec_image_t* im, uint32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  image_bytes(im, b, 4);
}

void image_f64(urec_image_t* im, double v) {
  uint8_t b[8];
  std::memcpy(b, &v, 8);
  image_bytes(im, b, 8);
}

void image_seek(urec_image_t* im, uint16_t pos) {
  if (pos > im->size) {
    im->overflow = true;
    return;
  }
  im->pos = pos;
}

bool get_sublist(raw_cursor_t* c, urec_sublist_t* out) {
  std::memset(out, 0, sizeof(*out));
  uint16_t start = c->pos;
  uint8_t length = cursor_u8(c);
  uint8_t head = cursor_u8(c);
  // The length counts itself and the head byte, so it cannot be less than 2.
  if (c->bad || length < 2) {
    c->bad = true;
    return false;
  }
  uint16_t stop = static_cast<uint16_t>(start + length);
  // A head of 0x35 gives tag 5 and count 3. Three bits keep count at 7 or less, within the eight
  // places of id and value.
  out->tag = head & 0x0F;
  out->count = (head >> 4) & 0x07;
  for (uint8_t i = 0; i < out->count; ++i) {
    uint8_t item = cursor_u8(c);
    // An item byte of 0x42 announces a 4-byte value for id 2.
    uint8_t width = (item >> 4) & 0x07;
    out->id[i] = item & 0x0F;
    out->value[i] = cursor_scaled(c, width, -28, 1);
  }
  cursor_seek(c, stop);  // bad when the items ran past the sub-list's length
  if (c->bad) return false;
  out->group_length = static_cast<uint8_t>(3 + 9 * out->count);
  return true;
}
