// The simulator's raw-record writers.
#include "simulator/raw_record_writers.h"

#include <cmath>
#include <cstring>

#include "sat_index.h"

namespace {

// Hands the structure in `slot` to the encoder under a header of the type and sub-type, and
// appends what the encoder makes ready.
bool encodeRecord(j01_compress_t* enc, uint8_t type, uint8_t subType, urec_slot_t slot, void* rec,
                  FILE* file) {
  urec_header_t header{0, 0, subType, type};
  // The slots point at objects of this call and its caller, so they are set only around
  // compress_record and cleared at once; otherwise the encoder would keep pointers to structures
  // that no longer exist.
  enc->rec_slots[SLOT_HEADER] = &header;
  enc->rec_slots[slot] = rec;
  uint8_t err = J01_OK;
  const int32_t n = compress_record(enc, &err);
  enc->rec_slots[SLOT_HEADER] = nullptr;
  enc->rec_slots[slot] = nullptr;
  // No bytes ready is not a failure, as the encoder may hold the record back. Ready bytes are
  // written even when err is set, but the call still gives false then.
  const bool written = n <= 0 || writeEncoderBytes(enc->out_bytes, enc->out_count, file);
  return err == J01_OK && written;
}

uint16_t wholeDegrees(double degrees) {
  // The negated test also catches NaN, and the limit keeps the cast to int16_t defined. A negative
  // angle wraps: -5.7 becomes -5 and is stored as 65531.
  if (!(std::fabs(degrees) < 32768.0)) return 0;
  return static_cast<uint16_t>(static_cast<int16_t>(std::trunc(degrees)));
}

uint16_t strengthTenths(double snr) {
  // Tenths, rounded: 45.27 becomes 453. NaN, negative values and values too large for 16 bits give
  // 0.
  const double v = std::round(snr * 10.0);
  return v > 0 && v < 65536.0 ? static_cast<uint16_t>(v) : 0;
}

// The signals of a satellite in the order L1, L2, L5.
struct SignalSource {
  // The flags of the three signals lie at the even indices 0, 2 and 4, while the other arrays use
  // 0, 1 and 2, hence two indices.
  int flagIndex;  // into signalFlags
  int band;       // into bands, signalCodes, slipCounters
};
constexpr SignalSource kSignals[3] = {{0, 0}, {2, 1}, {4, 2}};

bool hasSignal(const SatObs& sat) {
  return sat.signalFlags[0] || sat.signalFlags[2] || sat.signalFlags[4];
}

void fillSignal(const SatObs& sat, int k, urec27_signal_t* s) {
  const SignalSource src = kSignals[k];
  static const double SatObs::*const snr[3] = {&SatObs::l1Snr, &SatObs::l2Snr, &SatObs::l5Snr};
  static const double SatObs::*const phase[3] = {&SatObs::l1Phase, &SatObs::l2Phase,
                                                 &SatObs::l5Phase};
  // The L2 and L5 codes are stored as differences from the L1 code. The record wants full ranges,
  // so l1Code is added back: 20000000.0 with an L2 offset of -3.5 gives 19999996.5.
  const double offset[3] = {0.0, sat.l2CodeOffset, sat.l5CodeOffset};
  s->length = 27;
  s->type = static_cast<uint8_t>(sat.bands[src.band]);
  s->byte2 = static_cast<uint8_t>(sat.signalCodes[src.band]);
  s->strength = strengthTenths(sat.*snr[k]);
  s->range = sat.l1Code + offset[k];
  s->phase = sat.*phase[k];
  s->doppler = 0.0f;
  s->lock = sat.slipCounters[src.band];
  s->flags = sat.signalFlags[src.flagIndex];
}

// The block must be zeroed beforehand, because signal_count is counted up from what it holds.
void fillSatellite(const SatObs& sat, urec27_sat_t* b) {
  b->length = URECSZ_REC27_SAT_FIXED;
  b->sv = sat.prn;
  b->system = static_cast<uint8_t>(sat.system);
  b->channel = sat.system == satSystemGlonass ? static_cast<uint8_t>(sat.channel) : 0;
  b->byte5 = wholeDegrees(sat.elevation);
  b->byte6 = wholeDegrees(sat.azimuth);
  b->byte7 = 0;
  // Blocks are packed without gaps: a satellite with L1 and L5 but no L2 gets L5 as its second
  // block, so a reader must go by the type and not by the position.
  for (int k = 0; k < 3; ++k)
    if (sat.signalFlags[kSignals[k].flagIndex]) fillSignal(sat, k, &b->sig[b->signal_count++]);
}

// Not limited to rawMaxSatellites: a satellite left out of a full record 27 still gets its orbit
// line.
void writeOrbitLines(const EpochRec& epoch, FILE* orb) {
  std::fprintf(orb, "*  %d %.0f\r\n", epoch.week, epoch.time);
  for (int k = 0; k < epoch.satCount && k < maxEpochSats; ++k) {
    const SatObs& sat = epoch.sats[k];
    if (!hasSignal(sat)) continue;
    // The position is divided by 1000 and the clock multiplied by a million, so a coordinate of
    // 20200000.0 prints as 20200.000000.
    std::fprintf(orb, "PG%2d%14.6f%14.6f%14.6f%14.6f", sat.prn, sat.satPos[0] / 1000.0,
                 sat.satPos[1] / 1000.0, sat.satPos[2] / 1000.0, sat.satClock * 1000000.0);
    std::fputs(" 00 00 00 000 ??  ??\r\n", orb);
  }
  std::fputs("\r\n", orb);
}

}  // namespace

