/*
 * Codes a record as the change of its header and of the items that differ from the state, and
 * rebuilds it. The compressor compares items by their place in the record, while the expander
 * keeps the latest value of each id and writes them all out again. Since these two views can
 * disagree, rec40_encode expands its own output on a copy of the state and passes the record on
 * unchanged unless the bytes match.
 */
#include "rawdata/rec40_codec.h"

#include <cstring>

#include "rawdata/delta_field.h"
#include "rawdata/record_framing.h"

namespace {

constexpr uint16_t kItemsAt = 10;
constexpr uint8_t kVerbatimA = 0x80;
constexpr uint8_t kVerbatimT = 0x20;
constexpr uint8_t kVerbatimItem = 0x80;

void write_u16(byte_writer_t* w, uint32_t v) {
  write_u8(w, static_cast<uint8_t>(v >> 8));
  write_u8(w, static_cast<uint8_t>(v));
}

void write_u32(byte_writer_t* w, uint32_t v) {
  write_u16(w, v >> 16);
  write_u16(w, v);
}

uint16_t read_u16(byte_reader_t* r) {
  // The high byte gets a statement of its own, because the operands of | have no fixed order of
  // evaluation.
  uint16_t hi = read_u8(r);
  return static_cast<uint16_t>(hi << 8 | read_u8(r));
}

uint32_t read_u32(byte_reader_t* r) {
  uint32_t hi = read_u16(r);
  return hi << 16 | read_u16(r);
}

// Moves the header on: A, and T with its linear prediction.
void take_header(rec40_state_t* st, uint16_t a, uint32_t t) {
  // Needs the old last_t, so it comes before the assignment below.
  st->pred_t = 2 * t - st->last_t;
  st->last_a = a;
  st->last_t = t;
}

// A repeated item writes nothing, a change of -5 to 4 takes two bytes, and the rest take three.
// From 100 to 97 the second byte is 0xFD; from 100 to 106 the value is written whole, with bit 7
// set on the id. A new id in the slot is also written whole, since the slot's value belongs to
// another item.
void put_item(byte_writer_t* w, rec40_item_t* slot, uint8_t id, int16_t value) {
  const int d = value - slot->value;
  if (slot->id == id && d == 0) return;
  if (slot->id == id && d >= -5 && d <= 4) {
    write_u8(w, id);
    write_u8(w, static_cast<uint8_t>(d));
  } else {
    write_u8(w, static_cast<uint8_t>(id | kVerbatimItem));
    write_u16(w, static_cast<uint16_t>(value));
  }
  slot->id = id;
  slot->value = value;
}

bool get_items(byte_reader_t* r, rec40_item_t* seen) {
  while (r->end - r->pos > 0) {
    const uint8_t b = read_u8(r);
    const uint8_t id = b & 0x7F;
    int16_t value = (b & kVerbatimItem)
                        ? static_cast<int16_t>(read_u16(r))
                        : static_cast<int16_t>(seen[id].value + static_cast<int8_t>(read_u8(r)));
    if (r->over) return false;
    seen[id] = rec40_item_t{id, value};
  }
  return true;
}

uint16_t build(const rec40_state_t* st, const uint8_t* in, const uint8_t* chk, uint8_t* out,
               uint16_t out_room) {
  // The length must fit one byte, which leaves room for 80 items: 10 + 3 * 80 + 3 = 253.
  byte_writer_t w = byte_writer(out, out_room < 255 ? out_room : 255);
  const uint8_t head[4] = {in[0], 0, REC40_TYPE, in[3]};
  write_bytes(&w, head, 4);
  write_u16(&w, st->last_a);
  write_u32(&w, st->last_t);
  for (const rec40_item_t& it : st->seen) {
    if (it.id == 0) continue;
    write_u8(&w, it.id);
    write_u16(&w, static_cast<uint16_t>(it.value));
  }
  write_bytes(&w, chk, 2);
  write_u8(&w, REC_ETX);
  if (w.over) return 0;
  out[1] = static_cast<uint8_t>(w.pos);
  return w.pos;
}

}  // namespace

