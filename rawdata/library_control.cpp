/*
 * Counts opens against closes, so that the Huffman tree is opened by the first lib_open and
 * released by the matching last lib_close. The version and name functions read constants and work
 * whether or not the library is open.
 */
#include "rawdata/library_control.h"

#include <cstdio>

#include "rawdata/huffman.h"

namespace {

// Opens not yet closed: the shared state stays until the last user closes.
int open_count = 0;

}  // namespace

int lib_open() {
  if (open_count++ == 0) huff_init();
  return 0;
}

int lib_close() {
  // Keeps the count from going negative, which would make a later first open miss huff_init.
  if (open_count == 0) return 0;
  if (--open_count == 0) huff_release();
  return 0;
}

int lib_open_count() { return open_count; }

void lib_version(uint8_t* major, uint8_t* minor, uint8_t* beta, uint8_t* need_major,
                 uint8_t* need_minor) {
  *major = LIB_VERSION_MAJOR;
  *minor = LIB_VERSION_MINOR;
  *beta = LIB_VERSION_BETA;
  *need_major = LIB_NEEDED_MAJOR;
  *need_minor = LIB_NEEDED_MINOR;
}

int lib_version_text(char* dst, size_t size) {
  return std::snprintf(dst, size, "%d.%02d (BETA %d)", LIB_VERSION_MAJOR, LIB_VERSION_MINOR,
                       LIB_VERSION_BETA);
}

const char* lib_name() { return "J01Lib"; }
const char* lib_serial() { return "0000000000"; }

extern "C" void bz_internal_error(int) {}
