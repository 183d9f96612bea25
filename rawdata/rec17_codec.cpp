/*
 * Codes a record 17 as a difference against a running state, or as a key that restarts that state,
 * and turns both back. The difference layout lies behind rec17_compress_with and
 * rec17_expand_with; kVariant supplies the callbacks that pack the range group and predict the
 * next record. Both ends must run the same predictions on the same values, or a difference decodes
 * to something else. rec17_encode therefore expands its own output on a copy of the state before
 * accepting it.
 */
#include "rawdata/rec17_codec.h"

#include <cstring>

#include "rawdata/rec17_difference.h"
#include "rawdata/rec17b_codec.h"
#include "rawdata/record_framing.h"

namespace {

// C2 is reserved ahead of the two fields because their codes are known only once the fields are
// written. Bit 7 takes flag bit 0x02, bits 4 to 6 the pseudorange code, the low nibble the phase
// code: codes 2 and 5 with the flag bit set give 0x80 | 0x20 | 0x05 = 0xA5.
void put_range(byte_writer_t* w, const rec17_slot_t* cur, const rec17_slot_t* pred) {
  uint16_t at = write_reserve(w);
  uint8_t pr = put_delta_field(w, cur->pseudorange, pred->pseudorange, 4, 0, 3, 4);
  uint8_t l1 = put_delta_field(w, cur->l1_phase, pred->l1_phase, 6, 0, 5, 7);
  set_reserved(w, at, static_cast<uint8_t>((cur->flag & 0x02 ? 0x80 : 0) | pr << 4 | l1));
}

bool get_range(byte_reader_t* r, const rec17_slot_t* pred, rec17_slot_t* cur) {
  uint8_t c2 = read_u8(r);
  cur->flag = c2 & 0x80 ? 0x02 : 0;
  if (!get_delta_field(r, (c2 >> 4) & 7, pred->pseudorange, cur->pseudorange, 4, 4) ||
      !get_delta_field(r, c2 & 0x0F, pred->l1_phase, cur->l1_phase, 6, 7))
    return false;
  // Provisional bits: rec17_get_flags runs next and keeps, extends or replaces them according to
  // the mode.
  cur->flag |= 0xD0;
  return true;
}

// v := 3 * v (mod 256^n).
void triple(uint8_t* v, uint8_t n) {
  // The second addition needs the original value, which v has lost after the first: 5 becomes 10,
  // then 15. The buffer limits n to 8.
  uint8_t once[8];
  std::memcpy(once, v, n);
  be_add(v, once, n);
  be_add(v, once, n);
}

// acc := (acc_last >> 2) + 3 * ((x) >> 2).
void accumulate(uint8_t* acc, const uint8_t* acc_last, uint8_t* x, uint8_t n) {
  // Each shift drops its low bits before the tripling, so the order affects the result: acc_last 8
  // and x 20 give 2 + 3 * 5 = 17, while an x of 3 adds nothing. x is overwritten on the way.
  uint8_t a[8];
  std::memcpy(a, acc_last, n);
  be_shr(a, 2, n);
  be_shr(x, 2, n);
  triple(x, n);
  be_add(a, x, n);
  std::memcpy(acc, a, n);
}

// Phase with acceleration: acc from the second difference, pred = cur + (cur - last) + acc; the
// slot remembers acc and last as the new previous value.
void predict_phase(const uint8_t* last, const uint8_t* last_acc, const uint8_t* prev,
                   uint8_t* cur, uint8_t* cur_acc, uint8_t* cur_prev, uint8_t* pred) {
  // x becomes (cur - last) - (last - prev). With prev 100, last 110, cur 124 and a zero last_acc,
  // x is 4, acc is 3 and pred is 124 + 14 + 3 = 141.
  uint8_t x[6];
  std::memcpy(x, cur, 6);
  be_sub(x, last, 6);
  be_sub(x, last, 6);
  be_add(x, prev, 6);
  uint8_t acc[6];
  accumulate(acc, last_acc, x, 6);
  be_predict(last, cur, pred, 6);
  be_add(pred, acc, 6);
  std::memcpy(cur_acc, acc, 6);
  std::memcpy(cur_prev, last, 6);
}

// The pseudorange is predicted from a smoothed step, one quarter old rate and three quarters new
// step. A first step of 40 after a key gives rate 30; with an old rate of 40 the same step keeps
// it at 40.
void predict_slot(const rec17_slot_t* last, rec17_slot_t* cur, rec17_slot_t* pred) {
  uint8_t step[4];
  std::memcpy(step, cur->pseudorange, 4);
  be_sub(step, last->pseudorange, 4);
  uint8_t rate[4];
  accumulate(rate, last->pr_rate, step, 4);
  std::memcpy(pred->pseudorange, cur->pseudorange, 4);
  be_add(pred->pseudorange, rate, 4);
  std::memcpy(cur->pr_rate, rate, 4);
  predict_phase(last->l1_phase, last->l1_acc, last->l1_prev, cur->l1_phase, cur->l1_acc,
                cur->l1_prev, pred->l1_phase);
  // Without L2 the L2 prediction stays as it was, while the zero L2 memory in cur replaces the old
  // one when update copies the record.
  if (!(cur->flag & 0x01)) return;
  predict_phase(last->l2_phase, last->l2_acc, last->l2_prev, cur->l2_phase, cur->l2_acc,
                cur->l2_prev, pred->l2_phase);
  be_predict(last->l2_code, cur->l2_code, pred->l2_code, 2);
}

// Slots are paired by index, so the state must already be in list order. The copy into last comes
// at the end: the predictions need the previous record, and predict_slot first puts the new
// predictor memory into cur.
void update(rec17_state_t* st, rec17_work_t* cur, const rec17_list_t* list) {
  be_predict(st->last.time, cur->time, st->pred.time, 4);
  be_predict(st->last.clock, cur->clock, st->pred.clock, 3);
  for (uint8_t i = 0; i < list->count; ++i)
    predict_slot(&st->last.slot[i], &cur->slot[i], &st->pred.slot[i]);
  st->last = *cur;
}

const rec17_variant_t kVariant = {REC17_DIFF, REC17_DIFF_LONG, false, put_range, get_range, update};

// The record rebuilt from out is the record itself.
bool rebuilds(rec17_state_t* probe, const uint8_t* out, uint16_t out_len, const uint8_t* rec) {
  uint8_t back[REC17_MAX_LEN];
  if (rec17_expand(probe, out, out_len, back, sizeof back, 1) != REC17_OK) return false;
  return std::memcmp(back, rec, rec17_frame_length(rec)) == 0;
}

}  // namespace

