/*
 * Checks the record-27 codec from its two field codes up to the expansion step that unpacks whole
 * records. A compressor turns raw records into type 38 keys, type 36 or 37 differences, or type 39
 * same-layout records, and a decoder rebuilds the raw bytes from them. Each side predicts the next
 * record from its own state, so both must see the same records in the same order, starting with a
 * key. Most cases compare the rebuilt bytes with the raw ones; type 39 estimates its ranges, so
 * there only the other fields can match exactly. Refused records are checked to leave the
 * decoder's state untouched, which lets a stream carry on after damage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "rawdata/carrier.h"
#include "rawdata/rec27_codec.h"
#include "rawdata/record_expansion.h"
#include "tests/support/raw_record_fields.h"
#include "tests/support/rec27_records.h"

namespace {

// A decoder's side of the codec: its own state, expanding record after record.
struct Decoder {
  // Kept on the heap and reset before the first record. Tests copy it or compare it byte by byte
  // to show that a refused record changed nothing.
  std::unique_ptr<rec27_state_t> st = std::make_unique<rec27_state_t>();
  Decoder() { rec27_reset(st.get()); }
  // The type byte at index 2 selects the form to expand. The output is replaced on each call by
  // the number of bytes the expander reported, so a previous record never lingers in it.
  uint8_t expand(const Bytes& rec, Bytes* out) {
    uint8_t buf[REC_MAX_LEN];
    uint16_t n = 0;
    uint8_t status = rec27_expand_default(rec[2], rec.data(), static_cast<uint16_t>(rec.size()),
                                          buf, sizeof buf, &n, st.get(), 1);
    out->assign(buf, buf + n);
    return status;
  }
};

// The writer's and the reader's side together: each epoch compressed, then expanded.
struct Link {
  Rec27Compressor c;
  Decoder d;
  Bytes out;  // the last record rebuilt
  explicit Link(uint8_t opt0 = 0, uint8_t opt1 = 0) : c(opt0, opt1, 0) {}
  // Advances both states by one record. A test that calls the compressor directly instead leaves
  // the decoder one record behind, and must hand it that record before the next difference can be
  // rebuilt.
  Bytes send(const Bytes& raw) {
    Bytes rec = c.compress(raw);
    EXPECT_EQ(d.expand(rec, &out), J01_OK) << "time " << get_be_uint(raw.data(), 7, 4);
    return rec;
  }
  Bytes send(const Epoch27& e) { return send(rec27Raw(e)); }
};

// One satellite with two signals and neither an extension byte nor a Doppler, so type 37 can carry
// its successors. The first range counts 1/128 m: 2400000000 is 18750000 m. The second is an
// offset from the first in 1/256 m, so -300 means about 1.17 m less.
Epoch27 smallEpoch(uint32_t time) {
  Epoch27 e;
  e.time = time;
  e.clock = -1234;
  Sat27 gps;
  gps.sv = 5;
  gps.byte5 = 40;
  gps.byte6 = 100;
  Signal27 l1;
  l1.range = 2400000000;
  l1.phase = -400000000;
  l1.strength = 453;
  Signal27 l2 = l1;
  l2.type = 1;
  l2.range = -300;
  gps.signals = {l1, l2};
  e.sats = {gps};
  return e;
}

// A wavelength of 0.0 marks a signal whose frequency is not known; its range cannot be derived
// from the phase. The channel is stored as a byte but is signed, hence the cast.
bool carrier_frequency_known(const rec27_work_t& w, int s, int j) {
  return carrier_wavelength(w.sat[s].system, w.sat[s].sig[j].type,
                            static_cast<int8_t>(w.sat[s].channel)) != 0.0;
}

// An empty result reads as type 0, so a failed compression shows up as a wrong type and not as a
// read past the end.
uint8_t typeOf(const Bytes& b) { return b.empty() ? 0 : b[2]; }

// The code is the number of bytes the difference c - p takes, written as sign and magnitude with
// the sign in the top bit of the first byte. So -0x1234 becomes 92 34, and +0x80 needs a leading
// 00 because its own top bit would read as a sign. Differences wider than k bytes take the escape
// code k + 1 and c follows verbatim. The subtraction does not wrap: 0 after FFFFFF is -FFFFFF, not
// +1, and so escapes.
TEST(Rec27FieldCode, HandVectors) {
  struct Case {
    const char* name;
    Bytes c, p;
    uint8_t k;
    uint8_t code;
    Bytes bytes;
  } cases[] = {
      {"equal", {0, 0, 0, 9}, {0, 0, 0, 9}, 2, 0, {}},
      {"+1", {0, 0, 0, 10}, {0, 0, 0, 9}, 2, 1, {0x01}},
      {"-1", {0, 0, 0, 8}, {0, 0, 0, 9}, 2, 1, {0x81}},
      {"+0x80 needs a sign byte", {0, 0, 0, 0x89}, {0, 0, 0, 9}, 2, 2, {0x00, 0x80}},
      {"-0x1234", {0, 0, 0, 0}, {0, 0, 0x12, 0x34}, 2, 2, {0x92, 0x34}},
      {"too wide: escape, verbatim", {1, 2, 3, 4}, {0, 0, 0, 0}, 2, 3, {1, 2, 3, 4}},
      {"6-byte phase difference", {0x40, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, 5, 6,
       {0x40, 0, 0, 0, 0, 1}},
      {"5 bytes fit", {0, 0x40, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, 5, 5, {0x40, 0, 0, 0, 1}},
      {"wrap: the nearer way round is not taken", {0, 0, 0}, {0xFF, 0xFF, 0xFF}, 2, 3, {0, 0, 0}},
  };
  for (const Case& t : cases) {
    // The record-27 form of the field code: at most k bytes, escape k + 1.
    uint8_t w = static_cast<uint8_t>(t.c.size());
    uint8_t escape = static_cast<uint8_t>(t.k + 1);
    uint8_t buf[8];
    byte_writer_t out = byte_writer(buf, sizeof buf);
    EXPECT_EQ(put_delta_field(&out, t.c.data(), t.p.data(), w, 0, t.k, escape), t.code) << t.name;
    EXPECT_EQ(Bytes(buf, buf + out.pos), t.bytes) << t.name;
    // The reader is given the code separately because it is not part of these bytes; in a record
    // it sits in a control byte. The check on `over` below shows that decoding needs no more bytes
    // than were written.
    byte_reader_t r = byte_reader(t.bytes.data(), static_cast<uint16_t>(t.bytes.size()));
    uint8_t back[8] = {};
    ASSERT_TRUE(get_delta_field(&r, t.code, t.p.data(), back, w, escape)) << t.name;
    EXPECT_EQ(Bytes(back, back + w), t.c) << t.name;
    EXPECT_FALSE(r.over) << t.name;
  }
}

// A difference within lo..hi is stored in the code itself as two's complement of `bits` bits, with
// no byte following: 5 after 7 is -2, which is 6 in 3 bits. The escape e is the one pattern that
// range leaves free, 4 in 3 bits, and the value then follows verbatim. FF after 01 counts as +254
// and escapes, since differences are not taken modulo 256.
TEST(Rec27SmallCode, HandVectors) {
  struct Case {
    const char* name;
    Bytes c, p;
    int lo, hi;
    uint8_t e, bits, code;
    Bytes bytes;
  } cases[] = {
      {"count 5 after 7", {5}, {7}, -3, 3, 4, 3, 6, {}},
      {"count 5 after 1: escape", {5}, {1}, -3, 3, 4, 3, 4, {5}},
      {"count 4 after 1", {4}, {1}, -3, 3, 4, 3, 3, {}},
      {"lock -1", {9}, {10}, -1, 1, 2, 2, 3, {}},
      {"lock +2: escape", {12}, {10}, -1, 1, 2, 2, 2, {12}},
      {"strength -1", {0x01, 0xC4}, {0x01, 0xC5}, -15, 15, 16, 5, 31, {}},
      {"strength -15", {0x01, 0xB6}, {0x01, 0xC5}, -15, 15, 16, 5, 17, {}},
      {"strength +16: escape", {0x01, 0xD5}, {0x01, 0xC5}, -15, 15, 16, 5, 16, {0x01, 0xD5}},
      {"byte 5 wraps below 0", {0xFF}, {0x01}, -3, 3, 4, 3, 4, {0xFF}},
  };
  for (const Case& t : cases) {
    uint8_t w = static_cast<uint8_t>(t.c.size());
    uint8_t buf[8];
    byte_writer_t out = byte_writer(buf, sizeof buf);
    EXPECT_EQ(rec27_put_small(&out, t.c.data(), t.p.data(), w, t.lo, t.hi, t.e, t.bits), t.code)
        << t.name;
    EXPECT_EQ(Bytes(buf, buf + out.pos), t.bytes) << t.name;
    byte_reader_t r = byte_reader(t.bytes.data(), static_cast<uint16_t>(t.bytes.size()));
    uint8_t back[2] = {};
    rec27_get_small(&r, t.code, t.p.data(), back, w, t.e);
    EXPECT_EQ(Bytes(back, back + w), t.c) << t.name;
  }
}

// Fills the optional parts together: a sub list of three entries, an extension byte and a Doppler.
// The range of -100000 does not fit in 16 bits, so its high byte FE travels with the extension
// byte; parsing must put it on top of the two low bytes 79 60.
TEST(Rec27Codec, ParseAndBuildRestoreTheRecord) {
  Epoch27 e = smallEpoch(1000);
  e.flags = 0x32;
  e.field3 = -77;
  e.field1 = 0x5A;
  e.sub = {{3, 1, -1}, {0x85, 7, int64_t(1) << 50}, {2, 2, 300}};
  e.sats[0].signals[1].flags = 0xA4;  // extension byte with the range high byte, Doppler
  e.sats[0].signals[1].ext = 0x01;
  e.sats[0].signals[1].range = -100000;
  e.sats[0].signals[1].doppler = -5;
  Bytes raw = rec27Raw(e);
  rec27_work_t w;
  ASSERT_EQ(rec27_parse(raw.data(), static_cast<uint16_t>(raw.size()), &w), raw.size());
  // The number of sub list entries sits in the upper four bits of the count byte.
  EXPECT_EQ(w.sublist.count >> 4, 3);
  EXPECT_EQ(w.sat[0].sig[1].range[0], 0xFE);  // the high byte on top of its slot
  EXPECT_DOUBLE_EQ(rec27_range_m(&w, 0, 1), 2400000000 / 128.0 - 100000 / 256.0);
  uint8_t out[REC_MAX_LEN];
  ASSERT_EQ(rec27_build(&w, out, sizeof out), raw.size());
  EXPECT_EQ(Bytes(out, out + raw.size()), raw);
  // With one byte too few the builder returns 0, not a shortened record.
  EXPECT_EQ(rec27_build(&w, out, static_cast<uint16_t>(raw.size() - 1)), 0) << "no room";
}

// The first signal's range never has a high byte, whatever its extension byte says.
TEST(Rec27Codec, FirstSignalWithRangeHighBitRoundTrips) {
  // The first pass sends a key and the next three send differences against it, so the extension
  // byte has to survive both the verbatim form and the predicted one.
  Epoch27 e = smallEpoch(1000);
  e.sats[0].signals[0].flags = 0xA0;
  e.sats[0].signals[0].ext = 0x01;
  Bytes raw = rec27Raw(e);
  rec27_work_t w;
  ASSERT_EQ(rec27_parse(raw.data(), static_cast<uint16_t>(raw.size()), &w), raw.size());
  Link link;
  for (uint32_t t = 1000; t < 5000; t += 1000) {
    e.time = t;
    link.send(e);
    EXPECT_EQ(link.out, rec27Raw(e));
  }
}

// The offsets follow from the layout: the header block is 12 bytes at offset 4, the satellite
// header 8 bytes at 16, the first signal 17 bytes at 24. Each bad length is one less than its
// block needs. A parse result of 0 means refused.
TEST(Rec27Codec, RecordsTheWorkingRecordCannotHoldAreRefused) {
  Bytes raw = rec27Raw(smallEpoch(1000));
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"signal count 7", 16 + 4, 7},
      {"satellite block shorter than its header", 16, 7},
      {"signal block shorter than its fields", 24, 16},
      {"satellite count 89", 14, 89},
      {"header length short", 4, 11},
  };
  for (const Case& t : cases) {
    Bytes bad = raw;
    bad[t.at] = t.value;
    rec27_work_t w;
    EXPECT_EQ(rec27_parse(bad.data(), static_cast<uint16_t>(bad.size()), &w), 0) << t.name;
  }
}

// Blocks longer than their fields: zero padding is rebuilt in every form; other padding bytes
// cannot be, and the writer keeps to key records for them.
TEST(Rec27Codec, PaddedBlocksRoundTripOrStayKeys) {
  struct Case {
    const char* name;
    size_t at;       // offset in the record where the padding byte goes
    size_t lengthAt; // the block length byte that grows by one
    uint8_t pad;
    uint8_t type;    // of the second record
  } cases[] = {
      {"satellite header, zero", 16 + 8, 16, 0x00, 37},
      {"satellite header, non-zero", 16 + 8, 16, 0x5A, 38},
      {"first signal, zero", 16 + 8 + 17, 16 + 8, 0x00, 37},
      {"header block, zero", 16, 4, 0x00, 37},
  };
  for (const Case& t : cases) {
    // Two epochs per case: the first goes out as a key whatever its padding, and the second shows
    // whether a difference could still rebuild the block.
    Link link;
    for (uint32_t time : {1000u, 2000u}) {
      Bytes raw = rec27Raw(smallEpoch(time));
      // The payload lies between the 4 leading bytes and the 3 trailing ones, so offsets into the
      // record drop by 4 here. The block length byte lies before the inserted byte, so its own
      // position does not move. The record is then framed again, which gives it a matching length
      // and checksum.
      Bytes payload(raw.begin() + 4, raw.end() - 3);
      payload.insert(payload.begin() + (t.at - 4), t.pad);
      payload[t.lengthAt - 4]++;
      Bytes padded = rawRecord(27, payload);
      Bytes rec = link.send(padded);
      EXPECT_EQ(link.out, padded) << t.name;
      if (time == 2000) {
        EXPECT_EQ(typeOf(rec), t.type) << t.name;
      }
    }
  }
}

// A key carries the raw payload unchanged but ends in a 16-bit sum of its own, high byte first,
// one byte shorter than the raw trailer. The next key is due 600000 ms after the last: 699999 is
// 599999 ms after 100000 and stays a difference, while 700000 becomes a key. The count then
// restarts from there, so 701000 is a difference again.
TEST(Rec27Codec, KeyRecords) {
  Rec27Compressor c;
  Bytes raw = rec27Raw(smallEpoch(100000));
  Bytes key = c.compress(raw);
  ASSERT_EQ(typeOf(key), 38) << "the first record";
  ASSERT_EQ(key.size(), raw.size() - 1);
  EXPECT_EQ(Bytes(key.begin() + 4, key.end() - 2), Bytes(raw.begin() + 4, raw.end() - 3));
  uint16_t sum = record_sum16(key.data(), static_cast<uint16_t>(key.size() - 2));
  EXPECT_EQ(key[key.size() - 2] << 8 | key[key.size() - 1], sum) << "own checksum";
  EXPECT_EQ(typeOf(c.compress(rec27Raw(smallEpoch(101000)))), 37);
  EXPECT_EQ(typeOf(c.compress(rec27Raw(smallEpoch(699999)))), 37);
  EXPECT_EQ(typeOf(c.compress(rec27Raw(smallEpoch(700000)))), 38) << "600 s after the key";
  EXPECT_EQ(typeOf(c.compress(rec27Raw(smallEpoch(701000)))), 37);
  EXPECT_EQ(typeOf(c.compress(rec27Raw(smallEpoch(1000)))), 38) << "before the key: new week";
  EXPECT_EQ(typeOf(c.compress(rec27Raw(smallEpoch(2000)), true)), 38) << "forced";
  Decoder d;
  Bytes out;
  ASSERT_EQ(d.expand(key, &out), J01_OK);
  EXPECT_EQ(out, raw);
}

// A record equal to the prediction: every control byte 0, then the record's checksum.
TEST(Rec27Codec, RecordEqualToThePredictionIsAllZeroCodes) {
  Bytes raw = rec27Raw(smallEpoch(5000));
  for (uint8_t opt : {0, 1}) {
    // The first option selects type 36 over type 37 for differences, which costs one more control
    // byte per signal.
    Rec27Compressor c(opt);
    // Right after a key the prediction is the key itself, so sending the same record twice leaves
    // no difference to code. The result is 12 bytes as type 37 and 14 as type 36.
    c.compress(raw);
    Bytes rec = c.compress(raw);
    // Header, one satellite, two signals of two (three) control bytes.
    Bytes expected = {0x02, 0, static_cast<uint8_t>(opt ? 36 : 37), 0, 0x00, 0x00};
    expected.resize(expected.size() + (opt ? 6 : 4), 0);
    // The two closing bytes are the checksum of the raw record, not of the compressed one, so the
    // reader can test what it rebuilt.
    expected.push_back(raw[raw.size() - 3]);
    expected.push_back(raw[raw.size() - 2]);
    expected[1] = static_cast<uint8_t>(expected.size());
    EXPECT_EQ(rec, expected) << int(opt);
  }
}

// With the second option set, times on a multiple of 100 ms go out as type 36 and those between as
// type 39. Byte 5 gives the distance from the predicted time in steps of 10 ms. After the key at
// 1000 the prediction is 1000, so 1050 gives 5; after 1050 and 1100 it is 1150, so 1150 gives 0.
TEST(Rec27Codec, SameLayoutBetweenTheHundredMillisecondMarks) {
  Link link(0, 1);
  Epoch27 e = smallEpoch(1000);
  uint8_t types[5] = {};
  for (int i = 0; i < 5; ++i) {
    e.time = 1000 + 50 * i;
    e.clock += 3;
    e.sats[0].signals[0].phase += 1000 * 32768;
    e.sats[0].signals[1].phase += 1000 * 32768;
    Bytes rec = link.send(e);
    types[i] = typeOf(rec);
    if (types[i] == 39) {
      EXPECT_EQ(rec[4] & 0x80, 0) << "time step form";
    }
    if (i == 1) {
      EXPECT_EQ(rec[5], 5) << "50 ms after the key, the prediction after a key";
    }
    if (i == 3) {
      EXPECT_EQ(rec[5], 0) << "on the predicted time";
    }
  }
  EXPECT_EQ(Bytes(types, types + 5), (Bytes{38, 39, 36, 39, 36}));
  // A record 100 ms after the prediction carries d = 10.
  e.time = 1200 + 50 + 100;
  // The record at 1200 followed one at 1150, so the next is expected at 1250. 1350 is 100 ms late,
  // and it is off the 100 ms marks, which keeps type 39 possible.
  Bytes rec = link.send(e);
  ASSERT_EQ(typeOf(rec), 39);
  EXPECT_EQ(rec[5], 10);
}

TEST(Rec27Codec, SameLayoutRangesFollowThePhase) {
  // GPS L1: 1 cycle = 0.190293672798 m; the range falls by 1000 cycles' worth.
  Link link(0, 1);
  Epoch27 e = smallEpoch(1000);
  link.send(e);
  e.time = 1050;
  // Phase counts 1/32768 of a cycle, so this is 1000 cycles. The raw ranges are left as they were,
  // which makes a rebuilt range that moved proof that it came from the phase.
  e.sats[0].signals[0].phase += 1000 * 32768;
  e.sats[0].signals[1].phase += 1000 * 32768;
  ASSERT_EQ(typeOf(link.send(e)), 39);
  const Bytes& out = link.out;
  rec27_work_t w;
  ASSERT_EQ(rec27_parse(out.data(), static_cast<uint16_t>(out.size()), &w), out.size());
  double lambda1 = 299792458.0 / 1575.42e6, lambda2 = 299792458.0 / 1227.60e6;
  double first = 2400000000 / 128.0 - 1000 * lambda1;
  // A growing phase means a shrinking range: 1000 cycles take about 190.29 m off the first signal
  // and 244.21 m off the second. The first may be off by half of its 1/128 m step; the second is
  // an offset from the first, so its limit leaves room for both roundings.
  EXPECT_NEAR(rec27_range_m(&w, 0, 0), first, 1.0 / 256);
  EXPECT_NEAR(rec27_range_m(&w, 0, 1), 2400000000 / 128.0 - 300 / 256.0 - 1000 * lambda2,
              1.0 / 128);
  // Estimated ranges can differ from the raw bytes, so the rebuilt record needs a checksum that
  // matches its own content.
  EXPECT_TRUE(record_checksum_ok(out.data(), static_cast<uint16_t>(out.size())));
}

// The layout changes refuse the same-layout form; the time not in whole 10 ms takes the
// verbatim time form.
TEST(Rec27Codec, SameLayoutRefusals) {
  struct Case {
    const char* name;
    void (*change)(Epoch27*);
    uint8_t type;
  } cases[] = {
      {"flags 0 and 1 without 5", [](Epoch27*) {}, 36},
      {"lock byte", [](Epoch27* e) { e->sats[0].signals[1].lock++; }, 36},
      {"signal flags", [](Epoch27* e) { e->sats[0].signals[1].flags |= 0x08; }, 36},
      {"signal type", [](Epoch27* e) { e->sats[0].signals[1].type = 2; }, 36},
      {"satellite number", [](Epoch27* e) { e->sats[0].sv = 6; }, 36},
      {"satellite added", [](Epoch27* e) { e->sats.push_back(e->sats[0]); }, 36},
      {"time 1055 ms", [](Epoch27* e) { e->time = 1055; }, 39},
  };
  for (const Case& t : cases) {
    Link link(0, 1);
    Epoch27 e = smallEpoch(1000);
    // The flags of the first case are set before the key is sent, so both epochs share one layout
    // and the refusal comes from the flag values alone. The other cases change the epoch after the
    // key.
    if (t.type == 36 && t.change == cases[0].change) e.sats[0].signals[0].flags = 0x03;
    link.send(e);
    // 1050 lies off the 100 ms marks, where type 39 would be chosen; a type 36 here is therefore
    // due to the change and not to the time.
    e.time = 1050;
    t.change(&e);
    Bytes rec = link.send(e);
    EXPECT_EQ(typeOf(rec), t.type) << t.name;
    if (t.type == 39) {
      // 1055 is 55 ms after the predicted 1000, which is not a whole number of 10 ms steps, so the
      // top bit of the header control announces the time itself. Only the time is compared, as
      // type 39 does not promise the raw ranges.
      EXPECT_EQ(rec[4] & 0x80, 0x80) << "verbatim time";
      EXPECT_EQ(get_be_uint(link.out.data(), 7, 4), 1055u);
    } else {
      EXPECT_EQ(link.out, rec27Raw(e)) << t.name;
    }
  }
}

// Type 37 cannot carry a new signal group with an extension byte nor a Doppler: the writer
// takes type 36 there, and the reader refuses a type 37 that claims one.
TEST(Rec27Codec, DifferenceFormFallsBackToTheExtendedForm) {
  // Each step adds one thing type 37 has no room for: first an extension byte on the second
  // signal, then a Doppler on the first.
  Link link;
  Epoch27 e = smallEpoch(1000);
  link.send(e);
  e.time = 2000;
  e.sats[0].signals[1].flags = 0xA0;
  e.sats[0].signals[1].ext = 0x10;
  EXPECT_EQ(typeOf(link.send(e)), 36);
  EXPECT_EQ(link.out, rec27Raw(e));
  e.time = 3000;
  e.sats[0].signals[0].flags = 0x24;
  e.sats[0].signals[0].doppler = 4000;
  Bytes rec = link.send(e);
  EXPECT_EQ(typeOf(rec), 36);
  EXPECT_EQ(link.out, rec27Raw(e));

  rec[2] = 37;  // the same body read as type 37 asks for a Doppler control byte it lacks
  // The snapshot is taken before the attempt because the expander works on the live state; equal
  // bytes afterwards show that nothing was committed before the refusal.
  auto before = std::make_unique<rec27_state_t>(*link.d.st);
  EXPECT_NE(link.d.expand(rec, &link.out), J01_OK);
  EXPECT_EQ(std::memcmp(before.get(), link.d.st.get(), sizeof(rec27_state_t)), 0);
}

TEST(Rec27Codec, StatusesOfTheDifferenceExpander) {
  Link link;
  Epoch27 e = smallEpoch(1000);
  link.send(e);
  e.time = 2000;
  // Compressed without being expanded, so the decoder still stands at the key. Each damaged copy
  // therefore meets the state the good record needs, and the good one can be accepted last.
  Bytes rec = link.c.compress(rec27Raw(e));
  ASSERT_EQ(typeOf(rec), 37);
  Decoder& d = link.d;
  Bytes out;
  struct Case {
    const char* name;
    Bytes rec;
    uint8_t status;
  } cases[] = {
      {"checksum", rec, 4},
      {"satellite count 89", rec, 6},
      {"phase code 7", rec, 7},
      {"truncated", Bytes(rec.begin(), rec.end() - 3), 7},
  };
  // The last byte belongs to the raw record's checksum, so the fields still decode and only the
  // final comparison fails.
  cases[0].rec[cases[0].rec.size() - 1] ^= 1;
  // Header control: the count escape with a count of 89 after the header bytes.
  cases[1].rec = {0x02, 0, 37, 0, 0x04, 89, rec[rec.size() - 2], rec[rec.size() - 1]};
  cases[1].rec[1] = static_cast<uint8_t>(cases[1].rec.size());
  // Header control (time code 2), 2 time bytes, satellite control, the first signal's controls.
  ASSERT_EQ(rec[4], 0x40);
  // Bytes 0 to 3 are the frame, 4 the header control, 5 and 6 the time difference of 1000 ms, 7
  // the satellite control, 8 and 9 the first signal's controls. Phase codes run from 0 to 5 for
  // difference bytes with 6 as the escape, so 7 has no meaning.
  cases[2].rec[9] = 0x07;
  // The length byte is made to agree with the shortened record, so the refusal comes from running
  // out of field bytes and not from the frame.
  cases[3].rec[1] = static_cast<uint8_t>(cases[3].rec.size());
  for (const Case& t : cases) {
    auto before = std::make_unique<rec27_state_t>(*d.st);
    EXPECT_EQ(d.expand(t.rec, &out), t.status) << t.name;
    EXPECT_EQ(std::memcmp(before.get(), d.st.get(), sizeof(rec27_state_t)), 0) << t.name;
  }
  EXPECT_EQ(d.expand(rec, &out), J01_OK) << "the state is as before the refused records";
  EXPECT_EQ(out, rec27Raw(e));
  uint16_t n = 0;
  uint8_t buf[16];
  EXPECT_EQ(rec27_expand_default(27, rec.data(), 8, buf, sizeof buf, &n, d.st.get(), 1), 2);
}

// An interval drops the record from the output, yet the state moves on with it.
TEST(Rec27Codec, IntervalDropsRecordsButTheStateMovesOn) {
  Rec27Compressor c;
  auto st = std::make_unique<rec27_state_t>();
  rec27_reset(st.get());
  // The 2000 is the output interval in milliseconds, so only the records at 2000 and 4000 are
  // written.
  rec27_output_t oc{0, 2000, 1, nullptr};
  uint8_t out[REC_MAX_LEN];
  for (uint32_t t = 1000; t <= 4000; t += 1000) {
    Bytes raw = rec27Raw(smallEpoch(t));
    Bytes rec = c.compress(raw);
    // n starts at 1 so that a dropped record has to set it to 0 itself. Week and time are still
    // reported for dropped records.
    uint16_t n = 1, week = 0;
    uint32_t time = 0;
    ASSERT_EQ(rec27_expand(rec[2], rec.data(), static_cast<uint16_t>(rec.size()), out, sizeof out,
                           &n, st.get(), &week, &time, &oc),
              J01_OK);
    EXPECT_EQ(time, t);
    EXPECT_EQ(week, 2200);
    EXPECT_EQ(n, t % 2000 ? 0u : raw.size()) << t;
    // The record at 2000 is coded against the dropped one at 1000, so its bytes only match if the
    // state took that one in.
    if (n) {
      EXPECT_EQ(Bytes(out, out + n), raw) << t;
    }
  }
}

// Start and step are in milliseconds. A week has 604800000 of them, so the stream starting at
// 604790000 with a step of 1000 reaches the week's end after ten records.
struct StreamCase {
  uint32_t seed;
  uint8_t opts[3];
  uint32_t start, step;
};

// Seeded streams over key times, week ends and layout changes: every record compressed and
// expanded back byte for byte (the same-layout form: every field but the estimated ranges and
// the strength carried from the previous record).
TEST(Rec27Codec, SeededStreamsRoundTrip) {
  const StreamCase cases[] = {
      {1, {0, 0, 0}, 1000, 1000},        {2, {1, 0, 0}, 604790000, 1000},
      {3, {0, 1, 0}, 5000, 50},          {4, {0, 0, 1}, 0, 30000},
      {5, {1, 1, 1}, 604799000, 100},    {6, {0, 1, 0}, 604799900, 20},
      {7, {0, 0, 0}, 300000, 15000},     {8, {1, 1, 0}, 123450, 10},
  };
  for (const StreamCase& t : cases) {
    Rec27Stream stream(t.seed, t.start, t.step);
    Rec27Compressor c(t.opts[0], t.opts[1], t.opts[2]);
    Decoder d;
    int counts[40] = {};
    Bytes previous;
    for (int i = 0; i < 300; ++i) {
      Bytes raw = rec27Raw(stream.next(i % 7 == 3));
      Bytes rec = c.compress(raw);
      ASSERT_FALSE(rec.empty()) << t.seed << " " << i;
      counts[rec[2]]++;
      Bytes out;
      ASSERT_EQ(d.expand(rec, &out), J01_OK) << t.seed << " " << i;
      if (rec[2] != 39) {
        ASSERT_EQ(out, raw) << t.seed << " record " << i << " type " << int(rec[2]);
      } else {
        // Type 39 is compared field by field after parsing both records. The header, phase,
        // Doppler and lock must match exactly; strength is left out because it is carried over
        // from the previous record.
        rec27_work_t a, b;
        ASSERT_EQ(rec27_parse(raw.data(), static_cast<uint16_t>(raw.size()), &a), raw.size());
        ASSERT_EQ(rec27_parse(out.data(), static_cast<uint16_t>(out.size()), &b), out.size());
        ASSERT_EQ(std::memcmp(a.head, b.head, R27_HEAD), 0);
        for (int s = 0; s < a.head[R27_COUNT]; ++s)
          for (int j = 0; j < a.sat[s].count; ++j) {
            const rec27_signal_t &x = a.sat[s].sig[j], &y = b.sat[s].sig[j];
            ASSERT_EQ(std::memcmp(x.phase, y.phase, 6), 0);
            ASSERT_EQ(std::memcmp(x.doppler, y.doppler, 3), 0);
            ASSERT_EQ(x.lock, y.lock);
            // Without a known wavelength there is no phase-derived estimate to hold against the
            // raw range. With one, nine roundings of 1/256 m add up to about 0.035 m, which the
            // 0.05 m limit covers.
            if (carrier_frequency_known(a, s, j)) {
              // The rounding of up to 9 estimates in a row between the 100 ms marks.
              ASSERT_NEAR(rec27_range_m(&a, s, j), rec27_range_m(&b, s, j), 0.05)
                  << t.seed << " record " << i << " sat " << s << " signal " << j << " system "
                  << int(a.sat[s].system) << " type " << int(a.sat[s].sig[j].type);
            }
          }
      }
      previous = out;
    }
    EXPECT_GT(counts[38], 0) << t.seed;
    EXPECT_GT(counts[36] + counts[37], 0) << t.seed;
    // A step that is a multiple of 100 ms never lands between the marks in these streams, so type
    // 39 is only expected for the others, such as steps of 50, 20 or 10.
    if (t.opts[1] && t.step % 100) {
      EXPECT_GT(counts[39], 0) << t.seed;
    }
  }
}

// Mutated compressed records: any status leaves the state as it was, none crashes, and the
// stream goes on from the next key.
TEST(Rec27Codec, MutatedRecordsAreRefusedOrRebuiltNeverCrash) {
  Rec27Stream stream(11, 1000, 50);
  Rec27Compressor c(0, 1, 1);
  std::mt19937 rng(99);
  Decoder d;
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    Bytes raw = rec27Raw(stream.next(i % 5 == 0));
    Bytes rec = c.compress(raw);
    Bytes bad = rec;
    // Damage starts at byte 4, behind the frame. The XOR value is 1 to 255, so that byte does
    // change, and the resize always drops at least one byte. Replacing the header control can by
    // chance give the old value, so not every mutation has to be refused.
    switch (rng() % 4) {
      case 0: bad[4 + rng() % (bad.size() - 4)] ^= static_cast<uint8_t>(1 + rng() % 255); break;
      case 1: bad.resize(4 + rng() % (bad.size() - 4)); break;
      case 2: bad.insert(bad.begin() + 4 + rng() % (bad.size() - 4), static_cast<uint8_t>(rng())); break;
      default: bad[4] = static_cast<uint8_t>(rng()); break;
    }
    // Byte 1 holds the low and byte 3 the high part of the length. Both are rewritten so that the
    // damage is met in the body and not caught as a length mismatch.
    bad[1] = static_cast<uint8_t>(bad.size());
    bad[3] = static_cast<uint8_t>(bad.size() >> 8);
    // The damaged record runs on a copy of the state. If it is accepted the copy moves on, while
    // the real decoder stays in step for the good record that follows.
    Decoder probe;
    *probe.st = *d.st;
    Bytes out;
    uint8_t status = probe.expand(bad, &out);
    if (status != J01_OK) {
      ++refused;
      EXPECT_EQ(std::memcmp(probe.st.get(), d.st.get(), sizeof(rec27_state_t)), 0);
    }
    ASSERT_EQ(d.expand(rec, &out), J01_OK) << i;
  }
  EXPECT_GT(refused, 200);
}

// Through the expansion step: compressed records unpack as the records they stand for.
TEST(Rec27Codec, ExpansionStepUnpacksCompressedRecords) {
  // Two contexts run side by side, one fed the raw record and the other its compressed form. The
  // test owns the unpacked records and only lends them to the slots, so they must outlive the
  // calls.
  auto plain = std::make_unique<j01_expand_t>();
  auto packed = std::make_unique<j01_expand_t>();
  auto a = std::make_unique<urec27_t>();
  auto b = std::make_unique<urec27_t>();
  expand_init(plain.get());
  expand_init(packed.get());
  plain->rec_slots[SLOT_REC27] = a.get();
  packed->rec_slots[SLOT_REC27] = b.get();
  Rec27Stream stream(21, 1000, 1000);
  Rec27Compressor c(1, 0, 0);
  for (int i = 0; i < 40; ++i) {
    Bytes raw = rec27Raw(stream.next(i % 4 == 1));
    Bytes rec = c.compress(raw);
    plain->raw_rec = recBuf(raw);
    packed->raw_rec = recBuf(rec);
    uint16_t ta = 0, tb = 0;
    uint8_t ea = 0, eb = 0;
    int16_t na = expand_record(plain.get(), 27, &ta, &ea);
    int16_t nb = expand_record(packed.get(), rec[2], &tb, &eb);
    ASSERT_EQ(eb, ea) << i;
    ASSERT_EQ(nb, na) << i;
    EXPECT_EQ(tb, 27) << i;
    // Compares the whole buffer, including the bytes beyond the record's fill, so the two contexts
    // must agree there as well.
    EXPECT_EQ(std::memcmp(&packed->work_rec, &plain->work_rec, sizeof(rec_buf_t)), 0) << i;
    EXPECT_EQ(b->sat_count, a->sat_count);
    EXPECT_EQ(b->time, a->time);
  }
  // A record that does not rebuild gives err 7 and no output.
  packed->raw_rec = recBuf({0x02, 8, 37, 0, 0x00, 0x00, 0, 0});
  uint16_t t = 0;
  uint8_t err = 0;
  EXPECT_EQ(expand_record(packed.get(), 37, &t, &err), 0);
  EXPECT_EQ(err, 7);
}

}  // namespace
