// Record 27's compressor: the choice of form, the key, difference and same-layout writers, and
// the self-check that expands every record written into a copy of the state.
#include <cstring>

#include "rawdata/rec27_codec.h"

namespace {

constexpr uint32_t kKeyInterval = 600000;  // ms between key records

// The raw record's length when it is a whole record 27 within its buffer, else 0.
uint16_t raw_length(const uint8_t* raw, uint16_t size) {
  // 19 bytes are the 16 header bytes, the CHK and the ETX. The size is tested first, so the bytes
  // read here lie within the buffer.
  if (size < R27_HEAD + 3 || raw[0] != REC_STX || raw[R27_TYPE] != REC27_TYPE) return 0;
  uint32_t length = raw[R27_LEN] + 256u * raw[R27_LENHI];
  if (length < R27_HEAD + 3 || length > size || raw[length - 1] != REC_ETX) return 0;
  return static_cast<uint16_t>(length);
}

// Frames a compressed record: STX, its own length, type; the CHK last.
uint16_t close_record(byte_writer_t* wr, uint8_t type, const uint8_t* chk) {
  // The writers start at offset 4, since bytes 0 to 3 need the final length. Overflow is tested
  // once, after the last write, and gives 0. No ETX is written.
  write_bytes(wr, chk, 2);
  if (wr->over) return 0;
  wr->buf[0] = REC_STX;
  wr->buf[R27_TYPE] = type;
  set_record_length(type, wr->pos, &wr->buf[R27_LEN], &wr->buf[R27_LENHI]);
  return wr->pos;
}

// The field code of w bytes with at most k difference bytes, escape k + 1.
uint8_t put_field(byte_writer_t* wr, const uint8_t* c, const uint8_t* p, uint8_t w, uint8_t k) {
  // The largest code is k + 1, which sets the room needed in a control byte: k = 2 gives codes 0
  // to 3 in two bits, k = 5 gives 0 to 6 in three.
  return put_delta_field(wr, c, p, w, 0, k, static_cast<uint8_t>(k + 1));
}

// Expands the compressed record into a copy of the state; commits the copy and returns true
// when the rebuilt record equals `expected`.
bool self_check(const uint8_t* rec, uint16_t length, const uint8_t* expected,
                uint16_t expected_length, rec27_state_t* st) {
  static_assert(sizeof(rec27_state_t) < 65536, "state copy on the stack");
  rec27_state_t copy = *st;
  uint8_t rebuilt[REC_MAX_LEN];
  uint16_t n = 0;
  // Verify is 1, so a carried CHK that does not match the rebuilt record also counts as a failure.
  if (rec27_expand_default(rec[R27_TYPE], rec, length, rebuilt, sizeof rebuilt, &n, &copy, 1) !=
      J01_OK)
    return false;
  // For a difference record `expected` is the raw record; for the same-layout form it is the
  // record built from estimated ranges.
  if (n != expected_length || std::memcmp(rebuilt, expected, n) != 0) return false;
  *st = copy;
  return true;
}

// ---- Difference form ----

bool header_changed(const rec27_work_t& c, const rec27_work_t& p) {
  // Time, clock and satellite count are left out because write_header codes them on their own for
  // every record.
  return c.head[R27_HLEN] != p.head[R27_HLEN] || c.head[R27_WEEK] != p.head[R27_WEEK] ||
         c.head[R27_WEEK + 1] != p.head[R27_WEEK + 1] || c.head[R27_FLAGS] != p.head[R27_FLAGS] ||
         std::memcmp(c.field3, p.field3, 3) != 0 || c.field1 != p.field1;
}

// The control byte has the changed mark in bit 7, the time code in bits 6-5, the clock code in 4-3
// and the count code in 2-0.
void write_header(byte_writer_t* wr, const rec27_work_t& c, const rec27_work_t& p) {
  bool changed = header_changed(c, p);
  uint16_t control = write_reserve(wr);
  if (changed) {
    write_u8(wr, c.head[R27_HLEN]);
    write_bytes(wr, c.head + R27_WEEK, 2);
    // The flags go ahead of the two optional fields because they tell the reader which of them
    // follow.
    write_u8(wr, c.head[R27_FLAGS]);
    if (c.head[R27_FLAGS] & 0x02) write_bytes(wr, c.field3, 3);
    if (c.head[R27_FLAGS] & 0x10) write_u8(wr, c.field1);
  }
  uint8_t time = put_field(wr, c.head + R27_TIME, p.head + R27_TIME, 4, 2);
  uint8_t clock = put_field(wr, c.head + R27_CLOCK, p.head + R27_CLOCK, 3, 2);
  // A count of 9 against a predicted 11 differs by -2 and gets code 6 (2 * 4 - 2). A difference
  // beyond 3 either way gets code 4 with the count itself written.
  uint8_t count = rec27_put_small(wr, c.head + R27_COUNT, p.head + R27_COUNT, 1, -3, 3, 4, 3);
  set_reserved(wr, control,
               static_cast<uint8_t>((changed ? 0x80 : 0) | time << 5 | clock << 3 | count));
}

// Satellites are compared slot by slot, so one that has moved to another slot sends its identity
// again. The signal count is part of the identity because it decides how many signal blocks
// follow.
void write_sat_header(byte_writer_t* wr, const rec27_sat_t& c, const rec27_sat_t& p) {
  bool block = c.length != p.length || c.byte7 != p.byte7;
  bool identity = c.sv != p.sv || c.system != p.system || c.channel != p.channel || c.count != p.count;
  uint16_t control = write_reserve(wr);
  if (block) {
    write_u8(wr, c.length);
    write_u8(wr, c.byte7);
  }
  if (identity) {
    const uint8_t id[4] = {c.sv, c.system, c.channel, c.count};
    write_bytes(wr, id, 4);
  }
  uint8_t b5 = rec27_put_small(wr, &c.byte5, &p.byte5, 1, -3, 3, 4, 3);
  uint8_t b6 = rec27_put_small(wr, &c.byte6, &p.byte6, 1, -3, 3, 4, 3);
  set_reserved(wr, control,
               static_cast<uint8_t>((block ? 0x80 : 0) | b5 << 4 | b6 << 1 | (identity ? 1 : 0)));
}

void write_signal(byte_writer_t* wr, const rec27_signal_t& c, const rec27_signal_t& p,
                  bool first, bool extended) {
  // In type 37 a changed extension byte neither opens the group nor is written. self_check finds a
  // record that loses something this way, and rec27_compress_choose then tries type 36.
  bool group = c.length != p.length || c.type != p.type || c.byte2 != p.byte2 ||
               c.flags != p.flags || (extended && c.ext != p.ext);
  uint16_t control0 = write_reserve(wr);
  uint16_t control1 = write_reserve(wr);
  uint16_t control2 = extended ? write_reserve(wr) : 0;
  if (group) {
    const uint8_t g[4] = {c.length, c.type, c.byte2, c.flags};
    write_bytes(wr, g, 4);
    if (extended && (c.flags & 0x80)) write_u8(wr, c.ext);
  }
  uint8_t lock = rec27_put_small(wr, &c.lock, &p.lock, 1, -1, 1, 2, 2);
  // Five bits hold -15 to 15 and the escape 16: a drop of 3 is coded as 32 - 3 = 29. The lock code
  // works alike in two bits, where -1 becomes 3.
  uint8_t strength = rec27_put_small(wr, c.strength, p.strength, 2, -15, 15, 16, 5);
  // The width follows from the new signal, not the predicted one. Narrow ranges sit in the top
  // bytes of the field, so passing its start with width 2 or 3 covers just the bytes in use.
  uint8_t width = rec27_range_width(&c, first);
  uint8_t range = put_field(wr, c.range, p.range, width, rec27_range_bytes(width));
  uint8_t phase = put_field(wr, c.phase, p.phase, 6, 5);
  uint8_t doppler = 0;
  if (extended && (c.flags & 0x04)) doppler = put_field(wr, c.doppler, p.doppler, 3, 2);
  set_reserved(wr, control0, static_cast<uint8_t>((group ? 0x80 : 0) | strength << 2 | lock));
  set_reserved(wr, control1, static_cast<uint8_t>(range << 4 | phase));
  if (extended) set_reserved(wr, control2, static_cast<uint8_t>(doppler << 6));
}

// Satellites and signals are walked by the new record's counts, which the reader already has from
// the header and the identity fields. The CHK sent is the raw record's own, against which the
// expander tests what it rebuilt.
uint16_t encode_delta(const rec27_work_t& c, const rec27_work_t& p, uint8_t* out, uint16_t cap,
                      bool extended) {
  byte_writer_t wr = byte_writer(out, cap, 4);
  write_header(&wr, c, p);
  if (c.head[R27_FLAGS] & 0x20) sublist_put_delta(&wr, &c.sublist, &p.sublist);
  for (int i = 0; i < c.head[R27_COUNT]; ++i) {
    write_sat_header(&wr, c.sat[i], p.sat[i]);
    for (int j = 0; j < c.sat[i].count; ++j)
      write_signal(&wr, c.sat[i].sig[j], p.sat[i].sig[j], j == 0, extended);
  }
  return close_record(&wr, extended ? REC27_TYPE_EXTENDED : REC27_TYPE_DIFFERENCE, c.chk);
}

// ---- Same-layout form ----

bool same_signal(const rec27_signal_t& c, const rec27_signal_t& p) {
  // These fields have no place in the same-layout form, so a change in one of them rules it out.
  // Signal strength is not compared: same_record takes it from the prediction, and the rebuilt
  // value may differ from the raw one.
  if (c.lock != p.lock || c.flags != p.flags || c.ext != p.ext) return false;
  if ((c.flags & 0x03) == 0x03 && !(c.flags & 0x20)) return false;
  // A different signal in the slot would take the previous one's identity.
  return c.length == p.length && c.type == p.type && c.byte2 == p.byte2;
}

bool same_layout(const rec27_work_t& c, const rec27_work_t& p) {
  if (c.head[R27_COUNT] != p.head[R27_COUNT] || c.head[R27_HLEN] != p.head[R27_HLEN] ||
      c.head[R27_FLAGS] != p.head[R27_FLAGS] || c.field1 != p.field1)
    return false;
  // Compares unused entries too, which can match because rec27_parse zeroes the working record
  // first. A mismatch costs no data, as the caller falls back to a difference record.
  if (std::memcmp(&c.sublist, &p.sublist, sizeof c.sublist) != 0) return false;
  for (int i = 0; i < c.head[R27_COUNT]; ++i) {
    const rec27_sat_t& a = c.sat[i];
    const rec27_sat_t& b = p.sat[i];
    if (a.sv != b.sv || a.system != b.system || a.channel != b.channel || a.count != b.count ||
        a.byte7 != b.byte7 || a.length != b.length)
      return false;
    for (int j = 0; j < a.count; ++j)
      if (!same_signal(a.sig[j], b.sig[j])) return false;
  }
  return true;
}

// w := the prediction with c's time, clock, 3-byte field, phases and Doppler, and the ranges
// estimated from the phase change since `last`; its CHK made to match.
void same_record(const rec27_work_t& c, const rec27_state_t& st, rec27_work_t* w) {
  *w = st.pred;
  // Six bytes from the week field cover the week and the time of week.
  std::memcpy(w->head + R27_WEEK, c.head + R27_WEEK, 6);
  std::memcpy(w->head + R27_CLOCK, c.head + R27_CLOCK, 3);
  std::memcpy(w->field3, c.field3, 3);
  for (int i = 0; i < w->head[R27_COUNT]; ++i)
    for (int j = 0; j < w->sat[i].count; ++j) {
      rec27_signal_t& g = w->sat[i].sig[j];
      std::memcpy(g.phase, c.sat[i].sig[j].phase, 6);
      // The new phase must already be in place, because the estimate uses its change since `last`.
      // The reader can repeat this from its own state, so no range is sent.
      rec27_put_phase_residual(w, &st.last, i, j);
      if (g.flags & 0x04) std::memcpy(g.doppler, c.sat[i].sig[j].doppler, 3);
    }
  uint32_t length = rec27_running_length(w);
  w->head[0] = REC_STX;
  w->head[R27_TYPE] = REC27_TYPE;
  set_record_length(REC27_TYPE, static_cast<uint16_t>(length), &w->head[R27_LEN],
                    &w->head[R27_LENHI]);
  w->etx = REC_ETX;
  uint8_t rec[REC_MAX_LEN];
  // This first build serves only to get the bytes for the checksum, which leaves out the final
  // three, CHK and ETX. If the record does not fit, n is 0 and the caller's own build fails in
  // turn.
  uint16_t n = rec27_build(w, rec, sizeof rec);
  uint16_t sum = n >= 3 ? record_sum16(rec, static_cast<uint16_t>(n - 3)) : 0;
  w->chk[0] = static_cast<uint8_t>(sum >> 8);
  w->chk[1] = static_cast<uint8_t>(sum);
}

uint16_t encode_same(const rec27_work_t& w, const rec27_work_t& p, uint8_t* out, uint16_t cap) {
  byte_writer_t wr = byte_writer(out, cap, 4);
  uint32_t tw = rec27_time(&w);
  uint32_t tp = rec27_time(&p);
  // Unsigned, so a time before the prediction usually wraps to a huge value and fails the limit of
  // 255 steps. From 1000 to 1050 there are 5 steps, and 1000 + 50 matches; 1055 also gives 5 but
  // does not match, so week and time are written in full.
  uint32_t steps = tw / 10 - tp / 10;
  // The step form only where it rebuilds the time exactly.
  bool step = rec27_week(&w) == rec27_week(&p) && steps < 256 && tp + 10 * steps == tw;
  uint16_t control = write_reserve(&wr);
  if (step)
    write_u8(&wr, static_cast<uint8_t>(steps));
  else
    write_bytes(&wr, w.head + R27_WEEK, 6);
  uint8_t clock = put_field(&wr, w.head + R27_CLOCK, p.head + R27_CLOCK, 3, 2);
  uint8_t field3 = 0;
  // The prediction's flags can decide here because w was copied from it and same_layout found them
  // equal to the new record's.
  if (p.head[R27_FLAGS] & 0x02) field3 = put_field(&wr, w.field3, p.field3, 3, 2);
  set_reserved(&wr, control, static_cast<uint8_t>((step ? 0 : 0x80) | clock << 5 | field3 << 3));
  for (int i = 0; i < w.head[R27_COUNT]; ++i)
    for (int j = 0; j < w.sat[i].count; ++j) {
      const rec27_signal_t& a = w.sat[i].sig[j];
      const rec27_signal_t& b = p.sat[i].sig[j];
      uint16_t at = write_reserve(&wr);
      uint8_t phase = put_field(&wr, a.phase, b.phase, 6, 5);
      uint8_t doppler = 0;
      if (a.flags & 0x04) doppler = put_field(&wr, a.doppler, b.doppler, 3, 2);
      // The phase code takes bits 7-5 and the Doppler code bits 4-3; the lower three stay zero.
      set_reserved(&wr, at, static_cast<uint8_t>(phase << 5 | doppler << 3));
    }
  return close_record(&wr, REC27_TYPE_SAME, w.chk);
}

}  // namespace

