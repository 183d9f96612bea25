/*
 * Runs the wide-lane integer search on an exact synthetic survey and checks the integers, the
 * baseline and the console text it leaves. The fixture turns the survey into one DataSegment and
 * keeps two integer arrays: truth_ stays as the yardstick, while integers_ is spoiled by a test,
 * handed to the search and corrected by it in place. The survey, the search width and the survey
 * kind are globals, so prepare must run before a search and TearDown puts everything back. The
 * last test needs no survey and checks the counting and ranking rules on plain numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "h/sat_index.h"
#include "processor/front/processing_options.h"
#include "processor/geometry/double_differences.h"
#include "processor/geometry/sat_positions.h"
#include "processor/processing/data_segments.h"
#include "processor/processing/integer_search.h"
#include "processor/survey/epoch_store.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"

namespace {

const double kBaseline[3] = {1200.0, -800.0, 500.0};

// The exact synthetic survey as one data segment of all its satellites, with the true wide-lane
// integers (single differences, good for any reference) by satellite index.
class IntegerSearch : public ::testing::Test {
 protected:
  // Both are program-wide settings that the tests overwrite; without saving them a test would
  // change the search for whichever test runs next.
  void SetUp() override { saved_ = {searchWidth, surveyKind}; }
  void TearDown() override {
    searchWidth = saved_.first;
    surveyKind = saved_.second;
    clearSyntheticSurvey();
  }
  // The order matters: the survey has to be installed before satellite positions are prepared and
  // before the epoch list heads and tails are read into the segment. The segment is rebuilt from
  // scratch, so a test may call this repeatedly with different satellite counts.
  void prepare(int sats, int epochs) {
    sky_ = syntheticSky(sats, kBaseline, epochs);
    installSyntheticSurvey(sky_);
    prepareSatPositions();
    clearTropoDelays();
    segment_ = DataSegment{};
    segment_.start1 = epochHead1;
    segment_.start2 = epochHead2;
    segment_.end1 = epochTail1;
    segment_.end2 = epochTail2;
    // Epoch times are in milliseconds and the duration in whole seconds: 20 epochs one second
    // apart span 19 s, not 20.
    segment_.duration = static_cast<int32_t>((epochTail1->time - epochHead1->time) / 1000.0);
    for (const EphRec& e : sky_.ephemerides) segment_.present[satIndexOf(0, e.prn)] = 1;
    segment_.satCount = static_cast<int32_t>(sky_.ephemerides.size());
    segment_.refSat = sky_.ephemerides[0].prn;
    segment_.refIndex = satIndexOf(0, segment_.refSat);
    for (const EphRec& e : sky_.ephemerides) {
      auto sd = [&](int band) {
        return syntheticAmbiguity(2, e.prn, band) - syntheticAmbiguity(1, e.prn, band);
      };
      truth_[satIndexOf(0, e.prn)] = sd(0) - sd(1);
    }
    for (int k = 0; k < ambiguityCount; ++k) integers_[k] = truth_[k];
  }

  std::pair<int, int> saved_;
  SyntheticSky sky_;
  DataSegment segment_{};
  double truth_[ambiguityCount] = {};
  double integers_[ambiguityCount] = {};
};

}  // namespace

TEST_F(IntegerSearch, WrongIntegersWithinTheWidthComeBackExactly) {
  struct Case {
    int width;
    int kind;  // 0 kinematic, 1 static
    int sats;
  };
  for (const Case& c : {Case{1, 1, 8}, Case{1, 0, 8}, Case{2, 1, 6}}) {
    prepare(c.sats, 20);
    searchWidth = c.width;
    surveyKind = c.kind;
    // Off by up to the width on every satellite but the reference.
    for (size_t k = 1; k < sky_.ephemerides.size(); ++k) {
      // The remainder runs through the whole box: with width 1, k = 1, 2, 3 gives 0, +1, -1; with
      // width 2, k = 1 to 5 gives -1, 0, +1, +2, -2. The right answer is therefore inside the box,
      // partly on its edge.
      integers_[satIndexOf(0, sky_.ephemerides[k].prn)] += static_cast<int>(k % (2 * c.width + 1)) - c.width;
    }
    ConsoleCapture console;
    IntCandidate* chosen = nullptr;
    ASSERT_EQ(integerAmbiguitySearch(0, &segment_, integers_, nullptr, &chosen), 0)
        << console.output();
    ASSERT_NE(chosen, nullptr);
    for (const EphRec& e : sky_.ephemerides) {
      const int index = satIndexOf(0, e.prn);
      // The comparison is exact because the search has to write whole corrections back into
      // integers_; being close would still mean a wrong integer.
      EXPECT_EQ(integers_[index], truth_[index]) << "width " << c.width << " sat " << int(e.prn);
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(chosen->baseline[k], kBaseline[k], 1e-3) << c.kind;
    EXPECT_LT(chosen->meanRms, 1e-4);
    EXPECT_NE(console.output().find("GENERATING INTEGER COMBINATIONS, PLEASE WAIT....."),
              std::string::npos);
    EXPECT_NE(console.output().find("COMPUTING INITIAL BASELINE ESTIMATE, PLEASE WAIT....."),
              std::string::npos);
    EXPECT_NE(console.output().find("Integer ambiguity resolution quality factor: "),
              std::string::npos);
    clearSyntheticSurvey();
  }
}

TEST_F(IntegerSearch, GenerationAndVerificationEachDrawTheirBar) {
  const char block[] = "\xE2\x96\x88";  // the console's block glyph
  auto blocks = [&block](const std::string& text) {
    size_t n = 0;
    // Stepping one byte past a hit cannot count a glyph twice, since its three bytes are matched
    // as a whole and the first does not recur inside it.
    for (size_t at = text.find(block); at != std::string::npos; at = text.find(block, at + 1)) ++n;
    return n;
  };
  prepare(6, 20);
  ConsoleCapture console;
  IntCandidate* chosen = nullptr;
  ASSERT_EQ(integerAmbiguitySearch(0, &segment_, integers_, nullptr, &chosen), 0);
  const std::string& out = console.output();
  const size_t verify = out.find("PROCESSING INTEGER COMBINATIONS, PLEASE WAIT.....");
  const size_t estimate = out.find("COMPUTING INITIAL BASELINE ESTIMATE, PLEASE WAIT.....");
  ASSERT_NE(verify, std::string::npos);
  ASSERT_NE(estimate, std::string::npos);
  EXPECT_EQ(blocks(out.substr(0, verify)), 78u);
  // Verification runs over epochs 2 to 18 of a 19 s segment: a block per 19000 / 78 ms elapsed,
  // the first at 0 ms, up to the last epoch's 18000 ms.
  const size_t expected = static_cast<size_t>(std::floor(18000.0 / (19000.0 / 78.0))) + 1;
  EXPECT_EQ(blocks(out.substr(verify, estimate - verify)), expected);
}

TEST_F(IntegerSearch, LargeBoxesAreSearchedAndEmptySearchesStopTheChain) {
  prepare(6, 3);
  searchWidth = 3;
  segment_.satCount = 12;  // 7^11 combinations: no longer refused before the walk
  ConsoleCapture console;
  IntCandidate* chosen = nullptr;
  // Only six satellites exist while the segment claims twelve, so no epoch can qualify; the search
  // reports this with 1 and leaves chosen null.
  EXPECT_EQ(integerAmbiguitySearch(0, &segment_, integers_, nullptr, &chosen), 1);
  EXPECT_EQ(console.output().find("REFUSED"), std::string::npos);
  EXPECT_NE(console.output().find("NO EPOCH OF THE SEGMENT"), std::string::npos);
  EXPECT_EQ(chosen, nullptr);

  // The segment's satellites never all meet at one epoch: nothing to generate from.
  segment_.satCount = 6;
  console.clear();
  // Five satellites stay marked while satCount still asks for six.
  segment_.present[satIndexOf(0, sky_.ephemerides[2].prn)] = 0;
  console.clear();
  EXPECT_EQ(integerAmbiguitySearch(0, &segment_, integers_, nullptr, &chosen), 1);
  EXPECT_NE(console.output().find("NO EPOCH OF THE SEGMENT"), std::string::npos);
}

TEST(IntegerSearchRules, CombinationCountsBestCandidateAndQuality) {
  EXPECT_EQ(integerCombinationCount(5, 6), 15625);
  EXPECT_EQ(integerCombinationCount(3, 6), 729);
  EXPECT_EQ(integerCombinationCount(7, 6), 117649);
  // 7^9 is 40353607, which would still fit a 32-bit integer, so -1 marks a limit on the box size
  // and not an arithmetic overflow.
  EXPECT_EQ(integerCombinationCount(7, 9), -1);

  struct Case {
    std::vector<double> means;
    int best;
    double second;
  };
  const Case cases[] = {
      {{1.0, 1.0, 2.0}, 1, 1.0},       // equal first two: candidate 1
      {{2.0, 1.0, 1.0}, 1, 1.0},       // a later equal one does not displace the best
      {{3.0, 2.0, 0.5, 0.7}, 2, 0.7},
      {{0.5, 2.0, 1.0}, 0, 1.0},
  };
  for (const Case& c : cases) {
    std::vector<IntCandidate> table(c.means.size());
    for (size_t k = 0; k < table.size(); ++k) table[k].meanRms = c.means[k];
    // The runner-up's mean is returned by value, not by index. For 3.0, 2.0, 0.5, 0.7 the best is
    // index 2, and 0.7 must still replace the 2.0 that was best before it.
    double second = 0.0;
    EXPECT_EQ(bestIntCandidate(table.data(), static_cast<int>(table.size()), &second), c.best);
    EXPECT_EQ(second, c.second);
  }
  // The result equals the squared ratio of second to best: (1.0 / 0.5)^2 = 4. A best mean of 0
  // gives infinity, and two zeros give 1 instead of a NaN.
  EXPECT_DOUBLE_EQ(qualityFactor(0.5, 1.0), 4.0);
  EXPECT_TRUE(std::isinf(qualityFactor(0.0, 1.0)));
  EXPECT_EQ(qualityFactor(0.0, 0.0), 1.0);
}
