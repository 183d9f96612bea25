/*
 * Builds raw container files in memory for reader tests. rawContainer starts with the header
 * block, gathers records into content up to a size limit, and hands each batch to rawBlock, which
 * encodes it and puts a four-byte head in front. rawPlainStream uses no blocks and runs one
 * Huffman bit buffer through all its records. The zlib and bzip2 helpers throw when the library
 * reports an error, so a test does not go on with a damaged block.
 */
#include "tests/support/raw_container_builder.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "rawdata/huffman.h"

namespace {

const uint8_t fileSig[] = {0x74, 0xBA, 0x79, 0x4B, 0xCF, 0x6B};
const uint8_t zlibSig[] = {0xC2, 0xEA, 0xB4, 0xD8, 0xBE, 0xF1};
const uint8_t huffSig[] = {0x77, 0x01, 0xEE, 0xA8, 0x9C, 0xCC};
const uint8_t storedSig[] = {0xA1, 0x74, 0xF9, 0x60, 0x35, 0x99};

void append(Bytes& out, const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }

Bytes bzip2(const Bytes& content) {
  // Room for the worst case, since content that does not compress grows a little: 1000 bytes get
  // 1620. The call replaces size with the length really written, which the resize below depends
  // on.
  unsigned int size = static_cast<unsigned int>(content.size() * 1.02 + 600);
  Bytes out(size);
  const int rc = BZ2_bzBuffToBuffCompress(
      reinterpret_cast<char*>(out.data()), &size,
      const_cast<char*>(reinterpret_cast<const char*>(content.data())),
      static_cast<unsigned int>(content.size()), 1, 0, 30);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(size);
  return out;
}

Bytes zlib(const Bytes& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  Bytes out(size);
  // Level -1 is zlib's default. On return size holds the compressed length in place of the
  // capacity.
  if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), -1) != Z_OK)
    throw std::runtime_error("zlib compression failed");
  out.resize(size);
  return out;
}

// Both bzip2 kinds carry the same sort of payload, so the type byte alone tells a reader whether
// the records inside are stripped.
uint8_t blockType(RawBlockKind kind) {
  switch (kind) {
    case RawBlockKind::stored: return 4;
    case RawBlockKind::huffman: return 3;
    case RawBlockKind::zlib: return 2;
    case RawBlockKind::bzip2: return 1;
    case RawBlockKind::bzip2Stripped: return 5;
  }
  return 0xFF;
}

}  // namespace

Bytes rawHeaderBlock(uint8_t needMajor, uint8_t needMinor) {
  // The first four bytes have the form of any block head: type 0 and length 13, which is the 6
  // signature bytes plus the 7 tail bytes.
  uint8_t header[17] = {0, 0, 0, 13};
  std::memcpy(header + 4, fileSig, 6);
  const uint8_t tail[] = {8, 11, 1, 1, needMajor, needMinor, 0xFF};
  std::memcpy(header + 10, tail, sizeof tail);
  return Bytes(header, header + sizeof header);
}

Bytes huffmanCoded(const Bytes& content) {
  huff_bitbuf_t buf{0, 0};
  Bytes out(content.size() * 2 + 8);
  uint32_t n = 0;
  // The encoder takes a 16-bit length, so longer content goes in pieces through the same bit
  // buffer: 100000 bytes are coded as 65535 and then 34465.
  for (size_t at = 0; at < content.size(); at += 0xFFFF) {
    const size_t piece = std::min<size_t>(0xFFFF, content.size() - at);
    n += huff_encode_buffer(&buf, content.data() + at, out.data() + n, static_cast<uint16_t>(piece));
  }
  // The sync symbol goes first and the flush second. Bits still waiting in buf would be missing
  // from the output without the flush.
  n += static_cast<uint32_t>(huff_encode_symbol(&buf, HUFF_SYNC, out.data() + n, 0));
  n += static_cast<uint32_t>(huff_encode_symbol(&buf, 0, out.data() + n, 1));
  out.resize(n);
  return out;
}

Bytes rawBlockHead(uint8_t type, uint32_t length) {
  // The length is big-endian in three bytes, so it must stay below 2^24: 32774 becomes 00 80 06.
  return {type, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length)};
}

