/*
 * Holds a record 17 unpacked into slots and supplies the field-level steps from which a difference
 * record is written and read. rec17_parse and rec17_build convert between bytes and slots. The put
 * and get functions form pairs that must touch the stream in the same order, since an escaped
 * value is a raw byte somewhere behind its code. Small fields are coded against the last record;
 * time, clock, L2 phase and L2 code against the prediction. Slots are compared by index, so
 * rec17_reorder must first line the state up with a new list.
 */
#include "rawdata/rec17_work.h"

#include <cstring>

#include "rawdata/record_framing.h"

namespace {

constexpr uint16_t kBlockL1 = 20;
constexpr uint16_t kBlockL2 = 9;
constexpr uint8_t kL2 = 0x01;
// These four bits travel as one in the compact flags byte, as do the two of kBits21, which also
// imply status 4.
constexpr uint8_t kBitsD8 = 0xD8;
constexpr uint8_t kBits21 = 0x21;
constexpr uint8_t kSlip1 = 0x02;
constexpr uint8_t kSlip2 = 0x04;

// 20 bytes, or 29 when flag bit 0x01 announces the L2 part.
uint16_t block_size(uint8_t flag) { return kBlockL1 + ((flag & kL2) ? kBlockL2 : 0); }

// The zero sv in each slot marks it as free, so rec17_list_from_last finds nothing in an empty
// record.
void empty_record(rec17_work_t* w) {
  std::memset(w, 0, sizeof *w);
  w->stx = REC_STX;
  w->type = REC17_TYPE;
  w->etx = REC_ETX;
}

// Slot fields in block order: bytes 0-2, 3-5, 6-19 and, with L2, 20-28.
void parse_block(const uint8_t* b, rec17_slot_t* s) {
  s->sv = b[0];
  s->flag = b[1];
  s->status = b[2];
  s->elevation = b[3];
  s->azimuth = b[4];
  s->l1_snr = b[5];
  std::memcpy(s->pseudorange, b + 6, 4);
  std::memcpy(s->l1_phase, b + 10, 6);
  std::memcpy(s->doppler, b + 16, 3);
  s->reserved = b[19];
  // The L2 fields keep what the caller put there; rec17_parse has zeroed them.
  if (!(s->flag & kL2)) return;
  s->l2_snr = b[20];
  std::memcpy(s->l2_phase, b + 21, 6);
  std::memcpy(s->l2_code, b + 27, 2);
}

void build_block(const rec17_slot_t* s, uint8_t* b) {
  const uint8_t head[6] = {s->sv, s->flag, s->status, s->elevation, s->azimuth, s->l1_snr};
  std::memcpy(b, head, 6);
  std::memcpy(b + 6, s->pseudorange, 4);
  std::memcpy(b + 10, s->l1_phase, 6);
  std::memcpy(b + 16, s->doppler, 3);
  b[19] = s->reserved;
  if (!(s->flag & kL2)) return;
  b[20] = s->l2_snr;
  std::memcpy(b + 21, s->l2_phase, 6);
  std::memcpy(b + 27, s->l2_code, 2);
}

// Small field: |d| <= range in the magnitude bits, else the escape (sign set, magnitude 0).
uint8_t small_code(uint8_t cur, uint8_t last, int range, uint8_t sign_bit, bool* escaped) {
  // The difference is taken as int and does not wrap: 255 after 0 is 255 and escapes. With range 7
  // and sign bit 0x08, 40 after 43 gives 0x08 | 3 = 0x0B. A zero difference takes the unsigned
  // branch, which leaves sign with magnitude 0 free as the escape.
  int d = cur - last;
  *escaped = d < -range || d > range;
  if (*escaped) return sign_bit;
  return static_cast<uint8_t>(d < 0 ? sign_bit | -d : d);
}

// Undoes small_code: 0x0B with last 43 gives magnitude 3 and so 40. An escape reads its raw byte
// at once, so calls must follow the order in which the raw bytes were written.
uint8_t small_value(byte_reader_t* r, uint8_t code, uint8_t sign_bit, uint8_t last) {
  uint8_t mag = code & static_cast<uint8_t>(sign_bit - 1);
  if (code & sign_bit) return mag == 0 ? read_u8(r) : static_cast<uint8_t>(last - mag);
  return static_cast<uint8_t>(last + mag);
}

// True when rec17_get_flags can restore flag and status exactly from the compact byte and C2. The
// four masks together cover all eight flag bits, so a combination the byte cannot express fails
// one of these tests and forces the verbatim mode.
bool compact_ok(const rec17_slot_t* s) {
  const uint8_t d8 = s->flag & kBitsD8, b21 = s->flag & kBits21;
  if (s->status != 0 && s->status != 4) return false;
  if (d8 != 0 && d8 != kBitsD8) return false;
  if (!((b21 == kBits21 && s->status == 4) || (b21 == 0 && s->status == 0))) return false;
  // Bits the compact byte rebuilds only beside others.
  if ((s->flag & kSlip1) && d8 == 0) return false;
  return !((s->flag & kSlip2) && b21 == 0);
}

// Flag 0xFD with status 4 gives 0xE0. Flag bit 0x02 is absent here because C2 of the range group
// carries it.
uint8_t compact_byte(const rec17_slot_t* s) {
  uint8_t b = 0;
  if ((s->flag & kBitsD8) == kBitsD8) b |= 0x80;
  if ((s->flag & kBits21) == kBits21) b |= 0x40;
  if ((b & 0x40) && (s->flag & kSlip2)) b |= 0x20;
  return b;
}

}  // namespace

