// Writes a small two-station survey of record files into a folder, for the Octave tests:
// a.dat and b.dat, ten epochs a second apart from 100 s of week, satellites 5 and 7, and the
// ephemerides of both satellites in each file.
#include <cstdio>
#include <string>

#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/test_paths.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_survey_fixture FOLDER\n");
    return 2;
  }
  std::string bytes = record21(surveyEphemeris(5, 40)) + record21(surveyEphemeris(7, 41));
  for (int k = 0; k < 10; ++k) {
    double t = 100000.0 + 1000.0 * k;
    bytes += record17(surveyEpoch(t, {surveySat(5, true), surveySat(7, true)}));
  }
  std::string folder = argv[1];
  writeWholeFile(folder + "/a.dat", bytes);
  writeWholeFile(folder + "/b.dat", bytes);
  return 0;
}
