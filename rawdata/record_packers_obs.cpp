// Packers of the observation records 17 (GPS) and 27 (multi-system).
#include <cmath>

#include "h/gnss_codes.h"
#include "rawdata/record_packers.h"

namespace {

// Writes satellite observations as raw records: one flat block per satellite for record 17, and
// nested blocks for record 27, where a satellite header is followed by one block per signal. Both
// packers test satellite counts and sizes so that a record is refused rather than cut, then append
// fields in wire order and leave length and checksum to pack_end. Record 27 sends a satellite's
// first range in full and the others as differences from it. Its signal flags are settled just
// before writing, in the caller's own structure.
constexpr uint8_t kType17 = 17, kType27 = 27;
constexpr uint16_t kRec17Block = 20, kRec17BlockL2 = 29;
constexpr double kExtendedAbove = 100.0;  // m: a larger range difference takes three bytes
// Times 256 this is 32767, the largest signed 16-bit number.
constexpr double kTwoByteRange = 128.0 - 1.0 / 256;  // m: what S2/8 holds

// These numbers get 6 fraction bits instead of 7: steps of 1/64 m, but twice the reach in the same
// 32 bits.
bool doubled_pseudorange(uint8_t sv) { return sv >= 120 && sv <= 138; }

void put_rec17_sat(rec_buf_t* r, const urec17_sat_t& s) {
  const bool l2 = s.flags & REC17_L2_PRESENT;
  const bool l2_scaled = s.flags & 0x20;
  put_u8(r, s.sv);
  put_u8(r, s.flags);
  put_u8(r, s.status);
  put_u8(r, static_cast<uint8_t>(s.elevation & 0xFF));
  // Halved to fit one byte, so the lowest bit is lost: 271 is stored as 135.
  put_u8(r, static_cast<uint8_t>(static_cast<int16_t>(s.azimuth) / 2));
  put_scaled8(r, s.l1_snr, 2);
  put_scaled32(r, s.pseudorange, doubled_pseudorange(s.sv) ? 6 : 7);
  put_scaled48(r, s.l1_phase, 15);
  put_u24(r, 0);  // the raw Doppler field; the reader derives the Doppler from the phase
  put_scaled8(r, s.reserved, 7);
  // The block is 20 bytes up to here and 29 with the L2 part. kRec17Block and kRec17BlockL2 must
  // follow any change to these fields, as pack_rec17 sizes the record from them.
  if (!l2) return;
  put_scaled8(r, s.l2_snr, l2_scaled ? 2 : 5);
  put_scaled48(r, s.l2_phase, 15);
  if (l2_scaled)
    put_scaled16(r, s.l2_code_offset, 8);
  else
    put_u16(r, 0);
}

}  // namespace

bool pack_rec17(j01_compress_t* ctx, uint8_t* err) {
  const urec17_t* u = static_cast<const urec17_t*>(ctx->rec_slots[SLOT_REC17]);
  rec_buf_t* r = &ctx->work_rec;
  if (u->sat_count > REC17_MAX_SATS) return pack_refuse(r, err);
  // STX, LEN and type, then time and clock, then CHK and ETX. Twelve satellites without L2 give 13
  // + 240 = 253 bytes; a thirteenth gives 273, which pack_end turns into type 117.
  uint32_t len = 3 + 7 + 3;
  for (int i = 0; i < u->sat_count; ++i)
    len += u->sat[i].flags & REC17_L2_PRESENT ? kRec17BlockL2 : kRec17Block;
  if (len > pack_length_limit(kType17)) return pack_refuse(r, err);
  // The frame is started by hand because byte 3 already belongs to the time.
  r->fill = 0;
  put_u8(r, REC_STX);
  put_u8(r, 0);
  put_u8(r, kType17);
  put_scaled32(r, u->time, 0);
  put_scaled24(r, u->clock, 19);
  for (int i = 0; i < u->sat_count; ++i) put_rec17_sat(r, u->sat[i]);
  return pack_end(r, err);
}

// ---- Record 27 ----

