// The container stage of the reader: block heads, block decoding, resynchronisation on block
// signatures, and the records of a decoded block.
#include <bzlib.h>
#include <zlib.h>

#include <cstring>

#include "rawdata/container_format.h"
#include "rawdata/raw_reader.h"

namespace {

struct Signature {
  const uint8_t* bytes;
  uint8_t size;
};

Signature signature_of(uint8_t type) {
  switch (type) {
    case BLOCK_TYPE_HEADER: return {file_signature, SIGNATURE_SIZE};
    case BLOCK_TYPE_ZLIB: return {zlib_block_signature, SIGNATURE_SIZE};
    case BLOCK_TYPE_HUFFMAN: return {huff_block_signature, SIGNATURE_SIZE};
    case BLOCK_TYPE_STORED: return {stored_block_signature, SIGNATURE_SIZE};
    default: return {bzip2_stream_magic, sizeof bzip2_stream_magic};
  }
}

bool has_signature_field(uint8_t type) {
  return type == BLOCK_TYPE_ZLIB || type == BLOCK_TYPE_HUFFMAN || type == BLOCK_TYPE_STORED;
}

uint8_t format_of(uint8_t type) {
  switch (type) {
    case BLOCK_TYPE_BZIP2: return BLOCK_BZIP2;
    case BLOCK_TYPE_ZLIB: return BLOCK_ZLIB;
    case BLOCK_TYPE_HUFFMAN: return BLOCK_HUFFMAN;
    case BLOCK_TYPE_STORED: return BLOCK_STORED;
    case BLOCK_TYPE_BZIP2_STRIPPED: return BLOCK_BZIP2_STRIPPED;
    default: return BLOCK_NONE;
  }
}

// The status a block gets when it does not decode and no later block is found.
uint8_t decode_failure_status(uint8_t format) {
  switch (format) {
    case BLOCK_BZIP2:
    case BLOCK_BZIP2_STRIPPED: return J01_BZIP2_FAILED;
    case BLOCK_ZLIB: return J01_ZLIB_FAILED;
    default: return J01_BAD_LENGTH;
  }
}

uint32_t be24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

bool huffman_decode_block(j01_expand_t* ctx, uint32_t n) {
  const huff_node_t* node = huff_tree_root();
  uint32_t fill = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (fill > BLOCK_OUT_SIZE - 3) return false;  // decodes past block_out: refused
    const int got = huff_decode_byte(&node, ctx->block_in[i], ctx->block_out + fill, 0);
    if (got > 0) fill += static_cast<uint32_t>(got);
  }
  ctx->block_fill = fill;
  return true;
}

// Decodes the n payload bytes in block_in by ctx->block_format into block_out.
bool decode_block(j01_expand_t* ctx, uint32_t n) {
  ctx->block_fill = 0;
  ctx->block_cursor = 0;
  switch (ctx->block_format) {
    case BLOCK_BZIP2:
    case BLOCK_BZIP2_STRIPPED: {
      unsigned int out = BLOCK_OUT_SIZE;
      const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(ctx->block_out), &out,
                                                reinterpret_cast<char*>(ctx->block_in), n, 0, 0);
      if (rc != BZ_OK) return false;
      ctx->block_fill = out;
      return true;
    }
    case BLOCK_ZLIB: {
      uLongf out = BLOCK_OUT_SIZE;
      if (uncompress(ctx->block_out, &out, ctx->block_in, n) != Z_OK) return false;
      ctx->block_fill = static_cast<uint32_t>(out);
      return true;
    }
    case BLOCK_HUFFMAN:
      return huffman_decode_block(ctx, n);
    case BLOCK_STORED:
      std::memcpy(ctx->block_out, ctx->block_in, n);
      ctx->block_fill = n;
      return true;
    default:
      return false;
  }
}

// Reads up to n payload bytes into block_in; a block cut off by the end of the file keeps only
// what is there, never stale bytes of an earlier block.
// The end-of-file flag is cleared again so that the caller goes on taking the records of such a
// block; the next block head then meets the end of the file.
uint32_t read_payload(j01_expand_t* ctx, FILE* file, uint32_t n) {
  const size_t got = std::fread(ctx->block_in, 1, n, file);
  if (got < n) std::clearerr(file);
  return static_cast<uint32_t>(got);
}

