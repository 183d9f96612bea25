// Screen placement of the text screens. The console is a plain scrolling window, so placing
// the cursor and clearing do nothing; callers still name the row and column of their lines.
#pragma once

void clearScreen();
void clearLine();
void gotoRowCol(int row, int column);
