/*
 * Builds a small antenna data directory and points the code under test at it. SetUp writes the
 * catalogue and both model files into one temporary directory, names that directory in AntFac.ini
 * in a second one, and makes the second one current. The same model, radome and number values tie
 * the catalogue lines to the calibrations, so a change to one side needs the same change on the
 * other. TearDown closes the antenna data and checks that the shared Cache is empty again.
 */
#include "tests/support/antex_fixture.h"

#include "GPS/Antenna/AntennaCache.h"
#include "platform/antenna_data_library.h"
#include "tests/support/antex_builder.h"

namespace {

// L1 of alpha, by azimuth row (0, 120, 240, 360) and zenith (0, 30, 60, 90), mm.
const std::vector<std::vector<double>> kAlphaL1 = {
    {0, -2, -5, -9}, {0, -1, -4, -10}, {0, -3, -6, -8}, {0, -2, -5, -9}};
const std::vector<double> kNoAzimuth = {0, -2, -5, -9};
const std::vector<double> kAlphaL2Row = {0, -1, -3, -6};

AntexFrequency frequency(const std::string& name, double north, double east, double up,
                         std::vector<double> noAzimuth, std::vector<std::vector<double>> rows) {
  AntexFrequency f;
  f.name = name;
  f.north = north;
  f.east = east;
  f.up = up;
  f.noAzimuth = std::move(noAzimuth);
  f.byAzimuth = std::move(rows);
  return f;
}

AntexAntenna antenna(const std::string& model, const std::string& radome, double dazi,
                     std::vector<AntexFrequency> frequencies) {
  AntexAntenna a;
  a.model = model;
  a.radome = radome;
  a.dazi = dazi;
  a.zen1 = 0.0;
  a.zen2 = 90.0;
  a.dzen = 30.0;
  a.frequencies = std::move(frequencies);
  return a;
}

// Only the L1 up offset differs between the two models (60 in "NGS", 90 in "ALT"), so a result
// shows which model was read. The four L2 rows are equal, so only L1 varies with azimuth.
AntexAntenna alpha(double up) {
  std::vector<std::vector<double>> l2(4, kAlphaL2Row);
  return antenna("TST-ALPHA", "NONE", 120.0,
                 {frequency("G01", 1.0, 2.0, up, kNoAzimuth, kAlphaL1),
                  frequency("G02", -1.0, 0.5, 80.0, kAlphaL2Row, l2)});
}

AntexAntenna flat() {
  // The helper fills in a 0 to 90 grid, which the next lines replace. 90 to 120 in steps of 10
  // gives four zenith angles, matching the four values.
  AntexAntenna a = antenna("TST-FLAT", "NONE", 0.0, {frequency("G01", 0, 0, 10, {0, 1, 2, 3}, {})});
  a.zen1 = 90.0;
  a.zen2 = 120.0;
  a.dzen = 10.0;
  return a;
}

}  // namespace

std::string fixtureCatalogue() {
  return "# fixture\n" +
         catalogueAntennaLine(kUnknownNumber, "UN", "UNKNOWN", "Unknown Ext", "",
                              "Unknown External", 0) +
         catalogueAntennaLine(kBravoNumber, "BB", "BRAVO 2", "TST-BRAVO", "NONE", "Test bravo", 0) +
         catalogueAntennaLine(kAlphaNumber, "AA", "ALPHA", "TST-ALPHA", "NONE", "Test alpha", 1) +
         catalogueAntennaLine(kAlphaDomeNumber, "AD", "ALPHA-D", "TST-ALPHA", "TSVD",
                              "Test alpha", 0) +
         catalogueAntennaLine(kCharlieNumber, "CC", "CHARLIE", "TST-CHARLIE", "NONE",
                              "Test charlie", 0) +
         catalogueAntennaLine(kFlatNumber, "FF", "FLAT", "TST-FLAT", "NONE", "Test flat", 0) +
         "METHOD|7|0|Vertical|0|0|0\n"
         "METHOD|7|1|Slant to edge|0.3|0.05|0\n"
         "METHOD|7|2|Vertical to hook|0|0.112|0\n"
         "PROPERTY|7|2|Test Maker\n"
         "PROPERTY|7|7|-3\n"
         "PROPERTY|7|9|2\n"
         "PROPERTY|7|20|Twenty\n"
         "PROPERTY|7|22|1\n"
         "LIST|Survey|7,3,12\n"
         "LIST|RINEX|1,3,7,8,9,12\n"
         "LIST|Talvenor|3\n"
         "ENTRY|1|NGS|first model\n"
         "ENTRY|0|ALT|second model\n";
}

// Any name other than "ALT" gives the "NGS" set. Bravo, flat and the radome variant are absent
// from "ALT", and charlie is absent from "NGS", so tests can ask for an antenna that a model
// lacks.
std::string fixtureAntex(const std::string& model) {
  std::vector<AntexAntenna> antennas;
  if (model == "ALT") {
    antennas.push_back(alpha(90.0));
    antennas.push_back(antenna("TST-CHARLIE", "NONE", 0.0,
                               {frequency("G01", 0, 0, 40, kNoAzimuth, {})}));
    return antexText(antennas);
  }
  antennas.push_back(alpha(60.0));
  antennas.push_back(antenna("TST-ALPHA", "TSVD", 0.0, {frequency("G01", 0, 0, 70, kNoAzimuth, {})}));
  antennas.push_back(antenna("TST-BRAVO", "NONE", 0.0,
                             {frequency("G01", 0, 0, 50, kNoAzimuth, {}),
                              frequency("G02", 0, 0, 55, {0, -1, -2, -4}, {})}));
  antennas.push_back(flat());
  return antexText(antennas);
}

void AntennaDataTest::SetUp() {
  writeWholeFile(data.file("antennas.cat"), fixtureCatalogue());
  writeWholeFile(data.file("NGS.atx"), fixtureAntex("NGS"));
  writeWholeFile(data.file("ALT.atx"), fixtureAntex("ALT"));
  pointSettingsAt(data.path());
  chdir = std::make_unique<ScopedChdir>(work.path());
  // Comes last, when the settings file and the current directory are already those of this test.
  antennaDataClose();
}

void AntennaDataTest::TearDown() {
  // Closing must come before the Cache check below, and it runs while the directory with
  // AntFac.ini is still current. The directory guard goes next, before the temporary directories
  // are destroyed with the fixture.
  antennaDataClose();
  chdir.reset();
  for (int i = 0; i < Cache.size(); ++i) EXPECT_EQ(Cache[i], nullptr) << "antenna " << i << " kept";
}

void AntennaDataTest::pointSettingsAt(const std::string& dir) {
  writeWholeFile(work.file("AntFac.ini"), dir + "\n");
}
