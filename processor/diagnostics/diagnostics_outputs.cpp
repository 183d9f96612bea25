/*
 * Collects diagnostics values in matrices supplied by a sink and hands them over when a pass ends.
 * A pass first calls matlabDiagOutput with finish 0 to create its matrices, then begins a column
 * and puts values into it repeatedly, and finally calls matlabDiagOutput with finish non-zero to
 * store the result. Option, lane and satellite system decide the row count and the slot. Without a
 * sink or a matrix, the column calls drop their values.
 */
#include "processor/diagnostics/diagnostics_outputs.h"

#include <algorithm>

#include "h/gnss_codes.h"
#include "processor/front/run_options.h"
#include "processor/survey/station_records.h"

namespace {

// Shared by every pass and held as a plain pointer, so the sink must outlive the passes that use
// it.
DiagMatrixSink* activeSink = nullptr;

// Satellite numbers per residual block.
uint32_t blockSats(int systemFilter) { return systemFilter == satSystemGlonass ? 24 : 32; }

// One leading row plus one or more blocks of sats rows. Option 64 on L1 with 32 satellites gives 1
// + 5 * 32 = 161 phase rows and 1 + 3 * 32 = 97 range rows.
uint32_t residualRows(int option, int lane, uint32_t sats, int which) {
  switch (option) {
    case 2:
    case 128: return 1 + sats;
    case 256: return 1 + 3 * sats;
    case 64:
      if (which == 1) return 1 + 3 * sats;
      return 1 + (lane == obsTypeL1 ? 5 : 4) * sats;
    default: return 0;
  }
}

// Slot of the phase residuals of options 2 and 64 (the range residuals are 11 slots on).
int residualSlot(int lane, int systemFilter, int codeType) {
  // Phase slots run from 1 to 11, so the range slots 11 further on end at 22, just below the
  // ionosphere slot 23.
  const bool gps = systemFilter == satSystemGps, galileo = systemFilter == satSystemGalileo;
  switch (lane) {
    case obsTypeL1: return gps ? 1 : galileo ? 8 : codeType == 1 ? 6 : 5;
    case obsTypeL2: return gps ? 2 : galileo ? 10 : 7;
    case obsTypeL2C: return 3;
    case obsTypeL5: return gps ? 4 : 9;
    default: return 11;
  }
}

void residualSlots(int lane, int systemFilter, int codeType, int slots[2]) {
  const int first = residualSlot(lane, systemFilter, codeType);
  slots[0] = diagSlotArgument(first);
  slots[1] = diagSlotArgument(first + 11);
}

// Options 4 and 16 are stored for the lanes L1, L2, L2C and L5 only.
int laneSlot(int firstSlot, int lane, int slots[2]) {
  static const int laneOrder[] = {obsTypeL1, obsTypeL2, obsTypeL2C, obsTypeL5};
  for (int k = 0; k < 4; ++k) {
    if (laneOrder[k] == lane) {
      slots[0] = diagSlotArgument(firstSlot + k);
      return 1;
    }
  }
  // Other lanes, such as the wide lane, report no slot, so their matrix is filled but not stored.
  return 0;
}

void startPass(uint16_t option, uint16_t lane, DiagColumns writePointers[2], uint32_t columns,
               int systemFilter) {
  for (int which = 0; which < 2; ++which) {
    DiagColumns& m = writePointers[which];
    // Clears what the previous pass left. Rows and capacity are set only once a matrix exists, so
    // otherwise the capacity stays zero and no column can begin.
    m = DiagColumns{};
    uint32_t rows = diagMatrixRows(option, lane, systemFilter, which);
    if (rows == 0 || !activeSink) continue;
    m.data = activeSink->createMatrix(which, rows, columns);
    if (!m.data) continue;
    m.rows = rows;
    m.capacity = columns;
  }
}

void finishPass(uint16_t option, uint16_t lane, DiagColumns writePointers[2], uint32_t columns,
                uint16_t refSV, int systemFilter, int codeType) {
  if (!activeSink) return;
  int slots[2] = {-1, -1};
  int stored = diagOutputSlots(option, lane, systemFilter, codeType, slots);
  for (int which = 0; which < stored; ++which) {
    const DiagColumns& m = writePointers[which];
    if (!m.data) continue;
    // Stores no more columns than were begun, even if the caller's count is higher.
    activeSink->storeMatrix(which, std::min(columns, m.columns), slots[which]);
  }
  DiagInfo info{refSV, station1FileName, station2FileName, antennaTypeBaseCode,
                antennaTypeRoverCode};
  // Sent even when the pass had no matrix to store.
  activeSink->storeInfo(diagInfoSlot, info);
}

}  // namespace

void setDiagMatrixSink(DiagMatrixSink* sink) { activeSink = sink; }

void beginDiagColumn(DiagColumns* matrix) {
  if (!matrix) return;
  // Both pointers are nulled first, so when no column is available they compare equal and
  // putDiagValue ignores the values instead of writing into the previous column.
  matrix->cursor = nullptr;
  matrix->columnEnd = nullptr;
  if (!matrix->data || matrix->columns >= matrix->capacity) return;
  // Columns lie one after another: with 33 rows, the third column starts at offset 2 * 33 = 66.
  // The cast keeps the product from wrapping in 32 bits.
  matrix->cursor = matrix->data + static_cast<size_t>(matrix->columns) * matrix->rows;
  matrix->columnEnd = matrix->cursor + matrix->rows;
  ++matrix->columns;
}

void putDiagValue(DiagColumns* matrix, double value) {
  // Equal pointers mean either a full column or none begun, so surplus values cannot spill into
  // the next column.
  if (!matrix || matrix->cursor == matrix->columnEnd) return;
  *matrix->cursor++ = value;
}

int diagMatrixCount(int option) {
  switch (option) {
    case 2:
    case 64: return 2;
    case 4:
    case 16:
    case 128:
    case 256: return 1;
    default: return 0;
  }
}

uint32_t diagMatrixRows(int option, int lane, int systemFilter, int which) {
  // Rejects a second matrix for single-matrix options, which startPass relies on when it tries
  // both places.
  if (which < 0 || which >= diagMatrixCount(option)) return 0;
  if (option == 4) return 57;
  if (option == 16) return lane == obsTypeL1 ? 339 : 226;
  return residualRows(option, lane, blockSats(systemFilter), which);
}

int diagOutputSlots(int option, int lane, int systemFilter, int codeType, int slots[2]) {
  switch (option) {
    case 2:
    case 64: residualSlots(lane, systemFilter, codeType, slots); return 2;
    case 128:
    case 256: slots[0] = diagSlotArgument(23); return 1;
    case 4: return laneSlot(24, lane, slots);
    case 16: return laneSlot(28, lane, slots);
    default: return 0;
  }
}

void matlabDiagOutput(uint16_t option, uint16_t lane, DiagColumns writePointers[2],
                      uint32_t columns, uint16_t refSV, uint8_t finish, int systemFilter,
                      int codeType) {
  // With genSimFiles set, the column structures are not even reset, so the caller must have
  // initialised them itself.
  if (simOptions.genSimFiles) return;
  if (finish == 0) {
    startPass(option, lane, writePointers, columns, systemFilter);
    return;
  }
  finishPass(option, lane, writePointers, columns, refSV, systemFilter, codeType);
}
