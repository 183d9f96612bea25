/*
 * Formats antenna calibrations as fixed-column ANTEX text, and catalogue entries as single lines
 * separated by bars. antexText writes the header, then the type and grid lines of each antenna,
 * and leaves the offsets and value rows of each frequency to frequencyText. The numbers are
 * printed as given, so the caller must supply rows that match dazi and the zenith grid.
 */
#include "tests/support/antex_builder.h"

#include <cstdio>

namespace {

// Resizing pads short content and cuts long content, so the label starts in column 61 either way.
std::string labelled(const std::string& content, const std::string& label) {
  std::string line = content;
  line.resize(60, ' ');
  return line + label + "\n";
}

std::string field(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string values(const std::vector<double>& row) {
  std::string text;
  for (double value : row) text += field("%8.2f", value);
  return text;
}

std::string frequencyText(const AntexFrequency& f, double dazi) {
  std::string text = labelled("   " + f.name, "START OF FREQUENCY");
  text += labelled(field("%10.2f", f.north) + field("%10.2f", f.east) + field("%10.2f", f.up),
                   "NORTH / EAST / UP");
  // This text is 8 characters wide, like the "%8.1f" azimuth of the rows below, so the values line
  // up. With dazi 120, row 2 starts with 240.0.
  text += "   NOAZI" + values(f.noAzimuth) + "\n";
  for (size_t i = 0; i < f.byAzimuth.size(); ++i)
    text += field("%8.1f", dazi * static_cast<double>(i)) + values(f.byAzimuth[i]) + "\n";
  return text + labelled("   " + f.name, "END OF FREQUENCY");
}

}  // namespace

std::string antexText(const std::vector<AntexAntenna>& antennas) {
  std::string text = labelled("     1.4            M", "ANTEX VERSION / SYST");
  text += labelled("A", "PCV TYPE / REFANT");
  text += labelled("", "END OF HEADER");
  for (const AntexAntenna& a : antennas) {
    std::string type = a.model;
    // Exactly 16 characters, padded or cut, so that the radome starts in column 17.
    type.resize(16, ' ');
    text += labelled("", "START OF ANTENNA");
    text += labelled(type + a.radome, "TYPE / SERIAL NO");
    text += labelled("FIELD               TEST                         0 01-JAN-26",
                     "METH / BY / # / DATE");
    text += labelled(field("%8.1f", a.dazi), "DAZI");
    text += labelled(field("%8.1f", a.zen1) + field("%6.1f", a.zen2) + field("%6.1f", a.dzen),
                     "ZEN1 / ZEN2 / DZEN");
    text += labelled(field("%6.0f", static_cast<double>(a.frequencies.size())), "# OF FREQUENCIES");
    for (const AntexFrequency& f : a.frequencies) text += frequencyText(f, a.dazi);
    text += labelled("", "END OF ANTENNA");
  }
  return text;
}

std::string catalogueAntennaLine(int number, const std::string& code, const std::string& shortName,
                                 const std::string& model, const std::string& radome,
                                 const std::string& description, int defaultMethod) {
  // Nothing is escaped: a bar inside one of the texts would shift the fields after it.
  return "ANTENNA|" + std::to_string(number) + "|" + code + "|" + shortName + "|" + model + "|" +
         radome + "|" + description + "|" + std::to_string(defaultMethod) + "\n";
}
