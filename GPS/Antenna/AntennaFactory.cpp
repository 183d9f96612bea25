/*
 * Finds antennas by several kinds of key and reduces each to a full name, which the library
 * resolves to a record and CacheGet to a shared object. Each lookup opens the library first if
 * needed. Titles, model names and library enumeration are shared state of the whole program, not
 * of one antenna.
 */
#include "GPS/Antenna/AntennaFactory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "GPS/Antenna/AntennaCache.h"
#include "platform/antenna_data_settings.h"

#define FACTORY_CHECK(condition) ANT_CHECK(condition, "GPS/Antenna/AntennaFactory")

const char antennaNameLists[antennaNameListCount][20] = {"", "Survey", "RINEX", "Talvenor", ""};
char antTitle[50] = "Antenna Phase Center";
char antModelName[24];

const char NgsModelName[] = "NGS";
const char UnknownExtName[] = "Unknown Ext";
const char UnknownExternalName[] = "Unknown External";

namespace {

const char kDefaultTitle[] = "Antenna Phase Center";

// The library's name of a naming list: null for no list. False for an index outside the table.
bool listName(int list, const char*& name) {
  if (list < 0 || list >= antennaNameListCount) return false;
  name = antennaNameLists[list][0] ? antennaNameLists[list] : nullptr;
  return true;
}

void openOnDemand() {
  if (!IsLibraryOpen()) OpenLibrary(nullptr, nullptr);
}

void copyOut(char* out, int n, const char* text) {
  if (out && n > 0) std::snprintf(out, static_cast<size_t>(n), "%s", text);
}

}  // namespace

bool IsLibraryOpen() { return AntIsOpen() != 0; }

bool ReadAntFacIni(char* out, int n) { return readAntennaSettingsLine(out, n); }

bool OpenLibrary(const char* path, const char* title) {
  // The title is set even if opening fails, and it is what GetMethod returns as the name of method
  // 255.
  std::snprintf(antTitle, sizeof antTitle, "%s", title ? title : kDefaultTitle);
  // The given path is tried first; the path from the settings is used only when that fails.
  if (AntOpen(path) == 0) return true;
  char dir[1024];
  return ReadAntFacIni(dir, sizeof dir) && AntOpen(dir) == 0;
}

bool CopyTrimmed(char* out, const char* in, int n) {
  if (!out || n < 0) return true;
  // Clearing all n + 1 bytes terminates the result at any length, and strnlen lets the input be a
  // fixed field without a terminator.
  std::memset(out, 0, static_cast<size_t>(n) + 1);
  if (!in) return true;
  size_t length = strnlen(in, static_cast<size_t>(n));
  while (length > 0 && in[length - 1] == ' ') --length;
  std::memcpy(out, in, length);
  return true;
}

bool IsUnknownName(const char* name) {
  static const char* const kUnknownNames[] = {UnknownExtName, UnknownExternalName, "DEFAULT",
                                              "UNKNOWN"};
  char trimmed[21];
  CopyTrimmed(trimmed, name, 20);
  // A null, empty or all-blank name counts as unknown too.
  if (trimmed[0] == '\0') return true;
  for (const char* unknown : kUnknownNames)
    if (strcasecmp(trimmed, unknown) == 0) return true;
  return false;
}

bool UnderscoresToSpaces(char* text) {
  bool replaced = false;
  for (char* p = text; p && *p; ++p) {
    if (*p != '_') continue;
    *p = ' ';
    replaced = true;
  }
  return replaced;
}

IXAntenna* GetAntennaByName(const char* fullName, int list) {
  openOnDemand();
  const char* listText = nullptr;
  if (!listName(list, listText)) return nullptr;
  AntennaRecord record;
  std::memset(&record, 0, sizeof record);
  CopyTrimmed(record.fullName, fullName, 40);
  if (AntLookupName(listText, 0, &record) != 0) return nullptr;
  return CacheGet(&record);
}

IXAntenna* GetAntennaByShortName(char* shortName, int list) {
  openOnDemand();
  char trimmed[21];
  CopyTrimmed(trimmed, shortName, 20);
  char fullName[41] = "";
  if (IsUnknownName(trimmed)) {
    copyOut(fullName, sizeof fullName, UnknownExtName);
  } else if (AntFullName(trimmed, fullName) != 0) {
    // The name is tried as written first, and with spaces for underscores only if that fails.
    // Without an underscore a second lookup would be the same, so it is skipped.
    if (!UnderscoresToSpaces(trimmed) || AntFullName(trimmed, fullName) != 0) return nullptr;
  }
  return GetAntennaByName(fullName, list);
}

