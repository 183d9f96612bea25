/*
 * Checks that states interpolated from precise orbit files follow the orbits the files were made
 * from. Analytic circular orbits and linear clocks are written as SP3 or simulator text into a
 * temporary directory, an EphDll is pointed at it, and xsat7 is compared with the same formulas
 * between the epochs. A query succeeds only when the orbit type asks for precise orbits and the
 * time lies within the data.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/file_registry.h"
#include "platform/precise_orbits.h"
#include "tests/support/orbit_builders.h"
#include "tests/support/test_paths.h"

namespace {

// GPS-like circular orbits seen from the rotating Earth, and linear clocks.
void sat5(double t, double pos[3], double& clock) {
  double vel[3];
  circularOrbitEcef(26560000.0, 0.96, 1.1, 0.4, t, pos, vel);
  // A straight line, which interpolation should reproduce almost exactly; what remains is rounding
  // in the file.
  clock = 1.5e-4 + 2.0e-12 * t;
}
void sat12(double t, double pos[3], double& clock) {
  double vel[3];
  circularOrbitEcef(26560000.0, 0.96, 3.2, -2.0, t, pos, vel);
  clock = -3.25e-5 - 1.0e-11 * t;
}
// Must use the same orbit constants as sat5, as the two are compared as one state.
void velocity5(double t, double vel[3]) {
  double pos[3];
  circularOrbitEcef(26560000.0, 0.96, 1.1, 0.4, t, pos, vel);
}

const int kWeek = 2110;              // 2020-06-14 .. 2020-06-20
const double kMonday = 86400.0;      // 2020-06-15 00:00 GPS in seconds of week

// t is in seconds from the first epoch and posTol in metres. The files hold 33 epochs 900 s apart,
// so the data ends at 32 * 900 = 28800 s, or 8 h.
struct Probe { double t; double posTol; };
// Between and on epochs inside the data (the files hold millimetres), and near the ends of the
// data where the window is one-sided.
const Probe kProbes[] = {
    {3 * 3600.0 + 450.0, 1e-3}, {4 * 3600.0 + 123.4, 1e-3}, {5 * 3600.0, 1e-3},
    {2 * 3600.0 + 899.0, 1e-3}, {100.0, 1e-2},               {8 * 3600.0 - 60.0, 1e-2},
};

// The same moment is passed twice, as time from the first epoch for the formulas and as week and
// seconds for the library. The caller must keep the two in step.
void expectAnalytic(EphDll& lib, double tFromStart, int week, double sow, double posTol) {
  double st[7];
  // ASSERT leaves this helper only; the calling test goes on with its next probe.
  ASSERT_EQ(lib.xsat7(5, Gps_Time(week, sow), st), 1) << tFromStart;
  double pos[3], vel[3], clock;
  sat5(tFromStart, pos, clock);
  velocity5(tFromStart, vel);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(st[a], pos[a], posTol) << "t " << tFromStart << " axis " << a;
    EXPECT_NEAR(st[3 + a], vel[a], 1e-4) << "t " << tFromStart << " axis " << a;
  }
  EXPECT_NEAR(st[6], clock, 2e-12) << tFromStart;
}

TEST(PreciseOrbits, Sp3InterpolationFollowsAnalyticOrbit) {
  const struct { char version; const char* system; double shift; } files[] = {
      {'c', "GPS", 0.0},
      {'d', "GPS", 0.0},
      {'c', "UTC", 18.0},  // UTC epoch labels are 18 s behind GPS time in 2020
  };
  for (const auto& f : files) {
    // A new directory for each format, so that a file from the previous round cannot answer.
    TempDir dir;
    writeWholeFile(dir.file("igs21101.sp3"),
                   sp3Text(f.version, f.system, 2020, 6, 15, 900.0, 33, {{5, sat5}, {12, sat12}}));
    EphDll lib(4);
    lib.SetOrbitType(EphDll::kPreciseOrbits);
    lib.setOrbitPath(dir.path().c_str());
    for (const Probe& p : kProbes) {
      // For the UTC file the query is 18 s later than the label: its epoch 00:00:00 is 00:00:18 in
      // GPS time, while the orbit itself still starts at t = 0.
      expectAnalytic(lib, p.t, kWeek, kMonday + f.shift + p.t, p.posTol);
    }
    double st[7];
    EXPECT_EQ(lib.xsat7(12, Gps_Time(kWeek, kMonday + f.shift + 7200.0), st), 1);
    // Reading the orbits leaves no file open.
    EXPECT_EQ(trackedFileCount(), 0u);
  }
}

TEST(PreciseOrbits, SimulatorOrbitFileAcrossWeekEnd) {
  TempDir dir;
  // Starts four hours before the week ends, so half of the data lies in the next week.
  const double startSow = 604800.0 - 4 * 3600.0;
  writeWholeFile(dir.file("station.ORB"),
                 orbText(kWeek, startSow * 1000.0, 900.0, 33, {{5, sat5}, {12, sat12}}));
  EphDll lib(4);
  lib.SetOrbitType(1);
  lib.setOrbitPath(dir.path().c_str());
  for (const Probe& p : kProbes) {
    const double sow = startSow + p.t;
    // Past the end the week goes up and the seconds start again: 5 h after the start is 608400 s,
    // which becomes 3600 s of week 2111.
    const int week = sow >= 604800.0 ? kWeek + 1 : kWeek;
    expectAnalytic(lib, p.t, week, sow >= 604800.0 ? sow - 604800.0 : sow, p.posTol);
  }
}

void gappySat(double t, double pos[3], double& clock) {
  sat5(t, pos, clock);
  // Exact comparison works because the epochs are whole multiples of 900 s: these are the eleventh
  // and the twelfth.
  if (t == 9000.0) pos[0] = pos[1] = pos[2] = 0.0;   // missing position
  if (t == 9900.0) clock = 999999.999999e-6;         // missing clock
}

TEST(PreciseOrbits, NoStateOutsideDataOrType) {
  TempDir dir;
  writeWholeFile(dir.file("a.sp3"), sp3Text('c', "GPS", 2020, 6, 15, 900.0, 33, {{5, gappySat}}));
  writeWholeFile(dir.file("b.sp3"), "#aP2020  6 15\n*  2020  6 15  0  0  0.0\nPG07 1 2 3 4\n");
  // Epoch lines no clock can show start no epoch (the month once overflowed the day count).
  writeWholeFile(dir.file("c.sp3"), "#cP2020  6 15\n*  2020 873000012 15  0  0  0.0\nPG07 1 2 3 4\n"
                                    "*  2020  6 15 99  0  0.0\nPG07 1 2 3 4\n");
  writeWholeFile(dir.file("d.orb"), "*  -5 3600000\nPG07 1 2 3 4\n\n*  2110 nan\nPG07 1 2 3 4\n");
  // Good data under an extension that is not read, so satellite 9 must stay unknown.
  writeWholeFile(dir.file("notes.txt"), sp3Text('c', "GPS", 2020, 6, 15, 900.0, 33, {{9, sat5}}));
  EphDll lib(4);
  lib.setOrbitPath(dir.path().c_str());
  double st[7] = {};
  EXPECT_EQ(lib.xsat7(5, Gps_Time(kWeek, kMonday + 3600.0), st), 0);  // orbit type 4
  lib.SetOrbitType(1);
  struct Case { int sat; double t; int result; };
  // Both ends of the data are firm: 8 h is still answered, one second more is not, and nothing is
  // extrapolated. Satellite 7 appears only in the damaged files.
  const Case cases[] = {
      {5, 3600.0, 1},       {5, -1.0, 0},  {5, 8 * 3600.0, 1}, {5, 8 * 3600.0 + 1, 0},
      {7, 3600.0, 0},       {9, 3600.0, 0}, {12, 3600.0, 0},
      {5, 9000.0, 1},       {5, 9900.0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lib.xsat7(c.sat, Gps_Time(kWeek, kMonday + c.t), st), c.result) << c.sat << " " << c.t;
  }
  // Across the missing values the interpolants still follow the orbit.
  for (double t : {9000.0, 9900.0}) expectAnalytic(lib, t, kWeek, kMonday + t, 5e-3);
  // The type is looked at on each query, so changing it stops the answers even after successful
  // ones.
  lib.SetOrbitType(2);
  EXPECT_EQ(lib.xsat7(5, Gps_Time(kWeek, kMonday + 3600.0), st), 0);
}

}  // namespace
