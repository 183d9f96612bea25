#include "simulator/run_status.h"

#include <cmath>

#include "processor/front/simulation_worker.h"

namespace {

RunStatusHost runStatusHost = {nullptr, nullptr};

}  // namespace

void setRunStatusHost(const RunStatusHost& host) { runStatusHost = host; }

bool runStatusMeansStop(double status) {
  if (!std::isfinite(status)) return false;
  double low = std::fmod(std::trunc(status), 65536.0);  // exact for every finite double
  int16_t value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(low) & 0xFFFF));
  return value == 2;
}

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
