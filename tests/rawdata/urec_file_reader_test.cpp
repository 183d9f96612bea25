#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/urec_file_reader.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/urec_file_builder.h"

namespace {

struct Read {
  int32_t result;
  uint8_t status;
  uint16_t type;
  bool operator==(const Read& o) const {
    return result == o.result && status == o.status && type == o.type;
  }
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{" << r.result << ", " << int(r.status) << ", " << r.type << "}";
}

// Every urec_read of a file until it reports the end.
std::vector<Read> readAll(const std::string& bytes, uint32_t room) {
  std::string copy = bytes;
  FILE* f = fmemopen(copy.empty() ? nullptr : &copy[0], copy.size(), "rb");
  std::vector<uint8_t> buf(room + 16, 0xEE);
  std::vector<Read> reads;
  for (int i = 0; i < 20; ++i) {
    Read r{};
    r.result = urec_read(buf.data(), room, &r.type, f, &r.status);
    reads.push_back(r);
    if (r.result < 0) break;
  }
  for (size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past the room";
  std::fclose(f);
  return reads;
}

EpochRec epochOfTwo() {
  EpochRec e{};
  e.time = 345600000;
  e.clock = -0.25;
  e.satCount = 2;
  for (int i = 0; i < 2; ++i) {
    SatObs& s = e.sats[i];
    s.tableIndex = static_cast<uint8_t>(5 + i);
    s.flags = i == 1 ? obsL2Present : 0;
    s.codeType = 0x08;
    s.rawElevation = static_cast<uint16_t>(30 + i);
    s.rawAzimuth = static_cast<uint16_t>(200 + i);
    s.l1Snr = 45.5;
    s.l1Code = 21000000.125 + i;
    s.l1Phase = 110000000.5 + i;
    s.doppler = -1500.25;
    s.l2Snr = 40.25;
    s.l2Phase = 86000000.75;
    s.l2CodeOffset = 2.5;
  }
  return e;
}

std::string record22(size_t payload) { return recordFrame(22, std::string(payload, 'x')); }

}  // namespace

TEST(UrecFileReader, FramesRecordsAndStopsAtItsBuffer) {
  const std::string r17 = record17(epochOfTwo());
  ASSERT_EQ(r17.size(), 141u);
  const std::string r22 = record22(6);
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
  std::string cut = bytes.substr(0, 120);
  cut[1] = 120;
  rec->time = 1;
  EXPECT_EQ(urec_parse_slots(slots, reinterpret_cast<const uint8_t*>(cut.data()), 0), 0);
  EXPECT_EQ(rec->time, 1);
}

TEST(UrecFileReader, Record27WithASystemMask) {
  auto src = std::make_unique<urec27_t>();
  std::memset(src.get(), 0, sizeof *src);
  src->header_length = 22;
  src->week = 2222;
  src->time = 86400000;
  src->clock = 0.5f;
  src->flags = REC27_HDR_FIELD3 | REC27_HDR_FIELD1 | REC27_HDR_SUBLIST;
  src->field3 = 0.75f;
  src->field1 = 9;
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
  EXPECT_EQ(h.len_lo + 256 * h.len_hi, whole);
  EXPECT_EQ(std::memcmp(&rec->sublist, &src->sublist, sizeof src->sublist), 0);
  EXPECT_EQ(rec->field3, 0.75f);
  EXPECT_EQ(rec->field1, 9);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(std::memcmp(&rec->sat[i], &src->sat[i], sizeof src->sat[i]), 0) << i;

  // Mask 4 drops GLONASS (system 2) and the sub-list.
  ASSERT_EQ(urec_parse_slots(slots, raw, 4), whole);
  ASSERT_EQ(rec->sat_count, 3);
  EXPECT_EQ(rec->sat[0].sv, 1);
  EXPECT_EQ(rec->sat[1].sv, 3);
  EXPECT_EQ(rec->sat[2].sv, 5);
  EXPECT_EQ(std::memcmp(&rec->sat[1], &src->sat[2], sizeof src->sat[2]), 0);
  EXPECT_EQ(rec->flags & REC27_HDR_SUBLIST, 0);
  const uint16_t kept = 4 + 22 + 3 * 10 + (1 + 3 + 2) * 27 + 2;
  EXPECT_EQ(h.len_lo + 256 * h.len_hi, kept);
  EXPECT_EQ(h.type, 27);
}
