// Record 27's expanders: key, difference (types 36 and 37) and same layout (type 39).
#include <cstring>

#include "rawdata/rec27_codec.h"
#include "rawdata/rinex_obs.h"

namespace {

constexpr uint16_t kCompressedMin = 6;  // STX LEN TYPE LENHI, CHK

// The compressed record's own length, or 0 when it does not fit its buffer.
uint16_t own_length(const uint8_t* in, uint16_t size) {
  // The length test comes before in[1] and in[3] are read, so a shorter buffer is rejected without
  // being indexed.
  if (size < kCompressedMin) return 0;
  // The length is split over two bytes that are not adjacent: in[1] = 0x2C and in[3] = 0x01 give
  // 44 + 256 = 300. A size above it is accepted and the extra bytes are ignored.
  uint32_t length = in[1] + 256u * in[3];
  return length >= kCompressedMin && length <= size ? static_cast<uint16_t>(length) : 0;
}

// The body runs from offset 4, after STX, LEN, TYPE and LENHI, up to the two CHK bytes. A record
// of the minimum length 6 gives an empty body.
byte_reader_t body_reader(const uint8_t* in, uint16_t length) {
  return byte_reader(in, static_cast<uint16_t>(length - 2), 4);
}

// Completes w's frame (STX, length, type 27, the carried CHK, ETX) and builds it.
uint16_t finish_frame(rec27_work_t* w, const uint8_t* chk, uint8_t* rec, uint16_t cap) {
  // This length is the sum of the block length bytes, not a count of bytes written, and it must be
  // known before the build because it is stored in the head.
  uint32_t length = rec27_running_length(w);
  if (length > cap || length > REC_MAX_LEN) return 0;
  w->head[0] = REC_STX;
  set_record_length(REC27_TYPE, static_cast<uint16_t>(length), &w->head[R27_LEN],
                    &w->head[R27_LENHI]);
  w->head[R27_TYPE] = REC27_TYPE;
  std::memcpy(w->chk, chk, 2);
  w->etx = REC_ETX;
  uint16_t n = rec27_build(w, rec, cap);
  // The two counts differ when a block's fields outgrow its length byte: pad_to then adds nothing
  // and the built record comes out longer than the running length.
  return n == length ? n : 0;
}

// Hands the rebuilt record to the caller: itself, RINEX text, or nothing when the interval
// drops it.
uint8_t deliver(const uint8_t* rec, uint16_t n, uint8_t* out, uint16_t cap, uint16_t* out_len,
                const rec27_output_t* oc) {
  *out_len = 0;
  uint32_t time = get_be_uint(rec, R27_TIME, 4);
  // Formats 1 and 3 hand the record to the RINEX writer before the interval test below, so that
  // test governs raw output alone.
  if (oc->format == 1 || oc->format == 3) {
    if (!oc->rnx) return REC27_BAD_RECORD;
    uint32_t length = 0;
    if (rnx_put_rec27(rec, n, reinterpret_cast<char*>(out), &length, cap, oc->rnx) != 0)
      return REC27_BAD_RECORD;
    *out_len = static_cast<uint16_t>(length);
    return J01_OK;
  }
  // A dropped record still returns J01_OK, with *out_len left at 0, so callers must look at the
  // length too. With interval 30, time 90 is delivered and time 95 is dropped; interval 0 drops
  // nothing.
  if (oc->interval != 0 && time % oc->interval != 0) return J01_OK;
  if (n > cap) return REC27_BAD_RECORD;
  std::memmove(out, rec, n);
  *out_len = n;
  return J01_OK;
}

// The field code of w bytes with at most k difference bytes, escape k + 1.
bool get_field(byte_reader_t* r, uint8_t code, const uint8_t* p, uint8_t* c, uint8_t w, uint8_t k) {
  // The escape must fit the control bits the caller cuts out: k = 2 gives escape 3 in a two-bit
  // code, and k = 5 for the phase gives 6 in a three-bit code.
  return get_delta_field(r, code, p, c, w, static_cast<uint8_t>(k + 1));
}

void report_time(const rec27_work_t* w, uint16_t* week, uint32_t* time) {
  *week = rec27_week(w);
  *time = rec27_time(w);
}

// ---- Difference form, one field group at a time ----

struct delta_t {
  byte_reader_t r;
  // The prediction is only read here; it is replaced in commit, once the whole record has been
  // accepted.
  const rec27_work_t* p;
  rec27_work_t* w;
  // True for the form that has a third control byte per signal, for doppler differences, and may
  // carry the extension byte.
  bool extended;
  // Starts as J01_OK. Satellites and signals are read only while it stays so, which keeps
  // unchecked counts from being used as array bounds.
  uint8_t status;
};

// Control bit 7 announces a new header block, bits 6-5 hold the time code, bits 4-3 the clock code
// and bits 2-0 the satellite count's small difference. The reads must keep this order because the
// fields follow one another in the stream without tags.
void read_header(delta_t* d) {
  const rec27_work_t& p = *d->p;
  rec27_work_t& w = *d->w;
  uint8_t control = read_u8(&d->r);
  if (control & 0x80) {
    w.head[R27_HLEN] = read_u8(&d->r);
    read_bytes(&d->r, w.head + R27_WEEK, 2);
    w.head[R27_FLAGS] = read_u8(&d->r);
    // The new flags decide which optional fields follow, so they are read first. A field without
    // its flag stays zero from the caller's initialisation.
    if (w.head[R27_FLAGS] & 0x02) read_bytes(&d->r, w.field3, 3);
    if (w.head[R27_FLAGS] & 0x10) w.field1 = read_u8(&d->r);
  } else {
    w.head[R27_HLEN] = p.head[R27_HLEN];
    std::memcpy(w.head + R27_WEEK, p.head + R27_WEEK, 2);
    w.head[R27_FLAGS] = p.head[R27_FLAGS];
    std::memcpy(w.field3, p.field3, 3);
    w.field1 = p.field1;
  }
  bool ok = get_field(&d->r, (control >> 5) & 3, p.head + R27_TIME, w.head + R27_TIME, 4, 2) &&
            get_field(&d->r, (control >> 3) & 3, p.head + R27_CLOCK, w.head + R27_CLOCK, 3, 2);
  rec27_get_small(&d->r, control & 7, p.head + R27_COUNT, w.head + R27_COUNT, 1, 4);
  if (!ok) d->status = REC27_BAD_RECORD;
  // read_sats loops up to this count and indexes sat[] with it, so a count above the array size
  // has to stop the decoding here.
  if (w.head[R27_COUNT] > REC27_WORK_SATS) d->status = REC27_TOO_MANY_SATS;
}

// Control bit 7 brings a new length and byte7, bits 6-4 code byte5, bits 3-1 code byte6, and bit 0
// brings a new identity and signal count. What is not sent is copied from the prediction.
void read_sat_header(delta_t* d, const rec27_sat_t& p, rec27_sat_t& w) {
  uint8_t control = read_u8(&d->r);
  if (control & 0x80) {
    w.length = read_u8(&d->r);
    w.byte7 = read_u8(&d->r);
  } else {
    w.length = p.length;
    w.byte7 = p.byte7;
  }
  if (control & 0x01) {
    uint8_t id[4];
    read_bytes(&d->r, id, 4);
    w.sv = id[0];
    w.system = id[1];
    w.channel = id[2];
    w.count = id[3];
  } else {
    w.sv = p.sv;
    w.system = p.system;
    w.channel = p.channel;
    w.count = p.count;
  }
  rec27_get_small(&d->r, (control >> 4) & 7, &p.byte5, &w.byte5, 1, 4);
  rec27_get_small(&d->r, (control >> 1) & 7, &p.byte6, &w.byte6, 1, 4);
  // The count bounds the sig[] loop in read_sats, and a length below 8 could not hold the
  // satellite's own header bytes.
  if (w.count > REC27_WORK_SIGNALS || w.length < 8) d->status = REC27_BAD_RECORD;
}

void read_signal_group(delta_t* d, uint8_t control, const rec27_signal_t& p, rec27_signal_t& w) {
  if (!(control & 0x80)) {
    w.length = p.length;
    w.type = p.type;
    w.byte2 = p.byte2;
    w.flags = p.flags;
    w.ext = p.ext;
    return;
  }
  w.length = read_u8(&d->r);
  w.type = read_u8(&d->r);
  w.byte2 = read_u8(&d->r);
  w.flags = read_u8(&d->r);
  // Without flag 0x80 there is no extension byte, and w.ext keeps the zero it was initialised
  // with.
  if (!(w.flags & 0x80)) return;
  if (d->extended)
    w.ext = read_u8(&d->r);
  else
    d->status = REC27_BAD_RECORD;  // type 37 cannot carry the extension byte of a new group
}

// In c0, bit 7 announces a new signal group, bits 6-2 code the strength and bits 1-0 the lock. In
// c1 the high half codes the range and the low half the phase. The top two bits of ce code the
// doppler.
void read_signal(delta_t* d, const rec27_signal_t& p, rec27_signal_t& w, bool first) {
  uint8_t c0 = read_u8(&d->r);
  uint8_t c1 = read_u8(&d->r);
  uint8_t ce = d->extended ? read_u8(&d->r) : 0;
  // The group comes first because its flags and extension byte settle the range width and whether
  // a doppler is present.
  read_signal_group(d, c0, p, w);
  rec27_get_small(&d->r, c0 & 3, &p.lock, &w.lock, 1, 2);
  // Five bits with escape 16 cover differences from -15 to 15, taken over both strength bytes as
  // one number. The lock's two bits with escape 2 cover -1 to 1.
  rec27_get_small(&d->r, (c0 >> 2) & 0x1F, p.strength, w.strength, 2, 16);
  uint8_t width = rec27_range_width(&w, first);
  bool ok = get_field(&d->r, c1 >> 4, p.range, w.range, width, rec27_range_bytes(width)) &&
            get_field(&d->r, c1 & 0x0F, p.phase, w.phase, 6, 5);
  if (d->extended && (w.flags & 0x04))
    ok = ok && get_field(&d->r, ce >> 6, p.doppler, w.doppler, 3, 2);
  else
    std::memcpy(w.doppler, p.doppler, 3);
  // A length byte smaller than the fields it must hold would make the builder write past the
  // block's stated end.
  if (!ok || w.length < rec27_signal_fields(&w, first)) d->status = REC27_BAD_RECORD;
}

// Satellites and signals are paired with the prediction by position, not by identity, so a
// different satellite in slot i is still differenced against the old slot i.
void read_sats(delta_t* d) {
  for (int i = 0; i < d->w->head[R27_COUNT] && d->status == J01_OK; ++i) {
    const rec27_sat_t& p = d->p->sat[i];
    rec27_sat_t& w = d->w->sat[i];
    read_sat_header(d, p, w);
    for (int j = 0; j < w.count && d->status == J01_OK; ++j)
      read_signal(d, p.sig[j], w.sig[j], j == 0);
  }
}

// Checksum test, commit and delivery shared by the difference and same-layout forms.
uint8_t commit(rec27_work_t* w, const uint8_t* in, uint16_t length, uint8_t* out, uint16_t cap,
               uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
               const rec27_output_t* oc) {
  uint8_t rec[REC_MAX_LEN];
  // The last two input bytes are the checksum carried for the rebuilt record, not one over the
  // compressed bytes.
  uint16_t n = finish_frame(w, in + length - 2, rec, sizeof rec);
  if (n == 0) return REC27_BAD_RECORD;
  // This test precedes the state update, so a record that fails it leaves the prediction as it was
  // for the next one.
  if (oc->verify == 1 && !record_checksum_ok(rec, n)) return REC27_BAD_CHECKSUM;
  // The state advances before delivery, so a record dropped by the interval still serves as the
  // base for the following difference.
  rec27_update(st, w);
  report_time(w, week, time);
  return deliver(rec, n, out, cap, out_len, oc);
}

}  // namespace

