// Converts a raw receiver file (block container or plain stream) to RINEX 2.10:
//   raw2rinex IN.J01 OUT         writes OUT.obs (observations) and OUT.nav (GPS navigation)
//   raw2rinex --crx IN.J01 OUT   writes OUT.crx (Compact RINEX 1.0 observations)
// The file is read in pieces and pushed through the library's stream converter; a progress
// line tells what was read and written. Exit status 0, or 1 with a message on stderr.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/library_control.h"
#include "rawdata/stream_converter.h"

namespace {

constexpr size_t kPiece = 65536;
constexpr long kProgressEvery = 4L << 20;  // bytes between progress updates

struct Output {
  uint8_t mode;
  std::string path;
  FILE* file = nullptr;
  bool failed = false;
  std::unique_ptr<stream_ctx_t> ctx = std::make_unique<stream_ctx_t>();
};

void write_piece(void* user, const uint8_t* bytes, uint8_t* stop, uint32_t length) {
  Output* out = static_cast<Output*>(user);
  if (std::fwrite(bytes, 1, length, out->file) != length) {
    out->failed = true;
    *stop = 1;
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: raw2rinex IN.J01 OUT        writes OUT.obs and OUT.nav\n"
               "       raw2rinex --crx IN.J01 OUT  writes OUT.crx\n");
  return 1;
}

bool open_outputs(std::vector<Output>& outs) {
  for (Output& o : outs) {
    o.file = std::fopen(o.path.c_str(), "wb");
    if (!o.file) {
      std::fprintf(stderr, "raw2rinex: cannot write %s: %s\n", o.path.c_str(),
                   std::strerror(errno));
      return false;
    }
    stream_init(o.ctx.get());
  }
  return true;
}

// Feeds the whole input to every output; false on a read or write failure.
bool convert(FILE* in, const char* in_path, std::vector<Output>& outs) {
  std::vector<uint8_t> piece(kPiece);
  long total = 0, next_progress = kProgressEvery;
  size_t n;
  while ((n = std::fread(piece.data(), 1, piece.size(), in)) > 0) {
    for (Output& o : outs) stream_feed(o.ctx.get(), piece.data(), n, &o, write_piece, o.mode);
    total += static_cast<long>(n);
    if (total >= next_progress) {
      std::fprintf(stderr, "\rraw2rinex: %ld MB read", total >> 20);
      next_progress += kProgressEvery;
    }
  }
  if (total >= kProgressEvery) std::fputc('\n', stderr);
  if (std::ferror(in)) {
    std::fprintf(stderr, "raw2rinex: cannot read %s: %s\n", in_path, std::strerror(errno));
    return false;
  }
  for (Output& o : outs) stream_finish(o.ctx.get(), &o, write_piece, o.mode);
  std::printf("%s: %ld bytes, %u records", in_path, total, outs[0].ctx->records);
  for (const Output& o : outs) {
    const char* what = o.mode == STREAM_GPS_NAV ? "ephemerides" : "epochs";
    std::printf(", %u %s to %s", o.ctx->written, what, o.path.c_str());
  }
  std::printf("\n");
  return true;
}

// Closes the outputs; after a failure (converted false) none of them is left behind.
bool close_outputs(std::vector<Output>& outs, bool converted) {
  bool ok = converted;
  for (Output& o : outs) {
    if (o.file && std::fclose(o.file) != 0) o.failed = true;
    if (o.failed) std::fprintf(stderr, "raw2rinex: cannot write %s\n", o.path.c_str());
    ok = ok && !o.failed;
  }
  if (!ok)
    for (Output& o : outs)
      if (o.file) std::remove(o.path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool crx = argc == 4 && std::strcmp(argv[1], "--crx") == 0;
  if (argc != (crx ? 4 : 3)) return usage();
  const char* in_path = argv[crx ? 2 : 1];
  const std::string out = argv[crx ? 3 : 2];
  FILE* in = std::fopen(in_path, "rb");
  if (!in) {
    std::fprintf(stderr, "raw2rinex: cannot read %s: %s\n", in_path, std::strerror(errno));
    return 1;
  }
  std::vector<Output> outs(crx ? 1 : 2);
  outs[0].mode = crx ? STREAM_OBS_COMPACT : STREAM_OBS_RINEX;
  outs[0].path = out + (crx ? ".crx" : ".obs");
  if (!crx) {
    outs[1].mode = STREAM_GPS_NAV;
    outs[1].path = out + ".nav";
  }
  lib_open();
  const bool ok = close_outputs(outs, open_outputs(outs) && convert(in, in_path, outs));
  std::fclose(in);
  lib_close();
  return ok ? 0 : 1;
}
