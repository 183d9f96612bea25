// The simulator's worker thread. The host API may only be used on the calling (gateway) thread,
// so the worker never calls it: it posts its console output and any host request to a mailbox
// that the gateway thread serves until the worker has ended.
#pragma once
#include <functional>

// Starts simGeneratorThread on a new thread. Returns 0, or the thread-start error code.
int startSimulationWorker();

// On the gateway thread: runs the worker's requests until the worker has ended, then joins it.
// Returns at once when no worker runs.
void serveSimulationWorker();

// On the worker: runs a request on the gateway thread and waits for it to finish. Called on the
// gateway thread itself, it runs the request at once.
void runOnGatewayThread(const std::function<void()>& request);

// The worker's thread procedure: loads the survey silently, runs the simulator when the load
// succeeded, then frees the survey data and closes all files. Returns 1.
int simGeneratorThread(void* unused);
