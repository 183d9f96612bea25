// Releasing the stations' epoch lists.
#pragma once

// Restores the full span and frees both stations' epoch lists.
void freeEpochLists();
