/*
 * Maps error codes to fixed texts and does the cleanup that goes with reporting one. The reporter
 * frees the epochs before it prints and closes the tracked files last.
 */
#include "processor/front/fatal_errors.h"

#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/front/screen.h"
#include "processor/survey/epoch_store.h"

namespace {

struct FatalMessage {
  int code;
  const char* text;
};

// Searched from the top by code, so the order of rows does not matter while each code appears
// once. errSilent has no row: reporting it cleans up without printing.
constexpr FatalMessage fatalMessages[] = {
    {errNoMemory, "FATAL ERROR : Insufficient RAM for memory allocation\n"},
    {errNoBasePosition, "FATAL ERROR : No base position (Record 11)"},
    {errPreamble, "PREAMBLE ERROR : During survey data load\n"},
    {errNoDataFiles, "DATA FILENAME ERROR : Could not locate Data files\n"},
    {errNoChannels, "FATAL ERROR : Insufficient Channels in Tessio Processor\n"},
    {errNoAntennaIni, "ANTENNA MODEL ERROR: Cannot find antenna.ini file\n"},
    {errNoPhaseCentreFile, "ANTENNA MODEL ERROR: Cannot find .pct or .ngs file\n"},
    {errAntennaCode, "ANTENNA MODEL ERROR: Antenna code not valid\n"},
    {errJ00Header, "FILE HEADER ERROR: incorrect J00 file header\n"},
    {errNoDataLoaded, "NO DATA LOADED ERROR: check start/stop times\n"},
    {errJ01Decode, "FILE DECODE ERROR: check J01 file\n"},
    {errSimThread, "SIMULATION GENERATOR ERROR: could not start thread\n"},
    {errSvIndex, "SV PRN EXCEEDED ARRAY DIMENSION\n"},
};

}  // namespace

const char* fatalErrorMessage(int code) {
  for (const FatalMessage& m : fatalMessages) {
    if (m.code == code) return m.text;
  }
  return nullptr;
}

void reportFatalError(int code) {
  // Pointers to epoch records that a caller still holds are invalid from here on.
  freeEpochLists();
  // Must come before the message, which it would otherwise wipe.
  clearScreen();
  if (const char* text = fatalErrorMessage(code)) consoleWrite(text);
  closeAllFiles(0);
}

void closeAllFiles(int) { closeAllTrackedFiles(); }
