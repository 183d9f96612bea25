// The diagnostics matrices of a pass and the fixed output slots of the host call they go to.
// The slot table and the sizing live here; the host side is a DiagMatrixSink (the MEX glue
// installs one that works on the call's output arguments).
#pragma once
#include <cstdint>

// Output slots are numbered from 1, as the caller's out{k} and the README number them; slot k
// is output argument k - 1.
constexpr int diagOutputSlotCount = 32;
constexpr int diagSlotArgument(int slot) { return slot - 1; }
constexpr int diagInfoSlot = diagSlotArgument(32);

// The 1 x 1 information struct of slot 32.
struct DiagInfo {
  uint16_t refSV;
  const char* stn1FileName;
  const char* stn2FileName;
  uint16_t antennaTypeBase;
  uint16_t antennaTypeRover;
};

class DiagMatrixSink {
 public:
  virtual ~DiagMatrixSink() = default;
  // A zero-filled real rows x columns matrix (column-major) as matrix `which` (0 or 1) of the
  // pass; returns its first element, or null when none can be made.
  virtual double* createMatrix(int which, uint32_t rows, uint32_t columns) = 0;
  // Shortens matrix `which` to `columns` columns and stores it into output slot `slot`,
  // replacing what the slot held.
  virtual void storeMatrix(int which, uint32_t columns, int slot) = 0;
  virtual void storeInfo(int slot, const DiagInfo& info) = 0;
};

// The sink in use; null (the default) drops every output.
void setDiagMatrixSink(DiagMatrixSink* sink);

// Write pointer of one matrix: each row writer begins one column and fills it value by value.
// Columns beyond the matrix and values beyond a column are dropped.
struct DiagColumns {
  double* data;
  uint32_t rows;
  uint32_t capacity;  // columns made
  uint32_t columns;   // columns begun
  double* cursor;
  double* columnEnd;
};

void beginDiagColumn(DiagColumns* matrix);
void putDiagValue(DiagColumns* matrix, double value);

// Rows of matrix `which` (0, 1) of an option's pass; 0 when the option has no such matrix.
// systemFilter 2 is GLONASS (24 satellite numbers instead of 32).
uint32_t diagMatrixRows(int option, int lane, int systemFilter, int which);
int diagMatrixCount(int option);

// Output arguments (slot - 1) of the first and second matrix of a finished pass; returns how
// many of the option's matrices are stored (0: none, e.g. options 4 and 16 in the wide lane).
int diagOutputSlots(int option, int lane, int systemFilter, int codeType, int slots[2]);

// finish 0: makes the option's matrices with room for `columns` columns and points the two
// write pointers at them. finish != 0: stores the matrices, shortened to the columns actually
// written (at most `columns`), into their slots, then the information struct into slot 32.
// With "-s" (genSimFiles) it does nothing at all.
void matlabDiagOutput(uint16_t option, uint16_t lane, DiagColumns writePointers[2],
                      uint32_t columns, uint16_t refSV, uint8_t finish, int systemFilter,
                      int codeType);
