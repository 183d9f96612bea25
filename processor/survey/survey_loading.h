// Loading a survey: the parameter file and both stations' data.
#pragma once

// display 1 shows progress, 2 is silent; prompt 1 may ask, 2 never asks. Returns 0 loaded,
// 1 cancelled, or a negative error code for the fatal-error reporter.
int loadSurveyData(int display, int prompt);
