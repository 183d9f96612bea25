// Container block handling shared by the file reader and the byte-feed reader (library-internal).
#pragma once
#include <cstdint>

#include "rawdata/expand_context.h"

struct Signature {
  const uint8_t* bytes;
  uint8_t size;
};

Signature signature_of(uint8_t type);     // the signature that starts the payload of a block type
bool has_signature_field(uint8_t type);  // types 2 to 4: the signature counts in the length
uint8_t format_of(uint8_t type);         // BLOCK_* format of a data block type, BLOCK_NONE else
// The status a block gets when it does not decode and no later block is found.
uint8_t decode_failure_status(uint8_t format);
uint32_t be24(const uint8_t* p);
// Decodes n payload bytes at src by ctx->block_format into block_out (block_fill, cursor 0).
// False when they do not decode or would decode past block_out.
bool decode_block(j01_expand_t* ctx, const uint8_t* src, uint32_t n);
// The record at block_cursor into raw_rec (restored when the block holds stripped records). An
// unsound record length drops the rest of the block: -1, status 3, *record_fault set.
int take_block_record(j01_expand_t* ctx, uint8_t* status, bool* record_fault);
// True when every record left in the block has a sound length and, unless the block holds
// stripped records, an STX and a frame that passes the plain reader's checksum test.
bool block_records_check_out(const j01_expand_t* ctx);
