// Reading ~50 MB containers of each block type record by record, against the time the
// decompressor alone needs for the same block payloads.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_registry.h"
#include "rawdata/expand_context.h"
#include "rawdata/library_control.h"
#include "rawdata/raw_reader.h"
// The benchmarks link the library only; the test-side file builders are compiled in here.
#include "tests/support/raw_container_builder.h"
#include "tests/support/raw_record_builder.h"

namespace {

// Builds one set of records in memory, wraps it once per block kind and writes each wrapping to a
// temporary file. The timed loops then either read such a file through read_record or decompress
// its block payloads straight from memory. A fixture is built and cached on first request, ahead
// of the timed loop that uses it. Both loops report the size of the uncompressed records, not of
// the file, so their rates compare directly. Benchmarks are registered during static
// initialization, and the files are deleted at exit.
constexpr size_t kRecordBytes = 50u << 20;

// Observation-like records: slowly changing big-endian values, so the codecs compress them about
// as they compress receiver data.
std::vector<Bytes> makeRecords() {
  std::vector<Bytes> records;
  size_t total = 0;
  // Ends with the first record that brings the framed total to 50 MiB, so the set overshoots by
  // less than one record.
  for (uint32_t i = 0; total < kRecordBytes; ++i) {
    const uint8_t type = i % 5 == 0 ? 27 : 17;
    Bytes payload(type == 27 ? 600 : 200);
    for (size_t j = 0; j < payload.size(); j += 4) {
      // For i = 1 and j = 4, v is 5 + 3908 = 3913 (0x0F49), stored as 01 00 0F and then a value
      // from 0 to 7 taken from the top three bits of the product.
      const uint32_t v = i * static_cast<uint32_t>(j + 1) + static_cast<uint32_t>(j * 977);
      payload[j] = static_cast<uint8_t>(j / 4);
      payload[j + 1] = static_cast<uint8_t>(v >> 16);
      payload[j + 2] = static_cast<uint8_t>(v >> 8);
      payload[j + 3] = static_cast<uint8_t>((v * 2654435761u) >> 29);
    }
    records.push_back(rawRecord(type, payload));
    total += records.back().size();
  }
  return records;
}

struct Fixture {
  std::string path;
  std::vector<Bytes> payloads;  // block payloads without signatures, for the baseline
  size_t recordBytes = 0;
  size_t records = 0;
};

const std::vector<Bytes>& benchRecords() {
  static const std::vector<Bytes> records = makeRecords();
  return records;
}

std::string benchPath(const std::string& name) {
  // The process id keeps concurrent runs apart, and RemoveFiles can rebuild the same name later in
  // this process.
  return (std::filesystem::temp_directory_path() /
          ("tessio-bench-" + std::to_string(getpid()) + "-" + name + ".J01"))
      .string();
}

void writeFixture(Fixture& f, const Bytes& file, const std::string& name) {
  // The sum adds to what f already holds, so this must run just once for a fixture.
  for (const Bytes& r : benchRecords()) f.recordBytes += r.size();
  f.records = benchRecords().size();
  f.path = benchPath(name);
  FILE* out = openTrackedFile(f.path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), out);
  closeTrackedFile(out);
}

Fixture& fixture(RawBlockKind kind) {
  static std::map<RawBlockKind, Fixture> cache;
  auto found = cache.find(kind);
  if (found != cache.end()) return found->second;
  // References to map elements survive later insertions, so callers may keep this one while other
  // kinds are added.
  Fixture& f = cache[kind];
  const Bytes file = rawContainer(kind, benchRecords());
  // Blocks start after 17 bytes. Each has a type byte, a 3-byte big-endian length n and n bytes of
  // content, of which types 2 to 4 spend the first 6 on a signature. A type 2 block at 17 with n =
  // 262 gives the 256 payload bytes 27 to 282, and the next block starts at 283.
  for (size_t at = 17; at + 4 <= file.size();) {
    const uint32_t n = uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
    const size_t sig = file[at] >= 2 && file[at] <= 4 ? 6 : 0;
    f.payloads.emplace_back(file.begin() + static_cast<long>(at + 4 + sig),
                            file.begin() + static_cast<long>(at + 4 + n));
    at += 4 + n;
  }
  writeFixture(f, file, rawBlockKindName(kind));
  return f;
}

