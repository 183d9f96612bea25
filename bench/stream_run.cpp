// Streaming benchmark: one station streams receiver-protocol packets (output mode 3, its packet
// file beside) to 100 clients on 127.0.0.1: 80 read everything, 10 never read, 10 leave
// half-way. Two sessions: 20 epochs a second in real time for 15 s, then 2000 epochs as fast as
// the worker makes them. Reported: packets per second delivered to the reading clients, the
// worker's longest write of one record, how many never-reading clients were dropped, the time
// the close took, and whether every reading client received every packet in order (its bytes
// equal the packet file). Every wait is bounded.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "h/sat_index.h"
#include "processor/survey/station_records.h"
#include "simulator/output_dispatcher.h"
#include "simulator/stream_server.h"
#include "tests/support/packet_parser.h"
#include "tests/support/scenario_builder.h"
#include "tests/support/stream_test_client.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int satellites = 44;
constexpr int readers = 80, silent = 10, leavers = 10;

// A satellite with L1, L2 and L5 signals at a plausible range (numbers 1 to 44: GPS and the
// simulator's system 5, as a full epoch record holds them).
SatObs trackedSat(uint8_t prn, int epoch) {
  SatObs s = surveySat(prn, true);
  s.system = prn <= 32 ? satSystemGps : satSystemSim5;
  s.prn = prn;
  s.elevation = 10.0 + 3.5 * prn;
  s.azimuth = 17.0 * prn;
  s.signalFlags[0] = s.signalFlags[2] = s.signalFlags[4] = 0x23;
  s.l1Code = 2.1e7 + 1000.0 * prn + 0.05 * epoch;
  s.l1Phase = -1.1e8 - prn - 0.26 * epoch;
  s.l2Phase = -0.86e8 - prn - 0.2 * epoch;
  s.l5Phase = -0.83e8 - prn - 0.19 * epoch;
  s.l5Snr = 48.0;
  s.l5CodeOffset = 0.75;
  return s;
}

struct Session {
  double seconds = 0;
  size_t packets = 0;         // in the packet file, so delivered to each full reader
  double longestWrite = 0;    // s, one writeSimOutput write call
  size_t dropped = 0;
  double closeSeconds = 0;
  int completeReaders = 0;    // received exactly the file
  int leaversInOrder = 0;     // received a prefix of the file
  size_t bytes = 0;
};

double timed(const std::function<void()>& step, double* longest) {
  auto begin = Clock::now();
  step();
  double s = std::chrono::duration<double>(Clock::now() - begin).count();
  *longest = std::max(*longest, s);
  return s;
}

Session runSession(int epochs, bool paced) {
  Session out;
  for (int prn = 1; prn <= satellites; ++prn) {
    gpsEphTable[prn].eph[0] = surveyEphemeris(static_cast<uint8_t>(prn), 100);
    gpsEphTable[prn].count = 1;
    gpsEphTable[prn].current = 0;
    gpsEphTable[prn].isNew = 1;
  }
  ScenarioBuilder b(1, 1);
  b.station(0, 10, 0.0);  // a port the system chooses
  std::string name = "station.pkt";
  b.stations()[0].text[0] = name.data();
  if (writeSimOutput(nullptr, 1, 0, b.stations(), nullptr, 3, 0) != 0) return out;
  StreamServer* server = simStreamServer(0);
  const uint16_t port = server->localPort();

  std::vector<std::unique_ptr<StreamTestClient>> clients;
  for (int c = 0; c < readers + silent + leavers; ++c) {
    const bool quiet = c >= readers && c < readers + silent;
    clients.push_back(std::make_unique<StreamTestClient>(port, 5.0, quiet ? 4096 : 0));
    if (!quiet) clients.back()->startReading();
  }
  waitUntil(30, [&] { return server->clientCount() == clients.size(); });

  BasePosRec pos = surveyPosition(0, 4, 1.2, satellites);
  auto begin = Clock::now();
  for (int k = 0; k < epochs; ++k) {
    std::vector<SatObs> sats;
    for (int prn = 1; prn <= satellites; ++prn) sats.push_back(trackedSat(static_cast<uint8_t>(prn), k));
    EpochRec epoch = surveyEpoch(345600000.0 + 50.0 * k, sats);
    epoch.week = 2300;
    pos.time = static_cast<uint32_t>(epoch.time);
    SimTimeRecord time{static_cast<uint32_t>(epoch.time / 1000), 2300, 18};
    const void* record = &epoch;
    timed([&] { writeSimOutput(&record, 1, simEpochRecord, nullptr, nullptr, 3, 0); }, &out.longestWrite);
    record = &time;
    timed([&] { writeSimOutput(&record, 1, simTimeRecord, nullptr, nullptr, 3, 0); }, &out.longestWrite);
    record = &pos;
    timed([&] { writeSimOutput(&record, 1, simPositionRecord, nullptr, nullptr, 3, 0); }, &out.longestWrite);
    if (k == epochs / 2) {
      for (int c = readers + silent; c < readers + silent + leavers; ++c) clients[c]->close();
    }
    if (paced) std::this_thread::sleep_until(begin + std::chrono::milliseconds(50 * (k + 1)));
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  out.dropped = server->droppedCount();
  uint32_t* counters = nullptr;
  auto closing = Clock::now();
  writeSimOutput(nullptr, 0, 0, nullptr, &counters, 3, 0);
  out.closeSeconds = std::chrono::duration<double>(Clock::now() - closing).count();

  const std::string file = readWholeFile(name);
  out.bytes = file.size();
  out.packets = parsePackets(file).packets.size();
  for (int c = 0; c < readers; ++c) {
    clients[c]->waitClosedByPeer(30);
    out.completeReaders += clients[c]->received() == file;
  }
  for (int c = readers + silent; c < readers + silent + leavers; ++c) {
    const std::string got = clients[c]->received();
    out.leaversInOrder += file.compare(0, got.size(), got) == 0;
  }
  return out;
}

void report(const char* name, int epochs, const Session& s) {
  std::printf("%s: %d epochs in %.3f s, %zu packets (%zu bytes) per reader\n", name, epochs,
              s.seconds, s.packets, s.bytes);
  std::printf("  delivered to %d readers: %.0f packets/s\n", readers,
              s.seconds > 0 ? readers * s.packets / s.seconds : 0.0);
  std::printf("  worker's longest write of one record: %.3f ms\n", 1000.0 * s.longestWrite);
  std::printf("  never-reading clients dropped: %zu of %d; close took %.3f s\n", s.dropped, silent,
              s.closeSeconds);
  std::printf("  readers with every packet in order: %d of %d; leavers in order: %d of %d%s\n",
              s.completeReaders, readers, s.leaversInOrder, leavers,
              s.completeReaders == readers && s.leaversInOrder == leavers ? "" : "  (FAILED)");
  std::fflush(stdout);
}

}  // namespace

int main() {
  TempDir dir;
  ScopedChdir in(dir.path());
  std::printf("Station stream, 100 clients on 127.0.0.1 (%d reading, %d never reading, %d leaving"
              " half-way), %d satellites with L1, L2, L5 per epoch:\n",
              readers, silent, leavers, satellites);
  const Session paced = runSession(300, true);
  report("20 Hz in real time", 300, paced);
  const Session burst = runSession(2000, false);
  report("as fast as the worker writes", 2000, burst);
  const bool ok = paced.completeReaders == readers && burst.completeReaders == readers;
  return ok ? 0 : 1;
}