void rec17_work_reset(rec17_state_t* st) {
  empty_record(&st->last);
  empty_record(&st->pred);
}

// The type selects the upper range: LEN 44 means 44 bytes, or 300 with the long type. The first
// three bytes must be readable.
uint16_t rec17_frame_length(const uint8_t* rec) {
  return static_cast<uint16_t>(rec[1] + (rec[2] == REC17_LONG_TYPE ? 256 : 0));
}

uint8_t rec17_check(const uint8_t* rec, uint16_t room) {
  if (room < 3 || rec[0] != REC_STX) return REC17_NO_STX;
  if (rec[2] != REC17_TYPE && rec[2] != REC17_LONG_TYPE) return REC17_BAD_TYPE;
  uint16_t len = rec17_frame_length(rec);
  // A length outside the frame limits is reported as a checksum error too; rec17_expand_record_key
  // relies on having excluded it.
  if (len < REC17_EMPTY_LEN || len > room) return REC17_BAD_CHECKSUM;
  return record_checksum_ok(rec, len) ? REC17_OK : REC17_BAD_CHECKSUM;
}

bool rec17_parse(const uint8_t* rec, rec17_work_t* w) {
  // Clears unused slots, absent L2 fields and the predictor memory, none of which the record
  // supplies.
  std::memset(w, 0, sizeof *w);
  w->stx = rec[0];
  w->len = rec[1];
  w->type = rec[2];
  std::memcpy(w->time, rec + 3, 4);
  std::memcpy(w->clock, rec + 7, 3);
  const uint16_t len = rec17_frame_length(rec);
  const uint16_t chk = static_cast<uint16_t>(len - 3);
  uint16_t pos = 10;
  // A block is taken while at least 4 bytes remain behind the previous one.
  while (len > REC17_EMPTY_LEN && pos + 4 <= len && w->count < REC17_SLOTS) {
    // A block that would run into the CHK is not taken; pos then stays short of chk and the result
    // is false.
    if (pos + block_size(rec[pos + 1]) > chk) break;
    parse_block(rec + pos, &w->slot[w->count++]);
    pos = static_cast<uint16_t>(pos + block_size(rec[pos + 1]));
  }
  w->chk = static_cast<uint16_t>(rec[chk] << 8 | rec[chk + 1]);
  w->etx = rec[len - 1];
  // The blocks must end exactly at the CHK. A 42-byte record with one L2 block has its CHK at 39,
  // and 10 + 29 = 39.
  return pos == chk;
}

