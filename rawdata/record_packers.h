// Record packers: each turns the unpacked structure in its slot of the encoder context into one
// raw record in ctx->work_rec (frame: STX, LEN, type, byte 3, payload, CHK, ETX).
//
// A packer returns true with err 0, or false with err J01_BAD_LENGTH and an empty work_rec for a
// structure it refuses: a count beyond the structure's room, or a record longer than its length
// field can state (record 17 above 511 bytes, one-byte-length records above 255, two-byte-length
// records above 4096). A refused record never reaches the file.
#pragma once
#include <cstdint>

#include "rawdata/compress_context.h"
#include "rawdata/record_framing.h"
#include "rawdata/unpacked_records.h"

// Record 20 (slot 18; written only): a double, then by sub-type (header byte 2) four 16-bit
// integers and a 32-bit one (sub-type 0) or a zero-terminated text (sub-type 1).
constexpr uint16_t REC20_TEXT_ROOM = 244;  // the longest text that fits is 243 bytes
struct urec20_t {
  double value;
  uint16_t word[4];
  uint32_t dword;
  char text[REC20_TEXT_ROOM];
};

using packer_t = bool (*)(j01_compress_t* ctx, uint8_t* err);

// The packer of a record type, null for a type without one, and the slot it reads.
packer_t packer_of(uint8_t type);
urec_slot_t packer_slot(uint8_t type);

bool pack_rec5(j01_compress_t* ctx, uint8_t* err);
bool pack_rec11(j01_compress_t* ctx, uint8_t* err);
bool pack_rec12(j01_compress_t* ctx, uint8_t* err);
bool pack_verbatim(j01_compress_t* ctx, uint8_t* err);  // 14, 22, 23, 24
bool pack_rec15(j01_compress_t* ctx, uint8_t* err);
bool pack_rec16(j01_compress_t* ctx, uint8_t* err);
bool pack_rec17(j01_compress_t* ctx, uint8_t* err);
bool pack_rec19(j01_compress_t* ctx, uint8_t* err);
bool pack_rec20(j01_compress_t* ctx, uint8_t* err);
bool pack_rec21(j01_compress_t* ctx, uint8_t* err);
bool pack_rec25(j01_compress_t* ctx, uint8_t* err);
bool pack_rec26(j01_compress_t* ctx, uint8_t* err);
bool pack_rec27(j01_compress_t* ctx, uint8_t* err);
bool pack_rec28(j01_compress_t* ctx, uint8_t* err);
bool pack_rec29(j01_compress_t* ctx, uint8_t* err);
bool pack_rec30(j01_compress_t* ctx, uint8_t* err);
bool pack_rec31(j01_compress_t* ctx, uint8_t* err);
bool pack_rec32(j01_compress_t* ctx, uint8_t* err);
bool pack_rec40(j01_compress_t* ctx, uint8_t* err);

// Appends a sub-list: length byte, tag | count << 4, then per item identifier | width << 4 and
// the value × 2^28 in the fewest bytes. False (nothing appended) for a count above 7 or a value
// that needs 8 bytes, which no reader could take back.
bool put_sublist(const urec_sublist_t* list, rec_buf_t* rec);

// ---- Shared by the packers ----

// Fields of a compact image (host order) at byte `at`.
uint16_t image_host_u16(const uint8_t* image, uint16_t at);
uint32_t image_host_u32(const uint8_t* image, uint16_t at);
double image_host_f64(const uint8_t* image, uint16_t at);


// Empties rec and appends STX, a LEN placeholder, the type and byte 3.
void pack_begin(rec_buf_t* rec, uint8_t type, uint8_t byte3);
// Completes the frame: LEN (and LENHI), the type 117 of a record 17 above 255 bytes, CHK and
// ETX. False (rec emptied, err 3) when the record is longer than its length field can state.
bool pack_end(rec_buf_t* rec, uint8_t* err);
// Refuses the record: rec emptied, err 3, false.
bool pack_refuse(rec_buf_t* rec, uint8_t* err);
// The largest length a record of the type can state: 511 for record 17, 4096 for the
// two-byte-length types, 255 otherwise.
uint16_t pack_length_limit(uint8_t type);