// find_block with reading, at a match: the file stands at the signature's first byte.
bool read_found_block(j01_expand_t* ctx, FILE* file, uint8_t type, uint32_t n) {
  if (has_signature_field(type)) {
    uint8_t sig[SIGNATURE_SIZE];
    if (std::fread(sig, 1, SIGNATURE_SIZE, file) != SIGNATURE_SIZE) return false;
    n -= SIGNATURE_SIZE;
  }
  const uint32_t got = read_payload(ctx, file, n);
  if (type == BLOCK_TYPE_HEADER) {
    ctx->block_fill = 0;
    ctx->compatible = header_readable(ctx->block_in, got);
    return true;
  }
  ctx->block_format = format_of(type);
  if (!ctx->compatible) {  // passed over: the next block head reports it
    ctx->block_fill = 0;
    return true;
  }
  return decode_block(ctx, got);
}

// A block head in the scan ring whose type and signature agree and whose length is sound.
bool head_matches(const uint8_t* ring, uint8_t type, uint32_t* n) {
  const Signature sig = signature_of(type);
  const uint8_t* at = ring + 11 - sig.size;  // the signature precedes the byte just stored
  if (std::memcmp(at, sig.bytes, sig.size) != 0) return false;
  const uint8_t* head = at - BLOCK_HEAD_SIZE;
  *n = be24(head + 1);
  if (head[0] != type || *n > BLOCK_MAX_PAYLOAD) return false;
  if (type == BLOCK_TYPE_HEADER) return *n >= SIGNATURE_SIZE && *n <= HEADER_MAX_PAYLOAD;
  return !has_signature_field(type) || *n >= SIGNATURE_SIZE;
}

// Quick test before the full comparison: the last byte of one of the signatures.
bool ends_a_signature(uint8_t b) {
  return b == file_signature[5] || b == bzip2_stream_magic[2] || b == zlib_block_signature[5] ||
         b == huff_block_signature[5] || b == stored_block_signature[5];
}

}  // namespace

// Scans that reached the end without meeting any block head are remembered: a plain stream
// retries the block reader at every damaged record, and rescanning the rest of the file each
// time would make reading a damaged file quadratic in its size.
int find_block(j01_expand_t* ctx, FILE* file, uint8_t* type, uint32_t* length, int read) {
  const long start = std::ftell(file);
  if (ctx->scan_clear_from >= 0 && start >= ctx->scan_clear_from) {
    std::fseek(file, 0, SEEK_END);
    getc(file);  // stands at the end with the end-of-file flag set, as after a scan
    return 0;
  }
  uint8_t ring[12];
  std::memset(ring, 0xFF, sizeof ring);
  bool met_head = false;
  for (;;) {
    const int c = getc(file);
    if (c == EOF) break;
    std::memmove(ring, ring + 1, sizeof ring - 1);
    ring[11] = static_cast<uint8_t>(c);
    if (!ends_a_signature(ring[10])) continue;
    for (uint8_t t = BLOCK_TYPE_HEADER; t <= BLOCK_TYPE_BZIP2_STRIPPED; ++t) {
      uint32_t n;
      if (!head_matches(ring, t, &n)) continue;
      met_head = true;
      const long scan = std::ftell(file);
      std::fseek(file, scan - 1 - signature_of(t).size, SEEK_SET);
      *type = t;
      *length = n;
      if (!read || read_found_block(ctx, file, t, n)) return 1;
      std::fseek(file, scan, SEEK_SET);
    }
  }
  if (!met_head && (ctx->scan_clear_from < 0 || start < ctx->scan_clear_from))
    ctx->scan_clear_from = start;
  return 0;
}

