/*
 * Formats one epoch as a line of text and as a matrix column at the same time. The residual,
 * stationary-range and record rows go through a RowWriter, which begins the column when it is
 * made, takes the values in row order and writes the line when end() is called. Baseline rows go
 * straight to the file and have no column. Position in the row identifies the satellite, so absent
 * ones are filled with a missing mark instead of being left out.
 */
#include "processor/diagnostics/diagnostics_rows.h"

#include <cmath>
#include <limits>

#include "h/sat_index.h"
#include "processor/diagnostics/text_line.h"

namespace {

constexpr double valueScale = 10000.0;
constexpr double int32Limit = 2147483647.0;
constexpr int tableSats = 56;  // table indexes 1 to 56 of the stationary-range and record rows
constexpr int systemGlonass = 2;
const char* const missingText = " 2.0e99";

// The text of a scaled value (see formatScaledValue), appended to line.
void appendScaled(TextLine& line, double scaled, DiagOverflow overflow) {
  // The range test comes before the cast, which would be undefined for larger values. NaN fails
  // the test too and takes one of the overflow branches. The cast cuts toward zero: 1234.5 becomes
  // 1234, while 3000000000 is printed as 3000000000.0 in the fixed form.
  if (std::fabs(scaled) <= int32Limit) {
    line.append(' ');
    line.integer(static_cast<int32_t>(scaled));
  } else if (overflow == DiagOverflow::fixed) {
    line.append(' ');
    line.fixed(scaled, 1, 9);
  } else {
    line.append(missingText);
  }
}

// The file line and the matrix column of one row. The line is built in memory and written
// whole at the end.
class RowWriter {
 public:
  // The column is begun even when there is no file. The text line is shared by the writers of a
  // thread, so a second RowWriter must not be made before the first has ended.
  explicit RowWriter(const DiagRowTarget& target) : file_(target.file), matrix_(target.matrix) {
    beginDiagColumn(matrix_);
    line().clear();
  }

  // The text, fixed and integer methods reach the file alone and value reaches the matrix alone;
  // the methods below combine them so that both stay in step.
  void text(const char* text) {
    if (file_) line().append(text);
  }
  void fixed(double v, int precision) {
    if (file_) line().fixed(v, precision);
  }
  void integer(long long v) {
    if (file_) line().integer(v);
  }
  void value(double v) { putDiagValue(matrix_, v); }

  void time(double seconds) {
    if (file_) line().fixed(seconds, 1, 8, true);  // "%08.1f"
    value(seconds);
  }
  // " %.<precision>f" of v, and v.
  void number(int precision, double v) {
    text(" ");
    fixed(v, precision);
    value(v);
  }
  // The matrix gets the full scaled value, the file its shortened text. A quantity of 0.12345
  // gives about 1234.5 in the matrix and 1234 in the file.
  void scaled(double quantity, DiagOverflow overflow) {
    double v = quantity * valueScale;
    if (file_) appendScaled(line(), v, overflow);
    value(v);
  }
  // The same gap is the text mark in the file and NaN in the matrix.
  void missing() {
    text(missingText);
    value(std::numeric_limits<double>::quiet_NaN());
  }
  void missing(int count) {
    for (int k = 0; k < count; ++k) missing();
  }
  // Without this call the line is lost, although the matrix column is already filled.
  void end() {
    if (!file_) return;
    line().append('\n');
    line().writeTo(file_);
  }

 private:
  static TextLine& line() {
    static thread_local TextLine text;
    return text;
  }
  FILE* file_;
  DiagColumns* matrix_;
};

// Whole seconds of a time, truncated, as "%ld" prints them (no integer conversion).
double wholeSeconds(double seconds) { return std::trunc(seconds) + 0.0; }

// The first entry of the pairs with each satellite number, -1 for none.
class EntriesByPrn {
 public:
  explicit EntriesByPrn(const DiagEpochPairs& pairs) {
    for (int& k : entry_) k = -1;
    // Runs backward so that the earliest entry is written last and wins when a number occurs
    // twice. That keeps the reference, entry 0, findable.
    for (int k = pairs.count - 1; k >= 0; --k) entry_[pairs.station1[k]->prn] = k;
  }
  int operator()(int prn) const { return prn >= 0 && prn < prnCount ? entry_[prn] : -1; }