void rec17_reset(rec17_state_t* st) { rec17_work_reset(st); }

bool rec17_compress(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                    uint16_t out_room, uint16_t* out_len) {
  return rec17_compress_with(&kVariant, st, rec, room, out, out_room, out_len);
}

bool rec17_compress_key(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                        uint16_t out_room, uint16_t* out_len) {
  if (rec17_check(rec, room) != REC17_OK) return false;
  const uint16_t len = rec17_frame_length(rec);
  if (static_cast<uint16_t>(len - 1) > out_room) return false;
  std::memcpy(out, rec, len - 1);
  // LEN drops by one with the ETX; the CHK remains that of the whole record.
  out[1] = static_cast<uint8_t>(rec[1] - 1);
  out[2] = rec[2] == REC17_LONG_TYPE ? REC17_KEY_LONG : REC17_KEY;
  rec17_reset(st);
  // Seeding uses the full record, as rec17_expand_key does after putting the ETX back, so both
  // ends start from equal states.
  rec17_seed(st, rec);
  *out_len = static_cast<uint16_t>(len - 1);
  return true;
}

uint8_t rec17_expand(rec17_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                     uint16_t out_room, uint8_t check) {
  return rec17_expand_with(&kVariant, st, in, in_len, out, out_room, check);
}

uint8_t rec17_expand_key(rec17_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                         uint16_t out_room, uint8_t check) {
  if (in_len < 3 || in[0] != REC_STX) return REC17_NO_STX;
  if (in[2] != REC17_KEY && in[2] != REC17_KEY_LONG) return REC17_BAD_TYPE;
  const bool long_form = in[2] == REC17_KEY_LONG;
  // The sum wraps at 8 bits: a long key with LEN 255 gives 0, hence a record of 256 bytes, while a
  // short key with LEN 255 gives length 0 and is refused below.
  const uint8_t len_byte = static_cast<uint8_t>(in[1] + 1);
  const uint16_t len = static_cast<uint16_t>(len_byte + (long_form ? 256 : 0));
  if (len < REC17_EMPTY_LEN || len - 1 > in_len || len > out_room) return REC17_BAD_LENGTH;
  uint8_t rec[REC17_MAX_LEN];
  std::memcpy(rec, in, len - 1);
  rec[1] = len_byte;
  rec[2] = long_form ? REC17_LONG_TYPE : REC17_TYPE;
  rec[len - 1] = REC_ETX;
  return rec17_expand_record_key(st, rec, len, out, out_room, check);
}

uint16_t rec17_encode(rec17_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                      uint16_t out_room, bool key) {
  if (rec17_check(rec, room) != REC17_OK) return 0;
  uint16_t n = 0;
  if (!key) {
    // Two copies are needed: compressing moves next on, and the trial expansion must start from
    // the state before this record. On success the caller gets probe, the state the decoder will
    // hold.
    rec17_state_t probe = *st;
    rec17_state_t next = *st;
    if (rec17_compress(&next, rec, room, out, out_room, &n) && rebuilds(&probe, out, n, rec)) {
      *st = probe;
      return n;
    }
  }
  // LEN of such a record is 0, and taking one off for the key would wrap to 255.
  if (rec17_frame_length(rec) == 256) return rec17b_key_record(rec, room, out, out_room);
  return rec17_compress_key(st, rec, room, out, out_room, &n) ? n : 0;
}
