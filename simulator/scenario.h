// The scenario of a simulation read by name from the gateway's copies. The simulator reads every
// value by its position in the copy; these readers hold those positions in one place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "processor/front/scenario_copies.h"

constexpr int simMaxStations = 50;
constexpr int simMaxWindows = 32;
constexpr int simSatelliteSlots = 33;  // elements of the per-satellite arrays; element 0 unused
constexpr int simObservableKinds = 6;  // 0-2 L1, L2, L5 code (m); 3-5 L1, L2, L5 phase (cycles)

// A value truncated toward zero, its low 16 bits; 0 for NaN and infinities.
uint16_t scenarioLow16(double value);
// A switch or count truncated toward zero, bounded to [low, high] (NaN reads as low).
int scenarioTruncated(double value, int low, int high);

// One row of the position list.
struct ScenarioPosition {
  double timeOfWeek;  // s of GPS week
  double x, y, z;     // m, ECEF of the last station
  double latitude;    // degrees (trajectory runs)
  double longitude;   // degrees (trajectory runs)
  double height;      // m, ellipsoidal
};
ScenarioPosition readScenarioPosition(const SimPosition& row);

struct ObstructionWindow {
  double azimuthFrom, azimuthTo;  // degrees; "to" below "from" wraps through north
  double elevation;               // degrees: the sky below it is blocked
};

// A slip event of one band: probability per epoch (percent), durations (s).
struct SlipEvent {
  double probability, minDuration, maxDuration;
};

// Values 4 to 16 of a slip-window column: what the window does to the noise and the slips.
struct SlipWindowEffects {
  double phaseNoiseScale, phaseTimeScale;  // Gauss-Markov sigma and correlation time, phase kinds
  double codeNoiseScale, codeTimeScale;    // the same for the code kinds
  SlipEvent band[3];                       // L1, L2, L5
};

struct SlipWindow {
  double azimuthFrom, azimuthTo;  // degrees
  double elevation;               // degrees: the window applies below it
  SlipWindowEffects effects;
};

// The control record. Switches are on when their value truncates to non-zero.
struct ScenarioControl {
  double sampleRate;  // Hz
  double duration;    // s, static runs
  double elevationMask;  // degrees
  double ephemerisTimeOffset;  // s
  uint16_t orbitType;
  bool useOrbitPath;
  bool noBroadcastEphemeris;
  double gpsWeek;
  int obstructionCount;  // bounded to 0..32
  int slipWindowCount;   // bounded to 0..32
  int outputMode;        // bounded to 0..7
  bool l1AltCodeSwitch, l2AltCodeSwitch, gpsL5Switch;
  bool galileoSwitch, system5Switch, glonassSwitch;
  bool troposphereOff, ionosphereOff;
  double fixedCn0L1, fixedCn0L2, fixedCn0L5;  // dB-Hz; 0: modelled
  uint16_t randomSeed;
  double l2PhaseNoiseCorrelation;
  const double* l1AltCode;  // each of these seven: 33 elements in the copy, element 0 unused
  const double* l2AltCode;
  const double* gpsL5Enable;
  const double* excludeGps;
  const double* excludeGlonass;
  const double* excludeGalileo;
  const double* excludeSystem5;
  ObstructionWindow obstructionWindows[simMaxWindows];
  SlipWindow slipWindows[simMaxWindows];
  const char* orbitPath;
};
ScenarioControl readScenarioControl(const SimControl& control);

struct WhiteNoiseParams {
  double sigma0, elevationFactor, elevationKnee;  // knee in degrees
};
struct GaussMarkovParams {
  double sigma0, correlationTime, elevationFactor, elevationKnee;  // time in s, knee in degrees
};

// One station. Noise groups are indexed by observable kind (see simObservableKinds).
struct ScenarioStation {
  double x, y, z;  // m, ECEF (static stations)
  double latitude, longitude;  // degrees
  double height;   // m, ellipsoidal
  uint16_t antennaNumber;  // 0: no antenna correction
  double receiverClock;    // s
  double streamPort;       // negative: no stream
  double troposphereScale, ionosphereScale;
  double glonassCodeBias[3];  // m, L1, L2, L5
  WhiteNoiseParams white[simObservableKinds];
  GaussMarkovParams gaussMarkov[simObservableKinds];
  double outageProbability;  // percent per epoch
  double outageMinDuration, outageMaxDuration;  // s
  double cn0Offset[3];  // dB, L1, L2, L5
  const char* outputFileName;  // empty: no file
};
ScenarioStation readScenarioStation(const SimStation& station);

// The noise parameters of one observable kind, read in place.
WhiteNoiseParams stationWhiteNoise(const SimStation& station, int kind);
GaussMarkovParams stationGaussMarkov(const SimStation& station, int kind);

// Scalars the error models read in place.
double controlSampleRate(const SimControl& control);
uint16_t controlRandomSeed(const SimControl& control);
double stationOutageProbability(const SimStation& station);
double stationOutageMinDuration(const SimStation& station);
double stationOutageMaxDuration(const SimStation& station);
uint16_t stationAntennaNumber(const SimStation& station);

// Checks the scenario before a run: a position list, a control record, 1 to 50 stations, a
// positive sample rate, window counts 0 to 32, a non-negative elevation mask and an output mode
// 0 to 7. A refused scenario prints one line and gives false.
bool checkScenario(const SimPosition* positions, const SimControl* control,
                   const SimStation* stations, const SimCounts* counts);

// Shape check of one field of a scenario struct as the caller found it: struct ordinal 0
// (positions), 1 (control), 2 (stations), field number from 1. A scalar field reads as its first
// element, of any numeric, logical or character class (0 when empty or of another class); the
// control's matrix
// fields are empty (zeros) or full real doubles of their fixed sizes; string fields are
// character rows. Sparse and complex arrays are refused in every numeric field. Gives null when
// the field fits, else the line telling why, naming the field.
struct ScenarioFieldShape {
  size_t rows, columns;
  bool realDouble;  // full, real, double
  bool text;
  bool sparse = false;
  bool complex = false;
};
const char* scenarioFieldRefusal(int structOrdinal, int field, const ScenarioFieldShape& shape);

// Where control matrix field `field` (28 to 36) stands in SimControl::matrix: its first double
// and its element count ({0, 0} for any other field).
struct ScenarioMatrixPlace {
  int offset, elements;
};
ScenarioMatrixPlace scenarioMatrixPlace(int field);

// The same check over every element and field of one struct: shapeOf gives the shape of field
// `field` (from 1) of element `element` of `source`. Gives null when all fit, else the first
// refusal line.
using ScenarioFieldShapeOf = ScenarioFieldShape (*)(const void* source, size_t element, int field);
const char* scenarioStructRefusal(int structOrdinal, size_t elements, ScenarioFieldShapeOf shapeOf,
                                  const void* source);
