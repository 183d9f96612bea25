/*
 * Keeps a list of open files and a separate list of input identities, both guarded by
 * registryMutex. openTrackedFile adds to the first and updates the second; closing removes only
 * from the first, so an input is still recognised after its file is closed. Entries are taken off
 * the list under the lock, then closed and reported without it, because the report goes through
 * the console and a sink may come back to the registry.
 */
#include "platform/file_registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

struct Entry {
  FILE* file;
  FILE** keeper;
  std::string name;
  bool written;  // opened for writing or update
};

// An input by its identity, and the name it was opened by.
struct Input {
  dev_t device;
  ino_t inode;
  std::string name;
};

std::mutex registryMutex;
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}
std::vector<Input>& inputs() {
  static std::vector<Input> list;
  return list;
}

// r+ counts as writing because of its plus sign; plain r and rb do not.
bool writingMode(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

bool identityOf(const char* path, struct stat* out) { return path && ::stat(path, out) == 0; }

bool sameIdentity(const struct stat& a, dev_t device, ino_t inode) {
  return a.st_dev == device && a.st_ino == inode;
}

// Registry lock held.
void noteIdentity(FILE* file, const char* path, bool written) {
  struct stat id;
  // fstat asks about the file really opened rather than the path; pipes and devices are not
  // remembered.
  if (::fstat(fileno(file), &id) != 0 || !S_ISREG(id.st_mode)) return;
  auto& list = inputs();
  // An older record of the same file goes first, so an input opened twice appears once, under its
  // latest name, and one opened for writing drops out.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Input& in) { return sameIdentity(id, in.device, in.inode); }),
             list.end());
  if (!written) list.push_back({id.st_dev, id.st_ino, path});
}

// Closes one entry's file (registry lock held); false when it was opened for writing and not all
// of its data reached it.
bool closeEntry(const Entry& e, int* result) {
  // The error flag must be read before fclose, which destroys the stream; the result of fclose
  // alone could hide an earlier failed write.
  bool failedBefore = std::ferror(e.file) != 0;
  int closed = std::fclose(e.file);
  *result = failedBefore ? EOF : closed;
  return !(e.written && *result != 0);
}

}  // namespace

FILE* openTrackedFile(const char* path, const char* mode, FILE** keeper) {
  if (!path || !mode) return nullptr;
  FILE* file = std::fopen(path, mode);
  if (!file) return nullptr;
  std::lock_guard<std::mutex> lock(registryMutex);
  entries().push_back({file, keeper, path, writingMode(mode)});
  noteIdentity(file, path, writingMode(mode));
  if (keeper) *keeper = file;
  return file;
}

int closeTrackedFile(FILE*& file) {
  if (!file) return 0;
  FILE* target = file;
  file = nullptr;
  Entry e;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto& list = entries();
    auto it =
        std::find_if(list.begin(), list.end(), [&](const Entry& x) { return x.file == target; });
    if (it == list.end()) return 0;
    // The keeper may since hold another file's handle, which must not be wiped.
    if (it->keeper && *it->keeper == target) *it->keeper = nullptr;
    e = *it;
    list.erase(it);
  }
  int result = 0;
  if (!closeEntry(e, &result)) reportWriteFailure(e.name.c_str());
  return result;
}

int closeAllTrackedFiles() {
  std::vector<Entry> list;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    // Swapping empties the registry in one step, so no other caller can find these entries and
    // close them again.
    list.swap(entries());
    for (Entry& e : list)
      if (e.keeper && *e.keeper == e.file) *e.keeper = nullptr;
  }
  int failed = 0;
  for (const Entry& e : list) {
    int result = 0;
    if (closeEntry(e, &result)) continue;
    reportWriteFailure(e.name.c_str());
    ++failed;
  }
  return failed;
}

size_t trackedFileCount() {
  std::lock_guard<std::mutex> lock(registryMutex);
  return entries().size();
}

bool isTrackedFile(const FILE* file) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto& list = entries();
  return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.file == file; });
}

const char* inputFileNamed(const char* path) {
  struct stat id;
  if (!identityOf(path, &id)) return nullptr;
  std::lock_guard<std::mutex> lock(registryMutex);
  for (const Input& in : inputs()) {
    if (!sameIdentity(id, in.device, in.inode)) continue;
    // The input must still be that file: an inode freed and used again is no input of ours.
    struct stat now;
    if (identityOf(in.name.c_str(), &now) && sameIdentity(now, in.device, in.inode))
      return in.name.c_str();
  }
  return nullptr;
}

bool trackedFileWritten(FILE* file) {
  if (!file) return true;
  // Buffered data may fail only when flushed, so flush first, then test the flag, which also
  // remembers earlier failures.
  bool flushed = std::fflush(file) == 0;
  return flushed && !std::ferror(file);
}

void reportWriteFailure(const char* name) { consolePrintf("CANNOT WRITE FILE %s\n", name); }
