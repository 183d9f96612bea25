// Records of configuration (5, 19, 26, 32), tables (12, 40), counted sections (30) and byte
// arrays (14, 22, 23, 24, 25, 31, 98, 99).
#include <zlib.h>

#include <cstring>

#include "rawdata/unpack_support.h"
#include "rawdata/unpackers.h"

namespace {

// One field of a layout given by sub-type: raw widths equal the image widths.
enum field_kind_t : uint8_t {
  F_END,
  F_U8,
  F_U16,
  F_U32,
  F_F64,       // big-endian double
  F_BYTES,     // `count` bytes copied
  F_COUNTED8,  // a count byte n, then n bytes
  F_PAIRS16,   // a 16-bit count n, then n pairs of bytes
};
// For scalars `count` repeats the kind, so {F_F64, 4} is four doubles. F_COUNTED8 and F_PAIRS16
// take their count from the record and ignore this one.
struct field_t {
  field_kind_t kind;
  uint8_t count;
};

void read_scalar(raw_cursor_t* c, urec_image_t* im, field_kind_t kind) {
  switch (kind) {
    case F_U8: image_u8(im, cursor_u8(c)); break;
    case F_U16: image_u16(im, static_cast<uint16_t>(cursor_uint(c, 2))); break;
    case F_U32: image_u32(im, cursor_uint(c, 4)); break;
    case F_F64: image_f64(im, cursor_double(c)); break;
    default: break;
  }
}

// Copies through a local buffer that holds any 8-bit count. A larger n copies nothing and marks
// the cursor bad, which the unpackers turn into UNPACK_BAD_FORMAT.
void copy_bytes(raw_cursor_t* c, urec_image_t* im, uint16_t n) {
  uint8_t b[255];
  if (n > sizeof(b)) {
    c->bad = true;
    return;
  }
  cursor_bytes(c, b, n);
  image_bytes(im, b, n);
}

void read_field(raw_cursor_t* c, urec_image_t* im, const field_t& f) {
  switch (f.kind) {
    case F_BYTES: copy_bytes(c, im, f.count); break;
    case F_COUNTED8: {
      uint8_t n = cursor_u8(c);
      // The count goes into the image ahead of its bytes, as in the record.
      image_u8(im, n);
      copy_bytes(c, im, n);
      break;
    }
    case F_PAIRS16: {
      uint16_t n = static_cast<uint16_t>(cursor_uint(c, 2));
      image_u16(im, n);
      // 127 pairs are 254 bytes and still fit the buffer in copy_bytes. The mark also catches
      // counts whose doubling wraps in 16 bits: 32768 pairs would become a length of 0 and pass
      // the size test there.
      if (n > 127) c->bad = true;  // more pairs than any record can hold
      copy_bytes(c, im, static_cast<uint16_t>(2 * n));
      break;
    }
    default:
      for (uint8_t k = 0; k < f.count; ++k) read_scalar(c, im, f.kind);
      break;
  }
}

// Reads fields from the cursor into the image; false when the record or the image is too short.
bool read_fields(raw_cursor_t* c, urec_image_t* im, const field_t* fields) {
  // Stops at the first failure and may leave the image half filled, so callers read into a local
  // record and drop it on false.
  for (const field_t* f = fields; f->kind != F_END && !c->bad && !im->overflow; ++f)
    read_field(c, im, *f);
  return !c->bad && !im->overflow;
}

// Each list must close with F_END, the only thing that stops read_fields on a good record. This
// one takes 2 + 5 + 1 + 32 + 2 = 42 bytes, then a count byte and the bytes it counts.
const field_t kRec5Sub0[] = {{F_U16, 1}, {F_BYTES, 5}, {F_U8, 1}, {F_F64, 4}, {F_U8, 2}, {F_COUNTED8, 1}, {F_END, 0}};
const field_t kRec5Sub1[] = {{F_U16, 1}, {F_BYTES, 5}, {F_U8, 1}, {F_U16, 9}, {F_BYTES, 10}, {F_BYTES, 4},
                             {F_F64, 1}, {F_U32, 3}, {F_U8, 1}, {F_END, 0}};
const field_t kRec5Sub2[] = {{F_U16, 1}, {F_U16, 5}, {F_BYTES, 12}, {F_BYTES, 12}, {F_BYTES, 8},
                             {F_F64, 1}, {F_U32, 1}, {F_U16, 1}, {F_U8, 2}, {F_END, 0}};
const field_t kRec5Sub3[] = {{F_U16, 1}, {F_F64, 12}, {F_U32, 2}, {F_END, 0}};
const field_t kRec5Sub4[] = {{F_U16, 1}, {F_U8, 4}, {F_U32, 4}, {F_END, 0}};
const field_t kRec5Sub5[] = {{F_U16, 1}, {F_U8, 2}, {F_U32, 6}, {F_END, 0}};
const field_t kRec5Sub6[] = {{F_U16, 1}, {F_U16, 1}, {F_U32, 4}, {F_END, 0}};
const field_t kRec5Sub7[] = {{F_U16, 1}, {F_F64, 1}, {F_PAIRS16, 1}, {F_END, 0}};
// Indexed by sub-type, so the order matters and the bound of 8 in unpack_rec5 must match the
// number of entries.
const field_t* const kRec5Layouts[] = {kRec5Sub0, kRec5Sub1, kRec5Sub2, kRec5Sub3,
                                       kRec5Sub4, kRec5Sub5, kRec5Sub6, kRec5Sub7};

// These fields add up to 83 bytes. With the sub-type byte and the 4 header bytes that makes the
// length of 88 given in unpack_rec32, so a change here needs one there.
const field_t kRec32Sub3[] = {{F_U16, 1}, {F_U32, 1}, {F_F64, 3}, {F_U8, 1}, {F_F64, 2}, {F_U16, 1}, {F_U32, 1},
                              {F_U16, 4}, {F_F64, 2}, {F_U32, 1}, {F_U16, 1}, {F_END, 0}};
// The same fields as sub-type 3 after three more bytes: 86 bytes, hence the length of 91 in
// unpack_rec32.
const field_t kRec32Sub4[] = {{F_U8, 3}, {F_U16, 1}, {F_U32, 1}, {F_F64, 3}, {F_U8, 1}, {F_F64, 2}, {F_U16, 1},
                              {F_U32, 1}, {F_U16, 4}, {F_F64, 2}, {F_U32, 1}, {F_U16, 1}, {F_END, 0}};

// The cast is unchecked, so T must be the type kept under that slot. A null slot stays null, and
// the unpackers return 0 for it.
template <class T>
T* slot_of(void* const* slots, urec_slot_t slot) {
  return static_cast<T*>(slots[slot]);
}

}  // namespace

