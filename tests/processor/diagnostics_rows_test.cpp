/*
 * Checks the diagnostics row writers, which can send one epoch to a text file and to a matrix
 * column in the same call. Epoch builds satellite pairs whose values follow from the satellite
 * number, a writer receives them through pairs(), and the text lands in a MemoryFile while the
 * doubles land in a Column. Tests compare the text with a literal row, then often parse it back
 * and hold it against the column. Where file and matrix differ by design, the test first
 * overwrites that column entry with the value the file can show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "h/sat_index.h"
#include "processor/diagnostics/diagnostics_rows.h"
#include "tests/processor/diagnostics_memory_file.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// One matrix column of `rows` doubles, with room to see values written past it.
struct Column {
  // Eight spare doubles follow the column so that an overrun stays inside storage and can be
  // counted. The fill value -1.0 marks an entry as untouched.
  explicit Column(uint32_t rows) : storage(rows + 8, -1.0) {
    m.data = storage.data();
    m.rows = rows;
    m.capacity = 1;
  }
  // Counts from the start up to the first -1.0, so test data must not put exactly -1.0 in a
  // column; the count would end there.
  size_t written() const {
    size_t n = 0;
    while (n < storage.size() && storage[n] != -1.0) ++n;
    return n;
  }
  double operator[](size_t k) const { return storage[k]; }
  std::vector<double> storage;
  // Points into storage, so a copied Column would still write to the storage of the one it was
  // copied from.
  DiagColumns m{};
};

// The numbers of a file row; " 2.0e99" reads as NaN, as the matrix holds it.
std::vector<double> parseRow(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> values;
  for (std::string token; in >> token;) {
    double v = strtod(token.c_str(), nullptr);
    // The exact comparison works because the token and the literal convert to the same double.
    // Tokens such as "nan" and "NaN" already come out of strtod as NaN.
    values.push_back(v == 2.0e99 ? nan : v);
  }
  return values;
}

// A parsed file row equals its matrix column: scaled values within the cut toward zero,
// others within the printed precision.
void expectRowMatchesColumn(const std::string& line, const Column& column, double tolerance) {
  std::vector<double> file = parseRow(line);
  // A failed ASSERT leaves just this helper, which keeps the loop below from indexing past the
  // shorter row; the calling test goes on.
  ASSERT_EQ(file.size(), column.written());
  for (size_t k = 0; k < file.size(); ++k) {
    // NaN is settled first because EXPECT_NEAR fails for NaN even when both sides are NaN.
    if (std::isnan(column[k])) {
      EXPECT_TRUE(std::isnan(file[k])) << "value " << k;
      continue;
    }
    EXPECT_NEAR(file[k], column[k], tolerance) << "value " << k;
  }
}

// The lists point into the object's own arrays, so pass an Epoch by reference or through pairs(),
// not as a copy. It holds at most maxEpochSats pairs.
struct Epoch {
  Epoch() {
    memset(obs1, 0, sizeof obs1);
    memset(obs2, 0, sizeof obs2);
  }
  // Adds a pair with satellite number prn (also the table index) and distinct values.
  void add(int prn, double elevation) {
    SatObs& a = obs1[count];
    SatObs& b = obs2[count];
    a.prn = b.prn = a.tableIndex = b.tableIndex = static_cast<uint8_t>(prn);
    a.elevation = elevation;
    // Station 2 differs from station 1 by a quarter degree here and by 100 in azimuth, so a value
    // taken from the wrong station shows up in the row.
    b.elevation = elevation + 0.25;
    a.azimuth = 100.0 + prn;
    b.azimuth = 200.0 + prn;
    // The tens digit tells the signals apart: for satellite 2, station 2 has 43 on L1, 33 on L1 P,
    // 23 on L2, 13 on L2C and 53 on L5.
    a.l1Snr = 40.0 + prn;
    b.l1Snr = 41.0 + prn;
    b.l1PSnr = 31.0 + prn;
    b.l2Snr = 21.0 + prn;
    b.l2cSnr = 11.0 + prn;
    b.l5Snr = 51.0 + prn;
    b.l1Code = 21000000.125;
    b.l1Phase = 110000000.5;
    b.l2CodeOffset = 1.5;
    b.l2Phase = 2.25;
    b.l2cCodeOffset = 2.5;
    b.l2cPhase = 3.25;
    b.l5CodeOffset = 3.5;
    b.l5Phase = 4.25;
    list1[count] = &a;
    list2[count] = &b;
    ++count;
  }
  // The count is taken at the time of the call, so add the satellites first.
  DiagEpochPairs pairs() { return {list1, list2, count}; }
  SatObs obs1[maxEpochSats];
  SatObs obs2[maxEpochSats];
  SatObs* list1[maxEpochSats];
  SatObs* list2[maxEpochSats];
  int count = 0;
};

TEST(DiagRows, ScaledValueFormats) {
  struct Case {
    double scaled;
    DiagOverflow overflow;
    const char* text;
  };
  // Values that fit 32 bits are cut toward zero, not rounded: 123.4 gives 123, and -0.5 gives 0
  // without a sign. From 2147483648 on, fixed switches to one decimal while missing writes 2.0e99.
  // NaN under fixed is a space and a field nine wide, under missing again 2.0e99.
  const Case cases[] = {
      {0.01234 * 10000.0, DiagOverflow::fixed, " 123"},
      {-0.00005 * 10000.0, DiagOverflow::fixed, " 0"},
      {-0.01239 * 10000.0, DiagOverflow::fixed, " -123"},
      {2147483647.0, DiagOverflow::fixed, " 2147483647"},
      {-2147483647.0, DiagOverflow::missing, " -2147483647"},
      {2147483648.0, DiagOverflow::fixed, " 2147483648.0"},
      {3e9, DiagOverflow::fixed, " 3000000000.0"},
      {-3e9, DiagOverflow::fixed, " -3000000000.0"},
      {3e9, DiagOverflow::missing, " 2.0e99"},
      {nan, DiagOverflow::fixed, "       nan"},
      {nan, DiagOverflow::missing, " 2.0e99"},
  };
  for (const Case& c : cases) {
    char buffer[48];
    formatScaledValue(buffer, sizeof buffer, c.scaled, c.overflow);
    EXPECT_STREQ(buffer, c.text) << c.scaled;
  }
}

std::string block(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries) out += e;
  return out;
}

// Entries s = 1..count of a block, with the given texts at some satellite numbers.
std::string satBlock(int count, std::vector<std::pair<int, std::string>> present) {
  std::vector<std::string> entries(count, " 2.0e99");
  // Satellite numbers start at 1 and vector indexes at 0; s must lie in 1..count.
  for (auto& [s, text] : present) entries[s - 1] = text;
  return block(entries);
}

TEST(DiagRows, ResidualRowOfPhaseValues) {
  Epoch e;
  e.add(3, 60.0);  // reference
  e.add(7, 30.0);
  e.add(12, 20.0);
  e.add(32, 10.0);
  // One value per pair after the reference, in pair order: values[0] belongs to satellite 7, not
  // to satellite 3. Scaled by 10000 they become 123.4, -0.5 and 3e9.
  const double values[] = {0.01234, -0.00005, 3e5};
  DiagResidualRow row{345600.5, 2, 0, 0, 0, 0, e.pairs()};
  MemoryFile file;
  Column column(33);
  writeResidualRow({file.file(), &column.m}, row, 0, values);
  std::string line = file.text();
  EXPECT_EQ(line, "345600.5" +
                      satBlock(32, {{7, " 123"}, {12, " 0"}, {32, " 3000000000.0"}}) + "\n");
  ASSERT_EQ(column.written(), 33u);
  EXPECT_EQ(column[0], 345600.5);
  EXPECT_TRUE(std::isnan(column[3]));  // the reference
  EXPECT_DOUBLE_EQ(column[7], 123.4);
  EXPECT_DOUBLE_EQ(column[12], -0.5);
  EXPECT_DOUBLE_EQ(column[32], 3e9);
  // The cut toward zero loses less than one unit, as in 123.4 against 123, hence the tolerance of
  // 1.0.
  expectRowMatchesColumn(line, column, 1.0);
}

TEST(DiagRows, TimeOpensTheRowWithEightCharacters) {
  Epoch e;
  MemoryFile file;
  DiagResidualRow row{12.25, 128, 1, 2, 0, 0, e.pairs()};
  // With no pairs there is no residual to read, so values may be null; a null column writes the
  // file alone. The time 12.25 is a tie at one decimal and prints as 12.2.
  writeResidualRow({file.file(), nullptr}, row, 0, nullptr);
  EXPECT_EQ(file.text(), "000012.2" + satBlock(24, {}) + "\n");
}

TEST(DiagRows, RequestedReferenceNotUsedLeavesResidualsMissingOnly) {
  Epoch e;
  e.add(3, 60.0);
  e.add(7, 30.0);
  const double values[] = {0.5};
  // The 5 asks for satellite 5 as reference, but the first pair is satellite 3. Residuals taken
  // against another reference must not appear, so that block is missing throughout while the other
  // four are filled.
  DiagResidualRow row{100.0, 64, 0, 0, 0, 5, e.pairs()};
  MemoryFile file;
  // One time plus five blocks of 32: residuals, elevations, azimuths and the signal strengths of
  // the two stations.
  Column column(161);
  writeResidualRow({file.file(), &column.m}, row, 0, values);
  std::string line = file.text();
  const std::string expected =
      "000100.0" + satBlock(32, {}) + satBlock(32, {{3, " 60.000"}, {7, " 30.000"}}) +
      satBlock(32, {{3, " 103.000"}, {7, " 107.000"}}) +
      satBlock(32, {{3, " 44.00"}, {7, " 48.00"}}) +   // station 2, L1
      satBlock(32, {{3, " 43.00"}, {7, " 47.00"}}) + "\n";  // station 1
  EXPECT_EQ(line, expected);
  // Half a unit of the second decimal, the coarsest one printed here, plus a little slack.
  expectRowMatchesColumn(line, column, 0.0051);
}

TEST(DiagRows, ResidualRowLengthsMatchTheMatrixRows) {
  Epoch e;
  e.add(1, 50.0);
  e.add(24, 40.0);
  const double values[] = {0.1};
  for (int option : {2, 64, 128, 256}) {
    for (int lane : {0, 1, 2, 4, 5, 6}) {
      for (int filter : {0, 2, 3, 255}) {
        for (int k = 0; k < diagMatrixCount(option == 64 || option == 2 ? 2 : 1); ++k) {
          // The matrix is sized from diagMatrixRows before a row is written, so the row writer
          // must produce exactly this many values for every combination tried here. Too few would
          // leave -1.0 entries; too many would run into the spare ones.
          uint32_t rows = diagMatrixRows(option, lane, filter, k);
          Column column(rows);
          MemoryFile file;
          DiagResidualRow row{1.0, option, lane, filter, 1, 0, e.pairs()};
          writeResidualRow({file.file(), &column.m}, row, k, values);
          SCOPED_TRACE(testing::Message() << option << " lane " << lane << " filter " << filter
                                          << " file " << k);
          EXPECT_EQ(column.written(), rows);
          EXPECT_EQ(parseRow(file.text()).size(), rows);
        }
      }
    }
  }
}

TEST(DiagRows, SignalStrengthByLaneOptionAndCode) {
  struct Case {
    int option, lane, codeType;
    double station2;  // satellite 2's value
  };
  // Lane 0 takes L1 or, with code type 1, L1 P; lanes 1, 5 and 4 take L2, L2C and L5. Lanes 2 and
  // 6, and the option 256 rows, expect the L1 values again.
  const Case cases[] = {
      {64, 0, 0, 43.0},  {64, 0, 1, 33.0}, {64, 1, 0, 23.0}, {64, 5, 0, 13.0},
      {64, 4, 0, 53.0},  {64, 2, 1, 33.0}, {64, 6, 0, 43.0}, {256, 1, 0, 43.0},
      {256, 4, 1, 33.0},
  };
  Epoch e;
  e.add(1, 50.0);
  e.add(2, 40.0);
  const double values[] = {0.1};
  for (const Case& c : cases) {
    uint32_t rows = diagMatrixRows(c.option, c.lane, 0, 0);
    Column column(rows);
    DiagResidualRow row{1.0, c.option, c.lane, 0, c.codeType, 0, e.pairs()};
    writeResidualRow({nullptr, &column.m}, row, 0, values);
    // The station-2 block follows time, residuals, elevations and (option 64, L1) azimuths.
    size_t start = 1 + 32 * (c.option == 64 && c.lane == 0 ? 3 : 2);
    EXPECT_EQ(column[start + 1], c.station2) << c.option << " " << c.lane << " " << c.codeType;
  }
}

TEST(DiagRows, StationaryRangeRowByTableIndex) {
  Epoch e;
  e.add(5, 10.0);
  e.add(40, 10.0);
  e.add(56, 10.0);
  // Table indexes 40 and 56: GLONASS slots 8 and 24.
  e.obs1[1].system = e.obs1[2].system = satSystemGlonass;
  // add() makes number and table index equal, so they are set apart here. Just station 1's records
  // change: a writer that used station 2's would look up GPS 40 and print the decoy 98.0 set
  // below.
  e.obs1[1].prn = 8;
  e.obs1[2].prn = 24;
  double values[satIndexCount] = {};
  values[satIndexOf(satSystemGps, 5)] = 1.5;
  values[satIndexOf(satSystemGlonass, 8)] = 3e5;
  values[satIndexOf(satSystemGlonass, 24)] = -0.00012;
  values[satIndexOf(satSystemGps, 6)] = 99.0;  // no pair: missing
  values[satIndexOf(satSystemGps, 40)] = 98.0;  // not GLONASS slot 8's value
  MemoryFile file;
  Column column(57);
  writeStatRangeRow({file.file(), &column.m}, 7.0, e.pairs(), values);
  std::string line = file.text();
  EXPECT_EQ(line, "000007.0" + satBlock(56, {{5, " 15000"}, {40, " 2.0e99"}, {56, " -1"}}) +
                      "\n");
  ASSERT_EQ(column.written(), 57u);
  EXPECT_DOUBLE_EQ(column[40], 3e9);
  EXPECT_TRUE(std::isnan(column[6]));
  std::vector<double> parsed = parseRow(line);
  EXPECT_TRUE(std::isnan(parsed[40]));  // beyond 32 bits only the matrix keeps it
  // The file has 2.0e99 where the matrix has 3e9, so the entry is made NaN before the two are
  // compared.
  column.storage[40] = nan;
  expectRowMatchesColumn(line, column, 1.0);
}

TEST(DiagRows, BaselineReferenceAndRows) {
  MemoryFile file;
  const double enu[3] = {12.345678, -3.5, 0.0125};
  writeBaselineReference(file.file(), enu, 12.85);
  DiagBaselineSolution good{1.23456, -0.00005, 2.5, 2.75, 0.0123, 2.25};
  // The last argument is the PDOP limit, and 1e99 lets this solution through. With a limit of 2.0
  // the PDOP of 2.25 is too large, and the six values become NaN while the time stays.
  writeBaselineRow(file.file(), 30.0, good, 1e99);
  writeBaselineRow(file.file(), 31.0, good, 2.0);  // PDOP beyond the mask
  // 1e6 times 10000 exceeds 32 bits, so these values are expected with one decimal instead of as
  // integers.
  DiagBaselineSolution far{1e6, 0.0, 0.0, 1e6, 0.0, 1.0};
  writeBaselineRow(file.file(), 32.0, far, 1e99);
  DiagBaselineSolution failed{nan, nan, nan, nan, nan, nan};
  writeBaselineRow(file.file(), 33.0, failed, 1e99);
  EXPECT_EQ(file.text(),
            "1234.568     # Reference East (cm)\n"
            "-350.000     # Reference North (cm)\n"
            "1.250     # Reference Up (cm)\n"
            "1285.000     # Reference Distance (cm)\n\n"
            "000030.0 12345 0 25000 27500 123 22500\n"
            "000031.0 NaN NaN NaN NaN NaN NaN\n"
            "000032.0 10000000000.0 0 0 10000000000.0 0 10000\n"
            "000033.0 NaN NaN NaN NaN NaN NaN\n");
}

TEST(DiagRows, RecordRowOfTheL1Lane) {
  Epoch e;
  e.add(9, 45.0);
  SatObs& s = e.obs2[0];
  s.codeType = 1;
  s.flags = 0x52;
  s.satBlockFlags = 3;
  EpochRec epoch{};
  epoch.time = 345601999.0;
  epoch.clock = 0.125;
  epoch.posSatCount = 7;
  epoch.posType = 4;
  MemoryFile file;
  // Three leading values and six for each of 56 table indexes: 3 + 56 * 6 = 339.
  Column column(339);
  writeRecordRow({file.file(), &column.m}, epoch, e.pairs(), 0, 0);
  std::string line = file.text();
  std::string entries;
  for (int t = 1; t <= 56; ++t) {
    // The first number packs the code type above the flag byte: 1 * 256 + 0x52 = 338.
    entries += t == 9 ? " 338 45.250 209.000 50.000000 21000000.125000 110000000.500000"
                      : " 2.0e99 2.0e99 2.0e99 2.0e99 2.0e99 2.0e99";
  }
  // Milliseconds are cut to whole seconds, 345601999 to 345601. The third number packs satellite
  // count and position type: 7 * 256 + 4 = 1796.
  EXPECT_EQ(line, "345601 0.125000 1796" + entries + "\n");
  ASSERT_EQ(column.written(), 339u);
  EXPECT_DOUBLE_EQ(column[0], 345601.999);  // the matrix keeps the fraction
  EXPECT_EQ(column[2], 1796.0);
  // Table index 9 starts at 3 + 8 * 6 = 51. The matrix adds the block flags above the 16 bits the
  // file shows.
  EXPECT_EQ(column[3 + 8 * 6], 338.0 + 3 * 65536.0);
  // Flags aside (the matrix adds the block flags), the row reads back as the column.
  column.storage[3 + 8 * 6] = 338.0;
  column.storage[0] = 345601.0;
  expectRowMatchesColumn(line, column, 5e-7);
}

TEST(DiagRows, RecordRowsOfTheOtherLanes) {
  struct Case {
    int lane;
    const char* entry;  // table index 2
  };
  const Case cases[] = {
      {1, " 257 23.000000 1.500000 2.250000"},
      {5, " 257 13.000000 2.500000 3.250000"},
      {6, " 257 13.000000 2.500000 3.250000"},
      {4, " 264 53.000000 3.500000 4.250000"},  // L5: signal flags in the lock byte's place
  };
  for (const Case& c : cases) {
    Epoch e;
    e.add(2, 45.0);
    SatObs& s = e.obs2[0];
    s.flags = 0x01;
    s.codeType = 1;
    // Differs from flags so the source of the low byte is visible: L5 gives 256 + 8 = 264, the
    // other lanes 256 + 1 = 257.
    s.signalFlags[4] = 0x08;
    EpochRec epoch{};
    epoch.time = 1500.0;
    epoch.clock = -0.5;
    MemoryFile file;
    // These lanes have two leading values, without the count and type, and four per table index: 2
    // + 56 * 4 = 226.
    Column column(226);
    writeRecordRow({file.file(), &column.m}, epoch, e.pairs(), c.lane, 0);
    std::string line = file.text();
    std::string expected = "1 -0.500000 2.0e99 2.0e99 2.0e99 2.0e99";
    expected += c.entry;
    for (int t = 3; t <= 56; ++t) expected += " 2.0e99 2.0e99 2.0e99 2.0e99";
    EXPECT_EQ(line, expected + "\n") << c.lane;
    ASSERT_EQ(column.written(), 226u);
    column.storage[0] = 1.0;
    expectRowMatchesColumn(line, column, 5e-7);
  }
}

TEST(DiagRows, RecordRowInTheWideLaneIsOnlyTheLineEnd) {
  Epoch e;
  e.add(2, 45.0);
  EpochRec epoch{};
  MemoryFile file;
  std::vector<double> matrix(226 * 2, 0.0);
  DiagColumns m{matrix.data(), 226, 2, 0, nullptr, nullptr};
  writeRecordRow({file.file(), &m}, epoch, e.pairs(), 2, 0);
  writeRecordRow({file.file(), &m}, epoch, e.pairs(), 2, 0);
  EXPECT_EQ(file.text(), "\n\n");
  // Each call still takes up a column, so file lines and matrix columns stay in step even though
  // no value is written.
  EXPECT_EQ(m.columns, 2u);
  for (double v : matrix) EXPECT_EQ(v, 0.0);
}

}  // namespace
