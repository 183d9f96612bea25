/*
 * Supplies the signature bytes that identify blocks and a version gate, whose length test comes
 * first so that bytes 10 and 11 of a shorter payload are never read.
 */
#include "rawdata/container_format.h"

const uint8_t file_signature[SIGNATURE_SIZE] = {0x74, 0xBA, 0x79, 0x4B, 0xCF, 0x6B};
const uint8_t zlib_block_signature[SIGNATURE_SIZE] = {0xC2, 0xEA, 0xB4, 0xD8, 0xBE, 0xF1};
const uint8_t huff_block_signature[SIGNATURE_SIZE] = {0x77, 0x01, 0xEE, 0xA8, 0x9C, 0xCC};
const uint8_t stored_block_signature[SIGNATURE_SIZE] = {0xA1, 0x74, 0xF9, 0x60, 0x35, 0x99};
const uint8_t bzip2_stream_magic[3] = {'B', 'Z', 'h'};

bool header_readable(const uint8_t* payload, uint32_t n) {
  if (n < 12) return true;
  return payload[10] < 9 && payload[11] < 12;
}
