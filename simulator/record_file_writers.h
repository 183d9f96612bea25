// Writers of the program's own record files (.dat, .sim) and of the simulator's text listing.
// Each writer tells whether its bytes were all handed to the file (false for a null record or
// file); what a later flush loses shows when the file is closed.
// Every record is framed as 0x74, length low byte, length high byte (or 0), type; the length
// counts the frame. Values are written field by field, little-endian, doubles as IEEE-754.
#pragma once
#include <cstdio>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

// Record 17: an observation epoch, 21 bytes plus 48 per satellite and 24 more for each
// satellite whose flags have the L2 bit.
bool writeTRecord17(const EpochRec* epoch, FILE* file);
// Record 21: a broadcast ephemeris, 190 bytes, its trailer written as zeros.
bool writeTRecord21(const EphRec* eph, FILE* file);
// Record 11: a base position with its two satellite lists, 82 + 2n bytes.
bool writeTRecord11(const BasePosRec* pos, FILE* file);
// Record 15: the ionosphere and UTC parameters, 124 bytes.
bool writeTRecord15(const IonoUtcRec* iono, FILE* file);

// One text line per satellite of the epoch: time (ms), satellite count, table index,
// elevation and L5 code offset.
bool writeTextEpoch(const EpochRec* epoch, FILE* file);
// The time record in the text listing: nothing is written.
void writeRecord1Stub(const void* record, FILE* file);
