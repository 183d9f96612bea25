/*
 * Runs the output dispatcher through whole simulations and checks what lands in files, TCP streams
 * and counters. The one entry point, writeSimOutput, opens on type 0 with a station list, writes
 * on a record type, and closes on type 0 without a list, so the calls must come in that order and
 * with the same mode. Record files are compared with bytes made by calling the record writers
 * directly, packet output by a list of short names. The ephemeris tables are global: a test marks
 * an entry due through isNew, and the dispatcher consumes that mark.
 */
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
#include "simulator/stream_server.h"
#include "tests/support/console_capture.h"
#include "tests/support/packet_parser.h"
#include "tests/support/scenario_builder.h"
#include "tests/support/sim_written_file.h"
#include "tests/support/stream_test_client.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

// readdir gives no fixed order, so callers compare names just where at most one file is expected
// and otherwise check the count. A directory that cannot be opened yields an empty list.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

// Sets system and number after surveySat, so the same fixture serves GPS, GLONASS, Galileo and
// system 5 alike.
SatObs observed(uint32_t system, uint8_t number) {
  SatObs s = surveySat(number, true);
  s.system = system;
  s.prn = number;
  return s;
}

// The packets of a byte stream by short names: "M<subtype>:<next byte>" for a message (the
// PRN or slot of an ephemeris), "R<record type>.<reply>" for a 0x57 record (its first page),
// "T<text>" for the time.
std::vector<std::string> kinds(const std::string& bytes) {
  PacketStream stream = parsePackets(bytes);
  // A framing fault fails the test but does not stop the listing, so the names found still appear
  // in the failure output.
  EXPECT_TRUE(stream.clean) << stream.fault;
  std::vector<std::string> out;
  for (const Packet& p : stream.packets) {
    if (p.type == 0x55) out.push_back("M" + std::to_string(p.data[0]) + ":" + std::to_string(p.data[1]));
    // The high half of the second byte is the page number. Taking page 1 alone lists a record once
    // even when it spans several packets.
    if (p.type == 0x57 && p.data[1] >> 4 == 1) {
      out.push_back("R" + std::to_string(p.data[0]) + "." + std::to_string(p.data[2]));
    }
    if (p.type == 0x15) out.push_back("T" + std::string(p.data.begin(), p.data.end()));
  }
  return out;
}

// A client of station s's stream, connected and listed by the server before it returns.
std::unique_ptr<StreamTestClient> streamClient(uint16_t s) {
  StreamServer* server = simStreamServer(s);
  EXPECT_NE(server, nullptr);
  // ASSERT macros cannot be used in a function that returns a value, so a missing server comes
  // back as null and the caller asserts on it.
  if (!server) return nullptr;
  auto client = std::make_unique<StreamTestClient>(server->localPort());
  EXPECT_TRUE(client->connected());
  client->startReading();
  // Waits until the server lists the client; a record written before that could miss it.
  EXPECT_TRUE(waitUntil(10, [&] { return server->clientCount() == 1; }));
  return client;
}

class OutputDispatcher : public ::testing::Test {
 protected:
  // Stations named by their output files ("" for none), none of them streaming.
  void stations(const std::vector<std::string>& files) {
    // The station records keep raw pointers into these strings, so names_ must stay unchanged
    // until the outputs are closed.
    names_ = files;
    builder_ = std::make_unique<ScenarioBuilder>(1, static_cast<int>(files.size()));
    for (size_t s = 0; s < files.size(); ++s) {
      // Field 10 is the TCP port: negative means no stream, and 0 lets the system choose one.
      // Tests that stream overwrite it before the open.
      builder_->station(static_cast<int>(s), 10, -1.0);
      builder_->stations()[s].text[0] = &names_[s][0];
    }
  }
  SimStation* list() { return builder_->stations(); }
  uint16_t count() const { return static_cast<uint16_t>(names_.size()); }

  uint16_t open(int m) {
    // Remembered because the later writes and the close must pass the mode of the open.
    mode = m;
    return writeSimOutput(nullptr, count(), 0, list(), nullptr, mode, noBroadcast);
  }
  // One record of the type for every station (null where a station gets none).
  uint16_t write(int type, std::vector<const void*> records) {
    // Pads a short list with nulls, so stations left out get no record.
    records.resize(count());
    return writeSimOutput(records.data(), count(), type, nullptr, nullptr, mode, noBroadcast);
  }
  uint16_t writeAll(int type, const void* record) {
    return write(type, std::vector<const void*>(count(), record));
  }
  // Type 0 with no station list closes the run. The close also points counters at the per-station
  // record counts, which the tests read afterwards.
  uint16_t close() { return writeSimOutput(nullptr, count(), 0, nullptr, &counters, mode, 0); }
  std::string file(const std::string& name) { return readWholeFile(dir_.file(name)); }

