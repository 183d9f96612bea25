// Spoils one observation epoch of a record file as a faulty receiver or a damaged file would:
//   spoil_record IN OUT WHAT EPOCH [PRN]
// WHAT: l2phase0 (the L2 phase of satellite PRN, 0 the first with L2, written as 0), clocknan (the receiver clock NaN),
// time2p32 (the time 2^32 s, in ms). EPOCH counts the records 17 from 0. Other bytes are copied.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/test_paths.h"

namespace {

constexpr size_t frameSize = 4;
constexpr size_t epochHeader = 17;
constexpr size_t blockSize = 48;
constexpr size_t l2Size = 24;

void putDouble(std::string& bytes, size_t at, double v) { std::memcpy(&bytes[at], &v, 8); }

// The offset of the EPOCH-th record 17's payload, or 0 when the file has none.
size_t epochPayload(const std::string& bytes, long epoch) {
  for (size_t at = 0; at + frameSize <= bytes.size();) {
    const uint8_t* f = reinterpret_cast<const uint8_t*>(&bytes[at]);
    size_t length = f[1] | (f[3] == 17 ? f[2] << 8 : 0);
    if (f[0] != 0x74 || length < frameSize) return 0;
    if (f[3] == 17 && epoch-- == 0) return at + frameSize;
    at += length;
  }
  return 0;
}

// The block of the satellite (0: the first one) with an L2 part in the epoch at payload, or 0.
size_t satelliteBlock(const std::string& bytes, size_t payload, int prn) {
  const int count = static_cast<uint8_t>(bytes[payload + 16]);
  size_t block = payload + epochHeader;
  for (int k = 0; k < count; ++k) {
    const bool l2 = bytes[block + 1] & 0x01;
    if (l2 && (prn == 0 || static_cast<uint8_t>(bytes[block]) == prn)) return block;
    block += blockSize + (l2 ? l2Size : 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: spoil_record IN OUT WHAT EPOCH [PRN]\n");
    return 2;
  }
  std::string bytes = readWholeFile(argv[1]);
  const std::string what = argv[3];
  const size_t payload = epochPayload(bytes, std::atol(argv[4]));
  if (!payload) return 1;
  if (what == "clocknan") {
    putDouble(bytes, payload + 8, std::nan(""));
  } else if (what == "time2p32") {
    putDouble(bytes, payload, 4294967296.0 * 1000.0);
  } else if (what == "l2phase0") {
    const size_t block = satelliteBlock(bytes, payload, argc == 6 ? std::atoi(argv[5]) : 0);
    if (!block) return 1;
    putDouble(bytes, block + 56, 0.0);
  } else {
    return 2;
  }
  writeWholeFile(argv[2], bytes);
  return 0;
}
