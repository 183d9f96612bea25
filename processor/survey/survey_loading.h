// Loading a survey: the parameter file, both stations' data, the results file, the reference
// baseline and the station coordinates.
#pragma once
#include <cstdint>

#include "processor/survey/station_records.h"

// display: 0 normal, 1 full, 2 silent. prompt: 0 ask to continue, 1 wait for a key, 2 never
// ask (a name that would have to be asked then opens no results file). Returns 0 loaded,
// 1 cancelled (ESC), -4 no parameter file, no station or a data file that does not open,
// -5 a reader's error it has reported already, -7, -8, -9 antenna errors, -11 a station
// without any epoch.
int loadSurveyData(int display, int prompt);

// Brings both stations' epoch times into one continuous week scale.
void alignStationWeeks();

// Prints the code types seen at one station.
void printDataTypes(const StationDataTypes& types);

// One station line of the parameter file: a name in double quotes (blanks allowed) or a word,
// then the antenna number (0 when missing). False for an empty name.
bool parseStationLine(const char* line, char* name, int nameSize, int16_t* antenna);