int16_t unpack_verbatim(const rec_buf_t* rec, void* const* slots) {
  urec_verbatim_t* slot = slot_of<urec_verbatim_t>(slots, SLOT_VERBATIM);
  if (!slot) return 0;
  raw_cursor_t c = raw_cursor(rec, 3);
  uint16_t n = cursor_left(&c);
  // Checked before the slot is cleared, so a record that is too long leaves the earlier contents
  // in place.
  if (c.bad || n > sizeof(slot->data)) return UNPACK_BAD_FORMAT;
  std::memset(slot, 0, sizeof(*slot));
  cursor_bytes(&c, slot->data, n);
  uint16_t length = static_cast<uint16_t>(n + 4);
  // The type comes from the record's own byte 2, where the other unpackers here pass a constant.
  urec_write_header(slots, rec->data[2], length, 0);
  return static_cast<int16_t>(length);
}

int16_t unpack_rec5(const rec_buf_t* rec, void* const* slots) {
  urec5_t* slot = slot_of<urec5_t>(slots, SLOT_REC5);
  if (!slot) return 0;
  raw_cursor_t c = raw_cursor(rec, 3);
  uint8_t sub_type = cursor_u8(&c);
  if (c.bad) return UNPACK_BAD_FORMAT;
  urec5_t r{};
  urec_image_t im = urec_image(r.bytes, sizeof(r.bytes));
  // Sub-types from 8 up have no layout: they are accepted with an all-zero image.
  if (sub_type < 8 && !read_fields(&c, &im, kRec5Layouts[sub_type])) return UNPACK_BAD_FORMAT;
  *slot = r;
  // Raw and image widths are equal, so the length follows from the record's size and not from the
  // fields read. Sub-type 3 has 2 + 96 + 8 = 106 field bytes: a record of 113 bytes gives 110, the
  // fields and a 4-byte header.
  uint16_t length = static_cast<uint16_t>(rec->fill - 3);
  urec_write_header(slots, 5, length, sub_type);
  return static_cast<int16_t>(length);
}

