// Record-file reader: frames, then one handler per record type. Every record is read whole into
// a buffer by its frame before a handler looks at it, so a length, count or index from the file
// can never move a read or a write outside the record or the tables.
#include "processor/survey/record_file_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "h/le_bytes.h"
#include "h/sat_index.h"
#include "processor/survey/block_reader.h"
#include "processor/survey/epoch_list_builder.h"
#include "processor/survey/epoch_timeline.h"
#include "processor/survey/load_window.h"
#include "processor/survey/observation_screening.h"
#include "processor/survey/survey_hooks.h"

namespace {

// Reads a record file in a loop: a start byte and three frame bytes, then the payload those call
// for, then the handler of that type. Observations fill a slot taken from the epoch list builder,
// which is settled as accepted or not, while the other handled types go to station records and the
// GPS ephemeris table. Observations and positions share one timeline, whose first placed record
// also fixes the load window. The frame bytes are kept at file scope for the length functions, so
// two loads cannot run at once.
uint8_t datRecLenLo;  // low length byte
uint8_t datRecLenHi;  // byte 2 of the frame
uint8_t datRecType;

// Payload of a record with an 8-bit length; a length below the frame's own 4 bytes gives none.
size_t shortPayloadLength() { return datRecLenLo < 4 ? 0 : datRecLenLo - 4u; }

template <size_t N>
bool listedType(const uint8_t (&types)[N], uint8_t type) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// Type 17 is listed for callers of recordTypeHasLengthHigh; readPayload itself sizes that record
// by its satellite count.
constexpr uint8_t lengthHighTypes[] = {12, 17, 27, 28, 29, 112, 117};
// Types passed over by their 8-bit length besides the ones read (11, 15, 21).
constexpr uint8_t shortLengthTypes[] = {3,   5,   16,  18,  19,  20,  25,  30,  31,  103,
                                        104, 105, 106, 107, 108, 109, 110, 111, 113, 114,
                                        115, 116, 118, 119, 120, 121};

constexpr double positionTolerance = 10000;  // ms a position record may lag the observations
constexpr uint32_t satGapMs = 600000;  // a longer gap marks both slips
constexpr int progressEvery = 1000;

// Two doubles, time and clock, and the satellite count at byte 16.
constexpr size_t epochHeaderSize = 17;
// Four single bytes, two 16-bit angles and five doubles: 4 + 4 + 40.
constexpr size_t satBlockSize = 48;
// Three doubles: strength, phase and code offset.
constexpr size_t satBlockL2Size = 24;
// Nine doubles, a 4-byte time at 72, the type byte at 76 and the list count at 77; the two
// satellite lists follow.
constexpr size_t posFixedSize = 78;
// 14 doubles and an 8-byte tail.
constexpr size_t ionoUtcSize = 120;
// 20 leading bytes, 19 doubles up to byte 172, and 4 bytes of flags. The longer form adds a
// 10-byte trailer.
constexpr size_t ephemerisSize = 176;
constexpr size_t ephemerisTrailerSize = 186;
constexpr uint8_t firstNonGpsNumber = 33;

// Serves one file: the timeline, window and per-satellite state start with the object and run()
// does not reset them.
class DatReader {
 public:
  // Any station other than 0 is treated as 1.
  DatReader(FILE* file, EpochRec** head, EpochRec** tail, StationDataTypes& types,
            uint16_t station)
      : input_(file), head_(head), tail_(tail), types_(types), station_(station ? 1 : 0),
        options_(surveyLoadOptions()), list_(head, tail) {
    std::fill(std::begin(lastSeen_), std::end(lastSeen_), 0u);
    // Starting with both slips set marks a satellite's first observation that decimation leaves as
    // slipped, since there is no earlier phase to continue from.
    std::fill(std::begin(carry_), std::end(carry_), static_cast<uint8_t>(obsL1Slip | obsL2Slip));
  }

  int run();

 private:
  // end also stands for a frame cut short, so a truncated file finishes like a complete one.
  enum class Frame { record, end, badPreamble };

