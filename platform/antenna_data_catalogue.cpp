// The antenna catalogue: one record per line, fields separated by '|' (data/antenna/README.md).
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/antenna_data_store.h"
#include "platform/file_registry.h"

namespace {

// getline yields no field after a final '|', so the empty last field is added by hand: "LIST|x|"
// gives "LIST", "x" and "". Without it, a line whose last field is empty would fail the field
// count of its record.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '|')) fields.push_back(trimBlanks(field));
  if (!line.empty() && line.back() == '|') fields.push_back("");
  return fields;
}

// strtol stops at the first foreign character, so "12a" fails the end test. Overflow shows only in
// errno, which must be cleared beforehand. out is written on success only.
bool parseInt(const std::string& text, long low, long high, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// strtod also accepts "inf" and "nan", hence the finiteness test. Unlike parseInt, this overwrites
// out even on failure, and addMethod then drops the record.
bool parseMetres(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(out);
}

// The pointer goes stale when another antenna is appended, so callers use it at once and don't
// keep it.
CatalogueAntenna* findByNumber(Catalogue& catalogue, int number) {
  for (CatalogueAntenna& antenna : catalogue.antennas)
    if (antenna.number == number) return &antenna;
  return nullptr;
}

// Number, code, short name and full name must each be unique, since the library looks antennas up
// by any of them and takes the first match.
bool nameTaken(const Catalogue& catalogue, const CatalogueAntenna& added) {
  for (const CatalogueAntenna& antenna : catalogue.antennas) {
    if (antenna.number == added.number || equalNoCase(antenna.code, added.code) ||
        equalNoCase(antenna.shortName, added.shortName) ||
        equalNoCase(antenna.fullName, added.fullName))
      return true;
  }
  return false;
}

// ANTENNA|number|code|short name|model|radome|description|default method
bool addAntenna(const std::vector<std::string>& f, Catalogue& catalogue) {
  if (f.size() != 8) return false;
  CatalogueAntenna antenna;
  if (!parseInt(f[1], 1, 32767, antenna.number) || !parseInt(f[7], 0, 9, antenna.defaultMethod))
    return false;
  const std::string& model = f[4];
  antenna.code = f[2];
  antenna.shortName = f[3];
  antenna.radome = f[5];
  // The short name limit matches the 20 characters that AntFullName compares; a longer name could
  // not be found there.
  if (antenna.code.size() != 2 || antenna.shortName.empty() || antenna.shortName.size() > 20 ||
      model.empty() || antenna.radome.size() > 4)
    return false;
  if (antenna.radome.empty()) {
    if (model.size() > 40) return false;
    antenna.fullName = model;
    antenna.description = f[6];
  } else {
    if (model.size() > 16) return false;
    // The radome code starts at column 17: model "ABC123" with radome "NONE" becomes "ABC123", ten
    // blanks, "NONE", 20 characters in all. The 16-character limit above keeps the padding count
    // from going below zero.
    antenna.fullName = model + std::string(16 - model.size(), ' ') + antenna.radome;
    antenna.description = f[6] + " " + antenna.radome;
  }
  // 42 characters plus the terminator fill AntennaRecord::description. The test comes after the
  // radome code is appended, so that text counts too.
  if (antenna.description.size() > 42 || nameTaken(catalogue, antenna)) return false;
  catalogue.antennas.push_back(antenna);
  return true;
}

// METHOD|antenna number|code|name|radius|vertical offset|slant offset
bool addMethod(const std::vector<std::string>& f, Catalogue& catalogue) {
  int number = 0;
  CatalogueMethod method;
  if (f.size() != 7 || !parseInt(f[1], 1, 32767, number) || !parseInt(f[2], 0, 9, method.code))
    return false;
  method.name = f[3];
  // 87 characters and the terminator fill MethodRecord::name.
  if (method.name.empty() || method.name.size() > 87) return false;
  if (!parseMetres(f[4], method.radius) || !parseMetres(f[5], method.verticalOffset) ||
      !parseMetres(f[6], method.slantOffset) || method.radius < 0.0)
    return false;
  CatalogueAntenna* antenna = findByNumber(catalogue, number);
  // A METHOD line must follow the ANTENNA line it refers to. Ten methods is the limit because
  // AntennaRecord::methods has ten slots.
  if (!antenna || antenna->methods.size() >= 10) return false;
  for (const CatalogueMethod& known : antenna->methods)
    if (known.code == method.code) return false;
  antenna->methods.push_back(method);
  return true;
}

// Room of each property's text (terminator included); integers are 16-bit.
int propertyRoom(int id) {
  switch (id) {
    case 2: case 20: return 44;
    case 21: return 260;
    case 7: case 9: case 22: return -1;
    default: return 0;  // derived from the antenna line, or unknown
  }
}

// PROPERTY|antenna number|id|value
bool addProperty(const std::vector<std::string>& f, Catalogue& catalogue) {
  int number = 0, id = 0, value = 0;
  if (f.size() != 4 || !parseInt(f[1], 1, 32767, number) || !parseInt(f[2], 0, 99, id))
    return false;
  int room = propertyRoom(id);
  if (room == 0) return false;
  if (room < 0 && !parseInt(f[3], -32768, 32767, value)) return false;
  // Room includes the terminator, so 43 characters pass for a room of 44 and 44 do not.
  if (room > 0 && f[3].size() >= static_cast<size_t>(room)) return false;
  CatalogueAntenna* antenna = findByNumber(catalogue, number);
  if (!antenna) return false;
  // Integers stay as checked text until AntGetProperty converts them. A second line for the same
  // antenna and id replaces the first value.
  antenna->properties[id] = f[3];
  return true;
}

// LIST|name|number,number,...
bool addList(const std::vector<std::string>& f, Catalogue& catalogue) {
  if (f.size() != 3 || f[1].empty() || f[1].size() > 19) return false;
  // A repeated list name adds to the existing members, and an empty third field gives an empty
  // list.
  std::vector<int>& members = catalogue.lists[f[1]];
  std::istringstream in(f[2]);
  std::string item;
  while (std::getline(in, item, ',')) {
    int number = 0;
    // Members must already be in the catalogue. AntEnumAntennas relies on this when it uses the
    // looked-up antenna without a null test.
    if (!parseInt(trimBlanks(item), 1, 32767, number) || !findByNumber(catalogue, number))
      return false;
    members.push_back(number);
  }
  return true;
}

// ENTRY|flag|name|text
bool addEntry(const std::vector<std::string>& f, Catalogue& catalogue) {
  CatalogueEntry entry;
  if (f.size() != 4 || !parseInt(f[1], -32768, 32767, entry.flag)) return false;
  entry.name = f[2];
  entry.text = f[3];
  // These limits are the text sizes of AntEntryRecord less the terminator.
  if (entry.name.size() > 81 || entry.text.size() > 83) return false;
  catalogue.entries.push_back(entry);
  return true;
}

bool addLine(const std::string& line, Catalogue& catalogue) {
  std::vector<std::string> f = splitFields(line);
  // parseCatalogue passes no empty line, so there is at least one field here. Record kinds are
  // matched with case, and an unknown kind fails the whole catalogue.
  const std::string& kind = f[0];
  if (kind == "ANTENNA") return addAntenna(f, catalogue);
  if (kind == "METHOD") return addMethod(f, catalogue);
  if (kind == "PROPERTY") return addProperty(f, catalogue);
  if (kind == "LIST") return addList(f, catalogue);
  if (kind == "ENTRY") return addEntry(f, catalogue);
  return false;
}

// The default method must be one the antenna lists, when it lists any.
bool defaultsListed(const Catalogue& catalogue) {
  for (const CatalogueAntenna& antenna : catalogue.antennas) {
    if (antenna.methods.empty()) continue;
    bool found = false;
    for (const CatalogueMethod& method : antenna.methods)
      found = found || method.code == antenna.defaultMethod;
    if (!found) return false;
  }
  return true;
}

}  // namespace

std::string trimBlanks(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative char values, so bytes above 127 are cast to unsigned
    // first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool readAntennaDataFile(const std::string& path, std::string& out) {
  // Binary mode leaves carriage returns in the text; trimBlanks removes them from catalogue lines.
  // If the file can't be opened, out keeps its old content.
  FILE* file = openTrackedFile(path.c_str(), "rb");
  if (!file) return false;
  out.clear();
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, got);
  closeTrackedFile(file);
  return true;
}

// On failure out may hold the records read so far, so AntOpen parses into a local catalogue.
// badLine stays 0 when each line is good but a default method is not listed.
bool parseCatalogue(const std::string& text, Catalogue& out, int& badLine) {
  out = Catalogue();
  std::istringstream in(text);
  std::string line;
  badLine = 0;
  // Blank and comment lines count too, so badLine is the line number an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string content = trimBlanks(line);
    if (content.empty() || content[0] == '#') continue;
    if (!addLine(content, out)) {
      badLine = number;
      return false;
    }
  }
  return defaultsListed(out);
}
