/*
 * Runs scripted operations on bags of pointers and checks what each leaves behind: the count, the
 * elements in order, the allocated room and any assertion text on the console. A table row holds
 * the initial size, the operation and the expected results, and one loop builds a fresh bag for
 * each row, so rows do not affect each other. A separate test covers ownership: destroying a bag
 * must leave the objects its pointers lead to untouched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bag.h"
#include "tests/support/console_capture.h"

namespace {

// Only the addresses matter: elements are told apart by pointer and the ints are not read.
int items[200];
int* item(int i) { return &items[i]; }

struct BagCase {
  const char* name;
  int initialSize;
  std::function<void(CBag<int*>&)> act;
  std::vector<int*> expected;  // the elements afterwards, in order
  int expectedAlloc;
  const char* expectedReport;  // "" when no assertion may fire
};

void addItems(CBag<int*>& bag, int count) {
  for (int i = 0; i < count; ++i) bag.Add(item(i));
}

std::vector<int*> firstItems(int count) {
  std::vector<int*> out;
  for (int i = 0; i < count; ++i) out.push_back(item(i));
  return out;
}

// Stops before the line number, since reports are compared by their beginning. RemoveTail on an
// empty bag is expected to trip this same check.
const char kIndexReport[] = "Assertion failed: index >=0 && index<nUsed, file h/bag, line ";

}  // namespace

TEST(Bag, Cases) {
  const BagCase cases[] = {
      {"128 fit before the first growth", 128, [](CBag<int*>& b) { addItems(b, 128); },
       firstItems(128), 128, ""},
      {"the 129th add doubles the room", 128,
       [](CBag<int*>& b) {
         addItems(b, 128);
         EXPECT_EQ(b.Add(item(128)), 128);
       },
       firstItems(129), 256, ""},
      {"remove tail of an empty bag", 4, [](CBag<int*>& b) { b.RemoveTail(); }, {}, 4,
       kIndexReport},
      {"set size 3 on 5 regrows from 1", 8,
       [](CBag<int*>& b) {
         addItems(b, 5);
         // Shrinking does not keep the room of 8: doubling from 1 gives 1, 2, 4, and 4 is the
         // first that holds 3.
         b.SetSize(3, nullptr);
       },
       firstItems(3), 4, ""},
      {"set size 6 with a null fill", 2, [](CBag<int*>& b) { b.SetSize(6, nullptr); },
       std::vector<int*>(6, nullptr), 8, ""},
      {"remove head and at keep the order", 4,
       [](CBag<int*>& b) {
         addItems(b, 4);
         b.RemoveHead();
         // With the head gone the bag holds items 1, 2 and 3, so index 1 is item 2.
         b.RemoveAt(1);
       },
       {item(1), item(3)}, 4, ""},
      {"remove all keeps the room", 2,
       [](CBag<int*>& b) {
         addItems(b, 3);
         b.RemoveAll();
       },
       {}, 4, ""},
      {"index at the count is refused", 4,
       [](CBag<int*>& b) {
         addItems(b, 2);
         EXPECT_EQ(b.GetAt(2), nullptr);
         // This second refusal reports too, but only the start of the captured text is compared.
         EXPECT_EQ(b.ElementAt(-1), nullptr);
       },
       firstItems(2), 4, kIndexReport},
      {"initial size 0 is reported and made 1", 0, [](CBag<int*>& b) { b.Add(item(0)); },
       firstItems(1), 1, "Assertion failed: initialSize > 0, file h/bag, line "},
  };
  for (const BagCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede the bag, because the constructor itself reports an initial size of 0.
    ConsoleCapture capture;
    CBag<int*> bag(c.initialSize);
    c.act(bag);
    // Fatal on a mismatch, because the loop below uses the bag's count to index the expected
    // elements.
    ASSERT_EQ(bag.GetCount(), static_cast<int>(c.expected.size()));
    EXPECT_EQ(bag.size(), bag.GetCount());
    for (int i = 0; i < bag.GetCount(); ++i) EXPECT_EQ(bag[i], c.expected[i]) << i;
    EXPECT_EQ(bag.nAlloc, c.expectedAlloc);
    if (c.expectedReport[0] == '\0') EXPECT_EQ(capture.output(), "");
    else EXPECT_EQ(capture.output().rfind(c.expectedReport, 0), 0u) << capture.output();
  }
}

TEST(Bag, DestroyingABagOfPointersLeavesThePointeesAlive) {
  std::vector<int>* kept = new std::vector<int>{1, 2, 3};
  {
    // Room for one, so the second Add has to move the stored pointer to larger storage.
    CBag<std::vector<int>*> bag(1);
    bag.Add(kept);
    bag.Add(kept);  // grows while holding it
  }
  EXPECT_EQ(kept->size(), 3u);  // ASan reports a use after free if the bag freed it
  delete kept;
}
