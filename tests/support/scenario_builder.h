// Builds the gateway's copies of a scenario field by field number, as the host would fill them,
// for the simulator tests. Field numbers count from 1 in the structs' field order.
#pragma once
#include <string>
#include <vector>

#include "processor/front/scenario_copies.h"

class ScenarioBuilder {
 public:
  // A scenario the checks accept: rows positions, n stations, 1 Hz, seed 1, everything else 0.
  ScenarioBuilder(int rows, int stations);

  ScenarioBuilder& position(int row, int field, double value);
  ScenarioBuilder& control(int field, double value);  // scalar fields 1 to 27
  // Matrix fields 28 to 36: element from 0 in column order (row + rows * column).
  ScenarioBuilder& controlMatrix(int field, int element, double value);
  ScenarioBuilder& station(int s, int field, double value);  // scalar fields 1 to 63

  SimPosition* positions() { return positions_.empty() ? nullptr : positions_.data(); }
  SimControl* controlRecord() { return &control_; }
  SimStation* stations() { return stations_.empty() ? nullptr : stations_.data(); }
  SimCounts* counts() { return &counts_; }

 private:
  std::vector<SimPosition> positions_;
  SimControl control_{};
  std::vector<SimStation> stations_;
  SimCounts counts_{};
  std::string orbitPath_ = "orbits";
  std::string fileName_ = "station.dat";
  std::string unused_;
};
