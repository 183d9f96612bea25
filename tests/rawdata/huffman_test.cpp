/*
 * Checks the Huffman code table against a separately built reference, then checks encoding and
 * decoding on top of it. The encoder collects bits in a caller's buffer and emits whole bytes
 * until a flush, while the decoder keeps its place as a tree node between bytes. Table, tree and
 * bit counters are global and nothing here releases them after a test, so a test that needs fresh
 * counters closes and reopens the code itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/huffman.h"
#include "tests/support/console_capture.h"
#include "tests/support/raw_record_builder.h"

namespace {

// A second, independent build of the code: a vector kept sorted with a lower-bound insertion of
// each merged node (it goes before every node of equal weight), codes assigned top-down.
struct RefNode {
  uint64_t weight;
  int symbol;  // -1 for merged nodes
  // Children are indices into the node vector, not pointers, because adding nodes may move its
  // storage. Leaves keep -1.
  int one = -1, zero = -1;
};

struct RefCode {
  int length = 0;
  std::string bits;
};

std::vector<RefCode> referenceCodes() {
  std::vector<RefNode> nodes;
  std::vector<int> order;
  // Leaves go in from 256 down to 0 and the sort is stable, so among equal weights the higher
  // symbol comes first. This order decides which codes come out, not just how long they are.
  for (int s = 256; s >= 0; --s) {
    nodes.push_back({huff_weights[s], s});
    order.push_back(static_cast<int>(nodes.size()) - 1);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return nodes[a].weight < nodes[b].weight; });
  while (order.size() > 1) {
    // The two lightest nodes are joined; the first takes the 1 branch and the second the 0 branch.
    // Swapping them would keep the lengths but change the bits.
    const int a = order[0], b = order[1];
    order.erase(order.begin(), order.begin() + 2);
    nodes.push_back({nodes[a].weight + nodes[b].weight, -1, a, b});
    const int m = static_cast<int>(nodes.size()) - 1;
    // Looks for the first node that is not lighter: a merged weight of 5 entering 3, 5, 8 goes
    // before the existing 5.
    auto at = std::find_if(order.begin(), order.end(),
                           [&](int n) { return nodes[n].weight >= nodes[m].weight; });
    order.insert(at, m);
  }
  std::vector<RefCode> codes(257);
  // Walks down from the one node left, adding a character per branch, so each string reads from
  // root to leaf.
  std::vector<std::pair<int, std::string>> stack = {{order[0], ""}};
  while (!stack.empty()) {
    auto [n, bits] = stack.back();
    stack.pop_back();
    if (nodes[n].symbol >= 0) {
      codes[nodes[n].symbol] = {static_cast<int>(bits.size()), bits};
      continue;
    }
    stack.push_back({nodes[n].one, bits + "1"});
    stack.push_back({nodes[n].zero, bits + "0"});
  }
  return codes;
}

std::string codeBits(uint16_t symbol) {
  const huff_entry_t& e = huff_table[symbol];
  std::string bits;
  // The highest used bit comes first: symbol 0 has length 3 and code 4, which gives "100".
  for (int i = e.length - 1; i >= 0; --i) bits += (e.code >> i & 1) ? '1' : '0';
  return bits;
}

Bytes encode(const Bytes& in, bool sync) {
  huff_bitbuf_t buf{0, 0};
  // Codes have at most 11 bits, so two bytes per symbol are enough, and the spare eight cover the
  // sync symbol and the flush. The input length is cast to 16 bits, so callers must stay at or
  // below 65535 bytes.
  Bytes out(in.size() * 2 + 8);
  uint32_t n = huff_encode_buffer(&buf, in.data(), out.data(), static_cast<uint16_t>(in.size()));
  if (sync) n += static_cast<uint32_t>(huff_encode_symbol(&buf, HUFF_SYNC, out.data() + n, 0));
  // The last argument 1 asks for a flush of the bits still held; the symbol 0 passed with it is
  // not coded.
  n += static_cast<uint32_t>(huff_encode_symbol(&buf, 0, out.data() + n, 1));
  out.resize(n);
  return out;
}

class Huffman : public ::testing::Test {
 protected:
  void SetUp() override { huff_init(); }
};

}  // namespace

TEST_F(Huffman, EveryCodeMatchesAnIndependentBuild) {
  const std::vector<RefCode> ref = referenceCodes();
  for (uint16_t s = 0; s < HUFF_SYMBOLS; ++s) {
    EXPECT_EQ(huff_table[s].symbol, s);
    EXPECT_EQ(huff_table[s].weight, huff_weights[s]);
    EXPECT_EQ(codeBits(s), ref[s].bits) << "symbol " << s;
  }
}

TEST_F(Huffman, CodeIsCompletePrefixFreeAndHasThePublishedShape) {
  uint64_t weights = 0, kraft = 0;  // Kraft sum in units of 2^-11
  int histogram[12] = {};
  for (uint16_t s = 0; s < HUFF_SYMBOLS; ++s) {
    weights += huff_weights[s];
    const int len = huff_table[s].length;
    ASSERT_GE(len, 3);
    ASSERT_LE(len, 11);
    // A 3-bit code adds 256 and an 11-bit code adds 1. The length checks above come first because
    // they keep both this shift and the histogram index in range.
    kraft += 1u << (11 - len);
    ++histogram[len];
  }
  EXPECT_EQ(weights, 12127276u);
  EXPECT_EQ(kraft, 2048u);  // a full binary tree
  const int expected[12] = {0, 0, 0, 1, 1, 4, 7, 19, 47, 75, 101, 2};
  for (int len = 0; len < 12; ++len) EXPECT_EQ(histogram[len], expected[len]) << len << " bits";
  for (uint16_t a = 0; a < HUFF_SYMBOLS; ++a)
    for (uint16_t b = 0; b < HUFF_SYMBOLS; ++b)
      if (a != b) {
        // rfind with position 0 can match only at the start, so a result of 0 would mean that a's
        // code begins b's.
        ASSERT_NE(codeBits(b).rfind(codeBits(a), 0), 0u) << a << " prefixes " << b;
      }

  const struct {
    uint16_t symbol;
    const char* bits;
  } checks[] = {{0, "100"}, {34, "0100"}, {32, "00010"}, {255, "00111"}, {1, "000110"},
                {256, "10111001111"}};
  for (const auto& c : checks) EXPECT_EQ(codeBits(c.symbol), c.bits) << c.symbol;
  EXPECT_EQ(huff_table[234].length, 11);
}

TEST_F(Huffman, EncodesTheWorkedExampleAndCountsBits) {
  // Reopening sets the bit counters back to zero, so they cover just the three letters: 24 bits in
  // and 27 out, a ratio of (24 - 27) / 24 = -0.125.
  huff_release();
  huff_init();
  EXPECT_EQ(encode(hexBytes("61 62 63"), false), hexBytes("72 81 6B A0"));
  EXPECT_EQ(huff_bits_in, 24u);
  EXPECT_EQ(huff_bits_out, 27u);
  ConsoleCapture console;
  huff_print_stats();
  EXPECT_EQ(console.output(),
            "Total Uncompressed Bits = 24\nTotal Compressed Bits   = 27\nCompression Ratio       = -0.125\n");

  console.clear();
  // The printed codes are the reverse of the table's: symbol 0 is 100 there and 001 here.
  huff_print_codes(huff_root);  // each leaf's code from the leaf up to the root
  const std::string& text = console.output();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 257);
  EXPECT_NE(text.find("Value = 0, Weight = 1515815, CodeWord = 001, # Bits = 3\n"), std::string::npos);
  EXPECT_NE(text.find("Value = 256, Weight = 1, CodeWord = 11110011101, # Bits = 11\n"), std::string::npos);

  // Five bits held, then the 11-bit sync symbol: exactly two bytes, nothing left to flush.
  huff_bitbuf_t buf{0, 0};
  uint8_t out[4];
  EXPECT_EQ(huff_encode_symbol(&buf, 32, out, 0), 0);
  EXPECT_EQ(buf.held, 5);
  EXPECT_EQ(huff_encode_symbol(&buf, HUFF_SYNC, out, 0), 2);
  EXPECT_EQ(huff_encode_symbol(&buf, 0, out, 1), 0);
  EXPECT_EQ(huff_encode_symbol(&buf, 0, nullptr, 0), 0);  // counted, not stored
  EXPECT_EQ(huff_encode_symbol(&buf, 300, out, 0), 0);     // no such symbol
  // The three bits are the code of symbol 0 from the call without an output pointer; symbol 300
  // added none.
  EXPECT_EQ(buf.held, 3);
}

TEST_F(Huffman, DecodesWhatItEncodesAcrossSyncSymbols) {
  Bytes data(5000);
  uint32_t x = 7;
  for (auto& b : data) x = x * 1103515245u + 12345u, b = static_cast<uint8_t>(x >> 24);
  const Bytes first(data.begin(), data.begin() + 3000), second(data.begin() + 3000, data.end());
  Bytes coded = encode(first, true);
  // Encoded with its own empty bit buffer, so it starts on a byte boundary, just where the decoder
  // resumes at the root after a sync.
  const Bytes more = encode(second, true);
  coded.insert(coded.end(), more.begin(), more.end());

  const huff_node_t* node = nullptr;
  // With 1 as the last argument the call only puts the node at the root; nothing is decoded, so no
  // output is needed.
  huff_decode_byte(&node, 0, nullptr, 1);
  EXPECT_EQ(node, huff_root);
  Bytes decoded;
  int syncs = 0;
  for (uint8_t byte : coded) {
    // Three symbols are the most one byte can finish: one bit may end a code begun earlier, and
    // the other seven hold two 3-bit codes.
    uint8_t out[3];
    const int n = huff_decode_byte(&node, byte, out, 0);
    // No data symbol is lost with the negative result: the sync code has 11 bits, so it starts in
    // an earlier byte than the one that completes it.
    if (n < 0) {
      ++syncs;
      EXPECT_EQ(node, huff_root);
      continue;
    }
    ASSERT_LE(n, 3);
    decoded.insert(decoded.end(), out, out + n);
  }
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(decoded, data);
}

TEST_F(Huffman, SyncEndsTheByteAfterSymbolsDecodedBeforeIt) {
  // Symbol 0 (100) then the sync symbol in the same bytes: 100 10111001111 and padding.
  huff_bitbuf_t buf{0, 0};
  uint8_t coded[4];
  int n = huff_encode_symbol(&buf, 0, coded, 0);
  n += huff_encode_symbol(&buf, HUFF_SYNC, coded + n, 0);
  n += huff_encode_symbol(&buf, 0, coded + n, 1);
  ASSERT_EQ(n, 2);
  const huff_node_t* node = nullptr;
  uint8_t out[3];
  EXPECT_EQ(huff_decode_byte(&node, coded[0], out, 0), 1);
  EXPECT_EQ(out[0], 0);
  // The second byte holds the last six sync bits and two padding bits, which are dropped because
  // decoding restarts at the root.
  EXPECT_EQ(huff_decode_byte(&node, coded[1], out, 0), -1);
  EXPECT_EQ(node, huff_tree_root());
}

TEST_F(Huffman, OpenAndReleaseKeepOneTreeThatNeverMoves) {
  const huff_node_t* root = huff_tree_root();
  EXPECT_FALSE(huff_init());  // already open
  EXPECT_EQ(huff_count, 257u);
  EXPECT_TRUE(huff_release());
  EXPECT_EQ(huff_root, nullptr);
  EXPECT_EQ(huff_count, 0u);
  EXPECT_FALSE(huff_release());
  // A decoder that kept a node across the release still decodes.
  const huff_node_t* node = root;
  uint8_t out[3];
  EXPECT_EQ(huff_decode_byte(&node, 0x92, out, 0), 2);  // 100 100 10...: two zeros
  EXPECT_TRUE(huff_init());
  EXPECT_EQ(huff_root, root);
}

TEST_F(Huffman, ByteDecoderAgreesWithTheBitWalkAtEveryNode) {
  std::vector<const huff_node_t*> internal, todo = {huff_tree_root()};
  while (!todo.empty()) {
    const huff_node_t* n = todo.back();
    todo.pop_back();
    // A node without a one child is a leaf. A full tree with 257 leaves has 256 inner nodes, which
    // the assertion after the loop confirms.
    if (!n->one) continue;
    internal.push_back(n);
    todo.push_back(n->one);
    todo.push_back(n->zero);
  }
  ASSERT_EQ(internal.size(), 256u);
  for (const huff_node_t* start : internal) {
    for (int byte = 0; byte < 256; ++byte) {
      // The bit walk: huff_step down from the node, back to the root at each leaf.
      const huff_node_t* walk = start;
      Bytes want;
      bool sync = false;
      for (int bit = 7; bit >= 0 && !sync; --bit) {
        uint16_t symbol;
        if (!huff_step(&walk, byte >> bit & 1, &symbol)) continue;
        walk = huff_tree_root();
        if (symbol == HUFF_SYNC) sync = true;
        else want.push_back(static_cast<uint8_t>(symbol));
      }
      const huff_node_t* node = start;
      uint8_t out[3];
      const int n = huff_decode_byte(&node, static_cast<uint8_t>(byte), out, 0);
      ASSERT_EQ(n, sync ? -1 : static_cast<int>(want.size()));
      ASSERT_EQ(Bytes(out, out + want.size()), want);
      // The node left behind must agree too, since the next byte continues from it; correct
      // symbols alone would not reveal a wrong position.
      ASSERT_EQ(node, walk);
    }
  }
}
