// ANTEX 1.4 reader: receiver-antenna calibrations (offsets, NOAZI and azimuth-dependent rows) of
// the frequencies G01 (L1) and G02 (L2). Other frequencies and the RMS blocks are skipped.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/antenna_data_store.h"

namespace {

// Parser state carried from line to line. antexLine tests inHeader, then inRms, then inAntenna,
// then band, so an earlier flag hides the later ones; current gathers one antenna until
// finishAntenna copies it out.
struct AntexState {
  bool inHeader = true;
  bool sawVersion = false;
  bool inAntenna = false;
  bool inRms = false;
  int band = -2;  // -2 outside a frequency, -1 a skipped frequency, else 0 or 1
  AntennaCalibration current;
};

// Labels start at column 61. A long data row also yields a "label", made of its own digits, so
// antexLine must weigh the state as well as this text.
std::string labelOf(const std::string& line) {
  return line.size() > 60 ? trimBlanks(line.substr(60)) : std::string();
}

// Whitespace-separated numbers of a text; false when anything else is there.
bool numbersOf(const std::string& text, std::vector<double>& out) {
  // Empty text succeeds with no values, so callers check the count themselves.
  out.clear();
  const char* p = text.c_str();
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == '\0') return true;
    char* end = nullptr;
    double value = std::strtod(p, &end);
    if (end == p || !std::isfinite(value)) return false;
    out.push_back(value);
    p = end;
  }
}

// Counts grid points with both ends included: 0 to 90 by 5 is 18 steps, so 19 points. A step that
// does not divide the span within 1e-6 is refused, as are more than 3600 steps.
bool oneCount(double span, double step, int& count) {
  if (!(step > 0.0) || !(span > 0.0)) return false;
  double steps = span / step;
  if (std::fabs(steps - std::round(steps)) > 1e-6 || steps > 3600.0) return false;
  count = static_cast<int>(std::lround(steps)) + 1;
  return true;
}

// Checks the antenna as a whole before storing it, since the azimuth count is only worked out
// here. Without an azimuth step the expected row total is 0, so stray azimuth rows fail; G01 is
// required, G02 optional.
bool finishAntenna(AntexState& s, std::vector<AntennaCalibration>& out) {
  AntennaCalibration& c = s.current;
  if (c.type.empty() || !oneCount(c.zenith2 - c.zenith1, c.zenithStep, c.zenithCount)) return false;
  if (c.azimuthStep < 0.0) return false;
  c.azimuthCount = 0;
  if (c.azimuthStep > 0.0 && !oneCount(360.0, c.azimuthStep, c.azimuthCount)) return false;
  for (const BandCalibration& band : c.band) {
    if (!band.present) continue;
    if (band.noAzimuth.size() != static_cast<size_t>(c.zenithCount)) return false;
    size_t rows = static_cast<size_t>(c.azimuthCount) * c.zenithCount;
    if (band.byAzimuth.size() != rows) return false;
  }
  if (!c.band[0].present) return false;
  out.push_back(c);
  s.inAntenna = false;
  return true;
}

// Takes one row of an open frequency; rows of a skipped frequency are accepted unparsed.
bool frequencyData(AntexState& s, const std::string& line) {
  if (s.band == -1) return true;
  BandCalibration& band = s.current.band[s.band];
  std::string text = trimBlanks(line);
  std::vector<double> values;
  if (text.compare(0, 5, "NOAZI") == 0) {
    if (!numbersOf(text.substr(5), values) || !band.noAzimuth.empty()) return false;
    band.noAzimuth = values;
    return static_cast<int>(values.size()) == s.current.zenithCount;
  }
  if (!numbersOf(text, values) || values.size() < 2 || !(s.current.azimuthStep > 0.0)) return false;
  // The rows already stored give the next azimuth: 38 values at 19 per row make row 2, which must
  // start with 10 when the step is 5. Gaps and reordered rows therefore fail. startFrequency has
  // already made zenithCount at least 1, so the division is defined.
  size_t row = band.byAzimuth.size() / static_cast<size_t>(s.current.zenithCount);
  if (std::fabs(values[0] - row * s.current.azimuthStep) > 1e-6) return false;
  if (static_cast<int>(values.size()) - 1 != s.current.zenithCount) return false;
  band.byAzimuth.insert(band.byAzimuth.end(), values.begin() + 1, values.end());
  return true;
}

