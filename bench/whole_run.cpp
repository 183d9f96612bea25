// Whole-run benchmarks:
//  (a) the simulator: station-epochs per second (20 stations, 10 minutes at 1 Hz, no files;
//      and the two stations of (b), 1 hour at 1 Hz, written as record files);
//  (b) loading and processing a 1 hour, 1 Hz two-station survey: a batch of L1 and L2
//      diagnostics and the automatic processing chain, each in seconds and peak memory.
// Each measured step runs in a child process, so its peak resident memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "processor/front/processor_main.h"
#include "processor/front/run_options.h"
#include "processor/geometry/geodesy.h"
#include "processor/survey/survey_loading.h"
#include "simulator/simulator_run.h"
#include "tests/support/scenario_builder.h"
#include "tests/support/test_paths.h"

namespace {

constexpr double startTow = 345660.0;

// The console's text, kept to check what a step reported.
std::string consoleText;
void keepingSink(const char* text, void*) { consoleText += text; }

struct Keys {
  std::string text;
  size_t next = 0;
};

int keyFrom(void* context) {
  Keys* keys = static_cast<Keys*>(context);
  return keys->next < keys->text.size() ? static_cast<unsigned char>(keys->text[keys->next++]) : -1;
}

// Runs step in a child; prints its wall time and peak memory.
void measure(const char* name, const std::function<double()>& step) {
  std::fflush(stdout);
  auto begin = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    double perSecondCount = step();
    std::_Exit(perSecondCount >= 0 ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("%-58s %8.3f s  %7.1f MB peak%s\n", name, seconds, usage.ru_maxrss / 1024.0,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (failed)");
}

// Loads the constellation as a scenario's survey, as the simulator's worker does.
bool loadConstellation() {
  writeWholeFile("survey.dat", "constellation.dat\n");
  simOptions = SimOptions{};
  simOptions.scenarioMode = 1;
  return loadSurveyData(2, 2) == 0;
}

void placeStation(ScenarioBuilder& b, int s, double lat, double lon, double h) {
  const double geodetic[3] = {lat, lon, h};
  double xyz[3];
  geodeticToEcef(geodetic, xyz);
  b.station(s, 1, xyz[0]).station(s, 2, xyz[1]).station(s, 3, xyz[2]);
  b.station(s, 4, lat).station(s, 5, lon).station(s, 6, h);
  b.station(s, 10, -1.0).station(s, 11, 1.0).station(s, 12, 1.0);  // no stream; model scales
  for (int kind = 0; kind < 6; ++kind) b.station(s, 16 + 3 * kind, kind % 2 ? 0.002 : 0.3);
}

// Simulates n stations for duration seconds; returns station-epochs per second of the run.
double simulate(int n, double duration, int outputMode, const char* names[]) {
  if (!loadConstellation()) return -1;
  ScenarioBuilder b(1, n);
  std::string files[50];
  for (int s = 0; s < n; ++s) placeStation(b, s, 45.0 + 0.01 * s, 10.0 + 0.01 * s, 100.0 + s);
  const double geodetic[3] = {45.06, 10.08, 130.0};
  double rover[3];
  geodeticToEcef(geodetic, rover);
  b.position(0, 1, startTow).position(0, 3, rover[0]).position(0, 4, rover[1]);
  b.position(0, 5, rover[2]).position(0, 8, 130.0);
  if (n == 2) placeStation(b, 1, 45.06, 10.08, 130.0);
  b.control(1, 1.0).control(2, duration).control(3, 10.0).control(14, outputMode);
  b.control(22, 1).control(26, 7);  // ionosphere off, seed 7
  for (int s = 0; s < n && names; ++s) {
    files[s] = names[s];
    b.stations()[s].text[0] = files[s].data();
  }
  auto begin = std::chrono::steady_clock::now();
  if (runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()) != 0) return -1;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double stationEpochs = n * (duration + 1.0);
  std::printf("  simulator: %.0f station-epochs in %.3f s = %.0f station-epochs/s\n", stationEpochs,
              seconds, stationEpochs / seconds);
  std::fflush(stdout);
  return stationEpochs / seconds;
}

// One call of the main function with the keys; 0 when its console text holds `expect`.
double runCall(std::vector<std::string> args, const std::string& keys, const char* expect) {
  Keys source{keys};
  setKeySource(keyFrom, &source);
  std::vector<char*> argv{nullptr};
  for (std::string& a : args) argv.push_back(a.data());
  consoleText.clear();
  processorMain(static_cast<int>(argv.size()), argv.data());
  return consoleText.find(expect) != std::string::npos ? 0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = argc > 1 ? argv[1] : ".";
  TempDir dir;
  ScopedChdir in(dir.path());
  if (std::system(("\"" + build + "/make_constellation\" constellation.dat 2300 345600 2").c_str()) !=
      0) {
    std::fprintf(stderr, "whole_run: make_constellation not found in %s\n", build.c_str());
    return 1;
  }
  setConsoleSink(keepingSink, nullptr);
  const char* names[] = {"base.dat", "rover.dat"};
  std::printf("Whole runs (Release; wall time of each step, peak memory of its process):\n");
  measure("(a) simulator, 20 stations x 601 epochs, no files",
          [] { return simulate(20, 600.0, 0, nullptr); });
  measure("(a) simulator, 2 stations x 3601 epochs, record files",
          [&] { return simulate(2, 3600.0, 1, names); });
  // The reference baseline (the batch needs one) is the simulated truth.
  const double g1[3] = {45.0, 10.0, 100.0}, g2[3] = {45.06, 10.08, 130.0};
  double x1[3], x2[3];
  geodeticToEcef(g1, x1);
  geodeticToEcef(g2, x2);
  char params[256];
  std::snprintf(params, sizeof params, "base.dat\nrover.dat\nNO_OUTPUT_FILE\n%.4f\n%.4f\n%.4f\n",
                x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]);
  writeWholeFile("survey.dat", params);
  measure("(b) load + batch diagnostics L1, L2 (-o2 -f3), 1 h two stations",
          [] { return runCall({"-o2", "-f3", "-m"}, "", "Loaded 3601 epochs"); });
  measure("(b) load + automatic processing chain, 1 h two stations",
          [] { return runCall({"-e10"}, "A\r \x1by", "L1-ONLY   Baseline x,y,z [3601 epochs]"); });
  return 0;
}