int16_t unpack_rec12(const rec_buf_t* rec, void* const* slots) {
  urec12_t* slot = slot_of<urec12_t>(slots, SLOT_REC12);
  if (!slot) return 0;
  urec12_t r{};
  raw_cursor_t c = raw_cursor(rec, 3);
  r.n = cursor_u8(&c);
  // `n` is one more than the number of pairs, so REC12_MAX_PAIRS + 1 still fits the array.
  if (r.n > REC12_MAX_PAIRS + 1) return UNPACK_BAD_FORMAT;
  r.byte4 = cursor_u8(&c);
  r.word5 = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.word7 = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.byte9 = cursor_u8(&c);
  cursor_bytes(&c, r.bytes10, sizeof(r.bytes10));
  r.word17 = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.value19 = cursor_uint(&c, 4);
  for (double& v : r.value) v = cursor_double(&c);
  r.value55 = cursor_scaled(&c, 4, -22, 0);
  // Both 0 and 1 mean no pairs; 3 reads two. A pair takes 4 raw bytes and is widened to two
  // doubles.
  for (int i = 0; i + 1 < r.n; ++i) {
    r.pair[i][0] = cursor_scaled(&c, 2, -11, 1);
    r.pair[i][1] = cursor_scaled(&c, 2, -21, 1);
  }
  if (c.bad) return UNPACK_BAD_FORMAT;
  *slot = r;
  // The zero case needs its own branch, as the formula would give 68 - 16 = 52. With n = 3 the
  // length is 68 + 32 = 100.
  uint16_t length = static_cast<uint16_t>(r.n == 0 ? 68 : 68 + 16 * (r.n - 1));
  urec_write_header(slots, 12, length, 0);
  return static_cast<int16_t>(length);
}

// ---- Record 19: values, texts and predicted values of two kinds ----

