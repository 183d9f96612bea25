#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "processor/survey/raw_file_loading.h"
#include "processor/survey/survey_hooks.h"
#include "tests/support/console_capture.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/survey_raw_records.h"

namespace {

constexpr double t0 = 700000.0;

Bytes epochRecord(int k) {
  SatObs s = surveySat(5, true);
  s.rawAzimuth = 100;
  return rawObservation17(surveyEpoch(t0 + 1000.0 * k, {s}));
}

// A seekable stream over bytes whose reads fail (error, not end of file) from `failFrom` on.
// After `giveUp` failed reads it reports the end of the file, so a reader that ignores errors
// still stops and the test can count how long it went on.
struct FailingStream {
  Bytes bytes;
  size_t failFrom;
  size_t pos = 0;
  int failedReads = 0;
  static constexpr int giveUp = 1000;

  static ssize_t read(void* cookie, char* buf, size_t size) {
    auto* s = static_cast<FailingStream*>(cookie);
    if (s->pos >= s->failFrom) {
      if (++s->failedReads > giveUp) return 0;
      return -1;
    }
    size_t n = std::min(size, s->failFrom - s->pos);
    std::memcpy(buf, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
  }
  static int seek(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<FailingStream*>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(s->pos)
                                                               : static_cast<off64_t>(s->bytes.size());
    off64_t to = base + *offset;
    if (to < 0) return -1;
    s->pos = static_cast<size_t>(to);
    *offset = to;
    return 0;
  }
  FILE* open() {
    cookie_io_functions_t io{};
    io.read = &FailingStream::read;
    io.seek = &FailingStream::seek;
    return fopencookie(this, "rb", io);
  }
};

}  // namespace

// A read error ends the load as the end of the file does, even inside a record; the epochs read
// before it stay.
TEST(RawFileRobustness, ReadErrorEndsTheLoad) {
  std::vector<Bytes> recs;
  for (int k = 0; k < 4; ++k) recs.push_back(epochRecord(k));
  const Bytes plain = rawPlainStream(recs);
  const Bytes container = rawContainer(RawBlockKind::stored, recs);
  const struct {
    const char* name;
    const Bytes* file;
    size_t failFrom;
  } cases[] = {
      {"plain, inside the third record", &plain, plain.size() * 5 / 8},
      {"plain, at the start", &plain, 0},
      {"container, inside the block", &container, container.size() / 2},
  };
  for (const auto& c : cases) {
    FailingStream stream{*c.file, c.failFrom};
    FILE* file = stream.open();
    ASSERT_NE(file, nullptr);
    freeEpochLists();
    StationDataTypes types{};
    int epochs = readRawFile(file, &epochHead1, &epochTail1, types, 0, false);
    std::fclose(file);
    EXPECT_GE(epochs, 0) << c.name;
    EXPECT_LE(epochs, 2) << c.name;
    EXPECT_LE(stream.failedReads, 3) << c.name << ": reading stops at the error";
    freeEpochLists();
  }
}

// Compressed records that no codec rebuilds yet are passed over; the records around them load,
// and nothing of theirs reaches an epoch (their bytes are those of a record 17).
TEST(RawFileRobustness, CompressedRecordsWithoutCodecArePassedOver) {
  const Bytes obs = epochRecord(9);
  const Bytes payload(obs.begin() + 3, obs.end() - 3);
  for (uint8_t type : {68, 69, 38, 41, 54, 84}) {
    std::vector<Bytes> recs = {epochRecord(0), rawRecord(type, payload), epochRecord(1)};
    RawStationLoad load;
    ASSERT_EQ(load.load(rawPlainStream(recs)), 2) << int(type);
    EXPECT_EQ(load.head()->next->time, t0 + 1000) << int(type);
    ASSERT_EQ(load.load(rawContainer(RawBlockKind::zlib, recs)), 2) << int(type);
  }
}

// Every 1000th record read shows the progress line.
TEST(RawFileRobustness, ProgressLineEveryThousandRecords) {
  std::vector<Bytes> recs(2500, rawIonoUtc15(IonoUtcRec{}));
  RawStationLoad load;
  ConsoleCapture console;
  ASSERT_EQ(load.load(rawContainer(RawBlockKind::zlib, recs)), 0);
  EXPECT_EQ(console.output(), "Loading record 1000\nLoading record 2000\n");
}

namespace {

int allocationsLeft = 0;
void* limitedAlloc(size_t size) { return allocationsLeft-- > 0 ? std::malloc(size) : nullptr; }

}  // namespace

// An epoch record that cannot be allocated ends the load with -1: reported, lists freed, file
// closed.
TEST(RawFileRobustness, NoMemoryForAnEpochEndsTheLoad) {
  std::vector<Bytes> recs;
  for (int k = 0; k < 4; ++k) recs.push_back(epochRecord(k));
  RawStationLoad load;
  ConsoleCapture console;
  allocationsLeft = 2;
  setEpochAllocator(limitedAlloc, std::free);
  int result = load.load(rawPlainStream(recs));
  setEpochAllocator(nullptr, nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(load.head(), nullptr);
  EXPECT_TRUE(load.fileClosedByLoader);
  EXPECT_NE(console.output().find("Insufficient RAM"), std::string::npos) << console.output();
}
