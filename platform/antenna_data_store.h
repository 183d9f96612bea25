// In-memory form of the antenna data directory: the catalogue and one model's calibrations.
#pragma once
#include <map>
#include <string>
#include <vector>

struct CatalogueMethod {
  int code = 0;
  std::string name;
  double radius = 0.0, verticalOffset = 0.0, slantOffset = 0.0;
};

struct CatalogueAntenna {
  int number = 0;
  std::string code, shortName, fullName, radome, description;
  int defaultMethod = 0;
  std::vector<CatalogueMethod> methods;
  std::map<int, std::string> properties;  // as written; integers parsed on request
};

struct CatalogueEntry {
  int flag = 0;
  std::string name, text;
};

struct Catalogue {
  std::vector<CatalogueAntenna> antennas;  // in catalogue order
  std::map<std::string, std::vector<int>> lists;  // list name -> antenna numbers
  std::vector<CatalogueEntry> entries;
};

// Calibration of one frequency: offsets and variations in mm, variations zenith by zenith.
struct BandCalibration {
  bool present = false;
  double offset[3] = {0.0, 0.0, 0.0};      // north, east, up
  std::vector<double> noAzimuth;            // one value per zenith angle
  std::vector<double> byAzimuth;            // azimuth rows of one value per zenith angle
};

struct AntennaCalibration {
  std::string type;  // ANTEX type and radome, trailing blanks removed
  double zenith1 = 0.0, zenith2 = 0.0, zenithStep = 0.0, azimuthStep = 0.0;
  int zenithCount = 0, azimuthCount = 0;  // azimuthCount 0: no azimuth rows
  BandCalibration band[2];                // L1 (G01), L2 (G02)
};

// Reads the catalogue text; false and the line number of the first malformed line.
bool parseCatalogue(const std::string& text, Catalogue& out, int& badLine);
// Reads ANTEX 1.4 text; false when the file is malformed.
bool parseAntex(const std::string& text, std::vector<AntennaCalibration>& out);

// Reads a whole file through the file registry; false when it cannot be opened.
bool readAntennaDataFile(const std::string& path, std::string& out);
// Text helpers shared by the readers.
std::string trimBlanks(const std::string& text);
bool equalNoCase(const std::string& a, const std::string& b);