uint16_t rec17_work_length(const rec17_work_t* w, uint8_t count) {
  uint16_t len = REC17_EMPTY_LEN;
  for (uint8_t i = 0; i < count; ++i) len = static_cast<uint16_t>(len + block_size(w->slot[i].flag));
  return len;
}

// Writes LEN, type and CHK as they stand in w, so a rebuilt record needs rec17_set_frame and its
// chk first. Too little room returns 0 before anything is written.
uint16_t rec17_build(const rec17_work_t* w, uint8_t* out, uint16_t room) {
  const uint16_t len = rec17_work_length(w, w->count);
  if (len > room) return 0;
  out[0] = w->stx;
  out[1] = w->len;
  out[2] = w->type;
  std::memcpy(out + 3, w->time, 4);
  std::memcpy(out + 7, w->clock, 3);
  uint16_t pos = 10;
  for (uint8_t i = 0; i < w->count; ++i) {
    build_block(&w->slot[i], out + pos);
    pos = static_cast<uint16_t>(pos + block_size(w->slot[i].flag));
  }
  out[pos] = static_cast<uint8_t>(w->chk >> 8);
  out[pos + 1] = static_cast<uint8_t>(w->chk);
  out[pos + 2] = w->etx;
  return len;
}

bool rec17_set_frame(rec17_work_t* w) {
  const uint16_t len = rec17_work_length(w, w->count);
  if (len > REC17_MAX_LEN) return false;
  w->stx = REC_STX;
  w->etx = REC_ETX;
  w->type = len > 255 ? REC17_LONG_TYPE : REC17_TYPE;
  // A length of 255 stays short; 256 gives LEN 0 and 300 gives LEN 44, both with the long type.
  w->len = static_cast<uint8_t>(len > 255 ? len - 256 : len);
  return true;
}

rec17_list_t rec17_list_of(const rec17_work_t* w) {
  rec17_list_t l{};
  l.count = w->count;
  for (uint8_t i = 0; i < w->count; ++i) l.sv[i] = w->slot[i].sv;
  return l;
}

// The list that both ends assume when none is carried. A slot with sv 0 or l1_snr 0 is skipped but
// its index is not closed up: A, a skipped slot and C give sv A, 0, C with count 2.
rec17_list_t rec17_list_from_last(const rec17_work_t* last) {
  rec17_list_t l{};
  for (int i = 0; i < REC17_SLOTS; ++i) {
    if (last->slot[i].sv == 0 || last->slot[i].l1_snr == 0) continue;
    l.sv[i] = last->slot[i].sv;
    ++l.count;
  }
  return l;
}

bool rec17_list_changed(const rec17_work_t* last, const rec17_work_t* cur) {
  if (cur->count != last->count) return true;
  for (uint8_t i = 0; i < cur->count; ++i)
    if (cur->slot[i].sv != last->slot[i].sv) return true;
  // Equal sv values are not enough, because the expander derives its list from last. If one of
  // three slots had l1_snr 0, it would derive a count of 2, so the list must be sent.
  rec17_list_t derived = rec17_list_from_last(last);
  rec17_list_t wanted = rec17_list_of(cur);
  return derived.count != wanted.count || std::memcmp(derived.sv, wanted.sv, wanted.count) != 0;
}

// Compares by index, which is meaningful only while the list is unchanged.
bool rec17_flags_changed(const rec17_work_t* last, const rec17_work_t* cur) {
  for (uint8_t i = 0; i < cur->count; ++i)
    if (cur->slot[i].flag != last->slot[i].flag || cur->slot[i].status != last->slot[i].status)
      return true;
  return false;
}

// The header has one mode for the whole record, so a single slot that fails compact_ok makes all
// slots verbatim, at two bytes each instead of one.
uint8_t rec17_flags_mode(const rec17_work_t* cur, bool flags_changed) {
  if (!flags_changed) return FLAGS_AS_LAST;
  for (uint8_t i = 0; i < cur->count; ++i)
    if (!compact_ok(&cur->slot[i])) return FLAGS_VERBATIM;
  return FLAGS_COMPACT;
}