uint16_t rec27_compress_key(const uint8_t* raw, uint16_t raw_size, uint8_t* out, uint16_t cap,
                            rec27_state_t* st) {
  uint16_t length = raw_length(raw, raw_size);
  rec27_work_t c;
  // One byte less than the raw record is enough because the key has no ETX. Parsing must account
  // for the full length before anything is written.
  if (length == 0 || length - 1 > cap || rec27_parse(raw, length, &c) != length) return 0;
  uint16_t n = static_cast<uint16_t>(length - 1);
  std::memcpy(out, raw, n);
  out[R27_TYPE] = REC27_TYPE_KEY;
  set_record_length(REC27_TYPE_KEY, n, &out[R27_LEN], &out[R27_LENHI]);
  // Type and length have changed, so the key gets a checksum of its own, unlike the other forms. A
  // 300-byte record gives a 299-byte key: the sum covers bytes 0 to 296 and is stored in 297 and
  // 298.
  uint16_t sum = record_sum16(out, static_cast<uint16_t>(n - 2));
  out[n - 2] = static_cast<uint8_t>(sum >> 8);
  out[n - 1] = static_cast<uint8_t>(sum);
  // The state follows the expander's reading of the key, as a reader's will.
  uint8_t rebuilt[REC_MAX_LEN];
  uint16_t rebuilt_length = 0;
  // Works on st directly, without a copy, since the expander leaves the state as it was when it
  // returns an error status.
  if (rec27_expand_default(REC27_TYPE_KEY, out, n, rebuilt, sizeof rebuilt, &rebuilt_length, st,
                           1) != J01_OK)
    return 0;
  return n;
}

