/*
 * Writes and reads a difference record: STX, LEN, type, a header byte, time and clock, a list when
 * one is needed, a group per slot, CHK and, if the variant asks for it, ETX. Both directions work
 * on a copy of the state, line its slots up with the list, handle the groups against it, run the
 * variant's update and store the copy. A failure on the way thus leaves the caller's state as it
 * was. Field order must match on both sides, as the stream does not name its fields.
 */
#include "rawdata/rec17_difference.h"

#include <cstring>

#include "rawdata/record_framing.h"

namespace {

// Header bit 7. Bits 5 and 6 hold the time code, 3 and 4 the clock code, 0 and 1 the flags mode.
constexpr uint8_t kListCarried = 0x80;

// The L2 group comes last because the reader learns from the range and flags groups whether the
// slot has one.
void put_groups(const rec17_variant_t* v, byte_writer_t* w, const rec17_state_t* st,
                const rec17_work_t* c, bool flags_changed, uint8_t mode) {
  for (uint8_t i = 0; i < c->count; ++i) {
    const rec17_slot_t* cur = &c->slot[i];
    rec17_put_small(w, cur, &st->last.slot[i]);
    v->put_range(w, cur, &st->pred.slot[i]);
    if (flags_changed) rec17_put_flags(w, cur, mode);
    if (cur->flag & 0x01) rec17_put_l2(w, cur, &st->last.slot[i], &st->pred.slot[i]);
  }
}

uint8_t get_groups(const rec17_variant_t* v, byte_reader_t* r, const rec17_state_t* st,
                   const rec17_list_t* list, uint8_t mode, rec17_work_t* c) {
  for (uint8_t i = 0; i < list->count; ++i) {
    rec17_slot_t* cur = &c->slot[i];
    cur->sv = list->sv[i];
    rec17_get_small(r, &st->last.slot[i], cur);
    if (!v->get_range(r, &st->pred.slot[i], cur)) return REC17_BAD_RANGE;
    // Must follow get_range, whose flag bits it builds on, and precede the L2 test, which needs
    // the final flag.
    rec17_get_flags(r, &st->last.slot[i], cur, mode);
    if ((cur->flag & 0x01) && !rec17_get_l2(r, &st->last.slot[i], &st->pred.slot[i], cur))
      return REC17_BAD_L2;
    if (r->over) return REC17_BAD_LENGTH;
  }
  c->count = list->count;
  return REC17_OK;
}

}  // namespace

bool rec17_compress_with(const rec17_variant_t* v, rec17_state_t* st, const uint8_t* rec,
                         uint16_t room, uint8_t* out, uint16_t out_room, uint16_t* out_len) {
  if (rec17_check(rec, room) != REC17_OK) return false;
  rec17_work_t c;
  if (!rec17_parse(rec, &c)) return false;
  rec17_state_t s = *st;
  byte_writer_t w = byte_writer(out, out_room < REC17_MAX_LEN ? out_room : REC17_MAX_LEN);
  write_u8(&w, REC_STX);
  write_u8(&w, 0);
  write_u8(&w, v->type);
  const bool list_changed = rec17_list_changed(&s.last, &c);
  // After a list change index i may stand for another sv, so comparing flags by index would mean
  // nothing; they are sent.
  const bool flags_changed = list_changed || rec17_flags_changed(&s.last, &c);
  const uint8_t mode = rec17_flags_mode(&c, flags_changed);
  const uint16_t at = write_reserve(&w);
  uint8_t header = rec17_put_header(&w, &c, &s.pred);
  set_reserved(&w, at, static_cast<uint8_t>(header | (list_changed ? kListCarried : 0) | mode));
  const rec17_list_t list = rec17_list_of(&c);
  if (list_changed) {
    rec17_put_list(&w, &list);
    // Must precede put_groups, which pairs cur with last and pred by index.
    rec17_reorder(&s, &list, &c);
  }
  put_groups(v, &w, &s, &c, flags_changed, mode);
  write_u8(&w, static_cast<uint8_t>(c.chk >> 8));
  write_u8(&w, static_cast<uint8_t>(c.chk));
  if (v->ends_in_etx) write_u8(&w, REC_ETX);
  // One test covers all the writes above, and it comes before the state is stored.
  if (w.over) return false;
  rec17_set_compressed_length(out, w.pos, v->type, v->long_type);
  // Runs after the groups are written, since it replaces the predictions they were coded against.
  v->update(&s, &c, &list);
  *st = s;
  *out_len = w.pos;
  return true;
}

