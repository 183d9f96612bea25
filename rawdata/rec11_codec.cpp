/*
 * Codes a record 11 either as a key record, the whole record less its last byte, or as a
 * difference from a prediction, and rebuilds the record from both. The state pairs the last record
 * with the prediction for the next one; encoder and decoder advance it alike, so records must be
 * expanded in the order they were coded, from a matching state. rec11_encode expands each
 * difference on a copy of the state before accepting it and otherwise writes a key record.
 */
#include "rawdata/rec11_codec.h"

#include <cstring>

#include "rawdata/delta_field.h"
#include "rawdata/record_framing.h"

namespace {

constexpr uint16_t kListStart = 43;
constexpr uint16_t kMaxLen = 2 * REC11_LIST_ROOM + 48;
// The ten predicted fields in five control pairs: offsets in rec11_work_t::fields, widths.
constexpr uint8_t kFieldAt[10] = {0, 4, 8, 12, 16, 20, 22, 26, 30, 34};
constexpr uint8_t kFieldWidth[10] = {4, 4, 4, 4, 4, 2, 4, 4, 4, 4};
constexpr uint8_t kByte41 = 0x80, kCount = 0x40, kFine = 0x01;
constexpr uint8_t kMaxPairs = 31;

// 43 bytes up to the lists, two lists of n bytes, two checksum bytes and ETX: 8 entries give 62,
// and the two optional fine bytes make it 64.
uint16_t plain_len(uint8_t n) { return static_cast<uint16_t>(2 * n + 46); }
bool has_fine(const rec11_work_t* w) { return w->len > plain_len(w->count); }

// The errors of a rebuilt record, in the order of the checks; the last failing one stands.
uint8_t check_record(const uint8_t* rec, uint8_t check) {
  rec11_work_t w;
  rec11_parse(rec, rec[1], &w);
  uint8_t e = REC11_OK;
  if (w.stx != REC_STX) e = REC11_NO_STX;
  if (w.etx != REC_ETX) e = REC11_NO_ETX;
  if (w.type != REC11_TYPE) e = REC11_BAD_TYPE;
  if (w.count > REC11_LIST_ROOM) e = REC11_BAD_COUNT;
  if (check && !record_checksum_ok(rec, w.len)) e = REC11_BAD_CHECKSUM;
  return e;
}

// A record the codec can code: framed as a record 11 of a length its count allows.
bool sound(const uint8_t* rec, uint16_t room) {
  // The room test comes first because rec[42] is read below. The count then allows exactly two
  // lengths, so has_fine can decide from the length alone.
  if (room < kListStart + 3 || rec[1] > room || rec[2] != REC11_TYPE) return false;
  const uint8_t n = rec[42];
  if (n > REC11_LIST_ROOM || (rec[1] != plain_len(n) && rec[1] != plain_len(n) + 2)) return false;
  return check_record(rec, 1) == REC11_OK;
}

// Makes the state for the next record. The prediction needs the old last record, so that is
// replaced at the end. List entries past the count stay zero in pred, so a longer list that
// follows is compared with zeros there.
void update(rec11_state_t* st, const rec11_work_t* cur) {
  rec11_work_t pred;
  std::memset(&pred, 0, sizeof pred);
  for (int f = 0; f < 10; ++f)
    be_predict(st->last.fields + kFieldAt[f], cur->fields + kFieldAt[f], pred.fields + kFieldAt[f],
               kFieldWidth[f]);
  pred.byte41 = cur->byte41;
  pred.count = cur->count;
  std::memcpy(pred.list1, cur->list1, cur->count);
  std::memcpy(pred.list2, cur->list2, cur->count);
  st->pred = pred;
  st->last = *cur;
}

// Reserves the control byte ahead of each pair because its codes are known only once both fields
// are written; codes 3 and 4 give 0x34, the first field in the high half.
void put_fields(byte_writer_t* w, const rec11_work_t* c, const rec11_work_t* p) {
  for (int f = 0; f < 10; f += 2) {
    uint16_t at = write_reserve(w);
    uint8_t hi = put_code_field(w, c->fields + kFieldAt[f], p->fields + kFieldAt[f],
                                kFieldWidth[f], 3, false);
    uint8_t lo = put_code_field(w, c->fields + kFieldAt[f + 1], p->fields + kFieldAt[f + 1],
                                kFieldWidth[f + 1], 3, false);
    set_reserved(w, at, static_cast<uint8_t>(hi << 4 | lo));
  }
}

uint8_t get_fields(byte_reader_t* r, const rec11_work_t* p, rec11_work_t* c) {
  for (int f = 0; f < 10; f += 2) {
    uint8_t control = read_u8(r);
    for (int k = 0; k < 2; ++k) {
      uint8_t code = k == 0 ? control >> 4 : control & 0x0F;
      if (code > 8) return REC11_BAD_CODE;
      const int g = f + k;
      if (!get_code_field(r, code, p->fields + kFieldAt[g], c->fields + kFieldAt[g],
                          kFieldWidth[g]))
        return r->over ? REC11_BAD_ROOM : REC11_BAD_CODE;
    }
  }
  return REC11_OK;
}

// Builds a work record into out: the lists, fine bytes, CHK and ETX; returns the length.
uint16_t build(const rec11_work_t* w, bool fine, uint8_t* out) {
  out[0] = REC_STX;
  out[2] = REC11_TYPE;
  std::memcpy(out + 3, w->fields, sizeof w->fields);
  out[41] = w->byte41;
  out[42] = w->count;
  uint16_t pos = kListStart;
  std::memcpy(out + pos, w->list1, w->count);
  std::memcpy(out + pos + w->count, w->list2, w->count);
  pos = static_cast<uint16_t>(pos + 2 * w->count);
  if (fine) {
    std::memcpy(out + pos, w->fine, 2);
    pos = static_cast<uint16_t>(pos + 2);
  }
  // The checksum is the one carried in w, not a new one, so check_record can use it to test the
  // rebuilt bytes.
  out[pos] = static_cast<uint8_t>(w->chk >> 8);
  out[pos + 1] = static_cast<uint8_t>(w->chk);
  out[pos + 2] = REC_ETX;
  out[1] = static_cast<uint8_t>(pos + 3);
  return static_cast<uint16_t>(pos + 3);
}

bool rebuilds(rec11_state_t* probe, const uint8_t* out, uint16_t n, const uint8_t* rec) {
  uint8_t back[kMaxLen];
  if (rec11_expand(probe, out, n, back, sizeof back, 1) != REC11_OK) return false;
  return std::memcmp(back, rec, rec[1]) == 0;
}

}  // namespace