 private:
  static constexpr int prnCount = 256;
  int entry_[prnCount];
};

const SatObs* entryWithTableIndex(SatObs* const* entries, int count, int tableIndex) {
  for (int k = 0; k < count; ++k) {
    if (entries[k]->tableIndex == tableIndex) return entries[k];
  }
  return nullptr;
}

// L2, L2C or L5 in their lanes (not for option 256); L1 (L1 P for code type 1) otherwise.
double signalStrength(const SatObs& obs, int option, int lane, int codeType) {
  if (option != 256) {
    if (lane == obsTypeL2) return obs.l2Snr;
    if (lane == obsTypeL2C) return obs.l2cSnr;
    if (lane == obsTypeL5) return obs.l5Snr;
  }
  return codeType == 1 ? obs.l1PSnr : obs.l1Snr;
}

bool requestedRefMissing(const DiagResidualRow& row) {
  // Zero means that no particular reference was asked for, so whichever satellite is first will
  // do.
  if (row.requestedRefSV == 0) return false;
  return row.pairs.count == 0 || row.pairs.station1[0]->prn != row.requestedRefSV;
}

// One block over satellite numbers 1..sats: field(entry) of the satellites in the list.
template <typename Field>
void satelliteBlock(RowWriter& w, const EntriesByPrn& entries, int sats, int precision,
                    Field field) {
  for (int s = 1; s <= sats; ++s) {
    int k = entries(s);
    if (k < 0) {
      w.missing();
      continue;
    }
    w.number(precision, field(k));
  }
}

// The signal strengths of one station's entries of the pairs.
void strengthBlock(RowWriter& w, const DiagResidualRow& row, const EntriesByPrn& entries,
                   int sats, SatObs* const* station) {
  satelliteBlock(w, entries, sats, 2, [&](int k) {
    return signalStrength(*station[k], row.option, row.lane, row.codeType);
  });
}

// The member pointers let one function write any of the lanes below. Lanes 5 and 6 read the same
// fields, and L1 has its own writer because its entries are longer.
struct RecordLane {
  int lane;
  double SatObs::*snr;
  double SatObs::*code;
  double SatObs::*phase;
};

constexpr RecordLane recordLanes[] = {
    {1, &SatObs::l2Snr, &SatObs::l2CodeOffset, &SatObs::l2Phase},
    {5, &SatObs::l2cSnr, &SatObs::l2cCodeOffset, &SatObs::l2cPhase},
    {6, &SatObs::l2cSnr, &SatObs::l2cCodeOffset, &SatObs::l2cPhase},
    {4, &SatObs::l5Snr, &SatObs::l5CodeOffset, &SatObs::l5Phase},
};

const RecordLane* recordLane(int lane) {
  for (const RecordLane& r : recordLanes) {
    if (r.lane == lane) return &r;
  }
  return nullptr;
}

// Code type x 256 + the lock/slip flags; in L5 the L5 signal flags take the lock byte's place.
int recordFlags(const SatObs& obs, int lane) {
  uint8_t lock = lane == obsTypeL5 ? obs.signalFlags[4] : obs.flags;
  return obs.codeType * 256 + lock;
}

void recordFlagsValue(RowWriter& w, const SatObs& obs, int lane) {
  int flags = recordFlags(obs, lane);
  w.text(" ");
  w.integer(flags);
  // The matrix value carries the block flags above the lower 16 bits, which the file does not
  // show. Code type 1 with lock byte 3 gives 259 in the file; block flags of 2 add 131072, so the
  // matrix holds 131331.
  w.value(flags + obs.satBlockFlags * 65536.0);
}

void recordL1Entry(RowWriter& w, const SatObs* obs, int codeType) {
  if (!obs) {
    // Six gaps for the six values written below; the two counts must stay equal or all later
    // satellites shift.
    w.missing(6);
    return;
  }
  recordFlagsValue(w, *obs, 0);
  w.number(3, obs->elevation);
  w.number(3, obs->azimuth);
  w.number(6, codeType == 1 ? obs->l1PSnr : obs->l1Snr);
  w.number(6, obs->l1Code);
  w.number(6, obs->l1Phase);
}

void recordLaneEntry(RowWriter& w, const SatObs* obs, const RecordLane& lane) {
  if (!obs) {
    // Four gaps, matching the flags, strength, code and phase below.
    w.missing(4);
    return;
  }
  recordFlagsValue(w, *obs, lane.lane);
  w.number(6, obs->*lane.snr);
  w.number(6, obs->*lane.code);
  w.number(6, obs->*lane.phase);
}

// A scaled baseline value: " %d", or " %9.1f" beyond 32 bits as in the residual rows.
void baselineValue(FILE* file, double quantity) {
  char buffer[48];
  formatScaledValue(buffer, sizeof buffer, quantity * valueScale, DiagOverflow::fixed);
  fputs(buffer, file);
}

}  // namespace

void formatScaledValue(char* buffer, size_t size, double scaled, DiagOverflow overflow) {
  TextLine line;
  appendScaled(line, scaled, overflow);
  // A text longer than the buffer is cut, and the result is still terminated when size is not 0.
  snprintf(buffer, size, "%s", line.text().c_str());
}

