// Record 27's field coders: field and small codes, the byte reader and writer, the sub-list.
#include <cstring>

#include "rawdata/rec27_codec.h"

namespace {

constexpr uint8_t kMaxWidth = 8;

int64_t be_value(const uint8_t* a, uint8_t w) {
  int64_t v = 0;
  for (uint8_t i = 0; i < w; ++i) v = v << 8 | a[i];
  return v;
}

void be_store(uint8_t* a, uint8_t w, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);  // modulo 256^w
  for (int i = w - 1; i >= 0; --i, u >>= 8) a[i] = static_cast<uint8_t>(u);
}

rec27_coded_t verbatim(const uint8_t* c, uint8_t w, uint8_t code) {
  rec27_coded_t out{code, w, {}};
  std::memcpy(out.bytes, c, w);
  return out;
}

// Leading bytes of a 7-byte value that only repeat the sign (at most 6).
uint8_t redundant_bytes(const uint8_t* v) {
  uint8_t n = 0;
  while (n < REC27_SUBLIST_VALUE - 1 &&
         ((v[n] == 0x00 && v[n + 1] < 0x80) || (v[n] == 0xFF && v[n + 1] >= 0x80)))
    ++n;
  return n;
}

constexpr uint8_t kItemWidthBits = 0x70;

bool sublist_header_changed(const rec27_sublist_t* c, const rec27_sublist_t* p) {
  if (c->length != p->length || c->count != p->count) return true;
  for (int i = 0; i < REC27_SUBLIST_ITEMS; ++i)
    if ((c->item[i] & ~kItemWidthBits) != (p->item[i] & ~kItemWidthBits)) return true;
  return false;
}

}  // namespace

rec27_coded_t rec27_put_field(const uint8_t* c, const uint8_t* p, uint8_t w, uint8_t k) {
  int cmp = be_cmp(c, p, w);
  if (cmp == 0) return rec27_coded_t{0, 0, {}};
  uint8_t mag[kMaxWidth];
  std::memcpy(mag, cmp > 0 ? c : p, w);
  be_sub(mag, cmp > 0 ? p : c, w);
  uint8_t n = be_sig_bytes(mag, w, 1);
  if (n > k) return verbatim(c, w, static_cast<uint8_t>(k + 1));
  rec27_coded_t out{n, n, {}};
  // n may exceed w by the sign byte only when n <= k; then the top byte is a zero pad.
  for (uint8_t i = 0; i < n; ++i) out.bytes[n - 1 - i] = i < w ? mag[w - 1 - i] : 0;
  if (cmp < 0) out.bytes[0] |= 0x80;
  return out;
}

rec27_coded_t rec27_put_small(const uint8_t* c, const uint8_t* p, uint8_t w, int lo, int hi,
                              uint8_t e, uint8_t bits) {
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(be_value(c, w)) -
                                   static_cast<uint32_t>(be_value(p, w)));
  if (d < lo || d > hi) return verbatim(c, w, e);
  uint8_t mask = static_cast<uint8_t>((1u << bits) - 1);
  return rec27_coded_t{static_cast<uint8_t>(d & mask), 0, {}};
}

uint8_t rec27_read_u8(rec27_reader_t* r) {
  uint8_t v = 0;
  rec27_read_bytes(r, &v, 1);
  return v;
}

void rec27_read_bytes(rec27_reader_t* r, uint8_t* dst, uint8_t n) {
  if (r->bad || r->pos + n > r->end) {
    r->bad = true;
    std::memset(dst, 0, n);
    return;
  }
  std::memcpy(dst, r->buf + r->pos, n);
  r->pos = static_cast<uint16_t>(r->pos + n);
}

bool rec27_get_field(rec27_reader_t* r, uint8_t code, const uint8_t* p, uint8_t* c, uint8_t w,
                     uint8_t k) {
  if (code > k + 1) return false;
  if (code == k + 1) {
    rec27_read_bytes(r, c, w);
    return true;
  }
  std::memcpy(c, p, w);
  if (code == 0) return true;
  uint8_t raw[kMaxWidth];
  rec27_read_bytes(r, raw, code);
  bool negative = raw[0] & 0x80;
  raw[0] &= 0x7F;
  uint8_t mag[kMaxWidth] = {};
  for (uint8_t i = 0; i < code && i < w; ++i) mag[w - 1 - i] = raw[code - 1 - i];
  if (negative)
    be_sub(c, mag, w);
  else
    be_add(c, mag, w);
  return true;
}