uint16_t rec27_compress_delta(const uint8_t* raw, uint16_t raw_size, uint8_t* out, uint16_t cap,
                              rec27_state_t* st, bool extended) {
  uint16_t length = raw_length(raw, raw_size);
  rec27_work_t c;
  if (length == 0 || rec27_parse(raw, length, &c) != length) return 0;
  uint16_t n = encode_delta(c, st->pred, out, cap, extended);
  // self_check is what moves the state on, so a record that did not fit or does not rebuild leaves
  // st ready for the next form.
  return n && self_check(out, n, raw, length, st) ? n : 0;
}

uint16_t rec27_compress_same(const uint8_t* raw, uint16_t raw_size, uint8_t* out, uint16_t cap,
                             rec27_state_t* st) {
  uint16_t length = raw_length(raw, raw_size);
  rec27_work_t c;
  if (length == 0 || rec27_parse(raw, length, &c) != length) return 0;
  // Has to precede same_record, which takes its counts from the prediction and uses them to index
  // the new record.
  if (!same_layout(c, st->pred)) return 0;
  rec27_work_t w;
  same_record(c, *st, &w);
  uint8_t expected[REC_MAX_LEN];
  uint16_t expected_length = rec27_build(&w, expected, sizeof expected);
  if (expected_length == 0) return 0;
  // Codes w rather than the raw record, so the CHK sent is that of the record with estimated
  // ranges, which is also what self_check expects back.
  uint16_t n = encode_same(w, st->pred, out, cap);
  return n && self_check(out, n, expected, expected_length, st) ? n : 0;
}