namespace {

// rec19_aux holds four compact values of 11 bytes (kind u8, u16, f64): kind 1 last and
// prediction, kind 2 last and prediction.
constexpr int kAuxValueSize = 11;

// The compiler may pad this struct, so it is not copied whole into the 11-byte form; aux_get and
// aux_put move it member by member.
struct rec19_value_t {
  uint8_t kind;
  uint16_t word;
  double value;
};

// Copies with memcpy because the word and the value lie at odd offsets, unsuitable for direct
// access. Indexes 0 to 3 need 44 bytes behind `aux`.
rec19_value_t aux_get(const uint8_t* aux, int index) {
  const uint8_t* p = aux + index * kAuxValueSize;
  rec19_value_t v;
  v.kind = p[0];
  std::memcpy(&v.word, p + 1, 2);
  std::memcpy(&v.value, p + 3, 8);
  return v;
}

void aux_put(uint8_t* aux, int index, const rec19_value_t& v) {
  uint8_t* p = aux + index * kAuxValueSize;
  p[0] = v.kind;
  std::memcpy(p + 1, &v.word, 2);
  std::memcpy(p + 3, &v.value, 8);
}

// Index of a kind's last value in rec19_aux; its prediction follows.
int aux_last(uint8_t kind) { return kind == 1 ? 0 : 2; }

// Writes 1 + 2 + 8 = 11 bytes, which with the 4-byte header make the length of 15 used for
// sub-types 7 and 9 to 12.
void put_value(urec_image_t* im, const rec19_value_t& v) {
  image_u8(im, v.kind);
  image_u16(im, v.word);
  image_f64(im, v.value);
}

// Moves a kind on: the prediction becomes the new value with its counter advanced and the
// value extrapolated, then the new value becomes the last one.
void advance_kind(uint8_t* aux, const rec19_value_t& now) {
  int last = aux_last(now.kind);
  // Fetched before the last value is overwritten below. With 10 before and 12 now, the prediction
  // is 2 * 12 - 10 = 14.
  rec19_value_t before = aux_get(aux, last);
  rec19_value_t pred = now;
  // The cast lets the counter wrap from 65535 to 0.
  pred.word = static_cast<uint16_t>(now.word + 1);
  pred.value = 2.0 * now.value - before.value;
  aux_put(aux, last + 1, pred);
  aux_put(aux, last, now);
}

// Sub-types 9 to 12: a new value of kind 2 (odd) or kind 1 (even), read in full (9, 10) or as a
// signed step from the prediction (11, 12). Header sub-type 7, length 15.
bool read_predicted(raw_cursor_t* c, uint8_t sub_type, uint8_t* aux, urec_image_t* im) {
  rec19_value_t now;
  now.kind = (sub_type % 2) ? 2 : 1;
  if (sub_type <= 10) {
    // A full value brings its own counter and a 4-byte float, widened to double.
    now.word = static_cast<uint16_t>(cursor_uint(c, 2));
    uint16_t at;
    now.value = cursor_take(c, 4, &at) ? get_be_float(c->rec, at) : 0.0;
  } else {
    // The record holds only a one-byte step, so the counter and the base come from the stored
    // prediction: 14.0 with a step of -1 gives 13.0. The result depends on the values of this kind
    // decoded before it.
    rec19_value_t pred = aux_get(aux, aux_last(now.kind) + 1);
    now.word = pred.word;
    now.value = cursor_scaled(c, 1, 0, 1) + pred.value;
  }
  // Must come before advance_kind, so that a record cut short does not disturb the stored values.
  if (c->bad) return false;
  put_value(im, now);
  advance_kind(aux, now);
  return true;
}

// Reads a text that runs to the checksum into the image.
void read_text(raw_cursor_t* c, urec_image_t* im) { copy_bytes(c, im, cursor_left(c)); }

}  // namespace

// `aux` carries the last and predicted values from call to call, so one stream's records must be
// passed in order with the same buffer. The record itself is built locally and reaches the slot
// only if everything fits.
int16_t unpack_rec19(const rec_buf_t* rec, void* const* slots, uint8_t* aux) {
  urec19_t* slot = slot_of<urec19_t>(slots, SLOT_REC19);
  if (!slot) return 0;
  raw_cursor_t c = raw_cursor(rec, 3);
  uint8_t sub_type = cursor_u8(&c);
  if (c.bad) return UNPACK_BAD_FORMAT;
  urec19_t r{};
  urec_image_t im = urec_image(r.bytes, sizeof(r.bytes));
  uint8_t header_sub = sub_type;
  // The header's 4 bytes, a 16-bit word and a double.
  uint16_t length = 14;
  bool ok = true;
  switch (sub_type) {
    case 1:
      // Here the value precedes the word; the next case has them the other way round. The raw
      // value is a 32-bit integer, stored as a double.
      image_f64(&im, cursor_uint(&c, 4));
      image_u16(&im, static_cast<uint16_t>(cursor_uint(&c, 2)));
      break;
    case 2: case 4: case 5: case 6:
      image_u16(&im, static_cast<uint16_t>(cursor_uint(&c, 2)));
      image_f64(&im, cursor_uint(&c, 4));
      break;
    case 3:  // the length counts the header and the text
      image_u16(&im, static_cast<uint16_t>(cursor_uint(&c, 2)));
      // The bytes left must be counted before read_text consumes them.
      length = static_cast<uint16_t>(4 + cursor_left(&c));
      read_text(&c, &im);
      break;
    case 7:
      image_u8(&im, cursor_u8(&c));
      image_u16(&im, static_cast<uint16_t>(cursor_uint(&c, 2)));
      image_f64(&im, cursor_double(&c));
      length = 15;
      break;
    case 8:
      image_u8(&im, cursor_u8(&c));
      image_u16(&im, static_cast<uint16_t>(cursor_uint(&c, 2)));
      length = static_cast<uint16_t>(4 + cursor_left(&c));
      read_text(&c, &im);
      break;
    case 9: case 10: case 11: case 12:
      // The image has the same kind, word and value as sub-type 7, so the header names that
      // sub-type and a reader of the slot need not know about predictions.
      header_sub = 7;
      length = 15;
      ok = read_predicted(&c, sub_type, aux, &im);
      break;
    default:
      // An unknown sub-type writes only a header with length 0; it is not reported as a format
      // error.
      urec_write_header(slots, 19, 0, sub_type);
      return 0;
  }
  if (!ok || c.bad || im.overflow) return UNPACK_BAD_FORMAT;
  *slot = r;
  urec_write_header(slots, 19, length, header_sub);
  return static_cast<int16_t>(length);
}

