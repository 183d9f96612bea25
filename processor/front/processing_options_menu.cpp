// The processing-options menu. The console scrolls, so the marks of the current choices are
// drawn in front of their lines and the menu is drawn again after each change.
#include <cstdio>

#include "platform/console.h"
#include "processor/front/data_menus.h"
#include "processor/front/line_editor.h"
#include "processor/front/processing_options.h"
#include "processor/front/screen.h"
#include "processor/front/usage_texts.h"

namespace {

struct OptionGroup {
  const char* title;
  const char* lines[3];
  int lineCount;
  int* value;
  int firstChoice;  // the number typed for the group's first line
  int valueOfFirst;  // the value that line sets
};

const OptionGroup optionGroups[] = {
    {"PROCESSING LANE TYPE FOR Vantor",
     {" 1   : L1-only,   19 cm", " 2   : L2-only,   24 cm", " 3   : Wide-lane, 86 cm"}, 3,
     &laneMode, 1, 0},
    {"AMBIGUITY RESOLUTION METHOD",
     {" 4   : 3-Observables, L1-only", " 5   : 3-Observables, L2-only",
      " 6   : 4-Observables, L1/L2 Narrow-lane"},
     3, &ambMethod, 4, 0},
    {"AMBIGUITY SEARCH WIDTH", {" 7   : +- 1 Lane", " 8   : +- 2 Lanes", " 9   : +- 3 Lanes"}, 3,
     &searchWidth, 7, 1},
    {"AMBIGUITY VERIFICATION", {" 10  : Kinematic Survey", " 11  : Static Survey", nullptr}, 2,
     &surveyKind, 10, 0},
};

void drawOptionsMenu() {
  clearScreen();
  consoleWrite("KORVATH        TESSIO  PC ");
  consolePrintf("Version %d.%02d  %d/%02d/%2d", versionMajor, versionMinor, versionMonth,
                versionDay, versionYear);
  consolePrintf("  %s\n", makerNotice);
  for (const OptionGroup& group : optionGroups) {
    consolePrintf("\n%s\n", group.title);
    for (int k = 0; k < group.lineCount; ++k) {
      bool current = *group.value - group.valueOfFirst == k;
      consolePrintf("%s%s\n", current ? ">" : " ", group.lines[k]);
    }
  }
  consoleWrite("\nESC : Exit to main menu\n");
}

// Sets the option a typed number chooses; false when it chooses none.
bool applyChoice(int choice) {
  for (const OptionGroup& group : optionGroups) {
    int k = choice - group.firstChoice;
    if (k < 0 || k >= group.lineCount) continue;
    *group.value = group.valueOfFirst + k;
    return true;
  }
  return false;
}

}  // namespace

int processingOptionsMenu() {
  drawOptionsMenu();
  char line[80];
  for (;;) {
    gotoRowCol(24, 3);
    clearLine();
    consoleWrite("Enter processing option: ");
    if (readNumber(line, sizeof line) == 1) return 1;
    int choice = 0;
    if (sscanf(line, "%d", &choice) == 1 && applyChoice(choice)) {
      drawOptionsMenu();
    } else {
      consoleWrite("INVALID OPTION, PLEASE RESELECT\n");
    }
  }
}
