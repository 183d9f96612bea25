// Survey data for the reader tests: satellites and epochs with distinct field values, and a
// loader that writes bytes to a record file and reads it back into a station.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processor/survey/epoch_store.h"
#include "processor/survey/load_window.h"
#include "processor/survey/station_records.h"
#include "tests/support/test_paths.h"

// A GPS satellite with values derived from its number; with L2 the L2 part is filled.
SatObs surveySat(uint8_t prn, bool withL2, uint8_t extraFlags = 0);

// An epoch record at time t (ms) holding the satellites.
EpochRec surveyEpoch(double t, const std::vector<SatObs>& sats, double clock = 0.25);

// A position record of the given raw type and quality with n listed satellites.
BasePosRec surveyPosition(uint32_t time, uint8_t type, double quality, uint8_t n = 3);

// A GPS ephemeris with values derived from its PRN and IODC.
EphRec surveyEphemeris(uint8_t prn, uint16_t iodc);

// Writes the bytes as a record file and reads it into station 0 or 1 with the options.
// Clears the station's list and the data types first. The file handle is kept in `file`.
class SurveyLoad {
 public:
  SurveyLoad();
  ~SurveyLoad();
  int load(const std::string& bytes, uint16_t station = 0, LoadOptions options = LoadOptions{});
  FILE* file = nullptr;
  bool fileClosedByReader = false;  // the reader's error report closed every file
  EpochRec* head(uint16_t station = 0) const;
  std::vector<double> times(uint16_t station = 0) const;  // epoch times in list order

 private:
  TempDir dir_;
};

// A test that loads surveys through the parameter file in a fresh folder of its own: the
// folder is the current directory, no survey file is given and the simulator's options are
// cleared; at the end the lists are freed and every file is closed.
class SurveyFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir_;
  std::unique_ptr<ScopedChdir> here_;
};
