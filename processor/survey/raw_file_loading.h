// Loading a station's raw receiver file (.j00, .j01, .j02).
#pragma once
#include <cstdint>
#include <cstdio>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

// Reads one station's raw file (station 0 is station 1) into its epoch list and records.
// Returns the number of epochs loaded, or a negative error code already reported.
int readRawFile(FILE* file, EpochRec** head, EpochRec** tail, StationDataTypes& types,
                uint16_t station, bool j00);
