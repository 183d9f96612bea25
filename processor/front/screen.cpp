/*
 * Gives the screen calls empty bodies, so callers need no conditions.
 */
#include "processor/front/screen.h"

void clearScreen() {}
void clearLine() {}
void gotoRowCol(int, int) {}
