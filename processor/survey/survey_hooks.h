// What the survey readers need from the front end: the load options, the fatal-error report and
// the progress line. Kept behind these functions so the front end can provide them.
#pragma once
#include "processor/survey/load_window.h"

// The options of the current load ("-c", "-d", "-z").
const LoadOptions& surveyLoadOptions();
void setSurveyLoadOptions(const LoadOptions& options);

// Reports a fatal load error (-1, -3, -6, -14): frees the epoch lists, prints the error's
// message and closes every open file of the library.
void surveyReportFatal(int code);

// The "Loading record" progress line.
void surveyShowLoadProgress(int records);
