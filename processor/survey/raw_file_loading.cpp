// The raw-file loader: read_record and expand_record in a loop, each expanded record handed to
// its handler. The decoder context and the unpacked-record buffers are single-instance state,
// used by one load at a time.
#include "processor/survey/raw_file_loading.h"

#include <cstring>

#include "processor/survey/epoch_list_builder.h"
#include "processor/survey/epoch_timeline.h"
#include "processor/survey/observation_screening.h"
#include "processor/survey/raw_record_handlers.h"
#include "processor/survey/record_file_reader.h"
#include "processor/survey/survey_hooks.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_expansion.h"

namespace {

constexpr int progressEvery = 1000;

j01_expand_t rawDecoder;

// One buffer per record type that expansion unpacks; slots without one stay null, so those
// types give no output.
urec_header_t rawRecHeader;
urec5_t rawRec5;
urec11_t rawRec11;
urec12_t rawRec12;
urec15_t rawRec15;
urec16_t rawRec16;
urec17_t rawRec17;
urec19_t rawRec19;
urec21_t rawRec21;
urec25_t rawRec25;
urec26_t rawRec26;
urec27_t rawRec27;
urec28_t rawRec28;
urec29_t rawRec29;
urec30_t rawRec30;
urec31_t rawRec31;
urec40_t rawRec40;
urec98_t rawRec98;
urec99_t rawRec99;

// Filled by setSlots and then copied into the decoder by initRawDecoder.
void* rawRecPtrs[REC_SLOTS];

template <typename Rec>
void clearRec(Rec& rec) {
  std::memset(&rec, 0, sizeof rec);
}

// The buffers outlive a load, so values of an earlier file are wiped here. Each record type that
// handle reads is among those cleared.
void clearRawBuffers() {
  clearRec(rawRecHeader);
  clearRec(rawRec5);
  clearRec(rawRec11);
  clearRec(rawRec12);
  clearRec(rawRec15);
  clearRec(rawRec17);
  clearRec(rawRec21);
  clearRec(rawRec27);
  clearRec(rawRec28);
}

void setSlots() {
  std::memset(rawRecPtrs, 0, sizeof rawRecPtrs);
  rawRecPtrs[SLOT_HEADER] = &rawRecHeader;
  rawRecPtrs[SLOT_REC5] = &rawRec5;
  rawRecPtrs[SLOT_REC11] = &rawRec11;
  rawRecPtrs[SLOT_REC12] = &rawRec12;
  rawRecPtrs[SLOT_REC15] = &rawRec15;
  rawRecPtrs[SLOT_REC16] = &rawRec16;
  rawRecPtrs[SLOT_REC17] = &rawRec17;
  rawRecPtrs[SLOT_REC19] = &rawRec19;
  rawRecPtrs[SLOT_REC21] = &rawRec21;
  rawRecPtrs[SLOT_REC25] = &rawRec25;
  rawRecPtrs[SLOT_REC26] = &rawRec26;
  rawRecPtrs[SLOT_REC27] = &rawRec27;
  rawRecPtrs[SLOT_REC28] = &rawRec28;
  rawRecPtrs[SLOT_REC29] = &rawRec29;
  rawRecPtrs[SLOT_REC30] = &rawRec30;
  rawRecPtrs[SLOT_REC31] = &rawRec31;
  rawRecPtrs[SLOT_REC40] = &rawRec40;
  rawRecPtrs[SLOT_REC98] = &rawRec98;
  rawRecPtrs[SLOT_REC99] = &rawRec99;
}

class RawLoader {
 public:
  // head and tail belong to the caller and are written through; any nonzero station counts as 1.
  RawLoader(FILE* file, EpochRec** head, EpochRec** tail, StationDataTypes& types,
            uint16_t station)
      : file_(file), head_(head), tail_(tail) {
    state_.options = surveyLoadOptions();
    state_.types = &types;
    state_.station = station ? 1 : 0;
  }

  int run();

 private:
  bool readable() const { return !std::feof(file_) && !std::ferror(file_); }
  void clearStation();
  int handle(uint16_t type);
  void noteFirst(uint32_t t);
  int observation(uint16_t type);
  int fail(int code);

