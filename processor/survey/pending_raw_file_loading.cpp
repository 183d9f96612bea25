/*
 * Reports raw-file reading as unavailable and returns errSilent, leaving the file and lists
 * untouched.
 */
#include "processor/front/fatal_errors.h"
#include "processor/front/unavailable.h"
#include "processor/survey/raw_file_loading.h"

int readRawFile(FILE*, EpochRec**, EpochRec**, StationDataTypes&, uint16_t, bool) {
  reportUnavailable("Reading raw receiver files (.j00, .j01, .j02)");
  return errSilent;
}
