/*
 * Loads a two-station survey as its parameter file describes it and prepares it for processing.
 * loadSurveyData clears the previous load, hands the options to the readers, then works down the
 * parameter file: a line for each station, the results file name, the reference coordinates. The
 * helpers share the open paramFile and its read position, so their call order must match the
 * file's line order. After both stations are read, UTC data is applied to the GLONASS ephemerides,
 * station weeks are aligned and satellite positions computed. A station error or a cancelled
 * results prompt leaves through endLoad.
 */
#include "processor/survey/survey_loading.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "h/gnss_constants.h"
#include "platform/antenna_data_library.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "platform/file_registry.h"
#include "processor/front/ephemeris_object.h"
#include "processor/front/fatal_errors.h"
#include "processor/front/line_editor.h"
#include "processor/front/result_reports.h"
#include "processor/front/run_options.h"
#include "processor/front/screen.h"
#include "processor/geometry/geodesy.h"
#include "processor/geometry/glonass_eph_data.h"
#include "processor/geometry/sat_positions.h"
#include "processor/survey/epoch_store.h"
#include "processor/survey/observation_screening.h"
#include "processor/survey/raw_file_loading.h"
#include "processor/survey/record_file_reader.h"
#include "processor/survey/station_antennas.h"
#include "processor/survey/survey_hooks.h"
#include "rawdata/library_control.h"

namespace {

constexpr int paramLineSize = 255;  // fgets: at most 254 characters a line
constexpr int silent = 2;
constexpr int neverAsk = 2;

FILE* paramFile = nullptr;
FILE* surveyFile = nullptr;
// setvbuf needs this buffer to outlive the open file, so it is static. Both stations can share it
// because the first file is closed before the second is opened.
char surveyFileBuffer[256];

enum class FileKind { record, raw, rawJ00 };

// Letter case is ignored, and a name without one of the three .j endings counts as a record file,
// .sim included.
FileKind fileKindOf(const std::string& name) {
  if (endsWithNoCase(name, ".j00")) return FileKind::rawJ00;
  if (endsWithNoCase(name, ".j01") || endsWithNoCase(name, ".j02")) return FileKind::raw;
  return FileKind::record;
}

// The next line of the parameter file; false when there is none (or no file).
bool nextParamLine(char (&line)[paramLineSize]) {
  // Emptied first because fgets leaves the array alone at end of file: loadStation ignores the
  // result and then parses an empty line.
  line[0] = '\0';
  // A line longer than the buffer comes back in pieces, and each piece counts as a line of the
  // parameter file.
  return paramFile && fgets(line, sizeof line, paramFile) != nullptr;
}

void closeParamFile() { closeTrackedFile(paramFile); }

int endLoad(int code) {
  lib_close();
  closeParamFile();
  return code;
}

FILE* openParamFile() {
  // A file given explicitly is the only candidate; there is no fallback to the two default names
  // when it cannot be opened.
  if (surveyFileGiven) return openTrackedFile(surveyFilePath, "r", &paramFile);
  if (FILE* f = openTrackedFile("Tessio.ini", "r", &paramFile)) return f;
  return openTrackedFile("survey.dat", "r", &paramFile);
}

int antennaCheck(int16_t number) {
  double variation = 0.0;
  // A trial lookup whose variation is thrown away: only the result code matters, and it is turned
  // into the load's error code.
  int result = AntPhaseVariation(&variation, 50.0, 0.0, number, 1);
  if (result == 0) return 0;
  if (result == -1) return errNoAntennaIni;
  if (result == -8) return errNoPhaseCentreFile;
  return errAntennaCode;
}

// Opens the station's data file by the naming rules; the name is updated to what opened.
FILE* openStationFile(std::string& name, FileKind& kind) {
  kind = fileKindOf(name);
  if (simOptions.loadSimFiles) {
    // Only the extension changes, so base.dat is opened as base.sim. In this mode there is no
    // second attempt under another name.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
      name.replace(name.size() - 3, 3, "sim");
    }
    return openTrackedFile(name.c_str(), "rb", &surveyFile);
  }
  if (FILE* f = openTrackedFile(name.c_str(), "rb", &surveyFile)) return f;
  // The fallback applies to a .dat name only: a missing base.dat is tried as base.j01. The kind
  // has to change with the name, because loadStation chooses the reader by it.
  if (kind != FileKind::record || !endsWithNoCase(name, ".dat")) return nullptr;
  name.replace(name.size() - 3, 3, "j01");
  kind = FileKind::raw;
  return openTrackedFile(name.c_str(), "rb", &surveyFile);
}

