// Static Huffman tree: one deterministic build into static storage, then table-driven encoding
// and tree-walking decoding.
#include "rawdata/huffman.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/console.h"

// Indexed by symbol: the 256 byte values, then one extra symbol of weight 1. Changing a weight can
// change the codes, so data coded with the old table would no longer decode. No code may exceed 16
// bits, the width huff_make_codes stores.
const uint32_t huff_weights[HUFF_SYMBOLS] = {
    1515815, 241282, 400337, 386328, 187548, 74852, 83794, 126506,
    133977, 66051, 57172, 142794, 59457, 58406, 67332, 54038,
    65758, 54495, 72029, 57270, 52808, 52701, 44938, 42282,
    36101, 103419, 27786, 30895, 31097, 33340, 36110, 65250,
    483684, 37535, 840755, 156112, 92100, 58501, 54624, 38189,
    38148, 25178, 91797, 22714, 20314, 18825, 18698, 19699,
    145805, 17260, 18033, 18909, 20866, 17443, 19281, 18506,
    22113, 19906, 19280, 30858, 18130, 18163, 17638, 37031,
    154786, 17338, 101712, 16846, 30444, 17159, 17615, 21138,
    68709, 17040, 15272, 15878, 16448, 17467, 16608, 17580,
    83717, 17441, 16108, 16380, 16027, 16996, 17077, 18151,
    19685, 15030, 14718, 15676, 15051, 15298, 14948, 31936,
    53826, 23546, 32911, 21363, 14291, 13434, 55692, 21594,
    29185, 13325, 12344, 13144, 12754, 13863, 12396, 12946,
    44596, 13855, 13409, 12509, 12229, 11729, 11994, 12736,
    12269, 15160, 14369, 21426, 12666, 11759, 11742, 28967,
    94807, 80320, 54724, 63876, 52727, 50806, 121922, 58835,
    72122, 45937, 44144, 43163, 41795, 39933, 39158, 38281,
    53258, 35315, 33134, 37265, 29358, 31772, 28862, 31367,
    25198, 26645, 24447, 25876, 21268, 22360, 21147, 36912,
    29806, 19685, 18594, 20184, 16136, 16754, 16523, 17927,
    15259, 15369, 68458, 17399, 14701, 14624, 13957, 18510,
    23344, 16507, 14111, 15534, 13698, 13079, 13310, 84860,
    13452, 37645, 17685, 52930, 12851, 13049, 12853, 21813,
    59472, 13223, 13389, 12202, 11910, 12585, 12029, 11866,
    13153, 12267, 12528, 11366, 11484, 11863, 11096, 11711,
    17781, 12107, 11007, 11765, 11503, 11404, 11182, 11536,
    14909, 11300, 11518, 11571, 12147, 11722, 10871, 87646,
    18396, 11444, 10519, 10927, 11236, 11350, 10544, 11442,
    12400, 11489, 10212, 11277, 11565, 11763, 10622, 12232,
    16357, 34490, 10582, 13760, 20561, 14805, 11863, 13739,
    18073, 36431, 15534, 24556, 49215, 90589, 32972, 424505,
    1,
};

// Indexed by symbol and filled during the one build, so it must be read only after huff_tree_root
// has returned.
huff_entry_t huff_table[HUFF_SYMBOLS];
uint32_t huff_count = 0;
huff_node_t* huff_root = nullptr;
uint32_t huff_bits_in = 0, huff_bits_out = 0;

