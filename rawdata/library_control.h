// Opening and closing the J01 library, its version and names.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t LIB_VERSION_MAJOR = 8;
constexpr uint8_t LIB_VERSION_MINOR = 11;
constexpr uint8_t LIB_VERSION_BETA = 1;
constexpr uint8_t LIB_NEEDED_MAJOR = 8;  // oldest reader able to read what this library writes
constexpr uint8_t LIB_NEEDED_MINOR = 11;

// Opens are counted: the first opens the Huffman tree, each lib_close undoes one lib_open, and
// the last releases the tree, so closing one context's use never pulls the shared state from
// under another still open. Both return 0; lib_close on a closed library does nothing.
int lib_open();
int lib_close();
int lib_open_count();  // opens not yet closed
// 8, 11, 1, 8, 11: major, minor, beta, and the major and minor version a reader needs.
void lib_version(uint8_t* major, uint8_t* minor, uint8_t* beta, uint8_t* need_major,
                 uint8_t* need_minor);
// Writes "8.11 (BETA 1)" into dst (at most size bytes, terminated); returns the text's length.
int lib_version_text(char* dst, size_t size);
const char* lib_name();    // "J01Lib"
const char* lib_serial();  // "0000000000"

// The error callback bzip2 requires when built without standard I/O; it does nothing, and
// bzip2 reports its own error codes as usual.
extern "C" void bz_internal_error(int errcode);
