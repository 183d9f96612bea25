// The options text and the version text.
#pragma once

constexpr int versionMajor = 4;
constexpr int versionMinor = 26;
constexpr int versionMonth = 12;
constexpr int versionDay = 18;
constexpr int versionYear = 8;

// The maker's notice that follows the version line, and where problems are reported.
extern const char* const makerNotice;
extern const char* const problemReportAddress;

void printUsage();
void printVersion();
