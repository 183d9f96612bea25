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

// Opens the library before each test and closes it afterwards. The directory is there because
// decodeFile reads from a path, so encoded bytes have to reach the disk first.
class EncoderRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { lib_open(); }
  void TearDown() override { lib_close(); }

  // Encodes the records with a new encoder, writes the bytes out and decodes that file. The
  // records come by value, so encoding works on a copy and the caller's originals stay usable as
  // the reference.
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
  // The counts must agree first, because the loop indexes both arrays by a's count. A failed
  // ASSERT leaves only this helper; the calling test carries on with its next check.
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
    // The inner loop takes its bound from a alone, so the signal counts are settled before it.
    // Strength and lock must match exactly, while ranges may differ by 2^-7 and phases by 2^-15.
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

// Index of the first byte where a and b differ (or of the shorter's end), -1 when equal.
long firstDifference(const Bytes& a, const Bytes& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  // Reached when one buffer is a prefix of the other: lengths 3 and 5 with equal first bytes give
  // 3, and equal lengths give -1.
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

}  // namespace

// Compares in two ways: every record is packed again and matched byte for byte with the packing of
// its original, and types 17 and 27 are also compared field by field within tolerances.
TEST_F(EncoderRoundTrip, EveryLayoutGivesBackTheRecordsPacked) {
  struct Case {
    uint8_t mode, best;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1},
                        {3, 0}, {4, 0}, {4, 1}, {5, 0}, {5, 1}};
  const std::vector<Unpacked> originals = sampleSurvey(150);
  const std::vector<Bytes> packed = packedRecords(originals);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " best " << int(c.best));
    const std::vector<Unpacked> back = roundTrip(c.mode, c.best, originals);
    // Must stop the test on a mismatch, since the loop below uses one index for back, originals
    // and packed.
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
    // Times run from 100000 to 102000 ms in steps of 250, so a 500 ms interval keeps 100000,
    // 100500, 101000, 101500 and 102000: five of the nine.
    const double t = 100000.0 + 250.0 * k;
    records.push_back(unpacked(17, SLOT_REC17, sampleRec17(3, t)));
    records.push_back(unpacked(27, SLOT_REC27, sampleRec27(3, 2, t)));
    records.push_back(unpacked(29, SLOT_REC29, sampleRec29(3, static_cast<uint32_t>(t))));
  }
  struct Case {
    float obs, pos;
    // keptObs counts records 17 and 27 together, so five epochs give 10. A zero interval leaves
    // its counter at 0 although all records pass, whereas 0.0005 s also passes all of them but
    // counts 18.
    int kept17, kept29, keptObs, keptPos;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 9, 9, 0, 0},   // nothing decimated, nothing counted
      {0.5f, 0.0f, 5, 9, 10, 0},  // 500 ms: the fraction of a second is kept
      {1.0f, 0.0f, 3, 9, 6, 0},
      {0.0f, 1.0f, 9, 3, 0, 3},      // the position interval alone governs record 29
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

// The first record is a key because nothing precedes it. From the key at 500000, time 1099999 is
// 599999 ms away and still a difference, while 1100000 reaches 600000 ms and becomes a key. Going
// back to 1099000 makes another key, and the following 1100000 is measured from that one, so it is
// a difference again.
TEST_F(EncoderRoundTrip, KeyRecordsComeFirstAfterTenMinutesWhenTimeGoesBackOrWhenForced) {
  struct Step {
    uint32_t timeMs;
    bool forceKey;
    bool key;
  };
  // Record times in ms: difference records between keys at most 10 minutes apart.
  const Step steps[] = {{500000, false, true},  {501000, false, false}, {1099999, false, false},
                        {1100000, false, true}, {1099000, false, true}, {1100000, false, false},
                        {1101000, true, true},  {1102000, false, false}};
  struct Family {
    uint8_t type, key, diff;
  };
  const Family families[] = {{11, 55, 54}, {17, 69, 68}, {25, 85, 84}, {27, 38, 37}, {29, 57, 56}};
  for (const Family& f : families) {
    auto enc = newEncoder(COMPRESS_STORED);
    for (const Step& s : steps) {
      // Only types 27 and 29 have a force flag here. For the others the step is left out, and
      // 1102000 still expects a difference, being 3000 ms after the key at 1099000.
      if (s.forceKey && f.type != 27 && f.type != 29) continue;
      (f.type == 27 ? enc->force_key27 : enc->force_key29) = s.forceKey;
      Unpacked rec;
      switch (f.type) {
        case 11: rec = unpacked(11, SLOT_REC11, sampleRec11(5, s.timeMs)); break;
        case 17: rec = unpacked(17, SLOT_REC17, sampleRec17(5, s.timeMs)); break;
        case 25: {
          urec25_t r{};
          // This record carries whole seconds, and the steps survive the division: 1099999 ms
          // becomes 1099, which is 599 s after the key at 500, and 1100000 becomes 1100, exactly
          // 600 s after it.
          r.dword4 = s.timeMs / 1000;
          r.bytes11[0] = 0x14;
          rec = unpacked(25, SLOT_REC25, r);
          break;
        }
        case 27: rec = unpacked(27, SLOT_REC27, sampleRec27(4, 2, s.timeMs)); break;
        default: {
          urec29_t r = sampleRec29(4, s.timeMs);
          r.flags = 0x11;  // block C and the sub-list, no block D
          rec = unpacked(29, SLOT_REC29, r);
          break;
        }
      }
      // Starts at a value other than the expected one, so the check below also fails if encodeOne
      // never sets it.
      uint8_t err = 0xEE;
      encodeOne(enc.get(), rec, nullptr, &err);
      EXPECT_EQ(err, J01_OK);
      // Byte 2 of the output record is its type, which shows whether a key or a difference was
      // chosen.
      EXPECT_EQ(enc->out_rec.data[2], s.key ? f.key : f.diff) << int(f.type) << " at " << s.timeMs;
      EXPECT_EQ(enc->force_key27 + enc->force_key29, 0) << "a forced key clears its flag";
      // Cleared by hand as well, so that one failed step does not force keys in the steps after
      // it.
      enc->force_key27 = enc->force_key29 = 0;
    }
  }
  // Record 40 has no key: every record is coded against the last (type 41).
  auto enc = newEncoder(COMPRESS_STORED);
  urec40_t r40{};
  r40.count = 1;
  r40.item[0] = {6, 3.0};
  Unpacked rec = unpacked(40, SLOT_REC40, r40, 1);
  encodeOne(enc.get(), rec, nullptr);
  // Even the first record given to a new encoder, with nothing before it, comes out as type 41.
  EXPECT_EQ(enc->out_rec.data[2], 41);
}
