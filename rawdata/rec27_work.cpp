// Record 27's working form: parser, builder, sub-list forms, prediction and range helpers.
#include <cmath>
#include <cstring>

#include "h/gnss_codes.h"
#include "rawdata/carrier.h"
#include "rawdata/rec27_codec.h"
#include "rawdata/unpackers.h"

namespace {

constexpr uint8_t kSatHeader = 8;

// Bounded sequential access to a raw record.
using span_t = byte_reader_t;

void take(span_t* s, uint8_t* dst, uint8_t n) { read_bytes(s, dst, n); }
uint8_t take_u8(span_t* s) { return read_u8(s); }

// Moves to the end of a block of `length` bytes that began at `start` and has `fields` bytes.
void block_end(span_t* s, uint16_t start, uint8_t length, uint8_t fields) {
  // A length byte too small for its fields, or one reaching past the reader's end, is reported
  // through the reader's over flag, which the callers test.
  if (length < fields || start + length > s->end) {
    s->over = true;
    return;
  }
  s->pos = static_cast<uint16_t>(start + length);
}

void parse_signal(span_t* s, rec27_signal_t* g, bool first) {
  uint16_t start = s->pos;
  g->length = take_u8(s);
  g->type = take_u8(s);
  g->byte2 = take_u8(s);
  take(s, g->strength, 2);
  // Later signals put their two bytes at range + 1, leaving range[0] free for a high byte that may
  // follow at the end of the block.
  take(s, first ? g->range : g->range + 1, first ? 4 : 2);
  take(s, g->phase, 6);
  g->lock = take_u8(s);
  g->flags = take_u8(s);
  if (g->flags & 0x80) g->ext = take_u8(s);
  if (g->flags & 0x04) take(s, g->doppler, 3);
  if (rec27_range_width(g, first) == 3) {
    uint8_t low[2] = {g->range[1], g->range[2]};
    g->range[0] = take_u8(s);  // the range's high byte comes last in the block
    g->range[1] = low[0];
    g->range[2] = low[1];
  } else if (!first) {
    // A two-byte range is moved down to range[0], so the value starts at index 0 with its high
    // byte first for every width.
    g->range[0] = g->range[1];
    g->range[1] = g->range[2];
    g->range[2] = 0;
  }
  block_end(s, start, g->length, rec27_signal_fields(g, first));
}

bool parse_sat(span_t* s, rec27_sat_t* t) {
  uint16_t start = s->pos;
  t->length = take_u8(s);
  t->sv = take_u8(s);
  t->system = take_u8(s);
  t->channel = take_u8(s);
  t->count = take_u8(s);
  t->byte5 = take_u8(s);
  t->byte6 = take_u8(s);
  t->byte7 = take_u8(s);
  // The count is checked before the loop below uses it to index sig[].
  if (t->count > REC27_WORK_SIGNALS) return false;
  // The satellite's length covers its header alone; the signal blocks follow after it, each with
  // its own length.
  block_end(s, start, t->length, kSatHeader);
  for (int j = 0; j < t->count && !s->over; ++j) parse_signal(s, &t->sig[j], j == 0);
  return !s->over;
}

// The builder's output; zeros pad a block to its length byte.
using sink_t = byte_writer_t;

void put(sink_t* k, const uint8_t* src, uint16_t n) { write_bytes(k, src, n); }
void put_u8(sink_t* k, uint8_t v) { write_u8(k, v); }

void pad_to(sink_t* k, uint16_t start, uint16_t length) {
  while (!k->over && k->pos < start + length) write_u8(k, 0);
}

void build_signal(sink_t* k, const rec27_signal_t* g, bool first) {
  uint16_t start = k->pos;
  put_u8(k, g->length);
  put_u8(k, g->type);
  put_u8(k, g->byte2);
  put(k, g->strength, 2);
  uint8_t width = rec27_range_width(g, first);
  // A three-byte range is split: its low two bytes go here and range[0] goes out after the
  // doppler, undoing the reordering in parse_signal.
  put(k, width == 3 ? g->range + 1 : g->range, first ? 4 : 2);
  put(k, g->phase, 6);
  put_u8(k, g->lock);
  put_u8(k, g->flags);
  if (g->flags & 0x80) put_u8(k, g->ext);
  if (g->flags & 0x04) put(k, g->doppler, 3);
  if (width == 3) put_u8(k, g->range[0]);
  pad_to(k, start, g->length);
}

void build_sat(sink_t* k, const rec27_sat_t* t) {
  uint16_t start = k->pos;
  const uint8_t header[kSatHeader] = {t->length, t->sv,    t->system, t->channel,
                                      t->count,  t->byte5, t->byte6,  t->byte7};
  put(k, header, kSatHeader);
  // The padding must come before the signals, because the length byte describes the header block
  // only.
  pad_to(k, start, t->length);
  for (int j = 0; j < t->count && j < REC27_WORK_SIGNALS; ++j)
    build_signal(k, &t->sig[j], j == 0);
}

// The sub-list at the reader: its items within its length byte, its padding passed over.
bool parse_sublist(span_t* s, sublist_work_t* list) {
  uint16_t start = s->pos;
  // The items must end within the sub-list's own length byte, and that length within the reader.
  // The position then moves to the stated end, past any padding.
  if (!rec27_parse_sublist(s, list) || list->length < 2 || start + list->length > s->end ||
      s->pos > start + list->length)
    return false;
  s->pos = static_cast<uint16_t>(start + list->length);
  return true;
}

void build_sublist(sink_t* k, const sublist_work_t* list) {
  uint16_t start = k->pos;
  // The items are built in a scratch buffer first, so a sub-list larger than its length byte is
  // refused before any of it reaches the output.
  uint8_t bytes[256];
  byte_writer_t w = byte_writer(bytes, sizeof bytes);
  rec27_build_sublist(list, &w);
  if (w.over || w.pos > list->length) {
    k->over = true;
    return;
  }
  put(k, bytes, w.pos);
  pad_to(k, start, list->length);
}

double phase_cycles(const uint8_t* phase) { return get_scaled(phase, 0, 6, -15, 1); }

}  // namespace

