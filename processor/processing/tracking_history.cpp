/*
 * Draws a text chart of when each satellite was tracked or slipped, over a data segment or the
 * whole survey. showTrackingHistory settles the time span, then walkChart steps through the common
 * epochs, collecting a mark per satellite row until the next column is due. Header, rows and
 * intervals are placed in a ScreenGrid and printed together at the end. The span search and the
 * walk move the global stationEpoch1 and stationEpoch2 and do not put them back, so a caller that
 * needs its epochs must save them.
 */
#include "processor/processing/tracking_history.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "processor/front/data_menus.h"
#include "processor/front/line_editor.h"
#include "processor/front/screen.h"
#include "processor/geometry/common_epochs.h"
#include "processor/processing/data_segments.h"

namespace {

constexpr int screenRows = 25;
// With the two-digit satellite number and the reference mark before them, 77 cells fill a line of
// 80 characters.
constexpr int chartColumns = 77;
constexpr int firstChartRow = 8;
// Rows 8 to 22 of the grid, which ends at row 24; a larger chart would write past rows_.
constexpr int chartRows = 15;
constexpr char markTracked = 0x16;
constexpr char markManySlips = 0x0F;

// Text placed by row and column. Text placed where a row already holds something follows it
// after a blank, so nothing placed is lost.
class ScreenGrid {
 public:
  // The format is argument 4 for the attribute because the implicit this counts as the first. Text
  // beyond 159 characters is cut, and row must be below screenRows, as it is not checked.
  void put(int row, int column, const char* format, ...) __attribute__((format(printf, 4, 5))) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string& line = rows_[row];
    if (static_cast<int>(line.size()) < column) line.resize(column, ' ');
    // Nine two-digit satellites make the list on row 5 15 + 27 = 42 characters long, so the epoch
    // interval meant for column 40 starts after a blank at 43.
    if (static_cast<int>(line.size()) > column) line += ' ';
    line += text;
  }
  void print() const {
    int last = screenRows - 1;
    while (last > 0 && rows_[last].empty()) --last;
    for (int row = 0; row <= last; ++row) {
      std::string line = rows_[row];
      // For a line of blanks the search returns npos, and npos + 1 is 0, so the whole line is
      // erased.
      line.erase(line.find_last_not_of(' ') + 1);
      line += '\n';
      consoleWrite(line.c_str());
    }
  }

 private:
  std::string rows_[screenRows];
};

struct ChartView {
  const DataSegment* segment = nullptr;  // null: the complete data set
  bool extended = false;
  EpochRec* start1 = nullptr;
  EpochRec* start2 = nullptr;
  EpochRec* end1 = nullptr;
  EpochRec* end2 = nullptr;
  long duration = 0;  // seconds
};

// One chart row per satellite, in order of first appearance.
struct ChartRow {
  int index = 0;
  int mark = 0;  // of the current column: 1 tracked, 2 one slip, 3.. more
  std::string cells = std::string(chartColumns, ' ');
};

struct ChartWalk {
  ChartRow rows[chartRows];
  int rowCount = 0;
  int column = 0;
  bool startSeen = false;  // the segment's start (end) epoch lies in the current column
  bool endSeen = false;
  double firstGoodMs = -1.0;
  double intervalMs = -1.0;  // between the first two epochs with good pairs
};

const char* laneTitle(int lane) {
  switch (lane) {
    case obsTypeL1: return "L1-ONLY";
    case obsTypeL2: return "L2-ONLY";
    default: return "WIDE-LANE";
  }
}

// Compares addresses, so a segment that is not an element of dataSegments gives 0.
int slotNumber(const DataSegment* segment) {
  for (int k = 0; k < dataSegmentSlots; ++k) {
    if (segment == &dataSegments[k]) return k + 1;
  }
  return 0;
}

bool completeSpan(ChartView& view) {
  if (firstCommonEpoch() != 0) return false;
  // Copied at once, because lastCommonEpoch leaves its own pair in the same globals.
  view.start1 = stationEpoch1;
  view.start2 = stationEpoch2;
  if (lastCommonEpoch() != 0) return false;
  view.end1 = stationEpoch1;
  view.end2 = stationEpoch2;
  view.duration = epochSeconds(view.end1->time) - epochSeconds(view.start1->time);
  return true;
}

bool segmentSpan(ChartView& view) {
  const DataSegment& s = *view.segment;
  view.start1 = view.extended ? s.extendedStart1 : s.start1;
  view.start2 = view.extended ? s.extendedStart2 : s.start2;
  view.end1 = view.extended ? s.extendedEnd1 : s.end1;
  view.end2 = view.extended ? s.extendedEnd2 : s.end2;
  // A missing epoch at either end makes the caller show the message instead of a chart.
  if (!view.start1 || !view.start2 || !view.end1 || !view.end2) return false;
  view.duration = view.extended ? epochSeconds(view.end1->time) - epochSeconds(view.start1->time)
                                : s.duration;
  return true;
}

