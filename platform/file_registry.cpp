#include "platform/file_registry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Entry {
  FILE* file;
  FILE** keeper;
};

std::mutex registryMutex;
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

}  // namespace

FILE* openTrackedFile(const char* path, const char* mode, FILE** keeper) {
  if (!path || !mode) return nullptr;
  FILE* file = std::fopen(path, mode);
  if (!file) return nullptr;
  std::lock_guard<std::mutex> lock(registryMutex);
  entries().push_back({file, keeper});
  if (keeper) *keeper = file;
  return file;
}

int closeTrackedFile(FILE*& file) {
  if (!file) return 0;
  FILE* target = file;
  file = nullptr;
  std::lock_guard<std::mutex> lock(registryMutex);
  auto& list = entries();
  auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.file == target; });
  if (it == list.end()) return 0;
  if (it->keeper && *it->keeper == target) *it->keeper = nullptr;
  list.erase(it);
  return std::fclose(target);
}

void closeAllTrackedFiles() {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto& list = entries();
  for (Entry& e : list) {
    if (e.keeper && *e.keeper == e.file) *e.keeper = nullptr;
    std::fclose(e.file);
  }
  list.clear();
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