namespace {

// 257 leaves and 256 merged nodes; never freed, so decoders' node pointers cannot dangle.
huff_node_t node_pool[2 * HUFF_SYMBOLS - 1];
// Nodes are handed out in order, leaves first, so a leaf's index is its symbol and merged nodes
// start at 257. internal_index and the byte table depend on this.
unsigned pool_used = 0;
huff_node_t* huff_list = nullptr;
huff_node_t* tree_root = nullptr;
std::once_flag built;
// Lets later calls skip call_once.
std::atomic<bool> tree_ready{false};

huff_node_t* new_node(uint16_t symbol, uint32_t weight) {
  huff_node_t* n = &node_pool[pool_used++];
  *n = huff_node_t{symbol, weight, nullptr, nullptr, nullptr, nullptr, nullptr};
  return n;
}

// Pushing at the head reverses the symbol order, and the stable sort keeps it so for equal
// weights: symbols 88 and 161 both weigh 19685, and 161 comes first. The tie order shapes the
// tree, and so the codes.
void huff_list_push(huff_node_t* n) {
  n->prev = nullptr;
  n->next = huff_list;
  if (huff_list) huff_list->prev = n;
  huff_list = n;
}

// Leaves n's own links as they were; insert_before sets them anew.
void unlink_node(huff_node_t* n) {
  if (n->prev) n->prev->next = n->next;
  else huff_list = n->next;
  if (n->next) n->next->prev = n->prev;
}

void insert_before(huff_node_t* pos, huff_node_t* n) {
  n->next = pos;
  n->prev = pos->prev;
  if (pos->prev) pos->prev->next = n;
  else huff_list = n;
  pos->prev = n;
}

// Selection sort by ascending weight: the first node of least weight (strict comparison) moves
// in front of the current position. Moving rather than swapping keeps equal weights in order.
void huff_list_sort() {
  huff_node_t* pos = huff_list;
  while (pos) {
    huff_node_t* least = pos;
    for (huff_node_t* n = pos->next; n; n = n->next)
      if (n->weight < least->weight) least = n;
    if (least == pos) {
      pos = pos->next;
      continue;
    }
    // pos is not advanced, as it must still be compared with what follows it: 5 3 4 becomes 3 5 4,
    // then 3 4 5.
    unlink_node(least);
    insert_before(pos, least);
  }
}

// Merges the two lightest nodes until one is left. The merged node takes their place at the
// head, so after the stable sort it precedes every node of equal weight.
void huff_build_tree() {
  while (huff_list && huff_list->next) {
    huff_node_t* a = huff_list;
    huff_node_t* b = a->next;
    huff_node_t* m = new_node(0, a->weight + b->weight);
    // The lighter node takes bit 1, the other bit 0. Encoder and decoder both take their bits from
    // these links.
    m->one = a;
    m->zero = b;
    a->parent = b->parent = m;
    m->prev = nullptr;
    m->next = b->next;
    if (m->next) m->next->prev = m;
    huff_list = m;
    huff_list_sort();
  }
}

// The edge at the root is the first bit sent, so it ends up as the code's top bit.
void huff_make_codes() {
  for (huff_entry_t& e : huff_table) {
    e.length = 0;
    e.code = 0;
    // Climbs from leaf to root, filling bits from the lowest up: a path of one, one, zero from the
    // root yields 110 with length 3.
    for (const huff_node_t* n = e.leaf; n->parent; n = n->parent) {
      if (n == n->parent->one) e.code = static_cast<uint16_t>(e.code | 1u << e.length);
      ++e.length;
    }
  }
}

// Decoding a whole byte at once: for every internal node and input byte, the symbols completed
// (at most 3, since no code is shorter than 3 bits), whether the sync symbol ended the byte, and
// the node reached. Internal nodes are pool entries 257 to 512.
struct byte_step_t {
  uint8_t count;
  uint8_t sync;
  uint8_t symbols[3];
  uint8_t next;  // internal node index
};
byte_step_t byte_steps[HUFF_SYMBOLS - 1][256];

// Maps pool entries 257 to 512 to 0 to 255, which just fits a byte. A leaf has no valid index
// here.
uint8_t internal_index(const huff_node_t* n) {
  return static_cast<uint8_t>(n - node_pool - HUFF_SYMBOLS);
}

bool is_leaf(const huff_node_t* n) { return !n->one && !n->zero; }

void build_byte_steps() {
  for (unsigned i = 0; i < HUFF_SYMBOLS - 1; ++i) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      byte_step_t& step = byte_steps[i][byte];
      step = byte_step_t{0, 0, {0, 0, 0}, 0};
      const huff_node_t* node = &node_pool[HUFF_SYMBOLS + i];
      // The sync symbol ends the byte: its remaining bits are ignored and the next byte starts at
      // the root.
      for (int bit = 7; bit >= 0 && !step.sync; --bit) {
        const huff_node_t* child = (byte >> bit & 1) ? node->one : node->zero;
        if (!is_leaf(child)) {
          node = child;
          continue;
        }
        node = tree_root;
        if (child->symbol == HUFF_SYNC) step.sync = 1;
        else step.symbols[step.count++] = static_cast<uint8_t>(child->symbol);
      }
      step.next = internal_index(node);
    }
  }
}

// The order is fixed: codes need the finished parent links, and the byte table needs tree_root, to
// which it returns after every symbol.
void build_once() {
  for (uint16_t s = 0; s < HUFF_SYMBOLS; ++s) {
    huff_node_t* leaf = new_node(s, huff_weights[s]);
    huff_table[s] = huff_entry_t{leaf, s, huff_weights[s], 0, 0};
    huff_list_push(leaf);
  }
  huff_list_sort();
  huff_build_tree();
  tree_root = huff_list;
  huff_list = nullptr;
  huff_make_codes();
  build_byte_steps();
}

// Counts the byte even when out is null, so a caller can measure the coded size without a buffer.
uint8_t emit(uint8_t* out, uint32_t* count, uint8_t byte) {
  if (out) out[*count] = byte;
  ++*count;
  return byte;
}

}  // namespace

const huff_node_t* huff_tree_root() {
  // The acquire load pairs with the release store, so a thread that sees true also sees the
  // finished tree. Threads arriving earlier wait in call_once.
  if (!tree_ready.load(std::memory_order_acquire)) {
    std::call_once(built, build_once);
    tree_ready.store(true, std::memory_order_release);
  }
  return tree_root;
}