// Clears both the last record and the prediction, so a later difference is taken against zeros
// until a key record sets them.
void rec27_reset(rec27_state_t* st) { std::memset(st, 0, sizeof *st); }

// The first signal has a full four-byte range. Later ones have two bytes, or three when flag 0x80
// is set and the extension byte has bit 0.
uint8_t rec27_range_width(const rec27_signal_t* s, bool first) {
  if (first) return 4;
  return (s->flags & 0x80) && (s->ext & 0x01) ? 3 : 2;
}

// One byte less than the width makes the escape code equal the width: a four-byte range uses up to
// 3 difference bytes and escape 4.
uint8_t rec27_range_bytes(uint8_t width) { return static_cast<uint8_t>(width - 1); }

// The 13 fixed bytes are length, type, byte2, two of strength, six of phase, lock and flags. A
// first signal with doppler needs 13 + 4 + 3 = 20.
uint8_t rec27_signal_fields(const rec27_signal_t* s, bool first) {
  uint8_t n = static_cast<uint8_t>(13 + (first ? 4 : 2));
  if (s->flags & 0x80) ++n;
  if (s->flags & 0x04) n = static_cast<uint8_t>(n + 3);
  if (rec27_range_width(s, first) == 3) ++n;
  return n;
}

uint8_t rec27_header_fields(uint8_t flags) {
  return static_cast<uint8_t>(12 + (flags & 0x02 ? 3 : 0) + (flags & 0x10 ? 1 : 0));
}

uint16_t rec27_parse(const uint8_t* rec, uint16_t size, rec27_work_t* w) {
  std::memset(w, 0, sizeof *w);
  if (size < R27_HEAD + 3) return 0;
  uint32_t length = rec[R27_LEN] + 256u * rec[R27_LENHI];
  if (length > size || length < R27_HEAD + 3) return 0;
  // The reader ends before CHK and ETX, so no block length can claim those three bytes.
  span_t s = byte_reader(rec, static_cast<uint16_t>(length - 3));
  take(&s, w->head, R27_HEAD);
  uint8_t flags = w->head[R27_FLAGS];
  if (flags & 0x02) take(&s, w->field3, 3);
  if (flags & 0x10) w->field1 = take_u8(&s);
  // The header block is measured from offset 4, after the frame bytes, and may be longer than its
  // known fields.
  block_end(&s, 4, w->head[R27_HLEN], rec27_header_fields(flags));
  if (s.over) return 0;
  if ((flags & 0x20) && !parse_sublist(&s, &w->sublist)) return 0;
  if (w->head[R27_COUNT] > REC27_WORK_SATS) return 0;
  for (int i = 0; i < w->head[R27_COUNT]; ++i)
    if (!parse_sat(&s, &w->sat[i])) return 0;
  // The blocks must end exactly where CHK begins; a gap or leftover bytes reject the record.
  if (s.pos != s.end) return 0;
  std::memcpy(w->chk, rec + s.end, 2);
  w->etx = rec[s.end + 2];
  return static_cast<uint16_t>(length);
}

uint32_t rec27_running_length(const rec27_work_t* w) {
  // Four frame bytes, the header block, and three bytes for CHK and ETX. With a header of 20, one
  // satellite of 8 and one signal of 20, the total is 4 + 20 + 3 + 8 + 20 = 55.
  uint32_t n = 4u + w->head[R27_HLEN] + 3u;
  if (w->head[R27_FLAGS] & 0x20) n += w->sublist.length;
  for (int i = 0; i < w->head[R27_COUNT] && i < REC27_WORK_SATS; ++i) {
    n += w->sat[i].length;
    for (int j = 0; j < w->sat[i].count && j < REC27_WORK_SIGNALS; ++j) n += w->sat[i].sig[j].length;
  }
  return n;
}

