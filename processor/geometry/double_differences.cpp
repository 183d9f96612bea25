/*
 * Forms single and double differences of phase, code and range from observation records, and
 * subtracts the modelled range to give residuals. Phase and code are picked by type, differenced,
 * and corrected for antenna phase centres and ambiguities; the range side uses the station
 * positions and clocks of the current epochs, so the cursors must stand on the epochs the records
 * belong to. Phase falls as range grows here, so phase models take station 1 minus station 2 while
 * code models take station 2 minus station 1. A half-cycle state is kept between calls of
 * sdRangeCycles.
 */
#include "processor/geometry/double_differences.h"

#include <cmath>
#include <limits>

#include "h/gnss_constants.h"
#include "processor/geometry/signals.h"
#include "processor/survey/station_antennas.h"


namespace {

// Marks a type that has no value; it passes through the later sums, so a residual built on it is
// NaN too.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Half cycles to add for odd channels, from -2 to 2. It holds its value until refreshHalfCycle or
// resetHalfCycleState runs, so calls without an update use the last state.
int8_t halfCycleState = 0;

enum Column { columnL1 = 0, columnL2 = 1, columnNone = -1 };

// Antenna column of the phase and of the code of each type.
Column phaseColumn(uint16_t type) {
  switch (type) {
    case obsTypeL1: case obsTypeL5: case obsTypeGalE5: return columnL1;
    case obsTypeL2: case obsTypeL2C: return columnL2;
    default: return columnNone;
  }
}

// Differs from phaseColumn only for obsTypeGalE5, whose code takes the L2 column and whose phase
// takes the L1 column.
Column codeColumn(uint16_t type) {
  switch (type) {
    case obsTypeL1: case obsTypeL5: return columnL1;
    case obsTypeL2: case obsTypeL2C: case obsTypeGalE5: return columnL2;
    default: return columnNone;
  }
}

// Phase-centre correction (m) of a record at station 1 or 2 in a column.
double antennaCorrection(int station, const SatObs* sat, Column column) {
  double l1 = 0.0, l2 = 0.0;
  const double el = elevationRadians(*sat);
  if (station == 1) station1AntennaCorrection(el, 0.0, &l1, &l2);
  else station2AntennaCorrection(el, 0.0, &l1, &l2);
  // columnNone would fall through to the L2 value, so the callers rule it out first.
  return column == columnL1 ? l1 : l2;
}

// Correction of j minus that of r at one station, in a column.
double pairCorrection(int station, const SatObs* r, const SatObs* j, Column column) {
  return antennaCorrection(station, j, column) - antennaCorrection(station, r, column);
}

// The phase a type reads (cycles); NaN for a type without one.
double phaseOf(const SatObs* s, uint16_t type, uint8_t pFlag) {
  // pFlag matters for L1 alone; the wide lane is built from l1Phase whatever the flag says.
  switch (type) {
    case obsTypeL1: return pFlag == 1 ? s->l1PPhase : s->l1Phase;
    case obsTypeL2: return s->l2Phase;
    case obsTypeWideLane: return s->l1Phase - s->l2Phase;
    case obsTypeL5: return s->l5Phase;
    case obsTypeL2C: case obsTypeGalE5: return s->l2cPhase;
    default: return kNaN;
  }
}

// The code a type reads (m); NaN for a type without one.
double codeOf(const SatObs* s, uint16_t type, uint8_t pFlag) {
  // Codes other than L1 are stored as offsets from l1Code, so l1Code is added back even when pFlag
  // selects the P code for L1.
  switch (type) {
    case obsTypeL1: return pFlag == 1 ? s->l1PCode : s->l1Code;
    case obsTypeL2: return s->l1Code + s->l2CodeOffset;
    case obsTypeWideLane: return narrowLaneCode(*s);
    case obsTypeL5: return s->l1Code + s->l5CodeOffset;
    case obsTypeL2C: case obsTypeGalE5: return s->l1Code + s->l2cCodeOffset;
    default: return kNaN;
  }
}

double ambiguityOf(const double* ambiguities, const SatObs* s) {
  // An unknown satellite reads entry 0, which stays 0, and so gets no ambiguity.
  return ambiguities[ambiguityIndex(s)];
}

double wavelength(const SatObs* s, uint16_t band) { return signalConstant(signalWavelength, *s, band); }

bool isGlonass(const SatObs* s) { return s->system == satSystemGlonass; }

double ddPhaseGlonass(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                      const double* ambiguities, uint16_t type, uint8_t pFlag) {
  if (type != obsTypeL1 && type != obsTypeL2) return kNaN;
  const Column column = phaseColumn(type);
  // Each satellite's single difference loses its ambiguity in cycles and is scaled by its own
  // wavelength before the two are subtracted; with unequal wavelengths a difference in cycles
  // would not cancel the receivers' clocks.
  const double sdJ = phaseOf(j2, type, pFlag) - phaseOf(j1, type, pFlag);
  const double sdR = phaseOf(r2, type, pFlag) - phaseOf(r1, type, pFlag);
  return (sdJ - ambiguityOf(ambiguities, j1)) * wavelength(j1, type) -
         (sdR - ambiguityOf(ambiguities, r1)) * wavelength(r1, type) +
         pairCorrection(1, r1, j1, column) - pairCorrection(2, r2, j2, column);
}

// Antenna term in cycles: A1 - A2 with each record's correction over its L1 or L2 wavelength.
double phaseAntennaCycles(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                          Column column) {
  const uint16_t band = column == columnL1 ? 0 : 1;
  const double lr = wavelength(r1, band), lj = wavelength(j1, band);
  const double a1 = antennaCorrection(1, j1, column) / lj - antennaCorrection(1, r1, column) / lr;
  const double a2 = antennaCorrection(2, j2, column) / lj - antennaCorrection(2, r2, column) / lr;
  return a1 - a2;
}

double ddPhaseCycles(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                     uint16_t type, uint8_t pFlag) {
  // Plain cycles are differenced first; the ambiguities are left to ddPhase.
  const double dd = ddOf(phaseOf(r1, type, pFlag), phaseOf(j1, type, pFlag),
                         phaseOf(r2, type, pFlag), phaseOf(j2, type, pFlag));
  if (type == obsTypeWideLane) {
    // The wide lane is L1 minus L2 cycles, so it takes both bands' phase-centre terms: without
    // them two different antennas bias the wide-lane baseline by centimetres.
    const double antenna = phaseAntennaCycles(r1, j1, r2, j2, columnL1) -
                           phaseAntennaCycles(r1, j1, r2, j2, columnL2);
    // The slip corrections come from station 1's records, the same records that index the
    // ambiguities.
    return dd - (j1->wideLaneSlipCorrection - r1->wideLaneSlipCorrection) + antenna;
  }
  const Column column = phaseColumn(type);
  if (column == columnNone) return kNaN;
  return dd + phaseAntennaCycles(r1, j1, r2, j2, column);
}

// The station position comes from the global cursor, not from the record, so a record of another
// epoch would give a range to the wrong position.
double rangeOf1(const SatObs* s) { return satRange(stationEpoch1, s); }
double rangeOf2(const SatObs* s) { return satRange(stationEpoch2, s); }

double ddTropo(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2) {
  return ddOf(r1->tropoDelay, j1->tropoDelay, r2->tropoDelay, j2->tropoDelay);
}

void refreshHalfCycle() {
  halfCycleState = 0;
  const uint8_t f2 = stationEpoch2->epochFlags, f1 = stationEpoch1->epochFlags;
  // Bit 0x04 says that a half-cycle state is given and 0x08 chooses its sign. Station 1 counts
  // with the opposite sign because the state is station 2 minus station 1: both flags at 0x0C give
  // 1 - 1 = 0, while 0x0C at station 2 and 0x04 at station 1 give 2.
  if (f2 & 0x04) halfCycleState = (f2 & 0x08) ? 1 : -1;
  if (f1 & 0x04) halfCycleState += (f1 & 0x08) ? -1 : 1;
}

// The code-minus-carrier combination of a band; false for a band without one.
bool codeCarrier(const SatObs* s, uint16_t band, double* v) {
  // Phase has the opposite sign to range, so phase in metres plus code cancels the range. The
  // ionosphere acts oppositely on the two and would remain twice, hence the 2 * iono taken off; it
  // is estimated from the two phases brought to one frequency, where the range drops out. What
  // remains is mainly the phase ambiguity, steady while tracking is unbroken.
  const double f0 = signalConstant(signalFrequency, *s, 0);
  const double f1 = signalConstant(signalFrequency, *s, 1);
  const double lambda = wavelength(s, band);
  const double k = signalConstant(signalIonoFactor, *s, band);
  switch (band) {
    case obsTypeL1: {
      const double iono = (s->l1Phase - (f0 / f1) * s->l2Phase) / k;
      *v = (s->l1Phase - 2.0 * iono) * lambda + s->l1Code;
      return true;
    }
    case obsTypeL2:
    case obsTypeL2C: {
      const double iono = (s->l2Phase - (f1 / f0) * s->l1Phase) / k;
      *v = (s->l2Phase - 2.0 * iono) * lambda + s->l1Code + s->l2CodeOffset;
      return true;
    }
    case obsTypeWideLane:
      *v = narrowLaneCode(*s) + (s->l1Phase - s->l2Phase) * wideLaneWavelength(*s);
      return true;
    case obsTypeL5: {
      const double iono = (s->l5Phase - gnss::gpsL5OverL1 * s->l1Phase) / gnss::gpsL5IonoFactor;
      *v = (s->l5Phase - 2.0 * iono) * gnss::gpsL5Wavelength + s->l1Code + s->l5CodeOffset;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

int ambiguityIndex(const SatObs* sat) { return satIndexOf(sat->system, sat->prn); }

double satRange(const EpochRec* epoch, const SatObs* sat) {
  const double dx = sat->satPos[0] - epoch->stationPos[0];
  const double dy = sat->satPos[1] - epoch->stationPos[1];
  const double dz = sat->satPos[2] - epoch->stationPos[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Writes the position of station 2's current epoch only, so it has to be called again once the
// cursors move.
void setRoverFromBaseline(const double baseline[3]) {
  for (int k = 0; k < 3; ++k) stationEpoch2->stationPos[k] = stationEpoch1->stationPos[k] + baseline[k];
}

void getBaseline(double baseline[3]) {
  for (int k = 0; k < 3; ++k) baseline[k] = stationEpoch2->stationPos[k] - stationEpoch1->stationPos[k];
}

double ddPhase(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
               const double* ambiguities, uint16_t type, uint8_t pFlag) {
  // The system of r2 alone picks the path, so the four records must be of one system.
  if (isGlonass(r2)) return ddPhaseGlonass(r1, j1, r2, j2, ambiguities, type, pFlag);
  // Example: a difference of 5.1 cycles with ambiguity 2 for r and 7 for j gives 5.1 + 2 - 7 =
  // 0.1.
  return ddPhaseCycles(r1, j1, r2, j2, type, pFlag) + ambiguityOf(ambiguities, r1) -
         ambiguityOf(ambiguities, j1);
}

double ddCode(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
              uint16_t type, uint32_t systemFilter, uint8_t pFlag) {
  const double dd = ddOf(codeOf(r1, type, pFlag), codeOf(j1, type, pFlag),
                         codeOf(r2, type, pFlag), codeOf(j2, type, pFlag));
  const Column column = codeColumn(type);
  // The filter argument, not the records' system, decides whether the antenna term is left out.
  if (column == columnNone || systemFilter == satSystemGlonass || systemFilter == satSystemGalileo) {
    return dd;
  }
  // The sign is opposite to that of the phase term, as code grows with range.
  return dd + pairCorrection(2, r2, j2, column) - pairCorrection(1, r1, j1, column);
}

double ddRangeCycles(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                     uint16_t band) {
  if (isGlonass(r2)) {
    if (band != obsTypeL1 && band != obsTypeL2) return kNaN;
    // Each single difference is turned back into metres with its own wavelength, to match
    // ddPhaseGlonass. Passing 0 for the update means that the half-cycle state already held is
    // used.
    return sdRangeCycles(j1, j2, band, 0, 0) * wavelength(j1, band) -
           sdRangeCycles(r1, r2, band, 0, 0) * wavelength(r1, band);
  }
  const double f = typeFrequency(*r2, band);
  if (f == 0.0) return kNaN;
  // The satellite clock drift af1 shifts the transmitted frequency, so the two satellites differ
  // slightly and the receivers' clock difference does not cancel fully. Example: drifts 1e-11
  // apart at 1.575e9 Hz with 1 ms of clock difference leave about 1.6e-5 cycles, which the dclk
  // term supplies.
  const double fr = (1.0 + r2->af1) * f, fj = (1.0 + j2->af1) * f;
  // The epoch clocks are scaled by 0.001 to give seconds.
  const double dclk = (stationEpoch1->clock - stationEpoch2->clock) * 0.001;
  return (rangeOf1(j1) - rangeOf2(j2)) * fj / gnss::speedOfLight -
         (rangeOf1(r1) - rangeOf2(r2)) * fr / gnss::speedOfLight + (fj - fr) * dclk -
         ddTropo(r1, j1, r2, j2) * f / gnss::speedOfLight;
}

double ddRange(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2) {
  // Written out this is (j2 - r2) - (j1 - r1) of the ranges, the order ddOf uses, so it can be
  // subtracted from ddCode directly.
  return (rangeOf1(r1) - rangeOf2(r2)) - (rangeOf1(j1) - rangeOf2(j2)) + ddTropo(r1, j1, r2, j2);
}

double ddPhaseResidual(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                       const double* ambiguities, uint16_t type, uint8_t pFlag) {
  // Both terms are in cycles, or both in metres for GLONASS, so the unit of the residual follows
  // the system.
  return ddPhase(r1, j1, r2, j2, ambiguities, type, pFlag) - ddRangeCycles(r1, j1, r2, j2, type);
}

double ddCodeResidual(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                      uint16_t type, uint32_t systemFilter, uint8_t pFlag) {
  return ddCode(r1, j1, r2, j2, type, systemFilter, pFlag) - ddRange(r1, j1, r2, j2);
}

double ddGeometryFree(const SatObs* r1, const SatObs* j1, const SatObs* r2, const SatObs* j2,
                      const double* ambiguitiesL1, const double* ambiguitiesL2) {
  const double l1 = ddPhase(r1, j1, r2, j2, ambiguitiesL1, obsTypeL1, 0);
  const double l2 = ddPhase(r1, j1, r2, j2, ambiguitiesL2, obsTypeL2, 0);
  if (isGlonass(r2)) return l1 - l2;  // already metres
  // In metres, range and troposphere are equal on both bands and drop out; ionosphere, any
  // ambiguity error and noise remain.
  return l1 * wavelength(r2, 0) - l2 * wavelength(r2, 1);
}

double sdPhase(const SatObs* s1, const SatObs* s2, const double* ambiguities, uint16_t band,
               uint8_t pFlag) {
  // The wide lane is refused because it has no single antenna column.
  if (band != obsTypeL1 && band != obsTypeL2 && band != obsTypeL5 && band != obsTypeL2C) return kNaN;
  const Column column = phaseColumn(band);
  const double sd = phaseOf(s2, band, pFlag) - phaseOf(s1, band, pFlag);
  const double antenna = (antennaCorrection(1, s1, column) - antennaCorrection(2, s2, column)) /
                         wavelength(s2, band);
  return sd + antenna - ambiguityOf(ambiguities, s1);
}

double sdPhaseFraction(const SatObs* s1, const SatObs* s2, uint16_t band) {
  if (band != obsTypeL1 && band != obsTypeL2 && band != obsTypeWideLane && band != obsTypeL5 && band != obsTypeL2C) return 0.0;
  const double sd = phaseOf(s2, band, 0) - phaseOf(s1, band, 0);
  // Leaves the distance to the nearest whole cycle, from -0.5 up to but not including 0.5: 2.4
  // gives 0.4 and 2.5 gives -0.5.
  return sd - std::floor(sd + 0.5);
}

double sdCode(const SatObs* s1, const SatObs* s2, uint16_t type) {
  // Other types give 0.0 here and in sdPhaseFraction, where sdPhase gives NaN.
  if (type != obsTypeL1 && type != obsTypeL2 && type != obsTypeWideLane && type != obsTypeL5 && type != obsTypeL2C) return 0.0;
  return codeOf(s2, type, 0) - codeOf(s1, type, 0);
}

double sdRangeCycles(const SatObs* s1, const SatObs* s2, uint16_t band, uint8_t withCode,
                     uint8_t updateHalfCycle) {
  const double f = typeFrequency(*s2, band);
  if (f == 0.0) return kNaN;
  const double lambda = gnss::speedOfLight / ((1.0 + s2->af1) * f);
  double result = (rangeOf1(s1) - rangeOf2(s2)) / lambda - (s2->tropoDelay - s1->tropoDelay) / lambda;
  // The code single difference holds the same geometry and troposphere and the receivers'
  // clock difference: with code, that clock difference is added.
  if (withCode) result += (s1->l1Code - s2->l1Code) / lambda - result;
  // The refresh comes before the half-cycle term so that the new state already counts in this
  // result.
  if (updateHalfCycle) refreshHalfCycle();
  // Compared with 0 rather than 1 because an odd negative number has remainder -1 in C++.
  if (s2->channel % 2 != 0 && halfCycleState != 0) result += halfCycleState * 0.5;
  return result;
}

double sdPhaseResidual(const SatObs* s1, const SatObs* s2, const double* ambiguities,
                       uint16_t band, uint8_t pFlag, uint8_t withCode, uint8_t updateHalfCycle) {
  return sdPhase(s1, s2, ambiguities, band, pFlag) -
         sdRangeCycles(s1, s2, band, withCode, updateHalfCycle);
}

void resetHalfCycleState() { halfCycleState = 0; }

void repairCodeMsJumps(SatObs* const* list, double* out, double* reference, int n, uint16_t band) {
  for (int i = 0; i < n; ++i) {
    const int index = ambiguityIndex(list[i]);
    double v;
    // A skipped record leaves its out entry as it was, so the caller must set out beforehand if it
    // reads every entry.
    if (index == 0 || !codeCarrier(list[i], band, &v)) continue;
    const double m = v / gnss::lightMillisecond;
    double fraction = m - std::floor(m);
    if (fraction > 0.5) fraction -= 1.0;
    double change = fraction * gnss::lightMillisecond - reference[index];
    // reference must be kept between calls. Example: v = 299900 folds to 107.5 m; against a
    // reference of 0 that is over the limit, so the reference becomes 107.5 and out gets 0. A
    // later v = 599700, about one light-millisecond on, folds to 115.1 and gives 7.5.
    if (std::fabs(change) > 100.0) {
      reference[index] += change;
      change = 0.0;
    }
    out[index] = change;
  }
}
