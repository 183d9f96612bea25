// Observation records 17 (GPS) and 27 (multi-system).
#include <cstring>

#include "h/gnss_codes.h"
#include "rawdata/doppler_step.h"
#include "rawdata/unpack_support.h"
#include "rawdata/unpackers.h"

namespace {

constexpr uint8_t kType17 = 17;
constexpr uint8_t kType27 = 27;
// One satellite block takes 6 single bytes, then 4 + 6 + 3 and a skipped byte, 20 in all; the L2
// part adds 1 + 6 + 2 = 9. These must change together with the reads in read_rec17_sat.
constexpr uint16_t kRec17BlockL1 = 20;
constexpr uint16_t kRec17BlockL2 = 9;

// SBAS satellites report their pseudorange in units of twice the GPS ones.
bool doubled_pseudorange(uint8_t sv) { return sv >= 120 && sv <= 138; }

// Reads one block in wire order. The L2 members keep the zeros of the caller's cleared record when
// the flag is not set.
void read_rec17_sat(raw_cursor_t* c, urec17_sat_t* s) {
  s->sv = cursor_u8(c);
  s->flags = cursor_u8(c);
  s->status = cursor_u8(c) & 0x0F;
  s->mark = 3;
  s->elevation = cursor_u8(c);
  // The raw byte counts steps of two, so 90 becomes 180; the product can reach 510 and needs 16
  // bits.
  s->azimuth = static_cast<uint16_t>(cursor_u8(c) * 2);
  s->l1_snr = cursor_u8(c) * 0.25;
  s->pseudorange = cursor_scaled(c, 4, -7, 0);
  if (doubled_pseudorange(s->sv)) s->pseudorange *= 2.0;
  s->l1_phase = cursor_scaled(c, 6, -15, 1);
  s->doppler = cursor_scaled(c, 3, -6, 1);
  cursor_skip(c, 1);
  if (!(s->flags & REC17_L2_PRESENT)) return;
  s->l2_snr = cursor_u8(c) * 0.25;
  s->l2_phase = cursor_scaled(c, 6, -15, 1);
  s->l2_code_offset = cursor_scaled(c, 2, -8, 1);
}

}  // namespace

// Decodes into a local record and copies it to the slot only at the end, so a rejected record
// changes neither the slot nor `prev`. The returned length adds up unpacked sizes, not raw ones.
int16_t unpack_rec17(const rec_buf_t* rec, void* const* slots, urec17_pair_t* prev) {
  urec17_t* slot = static_cast<urec17_t*>(slots[SLOT_REC17]);
  if (!slot) return 0;
  urec17_t r{};
  raw_cursor_t c = raw_cursor(rec, 3);
  r.time = cursor_scaled(&c, 4, 0, 0);
  r.clock = cursor_scaled(&c, 3, -19, 1);
  uint16_t length = 4 + URECSZ_REC17_FIXED;
  // The record carries no satellite count; blocks are read until no bytes are left.
  while (!c.bad && cursor_left(&c) > 0) {
    if (r.sat_count == REC17_MAX_SATS) return UNPACK_BAD_FORMAT;
    // The whole block must lie before the checksum.
    bool l2 = cursor_left(&c) >= 2 && (c.rec[c.pos + 1] & REC17_L2_PRESENT);
    // The flags are peeked one byte ahead without moving the cursor. With the L2 bit set 29 bytes
    // must remain, so a rest of 25 is rejected.
    if (cursor_left(&c) < kRec17BlockL1 + (l2 ? kRec17BlockL2 : 0)) return UNPACK_BAD_FORMAT;
    read_rec17_sat(&c, &r.sat[r.sat_count++]);
    length = static_cast<uint16_t>(length + URECSZ_REC17_SAT_L1 + (l2 ? URECSZ_REC17_SAT_L2 : 0));
  }
  if (c.bad) return UNPACK_BAD_FORMAT;
  doppler_rec17(&r, prev);
  *slot = r;
  urec_write_header(slots, kType17, length, 0);
  return static_cast<int16_t>(length);
}

// ---- Record 27 ----

