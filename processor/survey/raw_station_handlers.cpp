// Position, ionosphere/UTC and ephemeris records of a raw file.
#include <algorithm>
#include <array>

#include "h/gnss_codes.h"
#include "processor/front/ephemeris_object.h"
#include "processor/geometry/glonass_eph_data.h"
#include "processor/survey/raw_record_handlers.h"

namespace {

// Stores position, ionosphere/UTC and ephemeris records in the station records and the
// per-satellite tables. An ephemeris passes the station choice, then the table bound, the room
// left and a comparison with the last stored issue before it is converted and appended. Galileo
// entries hold two linked forms of one ephemeris, a companion record and a common record pointing
// at it, and both are filled under the same count. In scenario mode the second station's GPS
// ephemerides are reshaped to serve as Galileo ones.
constexpr double syntheticGalileoSqrtA = 5435.559832;
constexpr double syntheticGalileoE = 0.001653422136;
// Galileo system time began at GPS week 1024, so GPS week 2200 is Galileo week 1176.
constexpr uint16_t galileoWeekShift = 1024;

// The 15 orbit doubles Crs to IDOT of an ephemeris, in order.
std::array<double*, 15> orbitFields(EphRec& e) {
  // The pointers lead into e itself and are valid while that object lives. The range from
  // ephOrbitFirst to the end must hold exactly 15 entries, or the copy runs past orbit.
  const auto all = ephDoubles(e);
  std::array<double*, 15> orbit;
  std::copy(all.begin() + ephOrbitFirst, all.end(), orbit.begin());
  return orbit;
}

EphRec ephFromRec21(const urec21_t& r) {
  EphRec e{};
  e.prn = r.sv;
  e.sourceByte = 0;
  e.week = r.week;
  e.iodc = r.iodc;
  e.recordByte = r.byte6;
  e.iode = r.iode;
  e.transmissionTime = r.t_trans;
  e.toc = r.toc;
  e.toe = r.toe;
  const auto from = rec21_doubles(r);
  const auto to = ephDoubles(e);
  // The two pointer lists are matched by position, so rec21_doubles and ephDoubles must keep the
  // same order and length.
  for (size_t i = 0; i < to.size(); ++i) *to[i] = *from[i];
  e.flags = r.flags;
  for (int i = 0; i < 10; ++i) e.trailer[i] = r.tail[i];
  e.companion = nullptr;
  return e;
}

// Room for one more and not a repeat of the last stored issue.
template <typename Entry>
bool takesIodc(const Entry& entry, uint16_t iodc) {
  // Checked first, so a full entry takes nothing. The repeat test looks at the last issue alone:
  // issues 7, 8, 7 are stored as three ephemerides.
  if (entry.count >= maxEphPerSat) return false;
  return entry.count == 0 || entry.eph[entry.count - 1].iodc != iodc;
}

GalClockBlock syntheticClock(const EphRec& e) {
  return GalClockBlock{e.iode, e.toc, e.af0, e.af1, e.af2, 0.0};
}

// Station 2's GPS ephemerides of a scenario stand in for Galileo ones.
void storeSyntheticGalileo(const urec21_t& r) {
  if (r.sv >= galEphEntries) return;
  GalEphEntry& entry = galEphTable[r.sv];
  if (!takesIodc(entry, r.iodc)) return;
  EphRec e = ephFromRec21(r);
  // Orbit size and eccentricity are replaced before orbitFields is read, so the companion's orbit
  // array receives the replaced values too.
  e.sqrtA = syntheticGalileoSqrtA;
  e.e = syntheticGalileoE;
  GalCompanionRec c{};
  c.subType = 3;
  c.prn = r.sv;
  c.week = static_cast<uint16_t>(e.week - galileoWeekShift);
  c.transmissionTime = e.transmissionTime;
  c.issue = e.iode;
  c.toe = e.toe;
  std::array<double*, 15> fields = orbitFields(e);
  for (int i = 0; i < 15; ++i) c.orbit[i] = *fields[i];
  c.byte137 = 0;
  c.word138 = 0;
  c.byte140 = 3;
  c.clock[0] = syntheticClock(e);
  c.clock[1] = syntheticClock(e);
  uint16_t k = entry.count++;
  entry.companion[k] = c;
  // Points at the table's copy, not at the local c, which ends with this call. Moving an entry
  // elsewhere would leave the pointer on the old place.
  e.companion = &entry.companion[k];
  entry.eph[k] = e;
}

GloEphRec gloFromRec28(const urec28_glo_t& r) {
  GloEphRec g{};
  g.subType = r.sub_type;
  g.slot = r.slot;
  g.word5 = r.word5;
  g.word7 = r.dword7;
  g.word11 = r.word11;
  g.byte13 = r.byte13;
  g.byte14 = r.byte14;
  g.byte15 = r.byte15;
  g.time16 = r.dword16;
  for (int i = 0; i < 6; ++i) g.bytes20[i] = r.bytes20[i];
  for (int i = 0; i < 14; ++i) g.values[i] = r.value[i];
  return g;
}

void storeGlonass(const urec28_glo_t& r) {
  if (r.slot >= gloEphEntries) return;
  GloEphEntry& entry = gloEphTable[r.slot];
  if (entry.count >= maxEphPerSat) return;
  if (entry.count > 0) {
    const GloEphRec& last = entry.eph[entry.count - 1];
    // Both word11 and time16 must match for a repeat; a change in either one stores a new record.
    if (last.word11 == r.word11 && last.time16 == r.dword16) return;
  }
  GloEphRec& stored = entry.eph[entry.count++];
  stored = gloFromRec28(r);
  // Reached for newly stored records alone, so a repeat or a record beyond the entry's room is not
  // passed to newEph.
  newEph.LoadGlonassEphemerisData(glonassEphDataFrom(stored));
}

GalCompanionRec companionFromRec28(const urec28_gal_t& r) {
  GalCompanionRec c{};
  c.subType = r.sub_type;
  c.prn = r.sv;
  c.week = r.word5;
  c.transmissionTime = r.dword7;
  c.issue = r.word11;
  c.toe = r.dword13;
  for (int i = 0; i < 15; ++i) c.orbit[i] = r.value[i];
  c.byte137 = r.byte137;
  c.word138 = r.word138;
  c.byte140 = r.byte140;
  for (int b = 0; b < 2; ++b) {
    // Both clock blocks are kept in the companion, though ephFromCompanion draws on the first one
    // alone.
    const urec28_block_t& in = r.block[b];
    c.clock[b] = GalClockBlock{in.word, in.dword, in.value[0], in.value[1], in.value[2],
                               in.value[3]};
  }
  return c;
}

EphRec ephFromCompanion(const GalCompanionRec& c) {
  EphRec e{};
  e.prn = c.prn;
  // Reverses the week shift, so the common record counts GPS weeks: 1176 becomes 2200.
  e.week = static_cast<uint16_t>(c.week + galileoWeekShift);
  e.iodc = c.issue;
  // Keeps the low 8 bits: issue 300 gives iode 44, while iodc above holds the full 300.
  e.iode = static_cast<uint8_t>(c.issue);
  e.transmissionTime = c.transmissionTime;
  e.toc = c.clock[0].toc;
  e.toe = c.toe;
  e.tgd = c.clock[0].tgd;
  e.af2 = c.clock[0].af2;
  e.af1 = c.clock[0].af1;
  e.af0 = c.clock[0].af0;
  std::array<double*, 15> fields = orbitFields(e);
  for (int i = 0; i < 15; ++i) *fields[i] = c.orbit[i];
  return e;
}

void storeGalileo(const urec28_gal_t& r) {
  if (r.sv >= galEphEntries) return;
  GalEphEntry& entry = galEphTable[r.sv];
  if (entry.count >= maxEphPerSat) return;
  if (entry.count > 0 && entry.companion[entry.count - 1].issue == r.word11) return;
  uint16_t k = entry.count++;
  // The companion comes first because the common record is built from it. ephFromCompanion leaves
  // its pointer null, so the link is set last.
  entry.companion[k] = companionFromRec28(r);
  entry.eph[k] = ephFromCompanion(entry.companion[k]);
  entry.eph[k].companion = &entry.companion[k];
}

bool takesEphemerides(uint16_t station, bool scenario) {
  // One station feeds the tables in either mode, which keeps the same broadcast ephemeris from
  // arriving through both.
  return scenario ? station == 0 : station == 1;
}

}  // namespace

