/*
 * Formats data segments, wide-lane integers, search results and final baselines for the console
 * and, while resultsFile is open, for the results file. Helpers that take a ReportOut serve either
 * destination with the same code, and Field keeps neighbouring numbers apart. The public functions
 * that write to the file finish with checkResultsFile, which closes the file after a lost write
 * and sets a flag. That flag stays set until clearResultsFileFailure, and callers read it through
 * resultsFileFailed to choose their closing prompt.
 */
#include "processor/front/result_reports.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "h/gnss_constants.h"
#include "platform/console.h"
#include "platform/file_registry.h"
#include "processor/front/processing_options.h"
#include "processor/front/screen.h"
#include "processor/front/usage_texts.h"
#include "processor/processing/data_segments.h"
#include "processor/survey/station_records.h"

namespace {

// Where one report goes: the console, or the results file.
class ReportOut {
 public:
  // A null file selects the console. The stream is only borrowed and never closed here, so copies
  // passed by value write to the same place.
  explicit ReportOut(FILE* file) : file_(file) {}
  void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // One call can print at most 511 characters; vsnprintf cuts off the rest.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (file_) {
      fputs(text, file_);
    } else {
      consoleWrite(text);
    }
  }

 private:
  FILE* file_;
};

ReportOut console() { return ReportOut(nullptr); }

bool resultsWriteFailed = false;

// A number right-aligned in a field of the given width. One that fills its field gets a blank
// before it, so that numbers never run into each other or into the text before them.
class Field {
 public:
  Field(int width, int precision, double value) {
    // Written from the second byte on, which keeps the first free for the blank that finish may
    // need. A text longer than 78 characters is cut.
    snprintf(text_ + 1, sizeof text_ - 1, "%*.*f", width, precision, value);
    finish();
  }
  Field(int width, long value) {
    snprintf(text_ + 1, sizeof text_ - 1, "%*ld", width, value);
    finish();
  }
  // Points into this object, so use it while the Field lives. A temporary in a print call lasts
  // until the call returns; a copied Field would still point into the original.
  const char* str() const { return start_; }

 private:
  // Padded, the text starts with a blank unless the number filled the field.
  void finish() {
    text_[0] = ' ';
    // With width 8, the number 42 already starts with a blank and the spare byte is skipped,
    // giving 8 characters; 12345678 fills the field and comes out with the spare blank, as 9.
    start_ = text_[1] == ' ' ? text_ + 1 : text_;
  }
  char text_[80];
  const char* start_ = text_;
};

// Epoch times are in milliseconds; a missing epoch prints as 0.
double epochTimeSeconds(const EpochRec* epoch) { return epoch ? epoch->time / 1000.0 : 0.0; }

void printSegmentRow(ReportOut out, int number, const DataSegment& segment, bool optimum) {
  out.print("%c%4d%19.0f%14.0f%13ld\n", optimum ? '*' : ' ', number,
            epochTimeSeconds(segment.start1), epochTimeSeconds(segment.end1),
            static_cast<long>(segment.duration));
}

void printSegmentTable(int minSats, const DataSegment& optimum) {
  clearScreen();
  ReportOut out = console();
  out.print("AVAILABLE DATA SEGMENTS WITH >= %d CONTIGUOUS SVS\n\n", minSats);
  out.print("Segment #     Start time     Stop time     Duration (secs)\n\n");
  // The first slot without a start epoch ends the table, so the segments have to be stored from
  // slot 0 without gaps.
  for (int k = 0; k < dataSegmentSlots && dataSegments[k].start1; ++k) {
    // The optimum is recognised by its address, not its contents: the caller must pass the element
    // of dataSegments itself, as a copy would leave every row without its star.
    printSegmentRow(out, k + 1, dataSegments[k], &dataSegments[k] == &optimum);
  }
  out.print("\n\n\n* OPTIMUM DATA SEGMENT FOR INTEGER AMBIGUITY RESOLUTION\n\n");
  out.print("Contiguous segment duration [%d SVs]:      %3ld   secs\n", optimum.satCount,
            static_cast<long>(optimum.duration));
  out.print("Minimum integer ambiguity averaging time: %3d epochs\n", optimum.minCommonEpochs);
  out.print("Average integer ambiguity averaging time: %3d epochs", optimum.avgCommonEpochs);
}

