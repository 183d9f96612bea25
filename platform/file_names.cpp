/*
 * Compares the tail of a name with a suffix, lowering only the name's letters; a name shorter than
 * the suffix fails.
 */
#include "platform/file_names.h"

#include <cctype>
#include <cstring>

bool endsWithNoCase(const std::string& name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i]) {
      return false;
    }
  }
  return true;
}
