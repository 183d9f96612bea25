// Position records 11 and 29.
#include <cmath>
#include <cstring>

#include "rawdata/unpack_support.h"
#include "rawdata/unpackers.h"

namespace {

constexpr uint8_t kType11 = 11;
constexpr uint8_t kType29 = 29;

// Latitude and longitude gain a fine part from the two bytes after the lists, when the record
// carries them before its checksum.
void read_precision(const rec_buf_t* rec, uint8_t n, urec11_t* out) {
  // The fixed fields fill raw bytes 3 to 42 and each list takes n bytes, so 8 entries put the fine
  // bytes at offset 59.
  raw_cursor_t c = raw_cursor(rec, static_cast<uint16_t>(43 + 2 * n));
  // The signed byte counts steps of 2^-39, 1/256 of the main field's 2^-31, so it moves the
  // latitude by at most half a coarse step. Each byte is tested for on its own, and a record
  // without them keeps the coarse values.
  if (cursor_left(&c) >= 1) out->latitude += cursor_scaled(&c, 1, -39, 1);
  if (cursor_left(&c) >= 1) out->longitude += cursor_scaled(&c, 1, -38, 1);
}

}  // namespace

int16_t unpack_rec11(const rec_buf_t* rec, void* const* slots) {
  urec11_t* slot = static_cast<urec11_t*>(slots[SLOT_REC11]);
  if (!slot) return 0;
  urec11_t r{};
  raw_cursor_t c = raw_cursor(rec, 3);
  r.latitude = cursor_scaled(&c, 4, -31, 1);
  r.longitude = cursor_scaled(&c, 4, -30, 1);
  r.height = cursor_scaled(&c, 4, -12, 1);
  r.value4 = cursor_scaled(&c, 4, -9, 1);
  r.value5 = cursor_scaled(&c, 4, -17, 1);
  r.quality = cursor_scaled(&c, 2, -3, 0);
  r.value7 = cursor_scaled(&c, 4, -44, 1);
  r.value8 = cursor_scaled(&c, 4, -32, 1);
  r.value9 = cursor_scaled(&c, 4, -21, 1);
  r.time = cursor_uint(&c, 4);
  r.position_type = cursor_u8(&c);
  r.count = cursor_u8(&c);
  // The count has to be checked before the lists are copied, since each has room for 32 entries.
  if (c.bad || r.count > REC11_MAX_SATS) return UNPACK_BAD_FORMAT;
  cursor_bytes(&c, r.list1, r.count);
  cursor_bytes(&c, r.list2, r.count);
  if (c.bad) return UNPACK_BAD_FORMAT;
  read_precision(rec, r.count, &r);
  *slot = r;
  // With 8 entries this is 4 + 78 + 16 = 98; the largest, 146, still fits the single length byte
  // this type has in the header.
  uint16_t length = static_cast<uint16_t>(4 + URECSZ_REC11_FIXED + 2 * r.count);
  urec_write_header(slots, kType11, length, 0);
  return static_cast<int16_t>(length);
}

