// Packers of the configuration, table and byte-array records 5, 12, 14/22/23/24, 19, 25, 26,
// 30, 31, 32 and 40. Records 5, 19, 26, 30 and 32 are compact images (fields in host order at
// the places of their layouts), written big-endian field by field.
#include <cstring>

#include "rawdata/record_packers.h"

namespace {

// Packs records whose layout is mostly fixed: compact images, counted byte arrays and short item
// lists. A packer takes its structure from its slot and, where the structure does not hold them,
// the sub-type from len_hi or the payload size from len_lo of the header slot, so that slot must
// be filled for the same record first. Images are walked by strings of width digits, which makes a
// layout a table entry rather than code. Counts taken from the data are mostly tested just before
// the copy they control, and a refusal then discards what was already written.
const urec_header_t* header_of(const j01_compress_t* ctx) {
  return static_cast<const urec_header_t*>(ctx->rec_slots[SLOT_HEADER]);
}

template <class T>
const T* slot_as(const j01_compress_t* ctx, urec_slot_t slot) {
  // The cast is unchecked: T must be the structure that belongs to this slot.
  return static_cast<const T*>(ctx->rec_slots[slot]);
}

// One field of an image, host order, written big-endian in its width (8: a double's bytes).
void put_image_field(rec_buf_t* r, const uint8_t* at, char width) {
  switch (width) {
    case '1': put_u8(r, at[0]); return;
    case '2': put_u16(r, image_host_u16(at, 0)); return;
    case '4': put_u32(r, image_host_u32(at, 0)); return;
    // Reached by '8'. Any other character would also write eight bytes, while put_plain would step
    // by that character's own value.
    default: put_u64(r, image_host_f64(at, 0)); return;
  }
}

// Fields of an image from byte `from` on, their widths given as digits ("2118"); returns the
// position after them.
uint16_t put_plain(rec_buf_t* r, const uint8_t* image, uint16_t from, const char* widths) {
  // Each digit both picks the width and moves the position. "128" from byte 0 reads at 0, 1 and 3
  // and returns 11.
  for (const char* w = widths; *w; ++w) {
    put_image_field(r, image + from, *w);
    from = static_cast<uint16_t>(from + (*w - '0'));
  }
  return from;
}

}  // namespace

// ---- Record 5 ----

namespace {

// Indexed by sub-type. The widths of entries 0 and 7 add up to 43 and 12, so their counts, at
// bytes 42 and 10, are the last plain field and the counted data follows directly.
const char* const kRec5Plain[8] = {
    "21111118888111",  // 0, then the counted bytes
    "21111112222222221111111111111184441",
    "22222211111111111111111111111111111",  // 2, then the optional part
    "288888888888844",
    "211114444",
    "211444444",
    "224444",
    "282",  // 7, then the pairs
};
// 43 + 63 and 12 + 2 × 47 both end at image byte 106; the two rooms keep the copies within that.
constexpr uint16_t kRec5Sub0Count = 42, kRec5Sub0Room = 63;
constexpr uint16_t kRec5Sub2Flag = 40;
constexpr uint16_t kRec5Sub7Count = 10, kRec5Sub7Room = 47;

}  // namespace

bool pack_rec5(j01_compress_t* ctx, uint8_t* err) {
  const uint8_t* b = slot_as<urec5_t>(ctx, SLOT_REC5)->bytes;
  const uint8_t sub = header_of(ctx)->len_hi;
  rec_buf_t* r = &ctx->work_rec;
  pack_begin(r, 5, sub);
  // A sub-type without a layout gives a bare frame of 7 bytes. The test also guards the index into
  // kRec5Plain.
  if (sub > 7) return pack_end(r, err);
  const uint16_t end = put_plain(r, b, 0, kRec5Plain[sub]);
  if (sub == 0) {
    if (b[kRec5Sub0Count] > kRec5Sub0Room) return pack_refuse(r, err);
    put_bytes(r, b + end, b[kRec5Sub0Count]);
  } else if (sub == 2 && b[kRec5Sub2Flag] != 0) {
    // Nineteen more bytes, present only when the flag byte is not zero.
    put_plain(r, b, end, "11184211");
  } else if (sub == 7) {
    const uint16_t n = image_host_u16(b, kRec5Sub7Count);
    if (n > kRec5Sub7Room) return pack_refuse(r, err);
    // n counts pairs of bytes, so 47 of them are 94 bytes.
    put_bytes(r, b + end, static_cast<uint16_t>(2 * n));
  }
  return pack_end(r, err);
}

