// Test-side builder of raw J01 records, written independently of the library's framing code.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Types whose frame carries a high length byte at offset 3.
bool rawHasLengthHigh(uint8_t type);
// Types whose payload is codec output (never checksum-tested by readers).
bool rawIsCompressed(uint8_t type);

// A complete frame: STX, LEN, TYPE, [LENHI], payload, big-endian CHK, ETX.
Bytes rawRecord(uint8_t type, const Bytes& payload);
// A frame of exactly `length` bytes whose payload bytes follow a pattern seeded by `seed`.
Bytes rawRecordOfLength(uint8_t type, uint16_t length, uint32_t seed);
// The stripped form kept in bzip2 blocks of stripped records: the first n bytes from LEN on
// (n = L - 3 for a compressed type, L - 4 otherwise), LEN/LENHI restating n.
Bytes rawStripped(const Bytes& frame);

// The record as a reader restores it from its stripped form: CHK bytes 0 and ETX for a
// non-compressed type; for a compressed type the frame's last two bytes 0.
Bytes rawRestoredFromStripped(const Bytes& frame);

Bytes rawConcat(std::initializer_list<Bytes> parts);
Bytes hexBytes(const char* text);  // "02 07 16" -> {2, 7, 0x16}
