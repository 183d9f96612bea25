#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h/sat_index.h"
#include "platform/file_registry.h"
#include "simulator/output_dispatcher.h"
#include "simulator/record_file_writers.h"
#include "tests/support/console_capture.h"
#include "tests/support/scenario_builder.h"
#include "tests/support/sim_written_file.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

SatObs observed(uint32_t system, uint8_t number) {
  SatObs s = surveySat(number, true);
  s.system = system;
  s.prn = number;
  return s;
}

class OutputDispatcher : public ::testing::Test {
 protected:
  // Stations named by their output files ("" for none), none of them streaming.
  void stations(const std::vector<std::string>& files) {
    names_ = files;
    builder_ = std::make_unique<ScenarioBuilder>(1, static_cast<int>(files.size()));
    for (size_t s = 0; s < files.size(); ++s) {
      builder_->station(static_cast<int>(s), 10, -1.0);
      builder_->stations()[s].text[0] = &names_[s][0];
    }
  }
  SimStation* list() { return builder_->stations(); }
  uint16_t count() const { return static_cast<uint16_t>(names_.size()); }

  uint16_t open(int m) {
    mode = m;
    return writeSimOutput(nullptr, count(), 0, list(), nullptr, mode, noBroadcast);
  }
  // One record of the type for every station (null where a station gets none).
  uint16_t write(int type, std::vector<const void*> records) {
    records.resize(count());
    return writeSimOutput(records.data(), count(), type, nullptr, nullptr, mode, noBroadcast);
  }
  uint16_t writeAll(int type, const void* record) {
    return write(type, std::vector<const void*>(count(), record));
  }
  uint16_t close() { return writeSimOutput(nullptr, count(), 0, nullptr, &counters, mode, 0); }
  std::string file(const std::string& name) { return readWholeFile(dir_.file(name)); }

  void SetUp() override {
    clearGpsEphTable();
    clearGalEphTable();
    clearGloEphTable();
  }
  void TearDown() override {
    close();
    closeAllTrackedFiles();
  }

  TempDir dir_;
  ScopedChdir chdir_{dir_.path()};
  std::unique_ptr<ScenarioBuilder> builder_;
  std::vector<std::string> names_;
  int mode = 0;
  uint8_t noBroadcast = 0;
  uint32_t* counters = nullptr;
};

TEST_F(OutputDispatcher, ModesAndStreamsNotServedAreRefusedBeforeAnyFileIsMade) {
  struct Case {
    int mode;
    double streamPort;  // of the second station
    const char* line;
  };
  const Case cases[] = {
      {2, -1, "Simulator output mode 2 (receiver-protocol packets) is not available in this build yet\n"},
      {3, -1, "Simulator output mode 3 (receiver-protocol packets) is not available in this build yet\n"},
      {1, 0, "The stream of simulated station 2 (port 0) is not available in this build yet\n"},
      {0, 4000, "The stream of simulated station 2 (port 4000) is not available in this build yet\n"},
      {4, -0.5, "The stream of simulated station 2 (port 0) is not available in this build yet\n"},
  };
  for (const Case& c : cases) {
    stations({"a.sim", "b.sim"});
    builder_->station(1, 10, c.streamPort);
    ConsoleCapture console;
    EXPECT_EQ(open(c.mode), simOutputFailed) << c.mode;
    EXPECT_EQ(console.output(), c.line);
    EXPECT_TRUE(filesIn(dir_.path()).empty()) << c.mode;
    bool modeRefused = c.mode == 2 || c.mode == 3;
    EXPECT_EQ(writeAll(simIonoUtcRecord, &ionoUtc1), modeRefused ? simOutputFailed : 0);
  }
  stations({"a.sim", "b.sim"});
  builder_->station(1, 10, -1.0);
  EXPECT_EQ(open(1), 0);
  EXPECT_EQ(filesIn(dir_.path()).size(), 2u);
}

