// The antenna catalogue: the bytes as the catalogue of an antenna data directory whose model file
// is the shipped one; then the lookups the processor and the antenna objects make.
#include <string>

#include "platform/antenna_data_library.h"
#include "platform/antenna_data_store.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  Catalogue parsed;
  int badLine = 0;
  parseCatalogue(std::string(reinterpret_cast<const char*>(data), size), parsed, badLine);
  if (!fuzzAntennaDirectory("NGS.atx", "antennas.cat", data, size)) return 0;
  AntennaRecord record{};
  for (const char* list : {"Survey", "RINEX", ""}) {
    int16_t position = 0;
    for (int k = 0; k < 64 && AntEnumAntennas(list, &position, &record) == 0; ++k) {
    }
  }
  for (int16_t number = -1; number <= 12; ++number) {
    char name[41];
    MethodRecord method{};
    AntNameFromNumber(number, name);
    AntGetMethod(name, 1, &method);
    double reduced = 0.0, variation = 0.0;
    AntReduceHeight(1.5, &reduced, name, 1);
    AntPhaseVariation(&variation, 30.0, 10.0, number, 1);
    char property[300];
    for (int id : {2, 7, 21}) AntGetProperty(name, id, property);
  }
  AntEntryRecord entry{};
  for (int k = 0; k < 64 && AntEnumEntries(k == 0 ? 0 : 1, &entry) == 0; ++k) {
  }
  antennaDataClose();
  return 0;
}