namespace {

// The raw length counts its own byte and the seven single-byte fields after it.
constexpr uint8_t kRawSatHeader = 8;

bool read_rec27_header(raw_cursor_t* c, urec27_t* r) {
  cursor_skip(c, 1);  // raw header block length, replaced by the computed one
  r->week = static_cast<uint16_t>(cursor_uint(c, 2));
  r->time = cursor_scaled(c, 4, 0, 0);
  r->clock = static_cast<float>(cursor_scaled(c, 3, -19, 1));
  r->sat_count = cursor_u8(c);
  r->flags = cursor_u8(c);
  // Unpacked size, raised to 22 when both optional fields are present. The sublist is added later,
  // in unpack_rec27_body.
  r->header_length = 17;
  if (r->flags & REC27_HDR_FIELD3) {
    r->field3 = static_cast<float>(cursor_scaled(c, 3, -22, 1));
    r->header_length += 4;
  }
  if (r->flags & REC27_HDR_FIELD1) {
    r->field1 = cursor_u8(c);
    r->header_length += 1;
  }
  if (r->flags & REC27_HDR_SUBLIST) get_sublist(c, &r->sublist);
  return !c->bad && r->sat_count <= REC27_MAX_SATS;
}

// One signal block; `first_range` is the satellite's first signal's range.
void read_rec27_signal(raw_cursor_t* c, uint8_t system, bool first, double first_range,
                       urec27_signal_t* s) {
  uint16_t start = c->pos;
  uint8_t raw_length = cursor_u8(c);
  s->type = cursor_u8(c);
  s->byte2 = cursor_u8(c);
  s->strength = static_cast<uint16_t>(cursor_uint(c, 2));
  // A later signal fills only range[1] and range[2], leaving range[0] free for a high byte: 12 34
  // followed by 01 is then read as 01 12 34.
  uint8_t range[4] = {0, 0, 0, 0};
  uint8_t range_width = first ? 4 : 2;
  cursor_bytes(c, first ? range : range + 1, range_width);
  s->phase = cursor_scaled(c, 6, -15, 1);
  s->lock = cursor_u8(c);
  s->flags = cursor_u8(c);
  s->length = 27;
  if (s->flags & REC27_SIG_EXTENSION) {
    s->ext = cursor_u8(c);
    s->length = 28;
  }
  if (s->flags & REC27_SIG_DOPPLER) s->doppler = static_cast<float>(cursor_scaled(c, 3, -8, 1));
  const uint8_t* field = first ? range : range + 1;
  // `ext` is still zero if no extension byte was read, so the test then fails.
  if (!first && (s->ext & REC27_EXT_RANGE_HIGH)) {
    range[0] = cursor_u8(c);  // the range's high byte comes last in the block
    field = range;
    range_width = 3;
  }
  s->range = rec27_get_range(field, range_width, system, first, first_range);
  // Going to the declared end skips block bytes that were not read above.
  cursor_seek(c, static_cast<uint16_t>(start + raw_length));
}

bool read_rec27_sat(raw_cursor_t* c, urec27_sat_t* s, uint16_t* length) {
  uint16_t start = c->pos;
  uint8_t raw_length = cursor_u8(c);
  s->length = URECSZ_REC27_SAT_FIXED;
  s->sv = cursor_u8(c);
  s->system = cursor_u8(c);
  s->channel = cursor_u8(c);
  s->signal_count = cursor_u8(c);
  s->byte5 = cursor_u8(c);
  s->byte6 = static_cast<uint16_t>(cursor_u8(c) * 2);
  s->byte7 = cursor_u8(c);
  // A length under 8 would send the seek back into the header, and the signal count bounds the
  // index into `sig`.
  if (c->bad || raw_length < kRawSatHeader || s->signal_count > REC27_MAX_SIGNALS) return false;
  cursor_seek(c, static_cast<uint16_t>(start + raw_length));
  *length = static_cast<uint16_t>(*length + s->length);
  for (int j = 0; j < s->signal_count && !c->bad; ++j) {
    // The first signal must be decoded before the others, which take its range as their base.
    read_rec27_signal(c, s->system, j == 0, s->sig[0].range, &s->sig[j]);
    *length = static_cast<uint16_t>(*length + s->sig[j].length);
  }
  return !c->bad;
}

}  // namespace

// A first signal holds a full unsigned range. Later ones hold a signed offset in steps of 1/256:
// raw -512 gives the first range minus 2.0.
double rec27_get_range(const uint8_t* field, uint8_t width, uint8_t system, bool first_signal,
                       double first_range) {
  if (first_signal) return get_scaled(field, 0, width, system == satSystemSbas ? -6 : -7, 0);
  return get_scaled(field, 0, width, -8, 1) + first_range;
}

int16_t unpack_rec27_body(const uint8_t* body, uint16_t length, void* const* slots,
                          urec27_pair_t* prev, uint8_t input_type, uint8_t doppler_control) {
  (void)input_type;  // every input type unpacks as record 27
  urec27_t* slot = static_cast<urec27_t*>(slots[SLOT_REC27]);
  if (!slot) return 0;
  raw_cursor_t c{body, 0, length, false};
  urec27_t r{};
  if (!read_rec27_header(&c, &r)) return UNPACK_BAD_FORMAT;
  uint16_t unpacked = static_cast<uint16_t>(4 + r.header_length + r.sublist.group_length);
  for (int i = 0; i < r.sat_count; ++i)
    if (!read_rec27_sat(&c, &r.sat[i], &unpacked)) return UNPACK_BAD_FORMAT;
  doppler_rec27(&r, prev, doppler_control);
  *slot = r;
  urec_write_header(slots, kType27, unpacked, 0);
  return static_cast<int16_t>(unpacked);
}

int16_t unpack_rec27(const rec_buf_t* rec, void* const* slots, urec27_pair_t* prev,
                     uint8_t input_type, uint8_t doppler_control) {
  if (!slots[SLOT_REC27]) return 0;
  // Four bytes precede the body and three follow it. A fill of 6 would wrap the subtraction below
  // to 65535.
  if (rec->fill < 7 || rec->fill > REC_MAX_LEN) return UNPACK_BAD_FORMAT;
  return unpack_rec27_body(rec->data + 4, static_cast<uint16_t>(rec->fill - 7), slots, prev,
                           input_type, doppler_control);
}