// Pointers to one station's globals, so that loadStation can run the same code for both stations.
struct StationSlot {
  char* fileName;
  uint16_t* antennaCode;
  void (*createAntenna)(int);
  EpochRec** head;
  EpochRec** tail;
};

StationSlot stationSlot(int station) {
  if (station == 1) {
    return {station1FileName, &antennaTypeBaseCode, createStation1Antenna, &epochHead1,
            &epochTail1};
  }
  return {station2FileName, &antennaTypeRoverCode, createStation2Antenna, &epochHead2,
          &epochTail2};
}

// Loads one station. 0 with epochs loaded, 1 when a scenario's station 2 has none (the load
// ends there successfully), or a negative code.
int loadStation(int station, int display) {
  if (!paramFile) {
    consoleWarning("Tessio ini file Tessio.ini or survey.dat not found");
    return errNoDataFiles;
  }
  StationSlot slot = stationSlot(station);
  char line[paramLineSize];
  // Each call uses up one line of the parameter file, so station 1 has to be loaded before station
  // 2.
  nextParamLine(line);
  int16_t antenna = 0;
  if (!parseStationLine(line, slot.fileName, 255, &antenna)) {
    if (simOptions.scenarioMode) return 1;
    consolePrintf("NO DATA FILE NAMED FOR STATION %d\n", station);
    return errNoDataFiles;
  }
  if (antenna != 0) {
    int check = antennaCheck(antenna);
    if (check != 0) return check;
  }
  // Called for antenna 0 as well, which releases the object an earlier load may have left.
  slot.createAntenna(antenna);
  *slot.antennaCode = static_cast<uint16_t>(antenna);
  if (display != silent) consolePrintf("\nStation %d antenna: %d\n", station, antenna);

  // The opening works on a copy: slot.fileName keeps the name as the parameter file gives it,
  // while the messages below show the .sim or .j01 name that was tried.
  std::string name = slot.fileName;
  FileKind kind = FileKind::record;
  FILE* file = openStationFile(name, kind);
  if (!file) {
    gotoRowCol(15, 10);
    clearLine();
    closeParamFile();
    consolePrintf("CANNOT OPEN SURVEY DATA FILE %s", name.c_str());
    consoleWrite("\n\n");
    consoleWarning("Tessio processing terminated.");
    return errNoDataFiles;
  }
  setvbuf(file, surveyFileBuffer, _IOFBF, sizeof surveyFileBuffer);
  // The readers and the data-type table count stations from 0, the parameter file and the screen
  // from 1.
  uint16_t index = static_cast<uint16_t>(station - 1);
  int epochs = kind == FileKind::record
                   ? readDatFile(file, slot.head, slot.tail, dataTypes[index], index)
                   : readRawFile(file, slot.head, slot.tail, dataTypes[index], index,
                                 kind == FileKind::rawJ00);
  // A reader's error has been reported, its lists freed and every file closed.
  if (epochs < 0) return errSilent;
  if (display == 1) {
    // Station 1 is reported from row 11 and station 2 from row 14.
    gotoRowCol(8 + 3 * station, 10);
    consolePrintf("Station %d file name: %s   Loaded %d epochs\n", station, name.c_str(), epochs);
    consoleWrite("Data types:  ");
    printDataTypes(dataTypes[index]);
    consoleWrite("\n\n");
  }
  closeTrackedFile(surveyFile);
  // No epochs is an error outside scenario mode. Within it, an empty station 1 returns 0 so that
  // station 2 is still loaded, and an empty station 2 returns 1, which ends the load.
  if (epochs > 0) return 0;
  if (!simOptions.scenarioMode) return errNoDataLoaded;
  return station == 2 ? 1 : 0;
}

// The first word of line 3; empty when the line is missing or blank.
std::string resultsNameFromFile() {
  char line[paramLineSize];
  if (!nextParamLine(line)) return "";
  char word[paramLineSize] = "";
  // 254 characters and the terminator fill word exactly. On a blank line sscanf returns EOF, so
  // the result is the empty name.
  if (sscanf(line, "%254s", word) != 1) return "";
  return word;
}

bool askText(const char* prompt, char* buffer, size_t size) {
  consoleWrite(prompt);
  return readText(buffer, size) == 0;
}

// A results name that is another name of an input file (a station file, the parameter file, an
// ephemeris or antenna file) is refused with one line: opening it would destroy the input.
bool refusedAsInput(const char* name) {
  const char* input = inputFileNamed(name);
  if (!input) return false;
  consolePrintf("RESULTS OUTPUT FILE %s IS THE INPUT FILE %s: NO RESULTS FILE WRITTEN\n", name,
                input);
  return true;
}

