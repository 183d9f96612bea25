#include "tests/support/raw_read_helpers.h"

#include <cstdio>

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

RawReadLog rawReadFile(const std::string& path, size_t maxCalls, j01_expand_t* ctx) {
  std::unique_ptr<j01_expand_t> own;
  if (!ctx) {
    own = rawNewContext();
    ctx = own.get();
  }
  RawReadLog log;
  FILE* file = openTrackedFile(path.c_str(), "rb");
  if (!file) return log;
  for (size_t call = 0; call < maxCalls; ++call) {
    uint8_t status = 0xEE;
    const int type = read_record(ctx, file, &status);
    RawRead r{type, status, {}, ctx->block_format};
    if (type >= 0) r.record.assign(ctx->raw_rec.data, ctx->raw_rec.data + ctx->raw_rec.fill);
    log.reads.push_back(r);
    if (status == 1 || std::feof(file)) {
      log.ended = true;
      break;
    }
  }
  closeTrackedFile(file);
  return log;
}
