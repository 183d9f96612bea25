// Writers of the simulator's raw receiver-data files (output modes 5, 6 and 7): each fills the
// unpacked structure of its record in the station's encoder context, lets the encoder turn it
// into raw bytes and appends them to the station's file. The observation writer also writes the
// orbit lines of mode 6.
//
// Every writer returns false when the encoder refused the record or a block could not be
// written, or when the file took fewer bytes than it was given.
#pragma once
#include <cstdio>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"
#include "rawdata/compress_context.h"

constexpr int rawMaxSatellites = 32;  // satellite blocks of a record 27, entries of a record 29

// Record 27 of the epoch: the satellites with at least one signal (L1 C/A, L2, L5), the first
// 32 of them in the epoch's order; no record when none has a signal. With orb, the epoch's
// orbit lines go there (every satellite with a signal). clk is not written.
bool encodeJ01Measurements(const EpochRec* epoch, j01_compress_t* enc, FILE* file, FILE* orb,
                           FILE* clk);
// Record 21, or record 28 of sub-type 3 for an ephemeris with a Galileo companion.
bool encodeJ01Ephemeris(const EphRec* eph, j01_compress_t* enc, FILE* file);
// Record 28 of sub-type 2 (GLONASS).
bool encodeJ01Record28(const GloEphRec* eph, j01_compress_t* enc, FILE* file);
// Record 29 of a base position (the first 32 satellites of its lists).
bool encodeJ01Record29(const BasePosRec* pos, j01_compress_t* enc, FILE* file);
// Record 15: the 120 bytes of the ionosphere and UTC record.
bool encodeJ01Record15(const IonoUtcRec* iono, j01_compress_t* enc, FILE* file);
// The two identification records 16 (sub-types 3 and 27).
bool encodeJ01HeaderRecords(j01_compress_t* enc, FILE* file);

// Writes count bytes; false when the file took fewer.
bool writeEncoderBytes(const uint8_t* bytes, uint32_t count, FILE* file);