void storeRawBasePos(const urec11_t& rec, const RawLoadState& state, uint32_t t) {
  if (!rawEpochAccepted(state, t)) return;
  // Any type other than posTypeFix becomes 0, so basePosReplaces compares just these two classes.
  uint8_t type = (rec.position_type & 7) == posTypeFix ? posTypeFix : 0;
  BasePosRec& stored = basePosOf(state.station);
  if (!basePosReplaces(stored, type, rec.quality)) return;
  stored.latitude = rec.latitude;
  stored.longitude = rec.longitude;
  stored.height = rec.height;
  stored.value4 = rec.value4;
  stored.value5 = rec.value5;
  stored.quality = rec.quality;
  stored.value7 = rec.value7;
  stored.value8 = rec.value8;
  stored.value9 = rec.value9;
  stored.time = rec.time;
  stored.posType = type;
  // Limits the count to the length of the stored satellite lists.
  stored.satCount = rec.count < basePosListSize ? rec.count : basePosListSize;
}

// A later record overwrites an earlier one, so the last in the file stands.
void storeRawIonoUtc(const urec15_t& rec, uint16_t station) {
  IonoUtcRec& iono = ionoUtcOf(station);
  for (int i = 0; i < 14; ++i) iono.param[i] = rec.value[i];
  for (int i = 0; i < 8; ++i) iono.tail[i] = rec.tail[i];
  iono.present = 1;
}

void storeRawGpsEph(const urec21_t& rec, uint16_t station, bool scenario) {
  // Has to come before the station test, which would turn station 1 away in scenario mode.
  if (scenario && station == 1) return storeSyntheticGalileo(rec);
  if (!takesEphemerides(station, scenario)) return;
  if (rec.sv >= gpsEphEntries) return;
  GpsEphEntry& entry = gpsEphTable[rec.sv];
  if (!takesIodc(entry, rec.iodc)) return;
  entry.eph[entry.count++] = ephFromRec21(rec);
}

void storeRawRec28Eph(const urec28_t& rec, uint16_t station, bool scenario) {
  if (!takesEphemerides(station, scenario)) return;
  // sub_type tells which layout the record holds, so glo and gal are read under their own value;
  // other values store nothing.
  if (rec.sub_type == 2) storeGlonass(rec.glo);
  if (rec.sub_type == 3) storeGalileo(rec.gal);
}