void printSegmentSummary(const DataSegment& optimum) {
  printProcessorBanner();
  ReportOut out = console();
  out.print("Optimum contiguous segment duration [%d SVs]:%9ld       secs\n", optimum.satCount,
            static_cast<long>(optimum.duration));
  out.print("Minimum/average integer ambiguity averaging time: %3d / %3d epochs",
            optimum.minCommonEpochs, optimum.avgCommonEpochs);
}

void writeSegmentSummary(ReportOut out, const DataSegment& optimum) {
  out.print("OPTIMUM DATA SEGMENT SUMMARY:\n\n");
  out.print("%d contiguous SVs: ", optimum.satCount);
  for (int index = 1; index < satIndexCount; ++index) {
    // Index 0 is passed over, and a satellite is listed only if the chain uses it and the segment
    // contains it.
    if (chainSatellite(index) && optimum.present[index]) {
      out.print("%2d  ", static_cast<int>(satIndexNumber(index)));
    }
  }
  // The duration is in whole seconds: 125 prints as 2 mins and 05 secs.
  out.print("\n\nContiguous segment duration:%s mins     %02d secs\n",
            Field(11, static_cast<long>(optimum.duration / 60)).str(), optimum.duration % 60);
  out.print("Contiguous segment start/stop times: %6.0f  %6.0f secs\n",
            epochTimeSeconds(optimum.start1), epochTimeSeconds(optimum.end1));
  out.print("Extended   segment start/stop times: %6.0f  %6.0f secs\n",
            epochTimeSeconds(optimum.extendedStart1), epochTimeSeconds(optimum.extendedEnd1));
  out.print("Min/average integer averaging time:%s%s epochs\n\n",
            Field(8, static_cast<long>(optimum.minCommonEpochs)).str(),
            Field(8, static_cast<long>(optimum.avgCommonEpochs)).str());
}

void printWideLaneHeadings(ReportOut out) {
  out.print("SV #     Estimated integer     # of epochs     Error");
  out.print("     True error [ lanes ]\n\n");
}

void printWideLaneRows(ReportOut out, const DataSegment& segment, const double* integers,
                       const double* errors, const int32_t* trueErrors, const int32_t* epochs,
                       bool withErrors) {
  for (int index = 1; index < satIndexCount; ++index) {
    // All the arrays are indexed by satellite index, not by row, so skipped satellites leave
    // unused elements in them.
    if (!chainSatellite(index) || !segment.present[index]) continue;
    out.print("%3d%c%s%s", static_cast<int>(satIndexNumber(index)),
              index == segment.refIndex ? '*' : ' ', Field(16, 0, integers[index]).str(),
              Field(17, static_cast<long>(epochs[index])).str());
    // Without errors the two error arrays are not read, and question marks fill their columns.
    if (withErrors) {
      out.print("%s%s\n", Field(15, 2, errors[index]).str(),
                Field(10, static_cast<long>(trueErrors[index])).str());
    } else {
      out.print("%13c%12c\n", '?', '?');
    }
  }
}

void printLatLonLine(ReportOut out, const char* caption, const BaselineReport& report) {
  // The report holds latitude and longitude in radians, while formatLatLon expects degrees.
  const double toDegrees = 180.0 / gnss::pi;
  char latitude[40];
  char longitude[40];
  formatLatLon(0, report.latitude * toDegrees, latitude, sizeof latitude);
  formatLatLon(1, report.longitude * toDegrees, longitude, sizeof longitude);
  out.print("%s %s  %s%s [m]\n\n", caption, latitude, longitude, Field(9, 3, report.height).str());
}

// Leaves out the up component, so enu must be filled in first. East 3, north 4, up 12 gives 5 here
// against a full length of 13.
double horizontalDistance(const LaneBaseline& lane) {
  return std::sqrt(lane.enu[0] * lane.enu[0] + lane.enu[1] * lane.enu[1]);
}