  FILE* file_;
  EpochRec** head_;
  EpochRec** tail_;
  RawLoadState state_;
  // Built from head_ and tail_, so it has to stay declared after them.
  EpochListBuilder list_{head_, tail_};
  int records_ = 0;
  bool first_ = true;
  EpochTimeline timeline_;
};

// The ephemeris tables are not kept per station. Only a load of station 0 empties them, so a
// station 1 load that follows leaves their contents in place.
void RawLoader::clearStation() {
  basePosOf(state_.station) = BasePosRec{};
  ionoUtcOf(state_.station).present = 0;
  if (state_.station != 0) return;
  clearGpsEphTable();
  clearGloEphTable();
  clearGalEphTable();
}

// Gives the number of accepted epochs, or a negative code after fail has emptied the list. The
// decoder has to be set up before the first read_record.
int RawLoader::run() {
  clearRawBuffers();
  initRawDecoder();
  clearStation();
  observationDropsOf(state_.station) = ObservationDrops{};
  // A stream error ends the load like the end of the file: the reader cannot tell them apart.
  while (readable()) {
    uint8_t status = J01_OK;
    int type = read_record(&rawDecoder, file_, &status);
    if (status == J01_EOF) break;
    // A negative type without J01_EOF is passed over uncounted; readable() ends the loop once the
    // stream is at its end or in error.
    if (type < 0) continue;
    if (++records_ % progressEvery == 0) surveyShowLoadProgress(records_);
    uint16_t outType = EXPAND_NO_OUTPUT_TYPE;
    uint8_t err = J01_OK;
    int16_t length = expand_record(&rawDecoder, static_cast<int16_t>(type & 0xFF),
                                   &outType, &err);
    // A record that gives no output (among them compressed records no codec rebuilds, err 7)
    // is passed over.
    if (length <= 0 || err != J01_OK) continue;
    // Dispatch goes by the type that expansion reports, not the type read from the file.
    int result = handle(outType);
    if (result < 0) return fail(result);
  }
  list_.finish();
  return list_.accepted();
}

// Only observation records can give a negative result and so end the load; other types are stored
// or ignored.
int RawLoader::handle(uint16_t type) {
  bool scenario = state_.options.scenarioMode;
  switch (type) {
    case 11:
      // Runs before the store call, which is handed state_ with the load window in it.
      noteFirst(rawRec11.time);
      storeRawBasePos(rawRec11, state_, rawRec11.time);
      return 0;
    case 15:
      storeRawIonoUtc(rawRec15, state_.station);
      return 0;
    case 21:
      storeRawGpsEph(rawRec21, state_.station, scenario);
      return 0;
    case 28:
      storeRawRec28Eph(rawRec28, state_.station, scenario);
      return 0;
    case 17:
    case 27:
      return observation(type);
    default:
      return 0;
  }
}

// The first timed record places the load window in its week.
void RawLoader::noteFirst(uint32_t t) {
  if (!first_) return;
  const LoadOptions& o = state_.options;
  adjustLoadWindow(t, o.windowStart, o.windowEnd, &state_.windowStart, &state_.windowEnd);
  // This matters when a record 11 comes first. For an observation, place has already started the
  // scale and seed does nothing.
  timeline_.seed(t);
  first_ = false;
}

int RawLoader::observation(uint16_t type) {
  double time = type == 17 ? rawRec17.time : rawRec27.time;
  double clock = type == 17 ? rawRec17.clock : rawRec27.clock;
  int64_t t = 0;
  // The clock is tested first, so a record with an unusable clock does not move the timeline. With
  // tolerance 0, any step back in whole milliseconds counts as a week roll: 604799000 followed by
  // 0 gives t = 604800000.
  if (!measurableClock(clock) || !timeline_.place(time, 0, &t)) {
    if (!state_.options.scenarioMode) ++observationDropsOf(state_.station).epochs;
    return 0;
  }
  noteFirst(msOfWeekToU32(time));
  // Scenario mode takes only the first time from observations and builds no epochs.
  if (state_.options.scenarioMode) return 0;
  EpochRec* epoch = list_.next();
  // Without a record to fill, the load ends through fail.
  if (!epoch) return -1;
  int result = type == 17 ? rawRec17ToEpoch(rawRec17, *epoch, state_, t)
                          : rawRec27ToEpoch(rawRec27, *epoch, state_, t);
  // A negative result ends the load, 1 accepts the epoch, and any other value turns it down while
  // the load goes on.
  if (result < 0) return result;
  if (result == 1) screenRawEpoch(*epoch, state_);
  // Settling comes after screening, so the list builder gets the epoch with its final satellites.
  list_.settle(result == 1);
  return 0;
}

// Frees the epochs loaded so far, so the caller gets the code with a null head and tail rather
// than a partial list.
int RawLoader::fail(int code) {
  surveyReportFatal(code);
  while (*head_) *head_ = epochListOp(*head_, -2);  // a list the globals do not hold
  *tail_ = nullptr;
  return code;
}

}  // namespace

// The slot pointers are copied by value, so setSlots has to run before the copy, and later changes
// to rawRecPtrs do not reach the decoder.
void initRawDecoder() {
  expand_init(&rawDecoder);
  setSlots();
  std::memcpy(rawDecoder.rec_slots, rawRecPtrs, sizeof rawRecPtrs);
}

// The unnamed last argument has no effect on the load.
int readRawFile(FILE* file, EpochRec** head, EpochRec** tail, StationDataTypes& types,
                uint16_t station, bool) {
  RawLoader loader(file, head, tail, types, station);
  return loader.run();
}
