// Damaged record files: every truncation and byte flip must end the load cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/msvc_rand.h"
#include "processor/survey/record_file_reader.h"
#include "processor/survey/survey_hooks.h"
#include "tests/support/console_capture.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"

namespace {

struct Sample {
  std::string bytes;
  std::vector<size_t> epochEnds;  // offset just past each record 17
};

Sample sampleFile() {
  Sample s;
  IonoUtcRec iono{};
  iono.param[3] = 2.5;
  s.bytes = record11(surveyPosition(1000, 4, 1.25, 6)) + record15(iono) +
            record21(surveyEphemeris(3, 7)) + recordFrame(27, std::string(40, '\x74'));
  for (int i = 0; i < 4; ++i) {
    s.bytes += record17(surveyEpoch(1000.0 * (i + 1), {surveySat(3, true), surveySat(uint8_t(9 + i), false),
                                                      surveySat(40, true)}));
    s.epochEnds.push_back(s.bytes.size());
    if (i == 1) s.bytes += rawFrame(0, 0, 102, std::string(16, '\0') + "\x01" + std::string(34, 'z'));
  }
  return s;
}

// Loads bytes into station 2 through a memory stream; the list must be well formed.
int loadBytes(const std::string& bytes) {
  freeEpochLists();
  // fmemopen needs a byte: an empty file is a one-byte stream whose byte is read first.
  std::string copy = bytes.empty() ? std::string(1, '\0') : bytes;
  FILE* f = fmemopen(copy.data(), bytes.size() ? bytes.size() : 1, "rb");
  if (bytes.empty()) std::fgetc(f);
  int result = readDatFile(f, &epochHead2, &epochTail2, dataTypes[1], 1);
  std::fclose(f);  // a memory stream is not one of the library's files
  int n = 0;
  EpochRec* last = nullptr;
  for (EpochRec* e = epochHead2; e; last = e, e = e->next, ++n) {
    EXPECT_LE(e->satCount, maxEpochSats);
    EXPECT_EQ(e->previous, last);
  }
  EXPECT_EQ(epochTail2, last);
  if (result >= 0) {
    EXPECT_LE(result, n);
  }
  freeEpochLists();
  return result;
}

bool acceptable(int result) { return result >= 0 || result == -3 || result == -6; }

TEST(RecordFileDamage, EveryTruncationLoadsTheCompleteEpochs) {
  ConsoleCapture console;
  Sample s = sampleFile();
  ASSERT_EQ(loadBytes(s.bytes), 4);
  for (size_t length = 0; length <= s.bytes.size(); ++length) {
    int complete = 0;
    for (size_t end : s.epochEnds) complete += end <= length ? 1 : 0;
    ASSERT_EQ(loadBytes(s.bytes.substr(0, length)), complete) << "length " << length;
  }
  EXPECT_EQ(console.output(), "");
}

TEST(RecordFileDamage, FlippedBytesEndCleanly) {
  ConsoleCapture console;
  Sample s = sampleFile();
  for (uint8_t pattern : {0xFF, 0x01, 0x80, 0x20}) {
    for (size_t i = 0; i < s.bytes.size(); ++i) {
      std::string damaged = s.bytes;
      damaged[i] = char(damaged[i] ^ pattern);
      int result = loadBytes(damaged);
      ASSERT_TRUE(acceptable(result)) << "byte " << i << " result " << result;
    }
  }
}

TEST(RecordFileDamage, RandomDamageEndsCleanly) {
  ConsoleCapture console;
  Sample s = sampleFile();
  msvcSrand(12345);
  for (int round = 0; round < 400; ++round) {
    std::string damaged = s.bytes;
    int flips = 1 + msvcRand() % 6;
    for (int k = 0; k < flips; ++k) damaged[msvcRand() % damaged.size()] = char(msvcRand() & 0xFF);
    if (round % 3 == 0) damaged.resize(msvcRand() % damaged.size());
    int result = loadBytes(damaged);
    ASSERT_TRUE(acceptable(result)) << "round " << round << " result " << result;
  }
}

TEST(RecordFileDamage, CountsAtTheirLimits) {
  ConsoleCapture console;
  // A record 17 that claims more blocks than the file holds ends the load with the epochs before.
  std::string payload = epochHeader17(3000, 0, 3) + satBlock17(surveySat(1, true));
  std::string before = record17(surveyEpoch(2000, {surveySat(1, false)}));
  EXPECT_EQ(loadBytes(before + recordFrame(17, payload)), 1);
  // A record 17 of no satellite behind a frame length of 0xFFFF: the zero bytes after it are
  // no frame. Record-102 counts of 255 over a short file.
  EXPECT_EQ(loadBytes(rawFrame(0xFF, 0xFF, 17, std::string(100, '\0'))), -3);
  EXPECT_EQ(loadBytes(rawFrame(0, 0, 102, std::string(16, '\0') + "\xFF")), 0);
  EXPECT_EQ(loadBytes(std::string()), 0);
}

}  // namespace
