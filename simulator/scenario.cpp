/*
 * Turns the numbered doubles and strings of the position, control and station copies into named
 * values, and refuses input that a run could not use. Two kinds of check stand side by side: the
 * shape checks look at the arrays as the caller holds them, field by field, while checkScenario
 * looks at the values in the copies. The readers refuse nothing; they bound, truncate or pass on
 * what they find, so the value check has to come before a run. Both kinds of check give null for a
 * fit and a message otherwise. Formatted messages share one static buffer, so a message must be
 * used before the next refusal is built.
 */
#include "simulator/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "h/gnss_constants.h"
#include "platform/console.h"

namespace {

// Positions of the values in the copies (index = field number - 1).
namespace position {
// Index 1, field 2 of a row, is not read here, so x starts at 2.
constexpr int timeOfWeek = 0, x = 2, y = 3, z = 4, latitude = 5, longitude = 6, height = 7;
}

namespace control {
// These indices cover fields 1 to 27, with 10 to 12 not read here. The matrix fields follow
// directly, which is why field 28 is entry 0 of matrixFields.
constexpr int sampleRate = 0, duration = 1, elevationMask = 2, ephemerisTimeOffset = 3,
              orbitType = 4, useOrbitPath = 5, noBroadcastEphemeris = 6, gpsWeek = 7,
              obstructionCount = 8, slipWindowCount = 9, outputMode = 13, l1AltCodeSwitch = 14,
              l2AltCodeSwitch = 15, gpsL5Switch = 16, galileoSwitch = 17, system5Switch = 18,
              glonassSwitch = 19, troposphereOff = 20, ionosphereOff = 21, fixedCn0L1 = 22,
              fixedCn0L2 = 23, fixedCn0L5 = 24, randomSeed = 25, l2PhaseNoiseCorrelation = 26;
}

// The matrix fields 28 to 36 in the run of doubles: element counts, rows where the shape counts.
struct MatrixField {
  const char* name;
  int rows;  // 0: any shape of `elements` elements
  int elements;
};
// The order is the field order and also the storage order: a field's number selects its entry, and
// its offset is the sum of the element counts before it. Moving an entry changes both.
constexpr MatrixField matrixFields[] = {
    {"l1AltCode", 0, simSatelliteSlots},     {"l2AltCode", 0, simSatelliteSlots},
    {"gpsL5Enable", 0, simSatelliteSlots},   {"excludeGps", 0, simSatelliteSlots},
    {"excludeGlonass", 0, simSatelliteSlots}, {"excludeGalileo", 0, simSatelliteSlots},
    {"excludeSystem5", 0, simSatelliteSlots}, {"obstructionWindows", 3, 3 * simMaxWindows},
    {"slipWindows", 16, 16 * simMaxWindows},
};
constexpr int matrixFieldCount = sizeof matrixFields / sizeof matrixFields[0];
// The seven per-satellite arrays come first, 7 * 33 = 231 doubles, so the obstruction windows
// start at 231 and the slip windows at 231 + 96 = 327.
constexpr int obstructionStart = 7 * simSatelliteSlots;
constexpr int slipStart = obstructionStart + 3 * simMaxWindows;
// Stops the build when the offsets used by the readers no longer fill the matrix run exactly: 327
// + 16 * 32 = 839 doubles.
static_assert(slipStart + 16 * simMaxWindows == simControlMatrixRoom, "matrix run layout");

namespace station {
// The noise blocks leave no gap: 6 groups of 3 from 15 end at 33, where 6 groups of 4 begin and
// end at 57, the outage probability. glonassCodeBias and cn0Offset are the first of three values,
// one per band.
constexpr int x = 0, y = 1, z = 2, latitude = 3, longitude = 4, height = 5, antennaNumber = 6,
              receiverClock = 7, streamPort = 9, troposphereScale = 10, ionosphereScale = 11,
              glonassCodeBias = 12, white = 15, gaussMarkov = 33, outageProbability = 57,
              outageMinDuration = 58, outageMaxDuration = 59, cn0Offset = 60;
}

// The parameter groups stand as L1 code, L1 phase, L2 code, L2 phase, L5 code, L5 phase.
int noiseGroup(int kind) { return (kind % 3) * 2 + kind / 3; }

// NaN needs its own test because NaN != 0 is true and would switch on. 0.9 truncates to 0 and is
// off; -1 is on.
bool switchOn(double value) { return !std::isnan(value) && std::trunc(value) != 0; }

// Holds only for fields 0 to 6, which all have the same length; the window fields have their own
// start offsets.
const double* matrixStart(const SimControl& c, int field) {
  return c.matrix + field * simSatelliteSlots;
}

ObstructionWindow readObstruction(const double* column) {
  return {column[0], column[1], column[2]};
}

SlipWindow readSlipWindow(const double* column) {
  SlipWindow w;
  w.azimuthFrom = column[0];
  w.azimuthTo = column[1];
  w.elevation = column[2];
  w.effects.phaseNoiseScale = column[3];
  w.effects.phaseTimeScale = column[4];
  w.effects.codeNoiseScale = column[5];
  w.effects.codeTimeScale = column[6];
  // Band 1 takes values 10, 11 and 12; band 2 ends at 15, the last value of the 16-value column.
  for (int b = 0; b < 3; ++b) {
    w.effects.band[b] = {column[7 + 3 * b], column[8 + 3 * b], column[9 + 3 * b]};
  }
  return w;
}

// Refusal lines are built here; one call at a time, on the thread that checks.
char refusal[160];

// Text beyond the buffer is cut off. The returned pointer stays valid, but its text changes with
// the next call.
template <typename... Args>
const char* refuse(const char* format, Args... args) {
  std::snprintf(refusal, sizeof refusal, format, args...);
  return refusal;
}

bool countWithin(double value, int high) {
  if (!std::isfinite(value)) return false;
  double truncated = std::trunc(value);
  return truncated >= 0 && truncated <= high;
}

// The run must end in a bounded time: at most 100 epochs a second, and in a static run at most a
// week of them, and never more than maxRunEpochs epochs. (A trajectory run has one epoch per
// position row and does not read the duration.)
constexpr double maxSampleRate = 100.0;               // Hz
constexpr double maxDuration = gnss::secondsPerWeek;  // s
constexpr double maxRunEpochs = 10000000.0;

// Expects a rate already known to be above 0; only its upper bound and finiteness are tested here.
const char* runLengthRefusal(double rate, double duration, uint32_t rows) {
  if (!std::isfinite(rate) || rate > maxSampleRate) {
    return refuse("sampleRate %g, it must be finite and at most %g Hz", rate, maxSampleRate);
  }
  // Returns before the duration is looked at, so a trajectory run is accepted with any value
  // there, even NaN.
  if (rows > 1) {
    if (rows <= maxRunEpochs) return nullptr;
    return refuse("%u position rows, at most %.0f epochs are possible", static_cast<unsigned>(rows),
                  maxRunEpochs);
  }
  if (!std::isfinite(duration) || duration > maxDuration) {
    return refuse("duration %g, it must be finite and at most %g s (one week)", duration,
                  maxDuration);
  }
  // Both ends of the run count: 10 s at 1 Hz gives 11 epochs. A negative duration counts as 0 and
  // gives one epoch. The rate and duration limits do not suffice alone, since a week at 100 Hz
  // would give 60,480,001 epochs.
  double epochs = std::floor(std::max(duration, 0.0) * rate) + 1;
  if (epochs <= maxRunEpochs) return nullptr;
  return refuse("duration %g s at sampleRate %g Hz gives %.0f epochs, at most %.0f are possible",
                duration, rate, epochs, maxRunEpochs);
}

const char* scenarioRefusal(const SimPosition* positions, const SimControl* c,
                            const SimStation* stations, const SimCounts* counts) {
  // The pointer tests come first because everything below reads through them. A null station list
  // is treated as zero stations and refused by the range test.
  if (!positions || !counts || counts->simPositionCount == 0) return "no position rows";
  if (!c) return "no control record";
  uint32_t n = stations ? counts->simStationCount : 0;
  if (n < 1 || n > simMaxStations) {
    return refuse("%u stations, 1 to %d are possible", static_cast<unsigned>(n), simMaxStations);
  }
  double rate = c->scalar[control::sampleRate];
  // Written as a negated comparison so that NaN is refused too; the elevation mask test below does
  // the same.
  if (!(rate > 0)) return refuse("sampleRate %g, it must be above 0", rate);
  if (const char* why = runLengthRefusal(rate, c->scalar[control::duration],
                                         counts->simPositionCount)) {
    return why;
  }
  double start = readScenarioPosition(positions[0]).timeOfWeek;
  // Only a single-row run is tested, and only its first row; time values in a longer position list
  // are not examined here.
  if (counts->simPositionCount == 1 && !std::isfinite(start)) {
    return refuse("timeOfWeek %g, a static run must start at a finite time", start);
  }
  double mask = c->scalar[control::elevationMask];
  if (!(mask >= 0)) return refuse("elevationMask %g, it must not be negative", mask);
  double obstructions = c->scalar[control::obstructionCount];
  // The reader would silently bound a count of 40 to 32; refusing it here keeps windows from being
  // dropped unnoticed.
  if (!countWithin(obstructions, simMaxWindows)) {
    return refuse("obstructionCount %g, 0 to %d are possible", obstructions, simMaxWindows);
  }
  double slips = c->scalar[control::slipWindowCount];
  if (!countWithin(slips, simMaxWindows)) {
    return refuse("slipWindowCount %g, 0 to %d are possible", slips, simMaxWindows);
  }
  double mode = c->scalar[control::outputMode];
  if (!countWithin(mode, 7)) return refuse("outputMode %g, 0 to 7 are possible", mode);
  return nullptr;
}

// Indexed by struct ordinal: 0 position, 1 control, 2 station. Callers must check the ordinal
// first, as they must for structName.
constexpr int fieldCounts[] = {simPositionFields, simControlFields, simStationFields};

const char* structName(int ordinal) {
  static const char* const names[] = {"position", "control", "station"};
  return names[ordinal];
}

// The control's last field is its one string; in a station every field after the scalars is a
// string.
bool isStringField(int ordinal, int field) {
  return (ordinal == 1 && field == simControlFields) || (ordinal == 2 && field > simStationScalars);
}

}  // namespace