bool is_rec27_compressed(uint8_t type) { return type >= 36 && type <= 39; }

uint8_t rec27_expand_key(const uint8_t* in, uint16_t size, uint8_t* out, uint16_t cap,
                         uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
                         const rec27_output_t* oc) {
  *out_len = 0;
  uint16_t length = own_length(in, size);
  // The rebuilt record is one byte longer than the compressed one, because ETX is added back; the
  // limit is tested on that longer size.
  if (length == 0 || length + 1u > REC_MAX_LEN) return REC27_BAD_RECORD;
  uint8_t rec[REC_MAX_LEN];
  uint16_t n = static_cast<uint16_t>(length + 1);
  std::memcpy(rec, in, length);
  rec[R27_TYPE] = REC27_TYPE;
  set_record_length(REC27_TYPE, n, &rec[R27_LEN], &rec[R27_LENHI]);
  rec[n - 1] = REC_ETX;
  // Type and length have changed, so the sum is taken after both are set. It covers everything
  // before CHK and is stored high byte first over the two copied bytes.
  uint16_t sum = record_sum16(rec, static_cast<uint16_t>(n - 3));
  rec[n - 3] = static_cast<uint8_t>(sum >> 8);
  rec[n - 2] = static_cast<uint8_t>(sum);
  rec27_work_t w;
  // The parse has to account for all n bytes; otherwise the state is not touched and nothing is
  // delivered.
  if (rec27_parse(rec, n, &w) != n) return REC27_BAD_RECORD;
  rec27_set_key(st, &w);
  *week = static_cast<uint16_t>(get_be_uint(rec, R27_WEEK, 2));
  *time = get_be_uint(rec, R27_TIME, 4);
  return deliver(rec, n, out, cap, out_len, oc);
}

