/*
 * Checks the antenna cache, the global Cache indexed by antenna number, and the reference counts
 * of its objects. CacheGet and CacheFind each hand out a counted reference, so the tests balance
 * them with Release and leave slot 7 empty again. Calls that must fail are checked through their
 * return value, the cache size and the assertion text captured from the console.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "GPS/Antenna/AntennaCache.h"
#include "tests/support/console_capture.h"

namespace {

AntennaRecord record(int number, const char* name) {
  AntennaRecord r = {};
  std::snprintf(r.fullName, sizeof r.fullName, "%s", name);
  r.number = number;
  return r;
}

bool startsWith(const std::string& text, const std::string& head) {
  // A search from position 0 backwards can match only at the start, so this is a prefix test.
  return text.rfind(head, 0) == 0;
}

}  // namespace

TEST(AntennaCache, SharesOneObjectPerNumberWhileReferenced) {
  int sizeBefore = Cache.size();
  AntennaRecord seven = record(7, "SEVEN");
  CAntenna* first = CacheGet(&seven);
  ASSERT_NE(first, nullptr);
  // Number 7 needs slots 0 to 7, so a smaller cache grows to 8 and a larger one keeps its size.
  EXPECT_EQ(Cache.size(), std::max(sizeBefore, 8));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Cache[i], nullptr) << i;
  EXPECT_EQ(first->RefCount(), 1);

  AntennaRecord other = record(7, "OTHER NAME");
  CAntenna* second = CacheGet(&other);
  EXPECT_EQ(second, first);
  EXPECT_STREQ(second->GetName(), "SEVEN");  // the stored object is used unchanged
  EXPECT_EQ(CacheFind(7), first);
  // Two gets and one find make 3, so three releases follow.
  EXPECT_EQ(first->RefCount(), 3);

  EXPECT_EQ(first->Release(), 2);
  EXPECT_EQ(first->Release(), 1);
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(CacheFind(7), nullptr);
  CAntenna* again = CacheGet(&other);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->RefCount(), 1);
  EXPECT_STREQ(again->GetName(), "OTHER NAME");  // built anew
  EXPECT_EQ(again->Release(), 0);
}

TEST(AntennaCache, RefusesWhatItCannotHold) {
  int size = Cache.size();
  EXPECT_EQ(CacheFind(size + 50), nullptr);
  EXPECT_EQ(Cache.size(), size);  // a find never grows the cache
  AntennaRecord negative = record(-2, "NEGATIVE");
  EXPECT_EQ(CacheGet(&negative), nullptr);
  AntennaRecord huge = record(2000000000, "HUGE");
  EXPECT_EQ(CacheGet(&huge), nullptr);
  EXPECT_EQ(Cache.size(), size);

  ConsoleCapture capture;
  EXPECT_EQ(CacheFind(-1), nullptr);
  EXPECT_TRUE(startsWith(capture.output(),
                         "Assertion failed: nType >= 0, file GPS/Antenna/AntennaCache, line "))
      << capture.output();
}

TEST(AntennaCache, AReleaseTooManyIsReportedAndHarmless) {
  ConsoleCapture capture;
  {
    // The object is on the stack with count 0, so a Release that deleted it would corrupt memory.
    CAntenna unowned(record(5, "UNOWNED"));
    EXPECT_EQ(unowned.Release(), 0);  // count 0: reported, nothing freed
  }
  EXPECT_TRUE(startsWith(capture.output(),
                         "Assertion failed: m_cRef > 0, file GPS/Antenna/Antenna, line "))
      << capture.output();
}
