// Fixed layouts of the copies the gateway makes of the three scenario structs. Scalar field k
// is the k-th double of an element; string fields point to zero-terminated copies.
#pragma once
#include <cstdint>

constexpr int simPositionFields = 10;
constexpr int simControlFields = 37;
constexpr int simControlScalars = 27;
constexpr int simControlMatrixRoom = 839;  // doubles for the matrix fields 28 to 36
constexpr int simStationFields = 65;
constexpr int simStationScalars = 63;

struct SimPosition {
  double field[simPositionFields];
};

struct SimControl {
  double scalar[simControlScalars];
  double matrix[simControlMatrixRoom];  // each matrix field in column order, one after another
  char* text;                           // field 37
};

struct SimStation {
  double field[simStationScalars];
  char* text[2];  // fields 64 and 65
};

// Element counts of the first and third struct, side by side: the simulator takes the pair.
struct SimCounts {
  uint32_t simPositionCount;
  uint32_t simStationCount;
};

// The copies of the current call (null when the call has no such struct).
extern SimPosition* simPosition;
extern SimControl* simControl;
extern SimStation* simStation;
extern SimCounts simCounts;

// Why the structs' fields do not have the shapes the simulator reads (empty when they do). The
// gateway notes it while copying; the run refuses such a scenario before it writes anything.
constexpr int scenarioShapeRefusalSize = 160;
extern char scenarioShapeRefusal[scenarioShapeRefusalSize];

// Set when the run dispatcher has started the simulator worker: the copies then belong to it.
extern uint8_t simThreadRunning;
