// Record converters between unpacked records 29 and 11, 27 and 17, and the record-27 system filter.
#include "rawdata/record_converters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "h/gnss_codes.h"
#include "h/gnss_constants.h"

namespace {

constexpr uint8_t kType11 = 11;
constexpr uint8_t kType17 = 17;
constexpr uint8_t kType27 = 27;
constexpr uint16_t kRec11Base = 82;
constexpr uint16_t kRec27Header = 17;
constexpr uint16_t kSignalLength = 27;
constexpr uint8_t kGlonassListOffset = 51;  // record 11 lists GLONASS satellites from 52 on
constexpr uint8_t kHighestGpsNumber = 32;
// L2 over L1 as the ratio of the frequencies in MHz.
constexpr double kL2OverL1 = (gnss::gpsL2Frequency / 1e6) / (gnss::gpsL1Frequency / 1e6);

// A null hdr is allowed and skips the header. The length is split into two bytes, so 300 (0x12C)
// gives len_lo 44 and len_hi 1.
void fill_header(urec_header_t* hdr, uint8_t type, uint16_t length) {
  if (!hdr) return;
  hdr->start = URECHDR_START;
  hdr->len_lo = static_cast<uint8_t>(length & 0xFF);
  hdr->len_hi = static_cast<uint8_t>(length >> 8);  // 11 has no sub-type: 0 below 256
  hdr->type = type;
}

// ---- 29 -> 11 ----

uint8_t rec11_position_type(const urec29_t* src) {
  // The low three bits take a code from 0 to 5 chosen by byte12; the later steps only OR in bits
  // from 0x08 up, so they cannot disturb it. With byte12 = 5, kind = 6 and byte7 = 1 the result is
  // 5 | 0x40 | 0x08 | 0x80 = 0xCD.
  uint8_t t = 0;
  switch (src->byte12) {
    case 3: t = 2; break;
    case 4: t = 3; break;
    case 5: t = (src->kind == 5 || src->kind == 6) ? 5 : 4; break;
    default: t = 0; break;
  }
  if (src->kind == 1) t |= 0x10;
  if (src->kind == 2) t |= 0x50;
  if (src->kind == 7) t |= 0x30;
  if (src->byte14 == 3) t |= 0x20;
  if (src->kind >= 3 && src->kind <= 6) {
    t |= 0x40;
    if (src->kind == 4 || src->kind == 6) t |= 0x08;
    if (src->byte7 == 1) t |= 0x80;
  }
  return t;
}

// The satellites flagged in use (entry flags bit 1), at most count of them.
void rec11_lists(const urec29_t* src, urec11_t* dst) {
  // dst->count must already be set, since it bounds the loop, and dst must be zeroed, because list
  // entries past the last satellite in use are not written here.
  const int entries = std::min<int>(src->count, REC29_MAX_SATS);
  int k = 0;
  for (int i = 0; i < entries && k < dst->count; ++i) {
    const uint8_t* e = src->sat[i];
    if (!(e[2] & 0x02)) continue;
    dst->list1[k] = static_cast<uint8_t>(k);
    dst->list2[k] = static_cast<uint8_t>(e[0] + (e[1] == satSystemGlonass ? kGlonassListOffset : 0));
    ++k;
  }
}

// ---- 27 -> 17 ----

// An L2 signal held until the satellite's signals are all seen.
struct l2_candidate_t {
  bool present;
  double snr, code_offset, phase;
  uint8_t flags, status;
};

// Only bits 0x02 and 0x04 change; the rest of the L1 status passes through. Starting from 0x01,
// byte2 = 2 gives 0x05, 1 gives 0x03 and 9 gives 0x07.
uint8_t l2_status(uint8_t status, uint8_t byte2) {
  switch (byte2) {
    case 0: return status & ~0x02;
    case 2: return (status & ~0x02) | 0x04;
    case 1: return status | 0x02;
    case 9: return status | 0x06;
    case 3: case 4: case 5: return status & ~0x04;
    default: return status;
  }
}

// Bits are ORed into flags and status, so the entry must be zeroed beforehand, as the memset in
// convert_rec27_to_rec17 does. Bit 0x40 set here is what lets convert_sat_to_rec17 accept L2
// signals.
void take_l1(const urec27_sat_t* s, const urec27_signal_t* g, urec17_sat_t* p) {
  p->l1_snr = g->strength / 10.0;
  p->pseudorange = g->range;
  p->l1_phase = g->phase;
  p->reserved = 0;
  p->flags |= 0x40 | 0x80;
  if (g->flags & REC27_SIG_LOCK_LOST) p->flags |= REC17_L1_SLIP;
  if (g->flags & REC27_SIG_HALF_CYCLE_FIX) p->flags |= 0x08;
  if (g->flags & REC27_SIG_HALF_CYCLE) p->flags |= REC17_L1_VALID;
  if (s->byte7 & 0x04) p->status |= 0x08;
  if (g->byte2 == 0) p->status &= ~0x01;
  if (g->byte2 == 1) p->status |= 0x01;
  if (g->flags & REC27_SIG_DOPPLER) {
    p->doppler = g->doppler;
  } else {
    p->doppler = 0;
    p->status |= REC17_NOT_DERIVED;
  }
}

l2_candidate_t l2_candidate(const urec27_signal_t* g, const urec17_sat_t* p) {
  l2_candidate_t c{};
  c.present = true;
  c.snr = g->strength / 10.0;
  // The L2 range is kept as a difference from L1, so take_l1 must have run first: 20000005.5
  // against 20000000.0 gives 5.5. convert_sat_to_rec27 adds the pseudorange back.
  c.code_offset = g->range - p->pseudorange;
  c.phase = g->phase;
  c.flags = p->flags | REC17_L2_PRESENT | 0x20;
  if (g->flags & REC27_SIG_LOCK_LOST) c.flags |= REC17_L2_SLIP;
  c.status = l2_status(p->status, g->byte2);
  return c;
}

// Choices 0 and 1 may return a slot that holds no signal, so the caller has to test present as
// well as null.
const l2_candidate_t* choose_l2(const l2_candidate_t cand[2], uint8_t choice) {
  switch (choice) {
    case 0: return &cand[0];
    case 1: return &cand[1];
    case 2: return cand[0].present ? &cand[0] : &cand[1];
    case 3: return cand[1].present ? &cand[1] : &cand[0];
    default: return nullptr;
  }
}

void convert_sat_to_rec17(const urec27_sat_t* s, urec17_sat_t* p, uint8_t l2_choice) {
  p->sv = s->sv;
  p->elevation = s->byte5;
  p->azimuth = s->byte6;
  l2_candidate_t cand[2] = {};
  const int signals = std::min<int>(s->signal_count, REC27_MAX_SIGNALS);
  for (int j = 0; j < signals; ++j) {
    const urec27_signal_t* g = &s->sig[j];
    if (g->type == 0) take_l1(s, g, p);
    // An L2 signal met before any L1 is passed over, as there is no pseudorange to refer it to.
    // Slot 0 is for byte2 = 2 and slot 1 for other values; a later signal in the same slot
    // replaces the earlier one.
    if (g->type == 1 && (p->flags & 0x40)) cand[g->byte2 == 2 ? 0 : 1] = l2_candidate(g, p);
  }
  const l2_candidate_t* l2 = choose_l2(cand, l2_choice);
  if (l2 && l2->present) {
    p->l2_snr = l2->snr;
    p->l2_phase = l2->phase;
    p->l2_code_offset = l2->code_offset;
    p->flags = l2->flags;
    p->status = l2->status;
  }
  p->spare = 0;
  p->mark |= 0x03;
}

// ---- 17 -> 27 ----

// Slip counters per satellite number, one set per band; they run for the library's lifetime so
// that a lock byte changes only where a slip was reported.
uint8_t l1_slip_counter[256];
uint8_t l2_slip_counter[256];

// The counter moves only on a slip and wraps from 255 to 0: at 4, a slip gives 5, and later
// entries without a slip go on giving 5. Converting the same slipped record twice advances it
// twice.
uint8_t lock_byte(uint8_t* counters, uint8_t sv, bool slip) {
  if (slip) ++counters[sv];
  return counters[sv];
}

void convert_sat_to_rec27(const urec17_sat_t* p, urec27_sat_t* s) {
  s->length = URECSZ_REC27_SAT_FIXED;
  s->sv = p->sv;
  // The system is derived from the satellite number alone: 32 is GPS and 33 is SBAS.
  s->system = p->sv <= kHighestGpsNumber ? satSystemGps : satSystemSbas;
  s->byte5 = p->elevation;
  s->byte6 = p->azimuth;
  s->byte7 = (p->status & 0x08) ? 6 : 2;
  urec27_signal_t* l1 = &s->sig[0];
  l1->length = kSignalLength;
  l1->type = 0;
  l1->byte2 = 0;
  // Tenths are truncated, so 45.67 becomes 456; the cast through int16_t keeps a negative value as
  // its two's complement pattern.
  l1->strength = static_cast<uint16_t>(static_cast<int16_t>(10.0 * p->l1_snr));
  l1->range = p->pseudorange;
  l1->phase = p->l1_phase;
  l1->doppler = static_cast<float>(p->doppler);
  l1->flags = 0x03 | ((p->status & REC17_NOT_DERIVED) ? 0 : REC27_SIG_DOPPLER);
  const bool l1_slip = p->flags & REC17_L1_SLIP;
  l1->lock = lock_byte(l1_slip_counter, p->sv, l1_slip);
  if (l1_slip) l1->flags |= REC27_SIG_LOCK_LOST;
  if (p->flags & REC17_L1_VALID) l1->flags |= REC27_SIG_HALF_CYCLE;
  s->signal_count = 1;
  if (!(p->flags & REC17_L2_PRESENT)) return;
  urec27_signal_t* l2 = &s->sig[1];
  l2->length = kSignalLength;
  l2->type = 1;
  l2->byte2 = 2;
  l2->strength = static_cast<uint16_t>(static_cast<int16_t>(10 * std::trunc(p->l2_snr)));
  l2->range = p->l2_code_offset + p->pseudorange;
  l2->phase = p->l2_phase;
  // The entry holds one Doppler, that of L1, so the L2 value is scaled by the frequency ratio of
  // about 0.779: -1000 becomes about -779.
  l2->doppler = static_cast<float>(p->doppler * kL2OverL1);
  l2->flags = 0x07;
  const bool l2_slip = p->flags & REC17_L2_SLIP;
  l2->lock = lock_byte(l2_slip_counter, p->sv, l2_slip);
  if (l2_slip) l2->flags |= REC27_SIG_LOCK_LOST;
  if (p->flags & REC17_L1_VALID) l2->flags |= REC27_SIG_HALF_CYCLE;
  s->signal_count = 2;
}

}  // namespace