TEST_F(OutputDispatcher, RecordFileGetsEachDueEphemerisOnceBeforeTheEpoch) {
  stations({"a.sim", "", "b.sim"});
  GpsEphEntry& gps5 = gpsEphTable[5];
  gps5.eph[0] = surveyEphemeris(5, 10);
  gps5.eph[1] = surveyEphemeris(5, 11);
  gps5.count = 2;
  gps5.current = 1;
  gps5.isNew = 1;
  gpsEphTable[9].eph[0] = surveyEphemeris(9, 20);
  gpsEphTable[9].count = 1;  // chosen long ago: not due
  gloEphTable[3].count = 1;
  gloEphTable[3].isNew = 1;  // GLONASS: no record in a record file
  std::vector<SatObs> sats = {observed(satSystemGps, 9), observed(satSystemGlonass, 3),
                              observed(satSystemGps, 5)};
  EpochRec e1 = surveyEpoch(1000, sats), e2 = surveyEpoch(2000, sats), e3 = surveyEpoch(3000, sats);
  BasePosRec pos = surveyPosition(1000, 0, 1.0, 3);
  IonoUtcRec iono{};
  iono.param[0] = 1.5e-8;
  uint32_t timeRecord[2] = {1, 2110};

  ASSERT_EQ(open(1), 0);
  EXPECT_EQ(writeAll(simIonoUtcRecord, &iono), 0);
  EXPECT_EQ(writeAll(simIdentityRecord, &iono), 0);
  EXPECT_EQ(write(simEpochRecord, {&e1, &e1, nullptr}), 0);
  EXPECT_EQ(writeAll(simPositionRecord, &pos), 0);
  EXPECT_EQ(writeAll(simTimeRecord, timeRecord), 0);
  EXPECT_EQ(write(simEpochRecord, {&e2, nullptr, &e2}), 0);
  gps5.current = 0;  // the ephemeris changed
  gps5.isNew = 1;
  EXPECT_EQ(writeAll(simEpochRecord, &e3), 0);
  EXPECT_EQ(writeAll(99, &e3), 0);  // another type: counted only
  EXPECT_EQ(close(), 0);

  EXPECT_EQ(gps5.isNew, 0);
  EXPECT_EQ(gloEphTable[3].isNew, 0);
  EXPECT_EQ(file("a.sim"), simWrittenFile([&](FILE* f) {
              writeTRecord15(&iono, f);
              writeTRecord21(&gps5.eph[1], f);
              writeTRecord17(&e1, f);
              writeTRecord11(&pos, f);
              writeTRecord17(&e2, f);
              writeTRecord21(&gps5.eph[0], f);
              writeTRecord17(&e3, f);
            }));
  // Station 3 had no first epoch: the first ephemeris is still due at its second.
  EXPECT_EQ(file("b.sim"), simWrittenFile([&](FILE* f) {
              writeTRecord15(&iono, f);
              writeTRecord11(&pos, f);
              writeTRecord21(&gps5.eph[1], f);
              writeTRecord17(&e2, f);
              writeTRecord21(&gps5.eph[0], f);
              writeTRecord17(&e3, f);
            }));
  EXPECT_EQ(filesIn(dir_.path()).size(), 2u);
  ASSERT_NE(counters, nullptr);
  EXPECT_EQ(counters[0], 8u);
  EXPECT_EQ(counters[1], 7u);
  EXPECT_EQ(counters[2], 7u);
  EXPECT_EQ(counters[3], 0u);
}

TEST_F(OutputDispatcher, GalileoAndSystem5SatellitesKeepApartWhichEphemerisIsDue) {
  stations({"a.sim", "b.sim"});
  galEphTable[5].eph[0] = surveyEphemeris(5, 30);
  galEphTable[5].count = 1;
  galEphTable[5].isNew = 1;
  gpsEphTable[37].eph[0] = surveyEphemeris(37, 31);
  gpsEphTable[37].count = 1;
  gpsEphTable[37].isNew = 1;
  EpochRec e = surveyEpoch(1000, {observed(satSystemGalileo, 5), observed(satSystemSim5, 37)});
  ASSERT_EQ(open(1), 0);
  EXPECT_EQ(writeAll(simEpochRecord, &e), 0);
  EXPECT_EQ(writeAll(simEpochRecord, &e), 0);
  EXPECT_EQ(close(), 0);
  std::string want = simWrittenFile([&](FILE* f) {
    writeTRecord21(&galEphTable[5].eph[0], f);
    writeTRecord21(&gpsEphTable[37].eph[0], f);
    writeTRecord17(&e, f);
    writeTRecord17(&e, f);
  });
  EXPECT_EQ(file("a.sim"), want);
  EXPECT_EQ(file("b.sim"), want);
}

TEST_F(OutputDispatcher, WithoutBroadcastEphemeridesNoneIsWritten) {
  stations({"a.sim"});
  gpsEphTable[5].eph[0] = surveyEphemeris(5, 10);
  gpsEphTable[5].count = 1;
  gpsEphTable[5].isNew = 1;
  EpochRec e = surveyEpoch(1000, {observed(satSystemGps, 5)});
  noBroadcast = 1;
  ASSERT_EQ(open(1), 0);
  EXPECT_EQ(writeAll(simEpochRecord, &e), 0);
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(file("a.sim"), simWrittenFile([&](FILE* f) { writeTRecord17(&e, f); }));
}

TEST_F(OutputDispatcher, NoFileInModeZeroTextLinesInModeFour) {
  EpochRec e = surveyEpoch(1000, {observed(satSystemGps, 5), observed(satSystemGps, 6)});
  e.sats[0].elevation = 30.25;
  BasePosRec pos = surveyPosition(1000, 0, 1.0, 2);
  uint32_t timeRecord[2] = {1, 2110};
  struct Case {
    int mode;
    std::vector<std::string> files;
  };
  const Case cases[] = {{0, {}}, {4, {"a.txt"}}};
  for (const Case& c : cases) {
    stations({"a.txt", ""});
    ASSERT_EQ(open(c.mode), 0);
    EXPECT_EQ(writeAll(simIonoUtcRecord, &ionoUtc1), 0);
    EXPECT_EQ(writeAll(simEpochRecord, &e), 0);
    EXPECT_EQ(writeAll(simPositionRecord, &pos), 0);
    EXPECT_EQ(writeAll(simTimeRecord, timeRecord), 0);
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(filesIn(dir_.path()), c.files) << c.mode;
    EXPECT_EQ(counters[0], 4u);
    EXPECT_EQ(counters[1], 4u);
  }
  EXPECT_EQ(file("a.txt"), simWrittenFile([&](FILE* f) { writeTextEpoch(&e, f); }));
}

TEST_F(OutputDispatcher, AFileThatCannotBeMadeFailsTheOpenAfterTheStationsBeforeIt) {
  stations({"a.sim", "missing/b.sim", "c.sim"});
  EXPECT_EQ(open(1), simOutputFailed);
  EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"a.sim"});
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(trackedFileCount(), 0u);
  stations({"a.sim", "c.sim"});
  ASSERT_EQ(open(1), 0);
  ASSERT_EQ(open(1), 0);  // a second open without a close keeps one file per station
  EXPECT_EQ(trackedFileCount(), 2u);
}

}  // namespace
