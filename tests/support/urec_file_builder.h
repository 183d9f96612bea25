// Test-side writer of unpacked-record files: a record 27 field by field in its file form
// (little-endian, absent parts left out), independent of the library's reader.
#pragma once
#include <string>

#include "rawdata/unpacked_records.h"

// The whole record: 0x74, length low byte, length high byte, 27, then the fields.
std::string urecRecord27(const urec27_t& r);
