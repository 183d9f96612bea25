#include <gtest/gtest.h>

#include <cmath>

#include "processor/geometry/sat_positions.h"
#include "processor/processing/code_baseline.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"

namespace {

// 20 km, station 2 200 m higher.
const double kBaseline[3] = {-9158.0, 10418.0, 11446.0};

class CodeBaseline : public ::testing::Test {
 protected:
  void SetUp() override {
    installSyntheticSurvey(syntheticSky(8, kBaseline, 20));
    // The codes carry the troposphere the model gives at the true positions.
    prepareSatPositions();
    for (EpochRec* head : {epochHead1, epochHead2}) {
      for (EpochRec* e = head; e; e = e->next) {
        for (int i = 0; i < e->satCount; ++i) e->sats[i].l1Code += e->sats[i].tropoDelay;
      }
    }
    // Only station 1 is known: the loaded geometry puts station 2 there.
    for (int k = 0; k < 3; ++k) station2Xyz[k] = station1Xyz[k];
    refBaselineAvailable = 0;
    prepareSatPositions();
  }
  void TearDown() override { clearSyntheticSurvey(); }
  ConsoleCapture console_;
};

}  // namespace

// From station 1 to the exact codes' baseline, within the 1 cm at which the iteration stops.
TEST_F(CodeBaseline, ConvergesFromStationOneToTheBaseline) {
  double baseline[3] = {1.0, 2.0, 3.0};
  ASSERT_TRUE(codeAprioriBaseline(baseline));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(baseline[k], kBaseline[k], 0.01) << k;
}

TEST_F(CodeBaseline, FailsWithoutStationOneOrCodes) {
  double baseline[3] = {1.0, 2.0, 3.0};
  stationPosFromIni = 0;  // and no record-11 position
  EXPECT_FALSE(codeAprioriBaseline(baseline));
  EXPECT_EQ(baseline[0], 1.0);

  stationPosFromIni = 1;
  for (EpochRec* e = epochHead2; e; e = e->next) e->satCount = 3;  // two double differences
  EXPECT_FALSE(codeAprioriBaseline(baseline));
  EXPECT_EQ(baseline[2], 3.0);
}
