// The precise-orbit reader: the bytes as one orbit file of the orbit folder, an SP3 file or the
// simulator's orbit file by the first byte, then states asked for across the files' day.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/precise_orbits.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  if (size < 1) return 0;
  static const bool made = mkdir("orbits", 0700) == 0;
  (void)made;
  const char* name = data[0] & 1 ? "orbits/f.orb" : "orbits/f.sp3";
  const char* other = data[0] & 1 ? "orbits/f.sp3" : "orbits/f.orb";
  unlink(other);
  fuzzWriteFile(name, data + 1, size - 1);
  EphDll orbits(EphDll::kPreciseOrbits);
  orbits.setOrbitPath("orbits");
  double state[7];
  for (int sat : {1, 5, 12, 32}) {
    for (double sow : {0.0, 86400.0 + 3600.0, 86400.0 + 12345.6, 604799.0}) {
      orbits.xsat7(sat, Gps_Time(2110, sow), state);
    }
  }
  return 0;
}
