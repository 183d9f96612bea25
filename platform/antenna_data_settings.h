// AntFac.ini: one line naming the antenna data directory, looked for in the current directory,
// then in the directory of the module that holds this code.
#pragma once
#include <string>

// True and the file's first line (at most 1023 characters, without CR/LF) in out, cut to n - 1
// characters and terminated; false when neither file opens or the file has no line.
bool readAntennaSettingsLine(char* out, int n);

// Directory of the shared object or executable this code was linked into, without a final '/'.
std::string moduleDirectory();
