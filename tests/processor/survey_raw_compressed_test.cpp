/*
 * Loads the same generated observations twice through loadSurveyData, uncompressed for station 1
 * and compressed for station 2, and expects two identical epoch lists. The fixture gives each test
 * its own folder and resets the global options and lists that the loader works on. Both station
 * files must be written before load(), which names them in survey.dat; the test then walks
 * epochHead1 and epochHead2 in step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_registry.h"
#include "processor/front/run_options.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/survey_loading.h"
#include "tests/support/console_capture.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/rec27_records.h"
#include "tests/support/test_paths.h"

namespace {

class CompressedSurveyLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    here_ = std::make_unique<ScopedChdir>(dir_.path());
    surveyFileGiven = 0;
    simOptions = SimOptions{};
  }
  // Runs before the members are destroyed, so tracked files are closed while the temporary folder
  // still exists.
  void TearDown() override {
    freeEpochLists();
    closeAllTrackedFiles();
    simOptions = SimOptions{};
  }
  static void write(const char* name, const Bytes& bytes) {
    writeWholeFile(name, std::string(bytes.begin(), bytes.end()));
  }
  // The capture lasts only for this call, so its text is copied to output for later failure
  // messages.
  int load() {
    writeWholeFile("survey.dat", "plain.j01\npacked.j01\nNO_OUTPUT_FILE\n");
    ConsoleCapture console;
    int result = loadSurveyData(1, 2);
    output = console.output();
    return result;
  }
  TempDir dir_;
  // Declared after dir_ and therefore destroyed before it.
  std::unique_ptr<ScopedChdir> here_;
  std::string output;
};

// Compares floating-point values exactly, since packing must lose nothing.
void expectSameSat(const SatObs& a, const SatObs& b, const std::string& where) {
  EXPECT_EQ(a.tableIndex, b.tableIndex) << where;
  EXPECT_EQ(a.system, b.system) << where;
  EXPECT_EQ(a.flags, b.flags) << where;
  EXPECT_EQ(a.l1Snr, b.l1Snr) << where;
  EXPECT_EQ(a.l1Code, b.l1Code) << where;
  EXPECT_EQ(a.l1Phase, b.l1Phase) << where;
  EXPECT_EQ(a.doppler, b.doppler) << where;
  EXPECT_EQ(a.l2Snr, b.l2Snr) << where;
  EXPECT_EQ(a.l2Phase, b.l2Phase) << where;
  EXPECT_EQ(a.l2CodeOffset, b.l2CodeOffset) << where;
  EXPECT_EQ(a.l5Phase, b.l5Phase) << where;
  EXPECT_EQ(a.rawElevation, b.rawElevation) << where;
  EXPECT_EQ(a.rawAzimuth, b.rawAzimuth) << where;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(a.signalFlags[k], b.signalFlags[k]) << where;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.slipCounters[k], b.slipCounters[k]) << where;
}

}  // namespace

// One receiver's records 27 written plain for station 1 and compressed for station 2 (keys,
// differences and extended differences over 1000 s, layouts changing, a week end crossed):
// both stations load the same epochs with the same values.
TEST_F(CompressedSurveyLoading, CompressedObservationsLoadAsThePlainOnes) {
  struct Case {
    uint32_t seed;
    uint8_t opts[3];
    RawBlockKind kind;
  } cases[] = {
      {31, {0, 0, 0}, RawBlockKind::zlib},
      {32, {1, 0, 0}, RawBlockKind::stored},
      {33, {0, 1, 1}, RawBlockKind::bzip2},
  };
  for (const Case& c : cases) {
    // Starts 400 s before the week end: at 5000 ms a step, the week turns after about 80 of the
    // 240 records.
    Rec27Stream stream(c.seed, 604800000u - 400000u, 5000);
    std::vector<Bytes> plain;
    for (int i = 0; i < 240; ++i) plain.push_back(rec27Raw(stream.next(i % 9 == 4)));
    std::vector<Bytes> packed = rec27CompressAll(plain, c.opts[0], c.opts[1], c.opts[2]);
    int keys = 0;
    for (const Bytes& r : packed) {
      // Byte 2 is the record type; a same-layout record 39 would fail here.
      ASSERT_GE(r[2], 36);
      ASSERT_LE(r[2], 38);
      keys += r[2] == 38;
    }
    EXPECT_GE(keys, 3) << "first record, 600 s on, the new week";
    write("plain.j01", rawContainer(c.kind, plain));
    write("packed.j01", rawPlainStream(packed));
    ASSERT_EQ(load(), 0) << c.seed << output;
    int n = 0;
    const EpochRec* b = epochHead2;
    // A shorter station 2 list stops the test inside the loop; a longer one leaves b non-null
    // after it.
    for (const EpochRec* a = epochHead1; a; a = a->next, b = b->next, ++n) {
      ASSERT_NE(b, nullptr) << c.seed << " epoch " << n;
      const std::string where = std::to_string(c.seed) + " epoch " + std::to_string(n);
      EXPECT_EQ(a->time, b->time) << where;
      EXPECT_EQ(a->clock, b->clock) << where;
      EXPECT_EQ(a->week, b->week) << where;
      EXPECT_EQ(a->epochFlags, b->epochFlags) << where;
      ASSERT_EQ(a->satCount, b->satCount) << where;
      for (int s = 0; s < a->satCount; ++s) expectSameSat(a->sats[s], b->sats[s], where);
    }
    EXPECT_EQ(b, nullptr) << c.seed;
    // Keeps the comparison from passing on empty or very short lists.
    EXPECT_GT(n, 150) << c.seed;
    // The next case starts with empty lists; after a failed ASSERT, TearDown frees them instead.
    freeEpochLists();
  }
}