void printDistanceAndRms(ReportOut out, const LaneBaseline& lane, bool first, double rdop) {
  out.print("          Baseline true/horiz distance:%s%s  [m]\n", Field(11, 4, lane.length).str(),
            Field(24, 4, horizontalDistance(lane)).str());
  out.print("          Residual rms   [milli-lanes]:%s", Field(11, 1, lane.rms * 1000.0).str());
  // The RDOP belongs to the whole report rather than to one lane, so it is printed once, with the
  // first lane shown.
  if (first) out.print("       RDOP:%s", Field(12, 2, rdop).str());
  out.print("\n");
}

// Three numbers in fields of 11, 12 and 12 after the text, then the unit.
void printTriple(ReportOut out, const char* text, int precision, const double v[3],
                 const char* unit) {
  out.print("%s%s%s%s%s", text, Field(11, precision, v[0]).str(), Field(12, precision, v[1]).str(),
            Field(12, precision, v[2]).str(), unit);
}

void printLaneHead(ReportOut out, const char* before, const LaneBaseline& b, int lane,
                   int precision) {
  char text[64];
  // The text before the lane name lets the file version open with a blank line without a second
  // copy of this format.
  snprintf(text, sizeof text, "%s%s Baseline x,y,z [%4d epochs]:", before, reportLaneName(lane),
           b.epochs);
  printTriple(out, text, precision, b.xyz, "  [m]\n");
}

const char* const sigmasText = "          Baseline x,y,z sigmas       :";
const char* const enuText = "          Baseline East, North, Up    :";
const char* const enuSigmasText = "          Baseline Est,Nrth,Up sigmas :";

// The console shows less than the file to save rows: east, north, up appear for the first lane
// only, and their sigmas only in a single-lane report. writeLaneToFile prints both for each lane.
void printLaneOnConsole(int manual, const BaselineReport& report, int lane, bool first,
                        bool singleLane) {
  ReportOut out = console();
  const LaneBaseline& b = report.lanes[lane];
  printLaneHead(out, "", b, lane, 4);
  printTriple(out, sigmasText, 2, b.sigmas, " [mm]\n");
  if (singleLane) out.print("\n");
  if (first) printTriple(out, enuText, 4, b.enu, "  [m]\n");
  if (singleLane) printTriple(out, enuSigmasText, 2, b.enuSigmas, " [mm]\n");
  printDistanceAndRms(out, b, first, report.rdop);
  if (manual) out.print("\n");
}

void writeLaneToFile(ReportOut out, const BaselineReport& report, int lane, bool first) {
  const LaneBaseline& b = report.lanes[lane];
  printLaneHead(out, "\n", b, lane, 5);
  printTriple(out, sigmasText, 2, b.sigmas, " [mm]\n\n");
  printTriple(out, enuText, 5, b.enu, "  [m]\n");
  printTriple(out, enuSigmasText, 2, b.enuSigmas, " [mm]\n");
  printDistanceAndRms(out, b, first, report.rdop);
}

int searchedCount(const IntegerSearchReport& report) {
  // One less than the satellite count, because the base satellite has no double difference of its
  // own: 6 satellites give 5 offsets. The result is held between 0 and maxSearchedSats, the bound
  // for reading offsets and searched.
  const int n = report.segment ? report.segment->satCount - 1 : 0;
  if (n < 0) return 0;
  return n < maxSearchedSats ? n : maxSearchedSats;
}

// Every offset undoes its satellite's integer error: the set the reference baseline implies.
bool correctOffsets(const IntegerSearchReport& report, const SearchCandidateRow& row) {
  if (!refBaselineAvailable || !report.integerErrors || !report.searched) return false;
  for (int k = 0; k < searchedCount(report); ++k) {
    // An integer estimated one lane too high (error +1) needs the offset -1; a single mismatch
    // rules the row out.
    if (row.offsets[k] != -static_cast<long>(report.integerErrors[report.searched[k]])) return false;
  }
  return true;
}

