// The frame every packer writes, and the sub-list of records 27 and 29.
#include <cmath>
#include <cstring>

#include "rawdata/record_packers.h"

namespace {

// Builds the frame around a packer's payload and finds the packer and slot for a record type. A
// packer starts the frame, through pack_begin or by hand, appends its fields at rec->fill and
// finishes with pack_end, which goes back to fill in the length and then adds checksum and ETX.
// When something does not fit, pack_refuse empties the buffer instead, so a caller sees either a
// whole record or none.
constexpr uint8_t kType17 = 17;
constexpr uint8_t kType17Long = 117;
constexpr uint16_t kRec17Limit = 511;
constexpr uint8_t kSublistExp = 28;
constexpr double kSublistRange = 36028797018963968.0;  // 2^55: values of at most 7 bytes

}  // namespace

uint16_t image_host_u16(const uint8_t* image, uint16_t at) {
  uint16_t v;
  // memcpy, because image fields are packed without padding and can start at an odd byte.
  std::memcpy(&v, image + at, 2);
  return v;
}

uint32_t image_host_u32(const uint8_t* image, uint16_t at) {
  uint32_t v;
  std::memcpy(&v, image + at, 4);
  return v;
}

double image_host_f64(const uint8_t* image, uint16_t at) {
  double v;
  std::memcpy(&v, image + at, 8);
  return v;
}

uint16_t pack_length_limit(uint8_t type) {
  if (type == kType17) return kRec17Limit;
  return is_two_byte_length_type(type) ? REC_MAX_LEN : 255;
}

// Byte 3 is also where pack_end puts the high length byte of a two-byte-length type, which is why
// pack_rec27 passes 0 for it.
void pack_begin(rec_buf_t* rec, uint8_t type, uint8_t byte3) {
  rec->fill = 0;
  put_u8(rec, REC_STX);
  put_u8(rec, 0);
  put_u8(rec, type);
  put_u8(rec, byte3);
}

bool pack_refuse(rec_buf_t* rec, uint8_t* err) {
  rec->fill = 0;
  *err = J01_BAD_LENGTH;
  return false;
}

bool pack_end(rec_buf_t* rec, uint8_t* err) {
  *err = J01_OK;
  const uint8_t type = rec->data[2];
  // The 3 counts the CHK and ETX still to come. A record 17 with fill 297 has length 300, so it
  // turns into type 117 with LEN 44.
  const uint32_t len = rec->fill + 3u;
  if (len > pack_length_limit(type)) return pack_refuse(rec, err);
  if (type == kType17 && len > 255) rec->data[2] = kType17Long;
  // Type 117 keeps LEN = L - 256 (no LENHI), which the low byte of L is.
  set_record_length(rec->data[2] == kType17Long ? kType17 : type, static_cast<uint16_t>(len),
                    &rec->data[1], &rec->data[3]);
  uint16_t sum = 0;
  // Summed once type and length are final and before CHK itself is appended, since the sum covers
  // every byte written so far.
  checksum16(&sum, rec->data, rec->fill);
  put_u16(rec, sum);
  put_u8(rec, REC_ETX);
  return true;
}

bool put_sublist(const urec_sublist_t* list, rec_buf_t* rec) {
  if (list->count > SUBLIST_MAX_ITEMS) return false;
  // Every value is tested before the first byte goes out, so a refusal leaves rec as it was. The
  // negated comparison also refuses NaN; a value of 2^27 scales to 2^55 and is refused too.
  for (uint8_t i = 0; i < list->count; ++i) {
    const double y = std::ldexp(list->value[i], kSublistExp);
    if (!(std::fabs(y) < kSublistRange - 1.0)) return false;
  }
  const uint16_t start = rec->fill;
  put_u8(rec, 0);
  put_u8(rec, static_cast<uint8_t>((list->tag & 0x0F) | list->count << 4));
  for (uint8_t i = 0; i < list->count; ++i) {
    const uint16_t at = rec->fill;
    put_u8(rec, 0);
    const uint8_t w = put_scaled_var(rec, list->value[i], kSublistExp, 1);
    rec->data[at] = static_cast<uint8_t>((list->id[i] & 0x0F) | w << 4);
  }
  // The length byte counts itself and the tag byte, so it is 2 for an empty list and at most 2 + 7
  // × 8 = 58.
  rec->data[start] = static_cast<uint8_t>(rec->fill - start);
  return true;
}

namespace {

struct packer_entry_t {
  uint8_t type;
  urec_slot_t slot;
  packer_t pack;
};

const packer_entry_t kPackers[] = {
    {5, SLOT_REC5, pack_rec5},          {11, SLOT_REC11, pack_rec11},
    {12, SLOT_REC12, pack_rec12},       {14, SLOT_VERBATIM, pack_verbatim},
    {15, SLOT_REC15, pack_rec15},       {16, SLOT_REC16, pack_rec16},
    {17, SLOT_REC17, pack_rec17},       {19, SLOT_REC19, pack_rec19},
    {20, SLOT_REC20, pack_rec20},       {21, SLOT_REC21, pack_rec21},
    {22, SLOT_VERBATIM, pack_verbatim}, {23, SLOT_VERBATIM, pack_verbatim},
    {24, SLOT_VERBATIM, pack_verbatim}, {25, SLOT_REC25, pack_rec25},
    {26, SLOT_REC26, pack_rec26},       {27, SLOT_REC27, pack_rec27},
    {28, SLOT_REC28, pack_rec28},       {29, SLOT_REC29, pack_rec29},
    {30, SLOT_REC30, pack_rec30},       {31, SLOT_REC31, pack_rec31},
    {32, SLOT_REC32, pack_rec32},       {40, SLOT_REC40, pack_rec40},
};

}  // namespace

packer_t packer_of(uint8_t type) {
  for (const packer_entry_t& e : kPackers)
    if (e.type == type) return e.pack;
  return nullptr;
}

urec_slot_t packer_slot(uint8_t type) {
  for (const packer_entry_t& e : kPackers)
    if (e.type == type) return e.slot;
  return SLOT_HEADER;
}
