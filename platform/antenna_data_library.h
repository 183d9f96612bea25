// Antenna data library: antenna catalogue, height-measurement methods and phase-centre
// calibrations (ANTEX 1.4), read from one data directory. Every function opens the library on
// first use from its default directory (the last one opened, else the one AntFac.ini names).
// Results: 0 success unless said; the codes below otherwise. Text sizes include the terminator.
#pragma once
#include <cstdint>

constexpr int antOk = 0;
constexpr int antNoCatalogue = -1;     // library not open: catalogue missing or unreadable
constexpr int antBadFile = -2;         // catalogue or calibration file malformed
constexpr int antBadArgument = -3;     // null pointer, band outside 1..2, angle not finite
constexpr int antNotAvailable = -4;    // property, method or phase table not available
constexpr int antEndOfList = -5;       // enumeration has no more items
constexpr int antUnknownList = -6;     // naming list not in the catalogue
constexpr int antNoCalibration = -8;   // calibration file of the current model missing
constexpr int antUnknownAntenna = -9;  // antenna number, name or code unknown, or not calibrated

// The catalogue's record of one antenna (132 bytes).
struct AntennaRecord {
  char fullName[41];      // ANTEX type: model in 16 columns, then the radome code
  char description[43];   // ends with the radome code
  int32_t number;
  int32_t defaultMethod;
  int32_t methods[10];    // measurement method codes; the list ends at the first outside 0..9
};
static_assert(sizeof(AntennaRecord) == 132, "AntennaRecord layout");

// One height-measurement method of an antenna (112 bytes).
struct MethodRecord {
  double radius;          // m, from the antenna's centre to the slant measurement point
  double verticalOffset;  // m, from the end of the measured height to the reference point
  double slantOffset;     // m, added to a measured slant height
  char name[88];
};
static_assert(sizeof(MethodRecord) == 112, "MethodRecord layout");

// Phase table of an antenna in the current model: offsets and variation grids in mm. Grid rows
// are elevations first..last by step; columns azimuths 0..360 by the azimuth step (one column
// when the step is 0). The grids belong to the library until the next open or model change.
struct PTable {
  uint32_t l2Present;
  float l1Offset[3];  // north, east, up
  float l2Offset[3];
  float* l1Grid;
  float* l2Grid;
  int16_t firstElevation;
  int16_t lastElevation;
  int16_t elevationStep;
  int16_t azimuthStep;
};

// One entry of the data set (168 bytes).
struct AntEntryRecord {
  int16_t flag;
  char name[82];
  char text[84];
};
static_assert(sizeof(AntEntryRecord) == 168, "AntEntryRecord layout");

constexpr int antEnumFirst = 9;
constexpr int antEnumNext = 10;

// Property ids: texts 2 maker (44), 5 two-letter code (4), 10 short name (24), 20 (44), 21 (260),
// 23 radome code (24); 16-bit integers 7, 9 (phase-centre method), 22.
int AntGetProperty(const char* name, int id, void* out);
// Next antenna of a naming list (null or empty: all antennas); *position starts at 0.
int AntEnumAntennas(const char* list, int16_t* position, AntennaRecord* out);
int AntGetMethod(const char* name, int16_t method, MethodRecord* out);
int AntNameFromNumber(int16_t number, char* out41);
int AntNumberFromCode(const char* code);  // the number, or a negative code
// Fills the record whose full name the record holds (trailing blanks and case ignored).
int AntLookupName(const char* list, int reserved, AntennaRecord* record);
int AntReduceHeight(double height, double* out, const char* name, int16_t method);
int AntGetPhaseTable(const char* name, PTable* out);
int AntPhaseOffset(double* north, double* east, double* up, int16_t number, uint8_t band);
// Variation in m for elevation and azimuth in degrees; band 1 = L1, 2 = L2.
int AntPhaseVariation(double* out, double elevation, double azimuth, int16_t number, uint8_t band);
int AntCheckPhaseData(const char* name);
int AntFullName(const char* shortName, char* out41);
int AntIsOpen();
int AntOpen(const char* directory);  // null: the default directory
int AntReduceHeightRec(double height, double* out, const MethodRecord* method);
int AntSetModel(const char* model);  // selects <model>.atx of the data directory
int AntGetModel(char* out24);
int AntEnumEntries(int mode, AntEntryRecord* out);

// Closes the library and forgets its default directory (a fresh start, used by tests).
void antennaDataClose();