void rec17_reorder(rec17_state_t* st, const rec17_list_t* list, rec17_work_t* cur) {
  // Slots are overwritten while others are still looked up. Turning 5, 9 into 9, 5 would lose slot
  // 5 without these copies.
  const rec17_work_t old_last = st->last;
  const rec17_work_t old_pred = st->pred;
  for (uint8_t i = 0; i < list->count; ++i) {
    rec17_slot_t fresh{};
    fresh.sv = list->sv[i];
    if (cur) {
      fresh.flag = cur->slot[i].flag;
      fresh.status = cur->slot[i].status;
    }
    // An sv not found below starts from zero values, so its first fields are coded against zero.
    st->last.slot[i] = st->pred.slot[i] = fresh;
    for (int j = 0; j < REC17_SLOTS; ++j) {
      // Both records must hold the sv at the same index, as its last values and its prediction
      // move together.
      if (old_last.slot[j].sv != fresh.sv || old_pred.slot[j].sv != fresh.sv) continue;
      st->last.slot[i] = old_last.slot[j];
      st->pred.slot[i] = old_pred.slot[j];
      break;
    }
  }
  // Clearing sv is enough to free a slot: a dropped sv that returns later finds no match here and
  // starts fresh instead of from stale values.
  for (int i = list->count; i < REC17_SLOTS; ++i) {
    st->last.slot[i].sv = st->pred.slot[i].sv = 0;
    if (cur) cur->slot[i].sv = 0;
  }
}

// Returns the codes for the caller to merge into the header byte: time code 2 and clock code 1
// give 0x40 | 0x08 = 0x48.
uint8_t rec17_put_header(byte_writer_t* w, const rec17_work_t* cur, const rec17_work_t* pred) {
  uint8_t time = put_delta_field(w, cur->time, pred->time, 4, 0, 2, 3);
  uint8_t clock = put_delta_field(w, cur->clock, pred->clock, 3, 0, 2, 3);
  return static_cast<uint8_t>(time << 5 | clock << 3);
}

bool rec17_get_header(byte_reader_t* r, uint8_t header, const rec17_work_t* pred,
                      rec17_work_t* cur) {
  // The && also fixes the reading order, time before clock, as written.
  return get_delta_field(r, (header >> 5) & 3, pred->time, cur->time, 4, 3) &&
         get_delta_field(r, (header >> 3) & 3, pred->clock, cur->clock, 3, 3);
}

void rec17_put_list(byte_writer_t* w, const rec17_list_t* list) {
  write_u8(w, list->count);
  write_bytes(w, list->sv, list->count);
}

bool rec17_get_list(byte_reader_t* r, rec17_list_t* list) {
  *list = rec17_list_t{};
  uint8_t count = read_u8(r);
  // Tested before the bytes are read, since list->sv has no room for more. r->over lets the caller
  // tell a short record from a bad count.
  if (count > REC17_SLOTS) return false;
  list->count = count;
  read_bytes(r, list->sv, count);
  return !r->over;
}

// Elevation takes bits 6 and 7, azimuth 4 and 5, l1_snr the low nibble. Changes of +1, -1 and -3
// give 0x40 | 0x30 | 0x0B = 0x7B; escaped values follow raw in the same order.
void rec17_put_small(byte_writer_t* w, const rec17_slot_t* cur, const rec17_slot_t* last) {
  bool esc_el, esc_az, esc_snr;
  uint8_t c1 = static_cast<uint8_t>(small_code(cur->elevation, last->elevation, 1, 0x02, &esc_el) << 6 |
                                    small_code(cur->azimuth, last->azimuth, 1, 0x02, &esc_az) << 4 |
                                    small_code(cur->l1_snr, last->l1_snr, 7, 0x08, &esc_snr));
  write_u8(w, c1);
  if (esc_el) write_u8(w, cur->elevation);
  if (esc_az) write_u8(w, cur->azimuth);
  if (esc_snr) write_u8(w, cur->l1_snr);
}

