// The container stage of the file reader: block heads, resynchronisation on block signatures.
#include <cstring>

#include "rawdata/block_decoding.h"
#include "rawdata/container_format.h"
#include "rawdata/raw_reader.h"

namespace {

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
  return decode_block(ctx, ctx->block_in, got);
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

namespace {

// A head is matched on the byte after its signature: heads that begin before a position are all
// matched once the scan has stored the byte this far past it.
constexpr long kHeadSpan = BLOCK_HEAD_SIZE + SIGNATURE_SIZE;

// The file at its end with the end-of-file flag set, as after a scan that found nothing.
int scan_found_nothing(FILE* file) {
  std::fseek(file, 0, SEEK_END);
  getc(file);
  return 0;
}

}  // namespace

// Two marks keep every byte's scans few, so that reading a damaged file stays linear in its size
// (a plain stream retries the block reader at every damaged record, and the recovery from an
// overlong block length rereads from where the call began): a scan never reports a head that
// an earlier scan reported (it starts past the last one), and it stops where an earlier scan
// found nothing up to the end of the file.
int find_block(j01_expand_t* ctx, FILE* file, uint8_t* type, uint32_t* length, int read) {
  long start = std::ftell(file);
  if (start < ctx->scan_resume_at) {
    std::fseek(file, ctx->scan_resume_at, SEEK_SET);
    start = ctx->scan_resume_at;
  }
  const long clear = ctx->scan_clear_from;
  if (clear >= 0 && start >= clear) return scan_found_nothing(file);
  uint8_t ring[12];
  std::memset(ring, 0xFF, sizeof ring);
  for (long pos = start;; ++pos) {
    if (clear >= 0 && pos >= clear + kHeadSpan) {
      ctx->scan_clear_from = start;
      return scan_found_nothing(file);
    }
    const int c = getc(file);
    if (c == EOF) break;
    std::memmove(ring, ring + 1, sizeof ring - 1);
    ring[11] = static_cast<uint8_t>(c);
    if (!ends_a_signature(ring[10])) continue;
    for (uint8_t t = BLOCK_TYPE_HEADER; t <= BLOCK_TYPE_BZIP2_STRIPPED; ++t) {
      uint32_t n;
      if (!head_matches(ring, t, &n)) continue;
      const long signature = pos - signature_of(t).size;
      std::fseek(file, signature, SEEK_SET);
      *type = t;
      *length = n;
      if (!read || read_found_block(ctx, file, t, n)) {
        ctx->scan_resume_at = signature - BLOCK_HEAD_SIZE + 1;
        return 1;
      }
      std::fseek(file, pos + 1, SEEK_SET);
    }
  }
  if (clear < 0 || start < clear) ctx->scan_clear_from = start;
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

// A block length beyond any block: the position where the call began is retried as a plain
// record first; only when that fails too is a block head searched for. The retry is made once
// per call (*plain_tried): a second overlong length meets the same plain failure, and the search
// then goes on from the overlong head.
bool recover_from_overlong(j01_expand_t* ctx, FILE* file, long p0, bool* plain_tried,
                           uint8_t* type, uint32_t* n, uint8_t* status) {
  if (!*plain_tried) {
    *plain_tried = true;
    std::fseek(file, p0, SEEK_SET);
    reset_plain_reader(ctx);
    uint8_t plain_status;
    read_framed_record(ctx, file, &plain_status, 1);
    if (plain_status == J01_OK || plain_status == J01_EOF || plain_status == J01_SYNC) {
      *status = J01_BAD_LENGTH;
      return false;
    }
  }
  if (!find_block(ctx, file, type, n, 0)) {
    *status = J01_BAD_LENGTH;
    return false;
  }
  return true;
}

// Reads block heads until a data block is decoded into block_out (true) or a failure (false);
// with head_limit > 0, at most that many heads (then status 3).
bool load_block(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0, int head_limit) {
  bool plain_tried = false;
  for (int heads = 1;; ++heads) {
    if (head_limit > 0 && heads > head_limit) {
      *status = J01_BAD_LENGTH;
      return false;
    }
    long type_pos = std::ftell(file);
    uint8_t head[BLOCK_HEAD_SIZE];
    if (std::fread(head, 1, BLOCK_HEAD_SIZE, file) != BLOCK_HEAD_SIZE) {
      *status = J01_EOF;
      return false;
    }
    uint8_t type = head[0];
    uint32_t n = be24(head + 1);
    if (n > BLOCK_MAX_PAYLOAD) {
      if (!recover_from_overlong(ctx, file, p0, &plain_tried, &type, &n, status)) return false;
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
      // The signature is read, not compared. A length that cannot hold it is no block: scan on.
      if (n < SIGNATURE_SIZE) {
        if (resynchronise(ctx, file, type_pos, J01_BAD_LENGTH, status) == Load::failed) return false;
        if (ctx->block_fill == 0) continue;
        return true;
      }
      uint8_t sig[SIGNATURE_SIZE];
      if (std::fread(sig, 1, SIGNATURE_SIZE, file) != SIGNATURE_SIZE) {
        *status = J01_EOF;
        return false;
      }
      n -= SIGNATURE_SIZE;
    }
    const uint32_t got = read_payload(ctx, file, n);
    if (!ctx->compatible) {
      ctx->block_fill = 0;
      *status = J01_NEWER_READER;
      return false;
    }
    if (!decode_block(ctx, ctx->block_in, got) &&
        resynchronise(ctx, file, type_pos, decode_failure_status(format), status) == Load::failed)
      return false;
    if (ctx->block_fill != 0) return true;
  }
}

}  // namespace

int read_block_record_checked(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0,
                              bool* record_fault) {
  *status = J01_OK;
  *record_fault = false;
  if (ctx->block_fill == 0 && !load_block(ctx, file, status, p0, 0)) return -1;
  return take_block_record(ctx, status, record_fault);
}

int read_block_record(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0) {
  bool record_fault;
  return read_block_record_checked(ctx, file, status, p0, &record_fault);
}

int read_block_attempt(j01_expand_t* ctx, FILE* file, uint8_t* status, long p0) {
  *status = J01_OK;
  bool record_fault;
  if (ctx->block_fill == 0 && !load_block(ctx, file, status, p0, BLOCK_ATTEMPT_HEADS)) return -1;
  return take_block_record(ctx, status, &record_fault);
}