void rec11_reset(rec11_state_t* st) { std::memset(st, 0, sizeof *st); }

// Clears w, then fills it as far as the bytes allow: a wrong STX, too large a count or lists
// running past the end stop it early and leave the later parts zero.
void rec11_parse(const uint8_t* rec, uint16_t room, rec11_work_t* w) {
  std::memset(w, 0, sizeof *w);
  if (room < kListStart) return;
  w->stx = rec[0];
  w->len = rec[1];
  w->type = rec[2];
  std::memcpy(w->fields, rec + 3, sizeof w->fields);
  w->byte41 = rec[41];
  w->count = rec[42];
  const uint16_t len = w->len < room ? w->len : room;
  if (w->stx != REC_STX || w->count > REC11_LIST_ROOM) return;
  uint16_t pos = kListStart;
  if (pos + 2 * w->count > len) return;
  std::memcpy(w->list1, rec + pos, w->count);
  std::memcpy(w->list2, rec + pos + w->count, w->count);
  pos = static_cast<uint16_t>(pos + 2 * w->count);
  if (w->len > plain_len(w->count) && pos + 2 <= len) {
    std::memcpy(w->fine, rec + pos, 2);
    pos = static_cast<uint16_t>(pos + 2);
  }
  if (w->len < 3 || w->len > len) return;
  w->chk = static_cast<uint16_t>(rec[w->len - 3] << 8 | rec[w->len - 2]);
  w->etx = rec[w->len - 1];
}

bool rec11_compress(rec11_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                    uint16_t out_room, uint16_t* out_len) {
  if (!sound(rec, room)) return false;
  rec11_work_t c;
  rec11_parse(rec, room, &c);
  const rec11_work_t* p = &st->pred;
  byte_writer_t w = byte_writer(out, out_room < 255 ? out_room : 255);
  write_u8(&w, REC_STX);
  write_u8(&w, 0);
  write_u8(&w, REC11_DIFF);
  put_fields(&w, &c, p);
  uint8_t pairs = 0;
  // Counted ahead because the control byte precedes the pairs and has five bits for their number.
  // A new count, three pairs and fine bytes give 0x40 | 3 << 1 | 0x01 = 0x47.
  for (uint8_t i = 0; i < c.count; ++i) pairs = static_cast<uint8_t>(pairs + (c.list2[i] != p->list2[i]));
  if (pairs > kMaxPairs) return false;
  const bool b41 = c.byte41 != p->byte41, n = c.count != p->count, fine = has_fine(&c);
  write_u8(&w, static_cast<uint8_t>((b41 ? kByte41 : 0) | (n ? kCount : 0) | pairs << 1 |
                                    (fine ? kFine : 0)));
  if (b41) write_u8(&w, c.byte41);
  if (n) write_u8(&w, c.count);
  for (uint8_t i = 0; i < c.count; ++i) {
    if (c.list2[i] == p->list2[i]) continue;
    // list1 serves as the index, and rec11_expand refills list1 with 0, 1, 2 and so on. A record
    // with any other list1 does not come back equal, so rec11_encode falls back to the key form.
    write_u8(&w, c.list1[i]);
    write_u8(&w, c.list2[i]);
  }
  if (fine) write_bytes(&w, c.fine, 2);
  write_u8(&w, static_cast<uint8_t>(c.chk >> 8));
  write_u8(&w, static_cast<uint8_t>(c.chk));
  if (w.over) return false;
  out[1] = static_cast<uint8_t>(w.pos);
  update(st, &c);
  *out_len = w.pos;
  return true;
}

