// The antenna data library over one data directory: the catalogue "antennas.cat" and one ANTEX
// file per phase-centre model ("<model>.atx"), read when the model is first needed.
#include "platform/antenna_data_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/antenna_data_settings.h"
#include "platform/antenna_data_store.h"

namespace {

const char kCatalogueName[] = "antennas.cat";
const char kDefaultModel[] = "NGS";

// Owns the memory behind the grid pointers in PTable, so it must outlive the call that fills the
// table.
struct TableGrids {
  std::vector<float> l1, l2;
};

// One instance holds the state shared by the public functions. Pointers to antennas and
// calibrations lead into its vectors and go stale when AntOpen or antennaDataClose replaces them;
// AntSetModel replaces the calibrations only.
struct Library {
  bool open = false;
  std::string directory;  // the directory last opened
  Catalogue catalogue;
  std::string model = kDefaultModel;
  // After a read this holds the result code, failures included, so a missing or malformed file is
  // not read again for each query. AntOpen sets it back to 1.
  int calibrationStatus = 1;  // 1: not read yet for this model
  std::vector<AntennaCalibration> calibrations;
  std::map<std::string, TableGrids> tables;  // grids handed out by AntGetPhaseTable
  // Index of the entry AntEnumEntries last returned; -1 until an enumeration is started.
  int entryCursor = -1;
};

Library& library() {
  static Library instance;
  return instance;
}

// Text that doesn't fit is cut, and the result is terminated as long as room is above zero. The
// "%s" format keeps percent signs in the data literal.
void copyText(char* out, size_t room, const std::string& text) {
  std::snprintf(out, room, "%s", text.c_str());
}

// Reads at most room bytes, so a full fixed-size field without a terminator is accepted.
std::string boundedText(const char* text, size_t room) {
  return std::string(text, strnlen(text, room));
}

// Gives "data/antenna/antennas.cat" for "data\antenna" and for "data/antenna/". An empty directory
// adds no slash, which would otherwise point to the root.
std::string joinPath(const std::string& dir, const char* name) {
  std::string path = dir;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// A failed open leaves the library closed, so the next call tries again.
int ensureOpen() {
  return library().open ? antOk : AntOpen(nullptr);
}

const CatalogueAntenna* antennaByNumber(int number) {
  for (const CatalogueAntenna& antenna : library().catalogue.antennas)
    if (antenna.number == number) return &antenna;
  return nullptr;
}

// Blanks at both ends and case are ignored, but inner blanks count: the padding between model and
// radome must match the 16-column form built by addAntenna. A null name finds nothing, which
// findNamed reports as antUnknownAntenna.
const CatalogueAntenna* antennaByName(const char* name) {
  if (!name) return nullptr;
  std::string wanted = trimBlanks(boundedText(name, 256));
  for (const CatalogueAntenna& antenna : library().catalogue.antennas)
    if (equalNoCase(antenna.fullName, wanted)) return &antenna;
  return nullptr;
}

// The open library's antenna of that full name, or the failure code.
int findNamed(const char* name, const CatalogueAntenna*& out) {
  int status = ensureOpen();
  if (status != antOk) return status;
  out = antennaByName(name);
  return out ? antOk : antUnknownAntenna;
}

int findNumbered(int number, const CatalogueAntenna*& out) {
  int status = ensureOpen();
  if (status != antOk) return status;
  out = antennaByNumber(number);
  return out ? antOk : antUnknownAntenna;
}

// Keeps a file that can't be opened (antNoCalibration) apart from one that can't be parsed
// (antBadFile).
int readCalibrations(const std::string& model, std::vector<AntennaCalibration>& out) {
  std::string text;
  if (!readAntennaDataFile(joinPath(library().directory, (model + ".atx").c_str()), text))
    return antNoCalibration;
  return parseAntex(text, out) ? antOk : antBadFile;
}

// Calibration of an antenna in the current model, or the failure code.
int calibrationOf(const CatalogueAntenna& antenna, const AntennaCalibration*& out) {
  Library& lib = library();
  // The file is read on the first request only; later calls reuse the stored status and
  // calibrations.
  if (lib.calibrationStatus == 1) lib.calibrationStatus = readCalibrations(lib.model, lib.calibrations);
  if (lib.calibrationStatus != antOk) return lib.calibrationStatus;
  for (const AntennaCalibration& calibration : lib.calibrations) {
    // The ANTEX type is compared with the full name, so a radome variant without its own
    // calibration is reported as unknown and gets no substitute.
    if (equalNoCase(calibration.type, antenna.fullName)) {
      out = &calibration;
      return antOk;
    }
  }
  return antUnknownAntenna;
}

void fillRecord(const CatalogueAntenna& antenna, AntennaRecord* record) {
  // Clearing first leaves zeros behind the shorter texts. It also erases any name the caller
  // passed in the record, so AntLookupName copies that out beforehand.
  std::memset(record, 0, sizeof *record);
  copyText(record->fullName, sizeof record->fullName, antenna.fullName);
  copyText(record->description, sizeof record->description, antenna.description);
  record->number = antenna.number;
  record->defaultMethod = antenna.defaultMethod;
  // Unused slots get -1, the end mark, because 0 is a valid method code. Methods 0 and 3 give 0,
  // 3, then eight times -1.
  for (int i = 0; i < 10; ++i)
    record->methods[i] = i < static_cast<int>(antenna.methods.size()) ? antenna.methods[i].code : -1;
}

const CatalogueMethod* methodOf(const CatalogueAntenna& antenna, int code) {
  for (const CatalogueMethod& method : antenna.methods)
    if (method.code == code) return &method;
  return nullptr;
}

// Value of a zenith-angle row at zenith z (clamped to the grid).
double alongZenith(const AntennaCalibration& c, const double* row, double z) {
  double position = (std::clamp(z, c.zenith1, c.zenith2) - c.zenith1) / c.zenithStep;
  // The upper limit keeps i + 1 inside the row: z = 90 has position 18 in a row of 19, so i
  // becomes 17 and t becomes 1, which selects row[18].
  int i = std::clamp(static_cast<int>(std::floor(position)), 0, c.zenithCount - 2);
  double t = position - i;
  return row[i] * (1.0 - t) + row[i + 1] * t;
}

// Interpolates along zenith in the two azimuth rows around the direction, then between those
// results. Without azimuth rows the NOAZI values serve for all directions.
double variationMm(const AntennaCalibration& c, const BandCalibration& band, double elevation,
                   double azimuth) {
  double zenith = 90.0 - elevation;
  if (c.azimuthCount == 0) return alongZenith(c, band.noAzimuth.data(), zenith);
  // fmod keeps the sign, so -10 stays -10 and the next line makes it 350.
  double a = std::fmod(azimuth, 360.0);
  if (a < 0.0) a += 360.0;
  double position = a / c.azimuthStep;
  // With a 5 degree step and 73 rows, azimuth 357 has position 71.4 and mixes rows 71 and 72 with
  // weights 0.6 and 0.4. The clamp also covers a tiny negative azimuth that rounds to exactly 360.
  int j = std::clamp(static_cast<int>(std::floor(position)), 0, c.azimuthCount - 2);
  double t = position - j;
  const double* rows = band.byAzimuth.data();
  double low = alongZenith(c, rows + static_cast<size_t>(j) * c.zenithCount, zenith);
  double high = alongZenith(c, rows + static_cast<size_t>(j + 1) * c.zenithCount, zenith);
  return low * (1.0 - t) + high * t;
}

// The calibrated band (1 or 2) of an antenna number, or the failure code.
int calibratedBand(int16_t number, uint8_t band, const AntennaCalibration*& calibration,
                   const BandCalibration*& out) {
  const CatalogueAntenna* antenna = nullptr;
  int status = findNumbered(number, antenna);
  if (status == antOk) status = calibrationOf(*antenna, calibration);
  if (status != antOk) return status;
  // Tested before the index is formed, since band - 1 must be 0 or 1. An unknown or uncalibrated
  // antenna is reported ahead of a wrong band.
  if (band < 1 || band > 2) return antBadArgument;
  out = &calibration->band[band - 1];
  return out->present ? antOk : antNotAvailable;
}

bool wholeDegrees(double value, int16_t& out) {
  // The negated comparison makes NaN fail as well. The 3600 limit keeps the value within 16 bits;
  // 5.0 passes and 2.5 does not.
  if (!(std::fabs(value - std::round(value)) < 1e-9) || std::fabs(value) > 3600.0) return false;
  out = static_cast<int16_t>(std::lround(value));
  return true;
}

// Grid of elevation rows (from the lowest elevation up) by azimuth columns.
std::vector<float> elevationGrid(const AntennaCalibration& c, const BandCalibration& band) {
  int columns = c.azimuthCount > 0 ? c.azimuthCount : 1;
  std::vector<float> grid(static_cast<size_t>(c.zenithCount) * columns);
  for (int row = 0; row < c.zenithCount; ++row) {
    // Zenith runs opposite to elevation, so rows are taken from the end. With zeniths 0 to 90 by
    // 5, row 0 reads index 18, which is zenith 90 and elevation 0.
    int zenithIndex = c.zenithCount - 1 - row;
    for (int column = 0; column < columns; ++column) {
      // The source keeps each azimuth's zenith values together, while the grid keeps each
      // elevation's azimuths together. With 19 zeniths and 73 azimuths, row 2, column 1 takes
      // byAzimuth[35] into grid[147].
      double value = c.azimuthCount > 0
                         ? band.byAzimuth[static_cast<size_t>(column) * c.zenithCount + zenithIndex]
                         : band.noAzimuth[zenithIndex];
      grid[static_cast<size_t>(row) * columns + column] = static_cast<float>(value);
    }
  }
  return grid;
}

// Ids 5, 10 and 23 come from the ANTENNA line; other ids need a PROPERTY line, or the result is
// antNotAvailable.
int propertyText(const CatalogueAntenna& antenna, int id, std::string& out) {
  switch (id) {
    case 5: out = antenna.code; return antOk;
    case 10: out = antenna.shortName; return antOk;
    case 23: out = antenna.radome; return antOk;
    default: break;
  }
  auto found = antenna.properties.find(id);
  if (found == antenna.properties.end()) return antNotAvailable;
  out = found->second;
  return antOk;
}

// Sizes of the caller's buffers, terminator included. 0 marks an id that is not a text property.
size_t propertyRoom(int id) {
  switch (id) {
    case 2: case 20: return 44;
    case 5: return 4;
    case 10: case 23: return 24;
    case 21: return 260;
    default: return 0;
  }
}

}  // namespace

// Replaces the library only after the new catalogue has been read and parsed, so a failed call
// leaves the previous one in use. The selected model is kept across a successful open.
int AntOpen(const char* directory) {
  Library& lib = library();
  std::string dir;
  // Only null selects a default directory. An empty string is taken as given and ends in
  // antNoCatalogue below.
  if (directory) {
    dir = directory;
  } else if (!lib.directory.empty()) {
    dir = lib.directory;
  } else {
    char line[1024];
    if (!readAntennaSettingsLine(line, sizeof line)) return antNoCatalogue;
    dir = line;
  }
  std::string text;
  if (dir.empty() || !readAntennaDataFile(joinPath(dir, kCatalogueName), text)) return antNoCatalogue;
  Catalogue catalogue;
  int badLine = 0;
  if (!parseCatalogue(text, catalogue, badLine)) return antBadFile;
  lib.catalogue = std::move(catalogue);
  lib.directory = dir;
  lib.open = true;
  // Calibrations and grids came from the previous directory, so they are dropped and the model's
  // file is read again when needed. Grid pointers handed out earlier end here.
  lib.calibrationStatus = 1;
  lib.calibrations.clear();
  lib.tables.clear();
  lib.entryCursor = -1;
  return antOk;
}

int AntIsOpen() { return library().open ? 1 : 0; }

// Assigning a new Library also returns the model to its default and frees the grids behind any
// PTable.
void antennaDataClose() { library() = Library(); }

int AntSetModel(const char* model) {
  int status = ensureOpen();
  if (status != antOk) return status;
  // At most 23 characters, so AntGetModel can return the name whole in 24 bytes. The length test
  // comes before strpbrk, which needs a terminated string. Separators are refused because the name
  // becomes a file name within the data directory.
  if (!model || model[0] == '\0' || strnlen(model, 24) >= 24 || std::strpbrk(model, "/\\"))
    return antBadArgument;
  // The file is read into a local vector first, so a missing or malformed one leaves the current
  // model and its calibrations in place.
  std::vector<AntennaCalibration> calibrations;
  status = readCalibrations(model, calibrations);
  if (status != antOk) return status;
  Library& lib = library();
  lib.model = model;
  lib.calibrations = std::move(calibrations);
  lib.calibrationStatus = antOk;
  lib.tables.clear();
  return antOk;
}

int AntGetModel(char* out24) {
  if (!out24) return antBadArgument;
  out24[0] = '\0';
  int status = ensureOpen();
  if (status != antOk) return status;
  copyText(out24, 24, library().model);
  return antOk;
}

// The caller's buffer must suit the id: two bytes for 7, 9 and 22, or the propertyRoom size for
// texts. Nothing is written to it on failure.
int AntGetProperty(const char* name, int id, void* out) {
  if (!out) return antBadArgument;
  const CatalogueAntenna* antenna = nullptr;
  int status = findNamed(name, antenna);
  if (status != antOk) return status;
  if (id == 7 || id == 9 || id == 22) {
    auto found = antenna->properties.find(id);
    // Property 9 falls back to the antenna's default method: with default 3 and no PROPERTY line
    // the result is 3. Ids 7 and 22 have no such fallback.
    if (found == antenna->properties.end() && id != 9) return antNotAvailable;
    int value = found == antenna->properties.end() ? antenna->defaultMethod
                                                   : std::atoi(found->second.c_str());
    int16_t narrow = static_cast<int16_t>(value);
    // memcpy writes the value without requiring out to be aligned for a 16-bit integer.
    std::memcpy(out, &narrow, sizeof narrow);
    return antOk;
  }
  size_t room = propertyRoom(id);
  // An unknown id gives antBadArgument, while a known one without a value gives antNotAvailable.
  if (room == 0) return antBadArgument;
  std::string text;
  status = propertyText(*antenna, id, text);
  if (status == antOk) copyText(static_cast<char*>(out), room, text);
  return status;
}

// The position is the only enumeration state and belongs to the caller, so several enumerations
// can run side by side. It advances only when a record was filled.
int AntEnumAntennas(const char* list, int16_t* position, AntennaRecord* out) {
  if (!position || !out) return antBadArgument;
  int status = ensureOpen();
  if (status != antOk) return status;
  const Catalogue& catalogue = library().catalogue;
  const CatalogueAntenna* antenna = nullptr;
  int index = *position;
  if (!list || list[0] == '\0') {
    if (index < 0 || index >= static_cast<int>(catalogue.antennas.size())) return antEndOfList;
    antenna = &catalogue.antennas[index];
  } else {
    auto found = catalogue.lists.find(boundedText(list, 1024));
    if (found == catalogue.lists.end()) return antUnknownList;
    if (index < 0 || index >= static_cast<int>(found->second.size())) return antEndOfList;
    // Not null, because addList accepts only numbers of catalogued antennas.
    antenna = antennaByNumber(found->second[index]);
  }
  fillRecord(*antenna, out);
  ++*position;
  return antOk;
}

int AntGetMethod(const char* name, int16_t method, MethodRecord* out) {
  if (!out) return antBadArgument;
  // Cleared before the lookup, so the caller gets zeros and an empty name when the antenna or
  // method is not found.
  std::memset(out, 0, sizeof *out);
  const CatalogueAntenna* antenna = nullptr;
  int status = findNamed(name, antenna);
  if (status != antOk) return status;
  const CatalogueMethod* found = methodOf(*antenna, method);
  if (!found) return antNotAvailable;
  out->radius = found->radius;
  out->verticalOffset = found->verticalOffset;
  out->slantOffset = found->slantOffset;
  copyText(out->name, sizeof out->name, found->name);
  return antOk;
}

int AntNameFromNumber(int16_t number, char* out41) {
  if (!out41) return antBadArgument;
  out41[0] = '\0';
  const CatalogueAntenna* antenna = nullptr;
  int status = findNumbered(number, antenna);
  if (status == antOk) copyText(out41, 41, antenna->fullName);
  return status;
}

int AntNumberFromCode(const char* code) {
  if (!code) return antBadArgument;
  int status = ensureOpen();
  if (status != antOk) return status;
  // Only the first two characters count. Catalogue codes have exactly two, so a shorter text
  // matches none. Antenna numbers start at 1, which keeps them apart from the negative result
  // codes.
  std::string wanted = boundedText(code, 2);
  for (const CatalogueAntenna& antenna : library().catalogue.antennas)
    if (equalNoCase(antenna.code, wanted)) return antenna.number;
  return antUnknownAntenna;
}

int AntLookupName(const char* list, int, AntennaRecord* record) {
  if (!record) return antBadArgument;
  // Copied before fillRecord clears the same record.
  std::string name = boundedText(record->fullName, sizeof record->fullName);
  const CatalogueAntenna* antenna = nullptr;
  int status = findNamed(name.c_str(), antenna);
  if (status != antOk) return status;
  if (list && list[0] != '\0') {
    auto found = library().catalogue.lists.find(boundedText(list, 1024));
    if (found == library().catalogue.lists.end()) return antUnknownList;
    const std::vector<int>& members = found->second;
    // An antenna outside the given list is reported as unknown even though the catalogue has it.
    if (std::find(members.begin(), members.end(), antenna->number) == members.end())
      return antUnknownAntenna;
  }
  fillRecord(*antenna, record);
  return antOk;
}

// Turns a measured height into the vertical height of the reference point, using a right triangle
// with the slant as hypotenuse and the radius as base. Slant 1.3, radius 0.5 and no slant offset
// give 1.2; a vertical offset of 0.05 makes it 1.25.
int AntReduceHeightRec(double height, double* out, const MethodRecord* method) {
  if (!out || !method || !std::isfinite(height)) return antBadArgument;
  double measured = height + method->slantOffset;
  // Without a radius the measurement is already vertical, so the offsets are simply added.
  if (method->radius <= 0.0) {
    *out = measured + method->verticalOffset;
    return antOk;
  }
  double square = measured * measured - method->radius * method->radius;
  // A slant shorter than the radius forms no triangle and would give the square root of a negative
  // number.
  if (square < 0.0) return antBadArgument;
  *out = std::sqrt(square) + method->verticalOffset;
  return antOk;
}

int AntReduceHeight(double height, double* out, const char* name, int16_t method) {
  MethodRecord record;
  int status = AntGetMethod(name, method, &record);
  return status == antOk ? AntReduceHeightRec(height, out, &record) : status;
}

// Reads the model's calibration file if that has not happened yet, so the first call can take
// longer than later ones.
int AntCheckPhaseData(const char* name) {
  const CatalogueAntenna* antenna = nullptr;
  const AntennaCalibration* calibration = nullptr;
  int status = findNamed(name, antenna);
  return status == antOk ? calibrationOf(*antenna, calibration) : status;
}

int AntGetPhaseTable(const char* name, PTable* out) {
  if (!out) return antBadArgument;
  std::memset(out, 0, sizeof *out);
  const CatalogueAntenna* antenna = nullptr;
  const AntennaCalibration* c = nullptr;
  int status = findNamed(name, antenna);
  if (status == antOk) status = calibrationOf(*antenna, c);
  if (status != antOk) return status;
  int16_t zenith1 = 0, zenith2 = 0, step = 0, azimuthStep = 0;
  // PTable holds angles as whole degrees, so a calibration with, say, a 2.5 degree step has no
  // table. AntPhaseVariation can still interpolate it. An azimuth step of 0 passes.
  if (!wholeDegrees(c->zenith1, zenith1) || !wholeDegrees(c->zenith2, zenith2) ||
      !wholeDegrees(c->zenithStep, step) || !wholeDegrees(c->azimuthStep, azimuthStep))
    return antNotAvailable;
  // Map elements don't move when others are added, so tables of other antennas keep their
  // pointers.
  TableGrids& grids = library().tables[antenna->fullName];
  grids.l1 = elevationGrid(*c, c->band[0]);
  grids.l2 = c->band[1].present ? elevationGrid(*c, c->band[1]) : std::vector<float>();
  out->l2Present = c->band[1].present ? 1u : 0u;
  for (int k = 0; k < 3; ++k) {
    out->l1Offset[k] = static_cast<float>(c->band[0].offset[k]);
    out->l2Offset[k] = static_cast<float>(c->band[1].offset[k]);
  }
  out->l1Grid = grids.l1.data();
  out->l2Grid = grids.l2.empty() ? nullptr : grids.l2.data();
  // The limits swap along with the direction: zeniths 0 to 80 become elevations 10 to 90, in the
  // row order of elevationGrid.
  out->firstElevation = static_cast<int16_t>(90 - zenith2);
  out->lastElevation = static_cast<int16_t>(90 - zenith1);
  out->elevationStep = step;
  out->azimuthStep = azimuthStep;
  return antOk;
}

// Results are in metres, while the calibration and PTable hold millimetres: 120.5 becomes 0.1205.
// On failure, apart from a null pointer, the outputs are zero.
int AntPhaseOffset(double* north, double* east, double* up, int16_t number, uint8_t band) {
  if (!north || !east || !up) return antBadArgument;
  *north = *east = *up = 0.0;
  const AntennaCalibration* calibration = nullptr;
  const BandCalibration* calibrated = nullptr;
  int status = calibratedBand(number, band, calibration, calibrated);
  if (status != antOk) return status;
  *north = calibrated->offset[0] / 1000.0;
  *east = calibrated->offset[1] / 1000.0;
  *up = calibrated->offset[2] / 1000.0;
  return antOk;
}

int AntPhaseVariation(double* out, double elevation, double azimuth, int16_t number, uint8_t band) {
  if (!out) return antBadArgument;
  *out = 0.0;
  const AntennaCalibration* calibration = nullptr;
  const BandCalibration* calibrated = nullptr;
  int status = calibratedBand(number, band, calibration, calibrated);
  if (status != antOk) return status;
  // Must come before variationMm, where a non-finite angle would reach the conversion from
  // floating point to an index.
  if (!std::isfinite(elevation) || !std::isfinite(azimuth)) return antBadArgument;
  *out = variationMm(*calibration, *calibrated, elevation, azimuth) / 1000.0;
  return antOk;
}

int AntFullName(const char* shortName, char* out41) {
  if (!shortName || !out41) return antBadArgument;
  out41[0] = '\0';
  int status = ensureOpen();
  if (status != antOk) return status;
  // Catalogue short names have at most 20 characters, so the field is read up to that length and
  // may lack a terminator. Surrounding blanks are dropped before the comparison.
  std::string wanted = trimBlanks(boundedText(shortName, 20));
  for (const CatalogueAntenna& antenna : library().catalogue.antennas) {
    if (equalNoCase(antenna.shortName, wanted)) {
      copyText(out41, 41, antenna.fullName);
      return antOk;
    }
  }
  return antUnknownAntenna;
}

// The cursor lives in the library, so there is one enumeration at a time for all callers. Opening
// the library resets it.
int AntEnumEntries(int mode, AntEntryRecord* out) {
  if (!out || (mode != antEnumFirst && mode != antEnumNext)) return antBadArgument;
  std::memset(out, 0, sizeof *out);
  int status = ensureOpen();
  if (status != antOk) return status;
  Library& lib = library();
  // With two entries, first returns index 0, next returns 1, and the following call moves to 2 and
  // reports the end. Further calls stay there, and next without a first stays at -1 and also
  // reports the end.
  if (mode == antEnumFirst) lib.entryCursor = 0;
  else if (lib.entryCursor >= 0 && lib.entryCursor < static_cast<int>(lib.catalogue.entries.size()))
    ++lib.entryCursor;
  if (lib.entryCursor < 0 || lib.entryCursor >= static_cast<int>(lib.catalogue.entries.size()))
    return antEndOfList;
  const CatalogueEntry& entry = lib.catalogue.entries[lib.entryCursor];
  out->flag = static_cast<int16_t>(entry.flag);
  copyText(out->name, sizeof out->name, entry.name);
  copyText(out->text, sizeof out->text, entry.text);
  return antOk;
}
