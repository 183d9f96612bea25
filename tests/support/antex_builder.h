// Builds ANTEX 1.4 calibration text and antenna data directories for the antenna tests.
#pragma once
#include <string>
#include <vector>

struct AntexFrequency {
  std::string name = "G01";
  double north = 0.0, east = 0.0, up = 0.0;  // mm
  std::vector<double> noAzimuth;             // one value per zenith angle, mm
  std::vector<std::vector<double>> byAzimuth;  // rows azimuth 0, dazi, ..., 360
};

struct AntexAntenna {
  std::string model;   // first 16 columns of the type field
  std::string radome;  // next 4 columns
  double dazi = 0.0, zen1 = 0.0, zen2 = 90.0, dzen = 5.0;
  std::vector<AntexFrequency> frequencies;
};

std::string antexText(const std::vector<AntexAntenna>& antennas);

// A catalogue line of one antenna, in the catalogue's field order.
std::string catalogueAntennaLine(int number, const std::string& code, const std::string& shortName,
                                 const std::string& model, const std::string& radome,
                                 const std::string& description, int defaultMethod);
