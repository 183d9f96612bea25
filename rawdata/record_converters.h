// Conversions between unpacked records: position record 29 to record 11, multi-system
// observations (27) to GPS observations (17) and back, and a satellite-system filter of record 27.
// Each fills a urec_header_t for its result when one is given, so the result can go to the
// encoder like any unpacked record.
//
// Room: a source with more than the destination holds keeps the first entries that fit (record
// 11: 32 list entries, record 17: 24 satellites); counts beyond a source structure's own room
// (record 27: 32 blocks of 6 signals, record 17: 24 entries, record 29: 32 entries) are read as
// that room.
#pragma once
#include <cstdint>

#include "rawdata/unpacked_records.h"

// Record 29 to record 11: position in semicircles, clock terms in metres and L1 cycles per
// second, position type from the solution bytes, the satellites flagged in use as the lists.
// Returns 82 + 2n (n the count written); 0 when src or dst is null.
int16_t convert_rec29_to_rec11(urec_header_t* hdr, const urec29_t* src, urec11_t* dst);

// The GPS satellites (system 0) of a record 27 as a record 17. l2_choice selects the L2 signal:
// 0 the one of signal byte 2 = 2, 1 any other, 2 the first and else the second, 3 the reverse
// (any other value takes no L2). Returns the unpacked length (21 with no GPS satellite); 0 when
// src or dst is null.
int16_t convert_rec27_to_rec17(urec_header_t* hdr, const urec27_t* src, urec17_t* dst,
                               uint8_t l2_choice);

// A record 17 as a record 27 of the given GPS week: one L1 signal per satellite and an L2 signal
// where the entry has one. A satellite's lock bytes count its slips on each band (library-wide
// counters per satellite number, every number its own). Returns the unpacked length; 0 when src
// or dst is null.
int16_t convert_rec17_to_rec27(uint16_t week, urec_header_t* hdr, const urec17_t* src,
                               urec27_t* dst);

// Keeps, in order, the satellite blocks whose system s has bit (1 << s) set in mask, and
// rewrites the header's length (when hdr is not null). Returns the new unpacked length.
uint16_t filter_rec27_systems(urec_header_t* hdr, urec27_t* rec, uint8_t mask);

// Unpacked lengths as the structures' record-file forms count them.
uint16_t rec17_unpacked_length(const urec17_t* rec);
uint16_t rec27_unpacked_length(const urec27_t* rec);