void printSearchTable(const IntegerSearchReport& report) {
  ReportOut out = console();
  const int n = searchedCount(report);
  out.print("FAST INTEGER AMBIGUITY SEARCH [+- %d lane] ", searchWidth);
  out.print("& INITIAL BASELINE SOLUTION\n\n");
  out.print("Estimated integer ambiguites checked for SVs: ");
  for (int k = 0; report.searched && k < n; ++k) {
    out.print("%d  ", static_cast<int>(satIndexNumber(report.searched[k])));
  }
  out.print("\n\n  Offsets [lanes]     Residual rms     Average rms");
  out.print(" [milli-lanes]\n");
  for (int c = 0; c < searchReportCandidates; ++c) {
    const SearchCandidateRow& row = report.candidates[c];
    out.print("  ");
    for (int k = 0; k < n; ++k) out.print("%2d ", row.offsets[k]);
    out.print("%c%14.1f", correctOffsets(report, row) ? '*' : ' ', row.rms * 1000.0);
    // The best row carries two averages, the initial one and its updated mean rms; the other rows
    // have only their mean.
    if (c == report.best) {
      out.print("%16.1f  :  %.1f **\n", report.initialRms * 1000.0, row.meanRms * 1000.0);
    } else {
      out.print("%16.1f\n", row.meanRms * 1000.0);
    }
  }
  out.print("\n");
  if (refBaselineAvailable) out.print("* Correct set of offsets     ");
  out.print("** Minimum average residual rms (initial:updated)\n\n");
}

// The end text lets the file close the block with a blank line while the console adds nothing.
void printSearchBaselines(ReportOut out, const IntegerSearchReport& report, const char* end) {
  const double* a = report.initialBaseline;
  const double* b = report.bestBaseline;
  out.print("Integer ambiguity resolution quality factor: %.1f\n", report.quality);
  out.print("Initial  baseline x,y,z [%4d epochs]: %.3f  %.3f  %.3f  [m]\n", report.initialEpochs,
            a[0], a[1], a[2]);
  out.print("Improved baseline x,y,z [%4d epochs]: %.3f  %.3f  %.3f  [m]\n%s",
            report.improvedEpochs, b[0], b[1], b[2], end);
}

// The lanes of the report in order.
int reportLanes(int singleLane, int lane, int* lanes) {
  // The caller's array needs room for three entries, since a full report fills them all.
  if (!singleLane) {
    for (int k = 0; k < 3; ++k) lanes[k] = k;
    return 3;
  }
  // A lane outside 0 to 2 falls back to slot 2, where the reference run also stores the lanes that
  // are neither L1 nor L2: lane 5 reads slot 2.
  lanes[0] = lane >= 0 && lane <= 2 ? lane : 2;
  return 1;
}

// A line of the chain on the console (on a line of its own there when asked) and, followed by a
// blank line, in the results file.
void printChainLine(const char* text, bool ownConsoleLine) {
  if (ownConsoleLine) consoleWrite("\n");  // after a progress bar
  consoleWrite(text);
  if (!resultsFile) return;
  fputs(text, resultsFile);
  fputs("\n", resultsFile);
  checkResultsFile();
}

}  // namespace

bool promptKeyIsEsc(int row, const char* prompt) {
  gotoRowCol(row, 10);
  consoleWrite(prompt);
  // The key is used up whatever it is, which lets waitKeyAt serve as a plain pause by dropping the
  // answer.
  return consoleGetKey() == keyEsc;
}

void waitKeyAt(int row, const char* prompt) { promptKeyIsEsc(row, prompt); }

void checkResultsFile() {
  if (trackedFileWritten(resultsFile)) return;
  // Remembered apart from the file itself, because the closing prompt is chosen after the file has
  // been closed.
  resultsWriteFailed = true;
  closeTrackedFile(resultsFile);  // reports the file
}

bool resultsFileFailed() { return resultsWriteFailed; }
// A failure from an earlier run would otherwise still show in the next run's closing prompt.
void clearResultsFileFailure() { resultsWriteFailed = false; }

void printProcessorBanner() {
  clearScreen();
  consolePrintf("%s AUTOMATIC FAST STATIC BASELINE PROCESSOR\n\n", productName);
}