int16_t unpack_rec25(const rec_buf_t* rec, void* const* slots) {
  urec25_t* slot = slot_of<urec25_t>(slots, SLOT_REC25);
  if (!slot) return 0;
  urec25_t r{};
  // Starts one byte later than most records, leaving out the byte after the type.
  raw_cursor_t c = raw_cursor(rec, 4);
  r.dword4 = cursor_uint(&c, 4);
  r.word8 = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.byte10 = cursor_u8(&c);
  cursor_bytes(&c, r.bytes11, sizeof(r.bytes11));
  if (c.bad) return UNPACK_BAD_FORMAT;
  *slot = r;
  urec_write_header(slots, 25, 39, 0);
  return 39;
}

// ---- Record 26: data bytes at fixed places by sub-type ----

namespace {

struct rec26_layout_t {
  uint8_t header_sub;  // sub-type of the header
  uint8_t count;       // data bytes
  uint8_t count_at;    // place of the count byte; the data follow it
  uint8_t data_room;   // bytes reserved for the data (the rest zero)
};

void put_u32_at(uint8_t* bytes, int at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }

}  // namespace

// Brings the sub-types to three image shapes: 0 joins 6, 1 joins 7, and 2 to 5 share one. The work
// is done on a copy of the slot's bytes, written back only when the whole record was read.
int16_t unpack_rec26(const rec_buf_t* rec, void* const* slots) {
  urec26_t* slot = slot_of<urec26_t>(slots, SLOT_REC26);
  if (!slot) return 0;
  raw_cursor_t c = raw_cursor(rec, 3);
  uint8_t sub_type = cursor_u8(&c);
  if (c.bad) return UNPACK_BAD_FORMAT;
  if (sub_type > 7) {
    urec_write_header(slots, 26, 0, sub_type);
    return 0;
  }
  // Sized for the longest shape: the count at 12 and 38 data bytes at 13 to 50.
  uint8_t b[51];
  std::memcpy(b, slot->bytes, sizeof(b));  // this record is not cleared first
  uint32_t dword = cursor_uint(&c, 4);
  uint16_t word = static_cast<uint16_t>(cursor_uint(&c, 2));
  std::memcpy(b, &dword, 4);
  std::memcpy(b + 4, &word, 2);
  b[6] = cursor_u8(&c);
  rec26_layout_t lay{};
  switch (sub_type) {
    // Sub-type 0 has no raw bytes for places 7 to 11, so they are zeroed explicitly; otherwise an
    // earlier record's values would show through.
    case 0: lay = {6, 38, 12, 38}; b[7] = 0; put_u32_at(b, 8, 0); break;
    case 1: lay = {7, 11, 13, 11}; b[12] = cursor_u8(&c); b[7] = 0; put_u32_at(b, 8, 0); break;
    case 6: lay = {6, 38, 12, 38}; b[7] = cursor_u8(&c); put_u32_at(b, 8, cursor_u8(&c)); break;
    case 7:
      lay = {7, 11, 13, 11};
      // The raw order differs from the image order: the byte for place 12 comes before those for 7
      // and 8. These reads must not be reordered.
      b[12] = cursor_u8(&c);
      b[7] = cursor_u8(&c);
      put_u32_at(b, 8, cursor_u8(&c));
      break;
    default: {  // 2 to 5
      static const uint8_t kCounts[4] = {31, 30, 31, 15};
      // The counts belong to sub-types 2, 3, 4 and 5 in turn. All reserve 31 bytes, so sub-type 5
      // has 15 data bytes and 16 zeros.
      lay = {sub_type, kCounts[sub_type - 2], 14, 31};
      b[7] = cursor_u8(&c);
      // One byte carries two values: 0xA3 puts 10 at place 8 and 3 at place 12.
      uint8_t split = cursor_u8(&c);
      put_u32_at(b, 8, split >> 4);
      b[12] = split & 0x0F;
      b[13] = static_cast<uint8_t>(sub_type - 2);
      break;
    }
  }
  b[lay.count_at] = lay.count;
  // The clearing comes first so that the unused end of the room is zero. Bytes past the room keep
  // what the slot held, for example 25 to 50 for sub-type 7.
  std::memset(b + lay.count_at + 1, 0, lay.data_room);
  cursor_bytes(&c, b + lay.count_at + 1, lay.count);
  if (c.bad) return UNPACK_BAD_FORMAT;
  std::memcpy(slot->bytes, b, sizeof(b));
  // Sub-types 2 to 5 add 19 for the header, places 0 to 13 and the count byte, so sub-type 3 gives
  // 30 + 19 = 49. The others are the header plus the whole shape: 4 + 51 and 4 + 25.
  uint16_t length = static_cast<uint16_t>(sub_type >= 2 && sub_type <= 5 ? lay.count + 19
                                          : lay.header_sub == 6 ? 55 : 29);
  urec_write_header(slots, 26, length, lay.header_sub);
  return static_cast<int16_t>(length);
}