uint16_t rec27_compress_choose(const uint8_t* raw, uint16_t raw_size, uint8_t* out, uint16_t cap,
                               rec27_state_t* st, uint32_t* last_key_time, uint32_t time_ms,
                               const uint8_t opts[3], uint8_t force_key) {
  // The first test keeps the unsigned subtraction from wrapping. With the last key at 1000000,
  // time 1599999 still allows a difference, while 1600000 or 999999 calls for a key.
  bool key = time_ms < *last_key_time || time_ms - *last_key_time >= kKeyInterval || force_key == 1;
  bool extended = opts[0] || opts[1] || opts[2];
  uint16_t n = 0;
  // Times that are multiples of 100 ms skip the same-layout form and keep their exact ranges: 1050
  // may use it, 1100 may not.
  if (!key && opts[1] && time_ms % 100 != 0) n = rec27_compress_same(raw, raw_size, out, cap, st);
  if (!key && n == 0) n = rec27_compress_delta(raw, raw_size, out, cap, st, extended);
  // Type 37 cannot carry a new signal group with an extension byte, nor a Doppler.
  if (!key && n == 0 && !extended) n = rec27_compress_delta(raw, raw_size, out, cap, st, true);
  if (n != 0) return n;
  // Reached both when a key is due and when no other form could carry the record. In either case a
  // written key restarts the interval.
  n = rec27_compress_key(raw, raw_size, out, cap, st);
  if (n != 0) *last_key_time = time_ms;
  return n;
}

uint8_t rec27_compress(const rec_buf_t* raw, rec_buf_t* out, rec27_state_t* st,
                       uint32_t* last_key_time, uint32_t time_ms, const uint8_t opts[3],
                       uint8_t force_key) {
  // The fill serves as the capacity for the call and is then replaced by the length written, 0 on
  // failure.
  out->fill = REC_MAX_LEN;
  uint16_t n = rec27_compress_choose(raw->data, raw->fill, out->data, out->fill, st,
                                     last_key_time, time_ms, opts, force_key);
  out->fill = n;
  return n == 0 ? J01_BAD_LENGTH : J01_OK;
}
