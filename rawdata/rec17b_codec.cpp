/*
 * Supplies the range coding, the prediction and the type bytes that make the shared record-17
 * difference driver into the type 66/74 codec, and frames the matching key records itself.
 * Differences go through that driver, which calls put_range, get_range and update by way of
 * kVariant. Both sides must take the same records in the same order, because each difference is
 * coded against the state left by the ones before it.
 */
#include "rawdata/rec17b_codec.h"

#include <cstring>

#include "rawdata/rec17_difference.h"
#include "rawdata/record_framing.h"

namespace {

// The control byte holds flag bit 1 in bit 7, the pseudorange code in bits 6-5, L1 phase in 4-2
// and Doppler in 1-0. Its place is reserved first because the codes are known only after the
// fields behind it are written.
void put_range(byte_writer_t* w, const rec17_slot_t* cur, const rec17_slot_t* pred) {
  uint16_t at = write_reserve(w);
  uint8_t pr = put_delta_field(w, cur->pseudorange, pred->pseudorange, 4, 1, 3, 0);
  uint8_t l1 = put_delta_field(w, cur->l1_phase, pred->l1_phase, 6, 0, 5, 7);
  uint8_t dop = put_delta_field(w, cur->doppler, pred->doppler, 3, 0, 2, 3);
  set_reserved(w, at,
               static_cast<uint8_t>((cur->flag & 0x02 ? 0x80 : 0) | pr << 5 | l1 << 2 | dop));
}

bool get_range(byte_reader_t* r, const rec17_slot_t* pred, rec17_slot_t* cur) {
  uint8_t c2 = read_u8(r);
  cur->flag = c2 & 0x80 ? 0x02 : 0;
  if (!get_delta_field(r, (c2 >> 5) & 3, pred->pseudorange, cur->pseudorange, 4, 0) ||
      !get_delta_field(r, (c2 >> 2) & 7, pred->l1_phase, cur->l1_phase, 6, 7) ||
      !get_delta_field(r, c2 & 3, pred->doppler, cur->doppler, 3, 3))
    return false;
  // The control byte carries just flag bit 1, so the flag leaves here as 0xD0 or 0xD2.
  cur->flag |= 0xD0;
  return true;
}

void update(rec17_state_t* st, rec17_work_t* cur, const rec17_list_t* list) {
  be_predict(st->last.time, cur->time, st->pred.time, 4);
  be_predict(st->last.clock, cur->clock, st->pred.clock, 3);
  for (uint8_t i = 0; i < list->count; ++i) {
    const rec17_slot_t* l = &st->last.slot[i];
    const rec17_slot_t* c = &cur->slot[i];
    rec17_slot_t* p = &st->pred.slot[i];
    be_predict(l->pseudorange, c->pseudorange, p->pseudorange, 4);
    be_predict(l->l1_phase, c->l1_phase, p->l1_phase, 6);
    be_predict(l->doppler, c->doppler, p->doppler, 3);
    // Without flag bit 0 the slot's L2 prediction stays as it was.
    if (!(c->flag & 0x01)) continue;
    be_predict(l->l2_phase, c->l2_phase, p->l2_phase, 6);
    be_predict(l->l2_code, c->l2_code, p->l2_code, 2);
  }
  // Must come last: the predictions above still need the previous record in st->last.
  st->last = *cur;
}

const rec17_variant_t kVariant = {REC17B_DIFF, REC17B_DIFF_LONG, true, put_range, get_range, update};

}  // namespace

void rec17b_reset(rec17_state_t* st) { rec17_work_reset(st); }

bool rec17b_compress(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                     uint16_t out_room, uint16_t* out_len) {
  return rec17_compress_with(&kVariant, st, rec, room, out, out_room, out_len);
}

uint16_t rec17b_key_record(const uint8_t* rec, uint16_t room, uint8_t* out, uint16_t out_room) {
  if (rec17_check(rec, room) != REC17_OK) return 0;
  const uint16_t len = rec17_frame_length(rec);
  if (len > out_room) return 0;
  std::memcpy(out, rec, len);
  // LEN is kept: a 300-byte record has LEN 44 under type 117, and type 75 makes the expander add
  // the 256 again.
  out[2] = rec[2] == REC17_LONG_TYPE ? REC17B_KEY_LONG : REC17B_KEY;
  return len;
}

bool rec17b_compress_key(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                         uint16_t out_room, uint16_t* out_len) {
  *out_len = rec17b_key_record(rec, room, out, out_room);
  // A refused record leaves the state untouched.
  if (*out_len == 0) return false;
  rec17b_reset(st);
  rec17_seed(st, rec);
  return true;
}

uint8_t rec17b_expand(rec17_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                      uint16_t out_room, uint8_t check) {
  return rec17_expand_with(&kVariant, st, in, in_len, out, out_room, check);
}

uint8_t rec17b_expand_key(rec17_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                          uint16_t out_room, uint8_t check) {
  if (in_len < 3 || in[0] != REC_STX) return REC17_NO_STX;
  if (in[2] != REC17B_KEY && in[2] != REC17B_KEY_LONG) return REC17_BAD_TYPE;
  const bool long_form = in[2] == REC17B_KEY_LONG;
  const uint16_t len = static_cast<uint16_t>(in[1] + (long_form ? 256 : 0));
  // LEN gives at most 255 + 256 = 511 bytes, which the local buffer holds; the lower bound keeps
  // rec[len - 1] inside it.
  if (len < REC17_EMPTY_LEN || len > in_len || len > out_room) return REC17_BAD_LENGTH;
  uint8_t rec[REC17_MAX_LEN];
  std::memcpy(rec, in, len);
  rec[2] = long_form ? REC17_LONG_TYPE : REC17_TYPE;
  if (check && rec[len - 1] != REC_ETX) return REC17_NO_ETX;
  rec[len - 1] = REC_ETX;
  return rec17_expand_record_key(st, rec, len, out, out_room, check);
}