uint16_t scenarioLow16(double value) {
  if (!std::isfinite(value)) return 0;
  // Reducing first keeps the integer cast in range, as casting a double too large for int32_t is
  // undefined. 70000 gives 4464, and -1 stays -1, which the mask turns into 65535.
  double low = std::fmod(std::trunc(value), 65536.0);  // exact for every finite double
  return static_cast<uint16_t>(static_cast<int32_t>(low) & 0xFFFF);
}

int scenarioTruncated(double value, int low, int high) {
  // Both bounds are tested before the cast, so the cast cannot overflow: infinity gives high,
  // minus infinity gives low.
  if (!(value > low)) return low;  // NaN too
  if (value >= high) return high;
  return static_cast<int>(std::trunc(value));
}

ScenarioPosition readScenarioPosition(const SimPosition& row) {
  const double* f = row.field;
  return {f[position::timeOfWeek], f[position::x],         f[position::y], f[position::z],
          f[position::latitude],   f[position::longitude], f[position::height]};
}

ScenarioControl readScenarioControl(const SimControl& c) {
  const double* f = c.scalar;
  ScenarioControl r;
  r.sampleRate = f[control::sampleRate];
  r.duration = f[control::duration];
  r.elevationMask = f[control::elevationMask];
  r.ephemerisTimeOffset = f[control::ephemerisTimeOffset];
  r.orbitType = scenarioLow16(f[control::orbitType]);
  r.useOrbitPath = switchOn(f[control::useOrbitPath]);
  r.noBroadcastEphemeris = switchOn(f[control::noBroadcastEphemeris]);
  r.gpsWeek = f[control::gpsWeek];
  // Truncates the same way as countWithin, so a count that passed checkScenario is read unchanged.
  r.obstructionCount = scenarioTruncated(f[control::obstructionCount], 0, simMaxWindows);
  r.slipWindowCount = scenarioTruncated(f[control::slipWindowCount], 0, simMaxWindows);
  r.outputMode = scenarioTruncated(f[control::outputMode], 0, 7);
  r.l1AltCodeSwitch = switchOn(f[control::l1AltCodeSwitch]);
  r.l2AltCodeSwitch = switchOn(f[control::l2AltCodeSwitch]);
  r.gpsL5Switch = switchOn(f[control::gpsL5Switch]);
  r.galileoSwitch = switchOn(f[control::galileoSwitch]);
  r.system5Switch = switchOn(f[control::system5Switch]);
  r.glonassSwitch = switchOn(f[control::glonassSwitch]);
  r.troposphereOff = switchOn(f[control::troposphereOff]);
  r.ionosphereOff = switchOn(f[control::ionosphereOff]);
  r.fixedCn0L1 = f[control::fixedCn0L1];
  r.fixedCn0L2 = f[control::fixedCn0L2];
  r.fixedCn0L5 = f[control::fixedCn0L5];
  r.randomSeed = scenarioLow16(f[control::randomSeed]);
  r.l2PhaseNoiseCorrelation = f[control::l2PhaseNoiseCorrelation];
  // These pointers, like orbitPath below, point into the caller's record, which must outlive the
  // result. The windows are copied by value.
  r.l1AltCode = matrixStart(c, 0);
  r.l2AltCode = matrixStart(c, 1);
  r.gpsL5Enable = matrixStart(c, 2);
  r.excludeGps = matrixStart(c, 3);
  r.excludeGlonass = matrixStart(c, 4);
  r.excludeGalileo = matrixStart(c, 5);
  r.excludeSystem5 = matrixStart(c, 6);
  // Reads all 32 windows whatever the counts say; users must stop at obstructionCount and
  // slipWindowCount.
  for (int w = 0; w < simMaxWindows; ++w) {
    r.obstructionWindows[w] = readObstruction(c.matrix + obstructionStart + 3 * w);
    r.slipWindows[w] = readSlipWindow(c.matrix + slipStart + 16 * w);
  }
  r.orbitPath = c.text;
  return r;
}