IXAntenna* GetAntennaByNumber(int number, int list) {
  openOnDemand();
  if (number < 0 || number > INT16_MAX) return nullptr;  // the library's numbers are 16-bit
  // A live object is returned at once with the reference CacheFind added; the list then plays no
  // part.
  CAntenna* cached = CacheFind(number);
  if (cached) return cached;
  char fullName[41];
  if (AntNameFromNumber(static_cast<int16_t>(number), fullName) != 0) return nullptr;
  return GetAntennaByName(fullName, list);
}

IXAntenna* GetAntennaByCode(char* code, int list) {
  openOnDemand();
  if (!code) return nullptr;
  char two[3] = "";
  // Only the first two characters of the code are used.
  std::snprintf(two, sizeof two, "%s", code);
  int number = AntNumberFromCode(two);
  if (number < 0) return nullptr;
  return GetAntennaByNumber(number, list);
}

IXAntenna* GetAntennaWithRadome(char* shortName, char* radome, int list) {
  IXAntenna* ant = GetAntennaByShortName(shortName, list);
  if (!ant || !radome) {
    if (ant) ant->Release();
    return nullptr;
  }
  char current[50];
  if (ant->GetString(7, current, sizeof current) != 0) current[0] = '\0';
  if (std::strcmp(current, radome) == 0) return ant;
  char fullName[100];
  int status = ant->GetString(0, fullName, sizeof fullName);
  // Both texts have been copied out by now, so the first antenna's reference can be dropped before
  // the other variant is looked up.
  ant->Release();
  if (status != 0) return nullptr;
  std::string name = fullName;
  size_t radomeLength = std::strlen(current);
  if (name.size() <= radomeLength || name.compare(name.size() - radomeLength, radomeLength, current) != 0)
    return nullptr;
  // Swaps the radome at the end of the name: "ABC123 NONE" with current radome "NONE" and wanted
  // "SPKE" becomes "ABC123 SPKE". A name without a radome gets a space as separator first.
  if (radomeLength > 0) name.resize(name.size() - radomeLength);
  else name += ' ';
  name += radome;
  // The library keeps full names of at most 40 characters; a longer one names no antenna.
  if (name.size() >= sizeof fullName) return nullptr;
  return GetAntennaByName(name.c_str(), list);
}

IXAntIter* CreateIterator(int list) {
  openOnDemand();
  const char* listText = nullptr;
  if (!listName(list, listText)) return nullptr;
  return new CAntIter(listText);
}

int GetEntryCount() {
  AntEntryRecord entry;
  // The first call already delivers an entry, so counting starts at 1.
  if (AntEnumEntries(antEnumFirst, &entry) != 0) return 0;
  int count = 1;
  while (AntEnumEntries(antEnumNext, &entry) == 0) ++count;
  return count;
}

bool GetEntry(int nIndex, bool* flag, char* name, int nameLength, char* text, int textLength) {
  if (!FACTORY_CHECK(nIndex >= 0)) return false;
  AntEntryRecord entry;
  if (AntEnumEntries(antEnumFirst, &entry) != 0) return false;
  // The enumeration has no direct access, so each call walks from the first entry; an index past
  // the end returns false with the outputs untouched.
  for (int i = 0; i < nIndex; ++i)
    if (AntEnumEntries(antEnumNext, &entry) != 0) return false;
  entry.name[sizeof entry.name - 1] = '\0';
  entry.text[sizeof entry.text - 1] = '\0';
  if (flag) *flag = entry.flag != 0;
  copyOut(name, nameLength, entry.name);
  copyOut(text, textLength, entry.text);
  return true;
}

const char* GetPhaseCenterModel() {
  // The returned pointer is the shared buffer, which the next call overwrites, so IsPTableCurrent
  // keeps its own copy.
  return AntGetModel(antModelName) == 0 ? antModelName : nullptr;
}

bool SetPhaseCenterModel(const char* model) { return AntSetModel(model) == 0; }
