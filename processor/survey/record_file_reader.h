// Reader of the program's own record files (.dat, .sim): records behind the 4-byte frame
// 0x74, length low byte, length high byte or sub-type, type; little-endian fields.
#pragma once
#include <cstdint>
#include <cstdio>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

constexpr uint8_t recordFrameByte = 0x74;

// Reads one station's file (station 0 is station 1, 1 is station 2) into its epoch list, its
// position and ionosphere/UTC records and the GPS ephemeris table, with the load window and
// decimation of surveyLoadOptions(). Returns the number of epochs accepted, or the negative
// error it reported through surveyReportFatal (-1 no memory, -3 a record without the frame
// byte, -6 more than 44 satellites in one epoch); the lists are then freed and the file closed.
// A record 17 is read by its satellite count, not by its frame's length; a record type the
// format does not list consumes nothing, so the byte after its frame starts the next record
// (normally not a frame byte: -3). A file that ends inside a record ends like a file that ends
// after it.
int readDatFile(FILE* file, EpochRec** head, EpochRec** tail, StationDataTypes& types,
                uint16_t station);

// The 16-bit payload length of the record being read (16-bit length - 4).
uint16_t datRecordLength();

// True when byte 2 of the frame of this record type is the length's high byte.
bool recordTypeHasLengthHigh(uint8_t type);

// Milliseconds of week as the unsigned value the window and slip tests use; never from NaN.
uint32_t msOfWeekToU32(double ms);

// The station's data-type flags that one GPS observation of a record 17 shows.
void markRecord17DataTypes(StationDataTypes& types, const SatObs& obs);
