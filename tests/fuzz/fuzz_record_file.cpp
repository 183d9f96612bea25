// The record-file reader (.dat, .sim) on any bytes; the length's parity picks the station.
#include "processor/survey/epoch_store.h"
#include "processor/survey/record_file_reader.h"
#include "processor/survey/station_records.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  FILE* file = fuzzStream(data, size);
  if (!file) return 0;
  uint16_t station = size & 1;
  EpochRec** head = station ? &epochHead2 : &epochHead1;
  EpochRec** tail = station ? &epochTail2 : &epochTail1;
  readDatFile(file, head, tail, dataTypes[station], station);
  freeEpochLists();
  fclose(file);
  return 0;
}
