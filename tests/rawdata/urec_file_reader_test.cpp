/*
 * Checks how unpacked records are framed in a byte stream, parsed into structures the caller
 * supplies, and packed by the encoder. The framing test runs short byte strings through urec_read
 * and compares the whole list of results. The parsing tests hand one complete record to
 * urec_parse_slots, which fills the structures that a slot array points at. The last test chains
 * reading, packing and unpacking through files on disk, then packs the same records from memory
 * and expects identical bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/library_control.h"
#include "rawdata/urec_file_reader.h"
#include "tests/support/encoder_fixtures.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/urec_file_builder.h"

namespace {

// Outcome of one urec_read call. Comparing all three values at once lets a test case state its
// expected calls as a plain list.
struct Read {
  int32_t result;
  uint8_t status;
  uint16_t type;
  bool operator==(const Read& o) const {
    return result == o.result && status == o.status && type == o.type;
  }
};

// Used by the test framework to print mismatches. The status is widened to int because a uint8_t
// would be written as a character.
std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{" << r.result << ", " << int(r.status) << ", " << r.type << "}";
}

// Every urec_read of a file until it reports the end.
std::vector<Read> readAll(const std::string& bytes, uint32_t room) {
  std::string copy = bytes;
  FILE* f = fmemopen(copy.empty() ? nullptr : &copy[0], copy.size(), "rb");
  // The 16 bytes after the permitted room are a guard area: they must still hold 0xEE after the
  // last read.
  std::vector<uint8_t> buf(room + 16, 0xEE);
  std::vector<Read> reads;
  // The limit of 20 calls keeps a reader that never returns a negative result from looping
  // forever. A result of 0 does not end the loop, since later records may still be readable.
  for (int i = 0; i < 20; ++i) {
    // Zeroed for each call, so the type of an earlier record cannot show up in a later result.
    Read r{};
    r.result = urec_read(buf.data(), room, &r.type, f, &r.status);
    reads.push_back(r);
    if (r.result < 0) break;
  }
  for (size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past the room";
  std::fclose(f);
  return reads;
}

// Most values differ by satellite, such as L1 codes 21000000.125 and 21000001.125, so swapped
// entries would show. The fractions are halves, quarters and eighths, exact in binary, which lets
// the tests compare with EXPECT_EQ.
EpochRec epochOfTwo() {
  EpochRec e{};
  e.time = 345600000;
  e.clock = -0.25;
  e.satCount = 2;
  for (int i = 0; i < 2; ++i) {
    SatObs& s = e.sats[i];
    s.tableIndex = static_cast<uint8_t>(5 + i);
    s.flags = i == 1 ? obsL2Present | 0x20 : 0;  // bit 5: the L2 code offset is packed
    s.codeType = 0x08;
    s.rawElevation = static_cast<uint16_t>(30 + i);
    s.rawAzimuth = static_cast<uint16_t>(200 + i);
    s.l1Snr = 45.5;
    s.l1Code = 21000000.125 + i;
    s.l1Phase = 110000000.5 + i;
    s.doppler = -1500.25;
    // The L2 values are set for both satellites, though only the second has obsL2Present; the
    // first one's L2 phase must therefore come back as 0.0.
    s.l2Snr = 40.25;
    s.l2Phase = 86000000.75;
    s.l2CodeOffset = 2.5;
  }
  return e;
}

// The frame adds 4 header bytes: a payload of 6 gives a record of 10 bytes, one of 100 gives 104.
std::string record22(size_t payload) { return recordFrame(22, std::string(payload, 'x')); }

}  // namespace

// A positive result is the length of a record, 0 a record passed over, and -1 the end of reading.
// Status 1 marks an end between records, while status 3 goes with both a rejected record and a
// file cut short. With 64 bytes of room the 104-byte record gives {0, 3, 0}, and the next call
// still finds the 10-byte one.
TEST(UrecFileReader, FramesRecordsAndStopsAtItsBuffer) {
  const std::string r17 = record17(epochOfTwo());
  ASSERT_EQ(r17.size(), 141u);
  const std::string r22 = record22(6);
  // In the literal headers 0x74 is followed by the length, low byte first, and the type. So 74 02
  // 00 16 announces type 22 with a length of 2, less than the header's own 4 bytes.
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t room;
    std::vector<Read> want;
  } cases[] = {
      {"garbage before a record", std::string("\x01\x73\xFF", 3) + r17, 4096,
       {{141, 0, 17}, {-1, 1, 0}}},
      {"a record longer than the buffer is skipped", record22(100) + r22, 64,
       {{0, 3, 0}, {10, 0, 22}, {-1, 1, 0}}},
      {"the file ends inside a record", r22 + r17.substr(0, 60), 4096,
       {{10, 0, 22}, {-1, 3, 0}}},
      {"the file ends inside a skipped record", record22(100).substr(0, 50), 64, {{-1, 3, 0}}},
      {"the file ends inside a header", std::string("\x74\x10", 2), 4096, {{-1, 3, 0}}},
      {"a length below the header", std::string("\x74\x02\x00\x16", 4) + r22, 4096,
       {{0, 3, 0}, {10, 0, 22}, {-1, 1, 0}}},
      {"an empty file", "", 4096, {{-1, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAll(c.bytes, c.room), c.want);
  }
}

TEST(UrecFileReader, Record17FromTheProgramsRecordFile) {
  const std::string bytes = record17(epochOfTwo());
  auto rec = std::make_unique<urec17_t>();
  urec_header_t h{};
  // Slots not assigned here stay null, and a record whose slot is null is not parsed.
  void* slots[SLOT_COUNT] = {};
  slots[SLOT_HEADER] = &h;
  slots[SLOT_REC17] = rec.get();
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  ASSERT_EQ(urec_parse_slots(slots, raw, 0), 141);
  EXPECT_EQ(std::memcmp(&h, raw, 4), 0);
  EXPECT_EQ(rec->time, 345600000);
  EXPECT_EQ(rec->clock, -0.25);
  ASSERT_EQ(rec->sat_count, 2);
  for (int i = 0; i < 2; ++i) {
    const urec17_sat_t& s = rec->sat[i];
    EXPECT_EQ(s.sv, 5 + i);
    EXPECT_EQ(s.status, 0x08);
    EXPECT_EQ(s.mark, 3);
    EXPECT_EQ(s.elevation, 30 + i);
    EXPECT_EQ(s.azimuth, 200 + i);
    EXPECT_EQ(s.pseudorange, 21000000.125 + i);
    EXPECT_EQ(s.l1_phase, 110000000.5 + i);
    EXPECT_EQ(s.doppler, -1500.25);
  }
  EXPECT_EQ(rec->sat[0].l2_phase, 0.0);
  EXPECT_EQ(rec->sat[1].l2_snr, 40.25);
  EXPECT_EQ(rec->sat[1].l2_code_offset, 2.5);

  // Without its slot the record is not parsed; a shortened record leaves the slot alone.
  slots[SLOT_REC17] = nullptr;
  EXPECT_EQ(urec_parse_slots(slots, raw, 0), 0);
  slots[SLOT_REC17] = rec.get();
  // The length byte is lowered together with the data, so the header agrees with the 120 bytes and
  // it is the body that falls short. Both 141 and 120 fit in the low byte, so the high one stays
  // 0.
  std::string cut = bytes.substr(0, 120);
  cut[1] = 120;
  // Differs from the time in the bytes, so finding 1 afterwards shows that the rejected parse did
  // not overwrite it.
  rec->time = 1;
  EXPECT_EQ(urec_parse_slots(slots, reinterpret_cast<const uint8_t*>(cut.data()), 0), 0);
  EXPECT_EQ(rec->time, 1);
}

// Serialises a filled structure and parses it back twice: with mask 0, which keeps everything, and
// with mask 4, which filters satellites by system.
TEST(UrecFileReader, Record27WithASystemMask) {
  auto src = std::make_unique<urec27_t>();
  // The comparisons further down use memcmp over whole structures, including signal entries beyond
  // signal_count, so unused memory has to start as zero.
  std::memset(src.get(), 0, sizeof *src);
  src->header_length = 22;
  src->week = 2222;
  src->time = 86400000;
  src->clock = 0.5f;
  src->flags = REC27_HDR_FIELD3 | REC27_HDR_FIELD1 | REC27_HDR_SUBLIST;
  src->field3 = 0.75f;
  src->field1 = 9;
  // The first value is the sub-list's own length: 3 bytes plus 9 for each of two entries, 21 in
  // all.
  src->sublist = {3 + 9 * 2, 4, 2, {1, 2}, {0.5, -0.25}};
  const uint8_t systems[] = {0, 2, 0, 2, 3};
  src->sat_count = 5;
  for (int i = 0; i < 5; ++i) {
    urec27_sat_t& s = src->sat[i];
    s = {};
    s.length = 10;
    s.sv = static_cast<uint8_t>(i + 1);
    s.system = systems[i];
    s.channel = static_cast<uint8_t>(-3 + i);
    // Gives 1, 2, 3, 1 and 2 signals, 9 together. Satellites 2, 3 and 5 have a second signal, the
    // one with the extension byte, which makes three signals of 28 bytes.
    s.signal_count = static_cast<uint8_t>(1 + i % 3);
    s.byte5 = static_cast<uint16_t>(40 + i);
    s.byte6 = static_cast<uint16_t>(300 + i);
    s.byte7 = 2;
    for (int j = 0; j < s.signal_count; ++j) {
      urec27_signal_t& g = s.sig[j];
      g.length = j == 1 ? 28 : 27;
      g.type = static_cast<uint8_t>(j);
      g.strength = static_cast<uint16_t>(400 + 10 * i + j);
      g.range = 2e7 + 1000 * i + j;
      g.phase = 1e8 + i - j;
      g.doppler = static_cast<float>(-100.5 * i);
      g.lock = static_cast<uint8_t>(j);
      g.flags = static_cast<uint8_t>(0x07 | (j == 1 ? REC27_SIG_EXTENSION : 0));
      g.ext = j == 1 ? 0x01 : 0;
    }
  }
  const std::string bytes = urecRecord27(*src);
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  // 4 + 22 + 21 + five blocks of 10 + 9 signals (three of them 28 bytes)
  const uint16_t whole = 4 + 22 + 21 + 5 * 10 + 9 * 27 + 3;
  ASSERT_EQ(bytes.size(), whole);

  auto rec = std::make_unique<urec27_t>();
  urec_header_t h{};
  void* slots[SLOT_COUNT] = {};
  slots[SLOT_HEADER] = &h;
  slots[SLOT_REC27] = rec.get();
  ASSERT_EQ(urec_parse_slots(slots, raw, 0), whole);
  // The total is 343, above 255, so the high length byte takes part: 87 + 256 * 1.
  EXPECT_EQ(h.len_lo + 256 * h.len_hi, whole);
  EXPECT_EQ(std::memcmp(&rec->sublist, &src->sublist, sizeof src->sublist), 0);
  EXPECT_EQ(rec->field3, 0.75f);
  EXPECT_EQ(rec->field1, 9);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(std::memcmp(&rec->sat[i], &src->sat[i], sizeof src->sat[i]), 0) << i;

  // Mask 4 drops GLONASS (system 2) and the sub-list.
  ASSERT_EQ(urec_parse_slots(slots, raw, 4), whole);
  // The remaining satellites close up: numbers 1, 3 and 5 take places 0, 1 and 2, so sat[1] must
  // equal the source's sat[2].
  ASSERT_EQ(rec->sat_count, 3);
  EXPECT_EQ(rec->sat[0].sv, 1);
  EXPECT_EQ(rec->sat[1].sv, 3);
  EXPECT_EQ(rec->sat[2].sv, 5);
  EXPECT_EQ(std::memcmp(&rec->sat[1], &src->sat[2], sizeof src->sat[2]), 0);
  EXPECT_EQ(rec->flags & REC27_HDR_SUBLIST, 0);
  // The parsed header carries the reduced length, 4 + 22 + 30 + 162 + 2 = 220, while the return
  // value remains 343, the record's length in the input.
  const uint16_t kept = 4 + 22 + 3 * 10 + (1 + 3 + 2) * 27 + 2;
  EXPECT_EQ(h.len_lo + 256 * h.len_hi, kept);
  EXPECT_EQ(h.type, 27);
}

// A file of unpacked records read into an encoder and packed: the raw file the encoder writes
// reads back (through this library's reader and expansion) as the records of the file.
TEST(UrecFileReader, CompressUrecPacksAFileOfUnpackedRecords) {
  lib_open();
  EpochRec epoch = epochOfTwo();
  BasePosRec pos{};
  pos.latitude = 0.25;
  pos.longitude = -0.5;
  pos.height = 100.0;
  pos.time = 345600000;
  pos.posType = 4;
  pos.satCount = 2;
  pos.satList1[0] = 0, pos.satList1[1] = 1;
  pos.satList2[0] = 5, pos.satList2[1] = 6;
  std::string file = record11(pos);
  for (int i = 0; i < 3; ++i) {
    epoch.time = 345600000 + 1000.0 * i;
    file += record17(epoch);
  }
  TempDir dir;
  writeWholeFile(dir.file("in.dat"), file);
  FILE* in = std::fopen(dir.file("in.dat").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  auto enc = newEncoder(COMPRESS_BZIP2_STRIPPED);
  urec_header_t h{};
  auto r11 = std::make_unique<urec11_t>();
  auto r17 = std::make_unique<urec17_t>();
  // urec_read_file fills the structures behind these pointers and compress_dispatch packs from
  // them, so they are set before the first read and must outlive the encoder's work.
  enc->rec_slots[SLOT_HEADER] = &h;
  enc->rec_slots[SLOT_REC11] = r11.get();
  enc->rec_slots[SLOT_REC17] = r17.get();
  Bytes out;
  std::vector<int32_t> lengths;
  uint8_t status = 0, err = 0;
  // Each record is dispatched before the next read replaces it. A negative length ends the loop,
  // and status then has to say that the end was a regular one.
  for (int32_t n; (n = urec_read_file(enc.get(), in, 0, &status)) >= 0;) {
    lengths.push_back(n);
    const int32_t ready = compress_dispatch(enc.get(), &err);
    out.insert(out.end(), enc->out_bytes, enc->out_bytes + (ready > 0 ? ready : 0));
  }
  std::fclose(in);
  EXPECT_EQ(status, J01_EOF);
  EXPECT_EQ(lengths, (std::vector<int32_t>{86, 141, 141, 141}));
  // Collects what the encoder still holds; the output file is complete only with these bytes.
  const int32_t last = compress_finish(enc.get());
  out.insert(out.end(), enc->out_bytes, enc->out_bytes + last);
  writeWholeFile(dir.file("out.j01"), std::string(out.begin(), out.end()));
  std::vector<Unpacked> back = decodeFile(dir.file("out.j01"));
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0].header.type, 11);
  EXPECT_EQ(back[0].as<urec11_t>().latitude, 0.25);
  EXPECT_EQ(back[0].as<urec11_t>().list2[1], 6);
  for (int i = 1; i < 4; ++i) {
    const urec17_t& r = back[i].as<urec17_t>();
    EXPECT_EQ(r.time, 345600000 + 1000.0 * (i - 1));
    ASSERT_EQ(r.sat_count, 2);
    EXPECT_EQ(r.sat[1].pseudorange, 21000001.125);
    EXPECT_EQ(r.sat[1].l1_phase, 110000001.5);
    EXPECT_EQ(r.sat[1].l2_code_offset, 2.5);
  }

  // The same records through compress_urec, in file form from memory, with a system mask that
  // touches no GPS record: the same file.
  auto again = newEncoder(COMPRESS_BZIP2_STRIPPED);
  again->urec_system_mask = 4;
  again->rec_slots[SLOT_HEADER] = &h;
  again->rec_slots[SLOT_REC11] = r11.get();
  again->rec_slots[SLOT_REC17] = r17.get();
  Bytes second;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  // Steps by each record's own length: offsets 0, 86, 227 and 368, ending at 509.
  for (size_t at = 0; at < file.size(); at += urec_length(bytes + at)) {
    const int32_t ready = compress_urec(again.get(), bytes + at, &err);
    second.insert(second.end(), again->out_bytes, again->out_bytes + (ready > 0 ? ready : 0));
  }
  const int32_t end = compress_finish(again.get());
  second.insert(second.end(), again->out_bytes, again->out_bytes + end);
  EXPECT_EQ(second, out);
  lib_close();
}