// ---- Record 12 ----

bool pack_rec12(j01_compress_t* ctx, uint8_t* err) {
  const urec12_t* u = slot_as<urec12_t>(ctx, SLOT_REC12);
  rec_buf_t* r = &ctx->work_rec;
  // n is one more than the number of pairs: 3 means two pairs, while 0 and 1 both mean none.
  if (u->n > REC12_MAX_PAIRS + 1) return pack_refuse(r, err);
  r->fill = 0;
  put_u8(r, REC_STX);
  put_u8(r, 0);
  put_u8(r, 12);
  put_u8(r, u->n);
  put_u8(r, u->byte4);
  put_u16(r, u->word5);
  put_u16(r, u->word7);
  put_u8(r, u->byte9);
  put_bytes(r, u->bytes10, sizeof u->bytes10);
  put_u16(r, u->word17);
  put_scaled32(r, u->value19, 0);
  for (double v : u->value) put_u64(r, v);
  put_scaled32(r, u->value55, 22);
  // Written as i + 1 < n rather than i < n - 1, in line with n counting one above the pairs; n = 0
  // ends the loop at once.
  for (int i = 0; i + 1 < u->n; ++i) {
    put_scaled16(r, u->pair[i][0], 11);
    put_scaled16(r, u->pair[i][1], 21);
  }
  return pack_end(r, err);
}

// ---- Verbatim records 14, 22, 23, 24 ----

bool pack_verbatim(j01_compress_t* ctx, uint8_t* err) {
  const urec_verbatim_t* u = slot_as<urec_verbatim_t>(ctx, SLOT_VERBATIM);
  const urec_header_t* h = header_of(ctx);
  rec_buf_t* r = &ctx->work_rec;
  // len_lo counts four bytes besides the data, so 20 means 16 data bytes and a raw record of 3 +
  // 16 + 3 = 22. The cast wraps a len_lo below 4 to 252 or more before the size test.
  const uint8_t n = static_cast<uint8_t>(h->len_lo - 4);
  if (n > sizeof u->data) return pack_refuse(r, err);
  r->fill = 0;
  put_u8(r, REC_STX);
  put_u8(r, 0);
  put_u8(r, h->type);
  // The data starts at byte 3 of the record, so there is no separate sub-type byte and pack_begin
  // is not used.
  put_bytes(r, u->data, n);
  return pack_end(r, err);
}

// ---- Record 19 ----

bool pack_rec19(j01_compress_t* ctx, uint8_t* err) {
  const uint8_t* b = slot_as<urec19_t>(ctx, SLOT_REC19)->bytes;
  const uint8_t sub = header_of(ctx)->len_hi;
  rec_buf_t* r = &ctx->work_rec;
  pack_begin(r, 19, sub);
  // Sub-type 5 holds a double in the image but sends it as a scaled 32-bit number, which a width
  // string cannot express. Sub-types other than 5 and 7 give a bare frame.
  if (sub == 5) {
    put_u16(r, image_host_u16(b, 0));
    put_scaled32(r, image_host_f64(b, 2), 0);
  } else if (sub == 7) {
    put_plain(r, b, 0, "128");
  }
  return pack_end(r, err);
}

// ---- Record 25 ----

bool pack_rec25(j01_compress_t* ctx, uint8_t* err) {
  const urec25_t* u = slot_as<urec25_t>(ctx, SLOT_REC25);
  rec_buf_t* r = &ctx->work_rec;
  pack_begin(r, 25, header_of(ctx)->len_hi);
  put_u32(r, u->dword4);
  put_u16(r, u->word8);
  put_u8(r, u->byte10);
  // Works on a copy because only the top two bits of the last byte are sent (0xFF goes out as
  // 0xC0) and the slot must stay unchanged.
  uint8_t message[sizeof u->bytes11];
  std::memcpy(message, u->bytes11, sizeof message);
  message[sizeof message - 1] &= 0xC0;
  put_bytes(r, message, sizeof message);
  return pack_end(r, err);
}

