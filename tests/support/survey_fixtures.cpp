/*
 * Makes survey records whose fields can be told apart, and runs the record file reader on bytes a
 * test supplies. The loader writes the bytes to a temporary file, sets the load options, empties
 * the chosen station's list and then reads into it. Epoch lists, data types, options and tracked
 * files are process-wide state, so the fixtures clear up on both sides of a test.
 */
#include "tests/support/survey_fixtures.h"

#include <cstring>

#include "platform/file_registry.h"
#include "processor/front/run_options.h"
#include "processor/survey/record_file_reader.h"
#include "processor/survey/survey_hooks.h"

SatObs surveySat(uint8_t prn, bool withL2, uint8_t extraFlags) {
  SatObs s{};
  s.tableIndex = prn;
  s.flags = static_cast<uint8_t>(obsL1PhaseValid | obsL1CodeValid | extraFlags |
                                 (withL2 ? obsL2Present | obsL2Valid : 0));
  s.codeType = withL2 ? codeL2P : 0;
  s.rawElevation = static_cast<uint16_t>(10 + prn);
  s.rawAzimuth = static_cast<uint16_t>(200 + prn);
  s.l1Snr = 40.25 + prn;
  // The fractions are exact in binary, so stored values can be compared exactly: PRN 5 gives the
  // code 20005000.125.
  s.l1Code = 2.0e7 + prn * 1000.0 + 0.125;
  s.l1Phase = 1.0e8 + prn + 0.5;
  s.doppler = -1000.25 + prn;
  s.spare17 = 7.5 + prn;
  if (withL2) {
    s.l2Snr = 30.5 + prn;
    s.l2Phase = 8.0e7 + prn + 0.75;
    s.l2CodeOffset = 1.5 + prn;
  }
  return s;
}

EpochRec surveyEpoch(double t, const std::vector<SatObs>& sats, double clock) {
  EpochRec e{};
  e.time = t;
  e.clock = clock;
  e.satCount = static_cast<uint8_t>(sats.size());
  for (size_t i = 0; i < sats.size() && i < maxEpochSats; ++i) e.sats[i] = sats[i];
  return e;
}

BasePosRec surveyPosition(uint32_t time, uint8_t type, double quality, uint8_t n) {
  BasePosRec p{};
  // The tiny step per time unit makes positions of different times differ in latitude as well.
  p.latitude = 0.25 + time * 1e-12;
  p.longitude = 0.125;
  p.height = 100.5;
  p.value4 = 4.5;
  p.value5 = 5.5;
  p.quality = quality;
  p.value7 = 7.5;
  p.value8 = 8.5;
  p.value9 = 9.5;
  p.time = time;
  p.posType = type;
  p.satCount = n;
  // With n = 3 the lists hold 100, 101, 102 and 1, 2, 3, so a swap of the two shows up.
  for (int i = 0; i < n && i < basePosListSize; ++i) {
    p.satList1[i] = static_cast<uint8_t>(100 + i);
    p.satList2[i] = static_cast<uint8_t>(1 + i);
  }
  return p;
}

EphRec surveyEphemeris(uint8_t prn, uint16_t iodc) {
  EphRec e{};
  e.prn = prn;
  e.sourceByte = 9;
  e.week = 2048;
  e.iodc = iodc;
  e.recordByte = 3;
  // The low byte of the IODC, so 0x123 gives 0x23.
  e.iode = static_cast<uint8_t>(iodc);
  e.transmissionTime = 100000 + iodc;
  e.toc = 108000;
  e.toe = 108000 + prn;
  double* values[] = {&e.tgd, &e.af2, &e.af1, &e.af0, &e.crs, &e.deltaN, &e.m0, &e.cuc, &e.e,
                      &e.cus, &e.sqrtA, &e.cic, &e.omega0, &e.cis, &e.i0, &e.crc, &e.omega,
                      &e.omegaDot, &e.idot};
  // Position, PRN and IODC each add their own part: PRN 5 with IODC 10 gives tgd 1.06751 and af2
  // 2.13001.
  for (int i = 0; i < 19; ++i) *values[i] = (i + 1) * 1.0625 + prn * 0.001 + iodc * 1e-6;
  e.flags = 0x11;
  return e;
}

SurveyLoad::SurveyLoad() { freeEpochLists(); }

SurveyLoad::~SurveyLoad() {
  freeEpochLists();
  closeAllTrackedFiles();
  // The options outlive this object, so the defaults are put back for whatever loads next.
  setSurveyLoadOptions(LoadOptions{});
}

int SurveyLoad::load(const std::string& bytes, uint16_t station, LoadOptions options) {
  std::string path = dir_.file("station.dat");
  writeWholeFile(path, bytes);
  setSurveyLoadOptions(options);
  std::memset(dataTypes, 0, sizeof dataTypes);
  // Station 0 fills the first list; a non-zero station fills the second.
  EpochRec** head = station ? &epochHead2 : &epochHead1;
  EpochRec** tail = station ? &epochTail2 : &epochTail1;
  while (*head) *head = epochListOp(*head, -2);
  *tail = nullptr;
  openTrackedFile(path.c_str(), "rb", &file);
  int result = readDatFile(file, head, tail, dataTypes[station ? 1 : 0], station);
  // Taken before closeTrackedFile, so it tells only what happened up to the end of the read.
  fileClosedByReader = file == nullptr;
  closeTrackedFile(file);
  return result;
}

EpochRec* SurveyLoad::head(uint16_t station) const { return station ? epochHead2 : epochHead1; }

std::vector<double> SurveyLoad::times(uint16_t station) const {
  std::vector<double> out;
  for (EpochRec* e = head(station); e; e = e->next) out.push_back(e->time);
  return out;
}

void SurveyFolderTest::SetUp() {
  // here_ is declared after dir_ and so destroyed first: the old current directory is restored
  // before the folder is removed.
  here_ = std::make_unique<ScopedChdir>(dir_.path());
  surveyFileGiven = 0;
  simOptions = SimOptions{};
}

void SurveyFolderTest::TearDown() {
  freeEpochLists();
  closeAllTrackedFiles();
  simOptions = SimOptions{};
}