uint16_t rec17_unpacked_length(const urec17_t* rec) {
  uint16_t length = 4 + URECSZ_REC17_FIXED;
  const int sats = std::min<int>(rec->sat_count, REC17_MAX_SATS);
  for (int i = 0; i < sats; ++i) {
    const bool l2 = rec->sat[i].flags & REC17_L2_PRESENT;
    length = static_cast<uint16_t>(length + URECSZ_REC17_SAT_L1 + (l2 ? URECSZ_REC17_SAT_L2 : 0));
  }
  return length;
}

uint16_t rec27_unpacked_length(const urec27_t* rec) {
  // The sum uses the length fields stored in the record, so header_length and the length of each
  // satellite block and signal must be filled in before the call.
  uint16_t length = static_cast<uint16_t>(4 + rec->header_length + rec->sublist.group_length);
  const int sats = std::min<int>(rec->sat_count, REC27_MAX_SATS);
  for (int i = 0; i < sats; ++i) {
    const urec27_sat_t* s = &rec->sat[i];
    length = static_cast<uint16_t>(length + s->length);
    const int signals = std::min<int>(s->signal_count, REC27_MAX_SIGNALS);
    for (int j = 0; j < signals; ++j) length = static_cast<uint16_t>(length + s->sig[j].length);
  }
  return length;
}