// false on ESC.
bool askView(ChartView& view) {
  clearScreen();
  consoleWrite("Enter segment number [0 for all survey data]: ");
  char line[80];
  if (readNumber(line, sizeof line) != 0) return false;
  // Input that is not a number leaves this 0, which selects the complete data set.
  int number = 0;
  sscanf(line, "%d", &number);
  if (number == 0) return true;
  consoleWrite("\nDisplay extended data segment ? [y/n] ");
  if (readText(line, sizeof line) != 0) return false;
  // A number out of range, or a slot without a start epoch, also falls back to the complete data
  // set. The range is tested first so that the index is valid.
  const bool used = number >= 1 && number <= dataSegmentSlots && dataSegments[number - 1].start1;
  if (!used) return true;
  view.segment = &dataSegments[number - 1];
  view.extended = line[0] == 'y' || line[0] == 'Y';
  return true;
}

void putHeader(ScreenGrid& grid, const ChartView& view, int lane) {
  if (view.segment) {
    grid.put(0, 0, "     SURVEY DATA AVAILABLE FOR %s PROCESSING     [DATA SEGMENT %d]",
             laneTitle(lane), slotNumber(view.segment));
  } else {
    grid.put(0, 0, "     SURVEY DATA AVAILABLE FOR %s PROCESSING     [COMPLETE DATA SET]",
             laneTitle(lane));
  }
  std::string satellites = "Contiguous SVs:";
  // The segment test in the condition leaves the list empty for the complete data set, which has
  // no presence table.
  for (int index = 1; view.segment && index < satIndexCount; ++index) {
    if (view.segment->present[index]) satellites += " " + std::to_string(satIndexNumber(index));
  }
  grid.put(5, 0, "%s", satellites.c_str());
  if (view.segment && view.extended) {
    grid.put(6, 40, "Min/Av ambiguity epochs: %d  %d", view.segment->minCommonEpochs,
             view.segment->avgCommonEpochs);
  }
  grid.put(3, 0, "Start time:     %.0f secs", view.start1->time / 1000.0);
  // A duration of 125 seconds prints as 2 mins 05 secs.
  grid.put(3, 40, "Contiguous duration:   %ld mins  %02ld secs", view.duration / 60,
           view.duration % 60);
  grid.put(4, 0, "End time:       %.0f secs", view.end1->time / 1000.0);
  grid.put(7, 0, "SV");
}

ChartRow* rowOf(ChartWalk& walk, int index) {
  for (int r = 0; r < walk.rowCount; ++r) {
    if (walk.rows[r].index == index) return &walk.rows[r];
  }
  // Once all 15 rows are taken, a satellite that appears later is left out of the chart, and
  // markPairs skips it.
  if (walk.rowCount == chartRows) return nullptr;
  walk.rows[walk.rowCount].index = index;
  return &walk.rows[walk.rowCount++];
}

// Within a column slips outrank tracking and add up: good, slip, good, slip takes the mark through
// 1, 2, 2, 3. The mark is thus the slip count plus one.
void markPairs(ChartWalk& walk, SatObs* const* list, uint32_t n, bool slipped) {
  for (uint32_t k = 0; k < n; ++k) {
    ChartRow* row = rowOf(walk, satIndexOf(list[k]->system, list[k]->prn));
    if (!row) continue;
    if (!slipped) {
      if (row->mark == 0) row->mark = 1;
    } else {
      row->mark = row->mark == 0 ? 2 : row->mark + 1;
    }
  }
}

char markCharacter(int mark) {
  if (mark == 1) return markTracked;
  if (mark == 2) return '!';
  // Two slips give mark 3 and the digit 2, nine give mark 10 and the digit 9; from ten slips on
  // one character stands for them all.
  if (mark <= 10) return static_cast<char>('0' + mark - 1);
  return markManySlips;
}

void drawColumn(ChartWalk& walk) {
  for (int r = 0; r < walk.rowCount; ++r) {
    ChartRow& row = walk.rows[r];
    // A satellite not seen since the last column keeps its blank cell and gets no bracket either.
    if (row.mark == 0) continue;
    char c = markCharacter(row.mark);
    // Brackets replace the tracking mark, and the end bracket wins when both ends fall in one
    // column.
    if (walk.startSeen) c = '[';
    if (walk.endSeen) c = ']';
    row.cells[walk.column] = c;
    row.mark = 0;
  }
  walk.startSeen = walk.endSeen = false;
  ++walk.column;
}

