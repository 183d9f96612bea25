/*
 * Makes synthetic records for the codec tests and passes them through the encoder and the
 * expander. The random generators return unpacked structs, the rawRecord functions turn those into
 * raw bytes, CodecEncoder encodes the bytes and CodecReader expands them again. Measurements of
 * types 11, 17 and 29 are walked as integer counts and scaled by powers of two only at the end, so
 * packing can get the same counts back. Encoder and reader both keep state between records, so a
 * sequence must pass through one object in order.
 */
#include "tests/support/codec_records.h"

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "rawdata/record_expansion.h"
#include "tests/support/raw_record_fields.h"

// ---- raw records from unpacked ones ----

namespace {

bool sbas(uint8_t sv) { return sv >= 120 && sv <= 138; }

// The fewest bytes (at least 1) that hold v with its sign.
int signedWidth(int64_t v) {
  // One byte holds -128 to 127, so 127 gives 1 and 128 gives 2. The search stops at 7, which is
  // also the answer for anything wider.
  int w = 1;
  while (w < 7 && (v < -(int64_t{1} << (8 * w - 1)) || v >= (int64_t{1} << (8 * w - 1)))) ++w;
  return w;
}

// Each item is a byte with the id in the low four bits and the width in the high four, then the
// value in units of 2^-28, cut toward zero. A value of 0.001 is 268435 units and takes 3 bytes.
// The length byte counts itself and the tag byte, hence the + 2: that single item gives 4 + 2 = 6.
// The count has three bits, so it must not exceed 7.
void putSublist(RawFields& f, const urec_sublist_t& s) {
  RawFields items;
  for (int i = 0; i < s.count; ++i) {
    const int64_t units = static_cast<int64_t>(std::ldexp(s.value[i], 28));
    const int w = signedWidth(units);
    items.u8(static_cast<unsigned>(s.id[i] & 0x0F) | static_cast<unsigned>(w << 4)).be(units, w);
  }
  f.u8(static_cast<unsigned>(items.size() + 2)).u8((s.tag & 0x0F) | (s.count & 7) << 4);
  f.raw(items.bytes());
}

}  // namespace

Bytes rawRecord17(const urec17_t& r) {
  RawFields f;
  f.be(static_cast<int64_t>(r.time), 4).scaled(r.clock, 3, -19);
  for (int i = 0; i < r.sat_count; ++i) {
    const urec17_sat_t& s = r.sat[i];
    f.u8(s.sv).u8(s.flags).u8(s.status).u8(s.elevation).u8(s.azimuth / 2).scaled(s.l1_snr, 1, -2);
    // SBAS ranges are stored halved. sat17 doubles them, so the stored count is the same one the
    // track holds.
    f.scaled(sbas(s.sv) ? s.pseudorange / 2 : s.pseudorange, 4, -7).scaled(s.l1_phase, 6, -15);
    f.scaled(s.doppler, 3, -6).u8(0);
    // The L2 part takes 9 more bytes and exists only under this flag, so satellites differ in
    // length and a reader must check the flags to find the next one.
    if (s.flags & REC17_L2_PRESENT)
      f.scaled(s.l2_snr, 1, -2).scaled(s.l2_phase, 6, -15).scaled(s.l2_code_offset, 2, -8);
  }
  // The type changes to 117 once the record no longer fits a one-byte length. The header takes 7
  // bytes and a satellite 20, or 29 with L2: eight with L2 give 239 + 6 = 245 and stay 17, nine
  // give 268 + 6 = 274 and become 117.
  return rawRecord(f.size() + 6 > 255 ? 117 : 17, f.bytes());
}