int16_t convert_rec29_to_rec11(urec_header_t* hdr, const urec29_t* src, urec11_t* dst) {
  if (!src || !dst) return 0;
  std::memset(dst, 0, sizeof *dst);
  dst->latitude = src->value[0] / 180.0;
  dst->longitude = src->value[1] / 180.0;
  dst->height = src->value[2];
  dst->value4 = src->value7 * gnss::lightMillisecond;  // ms of clock offset to metres
  // A value8 of 1.0 becomes about 1575.42 L1 cycles per second, as the speed of light over the
  // wavelength is the L1 frequency.
  dst->value5 = src->value8 / 1000000.0 * gnss::speedOfLight / gnss::gpsL1Wavelength;
  dst->quality = src->horizontal;
  dst->value7 = src->value[3];
  dst->value8 = src->value[4];
  dst->value9 = src->value[5];
  dst->time = src->time;
  // The count comes from count2, while rec11_lists walks the entries by count; it is set here
  // first because both the list loop and the length depend on it.
  dst->count = std::min<uint8_t>(src->count2, REC11_MAX_SATS);
  dst->position_type = rec11_position_type(src);
  rec11_lists(src, dst);
  const uint16_t length = static_cast<uint16_t>(kRec11Base + 2 * dst->count);
  fill_header(hdr, kType11, length);
  return static_cast<int16_t>(length);
}

