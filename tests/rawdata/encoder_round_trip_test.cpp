// Unpacked records -> packers -> codecs -> container writer -> this library's reader and
// expansion -> unpacked records again, in every output layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "rawdata/compress_context.h"
#include "rawdata/library_control.h"
#include "tests/support/encoder_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

class EncoderRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { lib_open(); }
  void TearDown() override { lib_close(); }

  std::vector<Unpacked> roundTrip(uint8_t mode, uint8_t best, std::vector<Unpacked> records) {
    auto enc = newEncoder(mode, best);
    const Bytes file = encodeFile(enc.get(), records);
    const std::string path = dir_.file("out.j01");
    writeWholeFile(path, std::string(file.begin(), file.end()));
    return decodeFile(path);
  }

  TempDir dir_;
};

// Observation values within the packers' scales.
void expectSameRec17(const urec17_t& a, const urec17_t& b) {
  EXPECT_EQ(a.time, b.time);
  EXPECT_NEAR(a.clock, b.clock, std::ldexp(1.0, -19));
  ASSERT_EQ(a.sat_count, b.sat_count);
  for (int i = 0; i < a.sat_count; ++i) {
    EXPECT_EQ(a.sat[i].sv, b.sat[i].sv);
    EXPECT_EQ(a.sat[i].flags, b.sat[i].flags);
    EXPECT_NEAR(a.sat[i].pseudorange, b.sat[i].pseudorange, std::ldexp(1.0, -7));
    EXPECT_NEAR(a.sat[i].l1_phase, b.sat[i].l1_phase, std::ldexp(1.0, -15));
    EXPECT_NEAR(a.sat[i].l2_phase, b.sat[i].l2_phase, std::ldexp(1.0, -15));
    EXPECT_NEAR(a.sat[i].l2_code_offset, b.sat[i].l2_code_offset, std::ldexp(1.0, -8));
    EXPECT_NEAR(a.sat[i].l1_snr, b.sat[i].l1_snr, 0.25);
  }
}

void expectSameRec27(const urec27_t& a, const urec27_t& b) {
  EXPECT_EQ(a.week, b.week);
  EXPECT_EQ(a.time, b.time);
  ASSERT_EQ(a.sat_count, b.sat_count);
  for (int i = 0; i < a.sat_count; ++i) {
    ASSERT_EQ(a.sat[i].signal_count, b.sat[i].signal_count);
    EXPECT_EQ(a.sat[i].sv, b.sat[i].sv);
    EXPECT_EQ(a.sat[i].system, b.sat[i].system);
    for (int j = 0; j < a.sat[i].signal_count; ++j) {
      EXPECT_NEAR(a.sat[i].sig[j].range, b.sat[i].sig[j].range, std::ldexp(1.0, -7));
      EXPECT_NEAR(a.sat[i].sig[j].phase, b.sat[i].sig[j].phase, std::ldexp(1.0, -15));
      EXPECT_EQ(a.sat[i].sig[j].strength, b.sat[i].sig[j].strength);
      EXPECT_EQ(a.sat[i].sig[j].lock, b.sat[i].sig[j].lock);
    }
  }
}

// The marks the reader adds to what it unpacks (record 17: Doppler not derived, bit 7 of the
// status) are not part of the record.
Unpacked withoutReaderMarks(Unpacked u) {
  if (u.header.type == 17)
    for (urec17_sat_t& s : u.as<urec17_t>().sat) s.status &= 0x0F;
  return u;
}

// Index of the first byte where a and b differ (or of the shorter's end), -1 when equal.
long firstDifference(const Bytes& a, const Bytes& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

}  // namespace

TEST_F(EncoderRoundTrip, EveryLayoutGivesBackTheRecordsPacked) {
  struct Case {
    uint8_t mode, best;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {4, 0}, {4, 1}, {5, 0}, {5, 1}};
  const std::vector<Unpacked> originals = sampleSurvey(150);
  const std::vector<Bytes> packed = packedRecords(originals);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " best " << int(c.best));
    const std::vector<Unpacked> back = roundTrip(c.mode, c.best, originals);
    ASSERT_EQ(back.size(), originals.size());
    for (size_t k = 0; k < back.size(); ++k) {
      const Unpacked& o = originals[k];
      ASSERT_EQ(back[k].header.type, o.header.type) << k;
      // The structure read back packs to the very record the original packed to.
      const Bytes again = packedRecords({withoutReaderMarks(back[k])})[0];
      EXPECT_EQ(firstDifference(again, packed[k]), -1) << k << " type " << int(o.header.type);
      if (o.header.type == 17) expectSameRec17(back[k].as<urec17_t>(), o.as<urec17_t>());
      if (o.header.type == 27) expectSameRec27(back[k].as<urec27_t>(), o.as<urec27_t>());
    }
  }
}

TEST_F(EncoderRoundTrip, DecimationKeepsTheEpochsOnTheIntervalWithItsFraction) {
  std::vector<Unpacked> records;
  for (int k = 0; k < 9; ++k) {
    const double t = 100000.0 + 250.0 * k;
    records.push_back(unpacked(17, SLOT_REC17, sampleRec17(3, t)));
    records.push_back(unpacked(27, SLOT_REC27, sampleRec27(3, 2, t)));
    records.push_back(unpacked(29, SLOT_REC29, sampleRec29(3, static_cast<uint32_t>(t))));
  }
  struct Case {
    float obs, pos;
    int kept17, kept29, keptObs, keptPos;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 9, 9, 0, 0},   // nothing decimated, nothing counted
      {0.5f, 0.0f, 5, 9, 10, 0},  // 500 ms: the fraction of a second is kept
      {1.0f, 0.0f, 3, 9, 6, 0},
      {0.0f, 1.0f, 9, 3, 0, 3},   // the position interval alone governs record 29
      {0.0005f, 0.0f, 9, 9, 18, 0},  // below 1 ms: every record kept
  };
  for (const Case& c : cases) {
    auto enc = newEncoder(COMPRESS_STORED);
    enc->interval_obs = c.obs;
    enc->interval_pos = c.pos;
    std::vector<Unpacked> copy = records;
    const Bytes file = encodeFile(enc.get(), copy);
    const std::string path = dir_.file("dec.j01");
    writeWholeFile(path, std::string(file.begin(), file.end()));
    int n17 = 0, n29 = 0;
    for (const Unpacked& u : decodeFile(path)) {
      n17 += u.header.type == 17;
      n29 += u.header.type == 29;
    }
    EXPECT_EQ(n17, c.kept17) << c.obs;
    EXPECT_EQ(n29, c.kept29) << c.pos;
    EXPECT_EQ(enc->kept_obs, static_cast<uint32_t>(c.keptObs)) << c.obs;
    EXPECT_EQ(enc->kept_pos, static_cast<uint32_t>(c.keptPos)) << c.pos;
  }
}
