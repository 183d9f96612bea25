/*
 * Feeds command lines to parseOptions and checks the run mode, the values returned through
 * references and the global settings it changes. The parse helper builds the argument vector and
 * gathers the returned values. Some globals are reset by each call while others persist, so
 * several tests parse twice to tell them apart, and they put persistent settings back for the
 * tests that follow. The last tests cover the change of working directory that a survey file path
 * brings about.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "processor/front/run_options.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_paths.h"

namespace {

struct Parsed {
  int runMode;
  uint32_t outputOptions;
  int32_t laneBits;
  int32_t refSV;
  uint8_t galileo;
};

// The strings are taken by value because argv needs writable characters that live until the call
// returns. Slot 0 stands for the program name and counts towards argc: two options give argc 3. No
// null pointer ends the vector, so index argc lies outside it.
Parsed parse(std::vector<std::string> args) {
  std::vector<char*> argv{nullptr};
  for (std::string& a : args) argv.push_back(a.data());
  // A lane value of 1 and a reference satellite of -1 are also what the table expects when no
  // option changes them.
  Parsed p{-9, 0, 1, -1, 0};
  p.runMode = parseOptions(static_cast<int>(argv.size()), argv.data(), p.outputOptions,
                           p.laneBits, p.refSV, p.galileo);
  return p;
}

struct OptionCase {
  std::vector<std::string> args;
  int runMode;
  uint32_t outputOptions;
  int32_t laneBits;
  int32_t refSV;
};

}  // namespace

// Each row is parsed from fresh start values. A bare "-o" changes nothing, while "-oabc" drops the
// run mode to 0 but keeps the earlier bits. "-h" ends the parsing, so a following "-o5" has no
// effect, whereas after "-v" it still counts. A valid "-s" wins even over a later "-o9", unless
// "-p" is given.
TEST(ParseOptions, RunModesBitsAndFallbacks) {
  ConsoleCapture console;  // "-v" and "-h" print
  // With a lane value of 3, output bit 2 adds 0x80, and bit 64 adds 0x100 only when bit 2 is
  // absent: 66 gains 0x80 alone. With a lane value of 1 both derived bits are cleared, so 384,
  // which is 0x180, becomes 0.
  const OptionCase cases[] = {
      {{}, 0, 0, 1, -1},
      {{"-o0"}, 0, 0, 1, -1},
      {{"-o512"}, 0, 0, 1, -1},
      {{"-oxyz"}, 0, 0, 1, -1},
      {{"-o"}, 0, 0, 1, -1},
      {{"-o5", "-o"}, 2, 5, 1, -1},
      {{"-o5", "-oabc"}, 0, 5, 1, -1},
      {{"-f3", "-o2"}, 2, 2 | 0x80, 3, -1},
      {{"-f3", "-o66"}, 2, 66 | 0x80, 3, -1},
      {{"-f3", "-o64"}, 2, 64 | 0x100, 3, -1},
      {{"-o384", "-f1"}, 2, 0, 1, -1},
      {{"-o2", "-f1"}, 2, 2, 1, -1},
      {{"-f40"}, 0, 0, 1, -1},
      {{"-f-1"}, 0, 0, 1, -1},
      {{"-f0"}, 0, 0, 0, -1},
      {{"-f31", "-o1"}, 2, 1, 31, -1},
      {{"-r121"}, 0, 0, 1, -1},
      {{"-r-1"}, 0, 0, 1, -1},
      {{"-r0"}, 0, 0, 1, 0},
      {{"-r120"}, 0, 0, 1, 120},
      {{"-r5", "-rx"}, 0, 0, 1, 5},
      {{"-vantor"}, 1, 0, 1, -1},
      {{"-o7", "-vantor"}, 1, 0, 1, -1},
      {{"-v", "-o5"}, 2, 5, 1, -1},
      {{"-o5", "-v"}, 3, 5, 1, -1},
      {{"-h", "-o5"}, 3, 0, 1, -1},
      {{"-H"}, 3, 0, 1, -1},
      {{"-Oxx"}, 0, 0, 1, -1},
      {{"\\o7"}, 2, 7, 1, -1},
      {{"o7"}, 0, 0, 1, -1},
      {{"-z", "-o3"}, 4, 3, 1, -1},
      {{"-s", "1", "2", "3", "4"}, 2, 2, 3, -1},
      {{"-f8", "-s", "1", "2", "3", "4"}, 2, 2, 11, -1},  // derived bits come first
      {{"-s", "1", "2"}, 0, 0, 1, -1},
      {{"-s", "1", "2", "x", "4"}, 0, 0, 1, -1},
      {{"-o5", "-p", "-s", "1", "2", "3", "4"}, 2, 5, 1, -1},
      {{"-s", "1", "2", "3", "4", "-o9"}, 2, 2, 3, -1},
  };
  for (const OptionCase& c : cases) {
    // The joined arguments name the failing row.
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    Parsed p = parse(c.args);
    EXPECT_EQ(p.runMode, c.runMode) << label;
    EXPECT_EQ(p.outputOptions, c.outputOptions) << label;
    EXPECT_EQ(p.laneBits, c.laneBits) << label;
    EXPECT_EQ(p.refSV, c.refSV) << label;
  }
}

TEST(ParseOptions, PerCallFlagsAreResetAndSimulationFlagsDerived) {
  parse({"-t", "-g", "-e45", "-z"});
  EXPECT_EQ(tropoEnabled, 1);
  EXPECT_EQ(elevationMask, 45.0);
  EXPECT_EQ(simOptions.scenarioMode, 1);

  // An elevation of 91 is refused. Alone it leaves the reset value 0; after "-e30" in the same
  // call it leaves 30.
  Parsed p = parse({"-e91"});
  EXPECT_EQ(tropoEnabled, 0);
  EXPECT_EQ(elevationMask, 0.0);
  EXPECT_EQ(p.galileo, 0);
  EXPECT_EQ(simOptions.scenarioMode, 0);

  parse({"-e30", "-e91"});
  EXPECT_EQ(elevationMask, 30.0);

  parse({"-vantor"});
  EXPECT_EQ(simOptions.loadSimFiles, 1);

  mexFileOutput = 0;
  parse({"-m", "-s", "1", "2", "3", "4"});
  EXPECT_EQ(simOptions.genSimFiles, 1);
  EXPECT_EQ(simOptions.simNoiseFactors[3], 4.0);
  EXPECT_EQ(mexFileOutput, 0) << "-s clears -m";

  // An earlier "-p" keeps "-s" from requesting simulation files.
  parse({"-p", "-s", "1", "2", "3", "4"});
  EXPECT_EQ(simOptions.genSimFiles, 0);

  parse({"-m"});
  parse({});
  EXPECT_EQ(mexFileOutput, 1) << "-m persists";
  mexFileOutput = 0;
}

TEST(ParseOptions, SimNoiseNeverReadsPastTheLastArgument) {
  // Under AddressSanitizer a read past argv would be reported.
  Parsed p = parse({"-o2", "-s", "1"});
  EXPECT_EQ(simOptions.genSimFiles, 0);
  EXPECT_EQ(p.runMode, 2);
  EXPECT_EQ(simOptions.simNoiseFactors[0], 1.0);
}

TEST(ParseOptions, LoadWindowAndDecimationPersistAcrossCalls) {
  ConsoleCapture console;
  parse({"-c100,200", "-d30"});
  // Parsing an empty command line shows that the window and the interval survive a call that
  // doesn't mention them.
  parse({});
  parse({"-o1"});
  EXPECT_EQ(loadWindowStart, 100);
  EXPECT_EQ(loadWindowEnd, 200);
  EXPECT_EQ(loadWindowSet, 1);
  EXPECT_EQ(decimateInterval, 30);
  EXPECT_EQ(decimateSet, 1);

  parse({"-c300"});  // the end keeps its value
  EXPECT_EQ(loadWindowStart, 300);
  EXPECT_EQ(loadWindowEnd, 200);
  // Equal start and end switch the window off; a space separates the numbers as well as a comma
  // does.
  parse({"-c200 200"});
  EXPECT_EQ(loadWindowSet, 0);

  struct DecimationCase {
    const char* option;
    int32_t interval;
    uint8_t set;
  };
  // The rows depend on their order, because the interval persists: "-d-5" and "-dx" are refused
  // and leave the 604800 of the rows before them. Only "-d0" clears the setting.
  const DecimationCase decimation[] = {
      {"-d604800", 604800, 1}, {"-d604801", 604800, 1}, {"-d-5", 604800, 1},
      {"-d99999999999", 604800, 1}, {"-dx", 604800, 1}, {"-d0", 0, 0}, {"-d1", 1, 1},
  };
  for (const DecimationCase& c : decimation) {
    parse({c.option});
    EXPECT_EQ(decimateInterval, c.interval) << c.option;
    EXPECT_EQ(decimateSet, c.set) << c.option;
  }
  EXPECT_NE(console.output().find("604801"), std::string::npos);
  // Switches off the persistent window and decimation for later tests.
  parse({"-d0", "-c0,0"});
}

TEST(ParseOptions, SurveyFileMovesTheWorkingDirectoryAndStaysOpenable) {
  TempDir dir;
  std::string sub = dir.file("job");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  writeWholeFile(sub + "/params.dat", "x\n");
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  {
    ScopedChdir in(dir.path());
    surveyFileGiven = 0;
    parse({"-ijob\\params.dat"});  // relative, with a backslash
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    // Only the end is compared, since getcwd resolves symbolic links and may spell the temporary
    // folder differently.
    EXPECT_EQ(std::string(now).substr(std::string(now).size() - 4), "/job");
    EXPECT_EQ(surveyFileGiven, 1);
    // The working directory is now the job folder, where the path as typed would no longer
    // resolve, so the stored path must open from there.
    EXPECT_EQ(readWholeFile(surveyFilePath), "x\n") << surveyFilePath;

    ConsoleCapture console;
    // A path of 300 characters is refused with a message and the stored one stays as it was.
    std::string longPath = "-i" + std::string(300, 'a');
    std::string before = surveyFilePath;
    parse({longPath});
    EXPECT_EQ(before, surveyFilePath);
    EXPECT_NE(console.output().find("too long"), std::string::npos);
  }
  surveyFileGiven = 0;
  surveyFilePath[0] = '\0';
}

TEST(ChangeToFileFolder, CutsAtEitherSeparator) {
  TempDir dir;
  ScopedChdir in(dir.path());
  ASSERT_EQ(mkdir("a", 0755), 0);
  EXPECT_EQ(changeToFileFolder("a/file.dat"), 0);
  // Goes back up, so that the backslash case starts from the same folder.
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(changeToFileFolder("a\\file.dat"), 0);
  // Without a separator there is no folder to change to, and the result is -1.
  EXPECT_EQ(changeToFileFolder("plainfile.dat"), -1);
}
