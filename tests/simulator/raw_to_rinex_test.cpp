// A survey simulated into raw receiver files, converted to RINEX by the library's stream
// converter: the RINEX reads back with the observations the raw loader gives for the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/file_registry.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/station_antennas.h"
#include "processor/survey/station_records.h"
#include "rawdata/library_control.h"
#include "rawdata/stream_converter.h"
#include "simulator/simulator_run.h"
#include "tests/support/console_capture.h"
#include "tests/support/geometry_fixtures.h"
#include "tests/support/rinex_reader.h"
#include "tests/support/scenario_builder.h"
#include "tests/support/stream_output.h"
#include "tests/support/survey_raw_records.h"
#include "tests/support/test_paths.h"

namespace {

enum { cSampleRate = 1, cDuration = 2, cElevationMask = 3, cOutputMode = 14 };
// The loops in simulateBase add 0 to 2 to sX and pX, so the X, Y and Z numbers must stay
// consecutive in both lists.
enum { sX = 1, sY = 2, sZ = 3, sLatitude = 4, sLongitude = 5, sHeight = 6, sStreamPort = 10 };
enum { pTime = 1, pX = 3, pY = 4, pZ = 5, pHeight = 8 };

// Base and rover for `seconds` at 1 Hz in output mode `mode`; the base's file.
Bytes simulateBase(const SyntheticSky& sky, int mode, double seconds, const TempDir& dir) {
  // The ephemerides go into the global table before the generator runs. Each satellite gets one
  // set in slot 0, so a second run overwrites the first instead of adding to it.
  for (const EphRec& eph : sky.ephemerides) {
    gpsEphTable[eph.prn].eph[0] = eph;
    gpsEphTable[eph.prn].count = 1;
    gpsEphTable[eph.prn].isNew = 1;
  }
  ScenarioBuilder b(1, 2);
  b.position(0, pTime, sky.startMs / 1000.0).position(0, pHeight, 100.0);
  for (int k = 0; k < 3; ++k) b.position(0, pX + k, sky.station2[k]);
  b.control(cSampleRate, 1.0).control(cDuration, seconds).control(cElevationMask, 10.0);
  b.control(cOutputMode, mode);
  for (int k = 0; k < 3; ++k) b.station(0, sX + k, sky.station1[k]);
  for (int s = 0; s < 2; ++s)
    b.station(s, sLatitude, 45.0).station(s, sLongitude, 10.0).station(s, sHeight, 100.0)
        .station(s, sStreamPort, -1);
  std::string names[2] = {dir.file("base.j01"), dir.file("rover.j01")};
  // The station record keeps a bare pointer into the string, so names must outlive the generator
  // call and must not be changed before it.
  for (int s = 0; s < 2; ++s) b.stations()[s].text[0] = names[s].data();
  ConsoleCapture console;
  EXPECT_EQ(runSimGenerator(b.positions(), b.controlRecord(), b.stations(), b.counts()), 0);
  const std::string bytes = readWholeFile(names[0]);
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

TEST(RawToRinex, ASimulatedRawFileReadsBackAsTheRawLoaderGivesIt) {
  const double baseline[3] = {8120.25, -4330.5, 2510.75};
  const SyntheticSky sky = syntheticSky(9, baseline, 1);
  clearGpsEphTable();
  ionoUtc1 = IonoUtcRec{};
  TempDir dir;
  for (int mode : {7, 5}) {
    SCOPED_TRACE(mode);
    // Twenty seconds at 1 Hz, with both ends counted, give the 21 epochs expected below.
    const Bytes file = simulateBase(sky, mode, 20.0, dir);
    int epochs = 0;
    RinexFile r;
    {
      // The inner block ends the loader's lifetime before freeEpochLists runs, and the walk over
      // its epoch list stays inside that block.
      RawStationLoad load;
      epochs = load.load(file);
      ASSERT_EQ(epochs, 21);
      lib_open();
      const Converted c = streamConvert(file, STREAM_OBS_RINEX);
      lib_close();
      EXPECT_EQ(c.refused, 0u);
      r = readRinexObs(c.text);
      ASSERT_TRUE(r.error.empty()) << r.error;
      ASSERT_EQ(r.epochs.size(), 21u);
      int k = 0, checked = 0;
      // The linked list and the RINEX vector are walked in step; k indexes the vector, whose size
      // was asserted above.
      for (const EpochRec* e = load.head(); e; e = e->next, ++k) {
        const RinexEpoch& x = r.epochs[k];
        EXPECT_NEAR(x.clock, e->clock / 1000.0, 1e-9);
        ASSERT_TRUE(expectEpochAsLoaded(x, *e, 0.05 + 1e-9)) << k;
        for (int j = 0; j < e->satCount; ++j, ++checked) {
          if (x.obs[j][rnxL2].present) {
            // The converter writes L2 phase with the opposite sign, so the loaded value is negated
            // before comparing.
            EXPECT_NEAR(x.obs[j][rnxL2].value, -e->sats[j].l2Phase, rinexHalf);
          }
        }
      }
      // Requires at least 85 compared satellites over 21 epochs, so the loops cannot pass by
      // having had almost nothing to compare.
      EXPECT_GT(checked, 21 * 4);
    }
    freeEpochLists();
  }
  closeAllTrackedFiles();
  createStation1Antenna(0);
  createStation2Antenna(0);
  // Empties the table that simulateBase filled, so later tests in the same process do not find
  // these ephemerides.
  clearGpsEphTable();
}
