/*
 * Drives the epoch list through its calls and checks the links, the record count and the memory
 * behind it. The fixture installs an allocator that counts live blocks, fills them with garbage
 * and can be told to fail. Tests build lists with epochListOp and hang them on the global heads;
 * TearDown then calls freeEpochLists and expects no live block. Entries written by appendEntry
 * follow a pattern that holdsEntries checks later, so a lost or overwritten entry shows. The last
 * tests cover the satellite index that gives markUsedSatellites its slots.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "h/sat_index.h"
#include "processor/survey/epoch_store.h"

namespace {

// Counts live allocations and hands out memory full of garbage, so zeroing is visible.
int liveAllocations = 0;
int allocationsLeft = -1;  // -1: unlimited

// A positive allocationsLeft counts down to 0, from where each request returns null; -1 meets
// neither test and never runs out. The 0xAB fill makes a record that was not zeroed fail the
// checks for 0.
void* garbageAlloc(size_t size) {
  if (allocationsLeft == 0) return nullptr;
  if (allocationsLeft > 0) --allocationsLeft;
  void* p = std::malloc(size);
  std::memset(p, 0xAB, size);
  ++liveAllocations;
  return p;
}

void countedFree(void* p) {
  --liveAllocations;
  std::free(p);
}

class EpochStore : public ::testing::Test {
 protected:
  void SetUp() override {
    liveAllocations = 0;
    allocationsLeft = -1;
    setEpochAllocator(garbageAlloc, countedFree);
  }
  void TearDown() override {
    // The lists must go while the counting pair is still installed, since their blocks came from
    // garbageAlloc and liveAllocations falls only in countedFree.
    freeEpochLists();
    EXPECT_EQ(liveAllocations, 0);
    setEpochAllocator(nullptr, nullptr);
  }

  // A list with these times (ms); returns its head, sets the tail.
  static EpochRec* makeList(const std::vector<double>& times, EpochRec** tail) {
    EpochRec* head = nullptr;
    EpochRec* last = nullptr;
    for (double t : times) {
      last = epochListOp(last, 0);
      last->time = t;
      if (!head) head = last;
    }
    *tail = last;
    return head;
  }
};

// The second argument picks the action: 0 appends, 1 and -1 give the next and previous record, -2
// and -3 unlink the record and give its former next or previous.
TEST_F(EpochStore, AppendGivesAZeroedEnabledRecordLinkedAtTheTail) {
  EpochRec* first = epochListOp(nullptr, 0);
  ASSERT_NE(first, nullptr);
  epochHead1 = first;
  EXPECT_EQ(first->previous, nullptr);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(first->enabled, 1);
  EXPECT_EQ(first->time, 0.0);
  EXPECT_EQ(first->satCount, 0);
  EXPECT_EQ(first->sats[maxEpochSats - 1].l5CodeOffset, 0.0);
  EXPECT_EQ(first->sats[0].iodc, 0);

  EpochRec* second = epochListOp(first, 0);
  EpochRec* third = epochListOp(second, 0);
  EXPECT_EQ(epochListOp(first, 1), second);
  EXPECT_EQ(epochListOp(third, -1), second);
  EXPECT_EQ(epochListOp(third, 1), nullptr);
  EXPECT_EQ(epochListOp(first, -1), nullptr);
  EXPECT_EQ(epochStoreUse().records, 3u);

  // Without a record only an append works; the other codes give null, as unknown codes do on a
  // real record.
  for (int op : {1, -1, -2, -3, 7}) EXPECT_EQ(epochListOp(nullptr, op), nullptr) << op;
  EXPECT_EQ(epochListOp(first, 2), nullptr);
  EXPECT_EQ(epochListOp(first, -4), nullptr);
}

// The list goes from 1, 2, 3, 4 to 1, 3, 4 and then to 1, 4. Both directions are checked because
// an unlink has to mend the next of one neighbour and the previous of the other.
TEST_F(EpochStore, UnlinkJoinsTheNeighbours) {
  EpochRec* tail;
  EpochRec* head = makeList({1, 2, 3, 4}, &tail);
  epochHead1 = head;
  EpochRec* second = head->next;
  EpochRec* fourth = tail;
  EXPECT_EQ(epochListOp(second, -2), head->next);  // returns the former next (3)
  EXPECT_EQ(head->next->time, 3);
  EXPECT_EQ(head->next->previous, head);
  EpochRec* third = head->next;
  EXPECT_EQ(epochListOp(third, -3), head);  // returns the former previous
  EXPECT_EQ(head->next, fourth);
  EXPECT_EQ(fourth->previous, head);
  EXPECT_EQ(epochStoreUse().records, 2u);
}

TEST_F(EpochStore, AppendWithoutMemoryLinksNothing) {
  EpochRec* first = epochListOp(nullptr, 0);
  epochHead1 = first;
  allocationsLeft = 0;
  EXPECT_EQ(epochListOp(first, 0), nullptr);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(epochListOp(nullptr, 0), nullptr);
}

TEST_F(EpochStore, IsEpochValid) {
  EpochRec* rec = epochListOp(nullptr, 0);
  epochHead1 = rec;
  EXPECT_EQ(isEpochValid(rec), 1);
  rec->enabled = 0;
  EXPECT_EQ(isEpochValid(rec), 0);
  EXPECT_EQ(isEpochValid(nullptr), 0);
}

TEST_F(EpochStore, NextCommonEpochSkipsToEqualTimes) {
  epochHead1 = makeList({1000, 2000, 3000}, &epochTail1);
  epochHead2 = makeList({2000, 3000, 4000}, &epochTail2);
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  // Both stations step before they are compared: from 1000 and 2000 they go to 2000 and 3000, then
  // station 1 alone goes on to 3000. The shared 2000 is passed over because station 2 already
  // stood on it.
  ASSERT_EQ(nextCommonEpoch(), 0);
  EXPECT_EQ(stationEpoch1->time, 3000);
  EXPECT_EQ(stationEpoch2->time, 3000);
  EXPECT_EQ(nextCommonEpoch(), 1);
}

TEST_F(EpochStore, PrevCommonEpochWalksBackAndStopsAtTheActiveSpan) {
  epochHead1 = makeList({1000, 2000, 3000}, &epochTail1);
  epochHead2 = makeList({1000, 2500, 3000}, &epochTail2);
  stationEpoch1 = epochTail1;
  stationEpoch2 = epochTail2;
  ASSERT_EQ(prevCommonEpoch(), 0);  // 2000 / 2500 differ: both back to 1000
  EXPECT_EQ(stationEpoch1->time, 1000);
  EXPECT_EQ(stationEpoch2->time, 1000);

  // Station 1's first record outside the span: the walk ends there although station 2 goes on.
  epochHead1->enabled = 0;
  // Makes 2000 common, so the first call succeeds there and the second one steps onto station 1's
  // disabled 1000 and returns 1.
  epochHead2->next->time = 2000;
  stationEpoch1 = epochTail1;
  stationEpoch2 = epochTail2;
  ASSERT_EQ(prevCommonEpoch(), 0);
  EXPECT_EQ(stationEpoch1->time, 2000);
  EXPECT_EQ(prevCommonEpoch(), 1);
  EXPECT_EQ(isEpochValid(stationEpoch2), 1);
}

TEST_F(EpochStore, FreeEpochListsFreesTheNarrowedSpanAndClearsEveryGlobal) {
  EpochRec* tail1;
  EpochRec* tail2;
  EpochRec* full1 = makeList({1, 2, 3, 4}, &tail1);
  EpochRec* full2 = makeList({1, 2, 3, 4}, &tail2);
  // The saved pointers keep the full lists of four while the epoch pointers cover only 2 and 3; a
  // release that followed the epoch pointers alone would miss the four outer records.
  savedHead1 = full1;
  savedHead2 = full2;
  savedTail1 = tail1;
  savedTail2 = tail2;
  epochHead1 = full1->next;
  epochHead2 = full2->next;
  epochTail1 = tail1->previous;
  epochTail2 = tail2->previous;
  full1->enabled = full2->enabled = tail1->enabled = tail2->enabled = 0;
  stationEpoch1 = epochHead1;
  stationEpoch2 = epochHead2;
  ASSERT_EQ(epochStoreUse().records, 8u);

  freeEpochLists();
  EXPECT_EQ(epochStoreUse().records, 0u);
  EXPECT_EQ(epochStoreUse().bytes, 0u);
  EXPECT_EQ(liveAllocations, 0);
  for (EpochRec* p : {epochHead1, epochHead2, epochTail1, epochTail2, savedHead1, savedHead2,
                      savedTail1, savedTail2, stationEpoch1, stationEpoch2})
    EXPECT_EQ(p, nullptr);
  freeEpochLists();  // a second release finds nothing to free
}

// An entry as the slip fixer appends one: the next entry, counted first.
void appendEntry(EpochRec* e, uint8_t prn) {
  // The count is raised before the entry is reached, so it stays raised if sats[] throws. The
  // epoch's time must be set beforehand, as it goes into the phase: satellite 3 at 2000 gets 5000.
  SatObs& s = e->sats[e->satCount++];
  s.tableIndex = s.prn = prn;
  s.l1Phase = 1000.0 * prn + e->time;
}

// Expects satellites 1 to n in order. appendEntry never writes l2Phase, so its 0 shows that the
// garbage in the block was cleared before use.
bool holdsEntries(const EpochRec* e, int n) {
  if (e->satCount != n) return false;
  for (int i = 0; i < n; ++i) {
    const SatObs& s = e->sats[i];
    if (s.prn != i + 1 || s.l1Phase != 1000.0 * (i + 1) + e->time || s.l2Phase != 0.0) return false;
  }
  return true;
}

// Epochs filled as the loaders fill them; the middle one then grows to the limit by appends
// made between further appends (and a second growing epoch), with pointers to its entries held
// as pair lists hold them.
TEST_F(EpochStore, AnEpochGrowsToTheLimitThroughAppendsAndKeepsEveryEntry) {
  EpochRec* tail = nullptr;
  for (int k = 0; k < 3; ++k) {
    tail = epochListOp(tail, 0);
    tail->time = 1000.0 * k;
    if (!epochHead1) epochHead1 = tail;
    for (uint8_t prn = 1; prn <= 5; ++prn) appendEntry(tail, prn);
  }
  EpochRec* middle = epochHead1->next;
  EpochRec* last = tail;
  SatObs* held[maxEpochSats];
  for (int i = 0; i < 5; ++i) held[i] = &middle->sats[i];
  for (int i = 5; i < maxEpochSats; ++i) {
    appendEntry(middle, static_cast<uint8_t>(i + 1));
    held[i] = &middle->sats[i];
    // Runs at 8, 16, 24, 32 and 40, taking the first epoch from 5 entries to the 10 checked below.
    if (i % 8 == 0) appendEntry(epochHead1, static_cast<uint8_t>(epochHead1->satCount + 1));
    tail = epochListOp(tail, 0);
    tail->time = 3000.0 + i;
    for (uint8_t prn = 1; prn <= 3; ++prn) appendEntry(tail, prn);
  }
  EXPECT_TRUE(holdsEntries(middle, maxEpochSats));
  // Pair lists keep plain pointers to entries, so growth may not move them, and subtracting the
  // array start must still give the index.
  for (int i = 0; i < maxEpochSats; ++i) {
    EXPECT_EQ(&middle->sats[i], held[i]) << i;
    EXPECT_EQ(held[i] - middle->sats, i);
  }
  EXPECT_TRUE(holdsEntries(epochHead1, 10));
  EXPECT_TRUE(holdsEntries(last, 5));
  for (EpochRec* e = last->next; e; e = e->next) EXPECT_TRUE(holdsEntries(e, 3)) << e->time;

  // A copy holds every entry in place, apart from the record.
  EpochRec copy = *middle;
  EXPECT_TRUE(holdsEntries(&copy, maxEpochSats));
  copy.sats[40].l2Phase = 1.0;
  EXPECT_EQ(middle->sats[40].l2Phase, 0.0);

  // Cleared for reuse: zero throughout, links kept.
  clearEpochRecord(middle);
  EXPECT_EQ(middle->satCount, 0);
  EXPECT_EQ(middle->enabled, 1);
  EXPECT_EQ(middle->previous, epochHead1);
  EXPECT_EQ(middle->next, last);
  for (const SatObs& s : middle->sats) EXPECT_EQ(s.prn, 0);
  EXPECT_TRUE(holdsEntries(last, 5));
}

// Without memory for the entries past a record's room, using one throws and adds nothing.
TEST_F(EpochStore, AnEntryPastTheRoomWithoutMemoryThrows) {
  // Eight records with one entry each. The loop below appends a second to one after another until
  // a record has no room left, so the test does not depend on which one that is.
  EpochRec* tail = nullptr;
  for (int k = 0; k < 8; ++k) {
    tail = epochListOp(tail, 0);
    if (!epochHead1) epochHead1 = tail;
    appendEntry(tail, 1);
  }
  allocationsLeft = 0;
  bool threw = false;
  for (EpochRec* e = epochHead1; e && !threw; e = e->next) {
    try {
      appendEntry(e, 2);
    } catch (const std::bad_alloc&) {
      threw = true;
      // Undoes the increment that appendEntry made before the throw.
      e->satCount = 1;
      // Through a const reference the entry that could not be made reads as zero without throwing,
      // though memory is still refused.
      const EpochRec& failed = *e;
      EXPECT_EQ(failed.sats[1].prn, 0);
      EXPECT_TRUE(holdsEntries(e, 1));
    }
  }
  EXPECT_TRUE(threw);
}

// The store's own count of what it holds: 100,000 epochs of 10 satellites take the entries
// they hold, a small header and the chunks' slack, not room for every satellite.
TEST_F(EpochStore, HundredThousandEpochsOfTenSatellitesHoldLittleMoreThanTheirEntries) {
  constexpr int epochs = 100000;
  EpochRec* tail = nullptr;
  for (int k = 0; k < epochs; ++k) {
    tail = epochListOp(tail, 0);
    ASSERT_NE(tail, nullptr);
    if (!epochHead1) epochHead1 = tail;
    tail->time = k;
    for (uint8_t prn = 1; prn <= 10; ++prn) appendEntry(tail, prn);
  }
  const EpochStoreUse use = epochStoreUse();
  EXPECT_EQ(use.records, size_t(epochs));
  const double perEpoch = static_cast<double>(use.bytes) / epochs;
  // Allows 256 bytes an epoch for header and slack, 25.6 million in all; the next bound keeps the
  // store below a quarter of a full EpochRec for each.
  EXPECT_LE(perEpoch, 10 * sizeof(SatObs) + 256.0);
  EXPECT_LT(perEpoch, sizeof(EpochRec) / 4.0);
  int intact = 0;
  for (EpochRec* e = epochHead1; e; e = e->next) intact += holdsEntries(e, 10) ? 1 : 0;
  EXPECT_EQ(intact, epochs);
}

TEST_F(EpochStore, MarkUsedSatellitesKeepsSystemsApart) {
  // Number 5 three times: the two known systems must land in two slots, and the unknown system 1
  // may mark none, not even slot 0, as the count over all slots is 2.
  SatObs gps5{}, gal5{}, unknown{};
  gps5.system = satSystemGps;
  gps5.prn = 5;
  gal5.system = satSystemGalileo;
  gal5.prn = 5;
  unknown.system = 1;
  unknown.prn = 5;
  std::vector<uint32_t> used(satIndexCount + 1, 0);
  used[satIndexCount] = 0xDEAD;  // guard past the end
  SatObs* entries[] = {&gps5, &gal5, &unknown};
  markUsedSatellites(entries, 3, used.data());
  EXPECT_EQ(used[satIndexOf(satSystemGps, 5)], 1u);
  EXPECT_EQ(used[satIndexOf(satSystemGalileo, 5)], 1u);
  EXPECT_EQ(used[satIndexOf(satSystemGlonass, 5)], 0u);
  int marked = 0;
  for (int i = 0; i < satIndexCount; ++i) marked += used[i] ? 1 : 0;
  EXPECT_EQ(marked, 2);
  EXPECT_EQ(used[satIndexCount], 0xDEADu);
}

TEST(SatIndex, OneIndexPerSystemAndNumber) {
  const uint32_t systems[] = {satSystemGps, satSystemGlonass, satSystemGalileo, satSystemSim5};
  std::set<int> seen;
  for (uint32_t system : systems) {
    for (unsigned number = 1; number < 128; ++number) {
      int index = satIndexOf(system, number);
      ASSERT_TRUE(satIndexValid(index)) << system << " " << number;
      // insert() reports false for an index seen before, so no two satellites can share one; 4
      // systems of 127 numbers give 508.
      EXPECT_TRUE(seen.insert(index).second) << "shared index " << index;
      EXPECT_EQ(satIndexSystem(index), system);
      EXPECT_EQ(satIndexNumber(index), number);
    }
  }
  EXPECT_EQ(seen.size(), 4u * 127u);
  // GPS keeps its PRN as index, so PRN-sized tables of GPS stay as they are.
  EXPECT_EQ(satIndexOf(satSystemGps, 32), 32);
  struct NoIndex {
    uint32_t system;
    unsigned number;
  } none[] = {{satSystemGps, 0}, {satSystemGps, 128}, {satSystemGlonass, 255},
              {1, 5}, {4, 5}, {6, 1}};
  for (const NoIndex& c : none) EXPECT_EQ(satIndexOf(c.system, c.number), 0);
  EXPECT_FALSE(satIndexValid(0));
  EXPECT_FALSE(satIndexValid(128));
  EXPECT_FALSE(satIndexValid(satIndexCount));
  EXPECT_FALSE(satIndexValid(-1));
}

}  // namespace
