// The simulator's raw receiver-data output (modes 5, 6, 7): what a receiver's raw file would
// carry, loaded back through the parameter file like the simulator's record files.
#include "simulator/raw_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/file_registry.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_antennas.h"
#include "processor/survey/station_records.h"
#include "processor/survey/survey_loading.h"
#include "rawdata/library_control.h"
#include "simulator/output_dispatcher.h"
#include "simulator/raw_record_writers.h"
#include "simulator/simulator_run.h"
#include "tests/support/console_capture.h"
#include "tests/support/encoder_fixtures.h"
#include "tests/support/geometry_fixtures.h"
#include "tests/support/scenario_builder.h"
#include "tests/support/test_paths.h"

namespace {

enum ControlField { cSampleRate = 1, cDuration = 2, cElevationMask = 3, cOutputMode = 14 };
enum StationField {
  sX = 1,
  sY = 2,
  sZ = 3,
  sLatitude = 4,
  sLongitude = 5,
  sHeight = 6,
  sStreamPort = 10
};
enum PositionField { pTime = 1, pX = 3, pY = 4, pZ = 5, pHeight = 8 };

// Copies of the loaded epochs. Their next pointers still refer to the freed lists and must not be
// followed.
struct Loaded {
  std::vector<EpochRec> station[2];
};

class RawOutput : public ::testing::Test {
 protected:
  // Fills the global table at each satellite's PRN, the index the simulator looks it up by, and
  // clears the global ionosphere record.
  void SetUp() override {
    const double baseline[3] = {8120.25, -4330.5, 2510.75};
    sky_ = syntheticSky(9, baseline, 1);
    clearGpsEphTable();
    for (const EphRec& eph : sky_.ephemerides) {
      gpsEphTable[eph.prn].eph[0] = eph;
      gpsEphTable[eph.prn].count = 1;
      gpsEphTable[eph.prn].isNew = 1;
    }
    ionoUtc1 = IonoUtcRec{};
  }
  // Loading and simulating leave global lists, open files and table entries; they are released
  // here so that the next test starts without them.
  void TearDown() override {
    freeEpochLists();
    closeAllTrackedFiles();
    createStation1Antenna(0);
    createStation2Antenna(0);
    clearGpsEphTable();
  }

  // Simulates base and rover for `seconds` into base.<ext> and rover.<ext>.
  int simulate(int mode, const std::string& ext, double seconds) {
    // A run consumes these marks, so without setting them again a second simulation in one test
    // would write no ephemerides.
    for (const EphRec& eph : sky_.ephemerides) gpsEphTable[eph.prn].isNew = 1;
    ScenarioBuilder b(1, 2);
    // The position record carries the rover's place and the start time in seconds; the base gets
    // its coordinates from its own station record below.
    b.position(0, pTime, sky_.startMs / 1000.0)
        .position(0, pX, sky_.station2[0])
        .position(0, pY, sky_.station2[1])
        .position(0, pZ, sky_.station2[2])
        .position(0, pHeight, 100.0);
    b.control(cSampleRate, 1.0).control(cDuration, seconds).control(cElevationMask, 10.0);
    b.control(cOutputMode, mode);
    b.station(0, sX, sky_.station1[0])
        .station(0, sY, sky_.station1[1])
        .station(0, sZ, sky_.station1[2]);
    for (int s = 0; s < 2; ++s)
      b.station(s, sLatitude, 45.0)
          .station(s, sLongitude, 10.0)
          .station(s, sHeight, 100.0)
          .station(s, sStreamPort, -1);
    // Kept in members because the station records point into them and the tests read the files by
    // these names after the run.
    names_[0] = dir_.file("base" + ext);
    names_[1] = dir_.file("rover" + ext);
    for (int s = 0; s < 2; ++s) b.stations()[s].text[0] = names_[s].data();
    ConsoleCapture console;
    return runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts());
  }

