// Every file the library opens goes through this registry, so that "close all files" closes
// exactly ours (never the host's standard streams) and nulls every handle that was kept.
//
// The registry also knows the library's inputs: every file opened for reading is remembered by
// its identity (device and inode), so that an output about to be opened can be told apart from
// an input under any name. And it checks what was written: closing a file opened for writing
// whose data did not all reach it reports that with one line naming the file.
#pragma once
#include <cstddef>
#include <cstdio>

// Opens a file like fopen and records it. When keeper is given, the registry remembers where the
// handle is kept and sets *keeper to null when it closes the file; keeper must outlive the open.
// A file opened for writing stops being an input (it is an output of ours from now on).
FILE* openTrackedFile(const char* path, const char* mode, FILE** keeper = nullptr);

// Closes a file opened above and sets the handle to null; null or untracked handles are ignored
// (an untracked one is not closed). Returns fclose's result, or EOF also when a read or write
// on the file failed before (its error flag); 0 for nothing closed. A file opened for writing
// whose data did not all reach it is reported by reportWriteFailure.
int closeTrackedFile(FILE*& file);

// Closes every file opened above and sets every kept handle to null, reporting as above.
// Returns the number of files opened for writing that were not written whole.
int closeAllTrackedFiles();

size_t trackedFileCount();
bool isTrackedFile(const FILE* file);

// The name by which an input file was opened when `path` names that same file (by device and
// inode), else null. The text stays valid until the next open of a file.
const char* inputFileNamed(const char* path);

// Whether every write to a tracked file so far has reached it: flushes it and tests its error
// flag. True for null.
bool trackedFileWritten(FILE* file);

// The one line that tells that a file was not written whole: "CANNOT WRITE FILE name".
void reportWriteFailure(const char* name);