uint8_t rec27_expand_delta(const uint8_t* in, uint16_t size, uint8_t* out, uint16_t cap,
                           uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
                           const rec27_output_t* oc, bool extended) {
  *out_len = 0;
  uint16_t length = own_length(in, size);
  if (length == 0) return REC27_BAD_RECORD;
  // Zeroing matters: fields whose flags are off are never read, and stale bytes there would enter
  // the next prediction.
  rec27_work_t w{};
  delta_t d{body_reader(in, length), &st->pred, &w, extended, J01_OK};
  read_header(&d);
  if (d.status == J01_OK && (w.head[R27_FLAGS] & 0x20)) {
    uint16_t ignored = 0;  // the running length is taken from the rebuilt record
    if (!sublist_get_delta(&d.r, &st->pred.sublist, &w.sublist, &ignored))
      d.status = REC27_BAD_RECORD;
  }
  if (d.status == J01_OK) read_sats(&d);
  if (d.status != J01_OK) return d.status;
  // The body must be used up exactly. Leftover bytes mean the control codes were read differently
  // from how they were written, as much as an overrun does.
  if (d.r.over || d.r.pos != d.r.end) return REC27_BAD_RECORD;
  return commit(&w, in, length, out, cap, out_len, st, week, time, oc);
}

uint8_t rec27_expand_same(const uint8_t* in, uint16_t size, uint8_t* out, uint16_t cap,
                          uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
                          const rec27_output_t* oc) {
  *out_len = 0;
  uint16_t length = own_length(in, size);
  if (length == 0) return REC27_BAD_RECORD;
  const rec27_work_t& p = st->pred;
  // Starting from the prediction carries over all that this form does not send, such as
  // identities, flags, lengths, lock and strength.
  rec27_work_t w = p;
  byte_reader_t r = body_reader(in, length);
  uint8_t control = read_u8(&r);
  if (control & 0x80) {
    read_bytes(&r, w.head + R27_WEEK, 6);  // week and time of week verbatim
  } else {
    // The short form sends the time as tens added to the predicted time: a byte of 5 adds 50. The
    // week stays as predicted.
    uint32_t t = rec27_time(&p) + 10u * read_u8(&r);
    for (int b = 0; b < 4; ++b) w.head[R27_TIME + b] = static_cast<uint8_t>(t >> (24 - 8 * b));
  }
  bool ok = get_field(&r, (control >> 5) & 3, p.head + R27_CLOCK, w.head + R27_CLOCK, 3, 2);
  // Control bits 4-3 are used only when the predicted flags say that field3 is present.
  if (p.head[R27_FLAGS] & 0x02) ok = ok && get_field(&r, (control >> 3) & 3, p.field3, w.field3, 3, 2);
  for (int i = 0; ok && i < w.head[R27_COUNT] && i < REC27_WORK_SATS; ++i)
    for (int j = 0; ok && j < w.sat[i].count && j < REC27_WORK_SIGNALS; ++j) {
      const rec27_signal_t& pg = p.sat[i].sig[j];
      rec27_signal_t& wg = w.sat[i].sig[j];
      uint8_t c = read_u8(&r);
      ok = get_field(&r, c >> 5, pg.phase, wg.phase, 6, 5);
      // This form sends no ranges; each is rebuilt from the phase change since the last record.
      // The phase must therefore be decoded first, and signal 0 must be done before the others,
      // whose ranges are stored relative to it.
      rec27_put_phase_residual(&w, &st->last, i, j);
      if (wg.flags & 0x04) ok = ok && get_field(&r, (c >> 3) & 3, pg.doppler, wg.doppler, 3, 2);
    }
  if (!ok || r.over || r.pos != r.end) return REC27_BAD_RECORD;
  return commit(&w, in, length, out, cap, out_len, st, week, time, oc);
}

