// The main menu screen.
#pragma once

void showMainMenu();
