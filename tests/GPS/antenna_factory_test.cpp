/*
 * Drives the antenna lookups, iterators, model entries and text helpers against the catalogue that
 * the AntennaDataTest fixture writes. A lookup returns a counted reference that the test must
 * release, while an iterator's Current lends a pointer that stays owned by the iterator. The
 * library's open state, title and model are shared by all calls, so several tests depend on the
 * exact order in which they close the library, redirect its settings and open it again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GPS/Antenna/AntennaCache.h"
#include "GPS/Antenna/AntennaFactory.h"
#include "tests/support/antex_fixture.h"
#include "tests/support/console_capture.h"

namespace {

std::string fullNameOf(IXAntenna* antenna) {
  char name[100] = "";
  antenna->GetString(0, name, sizeof name);
  return name;
}

// Reads the count straight from the slot, because CacheFind would add a reference and change the
// result.
int countOf(int number) { return Cache[number] ? Cache[number]->RefCount() : 0; }

// Walks from the current position to the end and leaves the iterator there, so a second walk needs
// Reset first. The borrowed pointers are not released.
std::vector<std::string> walk(IXAntIter* iterator) {
  std::vector<std::string> names;
  for (IXAntenna* a = iterator->Current(); a; iterator->Next(), a = iterator->Current())
    names.push_back(fullNameOf(a));
  return names;
}

const char kAlpha[] = "TST-ALPHA       NONE";
const char kAlphaDome[] = "TST-ALPHA       TSVD";
const char kBravo[] = "TST-BRAVO       NONE";

}  // namespace

using AntennaFactoryTest = AntennaDataTest;

TEST_F(AntennaFactoryTest, Lookups) {
  std::string longRadome(200, 'R');
  struct Case {
    const char* name;
    std::function<IXAntenna*()> lookup;
    const char* expected;  // full name, or null for no object
  };
  // The lookups take char* but the table passes literals, so a lookup that wrote into its argument
  // would be undefined behaviour.
  auto text = [](const char* s) { return const_cast<char*>(s); };
  // Each case starts with no reference held. The number 65536 + kAlphaNumber would turn into alpha
  // if it were cut to 16 bits, so it must find nothing. Codes work the other way: "ADXYZ" is cut
  // to "AD" and finds the dome variant, while the single letter "A" is too short to match.
  const Case cases[] = {
      {"number", [] { return GetAntennaByNumber(kAlphaNumber, 4); }, kAlpha},
      {"unknown number", [] { return GetAntennaByNumber(42, 4); }, nullptr},
      {"number beyond 16 bits", [] { return GetAntennaByNumber(65536 + kAlphaNumber, 4); }, nullptr},
      {"code", [&] { return GetAntennaByCode(text("AA"), 0); }, kAlpha},
      {"code in lower case", [&] { return GetAntennaByCode(text("ad"), 0); }, kAlphaDome},
      {"long code cut to two", [&] { return GetAntennaByCode(text("ADXYZ"), 0); }, kAlphaDome},
      {"unknown code", [&] { return GetAntennaByCode(text("ZZ"), 0); }, nullptr},
      {"one-letter code", [&] { return GetAntennaByCode(text("A"), 0); }, nullptr},
      {"full name", [] { return GetAntennaByName(kAlpha, 0); }, kAlpha},
      {"full name in a list", [] { return GetAntennaByName(kAlpha, 1); }, kAlpha},
      {"full name not in the list", [] { return GetAntennaByName(kAlpha, 3); }, nullptr},
      {"list index outside the table", [] { return GetAntennaByName(kAlpha, 9); }, nullptr},
      {"short name", [&] { return GetAntennaByShortName(text("ALPHA"), 0); }, kAlpha},
      {"short name, case and blanks", [&] { return GetAntennaByShortName(text("alpha   "), 0); },
       kAlpha},
      {"underscores for blanks", [&] { return GetAntennaByShortName(text("BRAVO_2"), 0); }, kBravo},
      {"unknown with underscores", [&] { return GetAntennaByShortName(text("NO_PE"), 0); }, nullptr},
      {"unknown short name", [&] { return GetAntennaByShortName(text("NOPE"), 0); }, nullptr},
      {"radome variant", [&] { return GetAntennaWithRadome(text("ALPHA"), text("TSVD"), 0); },
       kAlphaDome},
      {"same radome", [&] { return GetAntennaWithRadome(text("ALPHA"), text("NONE"), 0); }, kAlpha},
      {"back to no radome", [&] { return GetAntennaWithRadome(text("ALPHA-D"), text("NONE"), 0); },
       kAlpha},
      {"unknown radome", [&] { return GetAntennaWithRadome(text("ALPHA"), text("XXXX"), 0); },
       nullptr},
      {"radome longer than any name",
       [&] { return GetAntennaWithRadome(text("ALPHA"), longRadome.data(), 0); }, nullptr},
      {"radome on the unknown antenna",
       [&] { return GetAntennaWithRadome(text("UNKNOWN"), text("TSVD"), 0); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IXAntenna* antenna = c.lookup();
    if (!c.expected) {
      EXPECT_EQ(antenna, nullptr);
      if (antenna) antenna->Release();
      continue;
    }
    ASSERT_NE(antenna, nullptr);
    EXPECT_EQ(fullNameOf(antenna), c.expected);
    // A result of 0 proves that the lookup left exactly one reference; one that kept another for
    // itself would give 1 here and let the object leak into the next case.
    EXPECT_EQ(antenna->Release(), 0);
  }
}

TEST_F(AntennaFactoryTest, NamesForNoKnownAntennaGiveTheUnknownOne) {
  // Empty, blank and differently cased names count as unknown, and so does text after a wide gap.
  // The name must match as a whole, though: "UNKNOWNS" below is not accepted.
  const char* names[] = {"", "    ", "unknown", "Default", "UNKNOWN EXT", "unknown external",
                         "UNKNOWN             ignored"};
  for (const char* name : names) {
    // The lookup takes a mutable char*, so it gets a writable copy.
    std::string copy = name;
    IXAntenna* antenna = GetAntennaByShortName(copy.data(), 0);
    ASSERT_NE(antenna, nullptr) << name;
    EXPECT_EQ(fullNameOf(antenna), "Unknown Ext") << name;
    antenna->Release();
  }
  EXPECT_FALSE(IsUnknownName("UNKNOWNS"));
}

// An object that is already cached is returned without regard to the list index. The list matters
// once the last reference is gone: the same call with list 3 then gives null.
TEST_F(AntennaFactoryTest, NumberLookupReturnsTheCachedObjectWhateverTheList) {
  IXAntenna* first = GetAntennaByNumber(kAlphaNumber, 0);
  ASSERT_NE(first, nullptr);
  IXAntenna* second = GetAntennaByNumber(kAlphaNumber, 3);  // alpha is not in that list
  EXPECT_EQ(second, first);
  EXPECT_EQ(countOf(kAlphaNumber), 2);
  second->Release();
  first->Release();
  EXPECT_EQ(GetAntennaByNumber(kAlphaNumber, 3), nullptr);  // no cached object now
}

TEST_F(AntennaFactoryTest, ModelAndProbeWorkBeforeAnythingOpenedTheLibrary) {
  EXPECT_FALSE(IsLibraryOpen());
  EXPECT_TRUE(SetPhaseCenterModel("ALT"));
  ASSERT_NE(GetPhaseCenterModel(), nullptr);
  EXPECT_STREQ(GetPhaseCenterModel(), "ALT");
  // Closing again makes AntPhaseVariation the first call on a closed library, and the check after
  // it shows that this call opened it.
  antennaDataClose();
  double variation = 1.0;
  EXPECT_EQ(AntPhaseVariation(&variation, 50.0, 0.0, kAlphaNumber, 1), 0);
  EXPECT_TRUE(IsLibraryOpen());
}

TEST_F(AntennaFactoryTest, OpenLibrary) {
  EXPECT_TRUE(OpenLibrary(work.file("missing").c_str(), "My title"));  // falls back to AntFac.ini
  EXPECT_STREQ(antTitle, "My title");
  // With the settings pointing nowhere, the next open can succeed only through the directory
  // remembered from the previous one. antennaDataClose drops that memory, so the same call fails
  // after it.
  pointSettingsAt(work.file("missing"));
  EXPECT_TRUE(OpenLibrary(nullptr, nullptr));  // the library's default: the directory it had
  EXPECT_STREQ(antTitle, "Antenna Phase Center");
  antennaDataClose();
  EXPECT_FALSE(OpenLibrary(nullptr, nullptr));
  EXPECT_FALSE(IsLibraryOpen());
  EXPECT_EQ(GetAntennaByNumber(kAlphaNumber, 0), nullptr);
  std::string title(80, 't');
  EXPECT_TRUE(OpenLibrary(data.path().c_str(), title.c_str()));
  // The title is cut to 49 of its 80 characters.
  EXPECT_EQ(std::string(antTitle), title.substr(0, 49));
  // Passing null restores the default title, so the long one does not outlast this test.
  OpenLibrary(nullptr, nullptr);
}

TEST_F(AntennaFactoryTest, IteratorsShareTheCachedObjects) {
  IXAntIter* first = CreateIterator(1);
  IXAntIter* second = CreateIterator(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(walk(first), (std::vector<std::string>{kAlpha, kBravo, "TST-FLAT        NONE"}));
  EXPECT_EQ(first->Current(), nullptr);
  first->Next();
  EXPECT_EQ(first->Current(), nullptr);  // stays at the end
  // The walk left first at its end; without Reset, Current would be null in the checks that
  // follow.
  first->Reset();
  second->Next();
  EXPECT_EQ(fullNameOf(second->Current()), kBravo);
  EXPECT_EQ(first->Current(), GetAntennaByNumber(kAlphaNumber, 0));
  // Both iterators hold alpha, although second has moved on to bravo, and the lookup just above
  // added the third reference. The next line gives that one back through the borrowed pointer,
  // which leaves 2.
  EXPECT_EQ(countOf(kAlphaNumber), 3);
  EXPECT_EQ(first->Current()->Release(), 2);
  // Freeing one iterator drops its references to alpha and bravo alike, leaving 1 each for second.
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(countOf(kAlphaNumber), 1);
  EXPECT_EQ(countOf(kBravoNumber), 1);
  second->Release();
  EXPECT_EQ(countOf(kAlphaNumber), 0);

  IXAntIter* all = CreateIterator(0);
  EXPECT_EQ(walk(all).size(), 6u);
  all->Release();
  // An index without a list gives no iterator at all, unlike an unknown list name given to the
  // constructor, which gives an empty one.
  EXPECT_EQ(CreateIterator(7), nullptr);
}

TEST_F(AntennaFactoryTest, IteratorOverAnUnknownOrOverlongListIsEmpty) {
  std::string longName(3000, 'L');
  // A 3000-character name must neither overrun a buffer nor match a list. The empty iterator is
  // still a counted object and has to be released.
  CAntIter* overlong = new CAntIter(longName.c_str());
  EXPECT_EQ(overlong->Current(), nullptr);
  overlong->Release();
  CAntIter* unknown = new CAntIter("Nope");
  EXPECT_EQ(unknown->Current(), nullptr);
  unknown->Release();
}

TEST_F(AntennaFactoryTest, Entries) {
  EXPECT_EQ(GetEntryCount(), 2);
  bool flag = false;
  char name[4], text[100];
  ASSERT_TRUE(GetEntry(1, &flag, name, sizeof name, text, sizeof text));
  EXPECT_FALSE(flag);
  EXPECT_STREQ(name, "ALT");
  EXPECT_STREQ(text, "second model");
  // A length of 3 leaves room for two characters and the terminator, though the array holds 4.
  ASSERT_TRUE(GetEntry(0, &flag, name, 3, text, sizeof text));
  EXPECT_TRUE(flag);
  EXPECT_STREQ(name, "NG");  // cut to the buffer
  EXPECT_FALSE(GetEntry(2, &flag, name, sizeof name, text, sizeof text));

  std::string catalogue = fixtureCatalogue();
  // Erasing from the first entry to the end of the text leaves a catalogue without entries, so
  // index 0 is already out of range once the library has been opened again.
  catalogue.erase(catalogue.find("ENTRY|"));
  writeWholeFile(data.file("antennas.cat"), catalogue);
  ASSERT_TRUE(OpenLibrary(data.path().c_str(), nullptr));
  EXPECT_EQ(GetEntryCount(), 0);
  EXPECT_FALSE(GetEntry(0, &flag, name, sizeof name, text, sizeof text));
  ConsoleCapture capture;
  EXPECT_FALSE(GetEntry(-1, &flag, name, sizeof name, text, sizeof text));
  EXPECT_EQ(capture.output().rfind("Assertion failed: nIndex >= 0, file GPS/Antenna/AntennaFactory", 0),
            0u);
}

TEST(AntennaText, Helpers) {
  struct Trim {
    const char* in;
    int n;
    const char* out;
  };
  // The copy takes at most n characters and then strips trailing blanks, but not tabs. For "a b "
  // with n = 3 it takes "a b" and keeps the inner blank.
  const Trim trims[] = {{"ab  ", 10, "ab"}, {"abcdef", 3, "abc"}, {"ab\t ", 10, "ab\t"},
                        {"    ", 10, ""},  {"a b ", 3, "a b"}};
  for (const Trim& t : trims) {
    char out[12];
    // The filler makes sure that the zero found at out[n] was written by the call. The largest n,
    // 10, needs 11 of the 12 bytes.
    std::memset(out, 'x', sizeof out);
    EXPECT_TRUE(CopyTrimmed(out, t.in, t.n));
    EXPECT_STREQ(out, t.out) << t.in;
    EXPECT_EQ(out[t.n], '\0');  // n + 1 bytes zeroed
  }
  char underscored[] = "A_B_C";
  EXPECT_TRUE(UnderscoresToSpaces(underscored));
  EXPECT_STREQ(underscored, "A B C");
  char plain[] = "ABC";
  // The result tells whether anything was replaced.
  EXPECT_FALSE(UnderscoresToSpaces(plain));
  AntennaFactory a, b;
  EXPECT_EQ(&(a = b), &a);
}

TEST(AntennaSettingsFile, ReadAntFacIniDropsTheLineEnd) {
  TempDir dir;
  // The file is looked for in the current directory. dir is declared first and so outlives this
  // change of directory.
  ScopedChdir inside(dir.path());
  writeWholeFile(dir.file("AntFac.ini"), "C:\\antenna\\data\r\nsecond\r\n");
  char line[1024];
  ASSERT_TRUE(ReadAntFacIni(line, sizeof line));
  EXPECT_STREQ(line, "C:\\antenna\\data");
}