  // Loads base.<ext> and rover.<ext> through a parameter file.
  Loaded load(const std::string& ext) {
    // The parameter file and the two data files in it are named relative to the working directory.
    ScopedChdir here(dir_.path());
    writeWholeFile("survey.dat", "base" + ext + "\nrover" + ext + "\nNO_OUTPUT_FILE\n");
    Loaded out;
    ConsoleCapture console;
    EXPECT_EQ(loadSurveyData(2, 2), 0) << console.output();
    // Copies the epochs out before the lists are freed, so that two loads can be held and compared
    // at once.
    for (EpochRec* e = epochHead1; e; e = e->next) out.station[0].push_back(*e);
    for (EpochRec* e = epochHead2; e; e = e->next) out.station[1].push_back(*e);
    freeEpochLists();
    return out;
  }

  SyntheticSky sky_;
  TempDir dir_;
  std::string names_[2];
};

// Matches by PRN and system rather than by position, so the raw file may hold the satellites in
// another order.
const SatObs* find(const EpochRec& epoch, uint8_t prn) {
  for (int k = 0; k < epoch.satCount; ++k)
    if (epoch.sats[k].prn == prn && epoch.sats[k].system == 0) return &epoch.sats[k];
  return nullptr;
}

// The raw file's observations equal the record file's within the packers' scales.
void expectSameObservations(const Loaded& raw, const Loaded& dat) {
  for (int s = 0; s < 2; ++s) {
    // An ASSERT here leaves this function alone; the calling test goes on.
    ASSERT_EQ(raw.station[s].size(), dat.station[s].size()) << "station " << s + 1;
    for (size_t k = 0; k < dat.station[s].size(); ++k) {
      const EpochRec& a = raw.station[s][k];
      const EpochRec& b = dat.station[s][k];
      ASSERT_EQ(a.time, b.time) << k;
      EXPECT_NEAR(a.clock, b.clock, std::ldexp(1.0, -19));
      ASSERT_EQ(a.satCount, b.satCount) << k;
      for (int j = 0; j < b.satCount; ++j) {
        const SatObs& y = b.sats[j];
        const SatObs* x = find(a, y.prn);
        ASSERT_NE(x, nullptr) << int(y.prn);
        EXPECT_NEAR(x->l1Code, y.l1Code, std::ldexp(1.0, -8));
        EXPECT_NEAR(x->l1Phase, y.l1Phase, std::ldexp(1.0, -16));
        EXPECT_NEAR(x->l2Phase, y.l2Phase, std::ldexp(1.0, -16));
        // The raw record stores the L2 range itself, so the offset comes back as a difference of
        // two rounded ranges. Each may be off by 2^-8, which makes 2^-7.
        EXPECT_NEAR(x->l2CodeOffset, y.l2CodeOffset, std::ldexp(1.0, -7));
        // Strengths are kept in tenths, so rounding costs up to 0.05; the tiny extra allows for
        // floating-point error.
        EXPECT_NEAR(x->l1Snr, y.l1Snr, 0.05 + 1e-9);
        EXPECT_EQ(x->flags & obsL1Slip, y.flags & obsL1Slip) << k << " " << int(y.prn);
      }
    }
  }
}

}  // namespace

TEST_F(RawOutput, ASurveyInModes7And5LoadsAsItsRecordFiles) {
  ASSERT_EQ(simulate(1, ".dat", 20.0), 0);
  const Loaded dat = load(".dat");
  // 20 s at one epoch per second, with both ends included.
  ASSERT_EQ(dat.station[0].size(), 21u);
  // Both modes write the same file names, so the second run replaces the first's files before they
  // are loaded.
  for (int mode : {7, 5}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(simulate(mode, ".j01", 20.0), 0);
    expectSameObservations(load(".j01"), dat);
  }
}

TEST_F(RawOutput, Mode7FilesHoldTheIdentificationAndTheRecordsOfARun) {
  ASSERT_EQ(simulate(7, ".j01", 3.0), 0);
  const Bytes file = [&] {
    std::string s = readWholeFile(names_[0]);
    return Bytes(s.begin(), s.end());
  }();
  // Guards the fixed offset read next.
  ASSERT_GT(file.size(), 21u);
  EXPECT_EQ(file[17], 5) << "a block of stripped records after the header block";
  std::vector<int> types;
  for (const Unpacked& u : decodeFile(names_[0])) types.push_back(u.header.type);
  ASSERT_GE(types.size(), 4u + sky_.ephemerides.size());
  EXPECT_EQ(types[0], 16);
  EXPECT_EQ(types[1], 16);
  // Each satellite's ephemeris appears once, although there are four epochs.
  EXPECT_EQ(std::count(types.begin(), types.end(), 21), static_cast<long>(sky_.ephemerides.size()));
  // One type 27 record per epoch: 0, 1, 2 and 3 s.
  EXPECT_EQ(std::count(types.begin(), types.end(), 27), 4);
}