  // The tables outlive a test, so entries left by an earlier one would otherwise be written here.
  // One test also calls this between its cases.
  void SetUp() override {
    clearGpsEphTable();
    clearGalEphTable();
    clearGloEphTable();
  }
  // Closes even when an assertion ended the test early, while the station names are still alive.
  void TearDown() override {
    close();
    closeAllTrackedFiles();
  }

  // Must be declared before chdir_, which is built from its path; members are destroyed in
  // reverse, so the directory outlasts the change into it.
  TempDir dir_;
  ScopedChdir chdir_{dir_.path()};
  std::unique_ptr<ScenarioBuilder> builder_;
  std::vector<std::string> names_;
  int mode = 0;
  // Nonzero keeps ephemerides out of the output; it is passed on the open and on each write.
  uint8_t noBroadcast = 0;
  uint32_t* counters = nullptr;
};

TEST_F(OutputDispatcher, ModesNotServedAreRefusedBeforeAnyFileIsMade) {
  struct Case {
    int mode;
    const char* line;
  };
  const Case cases[] = {
      {8, "Simulator output mode 8 is not available in this build yet\n"},
      {-1, "Simulator output mode -1 is not available in this build yet\n"},
  };
  for (const Case& c : cases) {
    stations({"a.sim", "b.sim"});
    // Port 0 would give station 2 a server if the open got that far, so the null server below
    // shows that the mode is checked first.
    builder_->station(1, 10, 0.0);
    ConsoleCapture console;
    EXPECT_EQ(open(c.mode), simOutputFailed) << c.mode;
    EXPECT_EQ(console.output(), c.line);
    EXPECT_TRUE(filesIn(dir_.path()).empty()) << c.mode;
    EXPECT_EQ(simStreamServer(1), nullptr) << c.mode;
    // After a refused open the writes fail as well.
    EXPECT_EQ(writeAll(simIonoUtcRecord, &ionoUtc1), simOutputFailed);
  }
  // A refusal leaves nothing behind that would block a served mode.
  stations({"a.sim", "b.sim"});
  EXPECT_EQ(open(1), 0);
  EXPECT_EQ(filesIn(dir_.path()).size(), 2u);
}

TEST_F(OutputDispatcher, RecordFileGetsEachDueEphemerisOnceBeforeTheEpoch) {
  stations({"a.sim", "", "b.sim"});
  // The entry at current is the one to write, and isNew makes it due. Starting with current at 1
  // shows that the slot is followed rather than the first one taken.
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
  // The identity record leaves nothing in a record file but still counts, as does the time record
  // below.
  EXPECT_EQ(writeAll(simIdentityRecord, &iono), 0);
  // Station 3 gets no first epoch, and station 2, which has no file, gets none at the next write;
  // both gaps show in the counters.
  EXPECT_EQ(write(simEpochRecord, {&e1, &e1, nullptr}), 0);
  EXPECT_EQ(writeAll(simPositionRecord, &pos), 0);
  EXPECT_EQ(writeAll(simTimeRecord, timeRecord), 0);
  EXPECT_EQ(write(simEpochRecord, {&e2, nullptr, &e2}), 0);
  gps5.current = 0;  // the ephemeris changed
  gps5.isNew = 1;
  EXPECT_EQ(writeAll(simEpochRecord, &e3), 0);
  EXPECT_EQ(writeAll(99, &e3), 0);  // another type: counted only
  EXPECT_EQ(close(), 0);

  // Both marks are consumed by the end of the run, GLONASS included, although no record was
  // written for it.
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
  // Counts the records handed to a station, whether or not they reach a file: two headers, three
  // epochs, position, time and type 99 make 8. Stations 2 and 3 each missed one epoch, so they
  // have 7, and the entry past the last station stays 0.
  EXPECT_EQ(counters[0], 8u);
  EXPECT_EQ(counters[1], 7u);
  EXPECT_EQ(counters[2], 7u);
  EXPECT_EQ(counters[3], 0u);
}

// Galileo 5 has satellite index 32 + 5 = 37, the same number as the system 5 satellite, whose
// ephemeris sits in the GPS table. Tracking what is due by that number alone would lose one of the
// two.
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
  // The same epoch again: nothing is due any more, so just the epoch record follows.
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
  // Mode 0 has to run first, because the cases share the directory and a.txt from mode 4 would
  // still be there.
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
    // Station 2 has no file name in either mode, yet its records are counted.
    EXPECT_EQ(counters[1], 4u);
  }
  // Of the four records, the epoch is the one that leaves text in mode 4.
  EXPECT_EQ(file("a.txt"), simWrittenFile([&](FILE* f) { writeTextEpoch(&e, f); }));
}

