/*
 * Encodes the processor's structures as raw receiver records and loads raw bytes into a station.
 * Each builder appends its fields in layout order to a RawFields buffer, and rawRecord wraps the
 * result under its type number. Integers and scaled values have fixed widths, so the input must
 * fit the raw units. The loader writes the bytes to a file, empties the station's list and calls
 * readRawFile, which fills the process-wide lists that head and count then look at.
 */
#include "tests/support/survey_raw_records.h"

#include <cstring>
#include <stdexcept>

#include "platform/file_registry.h"
#include "processor/survey/raw_file_loading.h"
#include "processor/survey/survey_hooks.h"
#include "tests/support/raw_record_fields.h"

Bytes rawPosition11(const BasePosRec& pos) {
  RawFields f;
  // The arguments after a value are its width in bytes and the power of two of its unit: latitude
  // 0.25 in units of 2^-31 becomes 536870912.
  f.scaled(pos.latitude, 4, -31).scaled(pos.longitude, 4, -30).scaled(pos.height, 4, -12);
  f.scaled(pos.value4, 4, -9).scaled(pos.value5, 4, -17).scaled(pos.quality, 2, -3);
  f.scaled(pos.value7, 4, -44).scaled(pos.value8, 4, -32).scaled(pos.value9, 4, -21);
  f.be(pos.time, 4).u8(pos.posType).u8(pos.satCount);
  // The index wraps, so a satCount above basePosListSize still writes as many bytes as the count
  // announces, repeating the list from its start.
  for (int i = 0; i < pos.satCount; ++i) f.u8(pos.satList1[i % basePosListSize]);
  for (int i = 0; i < pos.satCount; ++i) f.u8(pos.satList2[i % basePosListSize]);
  return rawRecord(11, f.bytes());
}

Bytes rawIonoUtc15(const IonoUtcRec& iono) {
  RawFields f;
  for (int i = 0; i < 11; ++i) f.f64(iono.param[i]);
  f.scaled(iono.param[11], 2, 0).scaled(iono.param[12], 2, 0).scaled(iono.param[13], 4, 0);
  for (uint8_t b : iono.tail) f.u8(b);
  return rawRecord(15, f.bytes());
}

Bytes rawObservation17(const EpochRec& epoch) {
  RawFields f;
  f.scaled(epoch.time, 4, 0).scaled(epoch.clock, 3, -19);
  for (int i = 0; i < epoch.satCount; ++i) {
    const SatObs& s = epoch.sats[i];
    // The azimuth is stored halved in one byte: 204 is written as 102, while 205 would lose its
    // last bit and is refused. Of surveySat's satellites only those with even numbers pass here.
    if (s.rawAzimuth % 2 || s.rawAzimuth > 510 || s.rawElevation > 255)
      throw std::invalid_argument("angle not held by a record 17");
    f.u8(s.tableIndex).u8(s.flags).u8(s.codeType & 0x0F).u8(s.rawElevation).u8(s.rawAzimuth / 2);
    f.scaled(s.l1Snr, 1, -2).scaled(s.l1Code, 4, -7).scaled(s.l1Phase, 6, -15);
    f.scaled(s.doppler, 3, -6).u8(0);
    // The flags byte written above already tells a reader whether this L2 part follows, so both
    // must depend on the same bit.
    if (s.flags & obsL2Present)
      f.scaled(s.l2Snr, 1, -2).scaled(s.l2Phase, 6, -15).scaled(s.l2CodeOffset, 2, -8);
  }
  return rawRecord(17, f.bytes());
}

Bytes rawEphemeris21(const EphRec& e) {
  RawFields f;
  // sourceByte is not part of the record, so it does not survive a round trip through these bytes.
  f.u8(e.prn).be(e.week, 2).be(e.iodc, 2).u8(e.recordByte).u8(e.iode);
  f.be(e.transmissionTime, 4).be(e.toc, 4).be(e.toe, 4);
  for (double v : {e.tgd, e.af2, e.af1, e.af0, e.crs, e.deltaN, e.m0, e.cuc, e.e, e.cus, e.sqrtA,
                   e.cic, e.omega0, e.cis, e.i0, e.crc, e.omega, e.omegaDot, e.idot})
    f.f64(v);
  f.be(e.flags, 4);
  for (uint8_t b : e.trailer) f.u8(b);
  return rawRecord(21, f.bytes());
}

namespace {

constexpr uint8_t sigDoppler = 0x04;

void putSignal(RawFields& f, const RawSignal27& s, bool first, double firstRange, uint8_t system) {
  RawFields body;
  // The bit is only added, so a caller that sets 0x04 itself gets a Doppler field holding zero.
  uint8_t flags = static_cast<uint8_t>(s.flags | (s.doppler != 0 ? sigDoppler : 0));
  body.u8(s.type).u8(s.code).be(s.strength, 2);
  // The first range is absolute, in 2^-7 m or, for system 1, 2^-6 m. Later ones are two-byte
  // differences from it in 2^-8 m: 3.5 m more is written as 896.
  if (first)
    body.scaled(s.range, 4, system == 1 ? -6 : -7);
  else
    body.scaled(s.range - firstRange, 2, -8);
  body.scaled(s.phase, 6, -15).u8(s.lock).u8(flags);
  if (flags & sigDoppler) body.scaled(s.doppler, 3, -8);
  // The length counts its own byte. A first signal has 16 bytes of fields and so gives 17, or 20
  // with Doppler; a later one gives 15 or 18.
  f.u8(static_cast<unsigned>(body.size() + 1)).raw(body.bytes());
}

}  // namespace

