/*
 * Builds each binary record whole in memory and hands it over in a single fwrite, because the
 * length near its start is known only after the last field is appended. A writer rejects null
 * arguments, creates a Record with its type, appends the fields in file order and ends with write.
 * The text listing skips Record and prints straight to the file. No state is kept between calls,
 * so the caller's order of calls is the order in the file.
 */
#include "simulator/record_file_writers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "h/le_bytes.h"
#include "h/sat_index.h"
#include "simulator/position_fields.h"

namespace {

// The record carries no satellite system: only GPS satellites with an L1 signal at this epoch
// are written, so a reader never takes another system's satellite for the GPS one.
bool writtenToRecord17(const SatObs& sat) {
  return sat.system == satSystemGps && sat.signalFlags[0] != 0;
}

constexpr uint8_t frameByte = 0x74;
constexpr uint8_t blockMarker = 3;  // the code type is given
constexpr size_t ephemerisTrailer = 10;

// A record being built: the frame first, its length filled in when it is written.
class Record {
 public:
  Record(uint8_t type, bool lengthHigh) : lengthHigh_(lengthHigh) {
    bytes_ = {frameByte, 0, 0, type};
  }
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) { append(2, [v](uint8_t* p) { putLe16(p, v); }); }
  void u32(uint32_t v) { append(4, [v](uint8_t* p) { putLe32(p, v); }); }
  void f64(double v) { append(8, [v](uint8_t* p) { putLeDouble(p, v); }); }
  void bytes(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  void zeros(size_t n) { bytes_.resize(bytes_.size() + n, 0); }

  // Fills in the length just before output. Four satellites with L2 give 21 + 4 * 72 = 309 bytes,
  // stored as 0x35, 0x01; without lengthHigh_ the third byte stays 0.
  bool write(FILE* file) {
    size_t length = bytes_.size();
    bytes_[1] = static_cast<uint8_t>(length);
    if (lengthHigh_) bytes_[2] = static_cast<uint8_t>(length >> 8);
    return std::fwrite(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
  }

 private:
  template <typename Put>
  void append(size_t n, Put put) {
    // Grow first and take the address afterwards, since resize may move the buffer.
    bytes_.resize(bytes_.size() + n);
    put(&bytes_[bytes_.size() - n]);
  }
  std::vector<uint8_t> bytes_;
  bool lengthHigh_;
};

void satelliteBlock(Record& rec, const SatObs& s) {
  rec.u8(s.tableIndex);
  rec.u8(s.flags);
  rec.u8(s.codeType);
  rec.u8(blockMarker);
  rec.u16(s.rawElevation);
  rec.u16(s.rawAzimuth);
  for (double v : {s.l1Snr, s.l1Code, s.l1Phase, s.doppler, s.spare17}) rec.f64(v);
  // The block ends here at 48 bytes without L2, so a reader needs the flags byte above to find the
  // next block.
  if (!(s.flags & obsL2Present)) return;
  for (double v : {s.l2Snr, s.l2Phase, s.l2CodeOffset}) rec.f64(v);
}

}  // namespace

bool writeTRecord17(const EpochRec* epoch, FILE* file) {
  if (!epoch || !file) return false;
  const int count = std::min<int>(epoch->satCount, maxEpochSats);
  uint8_t n = 0;
  // The count precedes the blocks in the record, hence two passes; both must use the same test and
  // limit, or n would disagree with the blocks that follow.
  for (int k = 0; k < count; ++k) n += writtenToRecord17(epoch->sats[k]) ? 1 : 0;
  Record rec(17, true);
  rec.f64(epoch->time);
  rec.f64(epoch->clock);
  rec.u8(n);
  for (int k = 0; k < count; ++k) {
    if (writtenToRecord17(epoch->sats[k])) satelliteBlock(rec, epoch->sats[k]);
  }
  return rec.write(file);
}

bool writeTRecord21(const EphRec* eph, FILE* file) {
  if (!eph || !file) return false;
  const EphRec& r = *eph;
  Record rec(21, false);
  rec.u8(r.prn);
  rec.u8(r.sourceByte);
  rec.u16(r.week);
  rec.u16(r.iodc);
  rec.u8(r.recordByte);
  rec.u8(r.iode);
  rec.u32(r.transmissionTime);
  rec.u32(r.toc);
  rec.u32(r.toe);
  // 24 bytes precede these values and 14 follow, so the 190-byte record holds 19 doubles.
  for (const double* v : ephDoubles(r)) rec.f64(*v);
  rec.u32(r.flags);
  rec.zeros(ephemerisTrailer);
  return rec.write(file);
}

bool writeTRecord11(const BasePosRec* pos, FILE* file) {
  if (!pos || !file) return false;
  Record rec(11, false);
  putPositionFields(rec, *pos);
  return rec.write(file);
}

bool writeTRecord15(const IonoUtcRec* iono, FILE* file) {
  if (!iono || !file) return false;
  Record rec(15, false);
  for (double v : iono->param) rec.f64(v);
  rec.bytes(iono->tail, sizeof iono->tail);
  return rec.write(file);
}

bool writeTextEpoch(const EpochRec* epoch, FILE* file) {
  if (!epoch || !file) return false;
  int n = std::min<int>(epoch->satCount, maxEpochSats);
  bool written = true;
  for (int k = 0; k < n; ++k) {
    const SatObs& s = epoch->sats[k];
    // The print stands before && so that later lines are still tried after one fails. An index
    // byte of 200 prints as -56.
    written = std::fprintf(file, "%.0f %d %d %.2f %.6f\r\n", epoch->time, epoch->satCount,
                           static_cast<int8_t>(s.tableIndex), s.elevation, s.l5CodeOffset) > 0 &&
              written;
  }
  return written;
}

void writeRecord1Stub(const void*, FILE*) {}