TEST_F(OutputDispatcher, AFileThatCannotBeMadeFailsTheOpenAfterTheStationsBeforeIt) {
  // The directory "missing" does not exist, so the second station's file fails and the third is
  // not tried. The file already made stays on disk, and a close is still needed to release it.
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

TEST_F(OutputDispatcher, PacketModesWriteTheirPacketsAndMode2StreamsGlonassEphemeridesOnly) {
  struct Case {
    int mode;
    std::vector<std::string> file, stream;
  };
  // The time record 345600, 1500, 14 as text: the first value padded to seven digits, then 1500,
  // 14 and the fixed tail.
  const std::string time = "T03456001500140000UTC";
  // A packet station sends one due ephemeris per epoch, in the order of the epoch's satellites.
  // GLONASS 3 precedes GPS 5, so it takes the first epoch and GPS 5 waits for the second. In mode
  // 2 the file leaves the GLONASS message out, yet GPS 5 still waits. The number after the dot
  // runs on over epochs and positions: 0, 1, 2, 3.
  const Case cases[] = {
      {2, {"M3:0", "R0.0", "R1.1", time, "M1:5", "R0.2", "R0.3"},
       {"M3:0", "M9:3", "R0.0", "R1.1", time, "M1:5", "R0.2", "R0.3"}},
      {3, {"M3:0", "M9:3", "R6.0", "R1.1", time, "M1:5", "R6.2", "R6.3"},
       {"M3:0", "M9:3", "R6.0", "R1.1", time, "M1:5", "R6.2", "R6.3"}},
  };
  for (const Case& c : cases) {
    // Clears the marks and entries the previous case left in the tables.
    SetUp();
    stations({"a.pkt"});
    builder_->station(0, 10, 0.0);  // streams on a port the system chooses
    gpsEphTable[9].eph[0] = surveyEphemeris(9, 20);
    gpsEphTable[9].count = 1;  // chosen long ago: not due
    gloEphTable[3].eph[0].slot = 3;
    gloEphTable[3].count = 1;
    gloEphTable[3].isNew = 1;
    gpsEphTable[5].eph[1] = surveyEphemeris(5, 11);
    gpsEphTable[5].count = 2;
    gpsEphTable[5].current = 1;
    gpsEphTable[5].isNew = 1;
    std::vector<SatObs> sats = {observed(satSystemGps, 9), observed(satSystemGlonass, 3),
                                observed(satSystemGps, 5)};
    EpochRec e1 = surveyEpoch(1000, sats), e2 = surveyEpoch(2000, sats), e3 = surveyEpoch(3000, sats);
    BasePosRec pos = surveyPosition(1000, 4, 1.0, 3);
    IonoUtcRec iono{};
    SimTimeRecord timeRecord{345600, 1500, 14};

    ASSERT_EQ(open(c.mode), 0);
    // The server exists after the open, and the client must be on it before the first record to
    // receive the whole run.
    std::unique_ptr<StreamTestClient> client = streamClient(0);
    ASSERT_TRUE(client);
    writeAll(simIonoUtcRecord, &iono);
    writeAll(simIdentityRecord, &iono);
    writeAll(simEpochRecord, &e1);
    writeAll(simPositionRecord, &pos);
    writeAll(simTimeRecord, &timeRecord);
    writeAll(simEpochRecord, &e2);
    writeAll(simEpochRecord, &e3);
    EXPECT_EQ(close(), 0);
    // The close ends the connection, so once the client sees that, it has all the bytes.
    EXPECT_TRUE(client->waitClosedByPeer(10)) << c.mode;
    EXPECT_EQ(kinds(file("a.pkt")), c.file) << c.mode;
    EXPECT_EQ(kinds(client->received()), c.stream) << c.mode;
    if (c.mode == 3) {
      EXPECT_TRUE(client->received() == file("a.pkt")) << "the same bytes";
    }
    EXPECT_EQ(counters[0], 7u);
  }
}

TEST_F(OutputDispatcher, WithStationOneStreamingEveryEphemerisIsDueAgainEvery30Seconds) {
  stations({"a.sim", "b.sim"});
  builder_->station(0, 10, 0.0);
  // isNew stays clear, so each ephemeris written here comes from the repeat alone.
  for (uint8_t prn : {9, 5}) {
    gpsEphTable[prn].eph[0] = surveyEphemeris(prn, prn);
    gpsEphTable[prn].count = 1;
  }
  std::vector<SatObs> sats = {observed(satSystemGps, 9), observed(satSystemGps, 5)};
  std::vector<EpochRec> epochs;
  // Times in milliseconds: the first three epochs span 2 s, and 71000 comes 31 s after the first,
  // so the ephemerides are due again there. The epoch at 72000 gives the packet station room for
  // the second one.
  for (double t : {40000, 41000, 42000, 71000, 72000}) epochs.push_back(surveyEpoch(t, sats));

  ASSERT_EQ(open(1), 0);
  std::unique_ptr<StreamTestClient> client = streamClient(0);
  ASSERT_TRUE(client);
  for (const EpochRec& e : epochs) writeAll(simEpochRecord, &e);
  EXPECT_EQ(close(), 0);
  ASSERT_TRUE(client->waitClosedByPeer(10));
  // The streaming station makes packets: one ephemeris per epoch, in its file as well.
  const EphRec* g9 = &gpsEphTable[9].eph[0];
  const EphRec* g5 = &gpsEphTable[5].eph[0];
  // Satellite 9 goes at 40000 and 5 at 41000; at 42000 nothing is due; then the pair repeats at
  // 71000 and 72000.
  EXPECT_EQ(kinds(client->received()),
            (std::vector<std::string>{"M1:9", "R6.0", "M1:5", "R6.1", "R6.2", "M1:9", "R6.3",
                                      "M1:5", "R6.4"}));
  EXPECT_EQ(file("a.sim"), simWrittenFile([&](FILE* f) {
              writeTRecord21(g9, f);
              writeTRecord17(&epochs[0], f);
              writeTRecord21(g5, f);
              writeTRecord17(&epochs[1], f);
              writeTRecord17(&epochs[2], f);
              writeTRecord21(g9, f);
              writeTRecord17(&epochs[3], f);
              writeTRecord21(g5, f);
              writeTRecord17(&epochs[4], f);
            }));
  // The other station makes none: every due ephemeris at once.
  EXPECT_EQ(file("b.sim"), simWrittenFile([&](FILE* f) {
              writeTRecord21(g9, f);
              writeTRecord21(g5, f);
              writeTRecord17(&epochs[0], f);
              writeTRecord17(&epochs[1], f);
              writeTRecord17(&epochs[2], f);
              writeTRecord21(g9, f);
              writeTRecord21(g5, f);
              writeTRecord17(&epochs[3], f);
              writeTRecord17(&epochs[4], f);
            }));
}

TEST_F(OutputDispatcher, APortThatCannotBeOpenedLeavesTheStationUnstreamedAndTheRunGoesOn) {
  // Keeps a port occupied for the whole test, so the first case's station cannot listen on it.
  StreamServer holder;
  ASSERT_EQ(holder.listenOn(0), 1u);
  struct Case {
    double port;
    std::string line;
  };
  // The port field is a double. Its fraction is dropped, 70000 exceeds the largest TCP port of
  // 65535, and 1e12 must be reported in full rather than cut to 32 bits.
  const Case cases[] = {
      {double(holder.localPort()), "Simulated station 2 is not streamed: TCP port " +
                                       std::to_string(holder.localPort()) + " cannot be opened\n"},
      {70000.9, "Simulated station 2 is not streamed: TCP port 70000 cannot be opened\n"},
      {1e12, "Simulated station 2 is not streamed: TCP port 1000000000000 cannot be opened\n"},
  };
  EpochRec e = surveyEpoch(1000, {observed(satSystemGps, 5)});
  for (const Case& c : cases) {
    stations({"a.pkt", "b.pkt"});
    builder_->station(1, 10, c.port);
    ConsoleCapture console;
    ASSERT_EQ(open(3), 0) << c.port;
    EXPECT_EQ(console.output(), c.line);
    ASSERT_NE(simStreamServer(1), nullptr);
    // The server object exists after the failed listen, but with no port.
    EXPECT_EQ(simStreamServer(1)->localPort(), 0);
    EXPECT_EQ(writeAll(simEpochRecord, &e), 0);
    EXPECT_EQ(close(), 0);
    // The file is written all the same. The ephemeris table is empty, so the epoch stands alone.
    EXPECT_EQ(kinds(file("b.pkt")), std::vector<std::string>{"R6.0"});
    EXPECT_EQ(simStreamServer(1), nullptr) << "closed";
  }
}

}  // namespace
