// Whole-run benchmarks:
//  (a) the simulator: station-epochs per second (20 stations, 10 minutes at 1 Hz, no files;
//      and the two stations of (b), written as record files);
//  (b) loading and processing a 1 hour and a 24 hour, 1 Hz two-station survey (the nominal
//      24-satellite constellation above a 0 degree mask, about 9 satellites an epoch): a batch
//      of L1 and L2 diagnostics and the automatic processing chain, each in seconds and peak
//      memory, and the larger peak per station-epoch above the host process's own.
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
#include "processor/survey/epoch_store.h"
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

struct Measured {
  double seconds;
  double peakKiB;
};

// Runs step in a child; prints its wall time and peak memory.
Measured measure(const char* name, const std::function<double()>& step) {
  std::fflush(stdout);
  auto begin = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    double perSecondCount = step();
    std::fflush(stdout);
    std::_Exit(perSecondCount >= 0 ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("%-58s %8.3f s  %7.1f MB peak%s\n", name, seconds, usage.ru_maxrss / 1024.0,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (failed)");
  return {seconds, static_cast<double>(usage.ru_maxrss)};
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

// Simulates n stations for duration seconds above the elevation mask (degrees); returns
// station-epochs per second of the run.
double simulate(int n, double duration, double mask, int outputMode, const char* names[]) {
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
  b.control(1, 1.0).control(2, duration).control(3, mask).control(14, outputMode);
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
  if (consoleText.find(expect) != std::string::npos) return 0;
  std::printf("  expected \"%s\"; the console ended with:\n%s\n", expect,
              consoleText.substr(consoleText.size() > 1500 ? consoleText.size() - 1500 : 0).c_str());
  return -1;
}

// Mean satellites per station-epoch of the survey as loaded, and the epoch store's memory.
double meanSatellites() {
  simOptions = SimOptions{};
  if (loadSurveyData(2, 2) != 0) return -1;
  double sats = 0, epochs = 0;
  for (EpochRec* head : {epochHead1, epochHead2}) {
    for (EpochRec* e = head; e; e = e->next, ++epochs) sats += e->satCount;
  }
  std::printf("  %.0f station-epochs, %.2f satellites each; the epoch store holds %.2f KiB each\n",
              epochs, sats / epochs, epochStoreUse().bytes / 1024.0 / epochs);
  freeEpochLists();
  return 0;
}

// Simulates the two-station survey of duration seconds, then loads and processes it: peak
// memory above the host's per station-epoch, and wall time of each step; goal in KiB, 0 none.
void survey(const char* span, double duration, double hostKiB, double goalKiB) {
  const char* names[] = {"base.dat", "rover.dat"};
  std::string title = std::string("(a) simulator, 2 stations, ") + span + ", record files";
  measure(title.c_str(), [&] { return simulate(2, duration, 0.0, 1, names); });
  // The reference baseline (the batch needs one) is the simulated truth.
  const double g1[3] = {45.0, 10.0, 100.0}, g2[3] = {45.06, 10.08, 130.0};
  double x1[3], x2[3];
  geodeticToEcef(g1, x1);
  geodeticToEcef(g2, x2);
  char params[256];
  std::snprintf(params, sizeof params, "base.dat\nrover.dat\nNO_OUTPUT_FILE\n%.4f\n%.4f\n%.4f\n",
                x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]);
  writeWholeFile("survey.dat", params);
  const int epochs = static_cast<int>(duration) + 1;
  measure("    survey as loaded", meanSatellites);
  char loaded[64], solved[96];
  std::snprintf(loaded, sizeof loaded, "Loaded %d epochs", epochs);
  std::snprintf(solved, sizeof solved, "Baseline x,y,z [%d epochs]", epochs);
  title = std::string("(b) load + batch diagnostics L1, L2 (-o2 -f3), ") + span;
  Measured batch = measure(title.c_str(), [&] { return runCall({"-o2", "-f3", "-m"}, "", loaded); });
  title = std::string("(b) load + automatic processing chain, ") + span;
  Measured chain = measure(title.c_str(), [&] { return runCall({"-e10"}, "A\r \x1by", solved); });
  const double peak = batch.peakKiB > chain.peakKiB ? batch.peakKiB : chain.peakKiB;
  char goal[48] = "";
  if (goalKiB > 0) std::snprintf(goal, sizeof goal, " (goal at most %.0f)", goalKiB);
  std::printf("    %s: %.2f KiB per station-epoch above the host%s; %.3f s load + batch + chain\n",
              span, (peak - hostKiB) / (2.0 * epochs), goal, batch.seconds + chain.seconds);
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
  std::printf("Whole runs (Release; wall time of each step, peak memory of its process):\n");
  const double hostKiB = measure("host process, nothing run", [] { return 0.0; }).peakKiB;
  measure("(a) simulator, 20 stations x 601 epochs, no files",
          [] { return simulate(20, 600.0, 10.0, 0, nullptr); });
  survey("1 h two stations", 3600.0, hostKiB, 0.0);
  survey("24 h two stations", 86400.0, hostKiB, 3.0);
  return 0;
}
