// Names of the diagnostics files of the current call.
#pragma once

constexpr int maxOutputFiles = 21;
constexpr int outputFileNameSize = 255;
extern char outputFileNames[maxOutputFiles][outputFileNameSize];
extern int outputFileCount;

void resetOutputFileNames();