  Frame readFrame();
  bool readPayload();
  bool readBytes(size_t n);
  bool appendBytes(size_t n);
  bool readObservationPayload();
  int handleRecord();
  void handlePosition();
  void handleIonoUtc();
  int handleObservation();
  void handleEphemeris();
  bool continuousTime(double t, bool observation, int64_t* continuous);
  void fillSatellite(SatObs& obs, const uint8_t* block, int64_t t, bool decimated);
  void screenSatellites(EpochRec& epoch);
  int fail(int code);

  BlockReader input_;
  EpochRec** head_;
  EpochRec** tail_;
  StationDataTypes& types_;
  uint16_t station_;
  // A reference, so the options object must outlive the reader.
  const LoadOptions& options_;

  // Holds the current record alone; readBytes clears it for the next.
  std::vector<uint8_t> payload_;
  EpochListBuilder list_;
  int records_ = 0;
  EpochTimeline timeline_;
  int windowStart_ = 0;
  int windowEnd_ = 0;
  // Time of the satellite's last observation, cut to 32 bits. Dropped epochs update it as well.
  uint32_t lastSeen_[satIndexCount];
  // Slip bits waiting for the satellite's next observation.
  uint8_t carry_[satIndexCount];
};

int DatReader::run() {
  BasePosRec& pos = basePosOf(station_);
  pos = BasePosRec{};
  ionoUtcOf(station_).present = 0;
  // The GPS table is cleared for station 0 alone, so station 0 has to be loaded first; loading it
  // after station 1 would wipe the ephemerides that load stored.
  if (station_ == 0) clearGpsEphTable();
  observationDropsOf(station_) = ObservationDrops{};
  for (;;) {
    Frame frame = readFrame();
    if (frame == Frame::badPreamble) return fail(-3);
    // A payload cut short ends the loop without an error, and the epochs already accepted are
    // kept.
    if (frame == Frame::end || !readPayload()) break;
    int result = handleRecord();
    if (result < 0) return fail(result);
  }
  list_.finish();
  return list_.accepted();
}

DatReader::Frame DatReader::readFrame() {
  int c = input_.get();
  if (c == EOF) return Frame::end;
  if (c != recordFrameByte) return Frame::badPreamble;
  // Counts records of all types, so progress is shown at the 1000th, 2000th and so on.
  if (++records_ % progressEvery == 0) surveyShowLoadProgress(records_);
  uint8_t rest[3];
  if (input_.read(rest, 3) != 3) return Frame::end;
  datRecLenLo = rest[0];
  datRecLenHi = rest[1];
  datRecType = rest[2];
  return Frame::record;
}

bool DatReader::readBytes(size_t n) {
  payload_.clear();
  return appendBytes(n);
}

bool DatReader::appendBytes(size_t n) {
  const size_t at = payload_.size();
  payload_.resize(at + n);
  // A zero length succeeds without touching the input, as for a record that is a bare frame.
  return n == 0 || input_.read(payload_.data() + at, n) == n;
}

// A record 17 by its own count, whatever its frame's length says: the epoch header, then each
// satellite block with its L2 part when its flags byte says so. A count above the epoch's room
// stops after the header (the handler reports it).
bool DatReader::readObservationPayload() {
  if (!readBytes(epochHeaderSize)) return false;
  const uint8_t count = payload_[16];
  if (count > maxEpochSats) return true;
  // Ten satellites, six of them with L2, take 17 + 10 * 48 + 6 * 24 = 641 bytes.
  for (int i = 0; i < count; ++i) {
    // An offset, not a pointer, because appendBytes may move the buffer while it grows.
    const size_t block = payload_.size();
    if (!appendBytes(satBlockSize)) return false;
    if ((payload_[block + 1] & obsL2Present) && !appendBytes(satBlockL2Size)) return false;
  }
  return true;
}

// Fixed-size records, the counted ones, and the rest by their frame's length. A type the file
// format does not know consumes nothing: its next byte is read as the start of a record.
bool DatReader::readPayload() {
  switch (datRecType) {
    case 17:
      return readObservationPayload();
    case 8:
      return readBytes(20);
    case 9:
      return readBytes(5);
    case 101:
      return readBytes(42);
    case 102: {
      if (!readBytes(17)) return false;
      // Copied out first, since the next readBytes clears the header it stands in.
      size_t count = payload_[16];
      return readBytes(34 * count);
    }
    case 11:
    case 15:
    case 21:
      return readBytes(shortPayloadLength());
    default:
      if (recordTypeHasLengthHigh(datRecType)) return readBytes(datRecordLength());
      return readBytes(listedType(shortLengthTypes, datRecType) ? shortPayloadLength() : 0);
  }
}

int DatReader::handleRecord() {
  switch (datRecType) {
    case 11:
      handlePosition();
      return 0;
    case 15:
      handleIonoUtc();
      return 0;
    case 17:
      return handleObservation();
    case 21:
      handleEphemeris();
      return 0;
    default:
      return 0;
  }
}

// The first record placed on the time scale places the load window in its week.
bool DatReader::continuousTime(double t, bool observation, int64_t* continuous) {
  // Asked before place(), which may start the timeline.
  bool first = !timeline_.started();
  // An observation gets no tolerance, while a position may lag by up to 10 s.
  if (!timeline_.place(t, observation ? 0 : positionTolerance, continuous)) return false;
  if (first) {
    adjustLoadWindow(msOfWeekToU32(t), options_.windowStart, options_.windowEnd, &windowStart_,
                     &windowEnd_);
  }
  return true;
}

void DatReader::handlePosition() {
  const uint8_t* p = payload_.data();
  size_t size = payload_.size();
  // The first test guards the read of p[77] in the second. Both lists of that length must lie in
  // the payload: a count of 20 needs 78 + 40 = 118 bytes.
  if (size < posFixedSize || size < posFixedSize + 2u * p[77]) return;
  BasePosRec image{};
  double* values[] = {&image.latitude, &image.longitude, &image.height,
                      &image.value4,   &image.value5,    &image.quality,
                      &image.value7,   &image.value8,    &image.value9};
  for (size_t i = 0; i < 9; ++i) *values[i] = getLeDouble(p + 8 * i);
  image.time = getLe32(p + 72);
  uint8_t n = p[77];
  image.satCount = static_cast<uint8_t>(std::min<int>(n, basePosListSize));
  std::memcpy(image.satList1, p + posFixedSize, image.satCount);
  // The second list starts after the file's full n, not after the limited satCount; otherwise a
  // long first list would run into it.
  std::memcpy(image.satList2, p + posFixedSize + n, image.satCount);

  int64_t t = 0;
  // Called before the window test because it may be what places the window.
  if (!continuousTime(image.time, false, &t)) return;
  if (!insideLoadWindow(options_, t, windowStart_, windowEnd_)) return;
  if (droppedByDecimation(options_, t)) return;
  image.posType = (p[76] & 7) == posTypeFix ? posTypeFix : 0;
  BasePosRec& stored = basePosOf(station_);
  if (basePosReplaces(stored, image.posType, image.quality)) stored = image;
}

void DatReader::handleIonoUtc() {
  // The size must match exactly; a longer or shorter record is ignored.
  if (payload_.size() != ionoUtcSize) return;
  IonoUtcRec& rec = ionoUtcOf(station_);
  for (size_t i = 0; i < 14; ++i) rec.param[i] = getLeDouble(&payload_[8 * i]);
  std::memcpy(rec.tail, &payload_[112], sizeof rec.tail);
  rec.present = 1;
}

int DatReader::handleObservation() {
  uint8_t count = payload_[16];
  // Such a record has just its header in the payload, so this must return before any block is
  // read.
  if (count > maxEpochSats) return -6;
  // The slot taken here is given back through settle() on both ways out below.
  EpochRec* next = list_.next();
  if (!next) return -1;
  EpochRec& epoch = *next;
  // Rounds to the nearest millisecond: 259199999.6 becomes 259200000.
  epoch.time = std::floor(getLeDouble(&payload_[0]) + 0.5);
  epoch.clock = getLeDouble(&payload_[8]);
  epoch.satCount = count;
  epoch.gloCount = 0;
  int64_t t = 0;
  // The clock is tested first, so an epoch with an impossible clock never reaches the timeline and
  // cannot shift it or place the window.
  if (!measurableClock(epoch.clock) || !continuousTime(epoch.time, true, &t)) {
    ++observationDropsOf(station_).epochs;
    list_.settle(false);
    return 0;
  }
  bool inside = insideLoadWindow(options_, t, windowStart_, windowEnd_);
  bool decimated = droppedByDecimation(options_, t);

  size_t offset = epochHeaderSize;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* block = &payload_[offset];
    // Steps by the same flag that readObservationPayload used, which keeps the offsets in line
    // with what was read. It moves on before a skipped satellite is left.
    offset += satBlockSize + (block[1] & obsL2Present ? satBlockL2Size : 0);
    if (block[0] >= firstNonGpsNumber) {
      --epoch.satCount;
      continue;
    }
    // Done for dropped epochs too, so that last-seen times, slip marks and data types follow the
    // whole file.
    fillSatellite(epoch.sats[kept++], block, t, decimated);
  }
  // Follows the loop because fillSatellite uses up the carried bits; marks set here are meant for
  // the next epoch.
  if (inside && !decimated) screenSatellites(epoch);
  list_.settle(inside && !decimated);
  return 0;
}

