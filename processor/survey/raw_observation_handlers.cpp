// Observation records 17 (GPS) and 27 (multi-system) as epoch records.
#include <algorithm>

#include "h/gnss_codes.h"
#include "processor/survey/observation_screening.h"
#include "processor/survey/raw_record_handlers.h"
#include "processor/survey/record_file_reader.h"

namespace {

// Turns unpacked observation records into epoch records, deciding first whether decimation and the
// load window keep the record at all. A kept epoch has its satellites packed into the front slots,
// and their slip marks combine what the record says, a long gap since the satellite was last kept,
// and the carry table in RawLoadState. An epoch lost to decimation leaves its slip marks in that
// table, and the next kept epoch with the same signal takes them out. Screening has to follow the
// fill, because it writes into the same table for the observation after the current one.
constexpr uint32_t satGapMs = 600000;  // a longer gap marks a slip
constexpr uint8_t firstNonGpsNumber = 33;

// ---- Record 17 ----

void collect17Carry(const urec17_t& rec, int count, RawLoadState& s) {
  for (int i = 0; i < count; ++i) {
    const urec17_sat_t& e = rec.sat[i];
    // Numbers from 33 up get index 0 without a lookup, since rawRec17ToEpoch leaves those
    // satellites out of the epoch anyway.
    int index = e.sv < firstNonGpsNumber ? satIndexOf(satSystemGps, e.sv) : 0;
    if (!index) continue;
    if (e.flags & REC17_L1_SLIP) s.carry[index][carryL1Ca] = 1;
    if ((e.flags & REC17_L2_PRESENT) && (e.flags & REC17_L2_SLIP)) s.carry[index][carryL2] = 1;
  }
}

// Runs before fill17Satellite, which copies e.flags. An L1 mark is used up at once, but an L2 mark
// waits for an L2 part: after a dropped epoch with an L2 slip and a kept epoch with L1 alone, the
// next kept epoch with L2 still gets it.
void apply17Carry(urec17_t& rec, int count, RawLoadState& s) {
  for (int i = 0; i < count; ++i) {
    urec17_sat_t& e = rec.sat[i];
    int index = e.sv < firstNonGpsNumber ? satIndexOf(satSystemGps, e.sv) : 0;
    if (!index) continue;
    uint8_t* carry = s.carry[index];
    if (carry[carryL1Ca]) e.flags |= REC17_L1_SLIP;
    carry[carryL1Ca] = 0;
    if (carry[carryL2] && (e.flags & REC17_L2_PRESENT)) {
      e.flags |= REC17_L2_SLIP;
      carry[carryL2] = 0;
    }
  }
}

void fill17Satellite(SatObs& obs, const urec17_sat_t& e, RawLoadState& s, uint32_t now) {
  uint8_t flags = e.flags;
  int index = satIndexOf(satSystemGps, e.sv);
  if (index) {
    // Unsigned subtraction keeps the gap right when the 32-bit time wraps: now 5000 after a last
    // time of 4294962296 gives 10000 ms, no slip. lastSeen starts at zero, so a satellite first
    // met later than 600000 ms counts as a gap.
    if (now - s.lastSeen[index] > satGapMs) flags |= obsL1Slip | obsL2Slip;
    s.lastSeen[index] = now;
  }
  obs.tableIndex = e.sv;
  obs.prn = e.sv;
  obs.system = satSystemGps;
  obs.fixFlags = 0;
  obs.codeType = e.status;
  // A zero mark overrides the status byte stored just above, so the two steps cannot change
  // places.
  if (e.mark == 0) {
    obs.codeType = codeL2P;
    flags |= obsL1CodeValid;
  }
  obs.flags = flags;
  // Reads tableIndex, codeType and flags from obs, so all three must have their final values by
  // now.
  markRecord17DataTypes(*s.types, obs);
  obs.rawElevation = e.elevation;
  obs.rawAzimuth = e.azimuth;
  obs.l1Snr = e.l1_snr;
  obs.l1Code = e.pseudorange;
  obs.l1Phase = e.l1_phase;
  obs.doppler = e.doppler;
  obs.spare17 = e.reserved;
  // The L2 fields are written under this flag alone; code that reads them has to test obsL2Present
  // first.
  if (flags & obsL2Present) {
    obs.l2Snr = e.l2_snr;
    obs.l2Phase = e.l2_phase;
    obs.l2CodeOffset = e.l2_code_offset;
  }
  obs.elevation = obs.rawElevation;
  obs.azimuth = obs.rawAzimuth;
  obs.signalCodes[0] = 0;
  obs.signalCodes[1] = 2;
}

// ---- Record 27 ----

// Record-27 systems the processor does not use.
bool droppedSystem(uint8_t system) { return system == satSystemSbas || system == satSystemSim5; }

// The index the record's satellites are known by in the epoch and the tables.
int tableIndexOf(const urec27_sat_t& sat) {
  // GLONASS slot 5 becomes 37, while number 5 of another system stays 5. State kept per satellite
  // therefore goes by satIndexOf, not by this index.
  return sat.sv + (sat.system == satSystemGlonass ? 32 : 0);
}

// Galileo L1 signals count as C/A code whatever their code byte.
uint8_t signalCode(const urec27_sat_t& sat, const urec27_signal_t& sig) {
  return sig.type == 0 && sat.system == satSystemGalileo ? 0 : sig.byte2;
}

// The carry flag a signal's slip mark uses, or -1 for a signal that has none.
int carryKindOf(const urec27_sat_t& sat, const urec27_signal_t& sig) {
  // Goes through signalCode, so a Galileo type 0 signal shares the C/A flag even when its code
  // byte is 1.
  uint8_t code = signalCode(sat, sig);
  switch (sig.type) {
    case 0: return code == 0 ? carryL1Ca : code == 1 ? carryL1P : -1;
    case 1: return code == 1 || code == 2 ? carryL2P : carryL2;
    case 2: return carryL5;
    case 3: return carryType3;
    case 4: return carryType4;
    default: return -1;
  }
}

int signalCount(const urec27_sat_t& sat) {
  // Bounds each walk over sat.sig, whatever count the record carries.
  return std::min<int>(sat.signal_count, REC27_MAX_SIGNALS);
}

// Collects (collect) or hands back the slip marks of every signal of the kept systems.
void carry27(urec27_t& rec, int count, RawLoadState& s, bool collect) {
  for (int i = 0; i < count; ++i) {
    urec27_sat_t& sat = rec.sat[i];
    int index = droppedSystem(sat.system) ? 0 : satIndexOf(sat.system, sat.sv);
    // Index 0 means the satellite has no row in the state tables, so it neither leaves nor takes a
    // mark.
    if (!index) continue;
    for (int j = 0; j < signalCount(sat); ++j) {
      int kind = carryKindOf(sat, sat.sig[j]);
      if (kind < 0) continue;
      uint8_t& carry = s.carry[index][kind];
      if (collect && (sat.sig[j].flags & REC27_SIG_LOCK_LOST)) carry = 1;
      // The first signal of the kind takes the mark and clears it. If the satellite lacks that
      // signal now, the mark stays for a later epoch.
      if (!collect && carry) {
        sat.sig[j].flags |= REC27_SIG_LOCK_LOST;
        carry = 0;
      }
    }
  }
}

// Code offsets of L2 and L2C wait for the L1 C/A code when they come before it.
struct CodeOffsets {
  // l2Raw and l2cRaw say that the offset field still holds a full range from which storeL1 must
  // subtract the C/A code.
  bool l1Stored = false;
  bool l2Raw = false;
  bool l2cRaw = false;
};

double codeOffset(const SatObs& obs, const CodeOffsets& o, double range) {
  // With C/A code 20000002.0 stored, an L2 range of 20000005.0 gives 3.0. Without it the full
  // 20000005.0 is returned, and storeL1 brings it to 3.0 later.
  return o.l1Stored ? range - obs.l1Code : range;
}

void storeL1(SatObs& obs, urec27_sat_t& sat, int j, RawLoadState& s, int index, CodeOffsets& o) {
  urec27_signal_t& sig = sat.sig[j];
  uint8_t code = signalCode(sat, sig);
  if (code == 0 && index) {
    // Any change of the C/A lock byte, up or down, marks this signal and those after it in the
    // record as slipped; signals already passed keep their flags.
    if (sig.lock != s.lastLock[index])
      for (int k = j; k < signalCount(sat); ++k) sat.sig[k].flags |= REC27_SIG_LOCK_LOST;
    s.lastLock[index] = sig.lock;
  }
  obs.signalCodes[0] = code;
  obs.doppler = sig.doppler;
  // Taken after the lock comparison, so that a mark set there also reaches obsL1Slip below.
  uint8_t f = sig.flags;
  if (code == 0) {
    obs.signalFlags[0] = f;
    obs.l1Code = sig.range;
    obs.l1Phase = sig.phase;
    obs.l1Snr = sig.strength / 10.0;
    if (o.l2Raw) obs.l2CodeOffset -= obs.l1Code;
    if (o.l2cRaw) obs.l2cCodeOffset -= obs.l1Code;
    // Clearing both raw flags keeps a second C/A signal in the same record from subtracting the
    // code again.
    o = CodeOffsets{true, false, false};
    if ((f & 0x03) == 0x03) obs.flags |= obsL1CodeValid;
    if (f & REC27_SIG_LOCK_LOST) obs.flags |= obsL1Slip;
    if (f & REC27_SIG_HALF_CYCLE) obs.flags |= obsL1PhaseValid;
    if (f & REC27_SIG_HALF_CYCLE_FIX) obs.flags |= obsCaSignalBit6;
    markDataType(*s.types, obs.tableIndex, dataL1Ca);
  } else if (code == 1) {
    obs.signalFlags[1] = f;
    obs.l1PCode = sig.range;
    obs.l1PPhase = sig.phase;
    obs.l1PSnr = sig.strength / 10.0;
    obs.codeType |= codeL1P;
    markDataType(*s.types, obs.tableIndex, dataL1P);
  }
}

void storeL2(SatObs& obs, const urec27_signal_t& sig, RawLoadState& s, CodeOffsets& o) {
  uint8_t code = sig.byte2;
  uint8_t f = sig.flags;
  obs.signalCodes[1] = code;
  // Codes 1 and 2, and type 3 whatever its code, fill the l2 fields; the remaining signals fill
  // the l2c fields, so both kinds can stand side by side in one observation.
  if (code == 1 || code == 2 || sig.type == 3) {
    obs.signalFlags[2] = f;
    obs.l2Snr = sig.strength / 10.0;
    obs.l2Phase = sig.phase;
    obs.l2CodeOffset = codeOffset(obs, o, sig.range);
    o.l2Raw = !o.l1Stored;
    // Bits 0, 1 and 5 must all be set before the L2 part counts as present and valid; 0x03 alone
    // is not enough. The slip bit is passed on regardless.
    if ((f & 0x23) == 0x23) obs.flags |= obsL2Present | obsL2Valid;
    if (f & REC27_SIG_LOCK_LOST) obs.flags |= obsL2Slip;
  } else {
    obs.signalFlags[3] = f;
    obs.l2cSnr = sig.strength / 10.0;
    obs.l2cPhase = sig.phase;
    obs.l2cCodeOffset = codeOffset(obs, o, sig.range);
    o.l2cRaw = !o.l1Stored;
  }
  if (code == 2) {
    obs.codeType |= codeL2CrossCorrelation;
    markDataType(*s.types, obs.tableIndex, dataL2CrossCorrelation);
  } else if (code == 1) {
    obs.codeType |= codeL2P;
    markDataType(*s.types, obs.tableIndex, dataL2P);
  } else if (code == 0) {
    markDataType(*s.types, obs.tableIndex, dataL2Ca);
  }
}

void storeL5(SatObs& obs, const urec27_signal_t& sig) {
  obs.signalFlags[4] = sig.flags;
  obs.signalCodes[2] = sig.byte2;
  obs.l5Snr = sig.strength / 10.0;
  obs.l5Phase = sig.phase;
  obs.l5CodeOffset = sig.range - obs.l1Code;
}

void fill27Satellite(SatObs& obs, urec27_sat_t& sat, RawLoadState& s, uint32_t now) {
  int index = satIndexOf(sat.system, sat.sv);
  if (index) {
    // A gap marks the signals themselves, before the loop below copies their flags into obs.
    if (now - s.lastSeen[index] > satGapMs)
      for (int j = 0; j < signalCount(sat); ++j) sat.sig[j].flags |= REC27_SIG_LOCK_LOST;
    s.lastSeen[index] = now;
  }
  obs.prn = sat.sv;
  obs.system = sat.system;
  obs.channel = static_cast<int8_t>(sat.channel);
  obs.tableIndex = static_cast<uint8_t>(tableIndexOf(sat));
  obs.fixFlags = 0;
  // Plain assignment clears what the slot held before; the store functions then add bits with OR,
  // so this has to come first.
  obs.flags = obsFromRecord27;
  obs.codeType = 0;
  // storeL5 subtracts l1Code without asking l1Stored, so a value left over in the slot would
  // otherwise enter the L5 offset.
  obs.l1Code = 0;
  obs.satBlockFlags = sat.byte7;
  obs.elevation = static_cast<int16_t>(sat.byte5);
  obs.azimuth = sat.byte6;
  obs.rawElevation = 0;
  obs.rawAzimuth = 0;
  CodeOffsets offsets;
  for (int j = 0; j < signalCount(sat); ++j) {
    const urec27_signal_t& sig = sat.sig[j];
    switch (sig.type) {
      case 0: storeL1(obs, sat, j, s, index, offsets); break;
      case 1:
      case 3:
      case 4: storeL2(obs, sig, s, offsets); break;
      case 2: storeL5(obs, sig); break;
      default: break;
    }
  }
}

}  // namespace

