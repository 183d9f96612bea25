// The parameter file: the bytes as the "-i" file of a silent, never-asking load (as the batch and
// the simulator worker load) of a folder holding two small station files, a record file and a
// raw file. Names with a folder in them are not followed, so the load stays in its folder; what
// the load creates is removed after it.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/file_registry.h"
#include "processor/front/run_options.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/survey_loading.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/raw_container_builder.h"
#include "tests/support/record_file_writer.h"
#include "tests/support/survey_fixtures.h"
#include "tests/support/survey_raw_records.h"
#include "tests/support/test_paths.h"

namespace {

std::string recordStation(uint8_t firstPrn) {
  std::string bytes;
  for (int k = 0; k < 5; ++k) {
    EpochRec epoch = surveyEpoch(100000.0 + 1000.0 * k,
                                 {surveySat(firstPrn, true), surveySat(firstPrn + 3, true)});
    bytes += record17(epoch);
  }
  bytes += record21(surveyEphemeris(firstPrn, 7));
  return bytes;
}

Bytes rawStation() {
  std::vector<Bytes> records;
  for (int k = 0; k < 5; ++k) {
    SatObs a = surveySat(2, false), b = surveySat(9, false);
    a.rawAzimuth = 40;  // raw records keep even azimuths only
    b.rawAzimuth = 300;
    records.push_back(rawObservation17(surveyEpoch(100000.0 + 1000.0 * k, {a, b})));
  }
  return rawContainer(RawBlockKind::zlib, records);
}

const std::set<std::string>& fixtureNames() {
  static const std::set<std::string> names = {"s1.dat", "s2.dat", "s3.j01", "survey.ini"};
  return names;
}

void writeFixtures() {
  static const std::string first = recordStation(2);
  static const std::string second = recordStation(5);
  static const Bytes raw = rawStation();
  writeWholeFile("s1.dat", first);
  writeWholeFile("s2.dat", second);
  writeWholeFile("s3.j01", std::string(raw.begin(), raw.end()));
}

void removeCreatedFiles() {
  DIR* dir = opendir(".");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && !fixtureNames().count(name)) unlink(name.c_str());
  }
  closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  if (std::memchr(data, '/', size) || std::memchr(data, '\\', size)) return 0;
  writeFixtures();
  fuzzWriteFile("survey.ini", data, size);
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) abort();
  snprintf(surveyFilePath, surveyFilePathSize, "%s/survey.ini", here);
  surveyFileGiven = 1;
  loadSurveyData(2, 2);
  closeAllTrackedFiles();
  freeEpochLists();
  removeCreatedFiles();
  return 0;
}
