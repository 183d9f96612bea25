// Adds an integer number of cycles per satellite to the L1 and L2 phases of a raw receiver-data
// file, as add_integers does for record files:
//   add_raw_integers IN OUT SEED
// Seed s and GPS satellite p give L1 ((p * 7919 + s * 104729) % 2001) - 1000 and
// L2 ((p * 6007 + s * 15485863) % 2001) - 1000 cycles. The file is read with this library's
// reader and written again with its encoder in the layout it had (a block container as bzip2
// blocks of stripped records, else a plain record stream).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rawdata/library_control.h"
#include "tests/support/encoder_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

int integerOf(long seed, int prn, long a, long b) {
  return static_cast<int>((prn * a + seed * b) % 2001) - 1000;
}

void addIntegers(urec27_t& rec, long seed) {
  for (int i = 0; i < rec.sat_count && i < REC27_MAX_SATS; ++i) {
    urec27_sat_t& s = rec.sat[i];
    if (s.system != 0) continue;
    for (int j = 0; j < s.signal_count && j < REC27_MAX_SIGNALS; ++j) {
      if (s.sig[j].type == 0) s.sig[j].phase += integerOf(seed, s.sv, 7919, 104729);
      if (s.sig[j].type == 1) s.sig[j].phase += integerOf(seed, s.sv, 6007, 15485863);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: add_raw_integers IN OUT SEED\n");
    return 2;
  }
  const std::string in = readWholeFile(argv[1]);
  if (in.empty()) {
    std::fprintf(stderr, "add_raw_integers: cannot read %s\n", argv[1]);
    return 1;
  }
  const bool container = in.size() >= 10 && in.compare(0, 4, std::string("\0\0\0\x0D", 4)) == 0;
  lib_open();
  std::vector<Unpacked> records = decodeFile(argv[1]);
  const long seed = std::atol(argv[3]);
  for (Unpacked& u : records)
    if (u.header.type == 27) addIntegers(u.as<urec27_t>(), seed);
  auto enc = newEncoder(container ? COMPRESS_BZIP2_STRIPPED : COMPRESS_PLAIN);
  const Bytes out = encodeFile(enc.get(), records);
  lib_close();
  writeWholeFile(argv[2], std::string(out.begin(), out.end()));
  std::printf("add_raw_integers: %zu records\n", records.size());
  return 0;
}
