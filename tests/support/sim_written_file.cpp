/*
 * Lets a writer fill a temporary file, closes it so buffered bytes reach it, and returns the
 * contents.
 */
#include "tests/support/sim_written_file.h"

#include "platform/file_registry.h"
#include "tests/support/test_paths.h"

std::string simWrittenFile(const std::function<void(FILE*)>& write) {
  TempDir dir;
  std::string path = dir.file("written");
  FILE* file = openTrackedFile(path.c_str(), "wb");
  write(file);
  closeTrackedFile(file);
  return readWholeFile(path);
}
