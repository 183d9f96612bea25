// Public face of the antenna model: opening the antenna data library, antenna objects by full
// name, short name, number, two-letter code or radome variant (through the cache), the
// phase-centre model, the library's entries and a few text helpers.
#pragma once
#include "GPS/Antenna/Antenna.h"
#include "GPS/Antenna/AntennaIter.h"

constexpr int antennaNameListCount = 5;
extern const char antennaNameLists[antennaNameListCount][20];  // "" means no list
extern char antTitle[50];
extern char antModelName[24];

extern const char NgsModelName[];
extern const char UnknownExtName[];
extern const char UnknownExternalName[];
constexpr int PhaseCenterMethod = 255;

class AntennaFactory {
 public:
  AntennaFactory& operator=(const AntennaFactory&) { return *this; }
};

bool IsLibraryOpen();
bool ReadAntFacIni(char* out, int n);
bool OpenLibrary(const char* path, const char* title);
// Each returns an object carrying one reference for the caller, or null. A list is an index
// into antennaNameLists.
IXAntenna* GetAntennaByName(const char* fullName, int list);
IXAntenna* GetAntennaByShortName(char* shortName, int list);
IXAntenna* GetAntennaByNumber(int number, int list);
IXAntenna* GetAntennaByCode(char* code, int list);
IXAntenna* GetAntennaWithRadome(char* shortName, char* radome, int list);
IXAntIter* CreateIterator(int list);
int GetEntryCount();
bool GetEntry(int nIndex, bool* flag, char* name, int nameLength, char* text, int textLength);
const char* GetPhaseCenterModel();
bool SetPhaseCenterModel(const char* model);
bool CopyTrimmed(char* out, const char* in, int n);  // out holds n + 1 bytes
bool IsUnknownName(const char* name);
bool UnderscoresToSpaces(char* text);
