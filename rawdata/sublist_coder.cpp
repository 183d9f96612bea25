/*
 * Converts a sub-list between its record bytes, a working form with 7-byte values, and a coded
 * form that holds differences from a predicted sub-list. Encoder and decoder have to use the same
 * prediction and walk the items in the same order, since an unchanged length, count or header is
 * taken from it. Value widths are not sent: the decoder derives them from the values.
 */
#include "rawdata/sublist_coder.h"

#include <cstring>

namespace {

constexpr uint8_t kWidthBits = 0x70;
constexpr uint8_t kChanged = 0x80;
constexpr uint8_t kValueMaxBytes = 6;
constexpr uint8_t kValueEscape = 7;

uint8_t width_of(uint8_t header) { return (header & kWidthBits) >> 4; }

// The fewest bytes (1..7) that hold the 7-byte value with its sign.
uint8_t value_width(const uint8_t* v) {
  // A leading byte is dropped only if the next one still shows the same sign: 128 keeps 00 80
  // (width 2), -128 keeps 80 (width 1). The last byte always stays, so zero has width 1.
  uint8_t drop = 0;
  while (drop < kValueMaxBytes && ((v[drop] == 0x00 && v[drop + 1] < 0x80) ||
                                   (v[drop] == 0xFF && v[drop + 1] >= 0x80)))
    ++drop;
  return static_cast<uint8_t>(SUBLIST_VALUE_WIDTH - drop);
}

// A change of width alone does not count, because the decoder works the widths out again.
bool layout_changed(const sublist_work_t* c, const sublist_work_t* p) {
  if (c->length != p->length || c->count != p->count) return true;
  for (int i = 0; i < SUBLIST_ITEMS; ++i)
    if ((c->header[i] & ~kWidthBits) != (p->header[i] & ~kWidthBits)) return true;
  return false;
}

}  // namespace

uint8_t sublist_items(const sublist_work_t* s) { return width_of(s->count); }

bool rec27_parse_sublist(byte_reader_t* r, sublist_work_t* s) {
  std::memset(s, 0, sizeof *s);
  s->length = read_u8(r);
  s->count = read_u8(r);
  for (uint8_t i = 0; i < sublist_items(s); ++i) {
    s->header[i] = read_u8(r);
    uint8_t w = width_of(s->header[i]);
    uint8_t* v = s->value[i];
    read_bytes(r, v + SUBLIST_VALUE_WIDTH - w, w);
    // Width 2 fills v[5] and v[6] and takes the sign from v[5]. Width 0 has to skip the sign test,
    // whose index 7 would lie past the value, and gives zero.
    uint8_t fill = w > 0 && (v[SUBLIST_VALUE_WIDTH - w] & 0x80) ? 0xFF : 0x00;
    std::memset(v, fill, SUBLIST_VALUE_WIDTH - w);
  }
  return !r->over;
}

void rec27_build_sublist(const sublist_work_t* s, byte_writer_t* w) {
  write_u8(w, s->length);
  write_u8(w, s->count);
  for (uint8_t i = 0; i < sublist_items(s); ++i) {
    uint8_t width = width_of(s->header[i]);
    write_u8(w, s->header[i]);
    write_bytes(w, s->value[i] + SUBLIST_VALUE_WIDTH - width, width);
  }
}

void sublist_put_delta(byte_writer_t* w, const sublist_work_t* c, const sublist_work_t* p) {
  const uint8_t changed = layout_changed(c, p) ? kChanged : 0;
  write_u8(w, changed);
  if (changed) {
    write_u8(w, c->length);
    write_u8(w, c->count);
  }
  uint16_t at = 0;
  uint8_t control = 0;
  for (uint8_t i = 0; i < sublist_items(c); ++i) {
    bool even = i % 2 == 0;
    if (even) {
      // The control byte stands before the values whose codes it holds, so its place is reserved
      // and rewritten after each item, which also covers a last item without a partner. Codes 2
      // and 1 with bit 7 clear give 0x22.
      at = write_reserve(w);
      control = changed;
    }
    if (changed) write_u8(w, static_cast<uint8_t>(c->header[i] & ~kWidthBits));
    uint8_t code = put_delta_field(w, c->value[i], p->value[i], SUBLIST_VALUE_WIDTH, 0,
                                   kValueMaxBytes, kValueEscape);
    control = static_cast<uint8_t>(control | (even ? code << 4 : code << 1));
    set_reserved(w, at, control);
  }
}

bool sublist_get_delta(byte_reader_t* r, const sublist_work_t* p, sublist_work_t* c,
                       uint16_t* length) {
  std::memset(c, 0, sizeof *c);
  const bool changed = read_u8(r) & kChanged;
  c->length = changed ? read_u8(r) : p->length;
  c->count = changed ? read_u8(r) : p->count;
  uint8_t control = 0;
  for (uint8_t i = 0; i < sublist_items(c); ++i) {
    bool even = i % 2 == 0;
    if (even) control = read_u8(r);
    uint8_t header = changed ? read_u8(r) : static_cast<uint8_t>(p->header[i] & ~kWidthBits);
    uint8_t code = even ? (control >> 4) & 7 : (control >> 1) & 7;
    if (!get_delta_field(r, code, p->value[i], c->value[i], SUBLIST_VALUE_WIDTH, kValueEscape))
      return false;
    c->header[i] = static_cast<uint8_t>(header | value_width(c->value[i]) << 4);
  }
  // *length grows only after the whole sub-list has been read, so a failed decode leaves it as it
  // was.
  if (r->over) return false;
  *length = static_cast<uint16_t>(*length + c->length);
  return true;
}