// Opens the results file. 0 done (with or without a file), 1 cancelled. *asked is set when the
// name had to be asked. The parameter file stays open: lines 4 to 10 follow whatever line 3 said.
int openResultsFile(int prompt, bool* asked) {
  std::string name = paramFile ? resultsNameFromFile() : "";
  if (name == "NO_OUTPUT_FILE") return 0;
  bool fromFile = paramFile && !name.empty() && name != "blank";
  // Each round tries one name and leaves by a return once the matter is settled. A name from the
  // file gets a single attempt; after it fails, fromFile is false and the later rounds ask.
  for (;;) {
    if (!fromFile) {
      *asked = true;
      // Without permission to ask, the load goes on with no results file, which is not a
      // cancellation.
      if (prompt == neverAsk) return 0;
      char answer[80];
      if (!askText("Generate baseline results output file? [y/n] ", answer, sizeof answer)) {
        return 1;
      }
      if (answer[0] != 'y' && answer[0] != 'Y') return 0;
      if (!askText("Enter baseline results output file name: ", resultsFileName,
                   sizeof resultsFileName)) {
        return 1;
      }
    } else {
      snprintf(resultsFileName, sizeof resultsFileName, "%s", name.c_str());
    }
    if (refusedAsInput(resultsFileName)) return 0;
    if (openTrackedFile(resultsFileName, "w", &resultsFile)) return 0;
    gotoRowCol(15, 10);
    clearLine();
    if (fromFile) {
      consoleWrite("CANNOT OPEN RESULTS OUTPUT FILE GIVEN IN survey.dat");
      gotoRowCol(24, 10);
      consoleWrite("<press any key to manually enter file name, or ESC to exit>");
      fromFile = false;
    } else {
      consolePrintf("CANNOT OPEN RESULTS OUTPUT FILE %s", resultsFileName);
      gotoRowCol(24, 10);
      consoleWrite("<press any key to retry, or ESC to exit>");
    }
    if (prompt == neverAsk) {
      consoleWrite("\n");
      return 0;
    }
    // ESC cancels the whole load; another key starts the next round with the y/n question.
    if (consoleGetKey() == keyEsc) return 1;
    gotoRowCol(24, 10);
    clearLine();
  }
}

// What the readers left out as no receiver can have measured it; nothing when they left nothing.
void printDroppedObservations() {
  for (uint16_t station = 0; station < 2; ++station) {
    const ObservationDrops& d = observationDropsOf(station);
    if (d.epochs == 0 && d.observations == 0) continue;
    consolePrintf("Station %d: left out %d epochs and %d observations no receiver can measure\n",
                  station + 1, d.epochs, d.observations);
  }
}

void printLoadSummary() {
  gotoRowCol(15, 10);
  clearLine();
  consoleWrite("Loaded ephemeris for SVs: ");
  // Stops at 32, so the entries that scenario mode keeps for station 2 at PRN + 32 are not listed.
  for (int prn = 1; prn <= 32; ++prn) {
    if (gpsEphTable[prn].count > 0) consolePrintf("%d ", prn);
  }
  gotoRowCol(19, 10);
  consoleWrite("\n");
  consoleWrite("Repeated IODC issues for SVs: ");
  for (int prn = 1; prn <= 32; ++prn) {
    if (gpsEphTable[prn].repeatCount > 0) {
      consolePrintf("%d[%d repeats] ", prn, gpsEphTable[prn].repeatCount + 1);
    }
  }
  consoleWrite("\n");
  printDroppedObservations();
}

// Tries for seven numbers whatever count is. Too few leave values untouched, and numbers beyond
// count are ignored, so a line of seven also passes where three are wanted.
bool readNumbers(const char* line, double* values, int count) {
  double v[7];
  int read = sscanf(line, "%le %le %le %le %le %le %le", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6]);
  if (read < count) return false;
  for (int k = 0; k < count; ++k) values[k] = v[k];
  return true;
}

void geodeticLineToEcef(const double v[7], double xyz[3]) {
  // Numbers 1 to 3 and 4 to 6 each form one angle; the seventh is passed on unconverted.
  double geodetic[3] = {dmsToDegrees(v[0], v[1], v[2]), dmsToDegrees(v[3], v[4], v[5]), v[6]};
  geodeticToEcef(geodetic, xyz);
}

// The baseline points from station 1 to station 2: X values of 100 and 130 give +30. Both
// positions must be in place before the call.
void baselineFromStations() {
  for (int k = 0; k < 3; ++k) refBaseline[k] = station2Xyz[k] - station1Xyz[k];
  stationPosFromIni = 1;
  refBaselineAvailable = 1;
}

