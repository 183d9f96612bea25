// AntFac.ini: the bytes as the settings file of the current directory, then the antenna data
// library opened through it as on first use.
#include "platform/antenna_data_library.h"
#include "platform/antenna_data_settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  fuzzWriteFile("AntFac.ini", data, size);
  char line[256];
  readAntennaSettingsLine(line, sizeof line);
  antennaDataClose();
  AntOpen(nullptr);
  double variation = 0.0;
  AntPhaseVariation(&variation, 50.0, 0.0, 2, 1);
  antennaDataClose();
  return 0;
}
