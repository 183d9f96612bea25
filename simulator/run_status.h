// Asking the host whether a simulator run is to stop, and resetting that request afterwards.
// The host function simGeneratorRunStatus keeps the status; the calls always run on the
// host's calling thread, also when a worker asks.
#pragma once
#include <cstdint>

// The host side: the status as the host function returns it, and its reset.
struct RunStatusHost {
  double (*query)();
  void (*reset)();
};
void setRunStatusHost(const RunStatusHost& host);  // null members: no host (go on, no reset)

// True when the run is to stop.
bool simRunStatus();
void simResetRunStatus();

// The status value read as the run reads it: truncated toward zero, low 16 bits, 2 means stop.
bool runStatusMeansStop(double status);
