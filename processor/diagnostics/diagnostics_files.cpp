#include "processor/diagnostics/diagnostics_files.h"

#include <cstring>

char outputFileNames[maxOutputFiles][outputFileNameSize] = {};
int outputFileCount = 0;

void resetOutputFileNames() {
  memset(outputFileNames, 0, sizeof outputFileNames);
  outputFileCount = 0;
}