bool huff_init() {
  if (huff_root) return false;
  huff_root = const_cast<huff_node_t*>(huff_tree_root());
  huff_count = HUFF_SYMBOLS;
  huff_bits_in = huff_bits_out = 0;
  return true;
}

// Withdraws only the published root and the counters. The tree stays in static storage, so
// encoding and decoding still work afterwards.
bool huff_release() {
  if (!huff_root) return false;
  huff_root = nullptr;
  huff_count = 0;
  huff_bits_in = huff_bits_out = 0;
  return true;
}

// Between calls buf keeps 0 to 7 pending bits, counted by held. Bits above those may be stale, but
// the shifts push them out before a byte is emitted.
int huff_encode_symbol(huff_bitbuf_t* buf, uint16_t symbol, uint8_t* out, int flush) {
  uint32_t count = 0;
  if (flush) {
    // Pads with zeros on the right: pending 101 goes out as 10100000.
    if (buf->held) emit(out, &count, static_cast<uint8_t>(buf->bits << (8 - buf->held)));
    buf->held = 0;
    return static_cast<int>(count);
  }
  if (symbol >= HUFF_SYMBOLS) return 0;  // no such symbol: nothing to code
  huff_tree_root();
  const huff_entry_t& e = huff_table[symbol];
  huff_bits_in += 8;
  huff_bits_out += e.length;
  unsigned r = e.length;
  // Fills up and sends whole bytes, taking the code from its top: with 5 bits held and a 10-bit
  // code, 3 bits complete a byte and 7 stay pending.
  while (buf->held + r >= 8) {
    const unsigned room = 8u - buf->held;
    const unsigned take = (e.code >> (r - room)) & ((1u << room) - 1);
    emit(out, &count, static_cast<uint8_t>(buf->bits << room | take));
    buf->bits = 0;
    buf->held = 0;
    r -= room;
  }
  buf->bits = static_cast<uint8_t>(buf->bits << r | (e.code & ((1u << r) - 1)));
  buf->held = static_cast<uint8_t>(buf->held + r);
  return static_cast<int>(count);
}

// Does not flush: the last bits stay in buf, so successive buffers join into one stream, and the
// end needs a flushing huff_encode_symbol call. A null out only counts bytes, but still advances
// buf.
uint32_t huff_encode_buffer(huff_bitbuf_t* buf, const uint8_t* in, uint8_t* out, uint16_t count) {
  uint32_t written = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const int n = huff_encode_symbol(buf, in[i], out ? out + written : nullptr, 0);
    written += static_cast<uint32_t>(n);
  }
  return written;
}

// On a completed symbol the node is left unchanged, so the caller must return to the root itself.
// The node passed in must be an internal one.
bool huff_step(const huff_node_t** node, int bit, uint16_t* symbol) {
  const huff_node_t* child = bit ? (*node)->one : (*node)->zero;
  if (is_leaf(child)) {
    *symbol = child->symbol;
    return true;
  }
  *node = child;
  return false;
}

int huff_decode_byte(const huff_node_t** node, uint8_t byte, uint8_t* out, int reset) {
  const huff_node_t* root = huff_tree_root();
  // A null or leaf node cannot be indexed in the byte table, so decoding restarts at the root.
  if (reset || !*node || is_leaf(*node)) *node = root;
  if (reset) return 0;
  const byte_step_t& step = byte_steps[internal_index(*node)][byte];
  std::memcpy(out, step.symbols, 3);  // all 3 (out has room for them): no branch on the count
  *node = &node_pool[HUFF_SYMBOLS + step.next];
  return step.sync ? -1 : step.count;
}

void huff_print_codes(const huff_node_t* node) {
  if (!node) return;
  if (!is_leaf(node)) {
    huff_print_codes(node->one);
    huff_print_codes(node->zero);
    return;
  }
  consolePrintf("Value = %d, Weight = %lu, CodeWord = ", node->symbol,
                static_cast<unsigned long>(node->weight));
  int depth = 0;
  // Walking up from the leaf prints the bit that is sent last first.
  for (const huff_node_t* n = node; n->parent; n = n->parent, ++depth)
    consoleWrite(n == n->parent->one ? "1" : "0");
  consolePrintf(", # Bits = %d\n", depth);
}

void huff_print_stats() {
  consolePrintf("Total Uncompressed Bits = %lu\n", static_cast<unsigned long>(huff_bits_in));
  consolePrintf("Total Compressed Bits   = %lu\n", static_cast<unsigned long>(huff_bits_out));
  // This is the share saved: 800 bits in and 600 out print 0.25.
  consolePrintf("Compression Ratio       = %g\n",
                1.0 - static_cast<double>(huff_bits_out) / huff_bits_in);
}
