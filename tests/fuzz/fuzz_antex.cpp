// ANTEX calibrations: the bytes as the model file of an antenna data directory whose catalogue is
// the shipped one; then offsets and variations of its antennas on both bands.
#include <string>
#include <vector>

#include "platform/antenna_data_library.h"
#include "platform/antenna_data_store.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  std::vector<AntennaCalibration> parsed;
  parseAntex(std::string(reinterpret_cast<const char*>(data), size), parsed);
  if (!fuzzAntennaDirectory("antennas.cat", "NGS.atx", data, size)) return 0;
  for (int16_t number = 1; number <= 8; ++number) {
    for (uint8_t band = 1; band <= 2; ++band) {
      double north, east, up, variation;
      AntPhaseOffset(&north, &east, &up, number, band);
      for (double elevation : {-5.0, 0.0, 10.0, 45.5, 90.0}) {
        AntPhaseVariation(&variation, elevation, 123.4, number, band);
      }
    }
  }
  antennaDataClose();
  return 0;
}
