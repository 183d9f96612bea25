// Unpacked records: the plain structures that expansion fills from raw records and the packers
// build raw records from, and the 4-byte header that describes them.
//
// The structures keep the field order and widths of the record formats. Their in-memory layout
// is the compiler's natural one; the unpacked lengths the library reports count the compact
// (unpadded) sizes below, which are also the sizes of these records in record files.
#pragma once
#include <array>
#include <cstdint>

// First slot of a context: 0x74, unpacked length low byte, high byte (types 12, 17, 27, 29,
// 98, 99) or sub-type (every other type), record type.
struct urec_header_t {
  uint8_t start;
  uint8_t len_lo;
  uint8_t len_hi;
  uint8_t type;
};

constexpr uint8_t URECHDR_START = 0x74;

// Slots of rec_slots, by the record types they receive.
enum urec_slot_t : uint8_t {
  SLOT_HEADER = 0,
  SLOT_VERBATIM = 1,  // 14, 22, 23, 24
  SLOT_REC0 = 2,
  SLOT_REC5 = 6,
  SLOT_REC11 = 12,
  SLOT_REC12 = 13,
  SLOT_REC15 = 14,
  SLOT_REC16 = 15,
  SLOT_REC17 = 16,
  SLOT_REC19 = 17,
  SLOT_REC20 = 18,
  SLOT_REC21 = 19,
  SLOT_REC25 = 20,
  SLOT_REC26 = 21,
  SLOT_REC27 = 22,
  SLOT_REC28 = 23,
  SLOT_REC29 = 24,
  SLOT_REC30 = 25,
  SLOT_REC31 = 26,
  SLOT_REC32 = 27,
  SLOT_REC40 = 28,
  SLOT_REC98 = 29,
  SLOT_REC99 = 30,
  SLOT_COUNT = 33
};

// Optional list of records 27 and 29: values are stored × 2^28 in the raw record.
constexpr int SUBLIST_MAX_ITEMS = 7;
struct urec_sublist_t {
  uint8_t group_length;  // 3 + 9 × count, 0 when absent
  uint8_t tag;
  uint8_t count;
  uint8_t id[8];
  double value[8];
};
constexpr uint16_t URECSZ_SUBLIST = 75;

// Record 11: position.
constexpr int REC11_MAX_SATS = 32;
struct urec11_t {
  double latitude;   // semicircles
  double longitude;  // semicircles
  double height;
  double value4;
  double value5;
  double quality;  // the smaller, the better
  double value7;
  double value8;
  double value9;
  uint32_t time;  // ms of week
  uint8_t position_type;
  uint8_t count;
  uint8_t list1[REC11_MAX_SATS];
  uint8_t list2[REC11_MAX_SATS];
};
constexpr uint16_t URECSZ_REC11_FIXED = 78;

// Record 15: ionosphere and UTC parameters; value[0..7] are the broadcast ionosphere
// coefficients alpha0..alpha3, beta0..beta3.
struct urec15_t {
  double value[14];
  uint8_t tail[8];
};
constexpr uint16_t URECSZ_REC15 = 120;

// Record 16: text, copied unchanged.
struct urec16_t {
  uint8_t text[250];
};

// Record 17: GPS observations. Bits of an entry's flags and status:
constexpr uint8_t REC17_L2_PRESENT = 0x01;
constexpr uint8_t REC17_L1_SLIP = 0x02;
constexpr uint8_t REC17_L2_SLIP = 0x04;      // an L2 slip together with REC17_L2_PRESENT
constexpr uint8_t REC17_L1_VALID = 0x10;     // L1 phase valid
constexpr uint8_t REC17_L1_OVERRIDE = 0x40;  // L1 indications count whatever the code type
constexpr uint8_t REC17_NOT_DERIVED = 0x80;  // status: Doppler not derived from the phase
constexpr int REC17_MAX_SATS = 24;
struct urec17_sat_t {
  uint8_t sv;
  uint8_t flags;   // bit 0 L2 present, bit 4 L1 phase valid, bit 1 L1 slip
  uint8_t status;  // low 4 bits from the record; bit 7 marks a Doppler not derived from phase
  uint8_t mark;    // 3
  uint16_t elevation;
  uint16_t azimuth;
  double l1_snr;
  double pseudorange;  // m
  double l1_phase;     // cycles
  double doppler;      // Hz
  double reserved;
  double l2_snr;
  double l2_phase;
  double l2_code_offset;
  double spare;
};
struct urec17_t {
  double time;   // ms of week
  double clock;  // ms
  uint8_t sat_count;
  urec17_sat_t sat[REC17_MAX_SATS];
};
constexpr uint16_t URECSZ_REC17_FIXED = 17;
constexpr uint16_t URECSZ_REC17_SAT_L1 = 48;
constexpr uint16_t URECSZ_REC17_SAT_L2 = 24;