TEST_F(RawOutput, Mode6WritesTheOrbitLinesBesideAnEmptyClockFile) {
  ASSERT_EQ(simulate(6, ".sim", 1.0), 0);
  const std::string orb = readWholeFile(dir_.file("base.orb"));
  EXPECT_EQ(readWholeFile(dir_.file("base.clk")), "");
  EXPECT_EQ(orb.rfind("*  ", 0), 0u);
  EXPECT_NE(orb.find(" 00 00 00 000 ??  ??\r\n"), std::string::npos);
  // 1 s at one epoch per second gives two epochs, each opening its block with an asterisk.
  EXPECT_EQ(std::count(orb.begin(), orb.end(), '*'), 2) << "one block per epoch";
  char name[64];
  // A name without an extension gets the new one appended; otherwise the old extension is
  // replaced.
  rawCompanionName("abcdef", ".orb", name, sizeof name);
  EXPECT_STREQ(name, "abcdef.orb");
  rawCompanionName("abc.sim", ".clk", name, sizeof name);
  EXPECT_STREQ(name, "abc.clk");
}

TEST_F(RawOutput, AFileThatTakesNothingIsReportedAtTheClose) {
  ScenarioBuilder b(1, 1);
  b.station(0, sStreamPort, -1);
  // On Linux /dev/full opens normally but refuses written data as if the disk were full, so the
  // open succeeds and the failure comes later.
  std::string full = "/dev/full";
  b.stations()[0].text[0] = full.data();
  ASSERT_EQ(writeSimOutput(nullptr, 1, 0, b.stations(), nullptr, 7, 0), 0);
  // More than a block of epochs, so the encoder hands bytes to the file while writing.
  EpochRec epoch{};
  epoch.satCount = 12;
  for (int k = 0; k < 12; ++k) {
    SatObs& s = epoch.sats[k];
    s.prn = static_cast<uint8_t>(k + 1);
    // The epoch writer skips satellites without an L1 C/A, L2 or L5 signal, so these flags are
    // what gets the data into the raw file.
    s.signalFlags[0] = s.signalFlags[2] = 1;
    s.bands[1] = 1;
    s.l1Code = 2.1e7 + k;
  }
  std::vector<const void*> records = {&epoch};
  // A small linear congruential generator with a fixed start, so each run of the test writes the
  // same bytes.
  uint32_t x = 1;
  for (int e = 0; e < 200; ++e) {
    epoch.time = 1000.0 * e;
    for (int k = 0; k < 12; ++k) {  // values bzip2 cannot squeeze below the stream's buffer
      x = x * 1103515245u + 12345u;
      // 24 random bits in steps of 1/256 spread the range over 65536, and the phase below uses 28
      // bits in steps of 1/32768.
      epoch.sats[k].l1Code = 2.1e7 + (x >> 8) / 256.0;
      epoch.sats[k].l1Phase = (x >> 4) / 32768.0;
    }
    writeSimOutput(records.data(), 1, simEpochRecord, nullptr, nullptr, 7, 1);
  }
  uint32_t* counters = nullptr;
  ConsoleCapture console;
  // The writes' results are not looked at: the test requires the failure to surface at the close,
  // with the station named. The counter still shows 200, since it counts records handed over
  // rather than bytes stored.
  EXPECT_EQ(writeSimOutput(nullptr, 1, 0, nullptr, &counters, 7, 0), simOutputFailed);
  EXPECT_NE(console.output().find("Simulated station 1: raw output failed"), std::string::npos)
      << console.output();
  EXPECT_EQ(counters[0], 200u);
}