// Lines 4 to 10: the reference baseline and the station coordinates.
void readReferenceLines() {
  char line[paramLineSize];
  double baseline[3];
  for (double& component : baseline) {
    // The components are collected in a local array, so an incomplete set leaves refBaseline
    // unchanged. It also ends the function, and the coordinate lines after it are not read.
    if (!nextParamLine(line) || !readNumbers(line, &component, 1)) return;
  }
  for (int k = 0; k < 3; ++k) refBaseline[k] = baseline[k];
  refBaselineAvailable = 1;
  double v[7];
  // The line is used up even when it does not hold three numbers, so an unusable line here does
  // not shift the lines that follow.
  if (nextParamLine(line) && readNumbers(line, v, 3)) {
    for (int k = 0; k < 3; ++k) station1Xyz[k] = v[k];
  }
  if (nextParamLine(line) && readNumbers(line, v, 3)) {
    for (int k = 0; k < 3; ++k) station2Xyz[k] = v[k];
    baselineFromStations();
  }
  if (nextParamLine(line) && readNumbers(line, v, 7)) {
    geodeticLineToEcef(v, station1Xyz);
    // Station 1 has just moved, so a baseline from the earlier lines no longer belongs to it. Both
    // flags stay 0 unless the next line supplies station 2 as well.
    stationPosFromIni = 0;
    refBaselineAvailable = 0;
  }
  if (nextParamLine(line) && readNumbers(line, v, 7)) {
    geodeticLineToEcef(v, station2Xyz);
    baselineFromStations();
  }
}

// Adds a week to every record whose time falls below that of the record before it.
void unwrapWeek(EpochRec* head, EpochRec* tail) {
  // A last epoch no earlier than the first is taken to mean that the week did not roll over, and
  // the list is left alone.
  if (!head || !tail || tail->time >= head->time) return;
  for (EpochRec* rec = head; isEpochValid(rec) && isEpochValid(rec->next); rec = rec->next) {
    // The comparison uses the time already raised in the previous step, so the added week carries
    // on down the list: 604799000, 0, 1000 becomes 604799000, 604800000, 604801000.
    if (rec->next->time < rec->time) rec->next->time += gnss::weekMilliseconds;
  }
}

void addWeek(EpochRec* head) {
  for (EpochRec* rec = head; rec; rec = rec->next) rec->time += gnss::weekMilliseconds;
}

}  // namespace

// The name ends at white space unless it is quoted, and an optional antenna number follows: "my
// site.dat" 12 gives the name my site.dat and antenna 12. Without a number the antenna stays 0;
// the result is false only for an empty name.
bool parseStationLine(const char* line, char* name, int nameSize, int16_t* antenna) {
  *antenna = 0;
  name[0] = '\0';
  while (*line == ' ' || *line == '\t') ++line;
  const char* rest = line;
  if (*line == '"') {
    const char* close = strchr(line + 1, '"');
    // Without a closing quote the name runs to the end of the line.
    size_t length = close ? static_cast<size_t>(close - line - 1) : strcspn(line + 1, "\r\n");
    if (length >= static_cast<size_t>(nameSize)) length = nameSize - 1;
    memcpy(name, line + 1, length);
    name[length] = '\0';
    rest = close ? close + 1 : line + 1 + length;
  } else {
    size_t length = strcspn(line, " \t\r\n");
    if (length >= static_cast<size_t>(nameSize)) length = nameSize - 1;
    memcpy(name, line, length);
    name[length] = '\0';
    // Measured again because length may have been cut to fit the buffer; starting from the cut
    // length would scan the rest of the name for the antenna number.
    rest = line + strcspn(line, " \t\r\n");
  }
  int number = 0;
  // Only the low 16 bits are kept, so 70000 becomes 4464.
  if (sscanf(rest, "%d", &number) == 1) *antenna = static_cast<int16_t>(number & 0xFFFF);
  return name[0] != '\0';
}

void alignStationWeeks() {
  unwrapWeek(epochHead1, epochTail1);
  unwrapWeek(epochHead2, epochTail2);
  if (!epochHead1 || !epochHead2) return;
  // Stations starting more than half a week apart are taken to lie on either side of a week
  // change, and the earlier list is moved up whole. With heads at 604790000 and 5000, station 2
  // moves to 604805000, 15 seconds after station 1, and the second test then does nothing.
  if (epochHead1->time - epochHead2->time > gnss::halfWeekMilliseconds) addWeek(epochHead2);
  if (epochHead2->time - epochHead1->time > gnss::halfWeekMilliseconds) addWeek(epochHead1);
}