bool rawEpochAccepted(const RawLoadState& state, int64_t t) {
  return !droppedByDecimation(state.options, t) &&
         insideLoadWindow(state.options, t, state.windowStart, state.windowEnd);
}

int rawRec17ToEpoch(urec17_t& rec, EpochRec& epoch, RawLoadState& state, int64_t t) {
  int count = std::min<int>(rec.sat_count, REC17_MAX_SATS);
  // Decimation is tested by itself first because such an epoch must hand on its slip marks. An
  // epoch that fails the window test below leaves none.
  if (droppedByDecimation(state.options, t)) {
    collect17Carry(rec, count, state);
    return 0;
  }
  if (!rawEpochAccepted(state, t)) return 0;
  apply17Carry(rec, count, state);
  epoch.time = rec.time;
  epoch.clock = rec.clock;
  epoch.satCount = static_cast<uint8_t>(count);
  epoch.gloCount = 0;
  uint32_t now = static_cast<uint32_t>(t);  // the gap test wraps in 32 bits
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (rec.sat[i].sv >= firstNonGpsNumber) {
      // satCount falls as kept stays behind: of 10 satellites with two numbered 33 or more, slots
      // 0 to 7 are filled and satCount ends at 8.
      --epoch.satCount;
      continue;
    }
    fill17Satellite(epoch.sats[kept++], rec.sat[i], state, now);
  }
  return 1;
}

