// Precise-orbit library: satellite positions, velocities and clocks from orbit files.
//
// Orbit type 1 reads every file of the orbit folder (the current directory unless one is set)
// whose name ends in ".sp3" or ".orb", in either case, the first time a state is asked for after
// the type or the folder was set. Other orbit types give no state.
//
// ".sp3" files: SP3-c or SP3-d ("#c" or "#d" first line). The time system of the first "%c"
// line is honoured (GPS and GAL as they stand, TAI, UTC and GLO converted to GPS time). Only
// GPS satellites ("G" or blank) are kept; position records with X = Y = Z = 0 and clocks of
// 999999 us or more are missing values. Velocity records are not used.
//
// ".orb" files, the simulator's own orbit files (text, one block per epoch):
//   "*  <week> <milliseconds>"          GPS week and time of week in ms (may run past a week)
//   "PGnn<X><Y><Z><clock>..."          one line per satellite: "PG", the satellite number in
//                                        two columns, then four 14-column fields: X, Y, Z in km
//                                        and the satellite clock in microseconds; anything after
//                                        column 60 is ignored
//   ""                                  a blank line ends the block
// The satellite lines are those of an SP3 position record, so one reader serves both.
//
// A state at time t: positions by Lagrange interpolation over the 10 epochs of the satellite
// nearest t (fewer when the satellite has fewer), velocities by differentiating that
// interpolant, the clock by linear interpolation between the epochs with clocks around t. t must
// lie within the satellite's first and last epoch, and within kMaxGap of an epoch on each side.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "h/gps_time.h"

class EphDll {
 public:
  explicit EphDll(int orbitType);
  ~EphDll();
  EphDll(const EphDll&) = delete;
  EphDll& operator=(const EphDll&) = delete;

  void SetOrbitType(int type);
  void setOrbitPath(const char* path);

  // state[0..2] Earth-fixed position (m), state[3..5] velocity (m/s), state[6] satellite clock
  // error (s) of GPS satellite number sat at t. Non-zero when a state was written.
  int xsat7(int sat, const Gps_Time& t, double state[7]);

  static const int kPreciseOrbits = 1;
  static constexpr double kMaxGap = 3600.0;  // s between t and the neighbouring epochs

  struct Sample {
    double t;     // seconds from the base day
    double v[3];  // position (m), or the clock (s) in v[0]
  };
  struct Series {
    std::vector<Sample> positions;
    std::vector<Sample> clocks;
  };

 private:
  void Load();
  void ReadFile(const std::string& path, bool orbFile);
  void AddLine(const char* line, double epoch);

  int orbitType;
  std::string folder = ".";
  bool loaded = false;
  long baseDay = -1;  // day since the GPS origin that node times count from
  std::map<int, Series> series;  // by GPS satellite number
};