bool writeEncoderBytes(const uint8_t* bytes, uint32_t count, FILE* file) {
  // A null file is a failure, so records encoded without a file are counted as refused.
  return file && std::fwrite(bytes, 1, count, file) == count;
}

bool encodeJ01Measurements(const EpochRec* epoch, j01_compress_t* enc, FILE* file, FILE* orb,
                           FILE* clk) {
  (void)clk;
  // Written first, so the epoch has its header line in the orbit file even when no record 27
  // follows.
  if (orb) writeOrbitLines(*epoch, orb);
  static urec27_t rec;  // the simulator's one worker thread writes every station in turn
  // The structure is static and keeps the previous epoch; without the clearing, its satellite and
  // signal counters would run on past their arrays.
  std::memset(&rec, 0, sizeof rec);
  rec.week = epoch->week;
  rec.time = epoch->time;
  rec.clock = static_cast<float>(epoch->clock);
  for (int k = 0; k < epoch->satCount && k < maxEpochSats; ++k) {
    // Once 32 blocks are filled the rest are passed over: 40 satellites with signals give the
    // first 32.
    if (!hasSignal(epoch->sats[k]) || rec.sat_count == rawMaxSatellites) continue;
    fillSatellite(epoch->sats[k], &rec.sat[rec.sat_count++]);
  }
  // An epoch without signals counts as a success, so the station is not marked as failed.
  if (rec.sat_count == 0) return true;
  return encodeRecord(enc, 27, 0, SLOT_REC27, &rec, file);
}

bool encodeJ01Ephemeris(const EphRec* eph, j01_compress_t* enc, FILE* file) {
  // A companion takes the place of the whole record: none of the other fields of eph are read in
  // this branch.
  if (eph->companion) {
    const GalCompanionRec& c = *eph->companion;
    urec28_t rec{};
    urec28_gal_t& g = rec.gal;
    g.sub_type = 3;
    g.sv = c.prn;
    g.word5 = c.week;
    g.dword7 = c.transmissionTime;
    g.word11 = c.issue;
    g.dword13 = c.toe;
    // The size comes from the destination, so orbit must hold at least as many doubles, in the
    // same order.
    std::memcpy(g.value, c.orbit, sizeof g.value);
    g.byte137 = c.byte137;
    g.word138 = c.word138;
    g.byte140 = c.byte140;
    for (int b = 0; b < 2; ++b) {
      const GalClockBlock& k = c.clock[b];
      g.block[b].word = k.issue;
      g.block[b].dword = k.toc;
      // This order is the block's layout: af0, af1, af2, then tgd.
      const double values[4] = {k.af0, k.af1, k.af2, k.tgd};
      std::memcpy(g.block[b].value, values, sizeof values);
    }
    return encodeRecord(enc, 28, 0, SLOT_REC28, &rec, file);
  }
  urec21_t rec{};
  rec.sv = eph->prn;
  rec.zero = eph->sourceByte;
  rec.week = eph->week;
  rec.iodc = eph->iodc;
  rec.byte6 = eph->recordByte;
  rec.iode = eph->iode;
  rec.t_trans = eph->transmissionTime;
  rec.toc = eph->toc;
  rec.toe = eph->toe;
  const auto out = rec21_doubles(rec);
  const auto in = ephDoubles(*eph);
  // The two lists hold pointers to the doubles of each structure and are paired by index. A field
  // added to or moved in one list must be changed alike in the other, or values land in the wrong
  // fields.
  for (size_t i = 0; i < out.size(); ++i) *out[i] = *in[i];
  rec.flags = eph->flags;
  std::memcpy(rec.tail, eph->trailer, sizeof rec.tail);
  return encodeRecord(enc, 21, 0, SLOT_REC21, &rec, file);
}

