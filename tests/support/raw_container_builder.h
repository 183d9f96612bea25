// Test-side builders of raw receiver files: block containers of every block type (compressed
// with zlib and bzip2 directly, with the writer's parameters) and Huffman-coded plain streams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/raw_record_builder.h"

enum class RawBlockKind { stored, huffman, zlib, bzip2, bzip2Stripped };

constexpr size_t rawBlockLimit = 32768;  // the writer closes a block before it would exceed this

// The 17-byte header block: 00 00 00 0D, file signature, 8 11 1 1, needed version, FF.
Bytes rawHeaderBlock(uint8_t needMajor = 8, uint8_t needMinor = 11);
// One block (head and payload) holding the given record bytes (stripped already for
// bzip2Stripped).
Bytes rawBlock(RawBlockKind kind, const Bytes& content);
// A head with any type and length in front of a payload.
Bytes rawBlockHead(uint8_t type, uint32_t length);
// Header block, then the records gathered into blocks of at most blockLimit record bytes.
Bytes rawContainer(RawBlockKind kind, const std::vector<Bytes>& records,
                   size_t blockLimit = rawBlockLimit);
// The records Huffman-coded, the sync symbol and a flush after every syncEvery-th record and at
// the end.
Bytes rawPlainStream(const std::vector<Bytes>& records, size_t syncEvery = 600);
// Bytes Huffman-coded, then the sync symbol and a flush.
Bytes huffmanCoded(const Bytes& content);

// Records of assorted types and lengths, deterministic for a seed.
std::vector<Bytes> rawSampleRecords(size_t count, uint32_t seed);

const char* rawBlockKindName(RawBlockKind kind);