uint8_t rec27_expand(uint8_t type, const uint8_t* in, uint16_t size, uint8_t* out, uint16_t cap,
                     uint16_t* out_len, rec27_state_t* st, uint16_t* week, uint32_t* time,
                     const rec27_output_t* oc) {
  // The two difference types share one decoder and differ in the extended argument alone.
  switch (type) {
    case REC27_TYPE_EXTENDED:
    case REC27_TYPE_DIFFERENCE:
      return rec27_expand_delta(in, size, out, cap, out_len, st, week, time, oc,
                                type == REC27_TYPE_EXTENDED);
    case REC27_TYPE_KEY: return rec27_expand_key(in, size, out, cap, out_len, st, week, time, oc);
    case REC27_TYPE_SAME: return rec27_expand_same(in, size, out, cap, out_len, st, week, time, oc);
    default: *out_len = 0; return REC27_BAD_TYPE;
  }
}

uint8_t rec27_expand_default(uint8_t type, const uint8_t* in, uint16_t size, uint8_t* out,
                             uint16_t cap, uint16_t* out_len, rec27_state_t* st, uint8_t verify) {
  // Format 0 and interval 0 select the raw record with no thinning, so no RINEX context is needed.
  rec27_output_t oc{0, 0, verify, nullptr};
  uint16_t week = 0;
  uint32_t time = 0;
  return rec27_expand(type, in, size, out, cap, out_len, st, &week, &time, &oc);
}