bool startFrequency(AntexState& s, const std::string& line) {
  if (!s.inAntenna || s.band != -2) return false;
  std::string name = trimBlanks(line.substr(0, 60));
  s.band = name == "G01" ? 0 : name == "G02" ? 1 : -1;
  // A second block for the same band would mix its rows with the first, so it is refused.
  if (s.band >= 0 && s.current.band[s.band].present) return false;
  if (s.band >= 0) s.current.band[s.band].present = true;
  // The zenith grid must be known before its rows arrive.
  return oneCount(s.current.zenith2 - s.current.zenith1, s.current.zenithStep,
                  s.current.zenithCount);
}

bool antennaLabel(AntexState& s, const std::string& label, const std::string& line,
                  std::vector<AntennaCalibration>& out) {
  std::vector<double> values;
  std::string head = line.substr(0, 60);
  if (label == "TYPE / SERIAL NO") {
    s.current.type = trimBlanks(line.substr(0, 20));
    return true;
  }
  if (label == "DAZI") {
    if (!numbersOf(head, values) || values.size() != 1) return false;
    s.current.azimuthStep = values[0];
    return true;
  }
  if (label == "ZEN1 / ZEN2 / DZEN") {
    if (!numbersOf(head, values) || values.size() != 3) return false;
    s.current.zenith1 = values[0];
    s.current.zenith2 = values[1];
    s.current.zenithStep = values[2];
    return true;
  }
  if (label == "START OF FREQUENCY") return startFrequency(s, line);
  if (label == "END OF FREQUENCY") {
    // An end without an open frequency is an error, hence the test before the reset.
    bool open = s.band != -2;
    s.band = -2;
    return open;
  }
  if (label == "NORTH / EAST / UP") {
    if (s.band == -1) return true;
    if (s.band < 0 || !numbersOf(head, values) || values.size() != 3) return false;
    for (int k = 0; k < 3; ++k) s.current.band[s.band].offset[k] = values[k];
    return true;
  }
  if (label == "START OF FREQ RMS") return (s.inRms = true);
  // A frequency still open here fails the parse.
  if (label == "END OF ANTENNA") return s.band == -2 && finishAntenna(s, out);
  return true;  // METH / BY / # / DATE, # OF FREQUENCIES, validity, SINEX code, comments
}

bool antexLine(AntexState& s, const std::string& raw, std::vector<AntennaCalibration>& out) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string label = labelOf(line);
  if (s.inHeader) {
    // Unreadable version text converts to 0 and leaves sawVersion false, which parseAntex rejects
    // at the end.
    if (label == "ANTEX VERSION / SYST") s.sawVersion = std::atof(line.substr(0, 8).c_str()) >= 1.3;
    if (label == "END OF HEADER") s.inHeader = false;
    return true;
  }
  if (s.inRms) {
    // RMS rows are swallowed here so that they never reach the calibration values.
    if (label == "END OF FREQ RMS") s.inRms = false;
    return true;
  }
  if (!s.inAntenna) {
    if (label == "START OF ANTENNA") {
      s.inAntenna = true;
      // Starts from a blank calibration so nothing carries over from the previous antenna.
      s.current = AntennaCalibration();
      return true;
    }
    return trimBlanks(line).empty() || label == "COMMENT";
  }
  // Inside a frequency only these two labels are recognised; any other line must parse as a data
  // row.
  if (s.band != -2 && label != "END OF FREQUENCY" && label != "NORTH / EAST / UP")
    return frequencyData(s, line);
  return antennaLabel(s, label, line, out);
}

}  // namespace

// On failure, out may still hold the antennas completed before the bad line, so the result must be
// checked first. Text that ends inside the header or an antenna fails; a complete header with no
// antennas succeeds with out empty.
bool parseAntex(const std::string& text, std::vector<AntennaCalibration>& out) {
  out.clear();
  AntexState state;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!antexLine(state, line, out)) return false;
  return state.sawVersion && !state.inHeader && !state.inAntenna;
}