TEST_F(RawOutput, TheEpochWriterKeepsTheFirst32SatellitesWithASignalAndTheirCodeOffsets) {
  EpochRec epoch{};
  epoch.time = 5000.0;
  epoch.week = 2300;
  epoch.satCount = 40;
  // Satellites 1 to 3 are silent, which leaves 37 with a signal. The record holds the first 32 of
  // them, PRN 4 to 35, while the orbit lines list all 37.
  for (int k = 0; k < 40; ++k) {
    SatObs& s = epoch.sats[k];
    s.prn = static_cast<uint8_t>(k + 1);
    const bool silent = k < 3;  // no L1 C/A, L2 or L5 signal
    s.signalFlags[0] = s.signalFlags[2] = silent ? 0 : 1;
    s.signalFlags[1] = 1;  // L1 P alone does not count
    s.bands[1] = 1;
    s.signalCodes[1] = 1;
    s.l1Code = 2.2e7 + 1000.0 * k;
    s.l2CodeOffset = 3.5 + 0.25 * k;
    s.l1Phase = 1000.0 * k;
    s.l2Phase = -500.0 * k;
    s.l1Snr = 44.44;
    s.elevation = 35.9;
    // The azimuth loses its fraction and is stored halved: 181 / 2 gives 90, which reads back as
    // 180. The elevation 35.9 becomes 35.
    s.azimuth = 181.7;
  }
  lib_open();
  auto enc = newEncoder(COMPRESS_BZIP2_STRIPPED);
  const std::string path = dir_.file("epoch.j01");
  const std::string orbPath = dir_.file("epoch.orb");
  FILE* f = std::fopen(path.c_str(), "wb");
  FILE* orb = std::fopen(orbPath.c_str(), "wb");
  EXPECT_TRUE(encodeJ01Measurements(&epoch, enc.get(), f, orb, nullptr));
  EpochRec none = epoch;
  // Leaves signalFlags[1] set, so this epoch has L1 P alone and must produce no raw record, yet
  // the call still reports success.
  for (int k = 0; k < 40; ++k) none.sats[k].signalFlags[0] = none.sats[k].signalFlags[2] = 0;
  none.time = 6000.0;
  EXPECT_TRUE(encodeJ01Measurements(&none, enc.get(), f, orb, nullptr));
  // Flushes what the encoder still holds; without writing these bytes the file would lose its last
  // block.
  const int32_t n = compress_finish(enc.get());
  writeEncoderBytes(enc->out_bytes, static_cast<uint32_t>(n), f);
  std::fclose(f);
  std::fclose(orb);
  lib_close();

  const std::vector<Unpacked> back = decodeFile(path);
  ASSERT_EQ(back.size(), 1u) << "no record for an epoch without signals";
  const urec27_t& r = back[0].as<urec27_t>();
  EXPECT_EQ(r.week, 2300);
  ASSERT_EQ(r.sat_count, 32);
  for (int i = 0; i < 32; ++i) {
    // Skips the three silent satellites. For the first entry the L2 range is 22003000 + 4.25 =
    // 22003004.25.
    const SatObs& s = epoch.sats[i + 3];
    EXPECT_EQ(r.sat[i].sv, s.prn);
    ASSERT_EQ(r.sat[i].signal_count, 2);
    EXPECT_EQ(r.sat[i].byte5, 35);
    EXPECT_EQ(r.sat[i].byte6, 180) << "whole degrees, halved in the record";
    // 44.44 is stored in tenths as 444.
    EXPECT_EQ(r.sat[i].sig[0].strength, 444);
    EXPECT_NEAR(r.sat[i].sig[1].range, s.l1Code + s.l2CodeOffset, 1.0 / 128)
        << "L1 code + L2 offset";
    EXPECT_NEAR(r.sat[i].sig[1].phase, s.l2Phase, 1.0 / 32768);
  }
  const std::string lines = readWholeFile(orbPath);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), 'P'), 37) << "every satellite with a signal";
  EXPECT_NE(lines.find("*  2300 6000\r\n\r\n"), std::string::npos) << "the silent epoch's lines";
}
