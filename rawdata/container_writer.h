// The container writer: turns the records gathered in an encoder context's block_buf into one
// block (head and payload) in out_bytes, preceded by the file's header block the first time.
#pragma once
#include <cstdint>

#include "rawdata/compress_context.h"

constexpr uint8_t FILE_HEADER_SIZE = 17;

// Writes the block of the context's mode (stored, Huffman, zlib, bzip2, bzip2 of stripped
// records; a mode-5 block of whole records goes out stored). Returns the bytes ready at
// out_bytes (also out_count) and empties the block; on failure 0, out_count 0, err 8 (bzip2),
// 10 (zlib) or 11 (unknown mode), and the block is left as it was.
int32_t write_block(j01_compress_t* ctx, uint8_t* err);
// The 17-byte header block: 00 00 00 0D, file signature, version 8 11 1 1, needed 8 11, flags.
void make_file_header(uint8_t* dst, uint8_t flags);