Bytes rawRecord11(const urec11_t& r, bool fine, int8_t fineLat, int8_t fineLon) {
  RawFields f;
  f.scaled(r.latitude, 4, -31).scaled(r.longitude, 4, -30).scaled(r.height, 4, -12);
  f.scaled(r.value4, 4, -9).scaled(r.value5, 4, -17).scaled(r.quality, 2, -3);
  f.scaled(r.value7, 4, -44).scaled(r.value8, 4, -32).scaled(r.value9, 4, -21);
  f.be(r.time, 4).u8(r.position_type).u8(r.count);
  // The whole of list1 comes before list2, not in pairs. The two fine bytes, when asked for,
  // follow at the end, so they change the record length.
  for (int i = 0; i < r.count; ++i) f.u8(r.list1[i]);
  for (int i = 0; i < r.count; ++i) f.u8(r.list2[i]);
  if (fine) f.be(fineLat, 1).be(fineLon, 1);
  return rawRecord(11, f.bytes());
}

// The body is a chain of groups, each starting with a length that counts its own byte. The first
// is 1 + 2 + 4 + 8 = 15, the value group 1 + 12 + 16 + 8 + 14 + 2 = 53. A field added to a group
// must be added to its length too.
Bytes rawRecord29(const urec29_t& r) {
  RawFields f;
  f.u8(15).be(r.word1, 2).be(r.time, 4).u8(r.byte7).u8(r.count).u8(r.count2).u8(r.byte10);
  f.u8(r.flags).u8(r.byte12).u8(r.kind).u8(r.byte14);
  static const int kExp[6] = {-40, -39, -12, -21, -21, -21};
  f.u8(53);
  for (int i = 0; i < 6; ++i) f.scaled(r.value[i], i < 2 ? 6 : 4, kExp[i]);
  f.scaled(r.value7, 4, -26).scaled(r.value8, 4, -17);
  static const int kShortExp[7] = {-4, -4, -4, -11, -11, -11, -14};
  for (int i = 0; i < 7; ++i) f.scaled(r.value9_16[i], 2, kShortExp[i]);
  // The last value is stored as its square root. randomPositions29 squares a 12-bit count, which
  // fits the 24 significant bits of a float, so the root comes back exactly.
  f.scaled(std::sqrt(static_cast<double>(r.value9_16[7])), 2, -11);
  // Optional groups: this one depends on kind, the next two on bits 0x02 and 0x10 of flags. The
  // satellite group is written even for a count of 0, with length 1.
  if (r.kind >= 3 && r.kind <= 6) f.u8(5).u8(r.group3_byte).scaled(r.group3_value, 2, -6).u8(r.group3_byte2);
  if (r.flags & 0x02) f.u8(10).scaled(r.group4_value[0], 4, -16).scaled(r.group4_value[1], 4, -16).u8(r.group4_byte);
  if (r.flags & 0x10) putSublist(f, r.sublist);
  f.u8(static_cast<unsigned>(1 + 3 * r.count));
  for (int i = 0; i < r.count; ++i) f.u8(r.sat[i][0]).u8(r.sat[i][1]).u8(r.sat[i][2]);
  return rawRecord(29, f.bytes());
}

Bytes rawRecord25(const urec25_t& r) {
  RawFields f;
  f.u8(0).be(r.dword4, 4).be(r.word8, 2).u8(r.byte10);
  for (uint8_t b : r.bytes11) f.u8(b);
  return rawRecord(25, f.bytes());
}

Bytes rawRecord40(const urec40_t& r) {
  RawFields f;
  f.u8(1).be(r.word4, 2).be(r.dword6, 4);
  for (int i = 0; i < r.count; ++i) {
    const urec40_item_t& it = r.item[i];
    f.u8(it.kind);
    // Kinds 7 and 8 take one byte and the others two, so the kind decides where the next item
    // starts. Kind 6 holds whole units, the rest hundredths: 12.34 is stored as 1234. Rounding is
    // needed because hundredths are not exact in binary.
    if (it.kind == 7 || it.kind == 8)
      f.u8(static_cast<unsigned>(it.value));
    else
      f.be(std::lround(it.kind == 6 ? it.value : it.value * 100.0), 2);
  }
  return rawRecord(40, f.bytes());
}

// ---- random sequences ----

