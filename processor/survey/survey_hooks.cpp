// Front-end services of the survey readers.
#include "processor/survey/survey_hooks.h"

#include "platform/console.h"
#include "processor/front/fatal_errors.h"

namespace {

LoadOptions currentOptions{};

}  // namespace

const LoadOptions& surveyLoadOptions() { return currentOptions; }

void setSurveyLoadOptions(const LoadOptions& options) { currentOptions = options; }

void surveyReportFatal(int code) { reportFatalError(code); }

void surveyShowLoadProgress(int records) { consolePrintf("Loading record %4d\n", records); }
