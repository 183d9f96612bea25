#include "processor/diagnostics/diagnostics_driver.h"

#include <cstdio>

#include "h/gnss_codes.h"
#include "platform/console.h"
#include "processor/diagnostics/diagnostics_files.h"
#include "processor/diagnostics/diagnostics_pass.h"
#include "processor/front/data_menus.h"
#include "processor/front/line_editor.h"
#include "processor/front/processing_options.h"
#include "processor/front/run_options.h"
#include "processor/front/screen.h"
#include "processor/front/usage_texts.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

namespace {

constexpr double noPrecisionMask = 1e99;
constexpr int numberLineSize = 40;

// The file set of a call. It outlives the driver call: ESC at the start-time prompt leaves its
// files open until the library's call ends, and closing all files then nulls its handles.
DiagFileSet diagFiles = {};

FILE* const* handlesOf(int option) { return &diagFiles.file[diagFirstFileIndex(option)]; }

void waitForKey(const char* prompt) {
  consoleWrite(prompt);
  consoleGetKey();
}

// 0 on ESC; otherwise 1 with the line read into *value by format (left as it was when the line
// does not start with a number).
template <typename T>
int readValue(const char* format, T* value) {
  char line[numberLineSize];
  if (readNumber(line, sizeof line) == 1) return 0;
  sscanf(line, format, value);
  return 1;
}

const char* laneBanner(int lane) {
  switch (lane) {
    case obsTypeL1: return "[ L1 ONLY SELECTED ]";
    case obsTypeL2: return "[ L2 ONLY SELECTED ]";
    case obsTypeWideLane: return "[ WIDE-LANE SELECTED ]";
    case obsTypeL5: return "[ L5 ONLY SELECTED ]";
    case obsTypeL2C: return "[ L2C ONLY SELECTED ]";
    default: return "";
  }
}

void showDiagMenu(int lane) {
  static const char* const lines[] = {
      " 0   : Single-step Baseline Solution       [no output to MATLAB]",
      " 1   : Phase/Range Double/Single-difference Residuals -> MATLAB",
      " 2   : Stationary Range; Phase Single-diff in Time    -> MATLAB",
      " 3   : Baseline Solution                              -> MATLAB",
      " 4   : Record 17 Data                                 -> MATLAB",
  };
  clearScreen();
  consoleWrite("KORVATH        ");
  consolePrintf("Version %d.%02d  %d/%02d/%2d", versionMajor, versionMinor, versionMonth,
                versionDay, versionYear);
  consolePrintf("  %s\n", makerNotice);
  gotoRowCol(4, 10);
  consolePrintf(" ANALYSIS OPTIONS FOR MATLAB      %s\n", laneBanner(lane));
  for (int k = 0; k < 5; ++k) {
    gotoRowCol(6 + k, 10);
    consolePrintf("%s\n", lines[k]);
  }
  gotoRowCol(12, 10);
  consoleWrite(" ESC : Exit to main menu\n");
}

// The passes of one batch option in the current lane: the last pass's result (result when the
// lane has none). No pass follows one that found no data.
int runBatchOption(int v, int refSV, uint8_t galileo, FILE* const* handles, int result) {
  const int lane = laneMode;
  auto pass = [&](int filter, int codeType) {
    return runDiagnostics(v, refSV, noPrecisionMask, 0.0, handles, filter, codeType, false);
  };
  if (v == 4 || v == 16) {
    if (lane == obsTypeL1 || lane == obsTypeL2) return pass(diagSystemAll, 0);
    if (lane == obsTypeL5) return pass(satSystemGps, 0);
    return result;
  }
  result = pass(satSystemGps, 0);
  if (result < 0) return result;
  if (galileo && lane != obsTypeL2) {
    if (lane == obsTypeL2C) laneMode = obsTypeGalE5;
    result = pass(satSystemGalileo, 0);
    laneMode = lane;
    if (result < 0) return result;
  }
  if (galileo && lane == obsTypeL2 && v != 256) {
    result = pass(satSystemGalileo, 0);
    if (result < 0) return result;
  }
  if (lane == obsTypeL1) {
    result = pass(satSystemGlonass, 0);
    if (result < 0) return result;
  }
  if (lane == obsTypeL1 || (lane == obsTypeL2 && v != 256)) result = pass(satSystemGlonass, 1);
  return result;
}

int batchDiagnostics(uint16_t options, int refSV, uint8_t galileo) {
  if (!refBaselineAvailable) return -3;
  // The survey is gone after a pass found no station-1 position: no prompt for the later lanes.
  if (!epochHead1 || !epochHead2) return -2;
  int result = mexFileOutput ? openDiagFiles(diagFiles, options) : 1;
  for (int bit = 0; bit < diagOptionBitCount && result >= 0; ++bit) {
    const int v = 1 << bit;
    if (!(options & v)) continue;
    result = runBatchOption(v, refSV, galileo, mexFileOutput ? handlesOf(v) : nullptr, result);
  }
  // A pass that reported a fatal error has closed every file and nulled these handles.
  if (mexFileOutput && options > 1 && !closeDiagFiles(diagFiles)) result = diagFilesNotWritten;
  return result;
}

// The precision mask, reference satellite and start time of an interactive pass; false on ESC
// at the start-time prompt (the call then ends at once).
bool askPassParameters(int o, int& result, double& mask, int& refSV, double& startTime) {
  if ((result > 0 && o == 1) || o == 8) {
    consoleWrite("Enter PDOP mask [0 = infinite]: ");
    if (!readValue("%le", &mask)) {
      result = -1;
    } else {
      consoleWrite("\n");
      if (mask == 0.0) mask = noPrecisionMask;
    }
  }
  if (o == 4) {
    refSV = 0;
  } else {
    consoleWrite("Enter preferred base SV [0 = no preference, -1 = Highest]: ");
    if (!readValue("%d", &refSV)) {
      result = -1;
    } else {
      consoleWrite("\n");
    }
  }
  if (result <= 0 || o != 1) return true;
  consoleWrite("Enter start time (zero for beginning of file) [GPS secs]: ");
  if (!readValue("%le", &startTime)) return false;
  gotoRowCol(24, 1);
  consoleWrite("<press any key to continue or ESC to exit to main menu>");
  if (consoleGetKey() == keyEsc) {
    closeDiagFiles(diagFiles);
    result = -1;
  }
  return true;
}

int interactiveDiagnostics() {
  const int o = diagOptionMenu(laneMode);
  if (o < 0) return -1;
  int result = o > 1 ? checkReferenceBaseline() : o;
  if (result > 0) result = openDiagFiles(diagFiles, static_cast<unsigned>(o));
  double mask = noPrecisionMask;
  double startTime = 0.0;
  int refSV = 0;
  if (!askPassParameters(o, result, mask, refSV, startTime)) return -1;
  if (result <= 0) return result;
  runDiagnostics(o, refSV, mask, startTime, handlesOf(o), diagSystemAll, 0, true);
  if (o > 1 && !closeDiagFiles(diagFiles)) result = diagFilesNotWritten;
  waitForKey("<press any key to exit>");
  return result;
}

}  // namespace