namespace {

using Rng = std::mt19937;

// Each call draws from the shared generator, so an added or moved call changes everything after it
// for the same seed. The standard leaves the distributions' algorithm open, so sequences can also
// differ between standard libraries.
int uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool chance(Rng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

// Record times in ms: mostly one step on, sometimes back, sometimes past a 10-minute key time.
std::vector<uint32_t> randomTimes(Rng& rng, int count, uint32_t step) {
  // Starts at four days in ms plus up to 1000 steps. The forward jump is at least 600000 ms, the
  // interval at which keyDue asks for a new key, and a step back makes a key due as well.
  // Neighbouring times always differ.
  std::vector<uint32_t> t;
  uint32_t now = 345600000u + static_cast<uint32_t>(uniform(rng, 0, 1000)) * step;
  for (int k = 0; k < count; ++k) {
    t.push_back(now);
    if (chance(rng, 0.05))
      now -= static_cast<uint32_t>(uniform(rng, 1, 50)) * step;
    else if (chance(rng, 0.05))
      now += 600000u + static_cast<uint32_t>(uniform(rng, 0, 3)) * step;
    else
      now += step * static_cast<uint32_t>(chance(rng, 0.1) ? 2 : 1);
  }
  return t;
}

// State of one satellite between records, in raw counts rather than physical units. While up is
// false the satellite is left out of the records.
struct Track17 {
  uint8_t sv;
  bool up;
  int64_t range, phase, l2phase, rate, accel;
  int elevation, azimuth, snr, l2snr, code;
  uint8_t flags, status;
};

// Flag and status pairs: compact-coded ones, verbatim ones, and ones the compact byte cannot
// rebuild.
const uint8_t kFlags17[][2] = {{0xD0, 0}, {0xD1, 0}, {0xD9, 0}, {0xF9, 4}, {0xFD, 4}, {0xDB, 0},
                               {0xD1, 3}, {0x12, 0}, {0x00, 0}, {0x25, 4}, {0x53, 1}, {0x01, 0}};

// Moves a track by one record. The acceleration mostly stays the same and feeds the rate, which
// feeds the phases and range, so the differences of neighbouring records change smoothly apart
// from small noise and rare jumps. L2 phase follows at 60/77 of the rate, the GPS ratio of L2 to
// L1 frequency.
void stepTrack(Rng& rng, Track17& s) {
  if (chance(rng, 0.04)) s.up = !s.up;
  s.accel = chance(rng, 0.1) ? uniform(rng, -40, 40) : s.accel;
  s.rate += s.accel;
  s.phase += s.rate + uniform(rng, -3, 3);
  s.l2phase += s.rate * 60 / 77 + uniform(rng, -3, 3);
  s.range += s.rate / 2 + uniform(rng, -2, 2) + (chance(rng, 0.02) ? uniform(rng, -9000000, 9000000) : 0);
  if (chance(rng, 0.02)) s.phase += int64_t{1} << 44;  // beyond five difference bytes
  s.elevation = std::max(0, std::min(255, s.elevation + (chance(rng, 0.05) ? uniform(rng, -9, 9) : uniform(rng, -1, 1))));
  s.azimuth = std::max(0, std::min(255, s.azimuth + uniform(rng, -1, 1)));
  s.snr = std::max(0, std::min(255, s.snr + uniform(rng, -9, 9)));
  s.l2snr = std::max(0, std::min(255, s.l2snr + uniform(rng, -3, 9)));
  s.code = std::max(-32768, std::min(32767, s.code + uniform(rng, -200, 200)));
  if (chance(rng, 0.08)) {
    // The upper bound is the last index of the 12 pairs and must follow the table if it changes.
    const auto& fs = kFlags17[uniform(rng, 0, 11)];
    s.flags = fs[0];
    s.status = fs[1];
  }
}

urec17_sat_t sat17(const Track17& s, bool doppler) {
  urec17_sat_t o{};
  o.sv = s.sv;
  o.flags = s.flags;
  o.status = s.status;
  o.elevation = static_cast<uint16_t>(s.elevation);
  o.azimuth = static_cast<uint16_t>(2 * s.azimuth);
  o.l1_snr = s.snr * 0.25;
  // Doubled for SBAS to undo the halving in rawRecord17.
  o.pseudorange = std::ldexp(static_cast<double>(s.range), -7) * (sbas(s.sv) ? 2 : 1);
  o.l1_phase = std::ldexp(static_cast<double>(s.phase), -15);
  // The remainder keeps the count below 8000000 in size, within the 8388607 that three signed
  // bytes can hold.
  o.doppler = doppler ? std::ldexp(static_cast<double>(s.rate % 8000000), -6) : 0.0;
  if (s.flags & REC17_L2_PRESENT) {
    o.l2_snr = s.l2snr * 0.25;
    o.l2_phase = std::ldexp(static_cast<double>(s.l2phase), -15);
    o.l2_code_offset = std::ldexp(static_cast<double>(s.code), -8);
  }
  return o;
}

}  // namespace

std::vector<urec17_t> randomObservations17(uint32_t seed, int count) {
  Rng rng(seed);
  std::vector<Track17> tracks;
  // 125 falls in the range that sbas accepts, so the doubled range is exercised too.
  const uint8_t svs[] = {2, 5, 7, 9, 12, 14, 17, 20, 23, 25, 28, 31, 125, 40};
  for (uint8_t sv : svs) {
    Track17 s{sv, chance(rng, 0.7), uniform(rng, 150000000, 190000000) * 128LL,
              uniform(rng, -2000000000, 2000000000) * 16LL, uniform(rng, -200000000, 200000000) * 16LL,
              uniform(rng, -150000, 150000), 0, uniform(rng, 5, 90), uniform(rng, 0, 179),
              uniform(rng, 100, 200), uniform(rng, 80, 180), uniform(rng, -3000, 3000), 0xD1, 0};
    tracks.push_back(s);
  }
  std::vector<uint32_t> times = randomTimes(rng, count, 1000);
  // The count must stay within three signed bytes. From at most 4000000, moving by up to 500 a
  // record, it cannot pass 8388607 in fewer than 8777 records.
  int64_t clock = uniform(rng, -4000000, 4000000);
  std::vector<urec17_t> out;
  for (int k = 0; k < count; ++k) {
    urec17_t r{};
    r.time = times[k];
    clock += uniform(rng, -500, 500);
    r.clock = std::ldexp(static_cast<double>(clock), -19);
    const bool doppler = chance(rng, 0.03);  // the packer writes none; other writers might
    for (Track17& s : tracks) {
      // Hidden tracks move on as well, so a satellite that returns has changed by the whole gap
      // and not by one step.
      stepTrack(rng, s);
      if (s.up && r.sat_count < REC17_MAX_SATS) r.sat[r.sat_count++] = sat17(s, doppler);
    }
    out.push_back(r);
  }
  return out;
}

std::vector<urec11_t> randomPositions11(uint32_t seed, int count) {
  Rng rng(seed);
  std::vector<uint32_t> times = randomTimes(rng, count, 1000);
  int64_t raw[9];
  for (int64_t& v : raw) v = uniform(rng, -2000000000, 2000000000);
  raw[5] = uniform(rng, 0, 65535);
  int n = uniform(rng, 3, 12);
  uint8_t list2[REC11_MAX_SATS];
  for (uint8_t& v : list2) v = static_cast<uint8_t>(uniform(rng, 0, 40));
  uint8_t type = 4;
  std::vector<urec11_t> out;
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < 9; ++i) {
      // Entry 5 is the quality, an unsigned 16-bit count. It is redrawn now and then instead of
      // walked, which keeps it within 0 to 65535.
      if (i == 5) continue;
      raw[i] += uniform(rng, -20, 20) + (chance(rng, 0.03) ? uniform(rng, -100000000, 100000000) : 0);
    }
    if (chance(rng, 0.1)) raw[5] = uniform(rng, 0, 65535);
    if (chance(rng, 0.08)) n = uniform(rng, 0, REC11_MAX_SATS);
    if (chance(rng, 0.05)) type = static_cast<uint8_t>(uniform(rng, 0, 7));
    const int changes = chance(rng, 0.01) ? REC11_MAX_SATS : uniform(rng, 0, 2);
    // Changes are made in the full list, including entries beyond the current count, so they can
    // show up later when the count grows. Positions may repeat, so even the large case need not
    // touch every entry.
    for (int c = 0; c < changes; ++c) list2[uniform(rng, 0, REC11_MAX_SATS - 1)] = static_cast<uint8_t>(uniform(rng, 0, 255));
    urec11_t r{};
    const int exps[9] = {-31, -30, -12, -9, -17, -3, -44, -32, -21};
    double* fields[9] = {&r.latitude, &r.longitude, &r.height, &r.value4, &r.value5,
                         &r.quality, &r.value7, &r.value8, &r.value9};
    for (int i = 0; i < 9; ++i) *fields[i] = std::ldexp(static_cast<double>(raw[i]), exps[i]);
    r.time = times[k];
    r.position_type = type;
    r.count = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
      // Normally just the index. The rare overwrite below breaks that pattern in one place.
      r.list1[i] = static_cast<uint8_t>(i);
      r.list2[i] = list2[i];
    }
    if (n > 0 && chance(rng, 0.01)) r.list1[uniform(rng, 0, n - 1)] = static_cast<uint8_t>(uniform(rng, 0, 255));
    out.push_back(r);
  }
  return out;
}