bool encodeJ01Record28(const GloEphRec* eph, j01_compress_t* enc, FILE* file) {
  urec28_t rec{};
  urec28_glo_t& g = rec.glo;
  // The header sub-type is 0 for both kinds of record 28; this field, 2 here and 3 for Galileo, is
  // what tells them apart.
  g.sub_type = 2;
  g.slot = eph->slot;
  g.word5 = eph->word5;
  g.dword7 = eph->word7;
  g.word11 = eph->word11;
  g.byte13 = eph->byte13;
  g.byte14 = eph->byte14;
  g.byte15 = eph->byte15;
  g.dword16 = eph->time16;
  std::memcpy(g.bytes20, eph->bytes20, sizeof g.bytes20);
  std::memcpy(g.value, eph->values, sizeof g.value);
  return encodeRecord(enc, 28, 0, SLOT_REC28, &rec, file);
}

bool encodeJ01Record29(const BasePosRec* pos, j01_compress_t* enc, FILE* file) {
  urec29_t rec{};
  // Limits the loop below to the rec.sat array; both counts and the list length are derived from
  // the limited value.
  const uint8_t n = pos->satCount < rawMaxSatellites ? pos->satCount : rawMaxSatellites;
  rec.group1_length = 15;
  rec.word1 = pos->week;
  rec.time = pos->time;
  rec.count = rec.count2 = n;
  rec.flags = 1;
  rec.byte12 = 5;
  rec.group2_length = 93;
  // Angles are scaled from half circles to degrees: 0.25 becomes 45.
  rec.value[0] = pos->latitude * 180.0;
  rec.value[1] = pos->longitude * 180.0;
  rec.value[2] = pos->height;
  rec.value7 = static_cast<float>(pos->value4 * 1000.0);
  // Three bytes per satellite and one more: 5 satellites give 16, and the largest list of 32 gives
  // 97, which still fits the byte.
  rec.satlist_length = static_cast<uint8_t>(3 * n + 1);
  for (uint8_t k = 0; k < n; ++k) {
    rec.sat[k][0] = pos->satList2[k];
    rec.sat[k][1] = static_cast<uint8_t>(pos->systems[k] & 0xFF);
    rec.sat[k][2] = 2;
  }
  return encodeRecord(enc, 29, 0, SLOT_REC29, &rec, file);
}

bool encodeJ01Record15(const IonoUtcRec* iono, j01_compress_t* enc, FILE* file) {
  urec15_t rec{};
  std::memcpy(rec.value, iono->param, sizeof rec.value);
  std::memcpy(rec.tail, iono->tail, sizeof rec.tail);
  return encodeRecord(enc, 15, 0, SLOT_REC15, &rec, file);
}

bool encodeJ01HeaderRecords(j01_compress_t* enc, FILE* file) {
  static const char* const kTexts[2] = {
      "01234567890123456789012345678901234567890123456789000000.0V_Morlex_0000000000000000",
      "000000ZZ12345678"};
  static const uint8_t kSubTypes[2] = {3, 27};
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    // A new zeroed structure each time, so the bytes after the shorter text are zero and nothing
    // of the first text remains; the terminator is not copied, and the text must fit rec.text.
    urec16_t rec{};
    std::memcpy(rec.text, kTexts[i], std::strlen(kTexts[i]));
    // The second record is encoded even when the first failed, and either failure makes the result
    // false.
    ok = encodeRecord(enc, 16, kSubTypes[i], SLOT_REC16, &rec, file) && ok;
  }
  return ok;
}