// Only the first two epochs with good pairs are measured; a negative value means not measured yet.
void noteInterval(ChartWalk& walk, uint32_t good) {
  if (good == 0 || walk.intervalMs >= 0.0) return;
  if (walk.firstGoodMs < 0.0) {
    walk.firstGoodMs = stationEpoch1->time;
    return;
  }
  walk.intervalMs = stationEpoch1->time - walk.firstGoodMs;
}

// One column per epoch at the most, and never more than the chart holds: a span of 0 (a single
// epoch, or epochs closer than the column step) cannot run the chart on forever.
void walkChart(ChartWalk& walk, const ChartView& view, int lane, double stepMs) {
  // Lives for the whole walk, so a slip at an epoch where the pair is unusable is still charted
  // when the pair returns.
  uint32_t pending[satIndexCount] = {};
  EpochPairs pairs;
  stationEpoch1 = view.start1;
  stationEpoch2 = view.start2;
  for (;;) {
    pairs.select(pending, static_cast<uint16_t>(lane), -1);
    markPairs(walk, pairs.good1, pairs.good, false);
    markPairs(walk, pairs.slipped1, pairs.slipped, true);
    noteInterval(walk, pairs.good);
    // Held until the next column is drawn, as the segment's end epochs may fall between columns.
    // Without the extended view they are the chart's own ends and need no bracket.
    if (view.extended && view.segment) {
      walk.startSeen = walk.startSeen || stationEpoch1 == view.segment->start1;
      walk.endSeen = walk.endSeen || stationEpoch1 == view.segment->end1;
    }
    const double elapsed = stationEpoch1->time - view.start1->time;
    // For a span of 760 s the step is 10 s: with epochs every second, column 3 is drawn at 30 s
    // and gathers the marks of 21 to 30 s. The half millisecond lets rounding in the step not hold
    // back the last column.
    if (walk.column < chartColumns && walk.column * stepMs <= elapsed + 0.5) drawColumn(walk);
    // The end is tested before moving on, so the walk does not pass the end epoch.
    if (stationEpoch1 == view.end1 || nextCommonEpoch() != 0) return;
  }
}

void putChart(ScreenGrid& grid, const ChartWalk& walk, const DataSegment* segment) {
  for (int r = 0; r < walk.rowCount; ++r) {
    const ChartRow& row = walk.rows[r];
    const bool reference = segment && row.index == segment->refIndex;
    grid.put(firstChartRow + r, 0, "%2d%c%s", static_cast<int>(satIndexNumber(row.index)),
             reference ? '*' : ' ', row.cells.c_str());
  }
}

void putIntervals(ScreenGrid& grid, const ChartWalk& walk, double stepMs) {
  if (walk.intervalMs < 0.0) return;
  const double interval = walk.intervalMs / 1000.0;
  const double stepSeconds = stepMs / 1000.0;
  // Columns cannot be closer than the epochs: with a step of 10 s, epochs 30 s apart show 30.0 and
  // epochs 1 s apart show 10.0.
  grid.put(4, 40, "Display data interval: %4.1f secs", interval > stepSeconds ? interval : stepSeconds);
  grid.put(5, 40, "Epoch interval:        %4d secs", static_cast<int>(epochSeconds(walk.intervalMs)));
}

}  // namespace

void showTrackingHistory(DataSegment* segment, int lane) {
  if (!surveyDataLoaded()) return;
  ChartView view;
  const bool fromMenu = segment == nullptr;
  if (fromMenu && !askView(view)) return;
  if (!fromMenu) {
    // A caller that passes a segment gets the extended span without being asked.
    view.segment = segment;
    view.extended = true;
  }
  const bool spanFound = view.segment ? segmentSpan(view) : completeSpan(view);
  clearScreen();
  if (!spanFound) {
    consoleWrite("UNABLE TO FIND SYNCHRONIZED EPOCH PAIR\n\n");
    consoleWrite("<press any key to exit>");
    consoleGetKey();
    return;
  }
  // 77 columns have 76 gaps, so the first column falls on the start epoch and the last on the end
  // epoch.
  const double stepMs = (view.end1->time - view.start1->time) / 76.0;
  ScreenGrid grid;
  ChartWalk walk;
  // Goes before putIntervals, which adds to rows 4 and 5 at column 40; the grid only appends, so
  // the left-hand text must be there first.
  putHeader(grid, view, lane);
  walkChart(walk, view, lane, stepMs);
  putChart(grid, walk, view.segment);
  putIntervals(grid, walk, stepMs);
  grid.print();
  // Only the menu call waits for a key; otherwise control returns with the chart still on the
  // screen.
  if (fromMenu) consoleGetKey();
}
