// J01 raw receiver-data library: the public headers in one include.
//
//   record_framing.h    raw record frame, rec_buf_t, status codes, big-endian field access
//   huffman.h           the static Huffman code of plain streams and Huffman blocks
//   library_control.h   lib_open / lib_close (counted), version and names
//   expand_context.h    the decoder context j01_expand_t and expand_init
//   container_format.h  block container layout and signatures
//   raw_reader.h        read_record and its stages; the byte-feed reader
//   record_framer.h     the push-style record framer frame_record
//   compress_context.h  the encoder context j01_compress_t, compress_init/record/finish
//   record_packers.h    the packers: unpacked structures to raw records
//   container_writer.h  write_block and the file header of the block container
#pragma once

#include "rawdata/compress_context.h"
#include "rawdata/container_format.h"
#include "rawdata/container_writer.h"
#include "rawdata/expand_context.h"
#include "rawdata/huffman.h"
#include "rawdata/library_control.h"
#include "rawdata/raw_reader.h"
#include "rawdata/record_framer.h"
#include "rawdata/record_framing.h"
#include "rawdata/record_packers.h"