std::vector<urec29_t> randomPositions29(uint32_t seed, int count) {
  Rng rng(seed);
  std::vector<uint32_t> times = randomTimes(rng, count, 1000);
  int64_t v[6] = {uniform(rng, -(1 << 30), 1 << 30) * 4096LL, uniform(rng, -(1 << 30), 1 << 30) * 4096LL,
                  uniform(rng, -(1 << 30), 1 << 30), uniform(rng, -(1 << 30), 1 << 30),
                  uniform(rng, -(1 << 30), 1 << 30), uniform(rng, -(1 << 30), 1 << 30)};
  int32_t v78[2] = {uniform(rng, -(1 << 22), 1 << 22), uniform(rng, -(1 << 22), 1 << 22)};
  int32_t shorts[7];
  for (int32_t& s : shorts) s = uniform(rng, -30000, 30000);
  int v16 = uniform(rng, 0, 4095);
  int32_t d[2] = {uniform(rng, -(1 << 22), 1 << 22), uniform(rng, -(1 << 22), 1 << 22)};
  // Carries the fields that persist from record to record. Changes go into base and each record is
  // copied from it, so a value stays until it is drawn again.
  urec29_t base{};
  base.word1 = 2200;
  base.count = static_cast<uint8_t>(uniform(rng, 1, 12));
  base.flags = 0x12;
  base.kind = 4;
  base.sublist.count = 3;
  base.sublist.tag = 5;
  for (int i = 0; i < 8; ++i) base.sublist.id[i] = static_cast<uint8_t>(i + 1);
  int64_t sub[8];
  for (int64_t& s : sub) s = uniform(rng, -100000, 100000);
  for (int i = 0; i < REC29_MAX_SATS; ++i)
    for (int b = 0; b < 3; ++b) base.sat[i][b] = static_cast<uint8_t>(uniform(rng, 0, 255));
  std::vector<urec29_t> out;
  for (int k = 0; k < count; ++k) {
    urec29_t r = base;
    r.time = times[k];
    if (k > 0 && times[k] < times[k - 1]) r.word1 = ++base.word1;
    for (int i = 0; i < 6; ++i) v[i] += uniform(rng, -30, 30) * (i < 2 ? 4096 : 1) + (chance(rng, 0.02) ? (1LL << 36) : 0);
    // Within 24 signed bits a float holds the count exactly, so the casts below lose nothing. The
    // same holds for d.
    for (int32_t& x : v78) x = std::max(-(1 << 23), std::min((1 << 23) - 1, x + uniform(rng, -50, 50)));
    for (int32_t& s : shorts) s = std::max(-32768, std::min(32767, s + uniform(rng, -3, 3) * (chance(rng, 0.05) ? 200 : 1)));
    if (chance(rng, 0.1)) v16 = uniform(rng, 0, 4095);
    for (int32_t& x : d) x = std::max(-(1 << 23), std::min((1 << 23) - 1, x + uniform(rng, -9, 9)));
    if (chance(rng, 0.05)) base.count = static_cast<uint8_t>(uniform(rng, 0, REC29_MAX_SATS));
    // The mask clears bits 0x02 and 0x10, then each is set with an even chance. This way both
    // optional groups are often present and often absent, independently of each other.
    if (chance(rng, 0.05)) base.flags = static_cast<uint8_t>(uniform(rng, 0, 255) & 0xED) | (chance(rng, 0.5) ? 0x02 : 0) | (chance(rng, 0.5) ? 0x10 : 0);
    if (chance(rng, 0.05)) base.kind = static_cast<uint8_t>(uniform(rng, 0, 8));
    if (chance(rng, 0.05)) base.byte7 = static_cast<uint8_t>(uniform(rng, 0, 255));
    if (chance(rng, 0.05)) base.count2 = static_cast<uint8_t>(uniform(rng, 0, REC29_RAW_MAX_SATS));
    if (chance(rng, 0.05)) base.group3_byte = static_cast<uint8_t>(uniform(rng, 0, 255));
    if (chance(rng, 0.05)) base.group4_byte = static_cast<uint8_t>(uniform(rng, 0, 255) & (chance(rng, 0.9) ? 0xFE : 0xFF));
    // 7 is the largest count, and 15 the largest tag, that putSublist can store.
    if (chance(rng, 0.05)) base.sublist.count = static_cast<uint8_t>(uniform(rng, 0, 7));
    if (chance(rng, 0.03)) base.sublist.tag = static_cast<uint8_t>(uniform(rng, 0, 15));
    // Ordinary steps stay within 300 units, but the rare factor takes them up to 30000000, which
    // needs four bytes. That makes the item widths vary within a sequence.
    for (int i = 0; i < 8; ++i) sub[i] += chance(rng, 0.3) ? uniform(rng, -300, 300) * (chance(rng, 0.1) ? 100000 : 1) : 0;
    for (int e = uniform(rng, 0, 2); e > 0; --e)
      base.sat[uniform(rng, 0, REC29_MAX_SATS - 1)][uniform(rng, 0, 2)] = static_cast<uint8_t>(uniform(rng, 0, 255));
    r = base;
    r.time = times[k];
    static const int kExp[6] = {-40, -39, -12, -21, -21, -21};
    for (int i = 0; i < 6; ++i) r.value[i] = std::ldexp(static_cast<double>(v[i]), kExp[i]);
    r.value7 = static_cast<float>(std::ldexp(static_cast<double>(v78[0]), -26));
    r.value8 = static_cast<float>(std::ldexp(static_cast<double>(v78[1]), -17));
    static const int kShortExp[7] = {-4, -4, -4, -11, -11, -11, -14};
    for (int i = 0; i < 7; ++i) r.value9_16[i] = static_cast<float>(std::ldexp(static_cast<double>(shorts[i]), kShortExp[i]));
    const double root = std::ldexp(static_cast<double>(v16), -11);
    r.value9_16[7] = static_cast<float>(root * root);
    r.group3_value = static_cast<float>(std::ldexp(static_cast<double>((k * 7) & 0xFFFF), -6));
    r.group4_value[0] = static_cast<float>(std::ldexp(static_cast<double>(d[0]), -16));
    r.group4_value[1] = static_cast<float>(std::ldexp(static_cast<double>(d[1]), -16));
    for (int i = 0; i < 8; ++i) r.sublist.value[i] = std::ldexp(static_cast<double>(sub[i]), -28);
    out.push_back(r);
  }
  return out;
}

