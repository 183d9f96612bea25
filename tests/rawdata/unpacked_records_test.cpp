/*
 * Tests the unpackers that turn framed binary records into fixed structures. A test writes a
 * payload field by field with RawFields, frames it with rawRecord, wraps it with recBuf and calls
 * the unpacker with a table of output slots. It then compares the returned length, the common
 * header and the fields with the values written. A positive result is the length of the unpacked
 * form, which differs from the size on the wire; 0 means no output and UNPACK_BAD_FORMAT a refused
 * record. The unpackers of records 17 and 27 also take a pair holding the previous record, and the
 * tests give them a fresh, zeroed one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "rawdata/unpack_support.h"
#include "rawdata/unpackers.h"
#include "tests/support/raw_record_fields.h"

namespace {

// A slot table with a header and one structure.
struct Slots {
  urec_header_t header{};
  void* table[SLOT_COUNT] = {};
  // The table points into this same object, so a copied Slots would still write to the header of
  // the original.
  Slots() { table[SLOT_HEADER] = &header; }
  template <class T>
  void set(urec_slot_t slot, T* rec) {
    table[slot] = rec;
  }
  // The high length byte counts only for the types listed; in other records len_hi holds a
  // sub-type and must stay out of the sum. A length of 1173 is len_hi 4 and len_lo 149.
  uint16_t length() const {
    bool high = header.type == 12 || header.type == 17 || header.type == 27 ||
                header.type == 29 || header.type == 98 || header.type == 99;
    return static_cast<uint16_t>(header.len_lo + (high ? 256 * header.len_hi : 0));
  }
};

// Record 11 with five satellites; `precision` adds the two fine bytes of latitude, longitude.
Bytes record11(bool precision) {
  RawFields f;
  // The arguments are the value, its width in bytes and the power of two of one unit: 0.25 in
  // units of 2^-31 is stored as 536870912.
  f.scaled(0.25, 4, -31).scaled(-0.5, 4, -30).scaled(123.5, 4, -12).scaled(1.5, 4, -9);
  f.scaled(-2.25, 4, -17).scaled(3.375, 2, -3).scaled(std::ldexp(1.0, -20), 4, -44);
  f.scaled(-0.125, 4, -32).scaled(10.5, 4, -21).be(345600123, 4).u8(0x0C).u8(5);
  f.raw({1, 2, 3, 4, 5}).raw({10, 20, 30, 40, 50});
  if (precision) f.be(-3, 1).be(5, 1);
  return rawRecord(11, f.bytes());
}

TEST(UnpackRecord11, FieldsScalesAndLists) {
  Slots s;
  urec11_t r;
  s.set(SLOT_REC11, &r);
  Bytes frame = record11(false);
  // The payload is 50 bytes: 38 of scaled values and time, type and count, and two lists of five.
  // The frame adds three bytes before it and three after.
  ASSERT_EQ(frame.size(), 56u);
  rec_buf_t rec = recBuf(frame);
  // The unpacked length is that of the whole structure. It stays 92 with the precision bytes, and
  // it does not shrink when the lists are partly filled.
  EXPECT_EQ(unpack_rec11(&rec, s.table), 92);
  EXPECT_EQ(s.header.start, 0x74);
  EXPECT_EQ(s.header.len_lo, 92);
  EXPECT_EQ(s.header.len_hi, 0);  // sub-type
  EXPECT_EQ(s.header.type, 11);
  EXPECT_EQ(r.latitude, 0.25);
  EXPECT_EQ(r.longitude, -0.5);
  EXPECT_EQ(r.height, 123.5);
  EXPECT_EQ(r.value4, 1.5);
  EXPECT_EQ(r.value5, -2.25);
  EXPECT_EQ(r.quality, 3.375);
  EXPECT_EQ(r.value7, std::ldexp(1.0, -20));
  EXPECT_EQ(r.value8, -0.125);
  EXPECT_EQ(r.value9, 10.5);
  EXPECT_EQ(r.time, 345600123u);
  EXPECT_EQ(r.position_type, 0x0C);
  ASSERT_EQ(r.count, 5);
  const uint8_t list1[] = {1, 2, 3, 4, 5}, list2[] = {10, 20, 30, 40, 50};
  EXPECT_EQ(std::memcmp(r.list1, list1, 5), 0);
  EXPECT_EQ(std::memcmp(r.list2, list2, 5), 0);
}

TEST(UnpackRecord11, PrecisionBytesRefineLatitudeAndLongitude) {
  Slots s;
  urec11_t r;
  s.set(SLOT_REC11, &r);
  Bytes frame = record11(true);
  ASSERT_EQ(frame.size(), 58u);
  rec_buf_t rec = recBuf(frame);
  EXPECT_EQ(unpack_rec11(&rec, s.table), 92);
  // Each signed extra byte continues its value eight bits further down. The latitude unit 2^-31
  // becomes 2^-39 and the longitude unit 2^-30 becomes 2^-38.
  EXPECT_EQ(r.latitude, 0.25 - 3 * std::ldexp(1.0, -39));
  EXPECT_EQ(r.longitude, -0.5 + 5 * std::ldexp(1.0, -38));
}

TEST(UnpackRecord11, RefusedRecordsLeaveTheStructureAlone) {
  // 33 satellites exceed the lists' room; a record cut inside its lists runs past the checksum.
  RawFields many;
  // The two lists are present in full, 2 * 33 bytes, so the count alone is the reason to refuse
  // this record.
  many.zeros(38).u8(0).u8(33).zeros(66);
  Bytes cut = record11(false);
  cut.erase(cut.begin() + 50, cut.begin() + 53);  // three list bytes gone
  // The shortened payload is framed anew, so its length and checksum agree and the unpacker itself
  // has to notice that the count asks for more than is there.
  cut = rawRecord(11, Bytes(cut.begin() + 3, cut.end() - 3));
  for (const Bytes& frame : {rawRecord(11, many.bytes()), cut, rawRecord(11, {1, 2, 3})}) {
    Slots s;
    urec11_t r;
    // The pattern makes a write visible: count must still read 0xAB after the refusal, and the
    // header must still be zero.
    std::memset(&r, 0xAB, sizeof(r));
    s.set(SLOT_REC11, &r);
    rec_buf_t rec = recBuf(frame);
    EXPECT_EQ(unpack_rec11(&rec, s.table), UNPACK_BAD_FORMAT);
    EXPECT_EQ(r.count, 0xAB);
    EXPECT_EQ(s.header.start, 0);
  }
}

TEST(Unpackers, NullSlotGivesNoOutputAndTouchesNothing) {
  Slots s;  // only the header is set
  rec_buf_t rec = recBuf(record11(false));
  EXPECT_EQ(unpack_rec11(&rec, s.table), 0);
  // 185 bytes is the full payload of a record 21, so the result of 0 comes from the empty slot and
  // not from a wrong length.
  rec_buf_t r21 = recBuf(rawRecord(21, Bytes(185, 1)));
  EXPECT_EQ(unpack_rec21(&r21, s.table), 0);
  EXPECT_EQ(s.header.start, 0);
}

// ---- Record 17 ----

struct Sat17 {
  // Azimuth is stored halved and strength in quarters: 100 reads back as 200 and 170 as 42.5.
  uint8_t sv, flags, status_raw, elevation, azimuth_half, snr_quarters;
  double pseudorange_units;  // raw value × 2^-7
  double l1_phase, doppler;
  double l2_snr, l2_phase, l2_offset;
};

// An entry takes 20 bytes, and 9 more when bit 0 of the flags announces the L2 group. The constant
// 0xEE fills a byte that no checked field shows.
void put_sat17(RawFields* f, const Sat17& s) {
  f->u8(s.sv).u8(s.flags).u8(s.status_raw).u8(s.elevation).u8(s.azimuth_half).u8(s.snr_quarters);
  f->scaled(s.pseudorange_units, 4, -7).scaled(s.l1_phase, 6, -15).scaled(s.doppler, 3, -6).u8(0xEE);
  if (s.flags & 1) f->u8(static_cast<unsigned>(s.l2_snr * 4)).scaled(s.l2_phase, 6, -15).scaled(s.l2_offset, 2, -8);
}

// The record states no number of satellites. The unpacker has to find it by walking the entries up
// to the checksum, using the flags of each to know its size.
Bytes record17(double time, double clock, const std::vector<Sat17>& sats) {
  RawFields f;
  f.scaled(time, 4, 0).scaled(clock, 3, -19);
  for (const Sat17& s : sats) put_sat17(&f, s);
  return rawRecord(17, f.bytes());
}

TEST(UnpackRecord17, SatelliteEntriesWithAndWithoutL2) {
  auto prev = std::make_unique<urec17_pair_t>();
  Slots s;
  auto r = std::make_unique<urec17_t>();
  s.set(SLOT_REC17, r.get());
  // 20000000.5 m is 2560000064 units of 2^-7, more than a signed 32-bit integer holds, so the
  // range must be read as unsigned.
  Sat17 a{5, 0x10, 0xF3, 45, 100, 170, 20000000.5, -123456.25, -812.5, 0, 0, 0};
  Sat17 b{12, 0x11, 0x02, 7, 179, 3, 21000000.0078125, 98765.5, 640.25, 41.75, -5000.125, -3.5};
  rec_buf_t rec = recBuf(record17(518400000, -0.75, {a, b}));
  // The unpacked length is 21 fixed bytes, 48 for each satellite and 24 more for the one with L2
  // data, 141 in all.
  EXPECT_EQ(unpack_rec17(&rec, s.table, prev.get()), 21 + 48 * 2 + 24);
  EXPECT_EQ(s.length(), 21 + 48 * 2 + 24);
  EXPECT_EQ(s.header.type, 17);
  EXPECT_EQ(r->time, 518400000.0);
  EXPECT_EQ(r->clock, -0.75);
  ASSERT_EQ(r->sat_count, 2);
  const urec17_sat_t& e = r->sat[0];
  EXPECT_EQ(e.sv, 5);
  EXPECT_EQ(e.flags, 0x10);
  EXPECT_EQ(e.status, 0x83);  // low 4 bits; bit 7: no previous record to derive a Doppler
  EXPECT_EQ(e.mark, 3);
  EXPECT_EQ(e.elevation, 45);
  EXPECT_EQ(e.azimuth, 200);
  EXPECT_EQ(e.l1_snr, 42.5);
  EXPECT_EQ(e.pseudorange, 20000000.5);
  EXPECT_EQ(e.l1_phase, -123456.25);
  EXPECT_EQ(e.doppler, -812.5);  // its own Doppler stays
  EXPECT_EQ(e.reserved, 0.0);
  EXPECT_EQ(e.l2_snr, 0.0);
  EXPECT_EQ(e.l2_phase, 0.0);
  const urec17_sat_t& g = r->sat[1];
  EXPECT_EQ(g.pseudorange, 21000000.0078125);
  EXPECT_EQ(g.l2_snr, 41.75);
  EXPECT_EQ(g.l2_phase, -5000.125);
  EXPECT_EQ(g.l2_code_offset, -3.5);
  EXPECT_EQ(g.spare, 0.0);
}

// The numbers on both sides of each boundary are tried. Four bytes in units of 1/128 m end at
// 33554432 m, less than the distance to a geostationary satellite; doubling the unit raises the
// limit to 67108864 m.
TEST(UnpackRecord17, PseudorangeIsDoubledForSatellites120To138) {
  const struct {
    uint8_t sv;
    double factor;
  } cases[] = {{119, 1}, {120, 2}, {131, 2}, {138, 2}, {139, 1}};
  for (const auto& c : cases) {
    auto prev = std::make_unique<urec17_pair_t>();
    Slots s;
    auto r = std::make_unique<urec17_t>();
    s.set(SLOT_REC17, r.get());
    Sat17 sat{c.sv, 0x10, 0, 0, 0, 0, 12345678.25, 0, 0, 0, 0, 0};
    rec_buf_t rec = recBuf(record17(1000, 0, {sat}));
    ASSERT_GT(unpack_rec17(&rec, s.table, prev.get()), 0);
    EXPECT_EQ(r->sat[0].pseudorange, 12345678.25 * c.factor) << int(c.sv);
  }
}

TEST(UnpackRecord17, BlocksMustFitBeforeTheChecksumAndTheRoom) {
  Sat17 l2{3, 0x11, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  Bytes partial = record17(1000, 0, {l2});
  // Two payload bytes go along with the three closing frame bytes. That removes the L2 code offset
  // while the flags still promise it.
  partial = rawRecord(17, Bytes(partial.begin() + 3, partial.end() - 5));  // L2 group cut short
  // 24 entries fill the structure; a long record (type 117 as rebuilt) with 25 is refused.
  std::vector<Sat17> many(25, Sat17{1, 0x10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  // A payload of 7 + 25 * 20 = 507 bytes does not fit a one-byte length, so this also takes the
  // path for long records. The entries are sound, and one too many is the reason to refuse them.
  Bytes long25 = record17(1000, 0, many);
  std::vector<Sat17> full(24, many[0]);
  Bytes long24 = record17(1000, 0, full);
  const struct {
    const Bytes* frame;
    int16_t expected;
  } cases[] = {{&partial, UNPACK_BAD_FORMAT}, {&long25, UNPACK_BAD_FORMAT}, {&long24, 21 + 48 * 24}};
  // Previous record, slots and structure are new for each case, so that a refused record cannot
  // influence the next one.
  for (const auto& c : cases) {
    auto prev = std::make_unique<urec17_pair_t>();
    Slots s;
    auto r = std::make_unique<urec17_t>();
    s.set(SLOT_REC17, r.get());
    rec_buf_t rec = recBuf(*c.frame);
    EXPECT_EQ(unpack_rec17(&rec, s.table, prev.get()), c.expected) << c.frame->size();
  }
}

// ---- Record 27 ----

struct Sig27 {
  uint8_t type, byte2;
  uint16_t strength;
  int64_t range_units;  // first signal: unsigned; later: signed, 2 or 3 bytes (by ext bit 0)
  double phase;
  uint8_t lock, flags, ext;
  double doppler;
};

// Writes the nested form of record 27: a header with optional parts, then for each satellite a
// block followed by its signal blocks. The length byte that opens each of them counts itself. The
// signal count inside a satellite block comes from the caller, so a test can make it disagree with
// the signals that follow.
Bytes record27(uint16_t week, double time, double clock, uint8_t flags, const Bytes& optional,
               const std::vector<std::pair<Bytes, std::vector<Sig27>>>& sats) {
  RawFields f;
  // The fixed part has 12 bytes: the length byte, week 2, time 4, clock 3, satellite count 1 and
  // flags 1.
  f.u8(12 + optional.size()).be(week, 2).scaled(time, 4, 0).scaled(clock, 3, -19);
  f.u8(sats.size()).u8(flags).raw(optional);
  for (const auto& sat : sats) {
    f.u8(8).raw(sat.first);  // number, system, channel, count, bytes 5, 6, 7
    for (size_t j = 0; j < sat.second.size(); ++j) {
      const Sig27& g = sat.second[j];
      RawFields b;
      b.u8(g.type).u8(g.byte2).be(g.strength, 2);
      // A later signal has a third range byte only if the flags announce the ext byte and bit 0 of
      // that byte is set.
      bool high = j > 0 && (g.flags & 0x80) && (g.ext & 1);
      // The first signal has a full four-byte range, later ones the low 16 bits of a signed
      // difference. The third byte follows at the end of the block, after the Doppler: 7680064 is
      // 0x753040, written as 0x3040 here and 0x75 there.
      b.be(j == 0 ? g.range_units : g.range_units & 0xFFFF, j == 0 ? 4 : 2);
      b.scaled(g.phase, 6, -15).u8(g.lock).u8(g.flags);
      if (g.flags & 0x80) b.u8(g.ext);
      if (g.flags & 0x04) b.scaled(g.doppler, 3, -8);
      if (high) b.be(g.range_units >> 16, 1);
      f.u8(b.size() + 1).raw(b.bytes());
    }
  }
  return rawRecord(27, f.bytes());
}

// A sub-list: tag 5, items (id 1, 0.5 in 4 bytes) and (id 9, -2.25 in 2 bytes... as 4 bytes).
Bytes sublist27() {
  RawFields f;
  f.u8(0x25);  // count 2, tag 5
  // The high half of this byte is the width of the value and the low half its id, so 0x41 is four
  // bytes for id 1 and 0x59 below is five bytes for id 9.
  f.u8(0x41).scaled(0.5, 4, -28);
  // In units of 2^-28 this is -8192; the sign has to be extended from the fifth byte.
  f.u8(0x59).scaled(-0.000030517578125, 5, -28);  // -2^-15 in 5 bytes
  Bytes body = f.bytes();
  // The length counts its own byte: 12 bytes of content give 13.
  body.insert(body.begin(), static_cast<uint8_t>(body.size() + 1));
  return body;
}

TEST(UnpackRecord27, HeaderSubListSatellitesAndSignals) {
  RawFields opt;
  // The optional parts have to be in this order. Bit 0x20 of the header flags announces the
  // sub-list, which comes last.
  opt.scaled(-1.5, 3, -22).u8(0x77).raw(sublist27());
  Sig27 l1{0, 1, 0x1234, 2560000064LL, 1000.5, 7, 0x04, 0, -1234.5};     // 20000000.5 m
  Sig27 l2{1, 3, 0x0042, -320, -77.25, 8, 0x80, 0x00, 0};                // -1.25 m relative
  Sig27 l5{2, 4, 0x0001, 7680064, 3.0, 9, 0x84, 0x01, 12.25};            // +30000.25 m relative
  Sig27 sbas{0, 0, 0x0100, 1280000064LL, -5.5, 1, 0x00, 0, 0};           // 20000001 m, 2^-6 units
  auto prev = std::make_unique<urec27_pair_t>();
  Slots s;
  auto r = std::make_unique<urec27_t>();
  s.set(SLOT_REC27, r.get());
  Bytes frame = record27(2345, 302400500, 0.25, 0x32, opt.bytes(),
                         {{{17, 0, 0, 3, 0x11, 0x22, 0x33}, {l1, l2, l5}},
                          {{131, 1, 0, 1, 0, 0, 0}, {sbas}}});
  rec_buf_t rec = recBuf(frame);
  // The terms are the common header, the record header, the sub-list with 9 bytes per item, and
  // for each satellite 10 bytes plus its signals. A later signal takes 28 bytes, one more than the
  // first. The sum is 177.
  int16_t expected = 4 + 22 + (3 + 9 * 2) + (10 + 27 + 28 + 28) + (10 + 27);
  EXPECT_EQ(unpack_rec27(&rec, s.table, prev.get(), 27, 1), expected);
  EXPECT_EQ(s.length(), expected);
  EXPECT_EQ(s.header.type, 27);
  EXPECT_EQ(r->header_length, 22);
  EXPECT_EQ(r->week, 2345);
  EXPECT_EQ(r->time, 302400500.0);
  EXPECT_EQ(r->clock, 0.25f);
  EXPECT_EQ(r->flags, 0x32);
  EXPECT_EQ(r->field3, -1.5f);
  EXPECT_EQ(r->field1, 0x77);
  EXPECT_EQ(r->sublist.group_length, 21);
  EXPECT_EQ(r->sublist.tag, 5);
  ASSERT_EQ(r->sublist.count, 2);
  EXPECT_EQ(r->sublist.id[0], 1);
  EXPECT_EQ(r->sublist.value[0], 0.5);
  EXPECT_EQ(r->sublist.id[1], 9);
  EXPECT_EQ(r->sublist.value[1], -0.000030517578125);
  ASSERT_EQ(r->sat_count, 2);
  const urec27_sat_t& g = r->sat[0];
  EXPECT_EQ(g.length, 10);
  EXPECT_EQ(g.sv, 17);
  EXPECT_EQ(g.signal_count, 3);
  EXPECT_EQ(g.byte5, 0x11);
  // This byte comes back doubled, 0x22 as 0x44, while its two neighbours are copied unchanged.
  EXPECT_EQ(g.byte6, 0x44);
  EXPECT_EQ(g.byte7, 0x33);
  EXPECT_EQ(g.sig[0].length, 27);
  EXPECT_EQ(g.sig[0].type, 0);
  EXPECT_EQ(g.sig[0].byte2, 1);
  EXPECT_EQ(g.sig[0].strength, 0x1234);
  EXPECT_EQ(g.sig[0].range, 20000000.5);
  EXPECT_EQ(g.sig[0].phase, 1000.5);
  EXPECT_EQ(g.sig[0].doppler, -1234.5f);
  EXPECT_EQ(g.sig[0].lock, 7);
  EXPECT_EQ(g.sig[1].length, 28);
  // Later ranges are differences from the first signal in units of 1/256 m: -320 gives -1.25 m.
  // The result is the absolute range.
  EXPECT_EQ(g.sig[1].range, 20000000.5 - 1.25);
  EXPECT_EQ(g.sig[1].doppler, 0.0f);  // no Doppler in the record
  EXPECT_EQ(g.sig[2].range, 20000000.5 + 30000.25);
  EXPECT_EQ(g.sig[2].ext, 1);
  EXPECT_EQ(g.sig[2].doppler, 12.25f);
  // System 1 counts the range in 1/64 m, so 1280000064 units are 20000001 m. In the unit of system
  // 0 it would be half of that.
  EXPECT_EQ(r->sat[1].sig[0].range, 20000001.0);
}

TEST(UnpackRecord27, CountsBeyondTheStructureAreRefused) {
  Sig27 sig{0, 0, 0, 1, 0, 0, 0, 0, 0};
  std::vector<std::pair<Bytes, std::vector<Sig27>>> sats33(33, {{1, 0, 0, 1, 0, 0, 0}, {sig}});
  Bytes seven = {1, 0, 0, 7, 0, 0, 0};  // signal count 7
  // In order: too many satellites, too many signals, a sub-list whose length covers only its own
  // byte, and a satellite that promises two signals but has one. The frames themselves are intact.
  const Bytes frames[] = {
      record27(1, 0, 0, 0, {}, sats33),
      record27(1, 0, 0, 0, {}, {{seven, std::vector<Sig27>(7, sig)}}),
      record27(1, 0, 0, 0x20, {0x01}, {}),                       // sub-list length byte 1
      record27(1, 0, 0, 0, {}, {{{1, 0, 0, 2, 0, 0, 0}, {sig}}}),  // second signal missing
  };
  for (const Bytes& frame : frames) {
    auto prev = std::make_unique<urec27_pair_t>();
    Slots s;
    auto r = std::make_unique<urec27_t>();
    s.set(SLOT_REC27, r.get());
    rec_buf_t rec = recBuf(frame);
    EXPECT_EQ(unpack_rec27(&rec, s.table, prev.get(), 27, 3), UNPACK_BAD_FORMAT);
    // A refused record must not become the previous one, or the next record would be compared with
    // half-read data.
    EXPECT_EQ(prev->prev.sat_count, 0);  // the previous record did not move on
  }
}

TEST(UnpackRecord27, NullSlotLeavesThePreviousRecord) {
  auto prev = std::make_unique<urec27_pair_t>();
  Slots s;
  // The time of 5000 is there to be noticed: had the record been stored as the previous one in
  // spite of the empty slot, the check below would not find 0.
  rec_buf_t rec = recBuf(record27(1, 5000, 0, 0, {}, {{{1, 0, 0, 0, 0, 0, 0}, {}}}));
  EXPECT_EQ(unpack_rec27(&rec, s.table, prev.get(), 27, 3), 0);
  EXPECT_EQ(prev->prev.time, 0.0);
}

TEST(Record27Range, UnitsBySystemAndSignal) {
  const uint8_t first[4] = {0x00, 0x00, 0x01, 0x00};  // 256
  const uint8_t later2[2] = {0xFF, 0x00};             // -256
  const uint8_t later3[3] = {0x01, 0x00, 0x00};       // 65536
  // For a first signal 256 units are 2 m in systems 0 and 2, at 1/128 m, and 4 m in system 1, at
  // 1/64 m. Later signals use 1/256 m, in system 1 as well: -256 takes 1 m off the base and 65536
  // adds 256 m.
  EXPECT_EQ(rec27_get_range(first, 4, 0, true, 0), 2.0);
  EXPECT_EQ(rec27_get_range(first, 4, 1, true, 0), 4.0);
  EXPECT_EQ(rec27_get_range(first, 4, 2, true, 0), 2.0);
  EXPECT_EQ(rec27_get_range(later2, 2, 0, false, 100.0), 99.0);
  EXPECT_EQ(rec27_get_range(later3, 3, 1, false, 100.0), 356.0);
}

// ---- Records 15, 16, 21, 28 ----

TEST(UnpackRecord15, DoublesIntegersAndTail) {
  RawFields f;
  for (int i = 0; i < 11; ++i) f.f64(std::ldexp(1.0 + i, -30 + i));
  f.be(-18, 2).be(2200, 2).be(405504, 4).raw({1, 2, 3, 4, 5, 6, 7, 8});
  Slots s;
  urec15_t r;
  s.set(SLOT_REC15, &r);
  rec_buf_t rec = recBuf(rawRecord(15, f.bytes()));
  // The three integers are widened to doubles, so 104 payload bytes grow to 14 * 8 + 8, and the
  // header adds 4.
  EXPECT_EQ(unpack_rec15(&rec, s.table), 124);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(r.value[i], std::ldexp(1.0 + i, -30 + i)) << i;
  EXPECT_EQ(r.value[11], -18.0);
  EXPECT_EQ(r.value[12], 2200.0);
  EXPECT_EQ(r.value[13], 405504.0);
  EXPECT_EQ(r.tail[0], 1);
  EXPECT_EQ(r.tail[7], 8);
  // One byte less must be refused, though just the tail is affected.
  rec_buf_t short15 = recBuf(rawRecord(15, Bytes(f.bytes().begin(), f.bytes().end() - 1)));
  EXPECT_EQ(unpack_rec15(&short15, s.table), UNPACK_BAD_FORMAT);
}

TEST(UnpackRecord16, TextAndSubType) {
  Slots s;
  urec16_t r;
  s.set(SLOT_REC16, &r);
  rec_buf_t rec = recBuf(rawRecord(16, {9, 'H', 'i', '!'}));
  // Four header bytes and three characters. The first payload byte is not text; it goes to len_hi
  // as the sub-type.
  EXPECT_EQ(unpack_rec16(&rec, s.table), 7);  // L - 3
  EXPECT_EQ(s.header.len_hi, 9);
  EXPECT_EQ(std::memcmp(r.text, "Hi!", 3), 0);
  // The structure was not cleared beforehand, so this zero after the text has to come from the
  // unpacker.
  EXPECT_EQ(r.text[3], 0);
}

TEST(UnpackRecord21, EphemerisFields) {
  RawFields f;
  f.u8(23).be(2200, 2).be(0x3FF, 2).u8(6).u8(0x55).be(100, 4).be(200, 4).be(300, 4);
  // Each value is its index plus one half, so a field read from the wrong place shows which one it
  // got: sqrt_a is value 10 and idot value 18.
  for (int i = 0; i < 19; ++i) f.f64(i + 0.5);
  f.be(0x17, 4).raw({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  Slots s;
  urec21_t r;
  s.set(SLOT_REC21, &r);
  rec_buf_t rec = recBuf(rawRecord(21, f.bytes()));
  // The header has 4 bytes and the payload 185; the remaining one is the zero field, which the
  // record does not contain.
  EXPECT_EQ(unpack_rec21(&rec, s.table), 190);
  EXPECT_EQ(r.sv, 23);
  EXPECT_EQ(r.zero, 0);
  EXPECT_EQ(r.week, 2200);
  EXPECT_EQ(r.iodc, 0x3FF);
  EXPECT_EQ(r.iode, 0x55);
  EXPECT_EQ(r.toc, 200u);
  EXPECT_EQ(r.toe, 300u);
  EXPECT_EQ(r.tgd, 0.5);
  EXPECT_EQ(r.sqrt_a, 10.5);
  EXPECT_EQ(r.idot, 18.5);
  EXPECT_EQ(r.flags, 0x17u);
  EXPECT_EQ(r.tail[0], 9);
  EXPECT_EQ(r.tail[9], 0);
}

// Record 28 of sub-type 3 with its two blocks in the form the record length selects.
Bytes galileo28(bool with_words) {
  RawFields f;
  f.u8(3).u8(11).be(0x0506, 2).be(0x0708090A, 4).be(0x0B0C, 2).be(0x0D0E0F10, 4);
  for (int i = 0; i < 15; ++i) f.f64(i * 2.0);
  f.u8(0x89).be(0x8A8B, 2).u8(0x8C);
  for (int b = 0; b < 2; ++b) {
    if (with_words) f.be(0x1111 * (b + 1), 2);
    f.be(1000 + b, 4);
    for (int i = 0; i < 4; ++i) f.f64(b * 10 + i);
  }
  return rawRecord(28, f.bytes());
}

TEST(UnpackRecord28, SubTypesAndGalileoBlocks) {
  const struct {
    Bytes frame;
    int16_t length;
    uint16_t word0;
    uint32_t dword1;
  } cases[] = {
      {galileo28(false), 218, 0xFFFF, 1001},
      {galileo28(true), 218, 0x1111, 1001},
  };
  for (const auto& c : cases) {
    Slots s;
    urec28_t r;
    s.set(SLOT_REC28, &r);
    rec_buf_t rec = recBuf(c.frame);
    // The fill counts the six frame bytes too: 216 for the short form and 220 for the long one.
    EXPECT_EQ(rec.fill, c.word0 == 0xFFFF ? 216 : 220);
    // The unpacked form has room for the words in both cases, 4 + 214 bytes. Where the record has
    // none, the word reads 0xFFFF.
    EXPECT_EQ(unpack_rec28(&rec, s.table), c.length);
    EXPECT_EQ(r.gal.sub_type, 3);
    EXPECT_EQ(r.gal.sv, 11);
    EXPECT_EQ(r.gal.dword13, 0x0D0E0F10u);
    EXPECT_EQ(r.gal.value[14], 28.0);
    EXPECT_EQ(r.gal.word138, 0x8A8B);
    EXPECT_EQ(r.gal.block[0].word, c.word0);
    EXPECT_EQ(r.gal.block[1].dword, c.dword1);
    EXPECT_EQ(r.gal.block[1].value[3], 13.0);
  }
  // Any other length leaves the blocks zero.
  Bytes other = galileo28(true);
  // Two payload bytes are dropped, which gives a fill of 218, between the two known forms. The
  // record is still accepted with its full unpacked length.
  other = rawRecord(28, Bytes(other.begin() + 3, other.end() - 5));
  Slots s;
  urec28_t r;
  s.set(SLOT_REC28, &r);
  rec_buf_t rec = recBuf(other);
  EXPECT_EQ(unpack_rec28(&rec, s.table), 218);
  EXPECT_EQ(r.gal.block[0].word, 0);
  EXPECT_EQ(r.gal.block[1].value[3], 0.0);
}

TEST(UnpackRecord28, GlonassAndUnknownSubType) {
  RawFields f;
  f.u8(2).u8(7).be(0x0102, 2).be(0x03040506, 4).be(-5, 2).u8(13).u8(14).u8(15).be(99, 4);
  f.raw({20, 21, 22, 23, 24, 25});
  for (int i = 0; i < 14; ++i) f.f64(-1000.0 * i);
  Slots s;
  urec28_t r;
  s.set(SLOT_REC28, &r);
  rec_buf_t rec = recBuf(rawRecord(28, f.bytes()));
  EXPECT_EQ(unpack_rec28(&rec, s.table), 139);
  EXPECT_EQ(r.glo.slot, 7);
  // The field is unsigned, so -5 is held as 65531 and needs the cast.
  EXPECT_EQ(static_cast<int16_t>(r.glo.word11), -5);
  EXPECT_EQ(r.glo.dword16, 99u);
  EXPECT_EQ(r.glo.bytes20[5], 25);
  EXPECT_EQ(r.glo.value[0], 0.0);
  EXPECT_EQ(r.glo.value[13], -13000.0);
  rec_buf_t five = recBuf(rawRecord(28, {5, 1, 2, 3}));
  // An unknown sub-type yields no output, but it is not a format error. The structure from the
  // call before is used again, so the length of 0 and the sub-type 5 must have been written by
  // this call.
  EXPECT_EQ(unpack_rec28(&five, s.table), 0);
  EXPECT_EQ(s.header.len_lo, 0);
  EXPECT_EQ(r.sub_type, 5);
}

TEST(UnpackRecord28, SubType4) {
  RawFields f;
  f.u8(4).u8(1).u8(2).be(0x0304, 2).be(0x05060708, 4).be(0x090A, 2).be(0x0B0C0D0E, 4);
  for (int i = 0; i < 15; ++i) f.f64(i + 0.25);
  f.u8(0x8A).be(0x8B8C, 2).be(0x8D8E8F90, 4);
  for (int i = 0; i < 4; ++i) f.f64(-i - 0.5);
  f.u8(0xB1).f64(178.0).u8(0xBA);
  Slots s;
  urec28_t r;
  s.set(SLOT_REC28, &r);
  rec_buf_t rec = recBuf(rawRecord(28, f.bytes()));
  // The payload has 184 bytes, and the frame adds six. The unpacked length is 188, as the header
  // adds four.
  ASSERT_EQ(rec.fill, 190);
  EXPECT_EQ(unpack_rec28(&rec, s.table), 188);
  EXPECT_EQ(r.sub4.sub_type, 4);
  EXPECT_EQ(r.sub4.byte5, 2);
  EXPECT_EQ(r.sub4.dword14, 0x0B0C0D0Eu);
  EXPECT_EQ(r.sub4.value[14], 14.25);
  // This value starts at byte 138 of the payload, which is byte 141 of the frame; byte5 and
  // byte186 match their frame positions in the same way.
  EXPECT_EQ(r.sub4.dword141, 0x8D8E8F90u);
  EXPECT_EQ(r.sub4.value2[3], -3.5);
  EXPECT_EQ(r.sub4.byte177, 0xB1);
  EXPECT_EQ(r.sub4.value178, 178.0);
  EXPECT_EQ(r.sub4.byte186, 0xBA);
  rec_buf_t cut = recBuf(rawRecord(28, Bytes(f.bytes().begin(), f.bytes().end() - 1)));
  EXPECT_EQ(unpack_rec28(&cut, s.table), UNPACK_BAD_FORMAT);
}

// ---- Record 29 ----

Bytes record29(uint8_t count, uint8_t flags, uint8_t kind, const Bytes& optional) {
  RawFields f;
  f.u8(15).be(0xBEEF, 2).be(123456789, 4).u8(7).u8(count).u8(3).u8(10).u8(flags).u8(12).u8(kind).u8(14);
  f.u8(53).scaled(1.0 / 1024, 6, -40).scaled(-3.0 / 512, 6, -39).scaled(-500000.25, 4, -12);
  f.scaled(0.5, 4, -21).scaled(-0.25, 4, -21).scaled(1023.5, 4, -21);
  f.scaled(-0.03125, 4, -26).scaled(2.5, 4, -17);
  f.scaled(3.0, 2, -4).scaled(-4.0, 2, -4).scaled(1.5, 2, -4);
  f.scaled(0.125, 2, -11).scaled(-0.25, 2, -11).scaled(0.5, 2, -11).scaled(-1.0, 2, -14);
  f.scaled(2.0, 2, -11);  // squared: 4
  f.raw(optional);
  f.u8(3 * count + 1);
  for (uint8_t i = 0; i < count; ++i) f.u8(i + 1).u8(0xA0 + i).u8(0xB0 + i);
  return rawRecord(29, f.bytes());
}

TEST(UnpackRecord29, GroupsWithoutOptionalParts) {
  Slots s;
  auto r = std::make_unique<urec29_t>();
  s.set(SLOT_REC29, r.get());
  rec_buf_t rec = recBuf(record29(4, 0, 0, {}));
  // 4 + 15 + 93 + 13: header, first group, second group and the list of four satellites. The
  // second group grows from 53 to 93 bytes because its scaled integers become floating-point
  // values.
  EXPECT_EQ(unpack_rec29(&rec, s.table), 125);
  EXPECT_EQ(s.length(), 125);
  EXPECT_EQ(r->group1_length, 15);
  EXPECT_EQ(r->word1, 0xBEEF);
  EXPECT_EQ(r->time, 123456789u);
  EXPECT_EQ(r->count, 4);
  EXPECT_EQ(r->count2, 3);
  EXPECT_EQ(r->group2_length, 93);
  EXPECT_EQ(r->value[0], 1.0 / 1024);
  EXPECT_EQ(r->value[1], -3.0 / 512);
  EXPECT_EQ(r->value[2], -500000.25);
  EXPECT_EQ(r->value[5], 1023.5);
  EXPECT_EQ(r->value7, -0.03125f);
  EXPECT_EQ(r->value8, 2.5f);
  // Derived from the first two of the three values, 3 and -4; the third, 1.5, has no part in it.
  EXPECT_EQ(r->horizontal, 5.0f);  // 3-4-5
  EXPECT_EQ(r->value9_16[0], 3.0f);
  EXPECT_EQ(r->value9_16[2], 1.5f);
  EXPECT_EQ(r->value9_16[5], 0.5f);
  EXPECT_EQ(r->value9_16[6], -1.0f);
  // The stored value is 2 and comes back squared.
  EXPECT_EQ(r->value9_16[7], 4.0f);
  EXPECT_EQ(r->group3_length, 0);
  EXPECT_EQ(r->group4_length, 0);
  EXPECT_EQ(r->sublist.group_length, 0);
  EXPECT_EQ(r->satlist_length, 13);
  EXPECT_EQ(r->sat[3][0], 4);
  EXPECT_EQ(r->sat[3][2], 0xB3);
}

TEST(UnpackRecord29, OptionalGroups) {
  RawFields g3;
  g3.u8(5).u8(0x33).scaled(10.5, 2, -6).u8(0x44);
  RawFields g4;
  g4.u8(10).scaled(-1.5, 4, -16).scaled(0.25, 4, -16).u8(0x66);
  // This form of the fourth group lacks its last byte. The unpacked group has 10 bytes all the
  // same, and the byte reads 0.
  RawFields g4short;
  g4short.u8(9).scaled(-1.5, 4, -16).scaled(0.25, 4, -16);
  Bytes both = g3.bytes();
  both.insert(both.end(), g4.bytes().begin(), g4.bytes().end());
  Bytes withSublist = g4.bytes();
  Bytes list = sublist27();
  withSublist.insert(withSublist.end(), list.begin(), list.end());
  // With flag 0x02, kind 3 puts the third group ahead of the fourth, while kind 0 leaves it out.
  // Flag 0x10 adds the sub-list, 21 bytes when unpacked.
  const struct {
    uint8_t flags, kind;
    Bytes optional;
    int16_t length;
    uint8_t g4byte;
  } cases[] = {
      {0x02, 3, both, 125 + 7 + 10, 0x66},
      {0x02, 0, g4short.bytes(), 125 + 10, 0},
      {0x12, 0, withSublist, 125 + 10 + 21, 0x66},
  };
  for (const auto& c : cases) {
    Slots s;
    auto r = std::make_unique<urec29_t>();
    s.set(SLOT_REC29, r.get());
    rec_buf_t rec = recBuf(record29(4, c.flags, c.kind, c.optional));
    EXPECT_EQ(unpack_rec29(&rec, s.table), c.length);
    EXPECT_EQ(r->group4_length, 10);
    EXPECT_EQ(r->group4_value[0], -1.5f);
    EXPECT_EQ(r->group4_value[1], 0.25f);
    EXPECT_EQ(r->group4_byte, c.g4byte);
    // The satellite list comes after the optional parts, so its first entry is right only if they
    // were skipped by their exact lengths.
    EXPECT_EQ(r->sat[0][1], 0xA0);
  }
  Slots s;
  auto r = std::make_unique<urec29_t>();
  s.set(SLOT_REC29, r.get());
  rec_buf_t rec = recBuf(record29(4, 0x02, 3, both));
  ASSERT_GT(unpack_rec29(&rec, s.table), 0);
  // Five bytes on the wire become seven, because the two-byte value turns into a four-byte float.
  EXPECT_EQ(r->group3_length, 7);
  EXPECT_EQ(r->group3_byte, 0x33);
  EXPECT_EQ(r->group3_value, 10.5f);
  EXPECT_EQ(r->group3_byte2, 0x44);
}

TEST(UnpackRecord29, CountsBeyondTheStructureAreRefused) {
  Bytes count2 = record29(2, 0, 0, {});
  count2[3 + 9] = 89;  // second count above 88
  count2 = rawRecord(29, Bytes(count2.begin() + 4, count2.end() - 3));
  Bytes cut = record29(4, 0, 0, {});
  cut = rawRecord(29, Bytes(cut.begin() + 4, cut.end() - 4));  // last satellite byte gone
  // The first frame is complete: its list length of 3 * 33 + 1 = 100 agrees with the count, so the
  // count alone has it refused.
  for (const Bytes& frame : {record29(33, 0, 0, {}), count2, cut}) {
    Slots s;
    auto r = std::make_unique<urec29_t>();
    s.set(SLOT_REC29, r.get());
    rec_buf_t rec = recBuf(frame);
    EXPECT_EQ(unpack_rec29(&rec, s.table), UNPACK_BAD_FORMAT);
  }
}

}  // namespace
