/*
 * Owns a scenario's records and fills them by field number, with setters that return the builder
 * so calls can be chained. The text pointers lead into its own strings, and the accessors hand out
 * its own storage, so the builder must outlive their use.
 */
#include "tests/support/scenario_builder.h"

#include <stdexcept>

namespace {

// Element counts of the control's matrix fields 28 to 36, one after another in the copy.
const int matrixSizes[] = {33, 33, 33, 33, 33, 33, 33, 3 * 32, 16 * 32};

// Sums the sizes of the fields before this one: field 30 starts at 33 + 33 = 66, field 36 at 7 *
// 33 + 96 = 327.
int matrixOffset(int field) {
  if (field < 28 || field > 36) throw std::out_of_range("not a matrix field");
  int offset = 0;
  for (int f = 28; f < field; ++f) offset += matrixSizes[f - 28];
  return offset;
}

}  // namespace

ScenarioBuilder::ScenarioBuilder(int rows, int stations)
    : positions_(static_cast<size_t>(rows)), stations_(static_cast<size_t>(stations)) {
  for (SimPosition& p : positions_) p = SimPosition{};
  for (SimStation& s : stations_) {
    s = SimStation{};
    // All stations point at the same two member strings.
    s.text[0] = &fileName_[0];
    s.text[1] = &unused_[0];
  }
  control_.text = &orbitPath_[0];
  counts_.simPositionCount = static_cast<uint32_t>(rows);
  counts_.simStationCount = static_cast<uint32_t>(stations);
  control(1, 1.0);   // sampleRate
  control(26, 1.0);  // randomSeed
}

ScenarioBuilder& ScenarioBuilder::position(int row, int field, double value) {
  positions_.at(static_cast<size_t>(row)).field[field - 1] = value;
  return *this;
}

ScenarioBuilder& ScenarioBuilder::control(int field, double value) {
  if (field < 1 || field > 27) throw std::out_of_range("not a scalar control field");
  control_.scalar[field - 1] = value;
  return *this;
}

ScenarioBuilder& ScenarioBuilder::controlMatrix(int field, int element, double value) {
  // Has to come first: it rejects a bad field number before matrixSizes is indexed with it.
  int offset = matrixOffset(field);
  if (element < 0 || element >= matrixSizes[field - 28]) throw std::out_of_range("element");
  control_.matrix[offset + element] = value;
  return *this;
}

ScenarioBuilder& ScenarioBuilder::station(int s, int field, double value) {
  if (field < 1 || field > 63) throw std::out_of_range("not a scalar station field");
  stations_.at(static_cast<size_t>(s)).field[field - 1] = value;
  return *this;
}
