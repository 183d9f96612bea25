// A small reader of RINEX 2.10 observation files and of Compact RINEX 1.0, written from the
// public format descriptions, for reading back what the library's writers wrote.
#pragma once
#include <map>
#include <string>
#include <vector>

struct RinexObs {
  bool present = false;
  double value = 0;  // as F14.3 gives it (Compact RINEX: the integer / 1000)
  char lli = ' ';
  char strength = ' ';
};
struct RinexEpoch {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  int flag = 0;
  std::vector<std::string> sats;  // "G 5", "R12"
  bool hasClock = false;
  double clock = 0;  // s
  std::vector<std::vector<RinexObs>> obs;  // by satellite, by observation type
};
struct RinexFile {
  std::map<std::string, std::vector<std::string>> header;  // label -> contents (columns 1-60)
  std::vector<std::string> types;
  std::vector<RinexEpoch> epochs;
  std::string error;  // empty when the text read cleanly
};

// RINEX 2.10 observation text (header and epochs, or epochs alone with `types` given).
RinexFile readRinexObs(const std::string& text, std::vector<std::string> types = {});
// Compact RINEX 1.0 text, decompressed.
RinexFile readCompactRinex(const std::string& text, std::vector<std::string> types = {});