// Writes the time, a block of residuals and then the blocks the option adds. With 32 satellites
// option 2 has 33 values per row, and the first matrix of option 64 in L1 has 1 + 5 x 32 = 161.
// The order of the blocks fixes the matrix row of each quantity.
void writeResidualRow(const DiagRowTarget& target, const DiagResidualRow& row, int fileIndex,
                      const double* values) {
  const DiagEpochPairs& pairs = row.pairs;
  const int sats = row.systemFilter == systemGlonass ? 24 : 32;
  const bool withAngles = row.option == 64 || row.option == 256;
  const bool firstOf64 = row.option == 64 && fileIndex == 0;
  RowWriter w(target);
  const EntriesByPrn entries(pairs);
  w.time(row.timeSeconds);
  const bool refMissing = requestedRefMissing(row);
  for (int s = 1; s <= sats; ++s) {
    int k = entries(s);
    // Covers both a satellite that is absent (-1) and the reference itself (0). If another
    // satellite became the reference, the whole block is marked missing, since its differences
    // would not be comparable.
    if (refMissing || k <= 0) {
      w.missing();
      continue;
    }
    // The values start after the reference, so a satellite at entry 3 of the pairs has its value
    // at index 2.
    w.scaled(values[k - 1], DiagOverflow::fixed);
  }
  if (withAngles) {
    satelliteBlock(w, entries, sats, 3, [&](int k) { return pairs.station1[k]->elevation; });
  }
  if (firstOf64 && row.lane == obsTypeL1) {
    satelliteBlock(w, entries, sats, 3, [&](int k) { return pairs.station1[k]->azimuth; });
  }
  if (withAngles) strengthBlock(w, row, entries, sats, pairs.station2);
  if (firstOf64) strengthBlock(w, row, entries, sats, pairs.station1);
  w.end();
}

void writeStatRangeRow(const DiagRowTarget& target, double timeSeconds,
                       const DiagEpochPairs& pairs, const double* valuesBySatIndex) {
  RowWriter w(target);
  w.time(timeSeconds);
  for (int t = 1; t <= tableSats; ++t) {
    const SatObs* obs = entryWithTableIndex(pairs.station1, pairs.count, t);
    int index = obs ? satIndexOf(obs->system, obs->prn) : 0;
    // Index 0 stands both for no satellite in this table place and for one without an index.
    if (index == 0) {
      w.missing();
      continue;
    }
    // A value beyond 32 bits shows as missing in the file, yet the matrix still receives the
    // number.
    w.scaled(valuesBySatIndex[index], DiagOverflow::missing);
  }
  w.end();
}

void writeBaselineReference(FILE* file, const double enu[3], double length) {
  if (!file) return;
  fprintf(file,
          "%.3f     # Reference East (cm)\n%.3f     # Reference North (cm)\n"
          "%.3f     # Reference Up (cm)\n%.3f     # Reference Distance (cm)\n\n",
          enu[0] * 100.0, enu[1] * 100.0, enu[2] * 100.0, length * 100.0);
}

void writeBaselineRow(FILE* file, double timeSeconds, const DiagBaselineSolution& solution,
                      double precisionMask) {
  if (!file) return;
  fprintf(file, "%08.1f", timeSeconds);
  // Written as a negated comparison so that a NaN precision is rejected as well. The six NaN texts
  // take the places of the six values.
  if (!(solution.precision <= precisionMask)) {
    fputs(" NaN NaN NaN NaN NaN NaN\n", file);
    return;
  }
  const double values[] = {solution.east, solution.north, solution.up,
                           solution.length, solution.rms, solution.precision};
  for (double v : values) baselineValue(file, v);
  fputs("\n", file);
}

void writeRecordRow(const DiagRowTarget& target, const EpochRec& epoch2,
                    const DiagEpochPairs& pairs, int lane, int codeType) {
  RowWriter w(target);
  const double seconds = epoch2.time / 1000.0;
  const RecordLane* other = recordLane(lane);
  if (lane == obsTypeL1) {
    // Packs two numbers into one value: 9 satellites with position type 1 give 9 x 256 + 1 = 2305.
    double position = epoch2.posSatCount * 256.0 + epoch2.posType;
    w.fixed(wholeSeconds(seconds), 0);
    w.text(" ");
    w.fixed(epoch2.clock, 6);
    w.text(" ");
    w.integer(static_cast<int>(position));
    // The matrix keeps the fraction of the second that the file line drops.
    w.value(seconds);
    w.value(epoch2.clock);
    w.value(position);
  } else if (other) {
    w.fixed(wholeSeconds(seconds), 0);
    w.text(" ");
    w.fixed(epoch2.clock, 6);
    w.value(seconds);
    w.value(epoch2.clock);
  }
  // An L1 row has 3 + 56 x 6 = 339 values and a row of a listed lane 2 + 56 x 4 = 226. For a lane
  // that is neither, the loop does not run and the line stays empty.
  for (int t = 1; t <= tableSats && (lane == obsTypeL1 || other); ++t) {
    const SatObs* obs = entryWithTableIndex(pairs.station2, pairs.count, t);
    if (lane == obsTypeL1) {
      recordL1Entry(w, obs, codeType);
    } else {
      recordLaneEntry(w, obs, *other);
    }
  }
  w.end();
}