Bytes rawBlock(RawBlockKind kind, const Bytes& content) {
  Bytes payload;
  switch (kind) {
    case RawBlockKind::stored:
      append(payload, storedSig, 6);
      payload.insert(payload.end(), content.begin(), content.end());
      break;
    case RawBlockKind::huffman: {
      append(payload, huffSig, 6);
      const Bytes coded = huffmanCoded(content);
      payload.insert(payload.end(), coded.begin(), coded.end());
      break;
    }
    case RawBlockKind::zlib: {
      append(payload, zlibSig, 6);
      const Bytes z = zlib(content);
      payload.insert(payload.end(), z.begin(), z.end());
      break;
    }
    case RawBlockKind::bzip2:
    case RawBlockKind::bzip2Stripped:
      // The bzip2 kinds get no signature of six bytes in front, unlike the other three.
      payload = bzip2(content);
      break;
  }
  Bytes out(4 + payload.size());
  // The length counts the signature but not the head itself: 100 stored bytes give length 106 and
  // a block of 110 bytes.
  const Bytes head = rawBlockHead(blockType(kind), static_cast<uint32_t>(payload.size()));
  std::copy(head.begin(), head.end(), out.begin());
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

Bytes rawContainer(RawBlockKind kind, const std::vector<Bytes>& records, size_t blockLimit) {
  Bytes out = rawHeaderBlock();
  Bytes block;
  for (const Bytes& record : records) {
    // Stripping comes before the size test, so the limit applies to the bytes that really go into
    // the block.
    const Bytes piece = kind == RawBlockKind::bzip2Stripped ? rawStripped(record) : record;
    // A block may reach the limit exactly. With a limit of 1000, pieces of 600 and 400 share a
    // block and the next piece starts a new one.
    if (block.size() + piece.size() > blockLimit) {
      const Bytes b = rawBlock(kind, block);
      out.insert(out.end(), b.begin(), b.end());
      block.clear();
    }
    block.insert(block.end(), piece.begin(), piece.end());
  }
  // The last batch is still open after the loop. An empty record list also comes here and gives
  // one block without content.
  const Bytes b = rawBlock(kind, block);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes rawPlainStream(const std::vector<Bytes>& records, size_t syncEvery) {
  // Kept across records, because a code may end in the middle of a byte and the next record's
  // codes follow on from there.
  huff_bitbuf_t buf{0, 0};
  Bytes out;
  // Room for a record of 4200 bytes at two coded bytes each; rawSampleRecords goes up to 4096.
  uint8_t coded[4200 * 2];
  for (size_t i = 0; i < records.size(); ++i) {
    const Bytes& r = records[i];
    uint32_t n = huff_encode_buffer(&buf, r.data(), coded, static_cast<uint16_t>(r.size()));
    // syncEvery must not be 0. With 600, the sync follows the records at index 599, 1199 and so
    // on.
    if ((i + 1) % syncEvery == 0) {
      n += static_cast<uint32_t>(huff_encode_symbol(&buf, HUFF_SYNC, coded + n, 0));
      n += static_cast<uint32_t>(huff_encode_symbol(&buf, 0, coded + n, 1));
    }
    append(out, coded, n);
  }
  // Written even when the loop has just ended on a sync, and it is the whole stream when there are
  // no records.
  uint32_t n = static_cast<uint32_t>(huff_encode_symbol(&buf, HUFF_SYNC, coded, 0));
  n += static_cast<uint32_t>(huff_encode_symbol(&buf, 0, coded + n, 1));
  append(out, coded, n);
  return out;
}

std::vector<Bytes> rawSampleRecords(size_t count, uint32_t seed) {
  // One-byte, two-byte and long-record types, compressed and plain.
  struct Kind {
    uint8_t type;
    // Whole frame lengths, both ends included. Each minimum leaves room for the 6 or 7 framing
    // bytes that rawRecordOfLength demands.
    uint16_t minLen, maxLen;
  };
  static const Kind kinds[] = {{17, 30, 255}, {27, 40, 1500}, {22, 7, 60},  {11, 20, 120},
                               {36, 40, 900}, {76, 300, 500}, {15, 50, 90}, {41, 10, 200},
                               {29, 60, 400}, {98, 8, 4096}};
  std::vector<Bytes> records;
  uint32_t x = seed * 747796405u + 2891336453u;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    // The low eight bits are dropped because they repeat after short periods in this kind of
    // generator. One step picks the type, the next the length and the payload seed.
    const Kind& k = kinds[(x >> 8) % (sizeof kinds / sizeof kinds[0])];
    x = x * 1103515245u + 12345u;
    const uint16_t len = static_cast<uint16_t>(k.minLen + (x >> 8) % (k.maxLen - k.minLen + 1));
    records.push_back(rawRecordOfLength(k.type, len, x));
  }
  return records;
}

const char* rawBlockKindName(RawBlockKind kind) {
  switch (kind) {
    case RawBlockKind::stored: return "stored";
    case RawBlockKind::huffman: return "huffman";
    case RawBlockKind::zlib: return "zlib";
    case RawBlockKind::bzip2: return "bzip2";
    case RawBlockKind::bzip2Stripped: return "bzip2Stripped";
  }
  return "?";
}