namespace {

// Group 1 (raw 4 to 18).
void read_group1(raw_cursor_t* c, urec29_t* r) {
  cursor_skip(c, 1);
  r->group1_length = 15;
  r->word1 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->time = cursor_uint(c, 4);
  r->byte7 = cursor_u8(c);
  r->count = cursor_u8(c);
  r->count2 = cursor_u8(c);
  r->byte10 = cursor_u8(c);
  r->flags = cursor_u8(c);
  r->byte12 = cursor_u8(c);
  r->kind = cursor_u8(c);
  r->byte14 = cursor_u8(c);
}

// Group 2 (raw 19 to 71).
void read_group2(raw_cursor_t* c, urec29_t* r) {
  static const int8_t kValueExp[6] = {-40, -39, -12, -21, -21, -21};
  static const uint8_t kValueWidth[6] = {6, 6, 4, 4, 4, 4};
  cursor_skip(c, 1);
  // The unpacked size is 1 length byte, 6 doubles, 2 floats, horizontal and 8 floats: 1 + 48 + 8 +
  // 4 + 32 = 93, against 53 raw bytes.
  r->group2_length = 93;
  for (int i = 0; i < 6; ++i) r->value[i] = cursor_scaled(c, kValueWidth[i], kValueExp[i], 1);
  r->value7 = static_cast<float>(cursor_scaled(c, 4, -26, 1));
  r->value8 = static_cast<float>(cursor_scaled(c, 4, -17, 1));
  static const int8_t kShortExp[7] = {-4, -4, -4, -11, -11, -11, -14};
  for (int i = 0; i < 7; ++i) r->value9_16[i] = static_cast<float>(cursor_scaled(c, 2, kShortExp[i], 1));
  // The last value is unsigned and kept squared: raw 4096 scales to 2.0 and is stored as 4.0.
  double v16 = cursor_scaled(c, 2, -11, 0);
  r->value9_16[7] = static_cast<float>(v16 * v16);
  double v9 = r->value9_16[0], v10 = r->value9_16[1];
  // Raw 48 and 64 scale by 2^-4 to 3.0 and 4.0, which gives 5.0.
  r->horizontal = static_cast<float>(std::sqrt(v9 * v9 + v10 * v10));
}

// Moves the cursor to the end of a group that began at `start` with its raw length byte.
void end_group(raw_cursor_t* c, uint16_t start, uint8_t raw_length) {
  // A group longer than the fields read from it has its extra bytes skipped; a shorter one would
  // need a step back, which cursor_seek refuses by marking the cursor bad.
  cursor_seek(c, static_cast<uint16_t>(start + raw_length));
}

void read_group3(raw_cursor_t* c, urec29_t* r) {
  uint16_t start = c->pos;
  uint8_t raw_length = cursor_u8(c);
  r->group3_length = 7;
  r->group3_byte = cursor_u8(c);
  r->group3_value = static_cast<float>(cursor_scaled(c, 2, -6, 0));
  r->group3_byte2 = cursor_u8(c);
  end_group(c, start, raw_length);
}

void read_group4(raw_cursor_t* c, urec29_t* r) {
  uint16_t start = c->pos;
  uint8_t raw_length = cursor_u8(c);
  r->group4_length = 10;
  r->group4_value[0] = static_cast<float>(cursor_scaled(c, 4, -16, 1));
  r->group4_value[1] = static_cast<float>(cursor_scaled(c, 4, -16, 1));
  // A raw length of 9 ends after the two values. The byte then stays 0, while the unpacked group
  // still counts 10 bytes.
  if (raw_length != 9) r->group4_byte = cursor_u8(c);
  end_group(c, start, raw_length);
}

void read_satlist(raw_cursor_t* c, urec29_t* r) {
  uint16_t start = c->pos;
  uint8_t raw_length = cursor_u8(c);
  // The caller has already limited count to 32, so this is at most 97 and fits the byte.
  r->satlist_length = static_cast<uint8_t>(3 * r->count + 1);
  for (uint8_t i = 0; i < r->count; ++i) cursor_bytes(c, r->sat[i], 3);
  end_group(c, start, raw_length);
}

}  // namespace

int16_t unpack_rec29(const rec_buf_t* rec, void* const* slots) {
  urec29_t* slot = static_cast<urec29_t*>(slots[SLOT_REC29]);
  if (!slot) return 0;
  urec29_t r{};
  raw_cursor_t c = raw_cursor(rec, 4);
  read_group1(&c, &r);
  if (c.bad || r.count > REC29_MAX_SATS || r.count2 > REC29_RAW_MAX_SATS) return UNPACK_BAD_FORMAT;
  read_group2(&c, &r);
  // Optional groups that are absent keep the length 0 of the cleared copy and so add nothing to
  // the sum below. A failure inside a group only marks the cursor, which is tested once after the
  // satellite list.
  if (r.kind >= 3 && r.kind <= 6) read_group3(&c, &r);
  if (r.flags & 0x02) read_group4(&c, &r);
  if (r.flags & 0x10) get_sublist(&c, &r.sublist);
  read_satlist(&c, &r);
  if (c.bad) return UNPACK_BAD_FORMAT;
  *slot = r;
  // 10 satellites without optional groups give 4 + 15 + 93 + 31 = 143. With every group present
  // and full the sum is 292, so this type needs the header's high length byte.
  uint16_t length = static_cast<uint16_t>(4 + r.group1_length + r.group2_length + r.group3_length +
                                          r.group4_length + r.sublist.group_length +
                                          r.satlist_length);
  urec_write_header(slots, kType29, length, 0);
  return static_cast<int16_t>(length);
}
