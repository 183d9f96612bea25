#include <gtest/gtest.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/file_registry.h"
#include "platform/msvc_rand.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_paths.h"

TEST(MsvcRand, SeedOneGivesTheClassicSequence) {
  msvcSrand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int value : expected) EXPECT_EQ(msvcRand(), value);
  msvcSrand(1);
  EXPECT_EQ(msvcRand(), 41);
}

TEST(FileRegistry, ClosesOursNullsKeptHandlesAndLeavesStdoutOpen) {
  TempDir dir;
  FILE* kept = nullptr;
  openTrackedFile(dir.file("a.txt").c_str(), "w", &kept);
  FILE* local = openTrackedFile(dir.file("b.txt").c_str(), "w");
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(trackedFileCount(), 2u);
  EXPECT_EQ(openTrackedFile(dir.file("missing/c.txt").c_str(), "r"), nullptr);

  closeAllTrackedFiles();
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(trackedFileCount(), 0u);
  EXPECT_FALSE(isTrackedFile(local));
  EXPECT_GE(std::fprintf(stdout, "%s", ""), 0);
  EXPECT_EQ(std::ferror(stdout), 0);

  FILE* again = kept;  // closing a dead or null handle is harmless
  EXPECT_EQ(closeTrackedFile(again), 0);
}

TEST(FileRegistry, CloseOneNullsTheHandle) {
  TempDir dir;
  FILE* f = openTrackedFile(dir.file("a.txt").c_str(), "w");
  std::fputs("x", f);
  EXPECT_EQ(closeTrackedFile(f), 0);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(readWholeFile(dir.file("a.txt")), "x");
}

TEST(Console, MapsGlyphsAndReadsScriptedKeysThenEscForever) {
  ConsoleCapture capture("ab");
  consolePrintf("%d\xF8 %c\n", 45, 0xDB);
  EXPECT_EQ(capture.output(), "45\xC2\xB0 \xE2\x96\x88\n");
  capture.clear();
  consoleWrite("\x16\x16\x0F|");  // the tracking chart's bytes
  EXPECT_EQ(capture.output(), "\xE2\x96\xAC\xE2\x96\xAC\xE2\x98\xBC|");
  EXPECT_EQ(consoleGetKey(), 'a');
  EXPECT_EQ(consoleGetKey(), 'b');
  EXPECT_FALSE(consoleInputEnded());
  EXPECT_EQ(consoleGetKey(), keyEsc);
  EXPECT_TRUE(consoleInputEnded());
  EXPECT_EQ(consoleGetKey(), keyEsc);
  EXPECT_FALSE(confirmKeyIsYes('y'));
  EXPECT_TRUE(confirmQuitKeyIsYes(keyEsc));
}

TEST(Console, ConfirmationsBeforeEndOfInput) {
  ConsoleCapture capture("yn");
  EXPECT_TRUE(confirmKeyIsYes(consoleGetKey()));
  EXPECT_FALSE(confirmQuitKeyIsYes(consoleGetKey()));
}
