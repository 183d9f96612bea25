// Packers of the position records 11 and 29.
#include <cmath>

#include "rawdata/record_packers.h"

namespace {

constexpr uint8_t kType11 = 11, kType29 = 29;

}  // namespace

// The count is checked before it is used, since it sets how many bytes are read from both lists.
// The work buffer belongs to the context and pack_rec29 fills the same one, so fill must go back
// to 0 before the first byte.
bool pack_rec11(j01_compress_t* ctx, uint8_t* err) {
  const urec11_t* u = static_cast<const urec11_t*>(ctx->rec_slots[SLOT_REC11]);
  rec_buf_t* r = &ctx->work_rec;
  if (u->count > REC11_MAX_SATS) return pack_refuse(r, err);
  r->fill = 0;
  put_u8(r, REC_STX);
  put_u8(r, 0);
  put_u8(r, kType11);
  // The two returned rests are held until the end because their bytes follow the lists. Their
  // position in the record therefore moves with the count.
  const int8_t r1 = put_scaled32_rest(r, u->latitude, 31);
  const int8_t r2 = put_scaled32_rest(r, u->longitude, 30);
  put_scaled32(r, u->height, 12);
  put_scaled32(r, u->value4, 9);
  put_scaled32(r, u->value5, 17);
  put_scaled16(r, u->quality, 3);
  put_scaled32(r, u->value7, 44);
  put_scaled32(r, u->value8, 32);
  put_scaled32(r, u->value9, 21);
  put_u32(r, u->time);
  put_u8(r, u->position_type);
  put_u8(r, u->count);
  put_bytes(r, u->list1, u->count);
  put_bytes(r, u->list2, u->count);
  put_u8(r, static_cast<uint8_t>(r1));
  put_u8(r, static_cast<uint8_t>(r2));
  return pack_end(r, err);
}

// ---- Record 29: blocks A, B, C, D, sub-list, F, each opened by its length byte ----

namespace {

// Opens a block; close_block writes its length.
uint16_t open_block(rec_buf_t* r) {
  // Holds the place of the length byte. The caller keeps the returned index and passes it to
  // close_block after the last byte of the block.
  put_u8(r, 0);
  return static_cast<uint16_t>(r->fill - 1);
}
void close_block(rec_buf_t* r, uint16_t start) {
  // The length counts its own byte: block A gives 1 + 2 + 4 + 8 = 15. It is stored in one byte, so
  // a block must not pass 255 bytes.
  r->data[start] = static_cast<uint8_t>(r->fill - start);
}

void put_block_a(rec_buf_t* r, const urec29_t* u) {
  const uint16_t at = open_block(r);
  put_u16(r, u->word1);
  put_u32(r, u->time);
  const uint8_t bytes[8] = {u->byte7, u->count,  u->count2, u->byte10,
                            u->flags, u->byte12, u->kind,   u->byte14};
  put_bytes(r, bytes, sizeof bytes);
  close_block(r, at);
}

void put_block_b(rec_buf_t* r, const urec29_t* u) {
  const uint16_t at = open_block(r);
  put_scaled48(r, u->value[0], 40);
  put_scaled48(r, u->value[1], 39);
  put_scaled32(r, u->value[2], 12);
  for (int i = 3; i < 6; ++i) put_scaled32(r, u->value[i], 21);
  put_scaled32(r, u->value7, 26);
  put_scaled32(r, u->value8, 17);
  // One exponent for each of the first seven values; the eighth is packed apart because its square
  // root is stored.
  static const uint8_t kShortExp[7] = {4, 4, 4, 11, 11, 11, 14};
  for (int i = 0; i < 7; ++i) put_scaled16(r, u->value9_16[i], kShortExp[i]);
  // Zero or a negative value gives 0, as the root of a negative number would be NaN. A value of 4
  // is packed as 2.
  const double v16 = u->value9_16[7] > 0 ? std::sqrt(static_cast<double>(u->value9_16[7])) : 0.0;
  put_scaled16(r, v16, 11);
  close_block(r, at);
}

// Block C of the kinds 3 to 6. The optional bytes of its flag bits are written from the
// structure's room that follows the block's value byte.
void put_block_c(rec_buf_t* r, const urec29_t* u) {
  const uint16_t at = open_block(r);
  put_u8(r, u->group3_byte);
  put_scaled16(r, u->group3_value, 6);
  const uint8_t flags = u->group3_byte2;
  put_u8(r, flags);
  // With flags 0x07 the reads are room[0], the words at 2, 6 and 10, and the word at 14, which
  // ends on the last of these 18 bytes. room[1] is skipped.
  const uint8_t* room = u->group3_room;  // structure bytes 115 to 132
  if (flags & 0x01) put_u8(r, room[0]);
  if (flags & 0x02)
    for (int k = 0; k < 3; ++k) put_u32(r, image_host_u32(room, static_cast<uint16_t>(2 + 4 * k)));
  if (flags & 0x04) put_u32(r, image_host_u32(room, 14));
  close_block(r, at);
}

void put_block_d(rec_buf_t* r, const urec29_t* u) {
  const uint16_t at = open_block(r);
  put_scaled32(r, u->group4_value[0], 16);
  put_scaled32(r, u->group4_value[1], 16);
  put_u8(r, u->group4_byte);
  close_block(r, at);
}

void put_block_f(rec_buf_t* r, const urec29_t* u) {
  const uint16_t at = open_block(r);
  // With a count of 0 the block is still written, as a length byte of 1 alone.
  for (uint8_t i = 0; i < u->count; ++i) put_bytes(r, u->sat[i], 3);
  close_block(r, at);
}

}  // namespace

bool pack_rec29(j01_compress_t* ctx, uint8_t* err) {
  const urec29_t* u = static_cast<const urec29_t*>(ctx->rec_slots[SLOT_REC29]);
  rec_buf_t* r = &ctx->work_rec;
  if (u->count > REC29_MAX_SATS) return pack_refuse(r, err);
  pack_begin(r, kType29, 0);
  put_block_a(r, u);
  put_block_b(r, u);
  // Blocks carry no tag, so a reader can tell which optional ones follow only from the kind and
  // flags in block A. These tests and the order of the calls must stay in step with it.
  if (u->kind >= 3 && u->kind <= 6) put_block_c(r, u);
  if (u->flags & 0x02) put_block_d(r, u);
  if ((u->flags & 0x10) && !put_sublist(&u->sublist, r)) return pack_refuse(r, err);
  put_block_f(r, u);
  return pack_end(r, err);
}
