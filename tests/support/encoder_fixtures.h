// Encoder-side fixtures: unpacked records built field by field, an encoder on the heap, a file
// encoded from a list of records, and the same file decoded by this library's reader and
// expansion into unpacked records again.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/compress_context.h"
#include "rawdata/record_packers.h"
#include "tests/support/raw_record_builder.h"

// One unpacked record: its header (type, sub-type, length as the caller gives it) and the
// structure's bytes, held for the slot of its type.
struct Unpacked {
  urec_header_t header{};
  urec_slot_t slot = SLOT_HEADER;
  std::vector<uint8_t> data;
  template <class T>
  T& as() {
    return *reinterpret_cast<T*>(data.data());
  }
  template <class T>
  const T& as() const {
    return *reinterpret_cast<const T*>(data.data());
  }
};

template <class T>
Unpacked unpacked(uint8_t type, urec_slot_t slot, const T& rec, uint8_t sub = 0, uint8_t len = 0) {
  Unpacked u;
  u.header = urec_header_t{URECHDR_START, len, sub, type};
  u.slot = slot;
  u.data.resize(sizeof(T));
  std::memcpy(u.data.data(), &rec, sizeof(T));
  return u;
}

// Records whose values are whole in their raw units, so a round trip gives them back exactly.
// Record 17: the first withL2 satellites carry L2.
urec17_t sampleRec17(int sats, double timeMs, int withL2 = 99);
urec27_t sampleRec27(int sats, int signals, double timeMs);
urec29_t sampleRec29(int sats, uint32_t timeMs);
urec11_t sampleRec11(int sats, uint32_t timeMs);
urec15_t sampleRec15();
urec21_t sampleRec21(uint8_t sv);
urec28_t sampleRec28(uint8_t subType);
urec_sublist_t sampleSublist(int items);

// A mix of every record family the library packs: epochs of records 17 and 27 one second
// apart, positions 11 and 29, parameters 15, 16, 21, 28 and some of the configuration records.
std::vector<Unpacked> sampleSurvey(int epochs);

// An encoder on the heap (it holds over a megabyte), cleared and initialised for mode and best.
std::unique_ptr<j01_compress_t> newEncoder(uint8_t mode, uint8_t best = 0);

// Hands one record to the encoder (slot 0 and the record's slot, then cleared again); the
// result of compress_record, its err, and the bytes it made ready appended to out.
int32_t encodeOne(j01_compress_t* enc, Unpacked& rec, Bytes* out, uint8_t* err = nullptr);
// All records, then compress_finish: the file's bytes.
Bytes encodeFile(j01_compress_t* enc, std::vector<Unpacked>& records);
// The raw records the packers made for the list (work_rec of every record, before its codec).
std::vector<Bytes> packedRecords(std::vector<Unpacked> records);

// The record without the marks the reader adds to what it unpacks (record 17: bit 7 of the
// status, a Doppler not derived from the phase), which are not part of the record.
Unpacked withoutReaderMarks(Unpacked u);

// Reads a raw file with read_record and expands every record: the unpacked records in order.
std::vector<Unpacked> decodeFile(const std::string& path);
