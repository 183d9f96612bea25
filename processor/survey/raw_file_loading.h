// Loading a station's raw receiver file (.j00, .j01, .j02) through the raw-data library: one
// decoder context reads and expands record after record, and the records 11, 15, 17, 21, 27 and
// 28 go to the station's epoch list, position and ionosphere/UTC records and the ephemeris tables.
#pragma once
#include <cstdint>
#include <cstdio>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

// Puts the decoder context at a file start with its record slots on the loader's buffers.
void initRawDecoder();

// Reads one station's raw file (station 0 is station 1) into its epoch list and records, with
// the load window and decimation of surveyLoadOptions(); j00 (the older kind) changes nothing.
// Reading ends at the end of the file or at a read error of the stream; records that give no
// output (among them compressed records no codec rebuilds) are passed over. Returns the number
// of epochs loaded, or the negative error it reported through surveyReportFatal (-1 no memory,
// -14 a satellite index above 120); the lists are then freed and the file closed. The unpacked
// observation records hold at most 32 satellites, so an epoch never exceeds its 44 entries.
int readRawFile(FILE* file, EpochRec** head, EpochRec** tail, StationDataTypes& types,
                uint16_t station, bool j00);
