// Reading raw receiver files record by record: plain Huffman-coded streams and block containers.
//
// read_record leaves the record in ctx->raw_rec (data and fill = its length) and returns its
// type; ctx->block_format then tells where it came from (BLOCK_BZIP2_STRIPPED: a restored record
// whose CHK bytes are 0). Results are -1 with a status code (record_framing.h) when no record is
// returned. Every length and count read from the file is checked before use: bad input gives a
// status, the reader resynchronises, and it never reads or writes past its buffers.
#pragma once
#include <cstdint>
#include <cstdio>

#include "rawdata/expand_context.h"

// The next record of either layout; the first call after expand_init decides the layout from the
// file's first ten bytes, and a failure in either layout retries the other one at the record's
// position. The caller reads until the status is J01_EOF or the file's end-of-file flag is set.
int read_record(j01_expand_t* ctx, FILE* file, uint8_t* status);

// Container stage: the next record of the current block, reading and decoding the next block
// when none is held. p0 is where read_record began (the plain retry point).
int read_block_record(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0);
// The same; *record_fault tells that a record inside the decoded block was unsound (status 3):
// the rest of that block is dropped and the next call goes on with the next block.
int read_block_record_checked(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0,
                              bool* record_fault);

// The block read that a plain stream tries at a damaged record: read_block_record, giving up
// (status 3) after BLOCK_ATTEMPT_HEADS block heads without a record, so that a long run of header
// or empty blocks is not walked again from every damaged record inside it.
constexpr int BLOCK_ATTEMPT_HEADS = 16;
int read_block_attempt(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0);

// Scans forward for a block head whose type and signature agree (header: file_signature; zlib,
// Huffman, stored: their signatures; bzip2: "BZh") and whose length is in range. Reports its
// type and length with the file at its signature. With read != 0 it also reads and decodes the
// block, passing over blocks that do not decode. 1 when found, 0 at end of file.
int find_block(j01_expand_t* ctx, FILE* file, uint8_t* type, uint32_t* length, int read);

// Plain stage: the next record of a stream of raw records, Huffman-coded when huffman is 1. The
// sync symbol between records gives -1 with J01_SYNC; a record cut off by the end of the file is
// dropped (-1, status 0).
int read_framed_record(j01_expand_t* ctx, FILE* file, uint8_t* status, int huffman);
int read_record_stream(j01_expand_t* ctx, FILE* file, uint8_t* status, int huffman);  // the same
int read_plain_record(j01_expand_t* ctx, FILE* file, uint8_t* status);  // uncoded records

// Byte-feed reader: the same two layouts from bytes pushed one at a time, accumulated in
// ctx->block_in (feed_fill bytes, feed_cursor the next one to frame in a plain stream). Each call
// returns the type of a record it completed (in raw_rec), or 0, and sets *more while accumulated
// bytes or decoded records remain: the caller then calls again with store 0 (nothing stored).
// The first 10 bytes decide the layout. Failures switch layout; their status is not passed on
// (J01_SYNC is). A block must fit the accumulation: 4 + its length at most 0x80000 bytes.
int feed_byte_core(j01_expand_t* ctx, uint8_t byte, uint8_t* status, int huffman, int store,
                   uint8_t* more);
int feed_byte_ex(j01_expand_t* ctx, uint8_t byte, uint8_t* status, int store,
                 uint8_t* more);                                        // Huffman-coded stream
int feed_byte(j01_expand_t* ctx, uint8_t byte, uint8_t* status);       // uncoded plain records
// The container stage: stores the byte (store 1), then takes the next record of the decoded block
// or handles the accumulated block once it is whole; status 3, 7, 8, 9 or 10 as the file reader.
int feed_block_byte(j01_expand_t* ctx, uint8_t byte, uint8_t* status, int store, uint8_t* more);

// Replaces raw_rec by len bytes of src placed at offset, with fill = len + offset + extra; every
// byte past them is 0 as after clearing the whole buffer (only the previous record's bytes are
// cleared, since nothing else writes raw_rec).
void load_raw_rec(j01_expand_t* ctx, const uint8_t* src, uint16_t offset, uint16_t len,
                  uint16_t extra);

// Puts the plain-stream reader back at a stream start: Huffman tree present, framer emptied.
void reset_plain_reader(j01_expand_t* ctx);
