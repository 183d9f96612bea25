/*
 * Writes the text header of a diagnostics file as lines starting with "%": lane, kind of data,
 * base satellite, station file names and the code types seen per satellite. Each value is followed
 * by a quoted caption on the same line. The wording depends on the option, the lane and the file's
 * place within the option, while station names and code-type flags come from the shared station
 * records.
 */
#include "processor/diagnostics/diagnostics_header.h"

#include <cstring>

#include "processor/diagnostics/diagnostics_files.h"
#include "processor/front/processing_options.h"
#include "processor/front/usage_texts.h"
#include "processor/survey/station_records.h"

namespace {

constexpr int codeTypeSats = 56;  // satellite indexes 1 to 56

const char* ambMethodLabel(int method) {
  switch (method) {
    case 0: return "'3-observable L1'";
    case 1: return "'3-observable L2'";
    case 2: return "'4-observable'";
    default: return "";
  }
}

// k: the file's place among the option's files.
const char* laneLabel(int lane, int option, int k) {
  // The option is tested before the lane: option 32 is labelled by ambiguity method and the
  // ionosphere options by both frequencies, whatever the lane.
  if (option == 32) return ambMethodLabel(ambMethod);
  if (option == 128 || option == 256) return "'L1 & L2'";
  switch (lane) {
    case obsTypeL1: return "'L1 only'";
    case obsTypeL2: return "'L2 only'";
    case obsTypeWideLane: {
      // In the wide lane, the range residuals (second file of options 2 and 64) and option 4 carry
      // the narrow-lane label; phase residuals keep the wide-lane one.
      bool narrow = ((option == 2 || option == 64) && k == 1) || option == 4;
      return narrow ? "'narrow-lane'  " : "'wide-lane'";
    }
    default: return "";
  }
}

const char* description(int option, int k) {
  switch (option) {
    case 2:
    case 64: return k == 0 ? "'phase dd resid'" : "'range dd resid'";
    case 4: return "'stat range'";
    case 8: return "'baseline'";
    case 16: return "'record 17 data'";
    case 32: return "'integer estimate'";
    case 128:
    case 256: return "'phase iono resid'";
    default: return "";
  }
}

// For other options the header shows NaN even when a reference satellite was given.
bool namesBaseSv(int option) { return option == 2 || option == 64 || option == 8 || option == 32; }

bool eitherStation(int sat, DataType type) {
  return dataTypes[0][sat][type] || dataTypes[1][sat][type];
}

// One code-type entry: the codes joined by " & " in quotes, 'NA' when none.
void writeCodeEntry(FILE* file, const DataType* types, const char* const* names, int count,
                    int sat) {
  // Selects the opening quote or the separator, and at the end the closing quote or 'NA'. A
  // satellite with P and X flags gives 'P & X', one with P alone gives 'P'.
  bool written = false;
  for (int t = 0; t < count; ++t) {
    if (!eitherStation(sat, types[t])) continue;
    fprintf(file, "%s%s", written ? " & " : "'", names[t]);
    written = true;
  }
  fprintf(file, "%s", written ? "' " : "'NA' ");
}

void writeHeader(FILE* file, int lane, int option, int refSV, int k) {
  // The text ends in a bare "%", which starts the line that the lane label continues; the later
  // pieces are chained the same way.
  fprintf(file, "%% KORVATH: Tessio DIAGNOSTICS  %s\n%%\n%%", makerNotice);
  fprintf(file, "%s", laneLabel(lane, option, k));
  fprintf(file, "     'Frequency or lane type'\n%%");
  fprintf(file, "%s", description(option, k));
  fprintf(file, "     'Diagnostic description'\n%%");
  if (namesBaseSv(option) && refSV != 0) {
    fprintf(file, "%d", refSV);
  } else {
    fprintf(file, "NaN");
  }
  fprintf(file, "     'Base SV (NaN = not available)'\n");
  fprintf(file, "%% '%s'     'Station 1 file name'\n", station1FileName);
  // Option 4 names only station 1, and two stations read from the same file also give 'NA' here.
  if (option == 4 || strcmp(station1FileName, station2FileName) == 0) {
    fprintf(file, "%% 'NA'");
  } else {
    fprintf(file, "%% '%s'", station2FileName);
  }
  fprintf(file, "     'Station 2 file name'\n%%\n");
  writeCodeTypeHeader(file);
}

}  // namespace

// Both lines hold exactly 56 entries, since a satellite without codes still gets 'NA'; an entry's
// position therefore gives its satellite index.
void writeCodeTypeHeader(FILE* file) {
  static const DataType l1Types[] = {dataL1Ca, dataL1P};
  static const char* const l1Names[] = {"C/A", "P"};
  static const DataType l2Types[] = {dataL2Ca, dataL2P, dataL2CrossCorrelation};
  static const char* const l2Names[] = {"C/A", "P", "X"};
  fprintf(file, "%%");
  for (int sat = 1; sat <= codeTypeSats; ++sat) writeCodeEntry(file, l1Types, l1Names, 2, sat);
  fprintf(file, "\n%%\n%%");
  for (int sat = 1; sat <= codeTypeSats; ++sat) writeCodeEntry(file, l2Types, l2Names, 3, sat);
  fprintf(file, "\n%%\n");
}

// handles must point at the option's first file, not at the start of the file set. Option 1 has no
// files, so handles is not read for it.
void writeDiagHeader(FILE* const* handles, int lane, int option, int refSV) {
  int count = diagFileCount(option);
  for (int k = 0; k < count; ++k)
    if (handles[k]) writeHeader(handles[k], lane, option, refSV, k);  // a refused file has none
}
