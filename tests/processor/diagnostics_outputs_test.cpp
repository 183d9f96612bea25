/*
 * Checks how diagnostics matrices are sized, filled and handed to the sink. matlabDiagOutput is
 * called twice around a pass: with stage 0 it creates up to two matrices for the counted columns,
 * and with stage 1 it stores them in numbered slots together with an information struct. Between
 * the calls, beginDiagColumn and putDiagValue fill the matrices column by column. Option, lane,
 * system filter and code type choose slots and row counts, and a recording sink keeps what was
 * created and stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "processor/diagnostics/diagnostics_outputs.h"
#include "processor/front/run_options.h"
#include "processor/survey/station_records.h"
#include "tests/processor/diagnostics_recording_sink.h"

namespace {

class DiagOutputs : public ::testing::Test {
 protected:
  void SetUp() override { setDiagMatrixSink(&sink); }
  void TearDown() override {
    // simOptions is global, and leaving the flag set would silence the output of every later test.
    setDiagMatrixSink(nullptr);
    simOptions.genSimFiles = 0;
  }
  // A pass that writes `written` columns of counting values: column c, row r holds c*1000+r.
  void runPass(int option, int lane, int filter, int codeType, uint32_t counted,
               uint32_t written) {
    // The same pair must go to both calls, since it carries the matrices and their column counts
    // from creation to storing.
    DiagColumns w[2];
    matlabDiagOutput(option, lane, w, counted, 7, 0, filter, codeType);
    for (uint32_t c = 0; c < written; ++c) {
      for (DiagColumns& m : w) {
        beginDiagColumn(&m);
        // Rows stay below 1000, so every cell has its own value and a misplaced one can be
        // recognised.
        for (uint32_t r = 0; r < m.rows; ++r) putDiagValue(&m, c * 1000.0 + r);
      }
    }
    matlabDiagOutput(option, lane, w, counted, 7, 1, filter, codeType);
  }
  RecordingSink sink;
};

// One call pattern and the matrices expected from it; the second half is unused for options that
// store one matrix.
struct SlotCase {
  int option, lane, filter, codeType;
  int slot1;
  uint32_t rows1;
  int slot2;  // -1: none
  uint32_t rows2;
};

TEST_F(DiagOutputs, SlotsAndRowsByOptionLaneSystemAndCode) {
  // Many row counts are one time row plus one block of satellites per quantity. With 32
  // satellites, 33 is 1 + 32, 97 is 1 + 3 * 32 and 161 is 1 + 5 * 32. Filter 2 uses 24 satellites,
  // which gives 25, 73 and 121. Stationary range has 1 + 56 = 57. The code type changes the slot
  // but not the rows.
  const SlotCase cases[] = {
      // Residuals: by lane, system filter and code type.
      {2, 0, 0, 0, 0, 33, 11, 33},     {2, 0, 3, 0, 7, 33, 18, 33},
      {2, 0, 2, 0, 4, 25, 15, 25},     {2, 0, 2, 1, 5, 25, 16, 25},
      {2, 0, 255, 0, 4, 33, 15, 33},   {2, 1, 0, 0, 1, 33, 12, 33},
      {2, 1, 3, 0, 9, 33, 20, 33},     {2, 1, 2, 1, 6, 25, 17, 25},
      {2, 5, 0, 0, 2, 33, 13, 33},     {2, 5, 3, 0, 2, 33, 13, 33},
      {2, 4, 0, 0, 3, 33, 14, 33},     {2, 4, 3, 0, 8, 33, 19, 33},
      {2, 2, 0, 0, 10, 33, 21, 33},    {2, 6, 3, 0, 10, 33, 21, 33},
      {64, 0, 0, 0, 0, 161, 11, 97},   {64, 0, 2, 1, 5, 121, 16, 73},
      {64, 1, 0, 0, 1, 129, 12, 97},   {64, 1, 2, 1, 6, 97, 17, 73},
      {64, 6, 3, 0, 10, 129, 21, 97},
      // Ionosphere residuals share slot 22.
      {128, 1, 0, 0, 22, 33, -1, 0},   {128, 1, 2, 1, 22, 25, -1, 0},
      {256, 2, 3, 0, 22, 97, -1, 0},   {256, 1, 2, 0, 22, 73, -1, 0},
      // Stationary range and record data: lanes L1, L2, L2C, L5.
      {4, 0, 255, 0, 23, 57, -1, 0},   {4, 1, 255, 0, 24, 57, -1, 0},
      {4, 5, 0, 0, 25, 57, -1, 0},     {4, 4, 0, 0, 26, 57, -1, 0},
      {16, 0, 255, 0, 27, 339, -1, 0}, {16, 1, 2, 0, 28, 226, -1, 0},
      {16, 5, 0, 0, 29, 226, -1, 0},   {16, 4, 0, 0, 30, 226, -1, 0},
  };
  for (const SlotCase& c : cases) {
    // Without clearing, a slot stored by an earlier case could satisfy the checks of this one.
    sink.slots.clear();
    runPass(c.option, c.lane, c.filter, c.codeType, 4, 4);
    SCOPED_TRACE(testing::Message() << c.option << " lane " << c.lane << " filter " << c.filter
                                    << " code " << c.codeType);
    ASSERT_EQ(sink.slots.size(), c.slot2 < 0 ? 1u : 2u);
    ASSERT_TRUE(sink.slots.count(c.slot1));
    EXPECT_EQ(sink.slots[c.slot1].rows, c.rows1);
    EXPECT_EQ(sink.slots[c.slot1].columns, 4u);
    // diagMatrixRows has to agree with the stored matrix, because callers may ask for the size
    // without creating one.
    EXPECT_EQ(diagMatrixRows(c.option, c.lane, c.filter, 0), c.rows1);
    if (c.slot2 < 0) continue;
    ASSERT_TRUE(sink.slots.count(c.slot2));
    EXPECT_EQ(sink.slots[c.slot2].rows, c.rows2);
    EXPECT_EQ(diagMatrixRows(c.option, c.lane, c.filter, 1), c.rows2);
  }
}

TEST_F(DiagOutputs, OtherLanesOfStationaryRangeAndRecordsAreNotStored) {
  for (int option : {4, 16}) {
    for (int lane : {2, 3, 6}) {
      sink.slots.clear();
      runPass(option, lane, 255, 0, 3, 3);
      EXPECT_TRUE(sink.slots.empty()) << option << " " << lane;
      // The information struct is stored even when the lane has no matrix slot.
      EXPECT_EQ(sink.infoSlot, diagInfoSlot);
    }
  }
}

TEST_F(DiagOutputs, ColumnsAreTheColumnsWrittenInMatlabOrder) {
  // Space is made for five columns and three are written. The stored matrix must report three, or
  // it would end in columns that hold no epoch.
  runPass(2, 0, 0, 0, 5, 3);  // two epochs skipped after counting
  const StoredMatrix& m = sink.slots[0];
  ASSERT_EQ(m.columns, 3u);
  ASSERT_EQ(m.values.size(), 3u * 33u);
  EXPECT_EQ(m.values[0], 0.0);
  EXPECT_EQ(m.values[32], 32.0);
  EXPECT_EQ(m.values[33], 1000.0);  // the second column follows the first
  // Row r of column c lies at c * 33 + r, so index 71 is row 5 of the third column and holds 2005.
  EXPECT_EQ(m.values[2 * 33 + 5], 2005.0);
  EXPECT_EQ(sink.slots[11].columns, 3u);
}

TEST_F(DiagOutputs, WritesBeyondTheMatrixAreDropped) {
  DiagColumns w[2];
  matlabDiagOutput(128, 1, w, 2, 0, 0, 0, 0);
  ASSERT_EQ(w[0].rows, 33u);
  // Option 128 has a single matrix, which leaves the second entry without data.
  EXPECT_EQ(w[1].data, nullptr);
  for (int c = 0; c < 3; ++c) {
    beginDiagColumn(&w[0]);
    // Forty values go into 33 rows. The last seven must be dropped and not run on into the next
    // column.
    for (int r = 0; r < 40; ++r) putDiagValue(&w[0], c + 1.0);
  }
  beginDiagColumn(&w[1]);
  putDiagValue(&w[1], 1.0);
  EXPECT_EQ(w[0].columns, 2u);
  // Index 65 is the last cell of a matrix of 2 * 33 values. It still holds the second column's 2,
  // so the third column's 3 was not written over it.
  EXPECT_EQ(sink.made[0].values[65], 2.0);
  // The count of 9 given to the storing call has no effect; the columns begun within the matrix
  // decide the stored size.
  matlabDiagOutput(128, 1, w, 9, 0, 1, 0, 0);
  EXPECT_EQ(sink.slots[22].columns, 2u);
}

TEST_F(DiagOutputs, OptionsWithoutMatricesSetOnlyTheInformationStruct) {
  strcpy(station1FileName, "base.dat");
  strcpy(station2FileName, "rover.dat");
  antennaTypeBaseCode = 12;
  // 65535 is the largest 16-bit code and would come out as -1 if it passed through a signed 16-bit
  // value.
  antennaTypeRoverCode = 65535;
  for (int option : {1, 8, 32}) {
    // Reset for each option, so that a value left by the previous one cannot pass for a new store.
    sink.infoSlot = -1;
    runPass(option, 0, 0, 0, 3, 3);
    EXPECT_EQ(sink.created, 0);
    EXPECT_TRUE(sink.slots.empty()) << option;
    EXPECT_EQ(sink.infoSlot, diagInfoSlot);
  }
  EXPECT_EQ(sink.info.refSV, 7);
  EXPECT_EQ(sink.info.stn1, "base.dat");
  EXPECT_EQ(sink.info.stn2, "rover.dat");
  EXPECT_EQ(sink.info.base, 12);
  EXPECT_EQ(sink.info.rover, 65535);
  // The fixture does not clear these globals, so the test does it itself.
  station1FileName[0] = station2FileName[0] = '\0';
  antennaTypeBaseCode = antennaTypeRoverCode = 0;
}

TEST_F(DiagOutputs, SimulationFilesRunTouchesNoOutput) {
  simOptions.genSimFiles = 1;
  DiagColumns w[2];
  matlabDiagOutput(2, 0, w, 3, 0, 0, 0, 0);
  EXPECT_EQ(sink.created, 0);
  matlabDiagOutput(2, 0, w, 3, 0, 1, 0, 0);
  EXPECT_TRUE(sink.slots.empty());
  // Still the sink's starting value: in a simulation run not even the information struct is
  // stored.
  EXPECT_EQ(sink.infoSlot, -1);
}

TEST_F(DiagOutputs, WithoutSinkNothingIsMade) {
  setDiagMatrixSink(nullptr);
  DiagColumns w[2];
  matlabDiagOutput(64, 0, w, 3, 0, 0, 0, 0);
  // Without a sink the data pointer stays null. The column functions accept such an entry and drop
  // the values, so a pass can write without testing for a sink.
  EXPECT_EQ(w[0].data, nullptr);
  beginDiagColumn(&w[0]);
  putDiagValue(&w[0], 1.0);  // dropped
  matlabDiagOutput(64, 0, w, 3, 0, 1, 0, 0);
  EXPECT_EQ(sink.created, 0);
}

}  // namespace
