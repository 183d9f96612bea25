/*
 * Checks three small platform services: a random generator that repeats the MSVC sequence, a
 * registry of open files, and a console with scripted keys. The registry tests open real files in
 * temporary directories and look at handles, counts, names and error lines. The registry and the
 * state of console input are shared by the whole process, so the tests close the files they open
 * and use a ConsoleCapture for keys and output.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/file_registry.h"
#include "platform/msvc_rand.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_paths.h"

TEST(MsvcRand, SeedOneGivesTheClassicSequence) {
  msvcSrand(1);
  // From seed 1 the first state is 214013 + 2531011 = 2745024, and its bits from 16 up give 41.
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int value : expected) EXPECT_EQ(msvcRand(), value);
  msvcSrand(1);
  EXPECT_EQ(msvcRand(), 41);
}

TEST(FileRegistry, ClosesOursNullsKeptHandlesAndLeavesStdoutOpen) {
  TempDir dir;
  FILE* kept = nullptr;
  // Passing the address of the handle lets the registry null it later; a handle that is merely
  // returned, like local, is not updated.
  openTrackedFile(dir.file("a.txt").c_str(), "w", &kept);
  FILE* local = openTrackedFile(dir.file("b.txt").c_str(), "w");
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(trackedFileCount(), 2u);
  EXPECT_EQ(openTrackedFile(dir.file("missing/c.txt").c_str(), "r"), nullptr);

  closeAllTrackedFiles();
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(trackedFileCount(), 0u);
  // local still holds the old pointer value and may only be looked up here, not written to.
  EXPECT_FALSE(isTrackedFile(local));
  // Printing an empty string returns 0 on an open stream, which shows that stdout was not closed
  // with the tracked files.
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
  // The text may wait in the stream's buffer until the close, so the file is read afterwards.
  EXPECT_EQ(readWholeFile(dir.file("a.txt")), "x");
}

TEST(Console, MapsGlyphsAndReadsScriptedKeysThenEscForever) {
  ConsoleCapture capture("ab");
  // 0xF8 and 0xDB are the degree sign and the full block in the DOS character set; they must come
  // out as UTF-8.
  consolePrintf("%d\xF8 %c\n", 45, 0xDB);
  EXPECT_EQ(capture.output(), "45\xC2\xB0 \xE2\x96\x88\n");
  capture.clear();
  consoleWrite("\x16\x16\x0F|");  // the tracking chart's bytes
  EXPECT_EQ(capture.output(), "\xE2\x96\xAC\xE2\x96\xAC\xE2\x98\xBC|");
  EXPECT_EQ(consoleGetKey(), 'a');
  EXPECT_EQ(consoleGetKey(), 'b');
  // The end is noticed by the first read that finds no key, not by reading the last one.
  EXPECT_FALSE(consoleInputEnded());
  EXPECT_EQ(consoleGetKey(), keyEsc);
  EXPECT_TRUE(consoleInputEnded());
  EXPECT_EQ(consoleGetKey(), keyEsc);
  // Once input has ended, even y confirms nothing and quitting is always confirmed, so a loop
  // waiting for an answer can finish.
  EXPECT_FALSE(confirmKeyIsYes('y'));
  EXPECT_TRUE(confirmQuitKeyIsYes(keyEsc));
}

TEST(Console, ConfirmationsBeforeEndOfInput) {
  ConsoleCapture capture("yn");
  EXPECT_TRUE(confirmKeyIsYes(consoleGetKey()));
  EXPECT_FALSE(confirmQuitKeyIsYes(consoleGetKey()));
}

// Inputs are known by identity: any other name of a file read (a second spelling, a hard or a
// symbolic link) finds it; a file since written by us, or removed, is no input any more.
TEST(FileRegistry, InputsAreKnownByIdentity) {
  TempDir dir;
  const std::string input = dir.file("station.dat"), other = dir.file("other.dat");
  writeWholeFile(input, "data");
  // The same content as the input, so a comparison of contents would wrongly match it.
  writeWholeFile(other, "data");
  FILE* f = openTrackedFile(input.c_str(), "rb");
  closeTrackedFile(f);
  ASSERT_EQ(link(input.c_str(), dir.file("hard.dat").c_str()), 0);
  ASSERT_EQ(symlink(input.c_str(), dir.file("soft.dat").c_str()), 0);
  for (const std::string& name : {input, dir.path() + "/./station.dat", dir.file("hard.dat"),
                                  dir.file("soft.dat")}) {
    ASSERT_NE(inputFileNamed(name.c_str()), nullptr) << name;
    // Whatever name is asked about, the answer is the name the file was opened by.
    EXPECT_EQ(inputFileNamed(name.c_str()), input) << name;
  }
  EXPECT_EQ(inputFileNamed(other.c_str()), nullptr);
  EXPECT_EQ(inputFileNamed(dir.file("missing.dat").c_str()), nullptr);

  // Writing through the hard link changes the shared file, so the original name stops being an
  // input as well.
  FILE* w = openTrackedFile(dir.file("hard.dat").c_str(), "ab");
  closeTrackedFile(w);
  EXPECT_EQ(inputFileNamed(input.c_str()), nullptr) << "written by us: an output now";

  f = openTrackedFile(other.c_str(), "r");
  closeTrackedFile(f);
  ASSERT_EQ(unlink(other.c_str()), 0);
  writeWholeFile(dir.file("fresh.dat"), "new");  // may well get the inode the input had
  EXPECT_EQ(inputFileNamed(dir.file("fresh.dat").c_str()), nullptr) << "the input is gone";
}

// A write that does not reach its file is found at the latest when the file is closed, and
// reported there with one line naming it.
TEST(FileRegistry, FailedWritesAreReportedWithTheFileName) {
  ConsoleCapture console;
  // On Linux each write to this device fails for lack of space. The fputs only fills the buffer,
  // and the error appears when it is flushed.
  FILE* full = openTrackedFile("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::fputs("lost", full);
  EXPECT_FALSE(trackedFileWritten(full));
  EXPECT_NE(closeTrackedFile(full), 0);
  // The failed check and the failed close together give one line, not two.
  EXPECT_EQ(console.output(), "CANNOT WRITE FILE /dev/full\n");

  FILE* kept = nullptr;
  openTrackedFile("/dev/full", "w", &kept);
  std::fputs("lost", kept);
  TempDir dir;
  FILE* fine = openTrackedFile(dir.file("fine.txt").c_str(), "w");
  std::fputs("kept", fine);
  EXPECT_TRUE(trackedFileWritten(fine));
  // The result counts the files that failed, one of the two here, and the failure does not keep
  // the other from being closed properly.
  EXPECT_EQ(closeAllTrackedFiles(), 1);
  EXPECT_EQ(console.output(), "CANNOT WRITE FILE /dev/full\nCANNOT WRITE FILE /dev/full\n");
  EXPECT_EQ(readWholeFile(dir.file("fine.txt")), "kept");
}
