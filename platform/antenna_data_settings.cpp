/*
 * Tries the bare file name first; only if that fails does openSettings ask moduleDirectory, which
 * cuts the last component off modulePath. An empty string from the path helpers means unknown and
 * ends the search. The file is closed before the line is examined, so a failed read leaves nothing
 * open.
 */
#include "platform/antenna_data_settings.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/file_registry.h"

namespace {

const char kSettingsName[] = "AntFac.ini";

FILE* openSettings() {
  FILE* file = openTrackedFile(kSettingsName, "r");
  if (file) return file;
  std::string dir = moduleDirectory();
  if (dir.empty()) return nullptr;
  return openTrackedFile((dir + "/" + kSettingsName).c_str(), "r");
}

// The main program may be named relative to a directory since left; the kernel knows it.
std::string executablePath() {
  char path[4096];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t got = readlink("/proc/self/exe", path, sizeof path - 1);
  if (got <= 0) return "";
  path[got] = '\0';
  return path;
}

std::string modulePath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) == 0 || !info.dli_fname)
    return "";
  if (info.dli_fname[0] == '/') return info.dli_fname;
  return executablePath();
}

}  // namespace

std::string moduleDirectory() {
  std::string path = modulePath();
  if (path.empty()) return "";
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // /opt/x/lib.so gives /opt/x; /lib.so keeps its slash, because cutting at 0 would leave an empty
  // string, read as unknown.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool readAntennaSettingsLine(char* out, int n) {
  if (!out || n <= 0) return false;
  FILE* file = openSettings();
  if (!file) return false;
  char line[1024];
  bool got = std::fgets(line, sizeof line, file) != nullptr;
  closeTrackedFile(file);
  if (!got) return false;
  line[std::strcspn(line, "\r\n")] = '\0';
  std::snprintf(out, static_cast<size_t>(n), "%s", line);
  return true;
}
