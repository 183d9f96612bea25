/*
 * Runs the whole generator through runSimGenerator on a small synthetic sky and judges the files
 * by reading them back with the survey's own reader. SimulatedBaseline loads the sky into the
 * global gpsEphTable, clears ionoUtc1 and builds a base and rover scenario with outputs in a
 * temporary directory; tests then change single fields before the run. Expected ranges and
 * elevations come from solveLightTime. The ephemeris table, the status host and the tracked files
 * are shared by the process, so they have to be put back between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "platform/file_registry.h"
#include "processor/geometry/geodesy.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/record_file_reader.h"
#include "processor/survey/station_records.h"
#include "processor/survey/survey_hooks.h"
#include "simulator/output_dispatcher.h"
#include "simulator/run_status.h"
#include "simulator/simulator_run.h"
#include "simulator/stream_server.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"
#include "tests/support/packet_parser.h"
#include "tests/support/scenario_builder.h"
#include "tests/support/stream_test_client.h"
#include "tests/support/test_paths.h"

namespace {

// Control and station field numbers, counted from 1.
enum ControlField {
  cSampleRate = 1, cDuration = 2, cElevationMask = 3, cOutputMode = 14, cTropoOff = 21,
  cIonoOff = 22, cFixedCn0L1 = 23,
};
enum StationField {
  sX = 1, sY = 2, sZ = 3, sLatitude = 4, sLongitude = 5, sHeight = 6, sStreamPort = 10
};
enum PositionField { pTime = 1, pX = 3, pY = 4, pZ = 5, pHeight = 8 };

struct Station {
  std::vector<EpochRec> epochs;
};

// Reads one simulated record file back through the survey's own reader.
Station readBack(const std::string& path, uint16_t station) {
  Station out;
  FILE* f = openTrackedFile(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return out;
  EpochRec* head = nullptr;
  EpochRec* tail = nullptr;
  setSurveyLoadOptions(LoadOptions{});
  readDatFile(f, &head, &tail, dataTypes[station], station);
  closeTrackedFile(f);
  // Copies the records before the next loop hands the list to epochListOp and moves on by its
  // return value. Walk the vector afterwards, not the copied next pointers.
  for (EpochRec* rec = head; rec; rec = rec->next) out.epochs.push_back(*rec);
  for (EpochRec* rec = head; rec;) rec = epochListOp(rec, -2);
  return out;
}

// Matches system 0 only, since a prn alone does not name the system. The result points into epoch
// and is valid no longer than it; null means the satellite was not recorded.
const SatObs* find(const EpochRec& epoch, uint8_t prn) {
  for (int k = 0; k < epoch.satCount; ++k) {
    if (epoch.sats[k].prn == prn && epoch.sats[k].system == 0) return &epoch.sats[k];
  }
  return nullptr;
}

class SimulatedBaseline : public ::testing::Test {
 protected:
  // Zeroes all counts first so that no ephemeris of an earlier test takes part, then stores each
  // satellite in the entry its prn indexes. The streaming test calls this again between its cases.
  void SetUp() override {
    const double baseline[3] = {812.25, -433.5, 251.75};
    sky_ = syntheticSky(8, baseline, 1);
    for (GpsEphEntry& entry : gpsEphTable) entry.count = 0;
    for (const EphRec& eph : sky_.ephemerides) {
      gpsEphTable[eph.prn].eph[0] = eph;
      gpsEphTable[eph.prn].count = 1;
    }
    ionoUtc1 = IonoUtcRec{};
  }
  void TearDown() override {
    // A test that stopped at an ASSERT can leave files open.
    closeAllTrackedFiles();
    for (GpsEphEntry& entry : gpsEphTable) entry.count = 0;
  }

  // Base (static) at station 1 of the sky, rover (the last station) at station 2.
  ScenarioBuilder scenario(double duration) {
    // One position row and two stations: the row places the rover, the base has its own coordinate
    // fields. Both atmosphere models are switched off, so the ranges carry no such delay unless a
    // test turns one on again.
    ScenarioBuilder b(1, 2);
    const double tow = sky_.startMs / 1000.0;
    b.position(0, pTime, tow)
        .position(0, pX, sky_.station2[0])
        .position(0, pY, sky_.station2[1])
        .position(0, pZ, sky_.station2[2])
        .position(0, pHeight, 100.0);
    b.control(cSampleRate, 1.0).control(cDuration, duration).control(cElevationMask, 10.0);
    b.control(cOutputMode, 1).control(cTropoOff, 1).control(cIonoOff, 1);
    b.station(0, sX, sky_.station1[0]).station(0, sY, sky_.station1[1]);
    b.station(0, sZ, sky_.station1[2]).station(0, sLatitude, 45.0).station(0, sLongitude, 10.0);
    b.station(1, sLatitude, 45.0).station(1, sLongitude, 10.0);
    b.station(0, sHeight, 100.0).station(1, sHeight, 100.0);
    b.station(0, sStreamPort, -1).station(1, sStreamPort, -1);
    names_[0] = dir_.file("base.dat");
    names_[1] = dir_.file("rover.dat");
    // text[0] points into names_, so the strings must outlive the run, and a test that assigns a
    // new name has to set the pointer again.
    for (int s = 0; s < 2; ++s) b.stations()[s].text[0] = names_[s].data();
    return b;
  }

  SyntheticSky sky_;
  TempDir dir_;
  std::string names_[2];
};

}  // namespace

TEST_F(SimulatedBaseline, NoiseFreeDoubleDifferencesEqualTheExactGeometry) {
  ScenarioBuilder b = scenario(4.0);
  ConsoleCapture console;
  ASSERT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), 0)
      << console.output();
  Station base = readBack(names_[0], 0);
  // Checked before the rover file is read, as reading the base file is what set basePos1. 45
  // degrees / 180 = 0.25 semicircles.
  EXPECT_DOUBLE_EQ(basePos1.latitude, 45.0 / 180.0) << "the scenario's station, in semicircles";
  EXPECT_DOUBLE_EQ(basePos1.longitude, 10.0 / 180.0);
  EXPECT_DOUBLE_EQ(basePos1.height, 100.0);
  Station rover = readBack(names_[1], 1);
  ASSERT_EQ(base.epochs.size(), 5u) << "t = start ... start + duration";
  ASSERT_EQ(rover.epochs.size(), 5u);

  const double c = 299792458.0;
  const double lambda1 = c / 1575420000.0;
  const uint8_t ref = sky_.ephemerides[0].prn;
  for (size_t k = 0; k < base.epochs.size(); ++k) {
    const EpochRec& e1 = base.epochs[k];
    const EpochRec& e2 = rover.epochs[k];
    const double tow = e1.time / 1000.0;
    ASSERT_EQ(e1.time, e2.time);
    EXPECT_DOUBLE_EQ(tow, sky_.startMs / 1000.0 + k);
    const SatObs* r1 = find(e1, ref);
    const SatObs* r2 = find(e2, ref);
    ASSERT_TRUE(r1 && r2);
    auto range = [&](const double* station, const EphRec& eph) {
      return solveLightTime(eph, station, tow).range;
    };
    for (const EphRec& eph : sky_.ephemerides) {
      if (eph.prn == ref) continue;
      const SatObs* j1 = find(e1, eph.prn);
      const SatObs* j2 = find(e2, eph.prn);
      ASSERT_TRUE(j1 && j2) << int(eph.prn);
      // Rover minus base, satellite minus reference: receiver and satellite clock terms drop out,
      // so the observations can be compared with pure geometry.
      const double exact = (range(sky_.station2, eph) - range(sky_.station2, sky_.ephemerides[0])) -
                           (range(sky_.station1, eph) - range(sky_.station1, sky_.ephemerides[0]));
      const double code = (j2->l1Code - r2->l1Code) - (j1->l1Code - r1->l1Code);
      // Phase is kept in cycles with the sign opposite to range, hence the minus in the check.
      // Agreement to 1 mm also means that no whole cycle, 0.19 m each, is left over.
      const double phase = (j2->l1Phase - r2->l1Phase) - (j1->l1Phase - r1->l1Phase);
      EXPECT_NEAR(code, exact, 1e-3) << int(eph.prn);
      EXPECT_NEAR(-phase * lambda1, exact, 1e-3) << int(eph.prn);
      // The first observation of every satellite carries both slips.
      const uint8_t slips = obsL1Slip | obsL2Slip;
      EXPECT_EQ(j2->flags & slips, k == 0 ? slips : 0) << k;
    }
  }
}

namespace {
// As an answer to the status question 2.0 stops the run, while 0.0 lets it go on.
double stopAlways() { return 2.0; }
}  // namespace

TEST_F(SimulatedBaseline, AStopAtTheFirstEpochStillOpensAndClosesTheOutputs) {
  ScenarioBuilder b = scenario(4.0);
  setRunStatusHost({stopAlways, nullptr});
  ConsoleCapture console;
  EXPECT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), 0);
  // The host is removed before the checks so that it cannot stop a later run.
  setRunStatusHost({nullptr, nullptr});
  EXPECT_EQ(trackedFileCount(), 0u);
  // Plain fopen keeps this handle out of the tracked files. It tells a file that was opened and
  // left empty from one that was not created.
  FILE* opened = fopen(names_[0].c_str(), "rb");
  EXPECT_NE(opened, nullptr) << "the outputs were opened";
  if (opened) fclose(opened);
  EXPECT_EQ(readBack(names_[0], 0).epochs.size(), 0u);
}

TEST_F(SimulatedBaseline, RefusedRunsWriteNothing) {
  struct Case {
    const char* name;
    int stationField;
    double value;
    int controlField;
    double controlValue;
    int16_t result;
  };
  // Each row spoils one field; field number 0 means no change. The unknown antenna has its own
  // result, -9, while bad control values give -1.
  const Case cases[] = {
      {"unknown antenna", 7, 999, 0, 0, -9},
      {"sample rate 0", 0, 0, cSampleRate, 0.0, -1},
      {"output mode 8", 0, 0, cOutputMode, 8.0, -1},
  };
  for (const Case& c : cases) {
    ScenarioBuilder b = scenario(2.0);
    if (c.stationField) b.station(0, c.stationField, c.value);
    if (c.controlField) b.control(c.controlField, c.controlValue);
    ConsoleCapture console;
    EXPECT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()),
              c.result)
        << c.name;
    EXPECT_TRUE(readWholeFile(names_[0]).empty()) << c.name;
    EXPECT_EQ(trackedFileCount(), 0u) << c.name;
  }
}

TEST_F(SimulatedBaseline, TheSeedRepeatsANoisyRunAndATrajectoryFollowsItsRows) {
  auto noisy = [&](uint16_t seed) {
    ScenarioBuilder b = scenario(3.0);
    b.control(26, seed);  // random seed
    for (int s = 0; s < 2; ++s) {
      // Fields 16, 19, 22, 25, 28 and 31, set for both stations.
      for (int f = 16; f <= 33; f += 3) b.station(s, f, 0.5);  // white noise sigmas
    }
    ConsoleCapture console;
    EXPECT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), 0);
    return readWholeFile(names_[1]);
  };
  const std::string first = noisy(7);
  // Equal files show that a run takes over no generator state from the one before it.
  EXPECT_EQ(noisy(7), first);
  EXPECT_NE(noisy(8), first);

  ScenarioBuilder b(3, 1);
  const double tow = sky_.startMs / 1000.0;
  // Steps of 0.5 s and 1.5 s: with several rows the epochs follow the row times and not the 1 s
  // sampling.
  const double times[3] = {tow, tow + 0.5, tow + 2.0};
  for (int r = 0; r < 3; ++r) {
    b.position(r, pTime, times[r]).position(r, pX, sky_.station2[0] + r);
    b.position(r, pY, sky_.station2[1]).position(r, pZ, sky_.station2[2]);
  }
  b.control(cSampleRate, 1.0).control(cOutputMode, 1).control(cTropoOff, 1).control(cIonoOff, 1);
  b.station(0, sStreamPort, -1);
  std::string rover = dir_.file("moving.dat");
  b.stations()[0].text[0] = rover.data();
  ConsoleCapture console;
  ASSERT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), 0);
  Station moving = readBack(rover, 0);
  ASSERT_EQ(moving.epochs.size(), 3u);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(moving.epochs[r].time, times[r] * 1000.0);
}

TEST_F(SimulatedBaseline, ARecordKeepsTheFortyFourHighestSatellites) {
  // 64 satellites in view: GPS 1-32 and system-5 33-64, each a visible orbit a little shifted.
  std::vector<EphRec> all;
  for (int n = 1; n <= 64; ++n) {
    // The sky's orbits are reused in turn, and the shift of m0 by 0.0004 * n separates satellites
    // on the same orbit, so that the cut at 44 has a definite order.
    EphRec eph = sky_.ephemerides[n % sky_.ephemerides.size()];
    eph.prn = static_cast<uint8_t>(n);
    eph.m0 += 0.0004 * n;
    eph.iodc = static_cast<uint16_t>(n);
    gpsEphTable[n].eph[0] = eph;
    gpsEphTable[n].count = 1;
    all.push_back(eph);
  }
  ScenarioBuilder b = scenario(0.0);
  b.control(19, 1);  // system 5 on
  ConsoleCapture console;
  ASSERT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), 0);
  Station rover = readBack(names_[1], 1);
  ASSERT_EQ(rover.epochs.size(), 1u);

  // Elevations seen from the rover, computed here from the exact light-time solution.
  double geodetic[3];
  ecefToGeodetic(sky_.station2, geodetic);
  // Unit vector of the local vertical; its product with the unit line of sight is the sine of the
  // elevation.
  const double up[3] = {std::cos(geodetic[0]) * std::cos(geodetic[1]),
                        std::cos(geodetic[0]) * std::sin(geodetic[1]), std::sin(geodetic[0])};
  std::vector<std::pair<double, int>> byElevation;
  for (const EphRec& eph : all) {
    LightTimeSolution s = solveLightTime(eph, sky_.station2, sky_.startMs / 1000.0);
    double d[3], norm = 0, dot = 0;
    for (int k = 0; k < 3; ++k) d[k] = s.satPos[k] - sky_.station2[k];
    // The norm has to be complete before the next loop divides by its root.
    for (int k = 0; k < 3; ++k) norm += d[k] * d[k];
    for (int k = 0; k < 3; ++k) dot += d[k] * up[k] / std::sqrt(norm);
    byElevation.push_back({std::asin(dot), eph.prn});
  }
  std::sort(byElevation.rbegin(), byElevation.rend());
  std::vector<int> expected;
  // Both systems compete for the 44 places, but numbers above 32 are not expected back from the
  // file. So the list is the GPS part of the 44 highest, and 20 of the 64 satellites drop out.
  for (int k = 0; k < 44; ++k) {
    if (byElevation[k].second <= 32) expected.push_back(byElevation[k].second);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<int> written;
  const EpochRec& epoch = rover.epochs[0];
  for (int k = 0; k < epoch.satCount; ++k) written.push_back(epoch.sats[k].prn);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expected);
  EXPECT_LT(written.size(), 32u) << "some GPS satellites gave way to higher ones";
}

TEST_F(SimulatedBaseline, TheIonosphereDelaysCodeAndAdvancesPhaseAlike) {
  IonoUtcRec& iono = ionoUtc1;
  const double alpha[4] = {1.1176e-8, 7.4506e-9, -5.9605e-8, -5.9605e-8};
  const double beta[4] = {9.0112e4, 1.6384e4, -1.9661e5, -6.5536e4};
  // The four alpha terms come first in param, the beta terms follow from index 4.
  for (int k = 0; k < 4; ++k) {
    iono.param[k] = alpha[k];
    iono.param[4 + k] = beta[k];
  }
  iono.present = 1;
  ScenarioBuilder b = scenario(0.0);
  b.control(cIonoOff, 0).station(0, 12, 1.0);  // the ionosphere at its modelled size
  ConsoleCapture console;
  ASSERT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), 0);
  Station base = readBack(names_[0], 0);
  ASSERT_EQ(base.epochs.size(), 1u);
  const double f1 = 1575420000.0, f2 = 1227600000.0, lambda1 = 299792458.0 / f1;
  const EpochRec& epoch = base.epochs[0];
  ASSERT_GT(epoch.satCount, 3);
  for (int k = 0; k < epoch.satCount; ++k) {
    const SatObs& obs = epoch.sats[k];
    const double twiceI = obs.l1Code + obs.l1Phase * lambda1;
    EXPECT_GT(twiceI, 2 * 0.5) << "a delay of metres by day";
    EXPECT_NEAR(obs.l2CodeOffset, (f1 * f1 / (f2 * f2) - 1.0) * twiceI / 2.0, 1e-6);
  }
}

// A station file on a full disk: the run names it and fails; the other station's file is whole.
TEST_F(SimulatedBaseline, AStationFileThatLostAWriteFailsTheRun) {
  ScenarioBuilder b = scenario(4.0);
  // On Linux this device opens normally but fails writes with a disk-full error, which buffered
  // output may not notice before a flush or the close.
  names_[1] = "/dev/full";
  b.stations()[1].text[0] = names_[1].data();
  ConsoleCapture console;
  EXPECT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), -1);
  EXPECT_NE(console.output().find("CANNOT WRITE FILE /dev/full\n"), std::string::npos)
      << console.output();
  EXPECT_EQ(readBack(names_[0], 0).epochs.size(), 5u);
}

namespace {

// The host's status questions during a run; the first one connects a client to station 1's
// stream, so that the client is listed before the first epoch is sent.
int statusQuestions = 0;
// Global because the host callback gets no context argument; the test resets it after each case.
std::unique_ptr<StreamTestClient> baseClient;

// The client connects from inside the run because the server is created there. If no server is
// found at the first question, baseClient stays null and the test fails on it.
double connectAtFirstQuestion() {
  if (statusQuestions++ > 0) return 0.0;
  StreamServer* server = simStreamServer(0);
  if (!server) return 0.0;
  baseClient = std::make_unique<StreamTestClient>(server->localPort());
  baseClient->startReading();
  waitUntil(10, [&] { return server->clientCount() == 1; });
  return 0.0;
}

}  // namespace

TEST_F(SimulatedBaseline, AStreamingBaseIsAskedEveryEpochAndItsClientGetsEveryEpoch) {
  struct Case {
    double port;
    int ionoPackets;  // each paced epoch sends the ionosphere and UTC parameters again
    double leastSeconds;
  };
  // Port 0 picks a free port and the run is not paced. With a real port it is: two epochs at 1 s
  // take at least 2 s, and each sends the parameters once.
  const Case cases[] = {{0.0, 0, 0.0}, {double(probeFreeTcpPort()), 2, 2.0}};
  for (const Case& c : cases) {
    SetUp();  // the ephemerides as the sky has them (reading a file back stores its own)
    ScenarioBuilder b = scenario(1.0);  // two epochs
    b.station(0, sStreamPort, c.port);
    // Must come after SetUp, which clears this record.
    ionoUtc1.present = 1;
    statusQuestions = 0;
    setRunStatusHost({connectAtFirstQuestion, nullptr});
    ConsoleCapture console;
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), 0);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    setRunStatusHost({nullptr, nullptr});
    EXPECT_EQ(console.output(), "");
    EXPECT_EQ(statusQuestions, 2) << "every epoch";
    EXPECT_GE(took.count(), c.leastSeconds);
    // The connection closes when the run gives up its server; waiting for that makes the received
    // data complete before it is parsed.
    ASSERT_TRUE(baseClient && baseClient->waitClosedByPeer(10)) << c.port;

    PacketStream stream = parsePackets(baseClient->received());
    baseClient.reset();
    ASSERT_TRUE(stream.clean) << stream.fault;
    int iono = 0;
    for (const Packet& p : stream.packets) iono += p.type == 0x55 && p.data[0] == 3;
    EXPECT_EQ(iono, c.ionoPackets) << c.port;
    PagedRecords records = assembleRecords(stream.packets);
    ASSERT_TRUE(records.ok) << records.fault;
    std::vector<SignalEpoch> epochs;
    for (const PagedRecord& r : records.records) {
      if (r.recordType == 6) epochs.push_back(decodeSignalRecord(r.payload));
    }
    // The file from the same run serves as the reference: stream and file must agree in epoch
    // times and satellite counts.
    Station file = readBack(names_[0], 0);
    ASSERT_EQ(epochs.size(), 2u);
    ASSERT_EQ(file.epochs.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_TRUE(epochs[k].ok);
      EXPECT_EQ(epochs[k].timeMs, file.epochs[k].time);
      EXPECT_EQ(epochs[k].satCount, file.epochs[k].satCount);
      EXPECT_GT(epochs[k].satCount, 0);
    }
  }
}
