/*
 * Turns one call's option strings into a run mode and carries it out: a version-only return, a
 * worker start, a batch over lanes or an interactive menu loop. processorMain resets the console
 * input, the output file names and the phase model before it parses, then passes the parsed values
 * to runProcessor. Batch and menu share the global laneMode, which the batch leaves set to the
 * last lane it ran. A result of 0 closes the call through reportFatalError(0), unless the
 * simulation worker has been started.
 */
#include "processor/front/processor_main.h"

#include <cstdio>

#include "platform/console.h"
#include "processor/diagnostics/diagnostics_driver.h"
#include "processor/diagnostics/diagnostics_files.h"
#include "processor/front/data_menus.h"
#include "processor/front/fatal_errors.h"
#include "processor/front/line_editor.h"
#include "processor/front/main_menu.h"
#include "processor/front/processing_drivers.h"
#include "processor/front/processing_options.h"
#include "processor/front/run_options.h"
#include "processor/front/scenario_copies.h"
#include "processor/front/screen.h"
#include "processor/front/simulation_worker.h"
#include "processor/processing/tracking_history.h"
#include "processor/survey/station_antennas.h"
#include "processor/survey/survey_loading.h"

namespace {

// Lane of a batch: the lane bit, the lane mode it sets, and whether the pass takes the options
// without the derived ionosphere bits (and is skipped when nothing else is left).
struct BatchLane {
  int32_t laneBit;
  int laneMode;
  bool withoutIonoBits;
};

// Table order is run order, not bit order: with bits 0x14 the L2C pass runs before the wide lane.
const BatchLane batchLanes[] = {
    {0x01, 0, true},   // L1
    {0x02, 1, false},  // L2
    {0x10, 5, true},   // L2C
    {0x04, 2, false},  // wide lane
    {0x08, 4, true},   // L5
};

constexpr int menuLineSize = 80;

enum MenuChoice {
  choiceAutomatic = 20,
  choiceManual = 21,
  choiceDiagnostics = 22,
  choiceLoad = 23,
  choiceOptions = 24,
  choiceQuit = 99,
};

// Here a positive load result ends the run as well, while the menu reports negative ones only.
int runBatch(uint32_t outputOptions, int32_t laneBits, int32_t refSV, uint8_t galileoEnabled) {
  int loaded = loadSurveyData(1, 2);
  if (loaded != 0) {
    reportFatalError(loaded);
    return 1;
  }
  const uint32_t ionoBits = outputIonoResiduals | outputIonoResidualsElevation;
  for (const BatchLane& lane : batchLanes) {
    if (!(laneBits & lane.laneBit)) continue;
    // A request for nothing but ionosphere bits leaves 0 for L1, L2C and L5, which are then
    // skipped; L2 and the wide lane keep the bits and still run.
    uint32_t options = lane.withoutIonoBits ? outputOptions & ~ionoBits : outputOptions;
    if (lane.withoutIonoBits && options == 0) continue;
    laneMode = lane.laneMode;
    diagnosticsDriver(static_cast<uint16_t>(options), refSV, static_cast<uint16_t>(laneMode),
                      galileoEnabled);
  }
  return 0;
}

// A failed load from the menu shows its fatal message.
void reportLoadFailure(int result) {
  if (result < 0) reportFatalError(result);
}

// The first character decides before any number is tried, so a word starting with p selects
// diagnostics. Otherwise a leading number counts ("7x" gives 7, "20" equals A), and -1 matches no
// case, so the menu is just shown again.
int menuChoice(const char* line) {
  switch (line[0]) {
    case 'a': case 'A': return choiceAutomatic;
    case 'm': case 'M': return choiceManual;
    case 'p': case 'P': return choiceDiagnostics;
    case 'l': case 'L': return choiceLoad;
    case 's': case 'S': return choiceOptions;
    default: break;
  }
  int choice = -1;
  if (sscanf(line, "%d", &choice) != 1) return -1;
  return choice;
}

bool confirmQuit() {
  gotoRowCol(22, 10);
  clearLine();
  consoleWrite(" Are you sure ? [y/n] ");
  return confirmQuitKeyIsYes(consoleGetKey());
}

int runInteractive(uint8_t galileoEnabled) {
  char line[menuLineSize];
  for (;;) {
    showMainMenu();
    // When readText returns 1 the line is not looked at; the call goes straight to the quit
    // question.
    int choice = readText(line, sizeof line) == 1 ? choiceQuit : menuChoice(line);
    switch (choice) {
      case 1: displaySurveyData(); break;
      case 4: showTrackingHistory(nullptr, laneMode); break;
      case 5: modifyStartStopTimes(); break;
      case 6: deleteSurveyData(); break;
      case 7: referenceBaselineDetermination(); break;
      case choiceAutomatic: automaticBaselineProcessing(); break;
      case choiceManual: manualBaselineProcessing(); break;
      case choiceDiagnostics: diagnosticsDriver(0, 0, 0, galileoEnabled); break;
      case choiceLoad: reportLoadFailure(loadSurveyData(1, 1)); break;
      case choiceOptions: processingOptionsMenu(); break;
      case choiceQuit:
        if (confirmQuit()) return 0;
        break;
      default: break;
    }
  }
}

}  // namespace

int runProcessor(int runMode, uint32_t outputOptions, int32_t laneBits, int32_t refSV,
                 uint8_t galileoEnabled) {
  switch (runMode) {
    case runModeVersion: return 1;
    case runModeSimulation:
      if (startSimulationWorker() != 0) {
        reportFatalError(errSimThread);
        return 1;
      }
      // Set only after a successful start; processorMain reads it to leave out the closing
      // reportFatalError(0) while the worker runs.
      simThreadRunning = 1;
      return 0;
    case runModeBatch: return runBatch(outputOptions, laneBits, refSV, galileoEnabled);
    default: return runInteractive(galileoEnabled);
  }
}

// No signal handlers are installed: inside a host process they would replace the host's own
// and outlive the library. Files are closed at the end of every call instead.
int processorMain(int argc, char** argv) {
  uint32_t outputOptions = 0;
  int32_t laneBits = 1;
  int32_t refSV = -1;
  uint8_t galileoEnabled = 0;
  resetConsoleInput();
  resetOutputFileNames();
  selectNgsPhaseModel();
  int runMode = parseOptions(argc, argv, outputOptions, laneBits, refSV, galileoEnabled);
  int result = runProcessor(runMode, outputOptions, laneBits, refSV, galileoEnabled);
  if (result == 0 && !simThreadRunning) reportFatalError(0);
  return 0;
}

// The table starts at zero and lasts for the life of the process. An index outside 0 to 63 stores
// nothing and returns 0.0, which looks the same as an entry never set.
double storedValueTable(int index, bool readOnly, double value) {
  static double stored[64] = {};
  if (index < 0 || index >= 64) return 0.0;
  if (!readOnly) stored[index] = value;
  return stored[index];
}