namespace {

enum class Load { block, failed };

// After a block that does not decode: scan on from its type byte for the next sound block.
Load resynchronise(j01_expand_t* ctx, FILE* file, long type_pos, uint8_t failure, uint8_t* status) {
  std::fseek(file, type_pos, SEEK_SET);
  uint8_t type;
  uint32_t n;
  if (find_block(ctx, file, &type, &n, 1)) return Load::block;
  ctx->block_fill = 0;
  *status = failure;
  return Load::failed;
}

// A block length beyond any block: the position is retried as a plain record first; only when
// that fails too is a block head searched for.
bool recover_from_overlong(j01_expand_t* ctx, FILE* file, long p0, uint8_t* type, uint32_t* n,
                           uint8_t* status) {
  std::fseek(file, p0, SEEK_SET);
  reset_plain_reader(ctx);
  uint8_t plain_status;
  read_framed_record(ctx, file, &plain_status, 1);
  const bool plain_ok = plain_status == J01_OK || plain_status == J01_EOF || plain_status == J01_SYNC;
  if (plain_ok || !find_block(ctx, file, type, n, 0)) {
    *status = J01_BAD_LENGTH;
    return false;
  }
  return true;
}

// Reads block heads until a data block is decoded into block_out (true) or a failure (false).
bool load_block(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0) {
  for (;;) {
    long type_pos = std::ftell(file);
    uint8_t head[BLOCK_HEAD_SIZE];
    if (std::fread(head, 1, BLOCK_HEAD_SIZE, file) != BLOCK_HEAD_SIZE) {
      *status = J01_EOF;
      return false;
    }
    uint8_t type = head[0];
    uint32_t n = be24(head + 1);
    if (n > BLOCK_MAX_PAYLOAD) {
      if (!recover_from_overlong(ctx, file, p0, &type, &n, status)) return false;
      type_pos = std::ftell(file) - BLOCK_HEAD_SIZE;
    }
    if (type == BLOCK_TYPE_HEADER) {
      if (n > HEADER_MAX_PAYLOAD) {
        *status = J01_BAD_LENGTH;
        return false;
      }
      ctx->compatible = header_readable(ctx->block_in, read_payload(ctx, file, n));
      continue;
    }
    const uint8_t format = format_of(type);
    if (format == BLOCK_NONE) {
      read_payload(ctx, file, n);
      *status = J01_BAD_TYPE;
      return false;
    }
    ctx->block_format = format;
    if (has_signature_field(type)) {
      uint8_t sig[SIGNATURE_SIZE];
      const Signature want = signature_of(type);
      const bool sound = n >= SIGNATURE_SIZE &&
                         std::fread(sig, 1, SIGNATURE_SIZE, file) == SIGNATURE_SIZE &&
                         std::memcmp(sig, want.bytes, SIGNATURE_SIZE) == 0;
      if (!sound) {
        if (resynchronise(ctx, file, type_pos, J01_BAD_LENGTH, status) == Load::failed) return false;
        if (ctx->block_fill == 0) continue;
        return true;
      }
      n -= SIGNATURE_SIZE;
    }
    const uint32_t got = read_payload(ctx, file, n);
    if (!ctx->compatible) {
      ctx->block_fill = 0;
      *status = J01_NEWER_READER;
      return false;
    }
    if (!decode_block(ctx, got) &&
        resynchronise(ctx, file, type_pos, decode_failure_status(format), status) == Load::failed)
      return false;
    if (ctx->block_fill != 0) return true;
  }
}

// Restored length limit of a stripped record: what its LEN (and LENHI) can state.
uint16_t stated_length_limit(uint8_t type) {
  if (is_two_byte_length_type(type)) return REC_MAX_LEN;
  return is_long17_type(type) ? 511 : 255;
}

// The record at block_cursor into raw_rec; an unsound record drops the rest of the block.
int take_record(j01_expand_t* ctx, uint8_t* status, bool* record_fault) {
  const bool stripped = ctx->block_format == BLOCK_BZIP2_STRIPPED;
  const uint32_t at = ctx->block_cursor + (stripped ? 0 : 1);  // at: the LEN byte
  const uint32_t fill = ctx->block_fill;
  const uint8_t* p = ctx->block_out + at;
  bool sound = at + 2 <= fill;
  const uint8_t type = sound ? p[1] : 0;
  if (sound && is_two_byte_length_type(type)) sound = at + 3 <= fill;
  uint16_t len = 0;
  if (sound) {
    len = p[0];
    record_length(type, &len, is_two_byte_length_type(type) ? static_cast<uint16_t>(p[2] * 256) : 0);
  }
  const uint16_t full = static_cast<uint16_t>(stripped ? len + (is_compressed_type(type) ? 3 : 4) : len);
  if (stripped)
    sound = sound && len + 1 >= record_header_size(type) && full <= stated_length_limit(type);
  else
    sound = sound && len >= record_min_length(type) && len <= REC_MAX_LEN;
  sound = sound && ctx->block_cursor + len <= fill;
  if (!sound) {
    ctx->block_fill = ctx->block_cursor = 0;
    *status = J01_BAD_LENGTH;
    *record_fault = true;
    return -1;
  }
  rec_buf_t* rec = &ctx->raw_rec;
  load_raw_rec(ctx, ctx->block_out + ctx->block_cursor, stripped ? 1 : 0, len,
               static_cast<uint16_t>(full - len - (stripped ? 1 : 0)));
  if (stripped) {
    rec->data[0] = REC_STX;
    set_record_length(type, full, &rec->data[1], &rec->data[3]);
    if (!is_compressed_type(type)) rec->data[full - 1] = REC_ETX;
  }
  ctx->block_cursor += len;
  if (ctx->block_cursor >= fill) ctx->block_fill = ctx->block_cursor = 0;
  return type;
}

}  // namespace

int read_block_record_checked(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0,
                              bool* record_fault) {
  *status = J01_OK;
  *record_fault = false;
  if (ctx->block_fill == 0 && !load_block(ctx, file, status, p0)) return -1;
  return take_record(ctx, status, record_fault);
}

int read_block_record(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0) {
  bool record_fault;
  return read_block_record_checked(ctx, file, status, p0, &record_fault);
}
