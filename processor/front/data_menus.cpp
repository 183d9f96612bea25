/*
 * Lets a user view, narrow or delete the loaded epochs of two stations through console prompts.
 * The tools share the epoch store's head and tail pointers; narrowing and deleting also use
 * stationEpoch1 and stationEpoch2 as a cursor that the common-epoch steps move. Times are typed in
 * GPS seconds and compared in milliseconds. Narrowing moves the heads and tails and disables the
 * records outside them, while the saved pointers keep the full span for a later call. Deleting
 * changes satellite flags only.
 */
#include "processor/front/data_menus.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/console.h"
#include "processor/front/line_editor.h"
#include "processor/front/screen.h"
#include "processor/survey/epoch_store.h"

namespace {

constexpr size_t inputSize = 80;

bool waitForKeyIsEsc() { return consoleGetKey() == keyEsc; }

void pressAnyKeyToExit() {
  gotoRowCol(24, 10);
  consoleWrite("<press any key to exit>");
  consoleGetKey();
}

// Shows a prompt and reads a number line into line; false on ESC.
bool promptNumber(const char* prompt, char (&line)[inputSize]) {
  consoleWrite(prompt);
  return readNumber(line, sizeof line) == 0;
}

bool promptSeconds(const char* prompt, double* seconds) {
  char line[inputSize];
  // ESC returns before *seconds is written and leaves line unterminated, so line must not be
  // parsed then.
  if (!promptNumber(prompt, line)) return false;
  *seconds = 0.0;
  // A line such as "-" or "." converts to nothing and leaves the zero set above.
  sscanf(line, "%le", seconds);
  return true;
}

bool promptInt(const char* prompt, int* value) {
  char line[inputSize];
  if (!promptNumber(prompt, line)) return false;
  *value = 0;
  sscanf(line, "%d", value);
  return true;
}

bool promptYes(const char* prompt, bool* yes) {
  char line[inputSize];
  consoleWrite(prompt);
  // readText accepts neither a blank nor an empty line, so line[0] is a typed key; anything but y
  // or Y counts as no.
  if (readText(line, sizeof line) == 1) return false;
  *yes = line[0] == 'y' || line[0] == 'Y';
  return true;
}

// Start and stop in milliseconds; asks again while the stop lies before the start. False on ESC.
bool promptStartStop(double* startMs, double* stopMs) {
  double start = 0.0;
  double stop = 0.0;
  if (!promptSeconds("Enter start time (zero for beginning of file) [GPS secs]: ", &start)) {
    return false;
  }
  if (!promptSeconds("\n\nEnter stop time (zero for end of file) [GPS secs]: ", &stop)) {
    return false;
  }
  *startMs = start * 1000.0;
  *stopMs = stop * 1000.0;
  return true;
}

// Equal times pass, and so does a stop of zero, which means the end of the file. On false the
// retry text is already on screen and the caller reads the key.
bool stopTimeAccepted(double startMs, double stopMs) {
  if (stopMs >= startMs || stopMs <= 0.0) return true;
  consoleWrite("\n\n\nSTOP TIME MUST BE > START TIME");
  gotoRowCol(24, 10);
  consoleWrite("<press any key to retry, or ESC to exit>");
  return false;
}

// Marks the records from one end up to, but not including, the other, along next for a positive
// step and along previous otherwise. Equal ends mark nothing, and a null link ends the walk early.
void setEnabled(EpochRec* from, EpochRec* to, int step, uint8_t enabled) {
  for (EpochRec* rec = from; rec && rec != to; rec = step > 0 ? rec->next : rec->previous) {
    rec->enabled = enabled;
  }
}

// Re-enables what an earlier narrowing cut off and makes the full span current, or saves it.
void restoreFullSpan() {
  // A set savedHead1 means the full span was saved by an earlier call. The records must be enabled
  // before the heads and tails are put back, because the current ones mark where the cut-off parts
  // end.
  if (savedHead1) {
    setEnabled(savedHead1, epochHead1, 1, 1);
    setEnabled(savedHead2, epochHead2, 1, 1);
    setEnabled(savedTail1, epochTail1, -1, 1);
    setEnabled(savedTail2, epochTail2, -1, 1);
    epochHead1 = savedHead1;
    epochHead2 = savedHead2;
    epochTail1 = savedTail1;
    epochTail2 = savedTail2;
    return;
  }
  savedHead1 = epochHead1;
  savedHead2 = epochHead2;
  savedTail1 = epochTail1;
  savedTail2 = epochTail2;
}

// Steps from the heads to the first common epoch at or after start (the first step always
// moves). False at the end of the data.
bool findStartEpoch(double startMs) {
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  do {
    if (nextCommonEpoch() != 0) return false;
  } while (stationEpoch1->time < startMs);
  return true;
}

// Moves the heads forward and the tails back through common epochs; a zero time leaves that end
// alone. With common epochs every 1000 ms from 0 to 10000, a start of 2500 puts the heads at 3000
// and a stop of 7500 puts the tails at 7000.
bool narrowSpan(double startMs, double stopMs) {
  if (startMs != 0.0) {
    if (!findStartEpoch(startMs)) {
      consoleWrite("\n\nUNABLE TO FIND START TIME");
      return false;
    }
    epochHead1 = stationEpoch1;
    epochHead2 = stationEpoch2;
  }
  if (stopMs == 0.0) return true;
  stationEpoch1 = epochTail1;
  stationEpoch2 = epochTail2;
  // Tests before stepping, unlike the start search, so tails that already lie within the stop time
  // stay where they are.
  while (stationEpoch1->time > stopMs) {
    if (prevCommonEpoch() != 0) {
      consoleWrite("\n\nUNABLE TO FIND STOP TIME");
      // The heads may have moved above, so they go back to the full span; the tails are assigned
      // only after the search succeeds.
      epochHead1 = savedHead1;
      epochHead2 = savedHead2;
      return false;
    }
  }
  epochTail1 = stationEpoch1;
  epochTail2 = stationEpoch2;
  return true;
}

bool selected(const SatObs& sat, int sv) { return sv == 0 || sat.tableIndex == sv; }

void clearFlags(EpochRec* epoch, int sv, uint8_t mask) {
  // The second bound keeps the index below maxEpochSats even when satCount is larger.
  for (int k = 0; k < epoch->satCount && k < maxEpochSats; ++k) {
    if (selected(epoch->sats[k], sv)) epoch->sats[k].flags &= static_cast<uint8_t>(~mask);
  }
}

void setFlags(EpochRec* epoch, int sv, uint8_t mask) {
  for (int k = 0; k < epoch->satCount && k < maxEpochSats; ++k) {
    if (selected(epoch->sats[k], sv)) epoch->sats[k].flags |= mask;
  }
}

// A double shown as an integer: truncated, NaN as 0, clamped to the int range.
int shownInt(double value) {
  // Converting a NaN or an out-of-range double to int is undefined in C++, so these cases are
  // settled before the cast.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

long shownLong(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return LONG_MAX;
  if (value <= -9.2e18) return LONG_MIN;
  return static_cast<long>(value);
}

// Bit 0 comes first, so 0x05 prints as 10100000.
void printBits(uint8_t bits) {
  for (int b = 0; b < 8; ++b) consolePrintf("%d", (bits >> b) & 1);
}

void printSatellite(const SatObs& sat) {
  consolePrintf("SV: %5d   Flags [0->7]: ", static_cast<int8_t>(sat.tableIndex));
  printBits(sat.flags);
  consoleWrite("   Flags: ");
  printBits(sat.codeType);
  consolePrintf("     Elev: %5.2lf Az: %6.2lf\n", sat.elevation, sat.azimuth);
  consolePrintf("L1 SN: %2d   Range:%16.3f   Doppler:%9.2f   Phase:%13.3f\n", shownInt(sat.l1Snr),
                sat.l1Code, sat.doppler, sat.l1Phase);
  if (sat.flags & obsL2Present) {
    bool pCode = (sat.flags & obsL2Valid) != 0;
    // The L2 value is shown as stored when obsL2Valid is set and times ten otherwise: 3.5 shows as
    // 3 or as 35.
    consolePrintf("L2 SN: %2d   ", shownInt(pCode ? sat.l2Snr : sat.l2Snr * 10.0));
    if (pCode) {
      consolePrintf("P-code Delta:%9.3f", sat.l2CodeOffset);
    } else {
      consoleWrite("No L2 P-code          ");
    }
    consolePrintf("                       Phase:%13.3f\n", sat.l2Phase);
  }
  consolePrintf("X: %.3f  Y: %.3f  Z: %.3f  af1: %.2e  IODE: %d\n\n", sat.satPos[0], sat.satPos[1],
                sat.satPos[2], sat.af1, sat.iode);
}

// False when the user left with ESC.
bool printEpoch(const EpochRec* rec, int number) {
  // The record's time is in milliseconds and is shown in whole seconds, so 345600999 appears as
  // 345600.
  consolePrintf("Epoch: %3d  Time: %16ld   Clk Bias: %.3f msecs\n\n", number,
                shownLong(rec->time / 1000.0), rec->clock);
  consolePrintf("X: %.0f   Y: %.0f   Z: %.0f   PDOP: %.1f  Type: %xhex  SVs: %d\n",
                rec->stationPos[0], rec->stationPos[1], rec->stationPos[2], rec->pdop,
                rec->posType, rec->posSatCount);
  int count = rec->satCount < maxEpochSats ? rec->satCount : maxEpochSats;
  for (int k = 0; k < count; ++k) {
    printSatellite(rec->sats[k]);
    if ((k + 1) % 3 == 0) {  // also after the last, so typed keys line up with every third
      consoleWrite("<press any key for more SVs>");
      consoleGetKey();
      clearScreen();
    }
  }
  consoleWrite("<press any key to continue, or ESC to exit>");
  if (waitForKeyIsEsc()) return false;
  clearScreen();
  return true;
}

}  // namespace

int surveyDataLoaded() {
  if (epochHead1 && epochHead2) return 1;
  clearScreen();
  consoleWrite("SURVEY DATA HAS NOT BEEN LOADED\n\n");
  consoleWrite("<press any key to exit>");
  consoleGetKey();
  return 0;
}

void modifyStartStopTimes() {
  if (!surveyDataLoaded()) return;
  double startMs = 0.0;
  double stopMs = 0.0;
  for (;;) {
    clearScreen();
    consoleWrite("MODIFY SURVEY DATA FILE START AND STOP TIMES\n\n\n");
    if (!promptStartStop(&startMs, &stopMs)) return;
    if (stopTimeAccepted(startMs, stopMs)) break;
    if (waitForKeyIsEsc()) return;
  }
  // Undoing an earlier narrowing first lets the new times apply to the full span, and zero for
  // both brings all of it back. ESC before this point leaves the current span as it was.
  restoreFullSpan();
  if (!narrowSpan(startMs, stopMs)) {
    pressAnyKeyToExit();
    return;
  }
  consoleWrite("SURVEY DATA FILE START AND STOP TIMES UPDATED");
  // Disables what lies outside the new span, forward from the saved heads and backward from the
  // saved tails, stopping short of the new ends. The failure path above returns before this, with
  // the full span current and enabled.
  setEnabled(savedHead1, epochHead1, 1, 0);
  setEnabled(savedHead2, epochHead2, 1, 0);
  setEnabled(savedTail1, epochTail1, -1, 0);
  setEnabled(savedTail2, epochTail2, -1, 0);
  pressAnyKeyToExit();
}

void deleteSurveyData() {
  if (!surveyDataLoaded()) return;
  double startMs = 0.0;
  double stopMs = 0.0;
  int sv = 0;
  bool deleteL1 = false;
  bool deleteL2 = false;
  for (;;) {
    clearScreen();
    consoleWrite("DELETE SURVEY DATA BETWEEN SPECIFIC TIMES\n\n\n");
    if (!promptStartStop(&startMs, &stopMs)) return;
    if (!promptInt("\n\nEnter SV to be deleted (zero for all SVs): ", &sv)) return;
    if (!promptYes("\n\nDelete L1 data ? [y/n] ", &deleteL1)) return;
    if (!promptYes("\n\nDelete L2 data ? [y/n] ", &deleteL2)) return;
    if (stopTimeAccepted(startMs, stopMs)) break;
    if (waitForKeyIsEsc()) return;
  }
  if (!findStartEpoch(startMs)) {
    consoleWrite("\n\nUNABLE TO FIND START TIME");
    pressAnyKeyToExit();
    return;
  }
  // Deleting means clearing flags; the observations stay in their records. L1 takes both slip
  // flags and the L1 phase flag, L2 only the L2-present flag. Two answers of no give a zero mask,
  // which clears nothing.
  uint8_t mask = static_cast<uint8_t>((deleteL1 ? obsL1Slip | obsL2Slip | obsL1PhaseValid : 0) |
                                      (deleteL2 ? obsL2Present : 0));
  bool endFound = true;
  do {
    clearFlags(stationEpoch1, sv, mask);
    // The step follows the clearing, so when the stop time ends the loop the cursor is on an epoch
    // not yet touched. With common epochs every 1000 ms, a start of 2000 and a stop of 4000 clear
    // 2000, 3000 and 4000 and leave the cursor at 5000.
    if (nextCommonEpoch() != 0) {
      // Running out of epochs is the normal end when the stop is zero, so only a typed stop gets
      // the message. Flags cleared so far stay cleared.
      if (stopMs != 0.0) consoleWrite("\n\nUNABLE TO FIND STOP TIME");
      endFound = false;
      break;
    }
  } while (stopMs == 0.0 || stationEpoch1->time <= stopMs);
  if (endFound) {
    // Sets the slip flags on the first common epoch after the deleted span, for the same satellite
    // choice. When the data ended first there is no such epoch, hence endFound.
    setFlags(stationEpoch1, sv,
             static_cast<uint8_t>((deleteL1 ? obsL1Slip : 0) | (deleteL2 ? obsL2Slip : 0)));
  }
  consoleWrite("DATA DELETION COMPLETE ");
  if (sv != 0) {
    consolePrintf("FOR SV %d", sv);
  } else {
    consoleWrite("FOR ALL SVs");
  }
  pressAnyKeyToExit();
}

void displaySurveyData() {
  if (!surveyDataLoaded()) return;
  char line[inputSize];
  clearScreen();
  consoleWrite("Enter station number, 1 or 2 : ");
  if (readNumber(line, sizeof line) == 1) return;
  int station = 0;
  sscanf(line, "%d", &station);
  consoleWrite(" \n\nEnter start time in seconds [or zero] : ");
  if (readNumber(line, sizeof line) == 1) return;
  long start = 0;
  sscanf(line, "%ld", &start);
  clearScreen();

  // Any number other than 1 shows station 2. The walk begins at the current head, so after a
  // narrowing it begins at the new start.
  EpochRec* rec = station == 1 ? epochHead1 : epochHead2;
  int number = 1;
  if (start != 0) {
    double startMs = static_cast<double>(start) * 1000.0;
    while (isEpochValid(rec) && std::trunc(rec->time) < startMs) {
      rec = rec->next;
      // Skipped epochs are counted too: if the fourth record is the first to reach the start time,
      // it is shown as epoch 4.
      ++number;
    }
  }
  if (!isEpochValid(rec)) {
    consoleWrite("\n\nCANNOT FIND START TIME  <press any key to continue>");
    consoleGetKey();
    return;
  }
  for (; isEpochValid(rec); rec = rec->next, ++number) {
    if (!printEpoch(rec, number)) return;
  }
}
