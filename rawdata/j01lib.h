// J01 raw receiver-data library: the public headers in one include.
//
//   record_framing.h   raw record frame, rec_buf_t, status codes, big-endian field access
//   huffman.h          the static Huffman code of plain streams and Huffman blocks
//   library_control.h  lib_open / lib_close (counted), version and names
//   expand_context.h   the decoder context j01_expand_t and expand_init
//   container_format.h block container layout and signatures
//   raw_reader.h       read_record and its stages; the byte-feed reader
//   record_framer.h    the push-style record framer frame_record
//   rec17_codec.h      record-17 codec (types 68 69 76 77); rec17b_codec.h its alternative (66 67
//                      74 75); rec11_codec.h (54 55); rec29_codec.h (56 57); rec25_codec.h (84
//                      85); rec40_codec.h (41); all but the alternative with an encoder entry
//   sublist_coder.h    the sub-list of records 27 and 29 and its coder
//   rec27_codec.h      the record-27 codec: compressed types 36 to 39
//   rinex_obs.h        RINEX 2.10 and Compact RINEX 1.0 observation epochs from record 27
//   rinex_nav.h        RINEX 2.10 GPS and GLONASS navigation records and their headers
//   compress_context.h the encoder context j01_compress_t, compress_init/record/finish
//   record_packers.h   the packers: unpacked structures to raw records
//   container_writer.h write_block and the file header of the block container
//   record_converters.h unpacked records 29 -> 11, 27 -> 17 -> 27, the record-27 system filter
//   urec_file_reader.h files of unpacked records into an encoder context (compress_urec)
//   stream_converter.h raw bytes in pieces -> RINEX text or a new container, through a callback
#pragma once

#include "rawdata/compress_context.h"
#include "rawdata/container_format.h"
#include "rawdata/container_writer.h"
#include "rawdata/expand_context.h"
#include "rawdata/huffman.h"
#include "rawdata/library_control.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_converters.h"
#include "rawdata/rec11_codec.h"
#include "rawdata/rec17_codec.h"
#include "rawdata/rec17b_codec.h"
#include "rawdata/rec25_codec.h"
#include "rawdata/rec27_codec.h"
#include "rawdata/rec29_codec.h"
#include "rawdata/rec40_codec.h"
#include "rawdata/record_framer.h"
#include "rawdata/record_framing.h"
#include "rawdata/rinex_nav.h"
#include "rawdata/rinex_obs.h"
#include "rawdata/record_packers.h"
#include "rawdata/stream_converter.h"
#include "rawdata/urec_file_reader.h"