WhiteNoiseParams stationWhiteNoise(const SimStation& s, int kind) {
  // Kinds are ordered code first, then phase, but storage alternates by band. Kind 4, L2 phase,
  // maps to group 1 * 2 + 1 = 3 and so starts at index 15 + 9 = 24. A kind outside 0 to 5 would
  // read other fields.
  const double* g = s.field + station::white + 3 * noiseGroup(kind);
  return {g[0], g[1], g[2]};
}

GaussMarkovParams stationGaussMarkov(const SimStation& s, int kind) {
  // Kind 5, L5 phase, is group 5 and takes indices 53 to 56, the last before the outage values.
  const double* g = s.field + station::gaussMarkov + 4 * noiseGroup(kind);
  return {g[0], g[1], g[2], g[3]};
}

ScenarioStation readScenarioStation(const SimStation& s) {
  const double* f = s.field;
  ScenarioStation r;
  r.x = f[station::x];
  r.y = f[station::y];
  r.z = f[station::z];
  r.latitude = f[station::latitude];
  r.longitude = f[station::longitude];
  r.height = f[station::height];
  r.antennaNumber = stationAntennaNumber(s);
  r.receiverClock = f[station::receiverClock];
  r.streamPort = f[station::streamPort];
  r.troposphereScale = f[station::troposphereScale];
  r.ionosphereScale = f[station::ionosphereScale];
  for (int b = 0; b < 3; ++b) {
    r.glonassCodeBias[b] = f[station::glonassCodeBias + b];
    r.cn0Offset[b] = f[station::cn0Offset + b];
  }
  for (int kind = 0; kind < simObservableKinds; ++kind) {
    r.white[kind] = stationWhiteNoise(s, kind);
    r.gaussMarkov[kind] = stationGaussMarkov(s, kind);
  }
  r.outageProbability = stationOutageProbability(s);
  r.outageMinDuration = stationOutageMinDuration(s);
  r.outageMaxDuration = stationOutageMaxDuration(s);
  // Points into the station's own text, so the station copy must outlive the result.
  r.outputFileName = s.text[0];
  return r;
}