// ---- Record 26 ----

namespace {

constexpr uint16_t kRec26Size = sizeof(urec26_t::bytes);

// Copies n image bytes from `at`, refused when they run past the image.
bool put_image_bytes(rec_buf_t* r, const uint8_t* b, uint16_t at, uint16_t n) {
  // The sum is formed as int, so two 16-bit operands cannot wrap past the test.
  if (at + n > kRec26Size) return false;
  put_bytes(r, b + at, n);
  return true;
}

}  // namespace

bool pack_rec26(j01_compress_t* ctx, uint8_t* err) {
  const uint8_t* b = slot_as<urec26_t>(ctx, SLOT_REC26)->bytes;
  const uint8_t sub = header_of(ctx)->len_hi;
  rec_buf_t* r = &ctx->work_rec;
  pack_begin(r, 26, sub);
  if (sub > 7) return pack_end(r, err);
  put_u32(r, image_host_u32(b, 0));
  put_u16(r, image_host_u16(b, 4));
  put_u8(r, b[6]);
  // The image keeps this field in 32 bits, but sub-types 6 and 7 send just its low byte.
  const uint8_t low8 = static_cast<uint8_t>(image_host_u32(b, 8) & 0xFF);
  bool ok = true;
  switch (sub) {
    case 0: ok = put_image_bytes(r, b, 7, 38); break;
    case 1:
      put_u8(r, b[7]);
      ok = put_image_bytes(r, b, 8, 11);
      break;
    case 6:
      put_u8(r, b[7]);
      put_u8(r, low8);
      ok = put_image_bytes(r, b, 13, 38);
      break;
    case 7:
      // This sub-type sends byte 12 ahead of byte 7, so the wire order differs from the image
      // order.
      put_u8(r, b[12]);
      put_u8(r, b[7]);
      put_u8(r, low8);
      ok = put_image_bytes(r, b, 14, 11);
      break;
    default:  // 2 to 5: the 32-bit field goes back into bits 4 to 6 beside byte 12's low bits
      put_u8(r, b[7]);
      // Only the field's low three bits survive. A field of 5 beside a byte 12 of 0x23 gives 0x50
      // | 0x03 = 0x53.
      put_u8(r, static_cast<uint8_t>((image_host_u32(b, 8) << 4 & 0x70) | (b[12] & 0x0F)));
      // The one length here that comes from the data, at byte 14; put_image_bytes refuses it if it
      // reaches past the image.
      ok = put_image_bytes(r, b, 15, b[14]);
      break;
  }
  if (!ok) return pack_refuse(r, err);
  return pack_end(r, err);
}

// ---- Record 30: groups with length bytes ----

namespace {

struct rec30_group_t {
  uint8_t place;       // image place of the length byte; the fields follow it
  const char* widths;  // "B": k bytes copied
  bool always;         // fields written whatever the length byte says
};
// Groups are sent from the front, so the table order is the wire order. Entries past count stay
// zero and are not reached, as pack_rec30 refuses a larger number of groups.
struct rec30_sub_t {
  uint8_t count;
  rec30_group_t group[9];
};
const rec30_sub_t kRec30[3] = {
    {9,
     {{1, "42", false},
      {22, "B", false},
      {55, "B", false},
      {88, "222", false},
      {109, "1", false},
      {130, "42", false},
      {151, "1111", false},
      {172, "11", false},
      {193, "1", false}}},
    {5,
     {{1, "111", false},
      {22, "111", true},
      {43, "111", true},
      {64, "11111111", false},
      {85, "111", true}}},
    {3, {{1, "44", false}, {22, "111", false}, {43, "44", false}}},
};
// A "B" group at place 22 has its bytes at 23 to 54, just before the next length byte at 55. A
// larger k would copy into that group.
constexpr uint8_t kRec30ArrayRoom = 32;
constexpr uint16_t kRec30Size = sizeof(urec30_t::bytes);

// A group: its length byte k, then each field whose offset within the group lies below k.
bool put_rec30_group(rec_buf_t* r, const uint8_t* b, const rec30_group_t& g) {
  const uint8_t k = b[g.place];
  put_u8(r, k);
  if (g.widths[0] == 'B') {
    if (k > kRec30ArrayRoom) return false;
    put_bytes(r, b + g.place + 1, k);
    return true;
  }
  uint16_t offset = 0;
  for (const char* w = g.widths; *w; ++w) {
    // With widths "42", k = 4 sends the 4-byte field alone and k = 5 sends both; k = 0 sends only
    // the length byte. An `always` group sends all its fields even then.
    if (!g.always && k <= offset) break;
    put_image_field(r, b + g.place + 1 + offset, *w);
    offset = static_cast<uint16_t>(offset + (*w - '0'));
  }
  return true;
}

}  // namespace

