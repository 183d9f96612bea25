// Files of unpacked records: framing by the 0x74 header, and the fields of each type into its
// slot structure.
#include "rawdata/urec_file_reader.h"

#include <algorithm>
#include <cstring>

#include "rawdata/record_converters.h"
#include "rawdata/record_framing.h"
#include "rawdata/record_packers.h"
#include "rawdata/unpack_support.h"

// Nonzero makes urec_get reverse the bytes of each field of even width. It is global, so it
// applies to every reader in the process until it is changed.
uint8_t urec_swap = 0;

// Copies count fields of width bytes each and advances, or copies nothing and marks the input bad.
// The flag stays set, so later reads fail too; the parsers below rely on this when they chain
// reads and test only at the end.
bool urec_get(void* dst, uint8_t width, uint16_t count, urec_in_t* in) {
  const uint32_t n = static_cast<uint32_t>(width) * count;
  if (in->bad || n > static_cast<uint32_t>(in->end - in->pos)) {
    in->bad = true;
    return false;
  }
  uint8_t* out = static_cast<uint8_t*>(dst);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* field = in->rec + in->pos + i * width;
    // Elements are reversed one by one, so an array keeps its order: the 4-byte field 01 02 03 04
    // becomes 04 03 02 01. Fields of width 1 are copied as they are, which leaves byte strings and
    // compact images unswapped.
    if (urec_swap && width % 2 == 0)
      std::reverse_copy(field, field + width, out + i * width);
    else
      std::memcpy(out + i * width, field, width);
  }
  in->pos = static_cast<uint16_t>(in->pos + n);
  return true;
}

uint16_t urec_length(const uint8_t* header) {
  // Byte 2 counts only for the types with a long length; for the others it is the sub-type and
  // must stay out of the sum. For type 29, bytes 0x24 and 0x01 give 36 + 256 = 292.
  const uint16_t high = urec_length_has_high(header[3]) ? header[2] : 0;
  return static_cast<uint16_t>(header[1] + 256 * high);
}

namespace {

constexpr uint16_t kHeader = 4;

// Reads what is left of a record of `length` bytes into buf, or past it when it is too long.
// False when the file ends first.
bool read_body(uint8_t* buf, uint32_t size, uint16_t length, FILE* file) {
  // The caller must have checked that length is at least 4, or this subtraction would wrap to a
  // huge size.
  const size_t rest = length - kHeader;
  if (length <= size) return std::fread(buf + kHeader, 1, rest, file) == rest;
  // An oversized body is read and dropped byte by byte, so that the file is left at the start of
  // the next record.
  for (size_t left = rest; left > 0; --left)
    if (std::fgetc(file) == EOF) return false;
  return true;
}

}  // namespace

// Returns the record's length with its type set, 0 for a record that was passed over, after which
// reading can go on, or -1 when the file ended. In the last two cases type stays 0 and status
// tells the reason.
int32_t urec_read(uint8_t* buf, uint32_t size, uint16_t* type, FILE* file, uint8_t* status) {
  *status = J01_OK;
  *type = 0;
  int c;
  // Bytes before the next 0x74 are skipped, which finds a record again after damaged data; any
  // 0x74 met on the way is taken as a start.
  while ((c = std::fgetc(file)) != EOF && c != URECHDR_START) {
  }
  if (c == EOF) {
    *status = J01_EOF;
    return -1;
  }
  uint8_t header[kHeader] = {URECHDR_START};
  // A file that ends inside the header is reported as a bad length, unlike one that ends between
  // records, which gives J01_EOF.
  if (std::fread(header + 1, 1, kHeader - 1, file) != kHeader - 1) {
    *status = J01_BAD_LENGTH;
    return -1;
  }
  const uint16_t length = urec_length(header);
  // Only the four header bytes have been consumed here, so the next call searches on right after
  // them.
  if (length < kHeader) {
    *status = J01_BAD_LENGTH;
    return 0;
  }
  // The header is copied even when the body will not fit, as long as buf can hold these four
  // bytes.
  if (size >= kHeader) std::memcpy(buf, header, kHeader);
  if (!read_body(buf, size, length, file)) {
    *status = J01_BAD_LENGTH;
    return -1;
  }
  // This test comes after read_body so that the oversized record has already been consumed when 0
  // is returned.
  if (length > size) {
    *status = J01_BAD_LENGTH;
    return 0;
  }
  *type = header[3];
  return length;
}