// What cannot have been measured leaves the epoch; the satellite's next observation is marked
// slipped, as after a loss of lock.
void DatReader::screenSatellites(EpochRec& epoch) {
  screenEpochSatellites(epoch, station_, [this](const SatObs& obs, bool whole) {
    carry_[satIndexOf(satSystemGps, obs.prn)] |= whole ? obsL1Slip | obsL2Slip : obsL2Slip;
  });
}

void DatReader::fillSatellite(SatObs& obs, const uint8_t* block, int64_t t, bool decimated) {
  uint8_t number = block[0];
  int index = satIndexOf(satSystemGps, number);
  uint8_t flags = block[1];
  uint32_t now = static_cast<uint32_t>(t);  // the gap test wraps in 32 bits
  // A gap of exactly 600000 ms is no slip; 600001 is.
  if (now - lastSeen_[index] > satGapMs) flags |= obsL1Slip | obsL2Slip;
  lastSeen_[index] = now;
  if (decimated) {
    // Collects the whole flags byte, but the mask below lets nothing except slip bits out again.
    carry_[index] |= flags;
  } else {
    // An L2 slip is handed over only to an observation with an L2 part. If this one has L1 alone,
    // the L1 bit is spent and the L2 bit stays in carry_.
    uint8_t taken = obsL1Slip | (flags & obsL2Present ? obsL2Slip : 0);
    flags |= carry_[index] & taken;
    carry_[index] &= static_cast<uint8_t>(~taken);
  }
  obs.tableIndex = number;
  obs.prn = number;
  obs.fixFlags = 0;
  obs.codeType = block[2];
  if (block[3] == 0) {
    obs.codeType = codeL2P;
    flags |= obsL1CodeValid;
  }
  obs.flags = flags;
  // Needs the final codeType and flags, including the change made for a zero mark byte.
  markRecord17DataTypes(types_, obs);

  obs.rawElevation = getLe16(block + 4);
  obs.rawAzimuth = getLe16(block + 6);
  obs.l1Snr = getLeDouble(block + 8);
  obs.l1Code = getLeDouble(block + 16);
  obs.l1Phase = getLeDouble(block + 24);
  obs.doppler = getLeDouble(block + 32);
  obs.spare17 = getLeDouble(block + 40);
  if (block[1] & obsL2Present) {
    obs.l2Snr = getLeDouble(block + 48);
    obs.l2Phase = getLeDouble(block + 56);
    obs.l2CodeOffset = getLeDouble(block + 64);
  }
  obs.elevation = obs.rawElevation;
  obs.azimuth = obs.rawAzimuth;
  obs.system = satSystemGps;
  obs.signalCodes[0] = 0;
  obs.signalCodes[1] = 2;
}

