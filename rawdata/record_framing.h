// J01 raw records: the frame, the record buffer, the status codes, big-endian field readers and
// writers, big-endian integer arithmetic for the codecs, and the library's assertion hook.
//
// A raw record of length L (STX to ETX inclusive):
//   0 STX | 1 LEN | 2 TYPE | [3 LENHI] | payload | L-3 CHK (big-endian) | L-1 ETX
// LEN holds L mod 256 (L - 256 for types 74 to 77); LENHI, present only for the two-byte-length
// types, holds L / 256. CHK is the sum of bytes 0 to L-4 modulo 65536.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Constants and types

constexpr uint8_t REC_STX = 0x02;
constexpr uint8_t REC_ETX = 0x03;
constexpr uint16_t REC_MAX_LEN = 4096;  // readers accept 1 <= L <= 4096

// Status codes: every operation that can fail first sets its 8-bit status to J01_OK, then to one
// of these on failure. Code 4 is not used.
enum : uint8_t {
  J01_OK = 0,
  J01_EOF = 1,            // end of file before a record or block began
  J01_BAD_CHECKSUM = 2,   // CHK differs from the sum of the record's bytes
  J01_BAD_LENGTH = 3,     // bad length or format (record, block or header block)
  J01_NO_ETX = 5,         // the record's last byte is not ETX
  J01_SYNC = 6,           // Huffman sync symbol met between records; reading goes on
  J01_BAD_TYPE = 7,       // unknown block type, or a compressed record its codec cannot expand
  J01_BZIP2_FAILED = 8,   // bzip2 block undecodable and no later block found; bzip2 compression
  J01_NEWER_READER = 9,   // the last header block asks for a newer reader
  J01_ZLIB_FAILED = 10,   // zlib block undecodable; zlib compression
  J01_BAD_MODE = 11,      // unknown compress_mode
};

// Record buffer: the put_* writers append at fill and advance it; get_* read at explicit offsets.
struct rec_buf_t {
  uint8_t data[REC_MAX_LEN];
  uint16_t fill;
};

// Library-wide: 1 means floats are stored little-endian on this host, so the float and double
// accessors reverse byte order. Set to 1 and never changed.
extern uint8_t swap_bytes;
bool byte_swap_needed();  // swap_bytes == 1

// ---------------------------------------------------------------------------------------------
// Field readers (any byte array; offsets from the start of the record)

uint8_t get_u8(const uint8_t* buf, uint16_t off);
// n bytes (0 to 4, larger n is taken as 4) big-endian as an unsigned value; n = 0 gives 0.
uint32_t get_be_uint(const uint8_t* buf, uint16_t off, uint8_t n);
float get_be_float(const uint8_t* buf, uint16_t off);    // big-endian IEEE single
double get_be_double(const uint8_t* buf, uint16_t off);  // big-endian IEEE double
// The n-byte (0 to 7) big-endian integer times 2^e; is_signed = 1 reads it as two's complement.
double get_scaled(const uint8_t* buf, uint16_t off, uint8_t n, int8_t e, uint8_t is_signed);
void get_bytes(uint8_t* dst, const uint8_t* buf, uint16_t off, uint8_t n);  // plain copy

// ---------------------------------------------------------------------------------------------
// Field writers: append to rec->data at rec->fill and advance fill by the width. A field that
// would not fit in the 4096-byte buffer is not written (fill unchanged; lib_assert is told).
// Scaled writers take the positive exponent e and write R(x * 2^e), R rounding half away from
// zero into a 64-bit integer (NaN gives 0, out-of-range values saturate); values wrap to width.