// Record 27: multi-system observations. Bits of the header flags and of a signal's flags:
constexpr uint8_t REC27_HDR_FIELD3 = 0x02;
constexpr uint8_t REC27_HDR_FIELD1 = 0x10;
constexpr uint8_t REC27_HDR_SUBLIST = 0x20;
constexpr uint8_t REC27_SIG_DOPPLER = 0x04;
constexpr uint8_t REC27_SIG_LOCK_LOST = 0x08;
constexpr uint8_t REC27_SIG_HALF_CYCLE = 0x20;
constexpr uint8_t REC27_SIG_HALF_CYCLE_FIX = 0x40;
constexpr uint8_t REC27_SIG_EXTENSION = 0x80;
constexpr uint8_t REC27_EXT_RANGE_HIGH = 0x01;  // extension byte: a range high byte follows
constexpr int REC27_MAX_SATS = 32;
constexpr int REC27_MAX_SIGNALS = 6;
constexpr int REC27_RAW_MAX_SATS = 88;
struct urec27_signal_t {
  uint8_t length;  // 27, or 28 with the extension byte
  uint8_t type;    // band index of the carrier table
  uint8_t byte2;
  uint16_t strength;
  double range;    // m
  double phase;    // cycles
  float doppler;   // Hz
  uint8_t lock;
  uint8_t flags;   // bit 2 Doppler present, bit 3 lock lost, bit 7 extension byte present
  uint8_t ext;
};
struct urec27_sat_t {
  uint8_t length;  // 10
  uint8_t sv;
  uint8_t system;  // 2 is GLONASS
  uint8_t channel;
  uint8_t signal_count;
  uint16_t byte5;
  uint16_t byte6;
  uint8_t byte7;
  urec27_signal_t sig[REC27_MAX_SIGNALS];
};
struct urec27_t {
  uint8_t header_length;
  uint16_t week;
  double time;   // ms of week
  float clock;   // ms
  uint8_t sat_count;
  uint8_t flags;  // bit 1 3-byte field, bit 4 1-byte field, bit 5 sub-list
  float field3;
  uint8_t field1;
  urec_sublist_t sublist;
  urec27_sat_t sat[REC27_MAX_SATS];
};
constexpr uint16_t URECSZ_REC27_SAT_FIXED = 10;

// Record 21: GPS broadcast ephemeris; angles in semicircles, rates in semicircles per second.
struct urec21_t {
  uint8_t sv;
  uint8_t zero;
  uint16_t week;
  uint16_t iodc;
  uint8_t byte6;
  uint8_t iode;
  uint32_t t_trans;
  uint32_t toc;
  uint32_t toe;
  double tgd, af2, af1, af0, crs, delta_n, m0, cuc, e, cus, sqrt_a, cic, omega0, cis, i0, crc,
      omega, omega_dot, idot;
  uint32_t flags;  // bit 0 L2 P data flag, bits 1-2 codes on L2, bit 4 health
  uint8_t tail[10];
};
constexpr uint16_t URECSZ_REC21 = 186;

// Record 21's 19 doubles, tgd to idot, in record order (pointers to const for a const record).
template <typename Rec21>
auto rec21_doubles(Rec21& r) {
  return std::array<decltype(&r.tgd), 19>{&r.tgd, &r.af2,    &r.af1, &r.af0,   &r.crs,
                                          &r.delta_n, &r.m0, &r.cuc, &r.e,     &r.cus,
                                          &r.sqrt_a, &r.cic, &r.omega0, &r.cis, &r.i0,
                                          &r.crc, &r.omega, &r.omega_dot, &r.idot};
}

