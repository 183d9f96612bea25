// Records 15 (ionosphere and UTC), 16 (text), 21 (GPS ephemeris) and 28 (GLONASS, Galileo
// and sub-type 4 ephemerides).
#include <cstring>

#include "rawdata/unpack_support.h"
#include "rawdata/unpackers.h"

namespace {

constexpr uint8_t kType15 = 15, kType16 = 16, kType21 = 21, kType28 = 28;
constexpr uint16_t kRec16Room = sizeof(urec16_t::text);

// Moves the cursor 8 bytes per value; `out` must have room for n of them.
void read_doubles(raw_cursor_t* c, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = cursor_double(c);
}

}  // namespace

// Fills a local record and copies it only when all reads succeeded, so `out` is unchanged on
// failure. The last three values are integers in the record, two signed 16-bit and one 32-bit,
// widened to fit the array.
bool get_rec15(const rec_buf_t* rec, urec15_t* out) {
  urec15_t r{};
  raw_cursor_t c = raw_cursor(rec, 3);
  read_doubles(&c, r.value, 11);
  r.value[11] = cursor_scaled(&c, 2, 0, 1);
  r.value[12] = cursor_scaled(&c, 2, 0, 1);
  r.value[13] = cursor_uint(&c, 4);
  cursor_bytes(&c, r.tail, sizeof(r.tail));
  if (c.bad) return false;
  *out = r;
  return true;
}

int16_t unpack_rec15(const rec_buf_t* rec, void* const* slots) {
  urec15_t* slot = static_cast<urec15_t*>(slots[SLOT_REC15]);
  if (!slot) return 0;
  // Can decode straight into the slot because get_rec15 writes it only on success.
  if (!get_rec15(rec, slot)) return UNPACK_BAD_FORMAT;
  urec_write_header(slots, kType15, 4 + URECSZ_REC15, 0);
  return 4 + URECSZ_REC15;
}

int16_t unpack_rec16(const rec_buf_t* rec, void* const* slots) {
  urec16_t* slot = static_cast<urec16_t*>(slots[SLOT_REC16]);
  if (!slot) return 0;
  raw_cursor_t c = raw_cursor(rec, 3);
  uint8_t sub_type = cursor_u8(&c);
  // Taken after the sub-type is read, so it counts the text alone.
  uint16_t n = cursor_left(&c);
  if (c.bad || n > kRec16Room) return UNPACK_BAD_FORMAT;
  // Clears what a longer earlier text left behind. A text of exactly kRec16Room bytes fills the
  // array with no zero after it.
  std::memset(slot, 0, sizeof(*slot));
  cursor_bytes(&c, slot->text, n);
  uint16_t length = static_cast<uint16_t>(n + 4);
  urec_write_header(slots, kType16, length, sub_type);
  return static_cast<int16_t>(length);
}

bool get_rec21(const rec_buf_t* rec, urec21_t* out) {
  urec21_t r{};
  raw_cursor_t c = raw_cursor(rec, 3);
  r.sv = cursor_u8(&c);
  r.zero = 0;
  r.week = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.iodc = static_cast<uint16_t>(cursor_uint(&c, 2));
  r.byte6 = cursor_u8(&c);
  r.iode = cursor_u8(&c);
  r.t_trans = cursor_uint(&c, 4);
  r.toc = cursor_uint(&c, 4);
  r.toe = cursor_uint(&c, 4);
  // The list holds pointers into `r`, and its order must be the order of the doubles in the
  // record.
  for (double* f : rec21_doubles(r)) *f = cursor_double(&c);
  r.flags = cursor_uint(&c, 4);
  cursor_bytes(&c, r.tail, sizeof(r.tail));
  if (c.bad) return false;
  *out = r;
  return true;
}

int16_t unpack_rec21(const rec_buf_t* rec, void* const* slots) {
  urec21_t* slot = static_cast<urec21_t*>(slots[SLOT_REC21]);
  if (!slot) return 0;
  if (!get_rec21(rec, slot)) return UNPACK_BAD_FORMAT;
  urec_write_header(slots, kType21, 4 + URECSZ_REC21, 0);
  return 4 + URECSZ_REC21;
}