int rawRec27ToEpoch(urec27_t& rec, EpochRec& epoch, RawLoadState& state, int64_t t) {
  int count = std::min<int>(rec.sat_count, REC27_MAX_SATS);
  // Runs before the decimation and window tests, so even a record that would be dropped can end
  // the load. GLONASS slot 88 gives 120 and passes; 89 gives 121 and returns -14. Dropped systems
  // are exempt.
  for (int i = 0; i < count; ++i)
    if (!droppedSystem(rec.sat[i].system) && tableIndexOf(rec.sat[i]) > rawMaxSatIndex)
      return -14;
  if (droppedByDecimation(state.options, t)) {
    carry27(rec, count, state, true);
    return 0;
  }
  if (!rawEpochAccepted(state, t)) return 0;
  // Has to precede fill27Satellite, which reads the signal flags this changes.
  carry27(rec, count, state, false);
  epoch.time = rec.time;
  epoch.clock = rec.clock;
  epoch.epochFlags = rec.flags;
  epoch.satCount = static_cast<uint8_t>(count);
  epoch.gloCount = 0;
  uint32_t now = static_cast<uint32_t>(t);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    urec27_sat_t& sat = rec.sat[i];
    if (droppedSystem(sat.system)) {
      --epoch.satCount;
      continue;
    }
    if (sat.system == satSystemGlonass) ++epoch.gloCount;
    fill27Satellite(epoch.sats[kept++], sat, state, now);
  }
  return 1;
}

// Call it after the epoch has been filled: filling takes marks out of the carry table, and the
// ones set here must last until the satellite's next observation.
void screenRawEpoch(EpochRec& epoch, RawLoadState& state) {
  screenEpochSatellites(epoch, state.station, [&state](const SatObs& obs, bool whole) {
    uint8_t* carry = state.carry[satIndexOf(obs.system, obs.prn)];
    if (!whole) {
      // Losing just the L2 part leaves L1 tracking unbroken, so the two L2 kinds alone are marked;
      // the next L2 signal may be of either.
      carry[carryL2] = carry[carryL2P] = 1;
      return;
    }
    for (int kind = 0; kind < rawCarryKinds; ++kind) carry[kind] = 1;
  });
}