std::vector<urec25_t> randomMessages25(uint32_t seed, int count) {
  Rng rng(seed);
  // A pool of messages per number, so that numbers repeat their messages.
  const uint8_t numbers[] = {1, 2, 3, 17, 40, 61, 62, 63};
  uint8_t pool[8][24][28];
  for (auto& forNumber : pool)
    for (auto& m : forNumber)
      for (uint8_t& b : m) b = static_cast<uint8_t>(uniform(rng, 0, 255));
  for (int n = 0; n < 8; ++n)
    for (auto& m : pool[n]) {
      // The number occupies the upper six bits and the random lower two are kept: 17 gives 68 to
      // 71. Of the last byte only the top two bits stay, so the low bits are zero until the
      // generator sets one on purpose.
      m[0] = static_cast<uint8_t>(numbers[n] << 2 | (m[0] & 3));
      m[27] &= 0xC0;
    }
  // Starts 100 to 3000 s before the end of the week, so that the rollover comes early in the
  // sequence.
  uint32_t t = 604800 - static_cast<uint32_t>(uniform(rng, 100, 3000));
  uint16_t week = 2200;
  std::vector<urec25_t> out;
  for (int k = 0; k < count; ++k) {
    urec25_t r{};
    r.dword4 = t;
    r.word8 = week;
    r.byte10 = static_cast<uint8_t>(uniform(rng, 0, 3));
    const int n = uniform(rng, 0, 7);
    // The first number draws from all 24 of its messages, the others from their first 6, so those
    // repeat much sooner.
    std::memcpy(r.bytes11, pool[n][uniform(rng, 0, n == 0 ? 23 : 5)], 28);
    if (chance(rng, 0.03)) r.bytes11[27] |= 0x01;  // low bits the ring does not compare
    out.push_back(r);
    t += static_cast<uint32_t>(uniform(rng, 6, 30));
    if (chance(rng, 0.03)) t -= static_cast<uint32_t>(uniform(rng, 30, 60));
    if (chance(rng, 0.02)) t += 70000;
    // Seconds wrap at one week: 604790 + 20 becomes 10 and the week goes up by one. A jump of
    // 70000 crosses the limit at most once, so one subtraction is enough.
    if (t >= 604800) {
      t -= 604800;
      ++week;
    }
  }
  return out;
}