// ---- Fields by type ----

namespace {

// The field's declared type sets how many bytes are taken from the file and swapped. Changing the
// type of a structure member therefore changes the file layout that is read.
template <class T>
bool get(urec_in_t* in, T* v, uint16_t count = 1) {
  return urec_get(v, sizeof(T), count, in);
}

// The rest of the record, at most room bytes.
bool get_rest(urec_in_t* in, uint8_t* dst, uint16_t room) {
  // A shorter rest is accepted, and the bytes of dst behind it keep the zeros that parse_into put
  // there.
  const uint16_t n = static_cast<uint16_t>(in->end - in->pos);
  if (n > room) return in->bad = true, false;
  return get(in, dst, n);
}

bool parse_rec0(urec_in_t* in, urec0_t* r) {
  return get(in, &r->word) && get(in, r->words, 3) && get(in, r->value, 8) && get(in, r->bytes, 6);
}

bool parse_rec11(urec_in_t* in, urec11_t* r) {
  get(in, &r->latitude), get(in, &r->longitude), get(in, &r->height), get(in, &r->value4);
  get(in, &r->value5), get(in, &r->quality), get(in, &r->value7), get(in, &r->value8);
  get(in, &r->value9), get(in, &r->time), get(in, &r->position_type), get(in, &r->count);
  // The count must pass before it sizes the list reads. With 8 entries the fields take 78 + 16 =
  // 94 bytes, and 98 with the header, the same length unpack_rec11 reports.
  if (in->bad || r->count > REC11_MAX_SATS) return false;
  return get(in, r->list1, r->count) && get(in, r->list2, r->count);
}

bool parse_rec12(urec_in_t* in, urec12_t* r) {
  get(in, &r->n), get(in, &r->byte4), get(in, &r->word5), get(in, &r->word7);
  get(in, &r->byte9), get(in, r->bytes10, 7), get(in, &r->word17), get(in, &r->value19);
  get(in, r->value, 4), get(in, &r->value55);
  // n is one more than the number of pairs, hence the limit of 49 for 48 places.
  if (in->bad || r->n > REC12_MAX_PAIRS + 1) return false;
  // n = 5 reads 4 pairs, that is 8 doubles, through the flat start of the array. Zero is handled
  // apart because 2 * (0 - 1) would turn into a count of 65534.
  return r->n == 0 || get(in, &r->pair[0][0], static_cast<uint16_t>(2 * (r->n - 1)));
}

bool parse_rec15(urec_in_t* in, urec15_t* r) {
  return get(in, r->value, 14) && get(in, r->tail, 8);
}

bool parse_rec17(urec_in_t* in, urec17_t* r) {
  get(in, &r->time), get(in, &r->clock), get(in, &r->sat_count);
  if (in->bad || r->sat_count > REC17_MAX_SATS) return false;
  // An entry takes 48 bytes, 24 more with the L2 fields, and another 8 when bit 5 of status is set
  // as well; without L2 that bit is not looked at.
  for (int i = 0; i < r->sat_count; ++i) {
    urec17_sat_t* s = &r->sat[i];
    get(in, &s->sv), get(in, &s->flags), get(in, &s->status), get(in, &s->mark);
    get(in, &s->elevation), get(in, &s->azimuth), get(in, &s->l1_snr), get(in, &s->pseudorange);
    get(in, &s->l1_phase), get(in, &s->doppler), get(in, &s->reserved);
    if (s->flags & REC17_L2_PRESENT) {
      get(in, &s->l2_snr), get(in, &s->l2_phase), get(in, &s->l2_code_offset);
      if (s->status & 0x20) get(in, &s->spare);
    }
  }
  return !in->bad;
}

// Sub-type 0: four 16-bit values and a 32-bit one; sub-type 1: a text to the record's end.
bool parse_rec20(urec_in_t* in, urec20_t* r, uint8_t sub_type) {
  // The value comes first in every sub-type; sub-types other than 0 and 1 end with it.
  if (!get(in, &r->value)) return false;
  if (sub_type == 0) return get(in, r->word, 4) && get(in, &r->dword);
  // The limit is one below REC20_TEXT_ROOM, so the longest text accepted still leaves a zero byte
  // of the cleared copy behind it.
  if (sub_type == 1) return get_rest(in, reinterpret_cast<uint8_t*>(r->text), REC20_TEXT_ROOM - 1);
  return true;
}

bool parse_rec21(urec_in_t* in, urec21_t* r) {
  get(in, &r->sv), get(in, &r->zero), get(in, &r->week), get(in, &r->iodc), get(in, &r->byte6);
  get(in, &r->iode), get(in, &r->t_trans), get(in, &r->toc), get(in, &r->toe);
  // The order of rec21_doubles is the file order, so reordering that list would assign the values
  // to the wrong members. The 19 doubles with the 20 bytes before and 14 after them make the 186
  // of URECSZ_REC21.
  for (double* v : rec21_doubles(*r)) get(in, v);
  return get(in, &r->flags) && get(in, r->tail, 10);
}

bool parse_rec25(urec_in_t* in, urec25_t* r) {
  return get(in, &r->dword4) && get(in, &r->word8) && get(in, &r->byte10) &&
         get(in, r->bytes11, 28);
}

bool parse_sublist(urec_in_t* in, urec_sublist_t* s) {
  get(in, &s->group_length), get(in, &s->tag), get(in, &s->count);
  // This refusal does not mark the input bad, so callers have to test the return value and cannot
  // rely on in->bad alone.
  if (in->bad || s->count > SUBLIST_MAX_ITEMS) return false;
  // All ids come first, then all values: 3 items are 3 bytes followed by 24, which with the 3
  // leading bytes gives 3 + 9 × 3 = 30.
  return get(in, s->id, s->count) && get(in, s->value, s->count);
}

bool parse_rec27_sat(urec_in_t* in, urec27_sat_t* s) {
  get(in, &s->length), get(in, &s->sv), get(in, &s->system), get(in, &s->channel);
  get(in, &s->signal_count), get(in, &s->byte5), get(in, &s->byte6), get(in, &s->byte7);
  // As with the sub-list, a count beyond the room returns false without marking the input bad.
  if (in->bad || s->signal_count > REC27_MAX_SIGNALS) return false;
  for (int j = 0; j < s->signal_count; ++j) {
    urec27_signal_t* g = &s->sig[j];
    get(in, &g->length), get(in, &g->type), get(in, &g->byte2), get(in, &g->strength);
    get(in, &g->range), get(in, &g->phase), get(in, &g->doppler), get(in, &g->lock);
    get(in, &g->flags);
    // The flags are the last of the 27 fixed bytes and decide whether a 28th follows. The stored
    // length byte is kept but not used to step to the next signal.
    if (g->flags & REC27_SIG_EXTENSION) get(in, &g->ext);
  }
  return !in->bad;
}

bool parse_rec27(urec_in_t* in, urec27_t* r) {
  get(in, &r->header_length), get(in, &r->week), get(in, &r->time), get(in, &r->clock);
  get(in, &r->sat_count), get(in, &r->flags);
  // The optional fields follow in this fixed order, so flags of 0x32 mean a 4-byte field3, then
  // field1, then the sub-list. If the flags could not be read they are 0 from the cleared copy and
  // nothing optional is tried.
  if (r->flags & REC27_HDR_FIELD3) get(in, &r->field3);
  if (r->flags & REC27_HDR_FIELD1) get(in, &r->field1);
  if ((r->flags & REC27_HDR_SUBLIST) && !parse_sublist(in, &r->sublist)) return false;
  if (in->bad || r->sat_count > REC27_MAX_SATS) return false;
  // Satellites vary in size with their signals, so each can only be found by parsing those before
  // it.
  for (int i = 0; i < r->sat_count; ++i)
    if (!parse_rec27_sat(in, &r->sat[i])) return false;
  return true;
}

bool parse_rec28_block(urec_in_t* in, urec28_block_t* b, bool with_word) {
  // The marker is set first and stays when the block has no word, which keeps an absent word
  // distinct from a stored 0.
  b->word = 0xFFFF;
  if (with_word) get(in, &b->word);
  return get(in, &b->dword) && get(in, b->value, 4);
}

bool parse_rec28(urec_in_t* in, urec28_t* r, uint16_t length) {
  // The sub-type is the first member of each layout in the union, so this one read also fills it
  // in the layout chosen below.
  if (!get(in, &r->sub_type)) return false;
  if (r->sub_type == 2) {
    urec28_glo_t* g = &r->glo;
    get(in, &g->slot), get(in, &g->word5), get(in, &g->dword7), get(in, &g->word11);
    get(in, &g->byte13), get(in, &g->byte14), get(in, &g->byte15), get(in, &g->dword16);
    return get(in, g->bytes20, 6) && get(in, g->value, 14);
  }
  if (r->sub_type == 3) {
    urec28_gal_t* g = &r->gal;
    get(in, &g->sv), get(in, &g->word5), get(in, &g->dword7), get(in, &g->word11);
    get(in, &g->dword13), get(in, g->value, 15), get(in, &g->byte137), get(in, &g->word138);
    get(in, &g->byte140);
    // Only the total length tells the two forms apart. Header and fixed fields take 142 bytes and
    // each block 36, which makes 214; a 2-byte word in both blocks makes it 218.
    const bool words = length == 218;
    return parse_rec28_block(in, &g->block[0], words) &&
           parse_rec28_block(in, &g->block[1], words);
  }
  if (r->sub_type == 4) {
    urec28_sub4_t* g = &r->sub4;
    get(in, &g->byte4), get(in, &g->byte5), get(in, &g->word6), get(in, &g->dword8);
    get(in, &g->word12), get(in, &g->dword14), get(in, g->value, 15), get(in, &g->byte138);
    get(in, &g->word139), get(in, &g->dword141), get(in, g->value2, 4), get(in, &g->byte177);
    return get(in, &g->value178) && get(in, &g->byte186);
  }
  // An unknown sub-type is refused, so parse_into leaves the slot as it was.
  return false;
}

// Group 3's optional parts, by bits 0 to 2 of its last byte, at their places in the room.
bool parse_rec29_group3(urec_in_t* in, urec29_t* r) {
  get(in, &r->group3_length), get(in, &r->group3_byte), get(in, &r->group3_value);
  get(in, &r->group3_byte2);
  // The parts are packed in the file but have fixed places here: byte 0, bytes 2 to 13 and bytes
  // 14 to 17. A last byte of 0x05 reads 1 + 4 bytes and leaves the middle part zero. They are read
  // as single bytes, so no swapping applies to them.
  if (r->group3_byte2 & 0x01) get(in, &r->group3_room[0]);
  if (r->group3_byte2 & 0x02) get(in, &r->group3_room[2], 12);
  if (r->group3_byte2 & 0x04) get(in, &r->group3_room[14], 4);
  return !in->bad;
}

bool parse_rec29(urec_in_t* in, urec29_t* r) {
  get(in, &r->group1_length), get(in, &r->word1), get(in, &r->time), get(in, &r->byte7);
  get(in, &r->count), get(in, &r->count2), get(in, &r->byte10), get(in, &r->flags);
  get(in, &r->byte12), get(in, &r->kind), get(in, &r->byte14);
  get(in, &r->group2_length), get(in, r->value, 6), get(in, &r->value7), get(in, &r->value8);
  get(in, &r->horizontal), get(in, r->value9_16, 8);
  // The result can be ignored because group 3 fails only by marking the input bad, which is tested
  // before the satellite list.
  if (r->kind >= 3 && r->kind <= 6) parse_rec29_group3(in, r);
  if (r->flags & 0x02) {
    get(in, &r->group4_length), get(in, r->group4_value, 2), get(in, &r->group4_byte);
  }
  // Here the result does matter, since a sub-list count above 7 is refused without marking the
  // input.
  if ((r->flags & 0x10) && !parse_sublist(in, &r->sublist)) return false;
  if (in->bad || r->count > REC29_MAX_SATS) return false;
  // The rows of sat lie end to end, so one read of 3 × count bytes fills them; count has just been
  // held to 32 rows.
  return get(in, &r->satlist_length) &&
         get(in, &r->sat[0][0], static_cast<uint16_t>(3 * r->count));
}

bool parse_rec31(urec_in_t* in, urec31_t* r) {
  get(in, &r->word3), get(in, &r->byte5), get(in, &r->count);
  // The count is a byte and data has 255 places, so no limit check is needed. If the count itself
  // could not be read, the bad flag makes this read fail too.
  return get(in, r->data, r->count);
}

bool parse_rec40(urec_in_t* in, urec40_t* r) {
  get(in, &r->word4), get(in, &r->dword6), get(in, &r->count);
  // Each item takes 9 bytes in the file, one for kind and eight for value, whatever padding the
  // structure has in memory.
  if (in->bad || r->count > REC40_MAX_ITEMS) return false;
  for (int i = 0; i < r->count; ++i) get(in, &r->item[i].kind), get(in, &r->item[i].value);
  return !in->bad;
}

template <class T>
bool parse_rec98_99(urec_in_t* in, T* r, uint8_t* first) {
  get(in, first), get(in, &r->word5), get(in, &r->dword7);
  // The data carry no count of their own; the record's length decides how many bytes there are, up
  // to 512 for type 98 and 4096 for type 99.
  return get_rest(in, r->data, sizeof r->data);
}

bool parse_rec101(urec_in_t* in, urec101_t* r) {
  return get(in, r->value, 5) && get(in, r->bytes, 2);
}

bool parse_rec102(urec_in_t* in, urec102_t* r) {
  get(in, r->value, 2), get(in, &r->count);
  if (in->bad || r->count > REC102_MAX_ENTRIES) return false;
  for (int i = 0; i < r->count; ++i) {
    urec102_entry_t* e = &r->entry[i];
    get(in, &e->byte0), get(in, &e->byte1), get(in, e->value, 4);
  }
  return !in->bad;
}

// Parses into a cleared copy and stores it only when the fields fit.
template <class T, class F>
bool parse_into(void* slot, urec_in_t* in, F parse) {
  T r;
  // Clearing first gives zeros to the optional fields and unused array places that the parser does
  // not reach, so nothing of the slot's previous record shows through.
  std::memset(&r, 0, sizeof r);
  if (!parse(in, &r)) return false;
  // The whole structure is copied as bytes, so T must stay a plain type without pointers to itself
  // or constructors that matter.
  std::memcpy(slot, &r, sizeof r);
  return true;
}

// Types held as compact images or byte strings: the rest of the record, within the room.
template <class T>
bool parse_bytes(urec_in_t* in, T* r) {
  // The structure is filled as one byte array, with its size as the limit: 252 bytes for the
  // verbatim records, for example.
  return get_rest(in, reinterpret_cast<uint8_t*>(r), sizeof *r);
}

bool parse_rec32(urec_in_t* in, urec32_t* r, uint8_t sub_type) {
  if (sub_type != 4) return get(in, &r->bytes[0]);  // 2 and 3: the sub-type alone
  return get_rest(in, r->bytes, sizeof r->bytes);
}

// These two only choose which member receives the first byte, the one place where the layouts of
// types 98 and 99 differ in name.
bool parse_rec98(urec_in_t* in, urec98_t* r) { return parse_rec98_99(in, r, &r->byte4); }
bool parse_rec99(urec_in_t* in, urec99_t* r) { return parse_rec98_99(in, r, &r->flag); }

// Picks the structure and parser for a type; the slot must point to that same structure, which
// holds as long as slot_of_type agrees with this switch. Parsers that read field by field do not
// ask for the record to end at their last field, so extra bytes are ignored.
bool parse_type(void* slot, uint8_t type, uint8_t sub_type, uint16_t length, urec_in_t* in) {
  switch (type) {
    case 0: return parse_into<urec0_t>(slot, in, parse_rec0);
    case 5: return parse_into<urec5_t>(slot, in, parse_bytes<urec5_t>);
    case 11: return parse_into<urec11_t>(slot, in, parse_rec11);
    case 12: return parse_into<urec12_t>(slot, in, parse_rec12);
    // These four types share one structure and one slot, so each replaces what the previous one
    // left there.
    case 14: case 22: case 23: case 24:
      return parse_into<urec_verbatim_t>(slot, in, parse_bytes<urec_verbatim_t>);
    case 15: return parse_into<urec15_t>(slot, in, parse_rec15);
    case 16: return parse_into<urec16_t>(slot, in, parse_bytes<urec16_t>);
    case 17: return parse_into<urec17_t>(slot, in, parse_rec17);
    case 19: return parse_into<urec19_t>(slot, in, parse_bytes<urec19_t>);
    case 20:
      return parse_into<urec20_t>(
          slot, in, [sub_type](urec_in_t* i, urec20_t* r) { return parse_rec20(i, r, sub_type); });
    case 21: return parse_into<urec21_t>(slot, in, parse_rec21);
    case 25: return parse_into<urec25_t>(slot, in, parse_rec25);
    case 26: return parse_into<urec26_t>(slot, in, parse_bytes<urec26_t>);
    case 27: return parse_into<urec27_t>(slot, in, parse_rec27);
    case 28:
      return parse_into<urec28_t>(
          slot, in, [length](urec_in_t* i, urec28_t* r) { return parse_rec28(i, r, length); });
    case 29: return parse_into<urec29_t>(slot, in, parse_rec29);
    // Sub-types from 4 up count as parsed without being read: the slot keeps its old content, but
    // the caller still stores the header.
    case 30: return sub_type >= 4 || parse_into<urec30_t>(slot, in, parse_bytes<urec30_t>);
    case 31: return parse_into<urec31_t>(slot, in, parse_rec31);
    case 32:
      return parse_into<urec32_t>(
          slot, in, [sub_type](urec_in_t* i, urec32_t* r) { return parse_rec32(i, r, sub_type); });
    case 40: return parse_into<urec40_t>(slot, in, parse_rec40);
    case 98: return parse_into<urec98_t>(slot, in, parse_rec98);
    case 99: return parse_into<urec99_t>(slot, in, parse_rec99);
    case 101: return parse_into<urec101_t>(slot, in, parse_rec101);
    case 102: return parse_into<urec102_t>(slot, in, parse_rec102);
    default: return false;
  }
}

// A type added here needs its case in parse_type too, with the structure its slot points to. The
// -1 marks types that have no slot.
int slot_of_type(uint8_t type) {
  switch (type) {
    case 0: return SLOT_REC0;
    case 5: return SLOT_REC5;
    case 11: return SLOT_REC11;
    case 12: return SLOT_REC12;
    case 14: case 22: case 23: case 24: return SLOT_VERBATIM;
    case 15: return SLOT_REC15;
    case 16: return SLOT_REC16;
    case 17: return SLOT_REC17;
    case 19: return SLOT_REC19;
    case 20: return SLOT_REC20;
    case 21: return SLOT_REC21;
    case 25: return SLOT_REC25;
    case 26: return SLOT_REC26;
    case 27: return SLOT_REC27;
    case 28: return SLOT_REC28;
    case 29: return SLOT_REC29;
    case 30: return SLOT_REC30;
    case 31: return SLOT_REC31;
    case 32: return SLOT_REC32;
    case 40: return SLOT_REC40;
    case 98: return SLOT_REC98;
    case 99: return SLOT_REC99;
    case 101: return SLOT_REC101;
    case 102: return SLOT_REC102;
    default: return -1;
  }
}

// Drops the record-27 blocks of the masked systems and the sub-list; rewrites the length.
void mask_rec27(urec_header_t* hdr, urec27_t* r, uint8_t system_mask) {
  // The flag and the stored group length are cleared together, so that neither still announces a
  // sub-list.
  r->flags &= static_cast<uint8_t>(~REC27_HDR_SUBLIST);
  std::memset(&r->sublist, 0, sizeof r->sublist);
  // The set bits of system_mask name systems to drop, while the filter is given the complement: a
  // mask of 0x04 is passed on as 0xFB.
  filter_rec27_systems(hdr, r, static_cast<uint8_t>(~system_mask));
}

}  // namespace