uint16_t rec27_build(const rec27_work_t* w, uint8_t* out, uint16_t cap) {
  sink_t k = byte_writer(out, cap);
  uint8_t flags = w->head[R27_FLAGS];
  // A header length below its fields is refused because padding can lengthen a block but not
  // shorten it.
  if (w->head[R27_HLEN] < rec27_header_fields(flags) || w->head[R27_COUNT] > REC27_WORK_SATS)
    return 0;
  put(&k, w->head, R27_HEAD);
  if (flags & 0x02) put(&k, w->field3, 3);
  if (flags & 0x10) put_u8(&k, w->field1);
  pad_to(&k, 4, w->head[R27_HLEN]);
  if (flags & 0x20) build_sublist(&k, &w->sublist);
  for (int i = 0; i < w->head[R27_COUNT]; ++i) build_sat(&k, &w->sat[i]);
  put(&k, w->chk, 2);
  put_u8(&k, w->etx);
  return k.over ? 0 : k.pos;
}

// Last and prediction start out equal, so the first difference after a key is taken against the
// key record itself.
void rec27_set_key(rec27_state_t* st, const rec27_work_t* r) {
  st->last = *r;
  st->pred = *r;
}

void rec27_update(rec27_state_t* st, const rec27_work_t* r) {
  rec27_work_t& p = st->pred;
  const rec27_work_t& l = st->last;
  // The copy supplies all fields that are not predicted; time, clock, range, phase and doppler are
  // then overwritten from the last record and r.
  p = *r;
  be_predict(l.head + R27_TIME, r->head + R27_TIME, p.head + R27_TIME, 4);
  be_predict(l.head + R27_CLOCK, r->head + R27_CLOCK, p.head + R27_CLOCK, 3);
  for (int i = 0; i < r->head[R27_COUNT] && i < REC27_WORK_SATS; ++i)
    for (int j = 0; j < r->sat[i].count && j < REC27_WORK_SIGNALS; ++j) {
      const rec27_signal_t& a = l.sat[i].sig[j];
      const rec27_signal_t& b = r->sat[i].sig[j];
      rec27_signal_t& o = p.sat[i].sig[j];
      be_predict(a.range, b.range, o.range, 4);
      be_predict(a.phase, b.phase, o.phase, 6);
      be_predict(a.doppler, b.doppler, o.doppler, 3);
    }
  // This has to come last, since l refers to st->last and the predictions above still need the
  // older record.
  st->last = *r;
}

uint16_t rec27_week(const rec27_work_t* w) {
  return static_cast<uint16_t>(get_be_uint(w->head, R27_WEEK, 2));
}

uint32_t rec27_time(const rec27_work_t* w) { return get_be_uint(w->head, R27_TIME, 4); }

// Signal 0 is decoded on its own, and the range of a later signal needs it as the base, so signal
// 0 is decoded for every j.
double rec27_range_m(const rec27_work_t* w, int s, int j) {
  const rec27_sat_t& t = w->sat[s];
  double first = rec27_get_range(t.sig[0].range, 4, t.system, true, 0.0);
  if (j == 0) return first;
  uint8_t width = rec27_range_width(&t.sig[j], false);
  return rec27_get_range(t.sig[j].range, width, t.system, false, first);
}

void rec27_put_range(rec27_work_t* w, int s, int j, double metres) {
  const rec27_sat_t& t = w->sat[s];
  rec27_signal_t& g = w->sat[s].sig[j];
  int exponent = j > 0 ? 8 : (t.system == satSystemSbas ? 6 : 7);
  uint8_t width = rec27_range_width(&g, j == 0);
  // The scale is 2^8 for later signals and 2^7 for the first, or 2^6 for SBAS. A later value of
  // 1.5 m gives 384, stored as 01 80 in two bytes; bits above the width are dropped.
  uint64_t v = static_cast<uint64_t>(round_half_away(std::ldexp(metres, exponent)));
  std::memset(g.range, 0, sizeof g.range);
  for (uint8_t b = 0; b < width; ++b) g.range[width - 1 - b] = static_cast<uint8_t>(v >> (8 * b));
}

void rec27_put_phase_residual(rec27_work_t* w, const rec27_work_t* last, int s, int j) {
  const rec27_sat_t& t = w->sat[s];
  const rec27_signal_t& g = t.sig[j];
  double rho = rec27_range_m(last, s, j);
  double dphi = phase_cycles(g.phase) - phase_cycles(last->sat[s].sig[j].phase);
  // The channel byte is read as signed, so 0xFF means -1.
  double lambda = carrier_wavelength(t.system, g.type, static_cast<int8_t>(t.channel));
  // The range falls as the phase grows: from 20000000 m, a rise of 100 cycles at a wavelength of
  // 0.19 m gives 19999981 m.
  double estimate = rho - dphi * lambda;
  // Later signals are stored relative to signal 0 of the new record, so its range must already
  // have been written to w.
  if (j > 0) estimate -= rec27_range_m(w, s, 0);
  rec27_put_range(w, s, j, estimate);
}