// Drops only the closing ETX, which rec11_expand_key puts back: 62 bytes become 61. The prediction
// becomes the record itself, so the next difference is taken from its plain values.
bool rec11_compress_key(rec11_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                        uint16_t out_room, uint16_t* out_len) {
  const uint8_t len = rec[1];
  if (len < kListStart + 3 || len > room || len - 1 > out_room) return false;
  std::memcpy(out, rec, len - 1);
  out[1] = static_cast<uint8_t>(len - 1);
  out[2] = REC11_KEY;
  rec11_parse(rec, room, &st->last);
  st->pred = st->last;
  *out_len = static_cast<uint16_t>(len - 1);
  return true;
}

uint8_t rec11_expand(rec11_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                     uint16_t out_room, uint8_t check) {
  if (in_len < 3) return REC11_BAD_ROOM;
  const uint16_t len = in[1] < in_len ? in[1] : in_len;
  // The least a difference holds: three head bytes, five field controls, one list control and two
  // checksum bytes.
  if (len < 11) return REC11_BAD_ROOM;
  byte_reader_t r = byte_reader(in, static_cast<uint16_t>(len - 2), 3);
  const rec11_work_t* last = &st->last;
  rec11_work_t c;
  std::memset(&c, 0, sizeof c);
  uint8_t e = get_fields(&r, &st->pred, &c);
  if (e != REC11_OK) return e;
  const uint8_t control = read_u8(&r);
  c.byte41 = (control & kByte41) ? read_u8(&r) : last->byte41;
  c.count = (control & kCount) ? read_u8(&r) : last->count;
  if (c.count > REC11_LIST_ROOM) return REC11_BAD_COUNT;
  // The pairs amend the last list2, which holds the same values as the st->pred list the encoder
  // compared with.
  std::memcpy(c.list2, last->list2, sizeof c.list2);
  for (int k = 0; k < ((control >> 1) & 0x1F); ++k) {
    uint8_t index = read_u8(&r);
    uint8_t value = read_u8(&r);
    if (index >= REC11_LIST_ROOM) return REC11_BAD_COUNT;
    c.list2[index] = value;
  }
  for (uint8_t i = 0; i < c.count; ++i) c.list1[i] = i;
  if (c.count < REC11_LIST_ROOM) std::memset(c.list2 + c.count, 0, REC11_LIST_ROOM - c.count);
  const bool fine = control & kFine;
  if (fine) read_bytes(&r, c.fine, 2);
  if (r.over) return REC11_BAD_ROOM;
  c.chk = static_cast<uint16_t>(in[r.pos] << 8 | in[r.pos + 1]);
  const uint16_t need = static_cast<uint16_t>(kListStart + 2 * c.count + (fine ? 2 : 0) + 3);
  // build does no bounds checks, so the full length is tested first; 8 entries with fine bytes
  // need 43 + 16 + 2 + 3 = 64.
  if (r.pos + 2 > len || need > out_room || need > 255) return REC11_BAD_ROOM;
  build(&c, fine, out);
  e = check_record(out, check);
  if (e != REC11_OK) return e;
  // Parsing the rebuilt bytes gives update the same work record the encoder had, and a failed
  // check above leaves the state unchanged.
  rec11_work_t rebuilt;
  rec11_parse(out, out_room, &rebuilt);
  update(st, &rebuilt);
  return REC11_OK;
}

uint8_t rec11_expand_key(rec11_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                         uint16_t out_room, uint8_t check) {
  const uint16_t len = in_len >= 2 ? in[1] : 0;
  // The restored ETX goes to out[len], so one byte more than the input must fit both out and the
  // length byte.
  if (len < kListStart || len > in_len || len + 1 > out_room || len + 1 > 255) return REC11_BAD_ROOM;
  std::memcpy(out, in, len);
  out[1] = static_cast<uint8_t>(len + 1);
  out[2] = REC11_TYPE;
  out[len] = REC_ETX;
  uint8_t e = check_record(out, check);
  if (e != REC11_OK) return e;
  rec11_parse(out, out_room, &st->last);
  st->pred = st->last;
  return REC11_OK;
}

uint16_t rec11_encode(rec11_state_t* st, const uint8_t* rec, uint16_t room, uint8_t* out,
                      uint16_t out_room, bool key) {
  if (!sound(rec, room)) return 0;
  uint16_t n = 0;
  if (!key) {
    // Compressing and expanding each advance a state, so each gets its own copy. st takes the one
    // a decoder would reach, and only once the bytes match; otherwise the key form overwrites out
    // from its start and sets st anew.
    rec11_state_t probe = *st;
    rec11_state_t next = *st;
    if (rec11_compress(&next, rec, room, out, out_room, &n) && rebuilds(&probe, out, n, rec)) {
      *st = probe;
      return n;
    }
  }
  return rec11_compress_key(st, rec, room, out, out_room, &n) ? n : 0;
}