void rec27_get_small(rec27_reader_t* r, uint8_t code, const uint8_t* p, uint8_t* c, uint8_t w,
                     uint8_t e) {
  if (code == e) {
    rec27_read_bytes(r, c, w);
    return;
  }
  int magnitude = (code & e) ? 2 * e - code : code;
  int64_t v = be_value(p, w) + ((code & e) ? -magnitude : magnitude);
  be_store(c, w, v);
}

void rec27_write_u8(rec27_writer_t* wr, uint8_t v) { rec27_write_bytes(wr, &v, 1); }

void rec27_write_bytes(rec27_writer_t* wr, const uint8_t* src, uint16_t n) {
  if (wr->over || wr->pos + n > wr->cap) {
    wr->over = true;
    return;
  }
  std::memcpy(wr->buf + wr->pos, src, n);
  wr->pos = static_cast<uint16_t>(wr->pos + n);
}

void rec27_write_coded(rec27_writer_t* wr, const rec27_coded_t& c) {
  rec27_write_bytes(wr, c.bytes, c.count);
}

void sublist_put_delta(rec27_writer_t* wr, const rec27_sublist_t* c, const rec27_sublist_t* p) {
  uint8_t changed = sublist_header_changed(c, p) ? 0x80 : 0x00;
  rec27_write_u8(wr, changed);
  if (changed) {
    rec27_write_u8(wr, c->length);
    rec27_write_u8(wr, c->count);
  }
  uint8_t items = (c->count >> 4) & 0x07;
  for (uint8_t pair = 0; pair < items; pair = static_cast<uint8_t>(pair + 2)) {
    rec27_coded_t codes[2] = {};
    uint8_t in_pair = items - pair >= 2 ? 2 : 1;
    uint8_t control = changed;
    for (uint8_t h = 0; h < in_pair; ++h) {
      codes[h] = rec27_put_field(c->value[pair + h], p->value[pair + h], REC27_SUBLIST_VALUE, 6);
      control = static_cast<uint8_t>(control | codes[h].code << (h == 0 ? 4 : 1));
    }
    rec27_write_u8(wr, control);
    for (uint8_t h = 0; h < in_pair; ++h) {
      if (changed) rec27_write_u8(wr, c->item[pair + h] & ~kItemWidthBits);
      rec27_write_coded(wr, codes[h]);
    }
  }
}

bool sublist_get_delta(rec27_reader_t* r, rec27_sublist_t* c, const rec27_sublist_t* p,
                       uint32_t* running) {
  std::memset(c, 0, sizeof *c);
  uint8_t changed = rec27_read_u8(r) & 0x80;
  c->length = changed ? rec27_read_u8(r) : p->length;
  c->count = changed ? rec27_read_u8(r) : p->count;
  uint8_t items = (c->count >> 4) & 0x07;
  for (uint8_t pair = 0; pair < items; pair = static_cast<uint8_t>(pair + 2)) {
    uint8_t control = rec27_read_u8(r);
    uint8_t in_pair = items - pair >= 2 ? 2 : 1;
    for (uint8_t h = 0; h < in_pair; ++h) {
      uint8_t i = static_cast<uint8_t>(pair + h);
      uint8_t id = changed ? (rec27_read_u8(r) & ~kItemWidthBits) : (p->item[i] & ~kItemWidthBits);
      uint8_t code = (control >> (h == 0 ? 4 : 1)) & 0x07;
      if (!rec27_get_field(r, code, p->value[i], c->value[i], REC27_SUBLIST_VALUE, 6)) return false;
      uint8_t width = static_cast<uint8_t>(REC27_SUBLIST_VALUE - redundant_bytes(c->value[i]));
      c->item[i] = static_cast<uint8_t>(id | width << 4);
    }
  }
  *running += c->length;
  return !r->bad;
}