std::vector<urec40_t> randomItems40(uint32_t seed, int count) {
  Rng rng(seed);
  // Has 15 entries, like values, which is why items stops at 15. Kinds 7 and 8, the one-byte ones
  // of rawRecord40, do not occur here.
  const uint8_t kinds[] = {1, 2, 3, 4, 5, 6, 9, 10, 12, 15, 20, 33, 64, 100, 127};
  int16_t values[15];
  for (int16_t& v : values) v = static_cast<int16_t>(uniform(rng, -30000, 30000));
  uint16_t a = static_cast<uint16_t>(uniform(rng, 0, 65535));
  uint32_t t = static_cast<uint32_t>(uniform(rng, 0, 1 << 30)), step = 1000;
  int items = 10;
  std::vector<urec40_t> out;
  for (int k = 0; k < count; ++k) {
    urec40_t r{};
    r.word4 = a;
    r.dword6 = t;
    if (chance(rng, 0.01) && items < 15) ++items;  // items that disappear are in the hand cases
    for (int i = 0; i < items; ++i) {
      values[i] = static_cast<int16_t>(values[i] + (chance(rng, 0.2) ? uniform(rng, -5, 4) : 0) +
                                       (chance(rng, 0.02) ? uniform(rng, -300, 300) : 0));
      // Inverse of the scaling in rawRecord40: a count of 1234 becomes 12.34, or stays 1234 for
      // kind 6.
      r.item[r.count++] = {kinds[i], kinds[i] == 6 ? values[i] : values[i] / 100.0};
    }
    out.push_back(r);
    a = static_cast<uint16_t>(a + (chance(rng, 0.8) ? uniform(rng, 0, 1) : uniform(rng, 2, 9)));
    t += step + (chance(rng, 0.7) ? static_cast<uint32_t>(uniform(rng, 0, 31)) : 0);
    if (chance(rng, 0.05)) t -= 5000;
  }
  return out;
}