void writeResultsHeader(int manual) {
  if (!resultsFile) return;
  // Cut the old report off; should that fail, the header still overwrites it from the start.
  fflush(resultsFile);
  // The flush has to come before the cut: text still in the buffer would otherwise be written into
  // the emptied file later.
  const bool truncated = ftruncate(fileno(resultsFile), 0) == 0;
  (void)truncated;
  // ftruncate does not move the file position. Without the rewind, a stream not opened for
  // appending would put the header at the old offset, behind a gap of zero bytes.
  rewind(resultsFile);
  ReportOut out(resultsFile);
  out.print("%s Version %d.%02d  %d/%02d/%2d  %s\n\n", productName, versionMajor, versionMinor,
            versionMonth, versionDay, versionYear, makerNotice);
  out.print("FAST STATIC BASELINE RESULTS:  %s PROCESSING", manual ? "MANUAL" : "AUTOMATIC");
  out.print("\n\n\nStation 1 file name: %s\n", station1FileName);
  out.print("Station 2 file name: %s\n", station2FileName);
  out.print("Results   file name: %s\n\n", resultsFileName);
  checkResultsFile();
}

// The mode changes the console output only: a table of all segments or a short summary. The file
// gets the optimum segment's summary in both modes, and a null optimum prints nothing at all.
void printDataSegments(int interactive, int minSats, const DataSegment* optimum) {
  if (!optimum) return;
  if (interactive) {
    printSegmentTable(minSats, *optimum);
  } else {
    printSegmentSummary(*optimum);
  }
  if (!resultsFile) return;
  writeSegmentSummary(ReportOut(resultsFile), *optimum);
  checkResultsFile();
}

const char* wideLaneMethodName(int method) {
  switch (method) {
    case 0: return "3-Observables L1-only";
    case 1: return "3-Observables L2-only";
    case 2: return "4-Observables";
    // An empty text rather than null, since the result goes straight into a %s.
    default: return "";
  }
}

void printWideLaneIntegers(int interactive, const DataSegment* segment, const double* integers,
                           const double* errors, const int32_t* trueErrors,
                           const int32_t* epochs, double rms) {
  if (!segment) return;
  // Errors can be stated only against a reference baseline, so its presence decides which columns
  // are filled.
  const bool withErrors = refBaselineAvailable != 0;
  const char* method = wideLaneMethodName(ambMethod);
  if (interactive) {
    clearScreen();
    ReportOut out = console();
    out.print("FAST WIDE-LANE INTEGER AMBIGUITY ESTIMATION [%s]\n\n\n", method);
    printWideLaneHeadings(out);
    printWideLaneRows(out, *segment, integers, errors, trueErrors, epochs, withErrors);
    out.print("\n\n* Base SV for all double-differences");
    if (!withErrors) out.print("\n\n? Reference baseline required for error calculations");
    if (withErrors) out.print("\n\n\nResidual rms (reference integer resolution): %.3f cycles", rms);
  }
  // Without a reference baseline the file gets no table, although an interactive console still
  // shows one with question marks.
  if (!resultsFile || !withErrors) return;
  ReportOut out(resultsFile);
  out.print("WIDE-LANE INTEGER AMBIGUITY ESTIMATION [%s]:\n\n", method);
  printWideLaneHeadings(out);
  printWideLaneRows(out, *segment, integers, errors, trueErrors, epochs, true);
  out.print("\n* Base SV for all double-differences\n");
  out.print("Residual rms (reference integer resolution): %.3f cycles\n\n", rms);
  checkResultsFile();
}

void printIntegerSearch(int interactive, const IntegerSearchReport& report) {
  if (interactive) {
    clearScreen();
    printSearchTable(report);
  } else {
    // No clearing here: the automatic run keeps the banner and segment summary on the screen and
    // continues below them.
    gotoRowCol(8, 0);
  }
  printSearchBaselines(console(), report, "");
  if (!resultsFile) return;
  ReportOut out(resultsFile);
  out.print("INTEGER AMBIGUITY SEARCH [+- %d lane]:\n\n", searchWidth);
  printSearchBaselines(out, report, "\n");
  checkResultsFile();
}