void DatReader::handleEphemeris() {
  if (station_ == 0 && !options_.scenarioMode) return;
  if (payload_.size() < ephemerisSize) return;
  const uint8_t* p = payload_.data();
  // In scenario mode both stations fill the one table: satellite 5 of station 1 goes to entry 37,
  // clear of station 0's entry 5. The stored prn is the shifted number as well.
  int index = p[0] + (station_ == 1 && options_.scenarioMode ? 32 : 0);
  if (index >= gpsEphEntries) return;
  GpsEphEntry& entry = gpsEphTable[index];
  if (entry.count >= maxEphPerSat) return;
  uint16_t iodc = getLe16(p + 4);
  // Compared with the last stored issue alone. A full entry has already returned above, so its
  // repeats are not counted.
  if (entry.count > 0 && entry.eph[entry.count - 1].iodc == iodc) {
    ++entry.repeatCount;
    return;
  }
  EphRec eph{};
  eph.prn = static_cast<uint8_t>(index);
  eph.sourceByte = p[1];
  eph.week = getLe16(p + 2);
  eph.iodc = iodc;
  eph.recordByte = p[6];
  eph.iode = p[7];
  eph.transmissionTime = getLe32(p + 8);
  eph.toc = getLe32(p + 12);
  eph.toe = getLe32(p + 16);
  const auto values = ephDoubles(eph);
  for (size_t i = 0; i < values.size(); ++i) *values[i] = getLeDouble(p + 20 + 8 * i);
  eph.flags = getLe32(p + 172);
  // The shorter form has no trailer, and the bytes stay zero from the initialization.
  if (payload_.size() >= ephemerisTrailerSize) std::memcpy(eph.trailer, p + 176, 10);
  entry.eph[entry.count++] = eph;
}

