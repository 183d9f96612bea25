// A small antenna data directory for the antenna tests: a catalogue and two models ("NGS" and
// "ALT") on a 30-degree zenith grid, found through AntFac.ini in the test's current directory.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/test_paths.h"

// Antenna numbers of the fixture.
constexpr int kUnknownNumber = 1;
constexpr int kBravoNumber = 3;    // no azimuth rows, L1 and L2
constexpr int kAlphaNumber = 7;    // azimuth rows every 120 degrees, L1 and L2
constexpr int kAlphaDomeNumber = 8;  // radome variant of alpha: L1 only
constexpr int kCharlieNumber = 9;  // calibrated in "ALT" only
constexpr int kFlatNumber = 12;    // its grid lies below the horizon (last elevation 0)

std::string fixtureCatalogue();
std::string fixtureAntex(const std::string& model);  // "NGS" or "ALT"

class AntennaDataTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Points AntFac.ini of the current directory at another directory (or a missing one).
  void pointSettingsAt(const std::string& dir);

  TempDir data;  // the antenna data directory
  TempDir work;  // the current directory, holding AntFac.ini
  std::unique_ptr<ScopedChdir> chdir;
};
