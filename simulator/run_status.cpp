/*
 * Routes the stop query and its reset through runOnGatewayThread to the installed host functions;
 * without a query the status stays 0.0 and the run goes on.
 */
#include "simulator/run_status.h"

#include "processor/front/simulation_worker.h"
#include "simulator/scenario.h"

namespace {

RunStatusHost runStatusHost = {nullptr, nullptr};

}  // namespace

void setRunStatusHost(const RunStatusHost& host) { runStatusHost = host; }

// 65538.7 also means stop, as its low 16 bits are 2.
bool runStatusMeansStop(double status) { return static_cast<int16_t>(scenarioLow16(status)) == 2; }

bool simRunStatus() {
  double status = 0.0;
  runOnGatewayThread([&status] {
    if (runStatusHost.query) status = runStatusHost.query();
  });
  return runStatusMeansStop(status);
}

void simResetRunStatus() {
  runOnGatewayThread([] {
    if (runStatusHost.reset) runStatusHost.reset();
  });
}
