/*
 * Draws the main menu on a cleared screen: the title with the version, a banner for the lane held
 * in laneMode, then the choices row by row. It only writes and reads no key.
 */
#include "processor/front/main_menu.h"

#include "h/gnss_codes.h"
#include "platform/console.h"
#include "processor/front/processing_options.h"
#include "processor/front/screen.h"
#include "processor/front/usage_texts.h"

namespace {

// The prompt must stay last, because showMainMenu leaves out the newline after the last entry.
// Position sets the row: the first entry is on row 6 and the fourteenth on row 19.
const char* const menuLines[] = {
    " A   : AUTOMATIC BASELINE PROCESSING",
    " M   : MANUAL    BASELINE PROCESSING",
    " P   : GENERATE  Vantor DIAGNOSTICS [menu]",
    " L   : LOAD   SURVEY DATA",
    " S   : SELECT PROCESSING OPTIONS [menu]",
    " 1   : Display Survey Data",
    " 2   : Validate Single-SV Data for Vantor",
    " 3   : Validate COMPACT Format Data for Vantor",
    " 4   : Display SV Tracking History",
    " 5   : Modify Survey Data Start & Stop Times",
    " 6   : Delete Survey Data",
    " 7   : Baseline Processing Using Reference Baseline",
    " ESC : Return to DOS",
    " Enter menu choice : ",
};

const char* laneBanner(int lane) {
  switch (lane) {
    case obsTypeL1: return "[ L1 ONLY SELECTED ]";
    case obsTypeL2: return "[ L2 ONLY SELECTED ]";
    case obsTypeWideLane: return "[ WIDE-LANE SELECTED ]";
    // Other lane values add no banner to the heading.
    default: return "";
  }
}

}  // namespace

void showMainMenu() {
  clearScreen();
  consoleWrite("KORVATH        TESSIO  PC ");
  consolePrintf("Version %d.%02d%c %d/%02d/%02d", versionMajor, versionMinor, 'b', versionMonth,
                versionDay, versionYear);
  consolePrintf("  %s\n", makerNotice);
  gotoRowCol(4, 10);
  consoleWrite(" SURVEY DATA ANALYSIS & POST-PROCESSING    ");
  consoleWrite(laneBanner(laneMode));
  consoleWrite("\n");
  int row = 6;
  for (const char* line : menuLines) {
    gotoRowCol(row++, 10);
    consoleWrite(line);
    // Comparing pointers is enough, since line is copied from this array and the prompt's text
    // occurs in it once.
    if (line != menuLines[sizeof menuLines / sizeof menuLines[0] - 1]) consoleWrite("\n");
  }
}
