/*
 * Checks the antenna catalogue and phase calibration calls against small data files with
 * hand-computed answers. The AntennaData tests edit the catalogue or calibration files in the
 * fixture's data directory and then look at what the calls return, zero for success and a negative
 * code for failure. The library is process-wide state that opens itself from the settings on first
 * use, so a test that changes the settings must close it first. The last tests leave the fixture
 * and look at the settings reader and the data shipped with the program.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/antenna_data_library.h"
#include "platform/antenna_data_settings.h"
#include "tests/support/antex_builder.h"
#include "tests/support/antex_fixture.h"

namespace {

// The antenna type is padded with blanks to 16 columns before the dome name, so the number of
// blanks is part of the name.
const char kAlpha[] = "TST-ALPHA       NONE";

// Walks a list with position as the cursor, which must start at 0 and is moved on by the call. The
// loop stops at the first nonzero result, so an unknown list and the end of a list look the same
// here; a test that cares must call AntEnumAntennas itself.
std::vector<int> enumerated(const char* list) {
  std::vector<int> numbers;
  int16_t position = 0;
  AntennaRecord record;
  while (AntEnumAntennas(list, &position, &record) == 0) numbers.push_back(record.number);
  return numbers;
}

// Expects text with bare \n line ends, since a \r already there would be doubled.
std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

}  // namespace

using AntennaData = AntennaDataTest;

TEST_F(AntennaData, VariationResultCodes) {
  struct Case {
    const char* name;
    // Runs after the normal state is restored, so it holds just the change that makes its case
    // fail.
    std::function<void()> prepare;
    int number;
    int expected;
  };
  const Case cases[] = {
      {"calibrated antenna", [] {}, kAlphaNumber, 0},
      {"no catalogue", [this] { pointSettingsAt(work.file("missing")); }, kAlphaNumber, -1},
      {"no calibration file", [this] { std::filesystem::remove(data.file("NGS.atx")); },
       kAlphaNumber, -8},
      {"unknown number", [] {}, 42, -9},
      {"not calibrated in this model", [] {}, kCharlieNumber, -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the close, the next call would go on using the catalogue and model loaded for the
    // previous case, and the new settings would not be read.
    antennaDataClose();
    pointSettingsAt(data.path());
    // Written again for each case because one of them removes the file.
    writeWholeFile(data.file("NGS.atx"), fixtureAntex("NGS"));
    c.prepare();
    // A value no case expects, so that the zero checked below must have been written by the call.
    double variation = 99.0;
    EXPECT_EQ(AntPhaseVariation(&variation, 50.0, 0.0, static_cast<int16_t>(c.number), 1),
              c.expected);
    // A failing call also sets its output to zero, so a caller that ignores the code applies no
    // correction.
    if (c.expected != 0) {
      EXPECT_EQ(variation, 0.0);
    }
  }
}

// Elevation is turned into zenith angle (90 minus elevation) before the grid is read. For
// elevation 40 and azimuth 150 that is zenith 50, two thirds of the way from 30 to 60, and a
// quarter of the way from azimuth 120 to 240: 3/4 of -3 plus 1/4 of -5 gives -3.5 mm.
TEST_F(AntennaData, VariationIsBilinearOnTheZenithAndAzimuthGrid) {
  struct Case {
    int number, band;
    double elevation, azimuth, expectedMm;
  };
  // Hand interpolation on the fixture's grid (zenith 0/30/60/90, azimuth 0/120/240/360).
  const Case cases[] = {
      {kAlphaNumber, 1, 40, 150, -3.5},    // zenith 50: az 120 -> -3, az 240 -> -5; 3/4 and 1/4
      {kAlphaNumber, 1, 50, 0, -3.0},      // -2 + (10/30)(-3)
      {kAlphaNumber, 1, 0, 90, -9.75},     // zenith 90: -9 and -10, weights 1/4, 3/4
      {kAlphaNumber, 1, 0, -30, -8.75},    // -30 is 330: -8 and -9, weights 1/4, 3/4
      {kAlphaNumber, 1, 0, 690, -8.75},    // 690 is 330 as well
      {kAlphaNumber, 2, 40, 150, -1.0 - 2.0 * 2.0 / 3.0},
      {kBravoNumber, 1, 40, 77, -4.0},     // no azimuth rows: -2 + (20/30)(-3)
      {kBravoNumber, 2, 10, 0, -2.0 - 2.0 * 2.0 / 3.0},
      {kBravoNumber, 1, -5, 0, -9.0},      // below the horizon: the zenith-90 value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " L" << c.band << " " << c.elevation << "/"
                                    << c.azimuth);
    double variation = 0.0;
    ASSERT_EQ(AntPhaseVariation(&variation, c.elevation, c.azimuth,
                                static_cast<int16_t>(c.number), static_cast<uint8_t>(c.band)),
              0);
    // The grid is in millimetres and the call answers in metres.
    EXPECT_NEAR(variation, c.expectedMm / 1000.0, 1e-12);
  }
  double variation = 0.0;
  // A band number of 3 and an elevation that is not a number are bad arguments (-3), while a valid
  // band the antenna has no calibration for is -4.
  EXPECT_EQ(AntPhaseVariation(&variation, 40, 0, kAlphaNumber, 3), -3);
  EXPECT_EQ(AntPhaseVariation(&variation, 40, 0, kAlphaDomeNumber, 2), -4);  // L1 only
  EXPECT_EQ(AntPhaseVariation(&variation, NAN, 0, kAlphaNumber, 1), -3);
}

TEST_F(AntennaData, OffsetsAndPhaseTableComeFromTheModelFile) {
  double north = 0, east = 0, up = 0;
  // Offsets come out in metres, whereas the phase table below keeps millimetres.
  ASSERT_EQ(AntPhaseOffset(&north, &east, &up, kAlphaNumber, 2), 0);
  EXPECT_DOUBLE_EQ(north, -0.001);
  EXPECT_DOUBLE_EQ(east, 0.0005);
  EXPECT_DOUBLE_EQ(up, 0.080);

  PTable table;
  ASSERT_EQ(AntGetPhaseTable(kAlpha, &table), 0);
  EXPECT_EQ(table.l2Present, 1u);
  EXPECT_EQ(table.firstElevation, 0);
  EXPECT_EQ(table.lastElevation, 90);
  EXPECT_EQ(table.elevationStep, 30);
  EXPECT_EQ(table.azimuthStep, 120);
  EXPECT_FLOAT_EQ(table.l1Offset[2], 60.0f);
  // Row 0 is elevation 0 (zenith 90), columns azimuth 0, 120, 240, 360.
  const float lowest[] = {-9, -10, -8, -9};
  // The grid is stored row by row with four azimuth columns, so an element is at row * 4 + column.
  // Rows go up in elevation, the reverse of the zenith order used for the fixture's grid.
  for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(table.l1Grid[j], lowest[j]);
  EXPECT_FLOAT_EQ(table.l1Grid[1 * 4 + 1], -4.0f);  // elevation 30, azimuth 120
  EXPECT_FLOAT_EQ(table.l1Grid[3 * 4 + 2], 0.0f);   // the zenith

  // With no L2 calibration the grid pointer is null, so l2Present has to be tested before l2Grid
  // is indexed.
  ASSERT_EQ(AntGetPhaseTable("TST-ALPHA       TSVD", &table), 0);
  EXPECT_EQ(table.l2Present, 0u);
  EXPECT_EQ(table.l2Grid, nullptr);
  EXPECT_EQ(table.azimuthStep, 0);
  ASSERT_EQ(AntGetPhaseTable("TST-FLAT        NONE", &table), 0);
  // Elevation is 90 minus zenith here too: -30 to 0 stands for zenith angles from 120 down to 90.
  EXPECT_EQ(table.firstElevation, -30);
  EXPECT_EQ(table.lastElevation, 0);
  // In the catalogue but without a calibration in the current model, which gives the same -9 as a
  // number nobody has.
  EXPECT_EQ(AntGetPhaseTable("TST-CHARLIE     NONE", &table), -9);
}

TEST_F(AntennaData, CatalogueLookups) {
  // Room for 40 characters and the terminating null.
  char name[41];
  ASSERT_EQ(AntNameFromNumber(kAlphaNumber, name), 0);
  EXPECT_STREQ(name, kAlpha);
  EXPECT_EQ(AntNameFromNumber(2, name), -9);
  EXPECT_EQ(AntNumberFromCode("aa"), kAlphaNumber);
  EXPECT_EQ(AntNumberFromCode("ADX"), kAlphaDomeNumber);
  EXPECT_LT(AntNumberFromCode("ZZ"), 0);
  // Lookups by name ignore case and trailing blanks, and give back the catalogue's own spelling.
  ASSERT_EQ(AntFullName("bravo 2   ", name), 0);
  EXPECT_STREQ(name, "TST-BRAVO       NONE");

  // fullName is both input and output: the lookup reads the name from it, then fills the record
  // and replaces the name with the catalogue's spelling.
  AntennaRecord record = {};
  std::snprintf(record.fullName, sizeof record.fullName, "tst-alpha       none   ");
  ASSERT_EQ(AntLookupName("Survey", 0, &record), 0);
  EXPECT_STREQ(record.fullName, kAlpha);
  EXPECT_STREQ(record.description, "Test alpha NONE");
  EXPECT_EQ(record.number, kAlphaNumber);
  EXPECT_EQ(record.defaultMethod, 1);
  EXPECT_EQ(record.methods[2], 2);
  EXPECT_EQ(record.methods[3], -1);  // the list ends
  // -9 means the list does not hold this antenna, -6 that there is no list of that name.
  EXPECT_EQ(AntLookupName("Talvenor", 0, &record), -9);
  EXPECT_EQ(AntLookupName("Nope", 0, &record), -6);

  struct TextCase {
    int id;
    int expected;
    const char* text;
  };
  const TextCase texts[] = {{2, 0, "Test Maker"}, {5, 0, "AA"},   {10, 0, "ALPHA"},
                            {20, 0, "Twenty"},    {23, 0, "NONE"}, {21, -4, ""}};
  for (const TextCase& t : texts) {
    // Emptied on each round so that text from the previous property cannot satisfy the comparison.
    char text[260] = "";
    EXPECT_EQ(AntGetProperty(kAlpha, t.id, text), t.expected) << t.id;
    if (t.expected == 0) {
      EXPECT_STREQ(text, t.text) << t.id;
    }
  }
  // The property number decides what the pointer must refer to: a character buffer for the ones
  // above, an int16_t for 7 and 9.
  int16_t value = 0;
  EXPECT_EQ(AntGetProperty(kAlpha, 7, &value), 0);
  EXPECT_EQ(value, -3);
  EXPECT_EQ(AntGetProperty(kAlpha, 9, &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(AntGetProperty("TST-BRAVO       NONE", 9, &value), 0);
  EXPECT_EQ(value, 0);  // no property 9: the default method
  // Property 3 is refused as an argument (-3), unlike 21 above, which is accepted but has no value
  // for this antenna (-4).
  EXPECT_EQ(AntGetProperty(kAlpha, 3, &value), -3);
}

TEST_F(AntennaData, HeightReduction) {
  MethodRecord method;
  ASSERT_EQ(AntGetMethod(kAlpha, 1, &method), 0);
  EXPECT_STREQ(method.name, "Slant to edge");
  EXPECT_EQ(AntGetMethod(kAlpha, 5, &method), -4);
  double height = 0.0;
  ASSERT_EQ(AntReduceHeight(0.5, &height, kAlpha, 1), 0);
  EXPECT_NEAR(height, 0.4 + 0.05, 1e-12);  // sqrt(0.5^2 - 0.3^2) + vertical offset
  // Method 2 adds 0.112 m to the reading of 1.5 m.
  ASSERT_EQ(AntReduceHeight(1.5, &height, kAlpha, 2), 0);
  EXPECT_NEAR(height, 1.612, 1e-12);
  // 0.2^2 - 0.3^2 is negative, so there is no height to take the root for.
  EXPECT_EQ(AntReduceHeight(0.2, &height, kAlpha, 1), -3);  // shorter than the radius
}

TEST_F(AntennaData, EnumerationOfAntennasAndEntries) {
  // Without a list name the antennas come in rising number order; a named list such as Survey
  // keeps its own order, 7, 3, 12.
  EXPECT_EQ(enumerated(nullptr), (std::vector<int>{1, 3, 7, 8, 9, 12}));
  EXPECT_EQ(enumerated(""), enumerated(nullptr));
  EXPECT_EQ(enumerated("Survey"), (std::vector<int>{7, 3, 12}));
  int16_t position = 0;
  AntennaRecord record;
  EXPECT_EQ(AntEnumAntennas("Nope", &position, &record), -6);

  // This enumeration takes no cursor from the caller: the place is kept between calls, and
  // antEnumFirst resets it.
  AntEntryRecord entry;
  ASSERT_EQ(AntEnumEntries(antEnumFirst, &entry), 0);
  EXPECT_EQ(entry.flag, 1);
  EXPECT_STREQ(entry.name, "NGS");
  ASSERT_EQ(AntEnumEntries(antEnumNext, &entry), 0);
  EXPECT_STREQ(entry.text, "second model");
  EXPECT_EQ(AntEnumEntries(antEnumNext, &entry), -5);
  EXPECT_EQ(AntEnumEntries(antEnumFirst, &entry), 0);  // starts again
}

TEST_F(AntennaData, MalformedCatalogueLinesAreRefused) {
  // Each text is added to a catalogue that loads by itself, so the added text is what gets it
  // refused. The last one names default method 4 while defining method 0 alone.
  const char* lines[] = {
      "ANTENNA|7|XX|OTHER|TST-OTHER|NONE|Other|0\n",         // number taken
      "ANTENNA|20|aa|OTHER|TST-OTHER|NONE|Other|0\n",        // code taken, ignoring case
      "ANTENNA|20|XYZ|OTHER|TST-OTHER|NONE|Other|0\n",       // code of three letters
      "ANTENNA|20|XX|OTHER|TST-OTHER-MUCH-TOO-LONG|NONE|Other|0\n",
      "ANTENNA|0|XX|OTHER|TST-OTHER|NONE|Other|0\n",
      "METHOD|42|0|Vertical|0|0|0\n",                        // no such antenna
      "METHOD|7|1|Again|0|0|0\n",                            // code taken
      "PROPERTY|7|23|NONE\n",                                // from the antenna line
      "PROPERTY|7|7|seven\n",
      "LIST|Other|7,42\n",
      "ANTENA|20|XX|OTHER|TST-OTHER|NONE|Other|0\n",
      "ANTENNA|20|XX|OTHER|TST-OTHER|NONE|Other|4\nMETHOD|20|0|Vertical|0|0|0\n",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    writeWholeFile(data.file("antennas.cat"), fixtureCatalogue() + line);
    EXPECT_EQ(AntOpen(data.path().c_str()), -2);
  }
  // The counterpart of the refusals: a blank line, a comment and \r\n line ends are accepted.
  writeWholeFile(data.file("antennas.cat"), withCrLf(fixtureCatalogue() + "\n# a comment\n"));
  EXPECT_EQ(AntOpen(data.path().c_str()), 0);
  EXPECT_EQ(AntNumberFromCode("FF"), kFlatNumber);
  EXPECT_EQ(AntOpen(work.file("missing").c_str()), -1);
  EXPECT_EQ(AntIsOpen(), 1);  // a failed open keeps the library that was open
}

TEST_F(AntennaData, ModelSelection) {
  char model[24];
  ASSERT_EQ(AntGetModel(model), 0);
  EXPECT_STREQ(model, "NGS");
  EXPECT_EQ(AntSetModel("MISSING"), -8);
  // A model name becomes part of a file name, so one with a path in it is a bad argument (-3) and
  // not a missing file (-8).
  EXPECT_EQ(AntSetModel("../NGS"), -3);
  EXPECT_EQ(AntSetModel(""), -3);
  std::string broken = fixtureAntex("ALT");
  broken.replace(broken.find("   NOAZI"), 8, "   NOAZI    1.00");  // one value too many
  writeWholeFile(data.file("BAD.atx"), broken);
  EXPECT_EQ(AntSetModel("BAD"), -2);
  // A model that fails to load leaves the previous one in use.
  ASSERT_EQ(AntGetModel(model), 0);
  EXPECT_STREQ(model, "NGS");
  writeWholeFile(data.file("CRLF.atx"), withCrLf(fixtureAntex("NGS")));
  EXPECT_EQ(AntSetModel("CRLF"), 0);
  EXPECT_EQ(AntSetModel("ALT"), 0);
  double variation = 0.0;
  // ALT calibrates Charlie and not Bravo, the reverse of NGS, which shows that the old model's
  // data was replaced and not added to.
  EXPECT_EQ(AntPhaseVariation(&variation, 50, 0, kCharlieNumber, 1), 0);
  EXPECT_EQ(AntPhaseVariation(&variation, 50, 0, kBravoNumber, 1), -9);
}

TEST_F(AntennaData, OpensItselfFromAntFacIniOnFirstUse) {
  // The fixture hands over a closed library; AntSetModel is the first call to need it and opens
  // it.
  EXPECT_EQ(AntIsOpen(), 0);
  EXPECT_EQ(AntSetModel("ALT"), 0);
  EXPECT_EQ(AntIsOpen(), 1);
  antennaDataClose();
  double variation = 1.0;
  EXPECT_EQ(AntPhaseVariation(&variation, 90, 0, kAlphaNumber, 1), 0);
  EXPECT_EQ(variation, 0.0);
  antennaDataClose();
  // The directory may be given with or without a trailing slash.
  pointSettingsAt(data.path() + "/");
  EXPECT_EQ(AntNumberFromCode("CC"), kCharlieNumber);
}

TEST(AntennaSettings, FirstLineOfAntFacIni) {
  struct Case {
    std::string content;
    bool found;
    std::string line;
  };
  const Case cases[] = {
      {"/data/antenna\n", true, "/data/antenna"},
      {"/data/antenna\r\n", true, "/data/antenna"},
      {"/data/antenna", true, "/data/antenna"},
      {"first\nsecond\n", true, "first"},
      {"", false, ""},
      {std::string(1500, 'x'), true, std::string(1023, 'x')},
  };
  TempDir dir;
  // The settings are looked for in the current directory. Being declared after dir, this object is
  // destroyed before it.
  ScopedChdir inside(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 20));
    writeWholeFile(dir.file("AntFac.ini"), c.content);
    char line[1024] = "unchanged";
    EXPECT_EQ(readAntennaSettingsLine(line, sizeof line), c.found);
    if (c.found) {
      EXPECT_EQ(std::string(line), c.line);
    }
  }
  writeWholeFile(dir.file("AntFac.ini"), "abcdef\n");
  // Three characters and the null fit. A line cut short still counts as found, just as the 1500
  // characters above come back as 1023.
  char small[4];
  EXPECT_TRUE(readAntennaSettingsLine(small, sizeof small));
  EXPECT_STREQ(small, "abc");
}

TEST(AntennaSettings, ModuleDirectoryIsTheBuildDirectory) {
  // Both sides are resolved first because links or a trailing slash could spell the same directory
  // differently.
  EXPECT_EQ(std::filesystem::canonical(moduleDirectory()),
            std::filesystem::canonical(binaryPath("")));
}

TEST(ShippedAntennaData, OpensAndDistinguishesItsAntennas) {
  // A library left open by an earlier test would otherwise still be there if the open failed.
  antennaDataClose();
  ASSERT_EQ(AntOpen(sourcePath("data/antenna").c_str()), 0);
  std::vector<int> numbers = enumerated(nullptr);
  ASSERT_GE(numbers.size(), 3u);
  double geodetic = 0.0, rover = 0.0;
  ASSERT_EQ(AntPhaseVariation(&geodetic, 20.0, 0.0, 2, 1), 0);
  ASSERT_EQ(AntPhaseVariation(&rover, 20.0, 0.0, 4, 1), 0);
  // Antennas 2 and 4 must differ by more than 3 mm at 20 degrees elevation, so mixing them up
  // would show in results.
  EXPECT_GT(std::fabs(geodetic - rover), 0.003);
  for (int number : numbers) {
    char name[41];
    ASSERT_EQ(AntNameFromNumber(static_cast<int16_t>(number), name), 0);
    // The one name that may lack calibration; any other antenna in the shipped catalogue needs
    // phase data.
    int expected = std::string(name) == "Unknown Ext" ? -9 : 0;
    EXPECT_EQ(AntCheckPhaseData(name), expected) << name;
  }
  antennaDataClose();
}