// The last record holds no accepted epoch: drop it.
int DatReader::fail(int code) {
  surveyReportFatal(code);
  while (*head_) *head_ = epochListOp(*head_, -2);  // a list the globals do not hold
  *tail_ = nullptr;
  return code;
}

}  // namespace

bool recordTypeHasLengthHigh(uint8_t type) { return listedType(lengthHighTypes, type); }

uint32_t msOfWeekToU32(double ms) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(ms >= 0)) return 0;
  // Converting a double beyond the 32-bit range is undefined behaviour, so larger values are held
  // at the maximum.
  if (ms >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(ms);
}

// Both record 17 readers use this. L1 counts with valid phase or valid code, whereas L2 needs the
// present and valid flags together; cross-correlation is tested before P code, so it wins when
// both bits are set.
void markRecord17DataTypes(StationDataTypes& types, const SatObs& obs) {
  if (obs.flags & (obsL1PhaseValid | obsL1CodeValid))
    markDataType(types, obs.tableIndex, obs.codeType & codeL1P ? dataL1P : dataL1Ca);
  if (!(obs.flags & obsL2Present) || !(obs.flags & obsL2Valid)) return;
  DataType l2 = obs.codeType & codeL2CrossCorrelation ? dataL2CrossCorrelation
                : obs.codeType & codeL2P              ? dataL2P
                                                      : dataL2Ca;
  markDataType(types, obs.tableIndex, l2);
}

uint16_t datRecordLength() {
  // Bytes 1 and 44 give 300, less the 4 frame bytes 296. Totals below 4 would be negative and are
  // raised to 0.
  int length = (datRecLenHi << 8 | datRecLenLo) - 4;
  return static_cast<uint16_t>(std::max(length, 0));
}

// Returns the number of accepted epochs, or the code given to fail(): -1 without memory, -3 for a
// wrong start byte, -6 for too many satellites.
int readDatFile(FILE* file, EpochRec** head, EpochRec** tail, StationDataTypes& types,
                uint16_t station) {
  DatReader reader(file, head, tail, types, station);
  return reader.run();
}