void rec40_reset(rec40_state_t* st) { std::memset(st, 0, sizeof *st); }

uint16_t rec40_compress(rec40_state_t* st, const uint8_t* rec, uint8_t* out, uint16_t out_room) {
  const uint8_t len = rec[1];
  const uint16_t a = static_cast<uint16_t>(get_be_uint(rec, 4, 2));
  const uint32_t t = get_be_uint(rec, 6, 4);
  const uint16_t da = static_cast<uint16_t>(a - st->last_a);
  const int32_t dt = static_cast<int32_t>(t - st->pred_t);
  // The two differences above need the old state, so the header moves on only here.
  take_header(st, a, t);
  byte_writer_t w = byte_writer(out, out_room < 255 ? out_room : 255);
  const uint8_t head[4] = {REC_STX, 0, REC40_DIFF, 1};
  write_bytes(&w, head, 4);
  // The top two bits hold A's step of 0 or 1, or the mark for a whole A; the low five hold T's
  // distance from its prediction. With T at 1000, 2000 and then 3005 the prediction is 3000 and
  // the low bits are 5.
  uint8_t control = da <= 1 ? static_cast<uint8_t>(da << 6) : kVerbatimA;
  control = static_cast<uint8_t>(control | (dt >= 0 && dt <= 31 ? dt : kVerbatimT));
  write_u8(&w, control);
  if (control & kVerbatimA) write_u16(&w, a);
  if (control & kVerbatimT) write_u32(&w, t);
  int i = 0;
  for (uint16_t pos = kItemsAt; pos + 6 <= len && i < REC40_SLOTS; pos += 3, ++i)
    put_item(&w, &st->item[i], rec[pos], static_cast<int16_t>(get_be_uint(rec, pos + 1, 2)));
  write_bytes(&w, rec + len - 3, 2);
  if (w.over) return 0;
  out[1] = static_cast<uint8_t>(w.pos);
  return w.pos;
}

uint8_t rec40_expand(rec40_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                     uint16_t out_room) {
  if (in_len < 7 || in[1] < 7 || in[1] > in_len) return REC40_BAD_RECORD;
  rec40_state_t s = *st;
  byte_reader_t r = byte_reader(in, static_cast<uint16_t>(in[1] - 2), 4);
  const uint8_t control = read_u8(&r);
  const uint8_t a_code = control >> 6;
  const uint16_t a = a_code == 2 ? read_u16(&r) : static_cast<uint16_t>(s.last_a + a_code);
  const uint32_t t = (control & kVerbatimT) ? read_u32(&r) : s.pred_t + (control & 0x1F);
  if (r.over) return REC40_BAD_RECORD;
  take_header(&s, a, t);
  if (!get_items(&r, s.seen)) return REC40_BAD_RECORD;
  if (build(&s, in, in + in[1] - 2, out, out_room) == 0) return REC40_BAD_RECORD;
  *st = s;
  return REC40_OK;
}

uint16_t rec40_encode(rec40_state_t* st, const uint8_t* rec, uint8_t* out, uint16_t out_room) {
  const uint8_t len = rec[1];
  if (rec[0] != REC_STX || rec[2] != REC40_TYPE || len < kItemsAt + 3 || len > out_room) return 0;
  rec40_state_t next = *st;
  const uint16_t n = rec40_compress(&next, rec, out, out_room);
  rec40_state_t probe = *st;
  uint8_t back[255] = {};
  if (n > 0 && rec40_expand(&probe, out, n, back, sizeof back) == REC40_OK &&
      std::memcmp(back, rec, len) == 0) {
    // Compressing moved the items in next and expanding moved the ids in probe; the kept state
    // needs both.
    std::memcpy(next.seen, probe.seen, sizeof next.seen);
    *st = next;
    return n;
  }
  // The state stays as it was here, in step with a reader that learns nothing from this record.
  std::memcpy(out, rec, len);
  return len;
}