namespace {

// Signal block: fields, then the optional extension byte, Doppler and range high byte.
constexpr uint16_t kSignalMax = 22;
// The header's length byte counts itself: eight bytes in put_rec27_sat_header.
constexpr uint16_t kSatHeader = 8;

// The rules applied to a signal's flags before it is written (on the caller's structure).
void settle_signal(const j01_compress_t* ctx, bool first, double d, urec27_signal_t* s) {
  if (ctx->compress_mode == COMPRESS_PLAIN) {
    // The plain stream keeps the short form unless the difference would wrap in it.
    const bool wide = !first && std::fabs(d) > kTwoByteRange;
    // Flag and ext are both set afresh, so an extension the caller asked for is dropped in this
    // mode. A difference of 110 m stays in two bytes here, while the other modes use three.
    s->flags = static_cast<uint8_t>(wide ? s->flags | REC27_SIG_EXTENSION
                                         : s->flags & ~REC27_SIG_EXTENSION);
    s->ext = wide ? REC27_EXT_RANGE_HIGH : 0;
  } else if (!first && ((s->ext & REC27_EXT_RANGE_HIGH) || std::fabs(d) > kExtendedAbove)) {
    s->flags |= REC27_SIG_EXTENSION;
    s->ext |= REC27_EXT_RANGE_HIGH;
  }
  // Cleared in the flags byte as well, so the record does not announce a Doppler that is left out.
  if (!ctx->rec27_doppler) s->flags &= static_cast<uint8_t>(~REC27_SIG_DOPPLER);
}

void put_rec27_signal(j01_compress_t* ctx, rec_buf_t* r, uint8_t system, bool first,
                      double first_range, urec27_signal_t* s) {
  const double d = s->range - first_range;
  // Must come before `extended` is worked out and before the flags byte is written, as both use
  // the settled flags.
  settle_signal(ctx, first, d, s);
  const bool extended =
      !first && (s->flags & REC27_SIG_EXTENSION) && (s->ext & REC27_EXT_RANGE_HIGH);
  const uint16_t start = r->fill;
  put_u8(r, 0);
  put_u8(r, s->type);
  put_u8(r, s->byte2);
  put_u16(r, s->strength);
  // The difference in 1/256 m, split into a low word here and a high byte at the block's end. 150
  // m is 38400, or 0x009600; -150 m is 0xFF6A00, its sign kept in the high byte.
  const int64_t ext_range = round_half_away(std::ldexp(d, 8));
  if (first)
    put_scaled32(r, s->range, system == satSystemSbas ? 6 : 7);
  else if (extended)
    put_u16(r, static_cast<uint32_t>(ext_range & 0xFFFF));
  else
    put_scaled16(r, d, 8);
  put_scaled48(r, s->phase, 15);
  put_u8(r, s->lock);
  put_u8(r, s->flags);
  if (s->flags & REC27_SIG_EXTENSION) put_u8(r, s->ext);
  if (ctx->rec27_doppler && (s->flags & REC27_SIG_DOPPLER)) put_scaled24(r, s->doppler, 8);
  if (extended) put_u8(r, static_cast<uint8_t>((ext_range >> 16) & 0xFF));
  r->data[start] = static_cast<uint8_t>(r->fill - start);
}

void put_rec27_header(rec_buf_t* r, const urec27_t* u) {
  const uint16_t start = r->fill;
  put_u8(r, 0);
  put_u16(r, u->week);
  put_scaled32(r, u->time, 0);
  put_scaled24(r, u->clock, 19);
  put_u8(r, u->sat_count);
  put_u8(r, u->flags);
  if (u->flags & REC27_HDR_FIELD3) put_scaled24(r, u->field3, 22);
  if (u->flags & REC27_HDR_FIELD1) put_u8(r, u->field1);
  r->data[start] = static_cast<uint8_t>(r->fill - start);
}

void put_rec27_sat_header(rec_buf_t* r, const urec27_sat_t& s) {
  put_u8(r, kSatHeader);
  put_u8(r, s.sv);
  put_u8(r, s.system);
  put_u8(r, s.channel);
  put_u8(r, s.signal_count);
  put_u8(r, static_cast<uint8_t>(s.byte5 & 0xFF));
  put_u8(r, static_cast<uint8_t>(s.byte6 >> 1));
  put_u8(r, s.byte7);
}

}  // namespace

bool pack_rec27(j01_compress_t* ctx, uint8_t* err) {
  // Not const, because settle_signal changes the signals' flags in the slot.
  urec27_t* u = static_cast<urec27_t*>(ctx->rec_slots[SLOT_REC27]);
  rec_buf_t* r = &ctx->work_rec;
  if (u->sat_count > REC27_MAX_SATS) return pack_refuse(r, err);
  pack_begin(r, kType27, 0);
  put_rec27_header(r, u);
  if ((u->flags & REC27_HDR_SUBLIST) && !put_sublist(&u->sublist, r)) return pack_refuse(r, err);
  for (int i = 0; i < u->sat_count; ++i) {
    urec27_sat_t& s = u->sat[i];
    // Room for the whole block and the frame's end, so no field is ever cut.
    if (s.signal_count > REC27_MAX_SIGNALS ||
        r->fill + kSatHeader + kSignalMax * s.signal_count + 3u > REC_MAX_LEN)
      return pack_refuse(r, err);
    put_rec27_sat_header(r, s);
    for (int j = 0; j < s.signal_count; ++j)
      put_rec27_signal(ctx, r, s.system, j == 0, s.sig[0].range, &s.sig[j]);
  }
  return pack_end(r, err);
}