int16_t convert_rec27_to_rec17(urec_header_t* hdr, const urec27_t* src, urec17_t* dst,
                               uint8_t l2_choice) {
  if (!src || !dst) return 0;
  std::memset(dst, 0, sizeof *dst);
  dst->time = src->time;
  dst->clock = src->clock;
  const int sats = std::min<int>(src->sat_count, REC27_MAX_SATS);
  for (int i = 0; i < sats && dst->sat_count < REC17_MAX_SATS; ++i) {
    if (src->sat[i].system != satSystemGps) continue;
    convert_sat_to_rec17(&src->sat[i], &dst->sat[dst->sat_count++], l2_choice);
  }
  const uint16_t length = rec17_unpacked_length(dst);
  fill_header(hdr, kType17, length);
  return static_cast<int16_t>(length);
}

int16_t convert_rec17_to_rec27(uint16_t week, urec_header_t* hdr, const urec17_t* src,
                               urec27_t* dst) {
  if (!src || !dst) return 0;
  std::memset(dst, 0, sizeof *dst);
  dst->header_length = kRec27Header;
  dst->week = week;
  dst->time = src->time;
  dst->clock = static_cast<float>(src->clock);
  dst->sat_count = std::min<uint8_t>(src->sat_count, REC17_MAX_SATS);
  dst->flags = 0;
  for (int i = 0; i < dst->sat_count; ++i) convert_sat_to_rec27(&src->sat[i], &dst->sat[i]);
  const uint16_t length = rec27_unpacked_length(dst);
  fill_header(hdr, kType27, length);
  return static_cast<int16_t>(length);
}

uint16_t filter_rec27_systems(urec_header_t* hdr, urec27_t* rec, uint8_t mask) {
  const int sats = std::min<int>(rec->sat_count, REC27_MAX_SATS);
  int kept = 0;
  for (int i = 0; i < sats; ++i) {
    const uint8_t system = rec->sat[i].system;
    // A mask of 0x05 keeps systems 0 and 2. Systems from 8 up have no bit in the 8-bit mask and
    // are dropped.
    if (system >= 8 || !(mask & (1u << system))) continue;
    // kept never exceeds i, so moving a block forward overwrites only one that was already
    // handled: keeping blocks 0 and 2 copies 2 into place 1.
    if (kept != i) rec->sat[kept] = rec->sat[i];
    ++kept;
  }
  // Blocks left behind by the move are cleared so that no stale copies remain past sat_count.
  for (int i = kept; i < REC27_MAX_SATS; ++i) std::memset(&rec->sat[i], 0, sizeof rec->sat[i]);
  rec->sat_count = static_cast<uint8_t>(kept);
  const uint16_t length = rec27_unpacked_length(rec);
  if (hdr) {
    hdr->len_lo = static_cast<uint8_t>(length & 0xFF);
    hdr->len_hi = static_cast<uint8_t>(length >> 8);
  }
  return length;
}
