// Per-station raw receiver-data output of the simulator (output modes 5, 6 and 7): the encoder
// context, the orbit and clock files of mode 6, and what went wrong while writing.
#pragma once
#include <cstdint>
#include <cstdio>

#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"

constexpr int simModeRawStream = 5;  // plain raw record stream
constexpr int simModeRawOrbit = 6;   // as 5, plus <name>.orb and an empty <name>.clk
constexpr int simModeRawBlocks = 7;  // bzip2 blocks of stripped records

bool isRawOutputMode(int mode);

// Sets up station s writing to file: opens the library, initialises the encoder (mode 7:
// stripped bzip2 blocks, else the plain stream) and in mode 6 opens the orbit and clock files
// beside name. False when a file cannot be opened.
bool rawOutputOpen(uint16_t s, const char* name, FILE* file, int mode);
// The records of station s; a failure is remembered for rawOutputClose.
void rawOutputEpoch(uint16_t s, const EpochRec* epoch);
void rawOutputEphemeris(uint16_t s, const EphRec* eph);
void rawOutputGlonass(uint16_t s, const GloEphRec* eph);
void rawOutputPosition(uint16_t s, const BasePosRec* pos);
void rawOutputIonoUtc(uint16_t s, const IonoUtcRec* iono);
void rawOutputIdentity(uint16_t s);
// Writes the encoder's last bytes to file (not closed here), closes the orbit and clock files
// and closes the library. False when anything of the station's output failed; one line then
// says how many records were lost.
bool rawOutputFinish(uint16_t s, FILE* file);
// Closes the orbit and clock files of every station without finishing (a failed open).
void rawOutputAbandon();

// The orbit or clock file name of mode 6: the last four characters replaced by ext when the
// fourth from the end is '.', else ext appended.
void rawCompanionName(const char* name, const char* ext, char* out, size_t size);