Fixture& plainFixture() {
  static Fixture f;
  // A non-empty path marks the fixture as built. Its payloads stay empty, as a plain stream has no
  // blocks.
  if (f.path.empty()) writeFixture(f, rawPlainStream(benchRecords()), "plain");
  return f;
}

void report(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.recordBytes));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations() * f.records),
                                                   benchmark::Counter::kIsRate);
}

// Reads the fixture's file to its end as the loader does.
void readFile(benchmark::State& state, const Fixture& f) {
  lib_open();
  auto ctx = std::make_unique<j01_expand_t>();
  size_t count = 0;
  for (auto _ : state) {
    // The context is allocated once but initialized for each pass, because every pass starts again
    // at the head of the file.
    expand_init(ctx.get());
    FILE* file = openTrackedFile(f.path.c_str(), "rb");
    uint8_t status = 0;
    count = 0;
    while (true) {
      // Counting comes before the end test, so a record delivered together with the end status is
      // still included.
      if (read_record(ctx.get(), file, &status) >= 0) ++count;
      if (status == J01_EOF || std::feof(file)) break;
    }
    closeTrackedFile(file);
  }
  if (count != f.records) state.SkipWithError("record count differs");
  report(state, f);
  lib_close();
}

void BM_ReadContainer(benchmark::State& state, RawBlockKind kind) { readFile(state, fixture(kind)); }

// The same records as a plain Huffman-coded stream.
void BM_ReadPlainStream(benchmark::State& state) { readFile(state, plainFixture()); }

void BM_DecompressOnly(benchmark::State& state, RawBlockKind kind) {
  Fixture& f = fixture(kind);
  std::vector<uint8_t> out(BLOCK_OUT_SIZE);
  for (auto _ : state) {
    for (const Bytes& p : f.payloads) {
      switch (kind) {
        case RawBlockKind::stored:
          std::memcpy(out.data(), p.data(), p.size());
          break;
        case RawBlockKind::huffman: {
          // The tree position carries over from byte to byte, since a code may straddle two bytes,
          // and returns to the root for each payload.
          const huff_node_t* node = huff_tree_root();
          uint32_t fill = 0;
          for (uint8_t b : p) {
            const int n = huff_decode_byte(&node, b, out.data() + fill, 0);
            if (n > 0) fill += static_cast<uint32_t>(n);
          }
          break;
        }
        case RawBlockKind::zlib: {
          // Both zlib and bzip2 read n as the output capacity and overwrite it with the decoded
          // size, so it is set again for each payload.
          uLongf n = BLOCK_OUT_SIZE;
          uncompress(out.data(), &n, p.data(), static_cast<uLong>(p.size()));
          break;
        }
        case RawBlockKind::bzip2:
        case RawBlockKind::bzip2Stripped: {
          unsigned int n = BLOCK_OUT_SIZE;
          BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                     const_cast<char*>(reinterpret_cast<const char*>(p.data())),
                                     static_cast<unsigned int>(p.size()), 0, 0);
          break;
        }
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  report(state, f);
}

const RawBlockKind kinds[] = {RawBlockKind::stored, RawBlockKind::huffman, RawBlockKind::zlib,
                              RawBlockKind::bzip2, RawBlockKind::bzip2Stripped};

int registerAll() {
  // Three iterations are fixed, so a run covers about 150 MiB of records.
  benchmark::RegisterBenchmark("ReadPlainStream", BM_ReadPlainStream)
      ->Unit(benchmark::kMillisecond)->Iterations(3);
  for (RawBlockKind kind : kinds) {
    const std::string name = rawBlockKindName(kind);
    benchmark::RegisterBenchmark(("ReadContainer/" + name).c_str(), BM_ReadContainer, kind)
        ->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark(("DecompressOnly/" + name).c_str(), BM_DecompressOnly, kind)
        ->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  return 0;
}

const int registered = registerAll();

struct RemoveFiles {
  ~RemoveFiles() {
    // With an error code, remove reports failure without throwing, which matters inside a
    // destructor. Files of benchmarks that were filtered out do not exist and are passed over.
    std::error_code ignored;
    for (RawBlockKind kind : kinds) std::filesystem::remove(benchPath(rawBlockKindName(kind)), ignored);
    std::filesystem::remove(benchPath("plain"), ignored);
  }
} removeFiles;

}  // namespace
