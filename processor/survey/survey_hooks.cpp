// Front-end services of the survey readers.
#include "processor/survey/survey_hooks.h"

#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/survey/epoch_store.h"

namespace {

LoadOptions currentOptions{};

struct FatalMessage {
  int code;
  const char* text;
};

// A code without an entry here prints no message, but surveyReportFatal still frees the lists and
// closes the files.
const FatalMessage loadErrorMessages[] = {
    {-1, "FATAL ERROR : Insufficient RAM for memory allocation\n"},
    {-3, "PREAMBLE ERROR : During survey data load\n"},
    {-6, "FATAL ERROR : Insufficient Channels in Tessio Processor\n"},
    {-14, "SV PRN EXCEEDED ARRAY DIMENSION\n"},
};

}  // namespace

// Callers get a reference to the one stored set, so a later setSurveyLoadOptions changes what they
// see through it.
const LoadOptions& surveyLoadOptions() { return currentOptions; }

void setSurveyLoadOptions(const LoadOptions& options) { currentOptions = options; }

void surveyReportFatal(int code) {
  freeEpochLists();
  for (const FatalMessage& m : loadErrorMessages)
    if (m.code == code) consoleWrite(m.text);
  closeAllTrackedFiles();
}

void surveyShowLoadProgress(int records) { consolePrintf("Loading record %4d\n", records); }