double controlSampleRate(const SimControl& c) { return c.scalar[control::sampleRate]; }
uint16_t controlRandomSeed(const SimControl& c) {
  return scenarioLow16(c.scalar[control::randomSeed]);
}
double stationOutageProbability(const SimStation& s) {
  return s.field[station::outageProbability];
}
double stationOutageMinDuration(const SimStation& s) {
  return s.field[station::outageMinDuration];
}
double stationOutageMaxDuration(const SimStation& s) {
  return s.field[station::outageMaxDuration];
}
uint16_t stationAntennaNumber(const SimStation& s) {
  return scenarioLow16(s.field[station::antennaNumber]);
}

bool checkScenario(const SimPosition* positions, const SimControl* control,
                   const SimStation* stations, const SimCounts* counts) {
  const char* why = scenarioRefusal(positions, control, stations, counts);
  if (!why) return true;
  consolePrintf("Simulation scenario refused: %s\n", why);
  return false;
}

const char* scenarioFieldRefusal(int ordinal, int field, const ScenarioFieldShape& shape) {
  if (ordinal < 0 || ordinal > 2) return "Sim structure is not a scenario structure";
  if (field < 1 || field > fieldCounts[ordinal]) {
    return refuse("Sim %s structure has no field %d", structName(ordinal), field);
  }
  // String fields are settled here and never reach the sparse and complex tests. Zero rows are
  // accepted, so an empty character array passes.
  if (isStringField(ordinal, field)) {
    if (shape.text && shape.rows <= 1) return nullptr;
    return refuse("Sim %s structure field %d must be a character row", structName(ordinal), field);
  }
  // Field 28 gives 0 and field 36 gives 8. Control scalars come out negative, and the other
  // structs get -1, so neither counts as a matrix.
  const int matrix = ordinal == 1 ? field - simControlScalars - 1 : -1;
  const bool isMatrix = matrix >= 0 && matrix < matrixFieldCount;
  char label[64];
  std::snprintf(label, sizeof label, "Sim %s structure field %d", structName(ordinal), field);
  if (isMatrix) {
    std::snprintf(label, sizeof label, "Sim control structure field %d (%s)", field,
                  matrixFields[matrix].name);
  }
  if (shape.sparse) return refuse("%s must not be sparse", label);
  if (shape.complex) return refuse("%s must be real", label);
  // A scalar field reads as its first element, 0 when it is empty or not numeric.
  if (!isMatrix) return nullptr;
  const MatrixField& m = matrixFields[matrix];
  const size_t elements = shape.rows * shape.columns;
  // Comes before the class test, so an empty array of any class passes.
  if (elements == 0) return nullptr;  // reads as zeros
  if (!shape.realDouble) return refuse("%s must be double", label);
  // With rows 0 the orientation is free: 1 x 33 and 33 x 1 both fit. Windows stand one per column,
  // so a 32 x 16 slip matrix is refused although it has the right 512 elements.
  const bool fits = elements == static_cast<size_t>(m.elements) &&
                    (!m.rows || shape.rows == static_cast<size_t>(m.rows));
  if (fits) return nullptr;
  if (m.rows) return refuse("%s must be %d x %d", label, m.rows, m.elements / m.rows);
  return refuse("%s must have %d elements", label, m.elements);
}

// Adds up the element counts before the field: field 35 gives offset 231 with 96 elements, field
// 36 gives 327 with 512. An unmatched field runs off the loop, and the sum is discarded.
ScenarioMatrixPlace scenarioMatrixPlace(int field) {
  ScenarioMatrixPlace place{0, 0};
  for (int k = 0; k < matrixFieldCount; ++k) {
    if (k == field - simControlScalars - 1) {
      place.elements = matrixFields[k].elements;
      return place;
    }
    place.offset += matrixFields[k].elements;
  }
  return ScenarioMatrixPlace{0, 0};
}

// Stops at the first misfit, going through the fields of one element before the next. With no
// elements shapeOf is not called and the struct passes.
const char* scenarioStructRefusal(int ordinal, size_t elements, ScenarioFieldShapeOf shapeOf,
                                  const void* source) {
  if (ordinal < 0 || ordinal > 2) return "Sim structure is not a scenario structure";
  for (size_t element = 0; element < elements; ++element) {
    for (int field = 1; field <= fieldCounts[ordinal]; ++field) {
      const char* why = scenarioFieldRefusal(ordinal, field, shapeOf(source, element, field));
      if (why) return why;
    }
  }
  return nullptr;
}
