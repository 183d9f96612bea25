// Block containers of each kind around any record bytes: the first byte picks the block kind,
// the rest is the block's content, compressed as the writer does. So the records inside a zlib
// or bzip2 block are fuzzed behind a block that decodes.
#include "processor/survey/epoch_store.h"
#include "processor/survey/raw_file_loading.h"
#include "processor/survey/station_records.h"
#include "rawdata/library_control.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/raw_container_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  if (size < 1) return 0;
  constexpr RawBlockKind kinds[] = {RawBlockKind::stored, RawBlockKind::huffman,
                                    RawBlockKind::zlib, RawBlockKind::bzip2,
                                    RawBlockKind::bzip2Stripped};
  RawBlockKind kind = kinds[data[0] % 5];
  Bytes content(data + 1, data + size);
  if (content.empty()) return 0;  // a block holds at least one byte
  Bytes file = rawHeaderBlock();
  Bytes block = rawBlock(kind, content);
  file.insert(file.end(), block.begin(), block.end());
  FILE* stream = fuzzStream(file.data(), file.size());
  if (!stream) return 0;
  lib_open();
  readRawFile(stream, &epochHead1, &epochTail1, dataTypes[0], 0, false);
  freeEpochLists();
  fclose(stream);
  lib_close();
  return 0;
}
