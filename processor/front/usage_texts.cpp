/*
 * Holds the command line help as a table of ready-made lines and prints it, or the version banner,
 * through the console functions. The table only describes the options; nothing here parses them,
 * so a changed option needs its line changed too.
 */
#include "processor/front/usage_texts.h"

#include "platform/console.h"

// The header's extern declarations give these const pointers external linkage; without that
// include they would be local to this file and other files could not link to them.
const char* const makerNotice = "(c) KORVATH";
const char* const problemReportAddress = "support@korvath.example";

namespace {

// Each entry carries its own line ends, so an entry can leave a blank line after it, as -z does.
// For the bit options n is a sum: b1 and b3 together are 2 + 8 = 10.
const char* const usageLines[] = {
    "tessio comamnd line options:\n",
    "-h  : Display command line options\n",
    "-on : Output options dependent on following bit settings of n:\n",
    "    :   b0 set: single-step baseline solution\n",
    "    :   b1 set: double diff phase/range residuals\n",
    "    :   b2 set: stationary range\n",
    "    :   b3 set: baseline solution\n",
    "    :   b4 set: record 17 data for MatLab\n",
    "    :   b5 set: (reserved)\n",
    "    :   b6 set: double diff resids with elev/[az in phaseDDiffL1.qz]/CNR\n",
    "    :   b7 set: double diff iono residuals\n",
    "    :   b8 set: double diff iono residuals with elev/CNR\n",
    "    :   None set: interactive mode; Any set: batch mode\n",
    "-fn : Lane type dependent on following bit settings of n:\n",
    "    :   b0 set: L1\n",
    "    :   b1 set: L2 (must set L1 & L2 for iono residual)\n",
    "-g  : Enable Galileo\n",
    "-ifilename : replacement for survey.dat (will change directory)\n",
    "-rn : n = Reference SV number, or following value:\n",
    "    :   0: use the highest elevation for each epoch\n",
    "    :  -1: use the highest SV at first epoch\n",
    "-e  : elevation mask (degs)\n",
    "-m  : Output .qz files for debugging when called as mex file\n",
    "-t  : enable TROPO modelling\n",
    "-s r1 r2 p1 p2 : Generate Morlex .sim files from .dat files\n",
    "                 r1,r2: L1,L2 range noise attenuation/amplification\n",
    "                 p1,p2: L1,L2 phase noise attenuation/amplification\n",
    "-p  : load .sim files using prefix from .dat files in tessio.ini\n",
    "-csT,eT: Only load .j00 data from time of week sT to eT\n",
    "-dT : Decimate .j00 records 11 and 17 at interval T secs\n",
    "-z  : Morlex simulation using defined scenario\n\n",
    "-v  : Display Tessio version and exit\n\n",
};

}  // namespace

void printUsage() {
  for (const char* line : usageLines) consoleWrite(line);
}

void printVersion() {
  consoleWrite("\nKORVATH Tessio dll (tessioMex.dll):\n");
  // The minor number is padded to two digits, so a minor of 5 would print as 4.05.
  consolePrintf("Version %d.%02d%s %d/%02d/%02d", versionMajor, versionMinor, "-beta ",
                versionMonth, versionDay, versionYear);
  consolePrintf("  %s\n\n", makerNotice);
  consoleWrite("This dll is called from Halvo.exe and dravel.exe\n");
  consolePrintf("Report problems to %s\n\n", problemReportAddress);
}
