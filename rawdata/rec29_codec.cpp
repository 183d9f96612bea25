/*
 * Codes a block-structured record as its difference from a running state and rebuilds it from that
 * difference. Compressing parses the record into a rec29_work_t and expanding decodes into one;
 * both then pass it to update, which keeps the states of the two ends in step. Blocks A to E are
 * measured against st->pred, the entries of F against st->last. Block A goes first because its
 * bytes tell which optional blocks follow and how many entries F holds. The encoder expands its
 * own output on a copy of the state and sends a key record when the bytes differ.
 */
#include "rawdata/rec29_codec.h"

#include <cstring>

#include "rawdata/delta_field.h"
#include "rawdata/record_framing.h"

namespace {

constexpr uint16_t kMaxLen = REC_MAX_LEN;
// Block A: week and time at 1 (6 bytes), bytes 12 and 13 at 8 and 9, the six others.
constexpr uint8_t kSix[6] = {7, 10, 11, 12, 13, 14};
constexpr uint8_t kFlagByte = 11, kKindByte = 13, kCountByte = 8;
// Block B: eight pairs of fields (offset, width); 2-byte fields take one magnitude byte.
constexpr uint8_t kBAt[16] = {1, 7, 13, 17, 21, 25, 29, 33, 37, 39, 41, 43, 45, 47, 49, 51};
// With the length byte the fields fill block B without a gap: 1 + 2 * 6 + 6 * 4 + 8 * 2 = 53.
constexpr uint8_t kBWidth[16] = {6, 6, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
constexpr int kBPredicted = 13;  // B1 to B13 follow 2 * current - last
constexpr uint8_t kDLen = 9;

bool has_c(const rec29_work_t* w) { return w->a[kKindByte] >= 3 && w->a[kKindByte] <= 6; }
bool has_d(const rec29_work_t* w) { return w->a[kFlagByte] & 0x02; }
bool has_e(const rec29_work_t* w) { return w->a[kFlagByte] & 0x10; }
uint8_t count_of(const rec29_work_t* w) { return w->a[kCountByte]; }

// Reads a block by its length byte into dst (room bytes kept); the reader moves to its end.
void parse_block(byte_reader_t* r, uint8_t* dst, uint8_t room) {
  const uint16_t start = r->pos;
  uint8_t len = r->pos < r->end ? r->buf[r->pos] : 0;
  read_bytes(r, dst, len < room ? len : room);
  // A longer block loses its tail in dst but not its place in the input: length 20 with room 15
  // copies 15 bytes and moves on 20, or to the end if that is nearer.
  if (len > room) r->pos = static_cast<uint16_t>(start + len > r->end ? r->end : start + len);
}

// D4 lies inside the block's length: a 10-byte block ends at D3 whatever D3's bit 0 says.
bool has_d4(const uint8_t* d) { return (d[9] & 1) && d[0] >= kDLen + 3; }

// D3 and D4 hang on the length and on D3 itself, so block D has its own parser. The nine fixed
// bytes are read whatever the length says, and bytes that no field takes are skipped: length 14
// with D3 odd reads 12 and skips 2.
void parse_d(byte_reader_t* r, uint8_t* d) {
  const uint16_t start = r->pos;
  d[0] = read_u8(r);
  read_bytes(r, d + 1, 8);
  if (d[0] > kDLen) d[9] = read_u8(r);
  if (has_d4(d)) read_bytes(r, d + 10, 2);
  uint16_t end = static_cast<uint16_t>(start + d[0]);
  if (end > r->pos) r->pos = end > r->end ? r->end : end;
}

void put_d(byte_writer_t* w, const uint8_t* d) {
  write_u8(w, d[0]);
  write_bytes(w, d + 1, 8);
  if (d[0] > kDLen) write_u8(w, d[9]);
  if (has_d4(d)) write_bytes(w, d + 10, 2);
}

// Length bytes of the rebuilt record.
void set_length(uint8_t* rec, uint16_t len) {
  rec[1] = static_cast<uint8_t>(len);
  rec[3] = static_cast<uint8_t>(len >> 8);
}

uint16_t frame_length(const uint8_t* rec) { return static_cast<uint16_t>(rec[1] | rec[3] << 8); }

// Moves the state on after a record. Week, time, B1 to B13, D1 and D2 are expected to take the
// same step again, so a time of 1000 and then 2000 predicts 3000; the other fields are expected to
// repeat. Both ends must run this on equal working records, or later differences decode against
// another base.
void update(rec29_state_t* st, const rec29_work_t* cur) {
  rec29_work_t pred = *cur;
  be_predict(st->last.a + 1, cur->a + 1, pred.a + 1, 2);
  be_predict(st->last.a + 3, cur->a + 3, pred.a + 3, 4);
  for (int i = 0; i < kBPredicted; ++i)
    be_predict(st->last.b + kBAt[i], cur->b + kBAt[i], pred.b + kBAt[i], kBWidth[i]);
  // An absent block D is all zero in cur, so last and pred become zero too and its next appearance
  // is coded against zero.
  if (has_d(cur)) {
    be_predict(st->last.d + 1, cur->d + 1, pred.d + 1, 4);
    be_predict(st->last.d + 5, cur->d + 5, pred.d + 5, 4);
  }
  st->pred = pred;
  // Replaced only now, because the predictions above read the old values.
  st->last = *cur;
}

// ---- compressing ----

// A coded block: its length byte reserved at the start, filled in at the end.
uint16_t begin_block(byte_writer_t* w) { return write_reserve(w); }
void end_block(byte_writer_t* w, uint16_t start) {
  set_reserved(w, start, static_cast<uint8_t>(w->pos - start));
}

// The 8-bit change of a byte as a 3-bit code, or the escape 4 and the byte.
uint8_t small_change(byte_writer_t* w, uint8_t cur, uint8_t pred) {
  int8_t d = static_cast<int8_t>(cur - pred);
  // The subtraction wraps at 8 bits, so 255 to 1 is a change of 2. Masking turns -1 into 7 and -3
  // into 5; the code 4 would be -4, which is out of range, and so is free for the escape.
  if (d >= -3 && d <= 3) return static_cast<uint8_t>(d & 7);
  write_u8(w, cur);
  return 4;
}

// Control byte: bit 7 for week and time, bits 4 to 6 for byte 8, bits 1 to 3 for byte 9, bit 0 for
// the other six. If byte 8 grows by 1, byte 9 falls by 1 and the rest is as predicted, the whole
// block is 02 1E.
void put_a(byte_writer_t* w, const rec29_work_t* c, const rec29_work_t* p) {
  const uint16_t start = begin_block(w);
  const uint16_t at = write_reserve(w);
  const bool when = std::memcmp(c->a + 1, p->a + 1, 6) != 0;
  bool six = false;
  for (uint8_t i : kSix) six = six || c->a[i] != p->a[i];
  if (when) write_bytes(w, c->a + 1, 6);
  uint8_t control = static_cast<uint8_t>((when ? 0x80 : 0) | (six ? 0x01 : 0));
  // small_change may write an escape byte, so these two calls must keep their order and their
  // place between the time and the six bytes; get_a reads in that order.
  control = static_cast<uint8_t>(control | small_change(w, c->a[8], p->a[8]) << 4);
  control = static_cast<uint8_t>(control | small_change(w, c->a[9], p->a[9]) << 1);
  if (six)
    for (uint8_t i : kSix) write_u8(w, c->a[i]);
  set_reserved(w, at, control);
  end_block(w, start);
}

// A pair of fields: one control byte with both codes, then the first's and the second's bytes.
void put_pair(byte_writer_t* w, const uint8_t* c, const uint8_t* p, uint8_t at1, uint8_t at2,
              uint8_t width1, uint8_t width2) {
  // The codes are known only after the fields have written their bytes, but the expander needs
  // them first.
  const uint16_t at = write_reserve(w);
  uint8_t hi = put_code_field(w, c + at1, p + at1, width1, width1 == 2 ? 1 : 3, true);
  uint8_t lo = put_code_field(w, c + at2, p + at2, width2, width2 == 2 ? 1 : 3, true);
  set_reserved(w, at, static_cast<uint8_t>(hi << 4 | lo));
}

void put_b(byte_writer_t* w, const rec29_work_t* c, const rec29_work_t* p) {
  const uint16_t start = begin_block(w);
  for (int i = 0; i < 16; i += 2)
    put_pair(w, c->b, p->b, kBAt[i], kBAt[i + 1], kBWidth[i], kBWidth[i + 1]);
  end_block(w, start);
}

// After a record without block C the prediction is zero, so only non-zero fields are written. A
// change in C1 alone gives three bytes: length 3, control 0x80 and the new C1.
void put_c(byte_writer_t* w, const rec29_work_t* c, const rec29_work_t* p) {
  const uint16_t start = begin_block(w);
  const bool c1 = c->c[1] != p->c[1], c2 = std::memcmp(c->c + 2, p->c + 2, 2) != 0,
             c3 = c->c[4] != p->c[4];
  write_u8(w, static_cast<uint8_t>((c1 ? 0x80 : 0) | (c2 ? 0x40 : 0) | (c3 ? 0x20 : 0)));
  if (c1) write_u8(w, c->c[1]);
  if (c2) write_bytes(w, c->c + 2, 2);
  if (c3) write_u8(w, c->c[4]);
  end_block(w, start);
}

// D4 is not coded: for a record that has it the expander rebuilds a length of 10 and not 12, the
// comparison in rec29_encode fails and the record goes out as a key.
void put_d_coded(byte_writer_t* w, const rec29_work_t* c, const rec29_work_t* p) {
  const uint16_t start = begin_block(w);
  put_pair(w, c->d, p->d, 1, 5, 4, 4);
  write_u8(w, c->d[9]);
  end_block(w, start);
}

void put_e(byte_writer_t* w, const rec29_work_t* c, const rec29_work_t* p) {
  const uint16_t start = begin_block(w);
  sublist_put_delta(w, &c->e, &p->e);
  end_block(w, start);
}

// Writes the entries that differ from the one at the same index in the last record, each as index
// and three bytes, so one change makes a block of 1 + 4 = 5 bytes. Entries beyond the last count
// compare with zeros, because working records are cleared before they are filled.
void put_f(byte_writer_t* w, const rec29_work_t* c, const rec29_work_t* last) {
  const uint16_t start = begin_block(w);
  for (uint8_t i = 0; i < count_of(c) && i < REC29_ENTRY_ROOM; ++i) {
    if (std::memcmp(c->f[i], last->f[i], 3) == 0) continue;
    write_u8(w, i);
    write_bytes(w, c->f[i], 3);
  }
  end_block(w, start);
}

// ---- expanding ----

// The reader of one coded block: from its length byte to its end.
bool enter_block(byte_reader_t* r, byte_reader_t* block) {
  const uint16_t start = r->pos;
  const uint8_t len = read_u8(r);
  // The length counts its own byte, so 0 is impossible and 1 is an empty block. After this test r
  // moves to the block's end, however much of it the decoder will read.
  if (r->over || len == 0 || start + len > r->end) return false;
  *block = byte_reader(r->buf, static_cast<uint16_t>(start + len), r->pos);
  r->pos = static_cast<uint16_t>(start + len);
  return true;
}

uint8_t small_value(byte_reader_t* r, uint8_t code, uint8_t pred) {
  if (code == 4) return read_u8(r);
  return static_cast<uint8_t>(pred + (code & 4 ? code - 8 : code));
}

bool get_a(byte_reader_t* r, const rec29_work_t* p, rec29_work_t* c) {
  // Starting from the prediction leaves each part whose flag is clear at its predicted value.
  std::memcpy(c->a, p->a, sizeof c->a);
  const uint8_t control = read_u8(r);
  if (control & 0x80) read_bytes(r, c->a + 1, 6);
  c->a[8] = small_value(r, (control >> 4) & 7, p->a[8]);
  c->a[9] = small_value(r, (control >> 1) & 7, p->a[9]);
  if (control & 0x01)
    for (uint8_t i : kSix) c->a[i] = read_u8(r);
  c->a[0] = 15;
  return !r->over;
}

bool get_pair(byte_reader_t* r, const uint8_t* p, uint8_t* c, uint8_t at1, uint8_t at2,
              uint8_t width1, uint8_t width2) {
  const uint8_t control = read_u8(r);
  return !r->over && get_code_field(r, control >> 4, p + at1, c + at1, width1) &&
         get_code_field(r, control & 0x0F, p + at2, c + at2, width2);
}

bool get_b(byte_reader_t* r, const rec29_work_t* p, rec29_work_t* c) {
  for (int i = 0; i < 16; i += 2)
    if (!get_pair(r, p->b, c->b, kBAt[i], kBAt[i + 1], kBWidth[i], kBWidth[i + 1])) return false;
  c->b[0] = 53;
  return true;
}

bool get_c(byte_reader_t* r, const rec29_work_t* p, rec29_work_t* c) {
  std::memcpy(c->c, p->c, sizeof c->c);
  const uint8_t control = read_u8(r);
  if (control & 0x80) c->c[1] = read_u8(r);
  if (control & 0x40) read_bytes(r, c->c + 2, 2);
  if (control & 0x20) c->c[4] = read_u8(r);
  c->c[0] = 5;
  return !r->over;
}

bool get_d(byte_reader_t* r, const rec29_work_t* p, rec29_work_t* c) {
  if (!get_pair(r, p->d, c->d, 1, 5, 4, 4)) return false;
  // The rest of the block decides the rebuilt length: with a byte left D is 10 bytes long and ends
  // in D3, without one it is 9 and D3 keeps its predicted value in the state only.
  const bool d3 = r->pos < r->end;
  c->d[9] = d3 ? read_u8(r) : p->d[9];
  c->d[0] = d3 ? 10 : kDLen;
  return !r->over;
}

uint8_t get_f(byte_reader_t* r, const rec29_work_t* last, rec29_work_t* c) {
  const uint8_t n = count_of(c);
  // Each entry needs at most one change of 4 bytes, so 3 entries allow 12 bytes.
  if (n > REC29_ENTRY_ROOM || r->end - r->pos > 4 * n) return REC29_BAD_COUNT;
  // Coded entries replace these copies; those above n stay zero from the caller's memset, as in a
  // parsed record.
  std::memcpy(c->f, last->f, 3u * n);
  while (r->pos < r->end) {
    const uint8_t index = read_u8(r);
    if (index >= n) return REC29_BAD_COUNT;
    read_bytes(r, c->f[index], 3);
    if (r->over) return REC29_OVERRUN;
  }
  c->f_len = static_cast<uint8_t>(1 + 3 * n);  // the length byte; the record takes 1 + 3n
  return REC29_OK;
}

// Decodes the optional blocks C, D and E that the decoded block A announces; adds the
// sub-list's length to *len.
uint8_t get_optional(byte_reader_t* r, const rec29_work_t* p, rec29_work_t* c, uint16_t* len) {
  byte_reader_t block;
  if (has_c(c)) {
    if (!enter_block(r, &block) || !get_c(&block, p, c)) return REC29_OVERRUN;
    *len = static_cast<uint16_t>(*len + c->c[0]);
  }
  if (has_d(c)) {
    if (!enter_block(r, &block) || !get_d(&block, p, c)) return REC29_OVERRUN;
    *len = static_cast<uint16_t>(*len + c->d[0]);
  }
  if (has_e(c)) {
    if (!enter_block(r, &block) || !sublist_get_delta(&block, &p->e, &c->e, len) ||
        block.pos != block.end)
      return REC29_OVERRUN;
  }
  return REC29_OK;
}

bool rebuilds(rec29_state_t* probe, const uint8_t* out, uint16_t n, const uint8_t* rec,
              uint16_t len) {
  uint8_t back[kMaxLen];
  uint16_t back_len = 0;
  if (rec29_expand(probe, out, n, back, sizeof back, &back_len) != REC29_OK) return false;
  return back_len == len && std::memcmp(back, rec, len) == 0;
}

}  // namespace

void rec29_reset(rec29_state_t* st) { std::memset(st, 0, sizeof *st); }

// Reports no error, so a caller that must know whether the fields stand for the whole record has
// to build it again and compare, as rec29_encode does for difference records.
void rec29_parse(rec29_work_t* w, const uint8_t* rec, uint16_t len) {
  std::memset(w, 0, sizeof *w);
  byte_reader_t r = byte_reader(rec, len);
  w->stx = read_u8(&r);
  w->len = read_u8(&r);
  w->type = read_u8(&r);
  w->lenhi = read_u8(&r);
  parse_block(&r, w->a, sizeof w->a);
  parse_block(&r, w->b, sizeof w->b);
  if (has_c(w)) parse_block(&r, w->c, sizeof w->c);
  if (has_d(w)) parse_d(&r, w->d);
  if (has_e(w)) rec27_parse_sublist(&r, &w->e);
  // The entries by the count: a length byte cannot state 1 + 3n beyond 84 entries.
  w->f_len = read_u8(&r);
  const uint8_t n = count_of(w) < REC29_ENTRY_ROOM ? count_of(w) : REC29_ENTRY_ROOM;
  read_bytes(&r, &w->f[0][0], static_cast<uint16_t>(3 * n));
  read_bytes(&r, w->chk, 2);
  w->etx = read_u8(&r);
}

uint16_t rec29_build(const rec29_work_t* w, uint8_t* out, uint16_t room) {
  byte_writer_t b = byte_writer(out, room);
  const uint8_t head[4] = {w->stx, w->len, w->type, w->lenhi};
  write_bytes(&b, head, 4);
  write_bytes(&b, w->a, sizeof w->a);
  write_bytes(&b, w->b, sizeof w->b);
  if (has_c(w)) write_bytes(&b, w->c, sizeof w->c);
  if (has_d(w)) put_d(&b, w->d);
  if (has_e(w)) rec27_build_sublist(&w->e, &b);
  write_u8(&b, w->f_len);
  const uint8_t n = count_of(w) < REC29_ENTRY_ROOM ? count_of(w) : REC29_ENTRY_ROOM;
  write_bytes(&b, &w->f[0][0], static_cast<uint16_t>(3 * n));
  write_bytes(&b, w->chk, 2);
  write_u8(&b, w->etx);
  return b.over ? 0 : b.pos;
}

bool rec29_compress(rec29_state_t* st, const uint8_t* rec, uint16_t len, uint8_t* out,
                    uint16_t out_room, uint16_t* out_len) {
  rec29_work_t c;
  rec29_parse(&c, rec, len);
  const rec29_work_t* p = &st->pred;
  byte_writer_t w = byte_writer(out, out_room < kMaxLen ? out_room : kMaxLen);
  const uint8_t head[4] = {REC_STX, 0, REC29_DIFF, 0};
  write_bytes(&w, head, 4);
  put_a(&w, &c, p);
  put_b(&w, &c, p);
  if (has_c(&c)) put_c(&w, &c, p);
  if (has_d(&c)) put_d_coded(&w, &c, p);
  if (has_e(&c)) put_e(&w, &c, p);
  put_f(&w, &c, &st->last);
  write_bytes(&w, c.chk, 2);
  // Only out has been touched so far, so a record that does not fit leaves the state as it was.
  // The update waits until all blocks are coded because p points into the state it overwrites.
  if (w.over) return false;
  set_length(out, w.pos);
  update(st, &c);
  *out_len = w.pos;
  return true;
}

bool rec29_compress_key(rec29_state_t* st, const uint8_t* rec, uint16_t len, uint8_t* out,
                        uint16_t out_room, uint16_t* out_len) {
  if (len < 5 || len - 1 > out_room) return false;
  std::memcpy(out, rec, len - 1);
  out[2] = REC29_KEY;
  set_length(out, static_cast<uint16_t>(len - 1));
  rec29_parse(&st->last, rec, len);
  // A single record gives no step to extrapolate, so the prediction is the record itself; linear
  // prediction begins with the next update.
  st->pred = st->last;
  *out_len = static_cast<uint16_t>(len - 1);
  return true;
}

uint8_t rec29_expand(rec29_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                     uint16_t out_room, uint16_t* out_len) {
  if (in_len < 6) return REC29_OVERRUN;
  const uint16_t len = frame_length(in);
  if (len < 6 || len > in_len) return REC29_OVERRUN;
  const rec29_work_t* p = &st->pred;
  rec29_work_t c;
  std::memset(&c, 0, sizeof c);
  c.stx = in[0];
  c.type = REC29_TYPE;
  c.etx = REC_ETX;
  byte_reader_t r = byte_reader(in, static_cast<uint16_t>(len - 2), 4);
  byte_reader_t block;
  if (!enter_block(&r, &block) || !get_a(&block, p, &c)) return REC29_OVERRUN;
  if (!enter_block(&r, &block) || !get_b(&block, p, &c)) return REC29_OVERRUN;
  // The 7 bytes are the four of the head, two of CHK and the ETX. With 20 entries and no optional
  // block the total becomes 75 + 61 = 136.
  uint16_t total = 15 + 53 + 7;
  uint8_t e = get_optional(&r, p, &c, &total);
  if (e != REC29_OK) return e;
  if (!enter_block(&r, &block)) return REC29_OVERRUN;
  e = get_f(&block, &st->last, &c);
  if (e != REC29_OK) return e;
  total = static_cast<uint16_t>(total + 1 + 3 * count_of(&c));
  std::memcpy(c.chk, in + len - 2, 2);
  c.len = static_cast<uint8_t>(total);
  c.lenhi = static_cast<uint8_t>(total >> 8);
  const uint16_t built = rec29_build(&c, out, out_room);
  // Bytes left over between block F and the CHK refuse the record. Both tests stand before update,
  // so a refusal leaves the state alone.
  if (built == 0 || r.pos != r.end) return REC29_OVERRUN;
  update(st, &c);
  *out_len = built;
  return REC29_OK;
}

uint8_t rec29_expand_key(rec29_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out,
                         uint16_t out_room, uint16_t* out_len) {
  const uint16_t len = in_len >= 4 ? frame_length(in) : 0;
  if (len < 4 || len > in_len || len + 1 > out_room) return REC29_OVERRUN;
  std::memcpy(out, in, len);
  out[2] = REC29_TYPE;
  set_length(out, static_cast<uint16_t>(len + 1));
  out[len] = REC_ETX;
  // Parsed from the rebuilt record, with type, length and ETX restored, so the state equals the
  // one rec29_compress_key took from the original.
  rec29_parse(&st->last, out, static_cast<uint16_t>(len + 1));
  st->pred = st->last;
  *out_len = static_cast<uint16_t>(len + 1);
  return REC29_OK;
}

uint16_t rec29_encode(rec29_state_t* st, const uint8_t* rec, uint16_t len, uint8_t* out,
                      uint16_t out_room, bool key) {
  if (len < 7 || len > kMaxLen || rec[0] != REC_STX || rec[2] != REC29_TYPE ||
      frame_length(rec) != len)
    return 0;
  uint16_t n = 0;
  if (!key) {
    // Compressing and expanding each move a state, so each gets its own copy and *st survives a
    // failed try. On success the expander's copy is kept, because it is what the reader will hold.
    rec29_state_t probe = *st;
    rec29_state_t next = *st;
    if (rec29_compress(&next, rec, len, out, out_room, &n) && rebuilds(&probe, out, n, rec, len)) {
      *st = probe;
      return n;
    }
  }
  return rec29_compress_key(st, rec, len, out, out_room, &n) ? n : 0;
}