int16_t unpack_rec31(const rec_buf_t* rec, void* const* slots) {
  urec31_t* slot = slot_of<urec31_t>(slots, SLOT_REC31);
  if (!slot) return 0;
  // Data bytes past the new count therefore keep their earlier values; the count tells which are
  // current.
  urec31_t r = *slot;  // this record is not cleared first
  raw_cursor_t c = raw_cursor(rec, 3);
  r.word3 = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.byte5 = cursor_u8(&c);
  r.count = cursor_u8(&c);
  cursor_bytes(&c, r.data, r.count);
  if (c.bad) return UNPACK_BAD_FORMAT;
  *slot = r;
  // The 8 are the header, the word, the byte and the count itself.
  uint16_t length = static_cast<uint16_t>(r.count + 8);
  urec_write_header(slots, 31, length, 0);
  return static_cast<int16_t>(length);
}

// Puts the sub-type in the image's first byte, ahead of the fields. A sub-type without a layout
// succeeds with the rest zero, and `out` is untouched on failure.
bool get_rec32(const rec_buf_t* rec, urec32_t* out) {
  raw_cursor_t c = raw_cursor(rec, 3);
  urec32_t r{};
  urec_image_t im = urec_image(r.bytes, sizeof(r.bytes));
  uint8_t sub_type = cursor_u8(&c);
  image_u8(&im, sub_type);
  const field_t* layout = sub_type == 3 ? kRec32Sub3 : sub_type == 4 ? kRec32Sub4 : nullptr;
  if (c.bad || (layout && !read_fields(&c, &im, layout))) return false;
  *out = r;
  return true;
}

int16_t unpack_rec32(const rec_buf_t* rec, void* const* slots) {
  urec32_t* slot = slot_of<urec32_t>(slots, SLOT_REC32);
  if (!slot) return 0;
  if (!get_rec32(rec, slot)) return UNPACK_BAD_FORMAT;
  // Read back from the image, since get_rec32 returns only success or failure.
  uint8_t sub_type = slot->bytes[0];
  uint16_t length = sub_type == 2 ? 5 : sub_type == 3 ? 88 : sub_type == 4 ? 91 : 0;
  urec_write_header(slots, 32, length, sub_type);
  return static_cast<int16_t>(length);
}

