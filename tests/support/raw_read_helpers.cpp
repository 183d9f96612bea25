/*
 * Runs read_record over a raw file or a byte vector and logs the outcome of each call. Both entry
 * points share readToEnd, which passes one decoder context through all the calls. rawReadFile only
 * opens its path, so the file must exist beforehand; rawReadCounted puts a custom stream over the
 * bytes to measure how much the reader takes.
 */
#include "tests/support/raw_read_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file_registry.h"
#include "rawdata/raw_reader.h"

std::vector<Bytes> RawReadLog::records() const {
  std::vector<Bytes> out;
  for (const RawRead& r : reads)
    if (r.type >= 0) out.push_back(r.record);
  return out;
}

std::vector<uint8_t> RawReadLog::statuses() const {
  std::vector<uint8_t> out;
  for (const RawRead& r : reads)
    if (r.type < 0) out.push_back(r.status);
  return out;
}

std::unique_ptr<j01_expand_t> rawNewContext() {
  auto ctx = std::make_unique<j01_expand_t>();
  expand_init(ctx.get());
  return ctx;
}

namespace {

struct CountedBytes {
  const Bytes* bytes;
  size_t at;
  size_t* pulled;
};

ssize_t countedRead(void* cookie, char* out, size_t size) {
  auto* c = static_cast<CountedBytes*>(cookie);
  // At the end of the bytes n is 0, which stdio takes as end of file.
  const size_t n = std::min(size, c->bytes->size() - c->at);
  std::memcpy(out, c->bytes->data() + c->at, n);
  c->at += n;
  *c->pulled += n;
  return static_cast<ssize_t>(n);
}

int countedSeek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<CountedBytes*>(cookie);
  const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(c->at)
                                                                    : static_cast<off64_t>(c->bytes->size());
  const off64_t to = base + *offset;
  if (to < 0) return -1;
  // A seek past the end stops at the size, which keeps the subtraction in countedRead from
  // wrapping below zero.
  c->at = std::min(static_cast<size_t>(to), c->bytes->size());
  *offset = to;
  return 0;
}

RawReadLog readToEnd(j01_expand_t* ctx, FILE* file, size_t maxCalls) {
  RawReadLog log;
  for (size_t call = 0; call < maxCalls; ++call) {
    // A filler value, so a call that leaves status unset shows up in the log as 0xEE.
    uint8_t status = 0xEE;
    const int type = read_record(ctx, file, &status);
    RawRead r{type, status, {}, ctx->block_format};
    if (type >= 0) r.record.assign(ctx->raw_rec.data, ctx->raw_rec.data + ctx->raw_rec.fill);
    log.reads.push_back(r);
    // Tested after the read is logged, so the call that meets the end is in the log too. If
    // maxCalls runs out first, ended stays false.
    if (status == 1 || std::feof(file)) {
      log.ended = true;
      break;
    }
  }
  return log;
}

}  // namespace

RawReadLog rawReadCounted(const Bytes& bytes, size_t maxCalls, size_t* pulled) {
  *pulled = 0;
  CountedBytes cookie{&bytes, 0, pulled};
  cookie_io_functions_t io{countedRead, nullptr, countedSeek, nullptr};
  FILE* file = fopencookie(&cookie, "rb", io);
  // With a buffer, stdio would read ahead and pulled would count bytes the reader did not ask for.
  // This must come before the first read.
  setvbuf(file, nullptr, _IONBF, 0);
  auto ctx = rawNewContext();
  RawReadLog log = readToEnd(ctx.get(), file, maxCalls);
  std::fclose(file);
  return log;
}

RawReadLog rawReadFile(const std::string& path, size_t maxCalls, j01_expand_t* ctx) {
  std::unique_ptr<j01_expand_t> own;
  // A context given by the caller keeps its state from earlier files; otherwise a fresh one lives
  // for this call only.
  if (!ctx) {
    own = rawNewContext();
    ctx = own.get();
  }
  FILE* file = openTrackedFile(path.c_str(), "rb");
  // A file that cannot be opened gives an empty log with ended false.
  if (!file) return RawReadLog{};
  RawReadLog log = readToEnd(ctx, file, maxCalls);
  closeTrackedFile(file);
  return log;
}
