// Drives the library's stream converter over a whole input for the tests: the output text (or
// container bytes) and the converter's counts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "processor/survey/epoch_store.h"
#include "tests/support/raw_record_builder.h"
#include "tests/support/rinex_reader.h"

struct Converted {
  std::string text;
  uint32_t records = 0, written = 0, refused = 0;
};

// The whole input fed in pieces of `piece` bytes (0: at once), then the finish. The library
// must be open.
Converted streamConvert(const Bytes& input, uint8_t mode, size_t piece = 0);

// The text with the run's date and time in the header lines that carry them (PGM / RUN BY /
// DATE, CRINEX PROG / DATE) blanked, so that texts written at different times compare.
std::string withoutRunDate(const std::string& text);

// Observation types of the RINEX the converter writes, in its order.
enum RinexType { rnxS1, rnxS2, rnxL1, rnxL2, rnxC1, rnxC2, rnxP1, rnxP2 };
constexpr double rinexHalf = 0.00051;  // F14.3 of a value in finer units

// A RINEX epoch against the epoch the raw loader gives for the same record: the seconds, the
// GPS satellites' names in order, C1, L1 (written as minus the phase) and S1 within
// s1Tolerance. False (with failures reported) when the satellites differ.
bool expectEpochAsLoaded(const RinexEpoch& x, const EpochRec& e, double s1Tolerance);