int16_t unpack_rec40(const rec_buf_t* rec, void* const* slots) {
  urec40_t* slot = slot_of<urec40_t>(slots, SLOT_REC40);
  if (!slot) return 0;
  urec40_t r{};
  raw_cursor_t c = raw_cursor(rec, 3);
  uint8_t sub_type = cursor_u8(&c);
  r.word4 = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.dword6 = cursor_uint(&c, 4);
  // Items have no stored total and take 2 or 3 raw bytes by kind, so they are read until none are
  // left.
  while (!c.bad && cursor_left(&c) > 0) {
    if (r.count == REC40_MAX_ITEMS) return UNPACK_BAD_FORMAT;
    urec40_item_t& item = r.item[r.count++];
    item.kind = cursor_u8(&c);
    // The kind decides width and unit: one unsigned byte for 7 and 8, a signed 16-bit number for
    // 6, and signed hundredths for the rest, where 250 becomes 2.5.
    if (item.kind == 7 || item.kind == 8)
      item.value = cursor_u8(&c);
    else if (item.kind == 6)
      item.value = cursor_scaled(&c, 2, 0, 1);
    else
      item.value = cursor_scaled(&c, 2, 0, 1) / 100.0;
  }
  if (c.bad) return UNPACK_BAD_FORMAT;
  *slot = r;
  // Each item counts 9 bytes whatever its raw width, so three items give 11 + 27 = 38.
  uint16_t length = static_cast<uint16_t>(11 + 9 * r.count);
  urec_write_header(slots, 40, length, sub_type);
  return static_cast<int16_t>(length);
}

int16_t unpack_rec98(const rec_buf_t* rec, void* const* slots) {
  urec98_t* slot = slot_of<urec98_t>(slots, SLOT_REC98);
  if (!slot) return 0;
  urec98_t r{};
  raw_cursor_t c = raw_cursor(rec, 4);
  r.byte4 = cursor_u8(&c);
  r.word5 = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.dword7 = cursor_uint(&c, 4);
  uint16_t n = cursor_left(&c);
  // The rest of the record is the data, so its size is checked against the array before the copy.
  if (c.bad || n > sizeof(r.data)) return UNPACK_BAD_FORMAT;
  cursor_bytes(&c, r.data, n);
  *slot = r;
  uint16_t length = static_cast<uint16_t>(n + 11);
  urec_write_header(slots, 98, length, 0);
  return static_cast<int16_t>(length);
}

int16_t unpack_rec99(const rec_buf_t* rec, void* const* slots) {
  urec99_t* slot = slot_of<urec99_t>(slots, SLOT_REC99);
  if (!slot) return 0;
  urec99_t r{};
  raw_cursor_t c = raw_cursor(rec, 4);
  r.flag = cursor_u8(&c);
  r.word5 = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.dword7 = cursor_uint(&c, 4);
  if (c.bad) return UNPACK_BAD_FORMAT;
  uint16_t n = cursor_left(&c);
  // Passed to uncompress as the room available and replaced by it with the size produced.
  uLongf out_len = sizeof(r.data);
  if (r.flag == 1) {
    // Output larger than `data` also fails here, so `out_len` stays within the array.
    if (uncompress(r.data, &out_len, c.rec + c.pos, n) != Z_OK) return UNPACK_BAD_ZLIB;
  } else {
    // A flag other than 1 means the data are stored as they are.
    if (n > sizeof(r.data)) return UNPACK_BAD_FORMAT;
    cursor_bytes(&c, r.data, n);
    out_len = n;
  }
  *slot = r;
  uint16_t length = static_cast<uint16_t>(out_len + 11);
  urec_write_header(slots, 99, length, 0);
  return static_cast<int16_t>(length);
}

// ---- Record 30: counted sections at fixed places ----