uint8_t rec17_expand_with(const rec17_variant_t* v, rec17_state_t* st, const uint8_t* in,
                          uint16_t in_len, uint8_t* out, uint16_t out_room, uint8_t check) {
  if (in_len < 3 || in[0] != REC_STX) return REC17_NO_STX;
  const uint16_t len = static_cast<uint16_t>(in[1] + (in[2] == v->long_type ? 256 : 0));
  const uint16_t tail = v->ends_in_etx ? 3 : 2;  // CHK and, in the alternative, ETX
  // The shortest record has STX, LEN, type and header before its tail: 6 bytes, or 7 with ETX.
  if (len > in_len || len < 4 + tail) return REC17_BAD_LENGTH;
  // Records of stripped blocks have lost their last two bytes.
  if (v->ends_in_etx && check && in[len - 1] != REC_ETX) return REC17_NO_ETX;
  if (in[2] != v->type && in[2] != v->long_type) return REC17_BAD_TYPE;
  rec17_state_t s = *st;
  rec17_work_t c;
  std::memset(&c, 0, sizeof c);
  // The reader ends before the tail, so no field can consume the CHK, which is then taken from
  // r.end.
  byte_reader_t r = byte_reader(in, static_cast<uint16_t>(len - tail), 3);
  const uint8_t header = read_u8(&r);
  if (!rec17_get_header(&r, header, &s.pred, &c)) return REC17_BAD_LENGTH;
  rec17_list_t list;
  if (header & kListCarried) {
    if (!rec17_get_list(&r, &list)) return r.over ? REC17_BAD_LENGTH : REC17_BAD_LIST;
    rec17_reorder(&s, &list, nullptr);
  } else {
    list = rec17_list_from_last(&s.last);
  }
  uint8_t e = get_groups(v, &r, &s, &list, header & 3, &c);
  if (e != REC17_OK) return e;
  // Leftover bytes mean that the fields were not read as they were written.
  if (r.pos != r.end) return REC17_BAD_LENGTH;
  c.chk = static_cast<uint16_t>(in[r.end] << 8 | in[r.end + 1]);
  // LEN and type are not carried; they follow from the rebuilt flags and must be set before
  // rec17_build copies them out.
  if (!rec17_set_frame(&c)) return REC17_BAD_LENGTH;
  const uint16_t built = rec17_build(&c, out, out_room);
  if (built == 0) return REC17_BAD_LENGTH;
  if (check && record_sum16(out, static_cast<uint16_t>(built - 3)) != c.chk)
    return REC17_BAD_CHECKSUM;
  v->update(&s, &c, &list);
  *st = s;
  return REC17_OK;
}

void rec17_seed(rec17_state_t* st, const uint8_t* rec) {
  rec17_parse(rec, &st->last);
  // With pred equal to last, the first difference after a key is taken against the key's own
  // values.
  st->pred = st->last;
}

uint8_t rec17_expand_record_key(rec17_state_t* st, const uint8_t* rec, uint16_t len, uint8_t* out,
                                uint16_t out_room, uint8_t check) {
  if (len < REC17_EMPTY_LEN || len > out_room) return REC17_BAD_LENGTH;
  std::memmove(out, rec, len);
  if (rec17_frame_length(out) != len) return REC17_BAD_LENGTH;
  uint8_t e = rec17_check(out, len);
  // rec17_check also reports a bad length as BAD_CHECKSUM, but the length tests above have ruled
  // that out, so check 0 waives just the verdict of record_checksum_ok.
  if (e == REC17_BAD_CHECKSUM && !check) e = REC17_OK;
  if (e != REC17_OK) return e;
  rec17_seed(st, out);
  return REC17_OK;
}