int diagOptionMenu(int lane) {
  showDiagMenu(lane);
  for (;;) {
    gotoRowCol(14, 10);
    consoleWrite(" Enter diagnostics option: ");
    int n = 1;  // a line without a number
    if (!readValue("%d", &n)) return -1;
    if (n >= 0 && n <= 4) {
      gotoRowCol(6 + n, 10);
      consoleWrite(">");
      gotoRowCol(12, 10);
      clearLine();
      gotoRowCol(14, 10);
      clearLine();
      return 1 << n;
    }
    gotoRowCol(14, 10);
    clearLine();
    gotoRowCol(22, 10);
    consoleWrite("INVALID OPTION\n\n");
    waitForKey("<press any key to retry>");
    gotoRowCol(22, 10);
    clearLine();
    gotoRowCol(24, 10);
    clearLine();
  }
}

int checkReferenceBaseline() {
  if (refBaselineAvailable) {
    gotoRowCol(12, 10);
    clearLine();
    return 1;
  }
  gotoRowCol(19, 10);
  consoleWrite("REFERENCE BASELINE NOT AVAILABLE\n\n");
  consoleWrite(
      "First select option A or M, or update parameter file <survey.dat>\nto include a "
      "reference x,y,z on on lines 4,5,6\n\n");
  waitForKey("<press any key to exit>");
  return -3;
}

int diagnosticsDriver(uint16_t options, int refSV, uint16_t, uint8_t galileoEnabled) {
  if (options != 0) return batchDiagnostics(options, refSV, galileoEnabled);
  if (!surveyDataLoaded()) return -2;
  return interactiveDiagnostics();
}
