/*
 * Checks how a host's run status, a double, becomes a stop request, on which thread the host is
 * asked, and that text printed by the simulation worker reaches the thread that serves it. The
 * host functions outlive a test, so the one that sets them puts null ones back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "processor/front/simulation_worker.h"
#include "simulator/run_status.h"
#include "tests/support/console_capture.h"

// The status is cut to an integer and its low 16 bits are compared with 2: 131074.9 becomes 131074
// = 2 * 65536 + 2 and stops, -65534 = -65536 + 2 stops too, while -2 leaves 65534.
TEST(RunStatus, TruncatedLow16BitsEqualToTwoStop) {
  struct Case {
    double status;
    bool stop;
  };
  const Case cases[] = {
      {2.0, true},      {2.7, true},   {1.99, false}, {3.0, false},  {65538.0, true},
      {-65534.0, true}, {0.0, false},  {-2.0, false}, {131074.9, true},
      {std::numeric_limits<double>::quiet_NaN(), false},
      {std::numeric_limits<double>::infinity(), false}, {1e300, false},
  };
  for (const Case& c : cases) EXPECT_EQ(runStatusMeansStop(c.status), c.stop) << c.status;
}

namespace {
std::thread::id queriedOn;
double hostStatus() {
  queriedOn = std::this_thread::get_id();
  return 2.0;
}
}  // namespace

TEST(RunStatus, AskedOnTheCallingThreadWithoutAWorkerToo) {
  setRunStatusHost({hostStatus, nullptr});
  EXPECT_TRUE(simRunStatus());
  EXPECT_EQ(queriedOn, std::this_thread::get_id());
  simResetRunStatus();  // no reset function: nothing happens
  setRunStatusHost({nullptr, nullptr});
  EXPECT_FALSE(simRunStatus());
}

TEST(SimulationWorker, ConsoleOutputOfTheWorkerReachesTheCallingThread) {
  ConsoleCapture console;  // the capture sink runs on this thread only
  ASSERT_EQ(startSimulationWorker(), 0);
  EXPECT_NE(startSimulationWorker(), 0) << "one worker at a time";
  serveSimulationWorker();
  EXPECT_NE(console.output().find("Tessio ini file Tessio.ini or survey.dat not found"), std::string::npos);
  serveSimulationWorker();  // nothing left to serve
}