namespace {

// The reads follow the wire order, so they can't be rearranged. A short record shows up only in
// the cursor, which get_rec28 checks afterwards.
void read_glonass(raw_cursor_t* c, urec28_glo_t* r) {
  r->sub_type = 2;
  r->slot = cursor_u8(c);
  r->word5 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->dword7 = cursor_uint(c, 4);
  r->word11 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->byte13 = cursor_u8(c);
  r->byte14 = cursor_u8(c);
  r->byte15 = cursor_u8(c);
  r->dword16 = cursor_uint(c, 4);
  cursor_bytes(c, r->bytes20, sizeof(r->bytes20));
  read_doubles(c, r->value, 14);
}

// The two trailing blocks of a Galileo record: with or without their 16-bit fields by the
// record length; any other length leaves them zero.
void read_galileo_blocks(raw_cursor_t* c, uint16_t record_length, urec28_gal_t* r) {
  // The 4 bytes between 220 and 216 are the 16-bit fields of the two blocks.
  bool with_word = record_length == 220;
  if (!with_word && record_length != 216) return;
  for (urec28_block_t& b : r->block) {
    // 0xFFFF marks a block read without its word, which differs from the zero left when the blocks
    // are absent.
    b.word = with_word ? static_cast<uint16_t>(cursor_uint(c, 2)) : 0xFFFF;
    b.dword = cursor_uint(c, 4);
    read_doubles(c, b.value, 4);
  }
}

void read_galileo(raw_cursor_t* c, uint16_t record_length, urec28_gal_t* r) {
  r->sub_type = 3;
  r->sv = cursor_u8(c);
  r->word5 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->dword7 = cursor_uint(c, 4);
  r->word11 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->dword13 = cursor_uint(c, 4);
  read_doubles(c, r->value, 15);
  r->byte137 = cursor_u8(c);
  r->word138 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->byte140 = cursor_u8(c);
  // Must come last, since the blocks start where the fixed fields end.
  read_galileo_blocks(c, record_length, r);
}

// Unlike the Galileo reader, this one has no optional part: every field must be present or the
// record is rejected.
void read_sub4(raw_cursor_t* c, urec28_sub4_t* r) {
  r->sub_type = 4;
  r->byte4 = cursor_u8(c);
  r->byte5 = cursor_u8(c);
  r->word6 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->dword8 = cursor_uint(c, 4);
  r->word12 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->dword14 = cursor_uint(c, 4);
  read_doubles(c, r->value, 15);
  r->byte138 = cursor_u8(c);
  r->word139 = static_cast<uint16_t>(cursor_uint(c, 2));
  r->dword141 = cursor_uint(c, 4);
  read_doubles(c, r->value2, 4);
  r->byte177 = cursor_u8(c);
  r->value178 = cursor_double(c);
  r->byte186 = cursor_u8(c);
}

// Unpacked length by sub-type; 0 for a sub-type without fields.
uint16_t rec28_length(uint8_t sub_type) {
  switch (sub_type) {
    case 2: return 139;
    // The same length is given whether or not the record carried its trailing blocks.
    case 3: return 218;
    case 4: return 188;
    default: return 0;
  }
}

}  // namespace

bool get_rec28(const rec_buf_t* rec, urec28_t* out) {
  urec28_t r{};
  raw_cursor_t c = raw_cursor(rec, 3);
  uint8_t sub_type = cursor_u8(&c);
  // Each reader sets sub_type through its own member, and unpack_rec28 reads it as slot->sub_type,
  // so it must stay at the same place in all of them.
  switch (sub_type) {
    case 2: read_glonass(&c, &r.glo); break;
    case 3: read_galileo(&c, rec->fill, &r.gal); break;
    case 4: read_sub4(&c, &r.sub4); break;
    // An unknown sub-type is not an error: the record is zero but for the sub-type, and
    // rec28_length gives it 0.
    default: r.sub_type = sub_type; break;
  }
  if (c.bad) return false;
  *out = r;
  return true;
}

int16_t unpack_rec28(const rec_buf_t* rec, void* const* slots) {
  urec28_t* slot = static_cast<urec28_t*>(slots[SLOT_REC28]);
  if (!slot) return 0;
  if (!get_rec28(rec, slot)) return UNPACK_BAD_FORMAT;
  uint16_t length = rec28_length(slot->sub_type);
  // The header gets sub-type 0; the real one is found in the record body.
  urec_write_header(slots, kType28, length, 0);
  return static_cast<int16_t>(length);
}
