// The raw-file loader on any bytes, as a station file: every layout the reader recognises (plain
// streams, Huffman-coded streams, block containers of each kind), expansion and the handlers.
#include "processor/survey/epoch_store.h"
#include "processor/survey/raw_file_loading.h"
#include "processor/survey/station_records.h"
#include "rawdata/library_control.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  FILE* file = fuzzStream(data, size);
  if (!file) return 0;
  lib_open();
  uint16_t station = size & 1;
  EpochRec** head = station ? &epochHead2 : &epochHead1;
  EpochRec** tail = station ? &epochTail2 : &epochTail1;
  readRawFile(file, head, tail, dataTypes[station], station, false);
  freeEpochLists();
  fclose(file);
  lib_close();
  return 0;
}