Bytes rawObservation27(uint32_t timeMs, double clockMs, const std::vector<RawSat27>& sats,
                       uint8_t headerFlags) {
  // This bit would announce a sub-list that is not written here, and a reader would take satellite
  // bytes for it.
  if (headerFlags & 0x20) throw std::invalid_argument("no sub-list in these records");
  const bool field3 = headerFlags & 0x02, field1 = headerFlags & 0x10;
  RawFields f;
  // The header length includes itself: 1 + 2 + 4 + 3 + 1 + 1 = 12 bytes, and 16 with both optional
  // fields.
  f.u8(12 + (field3 ? 3 : 0) + (field1 ? 1 : 0)).be(2200, 2).be(timeMs, 4);
  f.scaled(clockMs, 3, -19).u8(static_cast<unsigned>(sats.size())).u8(headerFlags);
  if (field3) f.zeros(3);
  if (field1) f.u8(0x5A);
  for (const RawSat27& sat : sats) {
    // The 8 is the size of the satellite's own part, from this byte through byte7; the signals
    // come after it.
    f.u8(8).u8(sat.sv).u8(sat.system).be(sat.channel, 1);
    f.u8(static_cast<unsigned>(sat.signals.size())).u8(sat.elevation).u8(sat.azimuthHalf);
    f.u8(sat.byte7);
    // With no signals the loop body does not run, so signals[0] is not touched.
    for (size_t j = 0; j < sat.signals.size(); ++j)
      putSignal(f, sat.signals[j], j == 0, sat.signals[0].range, sat.system);
  }
  return rawRecord(27, f.bytes());
}

Bytes rawGlonass28(const GloEphRec& e) {
  RawFields f;
  // The leading 2 is the sub-type that tells this record 28 from the Galileo one, which starts
  // with 3.
  f.u8(2).u8(e.slot).be(e.word5, 2).be(e.word7, 4).be(e.word11, 2);
  f.u8(e.byte13).u8(e.byte14).u8(e.byte15).be(e.time16, 4);
  for (uint8_t b : e.bytes20) f.u8(b);
  for (double v : e.values) f.f64(v);
  return rawRecord(28, f.bytes());
}

Bytes rawGalileo28(const GalCompanionRec& e) {
  RawFields f;
  f.u8(3).u8(e.prn).be(e.week, 2).be(e.transmissionTime, 4).be(e.issue, 2).be(e.toe, 4);
  for (double v : e.orbit) f.f64(v);
  f.u8(e.byte137).be(e.word138, 2).u8(e.byte140);
  for (const GalClockBlock& c : e.clock) {
    f.be(c.issue, 2).be(c.toc, 4);
    for (double v : {c.af0, c.af1, c.af2, c.tgd}) f.f64(v);
  }
  return rawRecord(28, f.bytes());
}

std::vector<Bytes> rawRecords(std::initializer_list<std::vector<Bytes>> parts) {
  std::vector<Bytes> out;
  for (const std::vector<Bytes>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

RawStationLoad::RawStationLoad() { freeEpochLists(); }

RawStationLoad::~RawStationLoad() {
  freeEpochLists();
  closeAllTrackedFiles();
  setSurveyLoadOptions(LoadOptions{});
}

int RawStationLoad::load(const Bytes& bytes, uint16_t station, LoadOptions options) {
  std::string path = dir_.file("station.j01");
  writeWholeFile(path, std::string(bytes.begin(), bytes.end()));
  setSurveyLoadOptions(options);
  std::memset(dataTypes, 0, sizeof dataTypes);
  EpochRec** head = station ? &epochHead2 : &epochHead1;
  EpochRec** tail = station ? &epochTail2 : &epochTail1;
  while (*head) *head = epochListOp(*head, -2);
  *tail = nullptr;
  FILE* file = nullptr;
  openTrackedFile(path.c_str(), "rb", &file);
  int result = readRawFile(file, head, tail, dataTypes[station ? 1 : 0], station, false);
  // Read before closeTrackedFile, so that the close below cannot influence it.
  fileClosedByLoader = file == nullptr;
  closeTrackedFile(file);
  return result;
}

EpochRec* RawStationLoad::head(uint16_t station) const {
  return station ? epochHead2 : epochHead1;
}

int RawStationLoad::count(uint16_t station) const {
  int n = 0;
  for (EpochRec* e = head(station); e; e = e->next) ++n;
  return n;
}
