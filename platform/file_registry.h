// Every file the library opens goes through this registry, so that "close all files" closes
// exactly ours (never the host's standard streams) and nulls every handle that was kept.
#pragma once
#include <cstddef>
#include <cstdio>

// Opens a file like fopen and records it. When keeper is given, the registry remembers where the
// handle is kept and sets *keeper to null when it closes the file; keeper must outlive the open.
FILE* openTrackedFile(const char* path, const char* mode, FILE** keeper = nullptr);

// Closes a file opened above and sets the handle to null; null or untracked handles are ignored
// (an untracked one is not closed). Returns fclose's result, or 0.
int closeTrackedFile(FILE*& file);

// Closes every file opened above and sets every kept handle to null.
void closeAllTrackedFiles();

size_t trackedFileCount();
bool isTrackedFile(const FILE* file);
