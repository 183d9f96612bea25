#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "processor/survey/block_reader.h"
#include "tests/support/test_paths.h"

// Mixed single bytes and runs across block ends give what fgetc and fread give on the same
// file, to the short run and the EOF at its end.
TEST(BlockReader, ReadsAsTheStdioCallsDoAcrossBlockEnds) {
  TempDir dir;
  const std::string path = dir.path() + "/bytes.bin";
  std::string bytes;
  for (int i = 0; i < 103; ++i) bytes += static_cast<char>(i * 37);
  writeWholeFile(path, bytes);
  FILE* plain = std::fopen(path.c_str(), "rb");
  FILE* blocked = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(plain && blocked);
  BlockReader reader(blocked, 7);
  const size_t runs[] = {1, 3, 0, 6, 7, 8, 15, 2, 40, 30};
  for (size_t n : runs) {
    ASSERT_EQ(reader.get(), std::fgetc(plain));
    uint8_t a[64] = {}, b[64] = {};
    const size_t got = reader.read(a, n);
    ASSERT_EQ(got, std::fread(b, 1, n, plain)) << n;
    EXPECT_EQ(std::string(a, a + got), std::string(b, b + got));
  }
  EXPECT_EQ(reader.get(), EOF);
  uint8_t rest[4];
  EXPECT_EQ(reader.read(rest, 4), 0u);
  std::fclose(plain);
  std::fclose(blocked);
}