void put_u8(rec_buf_t* rec, uint8_t v);
void put_bytes(rec_buf_t* rec, const void* src, uint16_t count);
void put_u16(rec_buf_t* rec, uint32_t v);  // low 16 bits, big-endian
void put_u24(rec_buf_t* rec, uint32_t v);  // low 24 bits, big-endian
void put_u32(rec_buf_t* rec, uint32_t v);  // big-endian
void put_u32b(rec_buf_t* rec, uint32_t v);  // the same operation as put_u32
void put_u64(rec_buf_t* rec, double v);     // the IEEE bytes of v, big-endian
void put_scaled8(rec_buf_t* rec, double x, uint8_t e);
void put_scaled16(rec_buf_t* rec, double x, uint8_t e);
void put_scaled24(rec_buf_t* rec, double x, uint8_t e);
void put_scaled32(rec_buf_t* rec, double x, uint8_t e);
// floor(x * 2^e + 0.5) in 6 bytes.
void put_scaled48(rec_buf_t* rec, double x, uint8_t e);
// As put_scaled32; returns the rounding remainder (y - R(y)) * 256, rounded, at most 127.
int8_t put_scaled32_rest(rec_buf_t* rec, double x, uint8_t e);
// R(x * 2^e) in the fewest bytes (at least min_width) that keep its sign; returns the width.
// Values that would need 8 bytes saturate to the 7-byte range, so the width read back fits.
uint8_t put_scaled_var(rec_buf_t* rec, double x, uint8_t e, uint8_t min_width);

// Round half away from zero into a 64-bit integer; NaN gives 0, out-of-range values saturate.
int64_t round_half_away(double y);

// ---------------------------------------------------------------------------------------------
// Big-endian integers of n bytes (n up to 255), most significant byte first

uint8_t be_add(uint8_t* a, const uint8_t* b, uint8_t n);  // a += b; returns the carry out
uint8_t be_sub(uint8_t* a, const uint8_t* b, uint8_t n);  // a -= b; returns 1 on borrow
int16_t be_cmp(const uint8_t* a, const uint8_t* b, uint8_t n);  // first a[i] - b[i] != 0, or 0
// Bytes after the leading zero bytes (0 when all are zero); one more when flag = 1 and the first
// non-zero byte has its top bit set (room for the sign).
uint8_t be_sig_bytes(const uint8_t* a, uint8_t n, uint8_t flag);
void be_shr(uint8_t* a, uint8_t k, uint8_t n);  // arithmetic shift right by k (0 to 8) bits
// out := 2 * cur - last modulo 256^n.
void be_predict(const uint8_t* last, const uint8_t* cur, uint8_t* out, uint8_t n);

// ---------------------------------------------------------------------------------------------
// Frame operations

bool checksum16(uint16_t* out, const uint8_t* bytes, uint16_t count);  // *out := sum; true
uint16_t record_sum16(const uint8_t* bytes, uint16_t count);           // the same sum, returned
bool is_compressed_type(uint8_t type);  // payload made by a record codec; CHK never tested
bool is_two_byte_length_type(uint8_t type);  // LENHI present: 27 29 36-39 56 57 98 99
bool is_long17_type(uint8_t type);           // 74 to 77: LEN holds L - 256
// Completes a length that starts as LEN: +256 for types 74 to 77, + high (byte 3 * 256) for the
// two-byte-length types.
void record_length(uint8_t type, uint16_t* len, uint16_t high);
// The length of the frame at bytes[0] (needs its first 4 bytes) by the rules above.
uint16_t record_frame_length(const uint8_t* frame);
// Writes L into byte 1 (and byte 3 for the two-byte-length types); byte 3 is otherwise untouched.
void set_record_length(uint8_t type, uint16_t len, uint8_t* byte1, uint8_t* byte3);
uint8_t record_header_size(uint8_t type);  // 4 with LENHI, else 3
// Smallest sound frame of the type: the header, plus CHK and ETX for a non-compressed type.
uint16_t record_min_length(uint8_t type);
// True when the big-endian value at len-3 equals the sum of bytes 0 to len-4 (false for len < 4).
bool record_checksum_ok(const uint8_t* frame, uint16_t len);
// The plain reader's test of a whole frame: the checksum, not tested for compressed types.
bool record_frame_sound(const uint8_t* frame, uint16_t len);

// Copies n bytes reversed for n = 2, 4, 8 (swap_copy2/4/8), otherwise unchanged.
void swap_copy(void* dst, const void* src, uint8_t n);
void* swap_copy_ret(void* dst, const void* src, uint8_t n);  // the same, returning dst
void swap_copy2(void* dst, const void* src);
void swap_copy4(void* dst, const void* src);
void swap_copy8(void* dst, const void* src);

// Called at the library's internal consistency points; execution goes on whatever the value.
void lib_assert(bool truth);
