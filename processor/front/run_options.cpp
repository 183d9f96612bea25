/*
 * Turns the option strings of a call into global settings, four values owned by the caller and a
 * run mode. parseOptions resets part of the state, walks the arguments once and hands the text
 * after an option letter to a small parser, then settles conflicts between options after the walk.
 * A number that cannot be read usually leaves the old value standing, so a setting from an earlier
 * option or call can survive. The survey file option also moves the working directory of the whole
 * process.
 */
#include "processor/front/run_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "processor/front/usage_texts.h"

int tropoEnabled = 0;
double elevationMask = 0.0;
SimOptions simOptions = {};
char surveyFilePath[surveyFilePathSize] = {};
int surveyFileGiven = 0;
uint8_t mexFileOutput = 0;
int32_t decimateInterval = 0;
uint8_t decimateSet = 0;
int32_t loadWindowStart = 0;
int32_t loadWindowEnd = 0;
uint8_t loadWindowSet = 0;

namespace {

// Reads a leading decimal integer like sscanf("%d"): 1 when read, 0 when the text does not
// start with a number, EOF when it is empty or blank. Values beyond 32 bits are refused (0).
// *end, when given, is set past the number.
int readInt(const char* text, int32_t* value, const char** end = nullptr) {
  while (*text && isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '\0') return EOF;
  char* stop = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // refuse a good number.
  errno = 0;
  long long v = strtoll(text, &stop, 10);
  if (stop == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
  *value = static_cast<int32_t>(v);
  if (end) *end = stop;
  return 1;
}

// Like sscanf("%lf"): true when the text starts with a number.
bool readDouble(const char* text, double* value) {
  char* stop = nullptr;
  double v = strtod(text, &stop);
  if (stop == text) return false;
  *value = v;
  return true;
}

// runMode first holds readInt's result: 0 (no number) equals runModeInteractive and returns with
// the bits kept, while an empty value gives EOF and goes on to judge the bits already set. "-o130"
// selects batch; "-o0" and "-o512" fall outside 1 to 511, so they clear the bits and select
// interactive.
void parseOutputOption(const char* value, uint32_t& outputOptions, int& runMode) {
  int32_t v = static_cast<int32_t>(outputOptions);
  runMode = readInt(value, &v);
  if (runMode == 1) outputOptions = static_cast<uint32_t>(v);
  if (runMode == 0) return;
  if (outputOptions >= 1 && outputOptions <= 511) {
    runMode = runModeBatch;
  } else {
    runMode = runModeInteractive;
    outputOptions = 0;
  }
}

// Text that is no number keeps target; a number outside low to high, both included, stores
// fallback. With the limits of "-f", "-f31" stores 31 and "-f32" stores 1.
void parseRangedInt(const char* value, int32_t& target, int32_t low, int32_t high,
                    int32_t fallback) {
  int32_t v = 0;
  if (readInt(value, &v) != 1) return;
  target = (v >= low && v <= high) ? v : fallback;
}

void parseElevationMask(const char* value) {
  int32_t v = 0;
  if (readInt(value, &v) == 1 && v >= 0 && v <= 90) elevationMask = v;
}

// The path is made absolute before the working directory moves, so it still opens after.
void parseSurveyFile(const char* value) {
  std::string path = value;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // Backslashes are already converted here, so a leading '/' is the one sign of an absolute path.
  if (!path.empty() && path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  // A path of 256 characters is refused too, because the terminator needs the last byte; the
  // earlier path then stays.
  if (path.size() >= static_cast<size_t>(surveyFilePathSize)) {
    consolePrintf("Survey file path too long (at most %d characters): %s\n",
                  surveyFilePathSize - 1, value);
    return;
  }
  memcpy(surveyFilePath, path.c_str(), path.size() + 1);
  struct stat info;
  if (stat(surveyFilePath, &info) != 0) return;
  surveyFileGiven = 1;
  changeToFileFolder(surveyFilePath);
}

// "-s r1 r2 p1 p2": consumes up to four following arguments, never past the last one.
void parseSimNoise(int argc, char** argv, int& index) {
  // Advancing the caller's index keeps the main loop from reading a factor such as "-1" as an
  // option. An argument that is no number is consumed as well, and then genSimFiles stays unset.
  int converted = 0;
  for (int k = 0; k < 4; ++k) {
    if (index + 1 >= argc) break;
    ++index;
    if (argv[index] && readDouble(argv[index], &simOptions.simNoiseFactors[k])) ++converted;
  }
  if (converted == 4) simOptions.genSimFiles = 1;
}

void parseDecimation(const char* value) {
  int32_t v = 0;
  if (readInt(value, &v) == 1) {
    if (v < 0 || v > maxDecimateInterval) {
      consolePrintf("Decimation interval %d s refused: it must lie within 1 to %d s\n", v,
                    maxDecimateInterval);
    } else {
      decimateInterval = v;
    }
  }
  // The flag follows the stored interval: 0 switches decimation off, and a refused or unreadable
  // value leaves the earlier interval in force.
  decimateSet = decimateInterval != 0;
}

// "-csT,eT": start, any one separator character, end; what is not read keeps its value.
void parseLoadWindow(const char* value) {
  const char* rest = value;
  // "-c100-200" reads 100, skips the '-' as separator and reads 200; without a second number the
  // end keeps its value.
  if (readInt(value, &loadWindowStart, &rest) == 1 && *rest != '\0') {
    readInt(rest + 1, &loadWindowEnd);
  }
  // Equal ends mean no window.
  loadWindowSet = loadWindowStart != loadWindowEnd;
}

}  // namespace

int changeToFileFolder(const char* path) {
  char folder[surveyFilePathSize];
  snprintf(folder, sizeof folder, "%s", path);
  size_t length = strlen(folder);
  // Cuts at the last separator, so "/a/b.txt" becomes "/a".
  for (size_t k = length; k-- > 1;) {
    if (folder[k] == '/' || folder[k] == '\\') {
      folder[k] = '\0';
      break;
    }
  }
  return chdir(folder) == 0 ? 0 : -1;
}

int parseOptions(int argc, char** argv, uint32_t& outputOptions, int32_t& laneBits,
                 int32_t& refSV, uint8_t& galileoEnabled) {
  tropoEnabled = 0;
  elevationMask = 0.0;
  galileoEnabled = 0;
  simOptions = SimOptions{};
  if (argc < 2) return runModeInteractive;

  int runMode = runModeInteractive;
  for (int index = 1; index < argc; ++index) {
    const char* option = argv[index];
    if (!option || (option[0] != '-' && option[0] != '\\') || option[1] == '\0') continue;
    // Must come before the switch, which would take the 'v' for the version option.
    if (strcmp(option, "-vantor") == 0) {
      runMode = runModeInteractiveVantor;
      outputOptions = 0;
      simOptions.loadSimFiles = 1;
      continue;
    }
    const char* value = option + 2;
    switch (tolower(static_cast<unsigned char>(option[1]))) {
      case 'o': parseOutputOption(value, outputOptions, runMode); break;
      case 't': tropoEnabled = 1; break;
      case 'g': galileoEnabled = 1; break;
      case 'f': parseRangedInt(value, laneBits, 0, 31, 1); break;
      case 'r': parseRangedInt(value, refSV, 0, 120, -1); break;
      case 'e': parseElevationMask(value); break;
      case 'i': parseSurveyFile(value); break;
      case 'm': mexFileOutput = 1; break;
      case 's': parseSimNoise(argc, argv, index); break;
      case 'z': simOptions.scenarioMode = 1; break;
      case 'p': simOptions.loadSimFiles = 1; break;
      case 'd': parseDecimation(value); break;
      case 'c': parseLoadWindow(value); break;
      // Returns at once, so later arguments and the adjustments after the loop are skipped; the
      // version option keeps parsing, and a later option can still replace its run mode.
      case 'h': printUsage(); return runModeVersion;
      case 'v': printVersion(); runMode = runModeVersion; break;
      default: break;
    }
  }

  // With both lanes chosen, output bits 0x2 become 0x82; bit 0x40 is looked at only when 0x2 is
  // clear.
  bool l1AndL2 = (laneBits & 3) == 3;
  if ((outputOptions & 0x2) && l1AndL2) {
    outputOptions |= outputIonoResiduals;
  } else if ((outputOptions & 0x40) && l1AndL2) {
    outputOptions |= outputIonoResidualsElevation;
  }
  // Scenario mode wins over loading simulation files, and loading wins over generating them.
  // Generating forces both lanes, output bits 2 and batch mode, whatever the other options asked
  // for.
  if (simOptions.scenarioMode) {
    runMode = runModeSimulation;
  } else if (simOptions.loadSimFiles) {
    simOptions.genSimFiles = 0;
  } else if (simOptions.genSimFiles) {
    laneBits |= 3;
    outputOptions = 2;
    runMode = runModeBatch;
    mexFileOutput = 0;
  }
  // The derived bits can also arrive directly from the option: "-o130" with "-f1" is reduced to 2
  // here.
  if ((laneBits & 3) != 3) {
    outputOptions &= ~(outputIonoResiduals | outputIonoResidualsElevation);
  }
  return runMode;
}
