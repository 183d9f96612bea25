// The block container layout shared by the reader and the writer.
//
// A container is a sequence of blocks: type (1 byte) | payload length n (3 bytes, big-endian,
// at most 0x80000) | payload. Types 2 to 4 begin their payload with a 6-byte signature that
// counts in n; bzip2 payloads begin with "BZh". A file begins with a header block (type 0):
// file_signature, writer version 8 11, 1, beta 1, needed version 8 11, a flag byte.
#pragma once
#include <cstdint>

enum : uint8_t {
  BLOCK_TYPE_HEADER = 0,
  BLOCK_TYPE_BZIP2 = 1,
  BLOCK_TYPE_ZLIB = 2,
  BLOCK_TYPE_HUFFMAN = 3,
  BLOCK_TYPE_STORED = 4,
  BLOCK_TYPE_BZIP2_STRIPPED = 5,
};

constexpr uint32_t BLOCK_MAX_PAYLOAD = 0x80000;
constexpr uint32_t HEADER_MAX_PAYLOAD = 255;  // a header block of 256 bytes or more is refused
constexpr uint8_t BLOCK_HEAD_SIZE = 4;
constexpr uint8_t SIGNATURE_SIZE = 6;

extern const uint8_t file_signature[SIGNATURE_SIZE];          // 74 BA 79 4B CF 6B
extern const uint8_t zlib_block_signature[SIGNATURE_SIZE];    // C2 EA B4 D8 BE F1
extern const uint8_t huff_block_signature[SIGNATURE_SIZE];    // 77 01 EE A8 9C CC
extern const uint8_t stored_block_signature[SIGNATURE_SIZE];  // A1 74 F9 60 35 99
extern const uint8_t bzip2_stream_magic[3];                   // "BZh"

// A header's needed version (payload bytes 10 and 11) is readable when major < 9 and minor < 12.
// A payload too short to state a version asks for none.
bool header_readable(const uint8_t* payload, uint32_t n);
