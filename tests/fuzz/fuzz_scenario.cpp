// The scenario structs as the gateway copies them, from plain buffers: the shapes of every field
// (sparse and complex arrays among them) checked as the gateway checks them, the matrix fields
// copied at the places the gateway copies them to, then the copies' values as the simulator reads
// and checks them before a run. Bytes: shape bytes, then doubles for the copies.
#include <cstring>
#include <vector>

#include "processor/front/scenario_copies.h"
#include "simulator/scenario.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Reads the input in order; what runs out reads as zero.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  double value() {
    double v = 0.0;
    uint8_t bytes[sizeof v] = {};
    for (uint8_t& b : bytes) b = byte();
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct ShapeSource {
  const uint8_t* shapes;
  size_t count;
};

// Field shapes: a byte each; bits 0-1 rows 0, 1, 3, 16; bits 2-4 columns; bit 5 text; bit 6 a
// full real double; bit 7 sparse, or complex for text-less odd rows.
ScenarioFieldShape shapeOf(const void* source, size_t element, int field) {
  const ShapeSource& s = *static_cast<const ShapeSource*>(source);
  uint8_t b = s.count ? s.shapes[(element * 67 + field) % s.count] : 0x41;
  static const size_t rows[] = {0, 1, 3, 16};
  static const size_t columns[] = {1, 1, 0, 2, 32, 33, 11, 1};
  ScenarioFieldShape shape{rows[b & 3], columns[(b >> 2) & 7], (b & 0x40) != 0, (b & 0x20) != 0};
  shape.sparse = (b & 0x80) && !(b & 1);
  shape.complex = (b & 0x80) && (b & 1);
  return shape;
}

// The control's matrix fields copied at their places, as the gateway copies a fitting field.
void copyMatrices(Cursor& in, SimControl& control) {
  for (int field = simControlScalars + 1; field < simControlFields; ++field) {
    ScenarioMatrixPlace place = scenarioMatrixPlace(field);
    if (place.offset < 0 || place.offset + place.elements > simControlMatrixRoom) __builtin_trap();
    int given = in.byte() % 4;  // doubles given, the rest stay 0
    for (int k = 0; k < place.elements && k < given * 8; ++k)
      control.matrix[place.offset + k] = in.value();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzSetUp();
  Cursor in(data, size);
  uint8_t shapeCount = in.byte();
  std::vector<uint8_t> shapes;
  for (int k = 0; k < shapeCount; ++k) shapes.push_back(in.byte());
  ShapeSource source{shapes.data(), shapes.size()};
  size_t positionCount = in.byte() % 4;
  size_t stationCount = in.byte() % 4;
  for (int ordinal = 0; ordinal < 3; ++ordinal) {
    size_t elements = ordinal == 0 ? positionCount : ordinal == 1 ? 1 : stationCount;
    scenarioStructRefusal(ordinal, elements, shapeOf, &source);
  }
  std::vector<SimPosition> positions(positionCount);
  for (SimPosition& p : positions)
    for (double& v : p.field) v = in.value();
  SimControl control{};
  for (double& v : control.scalar) v = in.value();
  copyMatrices(in, control);
  char text[] = "orbits";
  control.text = text;
  std::vector<SimStation> stations(stationCount);
  char name[] = "station.dat";
  for (SimStation& s : stations) {
    for (double& v : s.field) v = in.value();
    s.text[0] = name;
    s.text[1] = name;
  }
  SimCounts counts{static_cast<uint32_t>(positionCount), static_cast<uint32_t>(stationCount)};
  bool accepted = checkScenario(positions.empty() ? nullptr : positions.data(), &control,
                                stations.empty() ? nullptr : stations.data(), &counts);
  if (!accepted) return 0;
  readScenarioControl(control);
  for (const SimPosition& p : positions) readScenarioPosition(p);
  for (const SimStation& s : stations) readScenarioStation(s);
  return 0;
}