// Record 28, by sub-type: 2 GLONASS ephemeris, 3 Galileo ephemeris, 4.
struct urec28_glo_t {
  uint8_t sub_type;  // 2
  uint8_t slot;      // raw 4
  uint16_t word5;
  uint32_t dword7;
  uint16_t word11;
  uint8_t byte13, byte14, byte15;
  uint32_t dword16;
  uint8_t bytes20[6];
  double value[14];  // X, Xdot, Xddot, Y.., Z.., then tau (value[10]), gamma (value[11])
};
struct urec28_block_t {
  uint16_t word;  // 0xFFFF when the record does not carry it
  uint32_t dword;
  double value[4];
};
struct urec28_gal_t {
  uint8_t sub_type;  // 3
  uint8_t sv;        // raw 4
  uint16_t word5;
  uint32_t dword7;
  uint16_t word11;
  uint32_t dword13;
  double value[15];
  uint8_t byte137;
  uint16_t word138;
  uint8_t byte140;
  urec28_block_t block[2];
};
struct urec28_sub4_t {
  uint8_t sub_type;  // 4
  uint8_t byte4;
  uint8_t byte5;
  uint16_t word6;
  uint32_t dword8;
  uint16_t word12;
  uint32_t dword14;
  double value[15];
  uint8_t byte138;
  uint16_t word139;
  uint32_t dword141;
  double value2[4];
  uint8_t byte177;
  double value178;
  uint8_t byte186;
};
union urec28_t {
  uint8_t sub_type;
  urec28_glo_t glo;
  urec28_gal_t gal;
  urec28_sub4_t sub4;
};

// Record 29: block-structured position record.
constexpr int REC29_MAX_SATS = 32;
constexpr int REC29_RAW_MAX_SATS = 88;
struct urec29_t {
  uint8_t group1_length;  // 15
  uint16_t word1;
  uint32_t time;  // ms of week
  uint8_t byte7;
  uint8_t count;
  uint8_t count2;
  uint8_t byte10;
  uint8_t flags;  // bit 1 group 4, bit 4 sub-list
  uint8_t byte12;
  uint8_t kind;  // 3 to 6: group 3 present
  uint8_t byte14;
  uint8_t group2_length;  // 93
  double value[6];        // values 1 to 6
  float value7, value8;
  float horizontal;    // sqrt(value9² + value10²)
  float value9_16[8];  // values 9 to 16
  uint8_t group3_length;  // 7 or 0
  uint8_t group3_byte;
  float group3_value;
  uint8_t group3_byte2;
  uint8_t group3_room[18];
  uint8_t group4_length;  // 10 or 0
  float group4_value[2];
  uint8_t group4_byte;
  uint8_t group4_room[4];
  urec_sublist_t sublist;
  uint8_t satlist_length;  // 3n + 1
  uint8_t sat[REC29_MAX_SATS][3];
};

// ---- Records of configuration, tables and byte arrays ----

// Records 14, 22, 23, 24: the payload up to the checksum, unchanged.
struct urec_verbatim_t {
  uint8_t data[252];
};

// Records 5, 19, 26, 30 and 32 lay their fields out by sub-type. They are held as compact
// images: fields one after another, multi-byte values in host order, at the places the record
// layouts give.
struct urec5_t {
  uint8_t bytes[106];
};
struct urec19_t {
  uint8_t bytes[259];
};
struct urec26_t {
  uint8_t bytes[51];
};
struct urec30_t {
  uint8_t bytes[343];
};
struct urec32_t {
  uint8_t bytes[87];
};

// Record 12: tabular record of up to 49 entries.
constexpr int REC12_MAX_PAIRS = 48;
struct urec12_t {
  uint8_t n;
  uint8_t byte4;
  uint16_t word5;
  uint16_t word7;
  uint8_t byte9;
  uint8_t bytes10[7];
  uint16_t word17;
  double value19;
  double value[4];
  double value55;
  double pair[REC12_MAX_PAIRS][2];
};

// Record 25 (only from the compressed types 84 and 85).
struct urec25_t {
  uint32_t dword4;
  uint16_t word8;
  uint8_t byte10;
  uint8_t bytes11[28];
};

// Record 31.
struct urec31_t {
  uint16_t word3;
  uint8_t byte5;
  uint8_t count;
  uint8_t data[255];
};

// Record 40 (also from type 41).
constexpr int REC40_MAX_ITEMS = 20;
struct urec40_item_t {
  uint8_t kind;
  double value;
};
struct urec40_t {
  uint16_t word4;
  uint32_t dword6;
  uint8_t count;
  urec40_item_t item[REC40_MAX_ITEMS];
};

// Record 98.
struct urec98_t {
  uint8_t byte4;
  uint16_t word5;
  uint32_t dword7;
  uint8_t data[512];
};

// Record 99: data deflated in the record when flag is 1.
struct urec99_t {
  uint8_t flag;
  uint16_t word5;
  uint32_t dword7;
  uint8_t data[4096];
};

// Compact sizes, as counted in unpacked lengths and record files.
constexpr uint16_t URECSZ_REC27_FIXED = 97;
constexpr uint16_t URECSZ_REC27_SIGNAL = 28;
constexpr uint16_t URECSZ_REC29 = 319;
