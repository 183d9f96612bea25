// Shared set-up of the fuzz targets: a quiet console whose input has ended, and a private working
// folder, so that no target prints per input, waits for a key or writes outside its folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Silences the console, ends its input and moves into a fresh folder; once per process.
void fuzzSetUp();

// The bytes as a read-only stream in memory (null for no bytes: fmemopen refuses size 0).
FILE* fuzzStream(const uint8_t* data, size_t size);

struct j01_expand_t;

// The decoder context of the raw-data targets, after lib_open, initialised for a new input with
// an output record in every slot (lib_close is the caller's). One for the process: it holds
// over 1 MB of buffers.
j01_expand_t* fuzzDecoder();

// An antenna data directory "antenna" of the working folder holding the shipped file `keptName`
// of data/antenna beside the bytes as `fuzzedName`, the library closed; true when AntOpen opens it.
bool fuzzAntennaDirectory(const char* keptName, const char* fuzzedName, const uint8_t* data,
                          size_t size);

// Writes the bytes to a file of the working folder and gives its name.
std::string fuzzWriteFile(const char* name, const uint8_t* data, size_t size);
