// The plain-stream framer window: raw records cut out of a stream of (Huffman-coded) bytes, both
// pulled from a file (raw_reader.h) and pushed a byte at a time (frame_record).
#pragma once
#include <cstdint>

#include "rawdata/expand_context.h"

// Window primitives shared by the framers.
void framer_drop(rec_framer_t* fr, uint16_t count);  // drops bytes from the front
void framer_skip_to_stx(rec_framer_t* fr);            // drops bytes before the first STX
// Appends a byte, Huffman-decoded when huffman is 1 (up to 3 bytes); false when it completed the
// sync symbol, which adds nothing. The caller keeps 3 bytes of room.
bool framer_append(rec_framer_t* fr, uint8_t byte, int huffman);
// The length of the frame at the window's front (4 bytes held, STX first); 0 when it is unsound:
// 0, above 4096 or below the type's smallest frame.
uint16_t framer_front_length(const rec_framer_t* fr);
// True when the complete frame of len bytes at the front passes its checksum test (never tested
// for compressed types).
bool framer_front_sound(const rec_framer_t* fr, uint16_t len);

// Pushes one input byte. Returns the type of a record that the byte completed (copied to out with
// fill = its length), 0 while none is complete, or -1 with status 3 (bad length), 2 (checksum;
// only the STX is dropped) or 6 (sync symbol between records). The byte is always added to the
// window, and frames the window already holds whole are settled in the same call, so the window
// never holds more than 4098 bytes. A record of type 0 cannot be told from "none".
int frame_record(rec_framer_t* fr, uint8_t byte, uint8_t* status, int huffman, rec_buf_t* out);
