// The static Huffman code of plain raw streams and Huffman container blocks: 257 symbols, the
// 256 byte values and the sync symbol 256. Reader and writer build the same tree from the same
// weights with the same tie-breaks; the code is not transmitted.
//
// The tree is built once per process into static storage and never freed, so a decoder's node
// pointer stays valid whatever lib_open/lib_close do. huff_init/huff_release keep their visible
// bookkeeping (huff_root, huff_count, the bit counters) on top of that one tree.
#pragma once
#include <cstdint>

constexpr uint16_t HUFF_SYMBOLS = 257;
constexpr uint16_t HUFF_SYNC = 256;

struct huff_node_t {
  uint16_t symbol;  // 0 in merged nodes
  uint32_t weight;
  huff_node_t* one;   // child taken on bit 1
  huff_node_t* zero;  // child taken on bit 0
  huff_node_t* parent;
  huff_node_t* next;  // node list while building
  huff_node_t* prev;
};

struct huff_entry_t {
  huff_node_t* leaf;
  uint16_t symbol;
  uint32_t weight;
  uint8_t length;  // code length in bits
  uint16_t code;   // right-aligned, first transmitted bit most significant
};

// Encoder state, one per encoder context.
struct huff_bitbuf_t {
  uint8_t held;  // 0 to 7
  uint8_t bits;  // the held bits in the low end
};

extern const uint32_t huff_weights[HUFF_SYMBOLS];  // sum 12127276
extern huff_entry_t huff_table[HUFF_SYMBOLS];      // indexed by symbol; filled by the first build
extern uint32_t huff_count;                        // 257 while the tree is open, else 0
extern huff_node_t* huff_root;                     // null while the tree is released
extern uint32_t huff_bits_in, huff_bits_out;       // encoder statistics since huff_init

// Opens the tree (built on first use) unless it is open; true when it opened it.
bool huff_init();
// Closes the tree and clears huff_root, huff_count and the bit counters; true when it was open.
// The nodes stay valid: nothing that still holds a node pointer can be left dangling.
bool huff_release();
// The tree's root, built on first use; valid whether or not the tree is open.
const huff_node_t* huff_tree_root();

// Codes one symbol (flush 0), or with flush 1 emits the held bits padded with zeros (the symbol is
// then ignored). Bytes go to out (null: counted only); returns the number of bytes emitted.
int huff_encode_symbol(huff_bitbuf_t* buf, uint16_t symbol, uint8_t* out, int flush);
// Codes count bytes as their symbols into out (null: counted only); returns the bytes emitted.
uint32_t huff_encode_buffer(huff_bitbuf_t* buf, const uint8_t* in, uint8_t* out, uint16_t count);
// Feeds one coded byte; decoded symbols go to out (room for 3, all of which may be written).
// Returns their number, or -1 when the byte completed the sync symbol (its remaining bits are
// dropped). reset != 0 only sets the node to the root. A null node starts at the root.
int huff_decode_byte(const huff_node_t** node, uint8_t byte, uint8_t* out, int reset);
// Moves to the child for bit unless it is a leaf; true with that leaf's symbol when it is.
bool huff_step(const huff_node_t** node, int bit, uint16_t* symbol);

// Debugging printers through the console: each leaf's code from a list node on, and the
// statistics of the bit counters.
void huff_print_codes(const huff_node_t* node);
void huff_print_stats();