// The names are padded to the nine characters of WIDE-LANE, so the columns after them line up.
// Values other than L1 and L2 get the wide-lane name.
const char* reportLaneName(int lane) {
  switch (lane) {
    case obsTypeL1: return "L1-ONLY  ";
    case obsTypeL2: return "L2-ONLY  ";
    default: return "WIDE-LANE";
  }
}

void printBaselineReport(int manual, const BaselineReport& report, int singleLane, int lane) {
  if (manual) {
    clearScreen();
    consolePrintf("%s MANUAL FAST STATIC BASELINE PROCESSOR\n\n\n", productName);
    printLatLonLine(console(), "Station 1 lat,long,height:", report);
  } else {
    // The automatic report moves to row 4 without clearing the screen and without station 1's
    // position, which then appears only in the file.
    gotoRowCol(4, 0);
  }
  int lanes[3];
  const int count = reportLanes(singleLane, lane, lanes);
  // Being first depends on the place in the list, not on the lane number, so a single-lane report
  // of slot 2 still prints its RDOP and east, north, up.
  for (int k = 0; k < count; ++k) printLaneOnConsole(manual, report, lanes[k], k == 0, singleLane);
  if (!resultsFile) return;
  ReportOut out(resultsFile);
  out.print("%s\n\n", stationPosFromIni ? "USER SPECIFIED STATION 1 POSITION:"
                                        : "AVERAGE STATION 1 POSITION:");
  printLatLonLine(out, "Latitude,longitude,height:", report);
  out.print("FINAL BASELINE VECTORS:\n");
  for (int k = 0; k < count; ++k) writeLaneToFile(out, report, lanes[k], k == 0);
  checkResultsFile();
}

void printAprioriGeometry(const char* source, const double baseline[3]) {
  char text[160];
  snprintf(text, sizeof text,
           "Station 2 geometry at a-priori baseline x,y,z [%s]: %.3f  %.3f  %.3f  [m]\n", source,
           baseline[0], baseline[1], baseline[2]);
  printChainLine(text, false);
}

void printFinalGeometry(const double baseline[3], int rounds) {
  char text[160];
  // Four decimals, one more than the a-priori line, show the 0.1 mm step by which the final rounds
  // decide whether the baseline still moves.
  snprintf(text, sizeof text,
           "Station 2 geometry at final baseline x,y,z [%d rounds]: %.4f  %.4f  %.4f  [m]\n",
           rounds, baseline[0], baseline[1], baseline[2]);
  printChainLine(text, true);
}

// The sign becomes the letter and the digits come from the absolute value: -12.5 as a longitude
// gives W, 12 degrees, 30 minutes. The caller's buffer is returned so that the call can stand
// inside an expression.
char* formatLatLon(int longitude, double degrees, char* text, size_t size) {
  const char letter = degrees < 0.0 ? (longitude ? 'W' : 'S') : (longitude ? 'E' : 'N');
  const double value = std::fabs(degrees);
  // The test is negated so that NaN, which fails every comparison, is caught too. Below the limit
  // the scaled value stays under 3.6e15, well within a long long.
  if (!(value < 1e9)) {  // not an angle: printed as it is, never converted to an integer
    snprintf(text, size, "%c %.0f\xF8 %02.0f'%7.3f\"", letter, value, 0.0, 0.0);
    return text;
  }
  // Rounded to the printed thousandth of a second first, so that 59.9996" carries into the
  // minutes (and 60' into the degrees) instead of showing as 60.000".
  const long long thousandths = std::llround(value * 3600000.0);
  // For 12.5 degrees there are 45000000 thousandths: 12 whole degrees, then 750 minutes in total,
  // of which 750 % 60 = 30 are left, and 0 seconds.
  const long long whole = thousandths / 3600000;
  const long long minutes = thousandths / 60000 % 60;
  const double seconds = static_cast<double>(thousandths % 60000) / 1000.0;
  // The degree sign is one byte of the DOS code page 437, not UTF-8, and the blank after it also
  // ends the hex escape.
  snprintf(text, size, "%c %lld\xF8 %02lld'%7.3f\"", letter, whole, minutes, seconds);
  return text;
}
