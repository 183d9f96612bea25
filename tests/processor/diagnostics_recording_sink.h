// A diagnostics matrix sink that keeps what a host call would receive, slot by slot.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "processor/diagnostics/diagnostics_outputs.h"

struct StoredMatrix {
  uint32_t rows = 0;
  uint32_t columns = 0;
  std::vector<double> values;  // column-major
  // Entries of one column lie side by side: with 3 rows, row 1 of column 2 is values[7]. Both
  // indexes must be in range.
  double at(uint32_t row, uint32_t column) const { return values[size_t(column) * rows + row]; }
};

struct StoredInfo {
  uint16_t refSV;
  std::string stn1, stn2;
  uint16_t base, rover;
};

class RecordingSink : public DiagMatrixSink {
 public:
  double* createMatrix(int which, uint32_t rows, uint32_t columns) override {
    // A second matrix for the same which replaces the first, so the pointer returned earlier must
    // not be used after that.
    made[which] = StoredMatrix{rows, columns, std::vector<double>(size_t(rows) * columns, 0.0)};
    ++created;
    return made[which].values.data();
  }
  void storeMatrix(int which, uint32_t columns, int slot) override {
    StoredMatrix m = made[which];
    m.columns = columns;
    // In column-major order the resize drops unused columns from the end and leaves the kept ones
    // unchanged. It works on a copy, so made keeps its full size.
    m.values.resize(size_t(m.rows) * columns);
    slots[slot] = m;
    if (which == 0) storedSlots.push_back(slot);
  }
  void storeInfo(int slot, const DiagInfo& i) override {
    infoSlot = slot;
    ++infoCount;
    info = StoredInfo{i.refSV, i.stn1FileName, i.stn2FileName, i.antennaTypeBase,
                      i.antennaTypeRover};
  }
  // Indexed by which, so that must be 0 or 1.
  StoredMatrix made[2];
  int created = 0;
  std::map<int, StoredMatrix> slots;
  std::vector<int> storedSlots;  // slot of each stored first matrix, in order
  int infoSlot = -1;
  int infoCount = 0;
  StoredInfo info{};
};