bool pack_rec30(j01_compress_t* ctx, uint8_t* err) {
  const uint8_t* b = slot_as<urec30_t>(ctx, SLOT_REC30)->bytes;
  const uint8_t sub = header_of(ctx)->len_hi;
  rec_buf_t* r = &ctx->work_rec;
  pack_begin(r, 30, sub);
  // Sub-type 0 has no groups, just eight bytes; sub-types above 3 give a bare frame.
  if (sub == 0) put_bytes(r, b, 8);
  if (sub < 1 || sub > 3) return pack_end(r, err);
  const rec30_sub_t& layout = kRec30[sub - 1];
  // A record may carry fewer groups than its layout has, and the missing ones are those at the
  // end.
  const uint8_t groups = b[0];
  if (groups > layout.count) return pack_refuse(r, err);
  put_u8(r, groups);
  for (uint8_t i = 0; i < groups; ++i)
    if (!put_rec30_group(r, b, layout.group[i])) return pack_refuse(r, err);
  static_assert(kRec30Size > 193 + kRec30ArrayRoom, "groups lie inside the image");
  return pack_end(r, err);
}

// ---- Records 31, 32, 40 ----

bool pack_rec31(j01_compress_t* ctx, uint8_t* err) {
  const urec31_t* u = slot_as<urec31_t>(ctx, SLOT_REC31);
  rec_buf_t* r = &ctx->work_rec;
  r->fill = 0;
  put_u8(r, REC_STX);
  put_u8(r, 0);
  put_u8(r, 31);
  // word3 takes bytes 3 and 4, so the frame is started by hand.
  put_u16(r, u->word3);
  put_u8(r, u->byte5);
  put_u8(r, u->count);
  put_bytes(r, u->data, u->count);
  return pack_end(r, err);
}

bool pack_rec32(j01_compress_t* ctx, uint8_t* err) {
  const uint8_t* b = slot_as<urec32_t>(ctx, SLOT_REC32)->bytes;
  rec_buf_t* r = &ctx->work_rec;
  // The image's first byte is the sub-type and goes out as byte 3, so the fields start at image
  // byte 1.
  pack_begin(r, 32, b[0]);
  if (b[0] == 3) put_plain(r, b, 1, "248881882422228842");
  // The layout of sub-type 3 with three single bytes in front: 86 bytes instead of 83.
  if (b[0] == 4) put_plain(r, b, 1, "111248881882422228842");
  return pack_end(r, err);
}

bool pack_rec40(j01_compress_t* ctx, uint8_t* err) {
  const urec40_t* u = slot_as<urec40_t>(ctx, SLOT_REC40);
  rec_buf_t* r = &ctx->work_rec;
  if (u->count > REC40_MAX_ITEMS) return pack_refuse(r, err);
  pack_begin(r, 40, header_of(ctx)->len_hi);
  put_u16(r, u->word4);
  put_u32(r, u->dword6);
  for (uint8_t i = 0; i < u->count; ++i) {
    const urec40_item_t& item = u->item[i];
    // The kind goes first because it decides the width and scale of the value after it. The count
    // only bounds this loop and is not written.
    put_u8(r, item.kind);
    if (item.kind == 6)
      put_scaled16(r, item.value, 0);
    else if (item.kind == 7 || item.kind == 8)
      put_scaled8(r, item.value, 0);
    else
      put_scaled16(r, item.value * 100.0, 0);
  }
  return pack_end(r, err);
}