// ---- encoder stand-in and reader ----

namespace {

// Indexes lastKey_. Type 40 has no entry because its encoder takes no key flag.
enum Family { F11, F17, F25, F29 };

uint32_t be32(const Bytes& r, size_t at) {
  return static_cast<uint32_t>(r[at] << 24 | r[at + 1] << 16 | r[at + 2] << 8 | r[at + 3]);
}

}  // namespace

CodecEncoder::CodecEncoder() : rec25(std::make_unique<rec25_state_t>()) {
  rec17_reset(&rec17);
  rec11_reset(&rec11);
  rec29_reset(&rec29);
  rec40_reset(&rec40);
  rec25_reset(rec25.get());
  // The highest possible value makes any smaller first time count as a step back, so the first
  // record of each family is a key.
  for (uint32_t& t : lastKey_) t = 0xFFFFFFFFu;
}

// A key is due when time goes back or 600000 ms have passed since the last key, not since the last
// record: after a key at 345600000, 346199000 is not due and 346200000 is. A true answer also
// stores the new key time, so call it once per record.
bool CodecEncoder::keyDue(int family, uint32_t t) {
  uint32_t& last = lastKey_[family];
  if (!(t < last || t - last >= 600000u)) return false;
  last = t;
  return true;
}

// The type is in byte 2, so a record needs at least three bytes. Types 17 and 117 share one state
// and one key time, as they differ only in length. Types without an encoder come back unchanged
// and touch no state.
Bytes CodecEncoder::encode(const Bytes& record) {
  uint8_t out[REC_MAX_LEN];
  uint16_t n = 0;
  const uint16_t len = static_cast<uint16_t>(record.size());
  switch (record[2]) {
    case 17:
    case 117:
      n = rec17_encode(&rec17, record.data(), len, out, sizeof out, keyDue(F17, be32(record, 3)));
      break;
    case 11:
      n = rec11_encode(&rec11, record.data(), len, out, sizeof out, keyDue(F11, be32(record, 37)));
      break;
    case 29:
      n = rec29_encode(&rec29, record.data(), len, out, sizeof out, keyDue(F29, be32(record, 7)));
      break;
    case 25:
      // Type 25 carries seconds, while keyDue works in milliseconds.
      n = rec25_encode(rec25.get(), record.data(), out, keyDue(F25, be32(record, 4) * 1000u));
      break;
    case 40:
      n = rec40_encode(&rec40, record.data(), out, sizeof out);
      break;
    default:
      return record;
  }
  return Bytes(out, out + n);
}

