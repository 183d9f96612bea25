#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "processor/front/processing_drivers.h"
#include "processor/geometry/sat_positions.h"
#include "processor/processing/integer_search.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_records.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"

namespace {

// 20 km, station 2 200 m higher.
const double kBaseline[3] = {-9158.0, 10418.0, 11446.0};
const double kL1 = 0.19029367279836487, kL2 = 0.24421021342456825;

// Codes and phases that carry the troposphere the model gives at the true positions.
void addTroposphere() {
  for (EpochRec* head : {epochHead1, epochHead2}) {
    for (EpochRec* e = head; e; e = e->next) {
      for (int i = 0; i < e->satCount; ++i) {
        SatObs& s = e->sats[i];
        s.l1Code += s.tropoDelay;
        s.l1Phase -= s.tropoDelay / kL1;
        s.l1PPhase -= s.tropoDelay / kL1;
        s.l2Phase -= s.tropoDelay / kL2;
      }
    }
  }
}

}  // namespace

// Station 2's geometry loaded at station 1, the search's baseline a few centimetres off: the final
// baselines recompute the geometry and repeat until the L1 baseline stands still.
TEST(FinalBaseline, FollowsTheSolutionWithStationTwosGeometry) {
  installSyntheticSurvey(syntheticSky(8, kBaseline, 30));
  prepareSatPositions();
  addTroposphere();
  for (int k = 0; k < 3; ++k) station2Xyz[k] = station1Xyz[k];
  refBaselineAvailable = 0;
  prepareSatPositions();
  IntCandidate best{};
  const double off[3] = {0.05, -0.04, 0.03};
  for (int k = 0; k < 3; ++k) best.baseline[k] = kBaseline[k] + off[k];
  ConsoleCapture console(" ");
  finalBaselineDetermination(0, &best);
  ASSERT_EQ(refBaselineAvailable, 1);  // the L1 baseline
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(refBaseline[k], kBaseline[k], 1e-4) << k;
  const std::string out = console.output();
  EXPECT_NE(out.find("\nStation 2 geometry at final baseline x,y,z [2 rounds]: "), std::string::npos)
      << out;
  EXPECT_LT(out.find("[2 rounds]"), out.find("L1-ONLY   Baseline x,y,z"));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(epochTail2->stationPos[k] - epochTail1->stationPos[k], kBaseline[k], 1e-4);
  }
  clearSyntheticSurvey();
}

// Without any station position the chain says it keeps the loaded geometry and goes on: the
// slip fixer then reports that it found no code position.
TEST(AprioriGeometry, WithoutStationPositionsTheChainSaysSoAndGoesOn) {
  installSyntheticSurvey(syntheticSky(6, kBaseline, 5));
  stationPosFromIni = 0;
  refBaselineAvailable = 0;
  prepareSatPositions();
  ConsoleCapture console("\x1b\x1b\x1b\x1b");
  manualBaselineProcessing();  // the survey is loaded: no reload
  const std::string out = console.output();
  const size_t said = out.find("NO A-PRIORI BASELINE (NO STATION 1 POSITION OR NO CODE SOLUTION):"
                               " STATION 2 GEOMETRY KEPT\n");
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_LT(said, out.find("UNABLE TO FIND A SINGLE C/A-CODE POSITION"));
  EXPECT_EQ(out.find("Station 2 geometry at"), std::string::npos);
  clearSyntheticSurvey();
}
