// Adds an integer number of cycles per satellite to the L1 and L2 phases of a record file, as a
// receiver's carrier phases carry them (the simulator's phases start at zero ambiguity):
//   add_integers IN OUT SEED
// The integers follow from the seed and the satellite: seed s and satellite p give
// L1 ((p * 7919 + s * 104729) % 2001) - 1000 and L2 ((p * 6007 + s * 15485863) % 2001) - 1000.
// Records are copied byte for byte; only the phase fields of records 17 change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace {

constexpr size_t epochHeader = 17;  // time, clock, count
constexpr size_t blockSize = 48;
constexpr size_t l2Size = 24;
constexpr size_t l1PhaseAt = 24;    // within a satellite block
constexpr size_t l2PhaseAt = 56;

int integerOf(long seed, int prn, long a, long b) {
  return static_cast<int>((prn * a + seed * b) % 2001) - 1000;
}

void addCycles(std::string& bytes, size_t at, int cycles) {
  double v;
  std::memcpy(&v, &bytes[at], 8);
  v += cycles;
  std::memcpy(&bytes[at], &v, 8);
}

}  // namespace

bool readFile(const char* path, std::string* bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  std::fclose(f);
  return true;
}

bool writeFile(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: add_integers IN OUT SEED\n");
    return 2;
  }
  std::string bytes;
  if (!readFile(argv[1], &bytes)) {
    std::fprintf(stderr, "add_integers: cannot read %s\n", argv[1]);
    return 1;
  }
  const long seed = std::atol(argv[3]);
  size_t at = 0;
  while (at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == 0x74) {
    const uint8_t type = static_cast<uint8_t>(bytes[at + 3]);
    size_t length = static_cast<uint8_t>(bytes[at + 1]);
    if (type == 17) length |= static_cast<size_t>(static_cast<uint8_t>(bytes[at + 2])) << 8;
    if (length < 4 || at + length > bytes.size()) break;
    if (type == 17 && length >= 4 + epochHeader) {
      const int count = static_cast<uint8_t>(bytes[at + 4 + 16]);
      size_t block = at + 4 + epochHeader;
      for (int k = 0; k < count && block + blockSize <= at + length; ++k) {
        const int prn = static_cast<uint8_t>(bytes[block]);
        const bool l2 = (static_cast<uint8_t>(bytes[block + 1]) & 0x01) != 0;
        addCycles(bytes, block + l1PhaseAt, integerOf(seed, prn, 7919, 104729));
        if (l2 && block + blockSize + l2Size <= at + length) {
          addCycles(bytes, block + l2PhaseAt, integerOf(seed, prn, 6007, 15485863));
        }
        block += blockSize + (l2 ? l2Size : 0);
      }
    }
    at += length;
  }
  if (!writeFile(argv[2], bytes)) {
    std::fprintf(stderr, "add_integers: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
