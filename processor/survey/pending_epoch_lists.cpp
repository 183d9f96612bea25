#include "processor/survey/epoch_lists_release.h"

// No epoch store in this build yet: there is never a list to free.
void freeEpochLists() {}
