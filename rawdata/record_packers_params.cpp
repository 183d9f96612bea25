// Packers of the parameter and ephemeris records 15, 16, 20, 21 and 28.
#include <cstring>

#include "rawdata/record_packers.h"

namespace {

// Writes parameter, text and ephemeris structures field by field in the order of the raw record.
// Most fields go out in their own width, some doubles are cut down to scaled integers, and fixed
// tails are copied as they are. The header slot supplies the sub-type and text length for records
// 16 and 20, while record 28 carries its sub-type in its own structure. As nothing on the wire
// names a field, the order of the put calls is the format itself.
constexpr uint8_t kType15 = 15, kType16 = 16, kType20 = 20, kType21 = 21, kType28 = 28;

const urec_header_t* header_of(const j01_compress_t* ctx) {
  return static_cast<const urec_header_t*>(ctx->rec_slots[SLOT_HEADER]);
}

void put_doubles(rec_buf_t* r, const double* v, int n) {
  for (int i = 0; i < n; ++i) put_u64(r, v[i]);
}

}  // namespace

bool pack_rec15(j01_compress_t* ctx, uint8_t* err) {
  const urec15_t* u = static_cast<const urec15_t*>(ctx->rec_slots[SLOT_REC15]);
  rec_buf_t* r = &ctx->work_rec;
  r->fill = 0;
  put_u8(r, REC_STX);
  put_u8(r, 0);
  put_u8(r, kType15);
  put_doubles(r, u->value, 11);
  // The last three values are sent as integers of 16, 16 and 32 bits, so any fraction is lost; the
  // first eleven keep all eight bytes.
  put_scaled16(r, u->value[11], 0);
  put_scaled16(r, u->value[12], 0);
  put_scaled32(r, u->value[13], 0);
  put_bytes(r, u->tail, sizeof u->tail);
  return pack_end(r, err);
}

bool pack_rec16(j01_compress_t* ctx, uint8_t* err) {
  const urec16_t* u = static_cast<const urec16_t*>(ctx->rec_slots[SLOT_REC16]);
  const urec_header_t* h = header_of(ctx);
  rec_buf_t* r = &ctx->work_rec;
  // The text length comes from the header, not from a terminator; a len_lo of 4 is an empty text.
  const uint8_t n = static_cast<uint8_t>(h->len_lo - 4);
  if (n > sizeof u->text) return pack_refuse(r, err);
  pack_begin(r, kType16, h->len_hi);
  put_bytes(r, u->text, n);
  return pack_end(r, err);
}

bool pack_rec20(j01_compress_t* ctx, uint8_t* err) {
  const urec20_t* u = static_cast<const urec20_t*>(ctx->rec_slots[SLOT_REC20]);
  const urec_header_t* h = header_of(ctx);
  rec_buf_t* r = &ctx->work_rec;
  pack_begin(r, kType20, h->len_hi);
  if (h->len_hi == 0) {
    put_scaled32(r, u->value, 0);
    for (uint16_t w : u->word) put_u16(r, w);
    put_u32(r, u->dword);
  } else if (h->len_hi == 1) {
    // len_lo counts 12 bytes besides the text, so 17 means five characters. A len_lo below 12
    // wraps to 244 or more, which the next test refuses because the room is 244.
    const uint8_t n = static_cast<uint8_t>(h->len_lo - 12);
    if (n >= sizeof u->text) return pack_refuse(r, err);
    put_scaled32(r, u->value, 0);
    // The terminator is not sent; the record's length ends the text.
    put_bytes(r, u->text, n);
  }
  return pack_end(r, err);
}

bool pack_rec21(j01_compress_t* ctx, uint8_t* err) {
  const urec21_t* u = static_cast<const urec21_t*>(ctx->rec_slots[SLOT_REC21]);
  rec_buf_t* r = &ctx->work_rec;
  r->fill = 0;
  put_u8(r, REC_STX);
  put_u8(r, 0);
  put_u8(r, kType21);
  put_u8(r, u->sv);
  put_u16(r, u->week);
  put_u16(r, u->iodc);
  put_u8(r, u->byte6);
  put_u8(r, u->iode);
  put_u32(r, u->t_trans);
  put_u32(r, u->toc);
  put_u32(r, u->toe);
  // rec21_doubles sets the order of the doubles on the wire, so a change there changes the record.
  for (const double* v : rec21_doubles(*u)) put_u64(r, *v);
  put_u32(r, u->flags);
  put_bytes(r, u->tail, sizeof u->tail);
  return pack_end(r, err);
}

// ---- Record 28 by sub-type ----

namespace {

// The numbers in the field names match the byte positions in the raw record, payload starting at
// 4: word5 fills 5 and 6, so dword7 follows. This helps to check the order here and in the next
// two functions.
void put_glonass(rec_buf_t* r, const urec28_glo_t& g) {
  put_u8(r, g.slot);
  put_u16(r, g.word5);
  put_u32(r, g.dword7);
  put_u16(r, g.word11);
  put_u8(r, g.byte13);
  put_u8(r, g.byte14);
  put_u8(r, g.byte15);
  put_u32(r, g.dword16);
  put_bytes(r, g.bytes20, sizeof g.bytes20);
  put_doubles(r, g.value, 14);
}

void put_galileo(rec_buf_t* r, const urec28_gal_t& g) {
  put_u8(r, g.sv);
  put_u16(r, g.word5);
  put_u32(r, g.dword7);
  put_u16(r, g.word11);
  put_u32(r, g.dword13);
  // Fifteen doubles fill bytes 17 to 136, which leads on to byte137.
  put_doubles(r, g.value, 15);
  put_u8(r, g.byte137);
  put_u16(r, g.word138);
  put_u8(r, g.byte140);
  // Each block adds 2 + 4 + 32 = 38 bytes.
  for (const urec28_block_t& b : g.block) {
    put_u16(r, b.word);
    put_u32(r, b.dword);
    put_doubles(r, b.value, 4);
  }
}

void put_sub4(rec_buf_t* r, const urec28_sub4_t& g) {
  put_u8(r, g.byte4);
  put_u8(r, g.byte5);
  put_u16(r, g.word6);
  put_u32(r, g.dword8);
  put_u16(r, g.word12);
  put_u32(r, g.dword14);
  put_doubles(r, g.value, 15);
  put_u8(r, g.byte138);
  put_u16(r, g.word139);
  put_u32(r, g.dword141);
  put_doubles(r, g.value2, 4);
  put_u8(r, g.byte177);
  put_u64(r, g.value178);
  put_u8(r, g.byte186);
}

}  // namespace

bool pack_rec28(j01_compress_t* ctx, uint8_t* err) {
  const urec28_t* u = static_cast<const urec28_t*>(ctx->rec_slots[SLOT_REC28]);
  rec_buf_t* r = &ctx->work_rec;
  pack_begin(r, kType28, u->sub_type);
  switch (u->sub_type) {
    case 2: put_glonass(r, u->glo); break;
    case 3: put_galileo(r, u->gal); break;
    case 4: put_sub4(r, u->sub4); break;
    // An unknown sub-type is not refused: it gives a frame without payload, 7 bytes long.
    default: break;
  }
  return pack_end(r, err);
}