std::vector<Bytes> codecEncodeAll(const std::vector<Bytes>& records) {
  CodecEncoder enc;
  std::vector<Bytes> out;
  for (const Bytes& r : records) out.push_back(enc.encode(r));
  return out;
}

CodecReader::CodecReader() : ctx(std::make_unique<j01_expand_t>()) {
  expand_init(ctx.get());
  const size_t sizes[][2] = {{SLOT_HEADER, sizeof(urec_header_t)}, {SLOT_REC11, sizeof(urec11_t)},
                             {SLOT_REC17, sizeof(urec17_t)},      {SLOT_REC25, sizeof(urec25_t)},
                             {SLOT_REC29, sizeof(urec29_t)},      {SLOT_REC40, sizeof(urec40_t)}};
  // The context only borrows these buffers. They must not be resized after their addresses have
  // been handed over, and they have to live as long as the context is used.
  buffers_.resize(SLOT_COUNT);
  for (const auto& s : sizes) {
    buffers_[s[0]].assign(s[1], 0);
    ctx->rec_slots[s[0]] = buffers_[s[0]].data();
  }
}

// Expands one record with the state left by earlier calls. The record must fit raw_rec. A bad
// length still returns the expanded bytes, so check err to tell it from success; other errors
// return nothing. err may be null.
Bytes CodecReader::expand(const Bytes& record, uint8_t* err, bool stripped) {
  std::memset(&ctx->raw_rec, 0, sizeof ctx->raw_rec);
  std::memcpy(ctx->raw_rec.data, record.data(), record.size());
  ctx->raw_rec.fill = static_cast<uint16_t>(record.size());
  ctx->block_format = stripped ? BLOCK_BZIP2_STRIPPED : BLOCK_NONE;
  uint16_t type = 0;
  uint8_t e = 0;
  expand_record(ctx.get(), record[2], &type, &e);
  if (err) *err = e;
  if (e != J01_OK && e != J01_BAD_LENGTH) return Bytes();
  return Bytes(ctx->work_rec.data, ctx->work_rec.data + ctx->work_rec.fill);
}