void printDataTypes(const StationDataTypes& types) {
  auto seen = [&types](DataType type) {
    // Only satellite indexes 1 to 32 decide what is printed, although the table has room for 64.
    for (int prn = 1; prn <= 32; ++prn) {
      if (types[prn][type]) return true;
    }
    return false;
  };
  struct Band {
    const char* title;
    DataType types[3];
    const char* names[3];
    int count;
  };
  // L1 has two code types; its third type and null name only fill the arrays, and count keeps the
  // loop away from them.
  const Band bands[] = {
      {"L1:", {dataL1Ca, dataL1P, dataL1P}, {" C/A-code", " P-code", nullptr}, 2},
      {"     L2:",
       {dataL2Ca, dataL2P, dataL2CrossCorrelation},
       {" C/A-code", " P-code", " X-correlation"},
       3},
  };
  for (const Band& band : bands) {
    consoleWrite(band.title);
    bool printed = false;
    for (int k = 0; k < band.count; ++k) {
      if (!seen(band.types[k])) continue;
      if (printed) consoleWrite(";");
      consoleWrite(band.names[k]);
      printed = true;
    }
    if (!printed) consoleWrite(" NO DATA");
  }
}

// Returns 0 when the load succeeds, 1 when the user cancels at the results prompt or the final key
// wait, and otherwise the error code from loadStation.
int loadSurveyData(int display, int prompt) {
  epochTail1 = nullptr;
  epochTail2 = nullptr;
  freeEpochLists();
  closeTrackedFile(resultsFile);
  refBaselineAvailable = 0;
  stationPosFromIni = 0;
  // Without this reset the summary would add an earlier load's dropped observations to this one's.
  observationDropsOf(0) = observationDropsOf(1) = ObservationDrops{};
  // Has to come before loadStation, since the readers take the load window and decimation from
  // these stored options.
  setSurveyLoadOptions({loadWindowSet != 0, loadWindowStart, loadWindowEnd, decimateSet != 0,
                        decimateInterval, simOptions.scenarioMode != 0});
  if (display != silent) {
    clearScreen();
    consoleWrite("LOAD SURVEY DATA FOR STATION 1 & 2");
    if (display == 1) {
      consolePrintf("\nStructure size: %d bytes\n\n", static_cast<int>(sizeof(EpochRec)));
    } else {
      consoleWrite("\n");
    }
  }
  newEph.Clear();
  // The result is not tested here because loadStation reports a missing parameter file.
  openParamFile();
  lib_open();
  for (int station = 1; station <= 2; ++station) {
    int result = loadStation(station, display);
    // Reached in scenario mode only. The load counts as successful, but the results file,
    // reference lines, week alignment and satellite positions below are skipped.
    if (result == 1) return endLoad(0);
    if (result != 0) return endLoad(result);
  }
  lib_close();
  gotoRowCol(15, 10);
  clearLine();
  // Station 2's UTC record is preferred, and station 1's is used only when station 2 has none.
  if (ionoUtc2.present) {
    applyUtcRecordToGlonass(newEph, ionoUtc2);
  } else if (ionoUtc1.present) {
    applyUtcRecordToGlonass(newEph, ionoUtc1);
  }

  bool asked = false;
  clearResultsFileFailure();
  if (openResultsFile(prompt, &asked) == 1) return endLoad(1);
  printLoadSummary();
  if (paramFile) readReferenceLines();
  closeParamFile();
  // This changes epoch times in place, so it runs before the satellite positions are computed.
  alignStationWeeks();
  gotoRowCol(21, 10);
  consoleWrite("Computing SV positions...");
  consoleWrite("\n");
  long positions = prepareSatPositions();
  gotoRowCol(21, 10);
  clearLine();
  consolePrintf("Computed %ld SV positions", positions);
  consoleWrite("\n\n");

  // With prompt 1 the key only holds the screen, and even ESC returns 0.
  if (prompt == 1) {
    gotoRowCol(24, 10);
    consoleWrite("<press any key to exit>");
    consoleGetKey();
    return 0;
  }
  // With prompt 0 the wait is skipped if display is 0 and no results name had to be asked for. ESC
  // here returns 1 although the data stays loaded; neverAsk passes both waits.
  if (prompt == 0 && (display != 0 || asked)) {
    gotoRowCol(24, 10);
    consoleWrite("<press any key to continue or ESC to exit>");
    if (consoleGetKey() == keyEsc) return 1;
  }
  return 0;
}
