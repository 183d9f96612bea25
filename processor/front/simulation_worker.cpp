/*
 * Runs the simulator on a second thread while the gateway thread does the work that must stay on
 * it, console output included. The worker posts requests in a mailbox and blocks until each has
 * been carried out. startSimulationWorker must be followed by serveSimulationWorker on the same
 * thread, which serves the requests, joins the worker and restores the console sink.
 */
#include "processor/front/simulation_worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.h"
#include "processor/front/fatal_errors.h"
#include "processor/front/scenario_copies.h"
#include "processor/survey/survey_loading.h"
#include "simulator/simulator_run.h"

namespace {

// lock guards requests and workerEnded; the queued pointers refer to tasks on the stacks of the
// waiting callers.
struct Mailbox {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<void()>*> requests;
  bool workerEnded = false;
};

Mailbox mailbox;
std::thread worker;
std::thread::id gatewayThread;
std::atomic<bool> workerActive{false};
ConsoleSink hostSink = nullptr;
void* hostSinkContext = nullptr;

// Console sink while the worker runs: output of the worker goes to the gateway thread.
void workerAwareSink(const char* text, void*) {
  std::string copy = text;
  // Capturing by reference works because the call returns only after the request has run.
  runOnGatewayThread([&copy] { hostSink(copy.c_str(), hostSinkContext); });
}

void workerMain() {
  simGeneratorThread(nullptr);
  std::lock_guard<std::mutex> guard(mailbox.lock);
  mailbox.workerEnded = true;
  mailbox.changed.notify_all();
}

}  // namespace

void runOnGatewayThread(const std::function<void()>& request) {
  if (!workerActive || std::this_thread::get_id() == gatewayThread) {
    request();
    return;
  }
  std::function<void()> task = [&request] { request(); };
  std::unique_lock<std::mutex> guard(mailbox.lock);
  mailbox.requests.push_back(&task);
  mailbox.changed.notify_all();
  // A task counts as done once its pointer has left the queue; returning earlier would destroy it
  // while the gateway still uses it.
  mailbox.changed.wait(guard, [&task] {
    for (auto* pending : mailbox.requests) {
      if (pending == &task) return false;
    }
    return true;
  });
}

int startSimulationWorker() {
  if (worker.joinable()) return errSimThread;
  gatewayThread = std::this_thread::get_id();
  hostSink = consoleSinkInUse(&hostSinkContext);
  mailbox.workerEnded = false;
  // Set before the thread starts, so its first output is already routed through the mailbox.
  workerActive = true;
  setConsoleSink(workerAwareSink, nullptr);
  try {
    worker = std::thread(workerMain);
  } catch (...) {
    setConsoleSink(hostSink, hostSinkContext);
    workerActive = false;
    return errSimThread;
  }
  return 0;
}

void serveSimulationWorker() {
  if (!worker.joinable()) return;
  std::unique_lock<std::mutex> guard(mailbox.lock);
  for (;;) {
    mailbox.changed.wait(guard, [] { return mailbox.workerEnded || !mailbox.requests.empty(); });
    // Requests go before the end flag, so none is left behind. The lock is released while one
    // runs, and the entry is removed only afterwards, which is what frees its caller.
    if (!mailbox.requests.empty()) {
      std::function<void()>* request = mailbox.requests.front();
      guard.unlock();
      (*request)();
      guard.lock();
      mailbox.requests.pop_front();
      mailbox.changed.notify_all();
      continue;
    }
    if (mailbox.workerEnded) break;
  }
  guard.unlock();
  worker.join();
  workerActive = false;
  setConsoleSink(hostSink, hostSinkContext);
}

int simGeneratorThread(void*) {
  if (loadSurveyData(2, 2) == 0) {
    runSimGenerator(simPosition, simControl, simStation, &simCounts);
  }
  reportFatalError(0);
  return 1;
}