namespace {

constexpr uint8_t kMaxSectionFields = 8;
// Entries of `field` past field_count are zero, which is F_END, and are not read.
struct rec30_section_t {
  uint8_t place;  // of the count byte; the fields follow it
  uint8_t field_count;
  field_kind_t field[kMaxSectionFields];  // F_BYTES: a byte array that takes all c bytes
};
struct rec30_layout_t {
  uint8_t section_count;
  rec30_section_t section[9];
};

// Indexed by sub-type minus 1. Place 0 holds the number of sections. Places advance by 21, a count
// byte and room for 20, or by 33 after a byte array, whose room is 32.
const rec30_layout_t kRec30Layouts[3] = {
    {9,
     {{1, 2, {F_U32, F_U16}},
      {22, 1, {F_BYTES}},
      {55, 1, {F_BYTES}},
      {88, 3, {F_U16, F_U16, F_U16}},
      {109, 1, {F_U8}},
      {130, 2, {F_U32, F_U16}},
      {151, 4, {F_U8, F_U8, F_U8, F_U8}},
      {172, 2, {F_U8, F_U8}},
      {193, 1, {F_U8}}}},
    {5,
     {{1, 3, {F_U8, F_U8, F_U8}},
      {22, 3, {F_U8, F_U8, F_U8}},
      {43, 3, {F_U8, F_U8, F_U8}},
      {64, 8, {F_U8, F_U8, F_U8, F_U8, F_U8, F_U8, F_U8, F_U8}},
      {85, 3, {F_U8, F_U8, F_U8}}}},
    {3, {{1, 2, {F_U32, F_U32}}, {22, 3, {F_U8, F_U8, F_U8}}, {43, 2, {F_U32, F_U32}}}},
};

// The default stands for F_F64; read_section handles F_BYTES before asking for a width.
uint8_t field_width(field_kind_t kind) {
  switch (kind) {
    case F_U8: return 1;
    case F_U16: return 2;
    case F_U32: return 4;
    default: return 8;
  }
}

// Room of a byte array: up to the next section's count byte.
constexpr uint8_t kRec30ArrayRoom = 32;

// One section: its count c, then the fields that fit in c bytes; the c bytes are consumed.
// `reached` is the raw position after the last field read.
void read_section(raw_cursor_t* c, urec_image_t* im, const rec30_section_t& s, uint16_t* reached) {
  uint8_t count = cursor_u8(c);
  uint16_t stop = static_cast<uint16_t>(c->pos + count);
  // The place is fixed whatever the earlier counts were, so a short section leaves zeros up to the
  // next one.
  image_seek(im, s.place);
  image_u8(im, count);
  *reached = c->pos;
  uint16_t used = 0;
  for (uint8_t i = 0; i < s.field_count && !c->bad; ++i) {
    field_kind_t kind = s.field[i];
    if (kind == F_BYTES) {
      // A longer array would run over the count byte of the next section.
      if (count > kRec30ArrayRoom) c->bad = true;
      copy_bytes(c, im, count);
      used = count;
    } else {
      // Only whole fields are read. With a 32-bit and a 16-bit field and a count of 5, the first
      // is read, the second needs 6, and the last byte is skipped by the seek below.
      if (used + field_width(kind) > count) break;
      read_scalar(c, im, kind);
      used = static_cast<uint16_t>(used + field_width(kind));
    }
    *reached = c->pos;
  }
  cursor_seek(c, stop);
}

}  // namespace

int16_t unpack_rec30(const rec_buf_t* rec, void* const* slots) {
  urec30_t* slot = slot_of<urec30_t>(slots, SLOT_REC30);
  if (!slot) return 0;
  raw_cursor_t c = raw_cursor(rec, 3);
  uint8_t sub_type = cursor_u8(&c);
  if (c.bad) return UNPACK_BAD_FORMAT;
  if (sub_type > 3) {
    urec_write_header(slots, 30, 0, sub_type);
    return 0;
  }
  urec30_t r{};
  urec_image_t im = urec_image(r.bytes, sizeof(r.bytes));
  uint16_t length = 0;
  if (sub_type == 0) {
    read_text(&c, &im);
    length = static_cast<uint16_t>(rec->fill - 3);
  } else {
    const rec30_layout_t& layout = kRec30Layouts[sub_type - 1];
    uint8_t sections = cursor_u8(&c);
    image_u8(&im, sections);
    // Position 5 at this point, which is also the length of a record with no sections: the header
    // and the section count. Each read_section call then replaces it with the position after its
    // last field.
    length = c.pos;
    // Keeps the loop below within the layout's sections.
    if (sections > layout.section_count) return UNPACK_BAD_FORMAT;
    for (uint8_t k = 0; k < sections && !c.bad; ++k) read_section(&c, &im, layout.section[k], &length);
  }
  if (c.bad || im.overflow) return UNPACK_BAD_FORMAT;
  *slot = r;
  urec_write_header(slots, 30, length, sub_type);
  return static_cast<int16_t>(length);
}