// The order of these statements is part of the format, because each may read a raw byte.
void rec17_get_small(byte_reader_t* r, const rec17_slot_t* last, rec17_slot_t* cur) {
  uint8_t c1 = read_u8(r);
  cur->elevation = small_value(r, (c1 >> 6) & 3, 0x02, last->elevation);
  cur->azimuth = small_value(r, (c1 >> 4) & 3, 0x02, last->azimuth);
  cur->l1_snr = small_value(r, c1 & 0x0F, 0x08, last->l1_snr);
}

void rec17_put_flags(byte_writer_t* w, const rec17_slot_t* cur, uint8_t mode) {
  if (mode == FLAGS_VERBATIM) {
    write_u8(w, cur->flag);
    write_u8(w, cur->status);
  }
  if (mode == FLAGS_COMPACT) write_u8(w, compact_byte(cur));
}

void rec17_get_flags(byte_reader_t* r, const rec17_slot_t* last, rec17_slot_t* cur, uint8_t mode) {
  switch (mode) {
    case FLAGS_VERBATIM:
      cur->flag = read_u8(r);
      cur->status = read_u8(r);
      return;
    // No bytes are read; the bits that the range group put into flag are dropped in favour of the
    // last ones.
    case FLAGS_AS_LAST:
      cur->flag = last->flag;
      cur->status = last->status;
      cur->spare = last->spare;
      return;
    case FLAGS_FORCED:
      cur->flag |= kBitsD8;
      cur->status = 0;
      return;
    default: {
      uint8_t b = read_u8(r);
      // Without bit 0x80 the flag is cleared, including bit 0x02 from C2, which is why compact_ok
      // refuses that bit on its own.
      cur->flag = (b & 0x80) ? static_cast<uint8_t>(cur->flag | kBitsD8) : 0;
      cur->status = 0;
      if (!(b & 0x40)) return;
      cur->flag |= kBits21;
      cur->status = 4;
      if (b & 0x20) cur->flag |= kSlip2;
    }
  }
}

// C3 holds the l2_snr code in the high nibble, the phase code in bits 1 to 3 and the L2 code's in
// bit 0: codes 2, 5 and 1 give 0x20 | 0x0A | 0x01 = 0x2B. It is reserved first because the phase
// and code fields yield their codes only when written.
void rec17_put_l2(byte_writer_t* w, const rec17_slot_t* cur, const rec17_slot_t* last,
                  const rec17_slot_t* pred) {
  uint16_t at = write_reserve(w);
  bool esc;
  uint8_t c3 = static_cast<uint8_t>(small_code(cur->l2_snr, last->l2_snr, 7, 0x08, &esc) << 4);
  if (esc) write_u8(w, cur->l2_snr);
  c3 = static_cast<uint8_t>(c3 | put_delta_field(w, cur->l2_phase, pred->l2_phase, 6, 0, 5, 7) << 1);
  c3 = static_cast<uint8_t>(c3 | put_delta_field(w, cur->l2_code, pred->l2_code, 2, 1, 1, 0));
  set_reserved(w, at, c3);
}

bool rec17_get_l2(byte_reader_t* r, const rec17_slot_t* last, const rec17_slot_t* pred,
                  rec17_slot_t* cur) {
  uint8_t c3 = read_u8(r);
  cur->l2_snr = small_value(r, c3 >> 4, 0x08, last->l2_snr);
  return get_delta_field(r, (c3 >> 1) & 7, pred->l2_phase, cur->l2_phase, 6, 7) &&
         get_delta_field(r, c3 & 1, pred->l2_code, cur->l2_code, 2, 0);
}

// Fills the LEN left at 0 and settles the type once the size is known: 300 bytes become LEN 44
// with long_type, which the expander turns back by adding 256.
void rec17_set_compressed_length(uint8_t* out, uint16_t length, uint8_t type, uint8_t long_type) {
  out[1] = static_cast<uint8_t>(length > 255 ? length - 256 : length);
  out[2] = length > 255 ? long_type : type;
}
