// File-name tests shared by the loaders.
#pragma once
#include <string>

// True when name ends in suffix, the name's letters compared in either case (suffix lower-case).
bool endsWithNoCase(const std::string& name, const char* suffix);