// Takes no buffer size, so rec must hold at least four bytes and as many as its header states.
// Returns 0 for a type without a slot, a null slot or fields that do not fit.
int32_t urec_parse_slots(void* const* slots, const uint8_t* rec, uint8_t system_mask) {
  const uint8_t type = rec[3];
  const int slot = slot_of_type(type);
  if (slot < 0 || !slots[slot]) return 0;
  const uint16_t length = urec_length(rec);
  // The input starts at byte 4, so a smaller length would put its end before its position.
  if (length < kHeader) return 0;
  urec_in_t in{rec, kHeader, length, false};
  if (!parse_type(slots[slot], type, rec[2], length, &in)) return 0;
  urec_header_t* hdr = static_cast<urec_header_t*>(slots[SLOT_HEADER]);
  // Slot 0 is written only after the fields were accepted; a refused record leaves the previous
  // header and structure together.
  if (hdr) std::memcpy(hdr, rec, kHeader);
  if (type == 27 && system_mask != 0)
    mask_rec27(hdr, static_cast<urec27_t*>(slots[slot]), system_mask);
  // This is the length of the record as read, taken before any masking, so it still tells a caller
  // how far to move in its input.
  return length;
}

int32_t urec_parse(j01_compress_t* ctx, const uint8_t* rec, uint8_t system_mask) {
  return urec_parse_slots(ctx->rec_slots, rec, system_mask);
}

int32_t urec_read_file(j01_compress_t* ctx, FILE* file, uint8_t system_mask, uint8_t* status) {
  uint8_t buf[URECFILE_BUFFER];
  uint16_t type;
  const int32_t length = urec_read(buf, sizeof buf, &type, file, status);
  // Both the skipped record and the end of the file pass through unchanged, with the status
  // urec_read set.
  if (length <= 0) return length;
  if (urec_parse(ctx, buf, system_mask) != 0) return length;
  // A result of 0 from the parser has two meanings, separated here. With a slot in place the
  // record was malformed and the status says so; an unknown type or a null slot is merely passed
  // over and keeps J01_OK.
  const int slot = slot_of_type(static_cast<uint8_t>(type));
  if (slot >= 0 && ctx->rec_slots[slot]) *status = J01_BAD_LENGTH;
  return 0;
}

int32_t compress_urec(j01_compress_t* ctx, const uint8_t* rec, uint8_t* err) {
  // The slots have to be filled before the dispatch, which is given only the context. A record
  // that yields nothing returns 0 here without err being written.
  if (urec_parse(ctx, rec, ctx->urec_system_mask) == 0) return 0;
  return compress_dispatch(ctx, err);
}
