/*
 * Checks the version and name texts of the raw-data library, the counting of its opens and closes,
 * and the state that expand_init gives a reader context. The opens share one Huffman tree and
 * their count outlives a single test, so the second test first closes whatever is still open and
 * ends by opening the library again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "rawdata/expand_context.h"
#include "rawdata/huffman.h"
#include "rawdata/library_control.h"

TEST(LibraryControl, VersionAndNames) {
  uint8_t v[5] = {};
  lib_version(&v[0], &v[1], &v[2], &v[3], &v[4]);
  EXPECT_EQ(std::string(v, v + 5), std::string("\x08\x0B\x01\x08\x0B", 5));
  char text[32];
  // The result is the full text length, 13, even when the buffer is smaller; the 5-byte one keeps
  // four characters and the terminator.
  EXPECT_EQ(lib_version_text(text, sizeof text), 13);
  EXPECT_STREQ(text, "8.11 (BETA 1)");
  char tiny[5];
  EXPECT_EQ(lib_version_text(tiny, sizeof tiny), 13);  // cut, never overrun
  EXPECT_STREQ(tiny, "8.11");
  EXPECT_STREQ(lib_name(), "J01Lib");
  EXPECT_STREQ(lib_serial(), "0000000000");
}

TEST(LibraryControl, OpensAreCountedAndTheLastCloseReleasesTheTree) {
  while (lib_open_count() > 0) lib_close();
  huff_release();  // a tree another test opened directly
  EXPECT_EQ(lib_close(), 0);  // closing a closed library does nothing
  EXPECT_EQ(huff_root, nullptr);
  EXPECT_EQ(lib_open(), 0);
  const huff_node_t* root = huff_root;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(huff_count, 257u);
  // Two writers and a reader open; each closing leaves the others their tree.
  EXPECT_EQ(lib_open(), 0);
  EXPECT_EQ(lib_open(), 0);
  EXPECT_EQ(lib_open_count(), 3);
  // With the tree already in place huff_init reports false, and the node count stays at 257.
  EXPECT_FALSE(huff_init());
  lib_close();
  lib_close();
  EXPECT_EQ(huff_root, root);
  EXPECT_EQ(huff_count, 257u);
  EXPECT_EQ(lib_close(), 0);
  EXPECT_EQ(huff_root, nullptr);
  EXPECT_EQ(huff_count, 0u);
  EXPECT_EQ(lib_close(), 0);
  EXPECT_EQ(lib_open_count(), 0);
  EXPECT_EQ(huff_tree_root(), root) << "the tree itself is never freed";
  lib_open();
}

TEST(LibraryControl, ExpandInitSetsAFreshReader) {
  auto ctx = std::make_unique<j01_expand_t>();
  // The 0xA5 fill makes a field that expand_init leaves alone differ from the values expected
  // below; the zeroed memory of make_unique would hide a missing reset to 0.
  std::memset(ctx.get(), 0xA5, sizeof *ctx);
  lib_open();
  expand_init(ctx.get());
  for (void* slot : ctx->rec_slots) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(ctx->framer.fill, 0);
  EXPECT_EQ(ctx->framer.node, huff_root);
  EXPECT_EQ(ctx->raw_rec.fill, 0);
  EXPECT_EQ(ctx->work_rec.fill, 0);
  EXPECT_EQ(ctx->rec19_aux[43], 0);
  EXPECT_EQ(ctx->dopplerControl, 3);
  EXPECT_EQ(ctx->interval_pos, 0.0f);
  EXPECT_EQ(ctx->interval_obs, 0.0f);
  EXPECT_EQ(ctx->kept_pos + ctx->kept_obs, 0u);
  EXPECT_EQ(ctx->plain_mode, 1);
  EXPECT_EQ(ctx->expect_header, 1);
  EXPECT_EQ(ctx->compatible, 1);
  EXPECT_EQ(ctx->block_format, BLOCK_NONE);
  EXPECT_EQ(ctx->block_fill + ctx->block_cursor + ctx->feed_fill + ctx->feed_cursor, 0u);
}
