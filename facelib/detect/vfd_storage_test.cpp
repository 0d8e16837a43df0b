#include "vfd_storage.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

TEST(VfAlloc, AlignsAndRefusesAboveOneGiB) {
  void* p = fpvf_vfAlloc(4095, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uintptr_t)p % 32, 0u);
  void* q = p;
  fpvf_vfFree(&q, nullptr);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(fpvf_vfAlloc(0x40000001u, nullptr), nullptr);
}

TEST(VfAlloc, FreeIgnoresUnalignedPointer) {
  uint8_t* p = (uint8_t*)fpvf_vfAlloc(64, nullptr);
  void* odd = p + 4;
  fpvf_vfFree(&odd, nullptr);
  EXPECT_EQ(odd, p + 4);
  fpvf_vfFree(&p, nullptr);
}

TEST(VfAlloc, AsksTheMemoryLayerForHeaderBytes) {
  // A pool just large enough shows how much each request takes.
  std::vector<uint8_t> buf(1 << 20);
  MMemMgr pool = MMemMgrCreate(buf.data(), (uint32_t)buf.size());
  uint32_t before = GetMaxAllocMemSize(pool);
  void* a = fpvf_vfAlloc(4095, pool);
  uint32_t after = GetMaxAllocMemSize(pool);
  void* b = fpvf_vfAlloc(4096, pool);
  uint32_t after2 = GetMaxAllocMemSize(pool);
  EXPECT_GE(before - after, 4095u + 40u);
  EXPECT_LT(before - after, 4095u + 40u + 64u);
  EXPECT_GE(after - after2, 4096u + 72u);
  EXPECT_LT(after - after2, 4096u + 72u + 64u);
  fpvf_vfFree(&a, pool);
  fpvf_vfFree(&b, pool);
  MMemMgrDestroy(pool);
}

TEST(VfMemManager, CarvesWordsAndOverflowsToFreedBlocks) {
  VfMemManager* m = fpvf_vfCreateMemManager(64, nullptr);
  ASSERT_NE(m, nullptr);
  uint8_t* a = (uint8_t*)fpvf_vfAllocMem(5, m);
  EXPECT_EQ(a, m->start);
  EXPECT_EQ(m->used, 8);
  void* big = fpvf_vfAllocMem(100, m);  // does not fit: heap block kept by the manager
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(m->used, 8);
  EXPECT_EQ((uint8_t*)fpvf_vfAllocMem(56, m), m->start + 8);
  fpvf_vfDestroyMemManager(&m);  // the overflow block is freed here (leak check)
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(fpvf_vfCreateMemManager(0, nullptr), nullptr);
}

TEST(VfImage, RowStepsAndPoolUse) {
  VfMemManager* m = fpvf_vfCreateMemManager(1 << 16, nullptr);
  VfImage* img = fpvf_vfCreateImage(50, 50, VF_DEPTH_8U, 1, m);
  EXPECT_EQ(img->nSize, 28);
  EXPECT_EQ(img->widthStep, 52);
  EXPECT_EQ(img->imageData, (uint8_t*)img + sizeof(VfImage));
  EXPECT_EQ(m->used, (int32_t)(50 * 52 + sizeof(VfImage)));
  EXPECT_EQ(fpvf_vfImageStep(1024, VF_DEPTH_32S, 1), 4096);
  fpvf_vfDestroyMemManager(&m);
}

TEST(VfMemStorage, BlockSizes) {
  struct Case {
    int32_t asked, block;
  } cases[] = {{0, 8064}, {-5, 8064}, {100, 104}, {8064, 8064}};
  for (const Case& c : cases) {
    VfMemStorage* s = fpvf_vfCreateMemStorage(c.asked, nullptr);
    EXPECT_EQ(s->block_size, c.block) << c.asked;
    EXPECT_EQ(s->signature, VF_STORAGE_SIGNATURE);
    EXPECT_EQ(s->bottom, nullptr);
    fpvf_vfReleaseMemStorage(&s, nullptr);
    EXPECT_EQ(s, nullptr);
  }
  EXPECT_EQ(fpvf_vfReleaseMemStorage(nullptr, nullptr), 2);
}

struct SeqFixture : ::testing::Test {
  VfMemStorage* st = fpvf_vfCreateMemStorage(0, nullptr);
  ~SeqFixture() override { fpvf_vfReleaseMemStorage(&st, nullptr); }
};

TEST_F(SeqFixture, DeltaElementsAndIndexing) {
  VfSeq* s28 = fpvf_vfCreateSeq(0, 56, 28, st, nullptr);
  VfSeq* s4 = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
  EXPECT_EQ(s28->delta_elems, 36);
  EXPECT_EQ(s4->delta_elems, 256);
  EXPECT_EQ(fpvf_vfCreateSeq(0, 55, 4, st, nullptr), nullptr);
  EXPECT_EQ(fpvf_vfCreateSeq(0, 56, 0, st, nullptr), nullptr);
  EXPECT_EQ(fpvf_vfCreateSeq(0, 56, 4, nullptr, nullptr), nullptr);
  for (int32_t i = 0; i < 100; i++) ASSERT_NE(fpvf_vfSeqPush(s4, &i, nullptr), nullptr);
  EXPECT_EQ(s4->total, 100);
  EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(s4, -1, nullptr), 99);
  EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(s4, 100, nullptr), 0);
  EXPECT_EQ(fpvf_vfGetSeqElem(s4, 200, nullptr), nullptr);
  EXPECT_EQ(fpvf_vfGetSeqElem(s4, -101, nullptr), nullptr);
  for (int32_t i = 0; i < 100; i++) EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(s4, i, nullptr), i);
}

TEST_F(SeqFixture, RefillAfterClearTakesNoStorage) {
  VfSeq* s = fpvf_vfCreateSeq(0, 56, 28, st, nullptr);
  VfSeq* other = fpvf_vfCreateSeq(0, 56, 28, st, nullptr);
  uint8_t e[28] = {};
  // Interleave with another sequence so that blocks cannot grow in place.
  for (int i = 0; i < 300; i++) {
    e[0] = (uint8_t)i;
    ASSERT_NE(fpvf_vfSeqPush(s, e, nullptr), nullptr);
    if (i % 40 == 0) fpvf_vfSeqPush(other, e, nullptr);
  }
  VfMemBlock* top = st->top;
  int32_t free_space = st->free_space;
  fpvf_vfClearSeq(s);
  EXPECT_EQ(s->total, 0);
  EXPECT_EQ(s->first, nullptr);
  for (int i = 0; i < 300; i++) {
    e[0] = (uint8_t)(i + 7);
    ASSERT_NE(fpvf_vfSeqPush(s, e, nullptr), nullptr);
  }
  EXPECT_EQ(st->top, top);
  EXPECT_EQ(st->free_space, free_space);
  for (int i = 0; i < 300; i++)
    EXPECT_EQ(((uint8_t*)fpvf_vfGetSeqElem(s, i, nullptr))[0], (uint8_t)(i + 7));
}

TEST_F(SeqFixture, ChildStorageReturnsBlocksToParent) {
  VfSeq* keep = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
  int32_t v = 1;
  fpvf_vfSeqPush(keep, &v, nullptr);
  VfMemStorage* child = fpvf_vfCreateChildMemStorage(st, nullptr);
  VfSeq* tmp = fpvf_vfCreateSeq(0, 56, 1000, child, nullptr);
  for (int i = 0; i < 40; i++) ASSERT_NE(fpvf_vfSeqPush(tmp, nullptr, nullptr), nullptr);
  VfMemBlock* parent_top = st->top;
  fpvf_vfReleaseMemStorage(&child, nullptr);
  EXPECT_EQ(st->top, parent_top);
  ASSERT_NE(st->top->next, nullptr);  // the child's blocks wait after the current one
  // A second child reuses them instead of allocating.
  VfMemStorage* child2 = fpvf_vfCreateChildMemStorage(st, nullptr);
  VfMemBlock* reused = st->top->next;
  ASSERT_NE(fpvf_vfStorageAlloc(child2, 64, nullptr), nullptr);
  EXPECT_EQ(child2->bottom, reused);
  fpvf_vfReleaseMemStorage(&child2, nullptr);
  EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(keep, 0, nullptr), 1);
}

int32_t SameLow(const void* a, const void* b, void*) {
  return *(const int32_t*)a % 10 == *(const int32_t*)b % 10;
}

TEST_F(SeqFixture, PartitionNumbersClassesInOrderOfFirstElement) {
  VfSeq* s = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
  for (int32_t v : {3, 4, 13}) fpvf_vfSeqPush(s, &v, nullptr);
  VfSeq* labels = nullptr;
  EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, SameLow, nullptr, 0), 2);
  ASSERT_NE(labels, nullptr);
  int32_t expect[] = {0, 1, 0};
  for (int i = 0; i < 3; i++) EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(labels, i, nullptr), expect[i]);
  // With the set flag a negative first word is a free cell.
  int32_t neg = -3;
  fpvf_vfSeqPush(s, &neg, nullptr);
  EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, SameLow, nullptr, 1), 2);
  EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(labels, 3, nullptr), -1);
  EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, s, nullptr, nullptr, SameLow, nullptr, 0), 0);
}

int32_t Near(const void* a, const void* b, void*) {
  int32_t d = *(const int32_t*)a - *(const int32_t*)b;
  return d >= -2 && d <= 2;
}

// The partition of `v` by Near as union-find gives it: classes numbered in the order
// of their first element, each element's label, and k the number of classes.
void ExpectUnionFindLabels(const std::vector<int32_t>& v, VfSeq* labels, int32_t k) {
  const int n = (int)v.size();
  std::vector<int> parent(n);
  for (int i = 0; i < n; i++) parent[i] = i;
  auto find = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      if (Near(&v[i], &v[j], nullptr)) parent[find(i)] = find(j);
  int classes = 0;
  std::vector<int> number(n, -1);
  for (int i = 0; i < n; i++) {
    const int r = find(i);
    if (number[r] < 0) number[r] = classes++;
    EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(labels, i, nullptr), number[r]) << i;
  }
  EXPECT_EQ(k, classes);
}

TEST_F(SeqFixture, PartitionMatchesUnionFind) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; round++) {
    int n = 1 + (int)(rng() % 120);
    std::vector<int32_t> v(n);
    for (int32_t& x : v) x = (int32_t)(rng() % 300);
    VfSeq* s = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
    for (int32_t x : v) fpvf_vfSeqPush(s, &x, nullptr);
    VfSeq* labels = nullptr;
    int32_t k = fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, Near, nullptr, 0);
    ExpectUnionFindLabels(v, labels, k);
  }
}


// Every ordered pair of cells with elements is asked once, i != j: N (N - 1) calls.
// With the set flag only a negative first word marks a free cell (never asked, label
// -1); a first word of 0 is an element.
struct PairLog {
  std::vector<std::pair<int32_t, int32_t>> asked;
};

int32_t LogPair(const void* a, const void* b, void* user) {
  static_cast<PairLog*>(user)->asked.push_back({*(const int32_t*)a, *(const int32_t*)b});
  return 0;
}

TEST_F(SeqFixture, PartitionAsksEveryOrderedPairOnce) {
  VfSeq* s = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
  for (int32_t v : {0, 5, -1, 7}) fpvf_vfSeqPush(s, &v, nullptr);
  for (int set : {0, 1}) {
    SCOPED_TRACE(set);
    PairLog log;
    VfSeq* labels = nullptr;
    const std::vector<int32_t> cells = set ? std::vector<int32_t>{0, 5, 7} : std::vector<int32_t>{0, 5, -1, 7};
    EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, LogPair, &log, set), (int32_t)cells.size());
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int32_t a : cells)
      for (int32_t b : cells)
        if (a != b) want.push_back({a, b});
    std::sort(log.asked.begin(), log.asked.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(log.asked, want);
    ASSERT_NE(labels, nullptr);
    const int32_t expect[2][4] = {{0, 1, 2, 3}, {0, 1, -1, 2}};
    for (int i = 0; i < 4; i++) EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(labels, i, nullptr), expect[set][i]) << i;
  }
}

TEST(VfAlloc, TestSeamFailsTheNthCallOnly) {
  vfdFailAllocationForTesting(2);
  void* a = fpvf_vfAlloc(8, nullptr);
  void* b = fpvf_vfAlloc(8, nullptr);
  void* c = fpvf_vfAlloc(8, nullptr);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(vfdAllocationCallsForTesting(), 3);
  vfdFailAllocationForTesting(0);
  fpvf_vfFree(&a, nullptr);
  fpvf_vfFree(&c, nullptr);
  // A manager or storage whose block is refused is not made.
  vfdFailAllocationForTesting(1);
  EXPECT_EQ(fpvf_vfCreateMemManager(64, nullptr), nullptr);
  vfdFailAllocationForTesting(1);
  EXPECT_EQ(fpvf_vfCreateMemStorage(0, nullptr), nullptr);
  vfdFailAllocationForTesting(0);
  // Above 1 GiB with the record: refused before anything is asked.
  EXPECT_EQ(fpvf_vfCreateMemManager(0x40000000, nullptr), nullptr);
  EXPECT_EQ(vfdAllocationCallsForTesting(), 0);
}

TEST(VfMemManager, ExactFitThenHeapBlocks) {
  VfMemManager* m = fpvf_vfCreateMemManager(64, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->capacity, 64);
  EXPECT_EQ(m->used, 0);
  EXPECT_EQ(fpvf_vfAllocMem(64, m), m->start);
  EXPECT_EQ(m->used, 64);
  uint8_t* over = (uint8_t*)fpvf_vfAllocMem(1, m);
  ASSERT_NE(over, nullptr);
  EXPECT_TRUE(over < m->start || over >= m->start + 64);
  EXPECT_EQ((uintptr_t)over % 32, 0u);
  EXPECT_EQ(m->used, 64);
  // A refused overflow block gives null; the pool is unchanged.
  vfdFailAllocationForTesting(1);
  EXPECT_EQ(fpvf_vfAllocMem(8, m), nullptr);
  vfdFailAllocationForTesting(0);
  EXPECT_NE(fpvf_vfCreateImage(4, 4, VF_DEPTH_8U, 1, m), nullptr);  // overflow again
  EXPECT_EQ(m->used, 64);
  fpvf_vfDestroyMemManager(&m);
  fpvf_vfDestroyMemManager(&m);  // already cleared: nothing
  fpvf_vfDestroyMemManager(nullptr);
  // Without a manager the piece is a heap block of its own.
  void* p = fpvf_vfAllocMem(10, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uintptr_t)p % 32, 0u);
  fpvf_vfFree(&p, nullptr);
}

TEST(VfImage, SignedDepthsAndHeadersOverCallerPixels) {
  // The sign bit does not count: 16 x 3 bits are two words.
  EXPECT_EQ(fpvf_vfImageStep(3, 0x80000010u, 1), 8);
  EXPECT_EQ(fpvf_vfImageStep(10, 0x80000010u, 3), 60);
  EXPECT_EQ(fpvf_vfImageStep(1, VF_DEPTH_8U, 1), 4);
  VfMemManager* m = fpvf_vfCreateMemManager(256, nullptr);
  uint8_t pixels[300];
  VfImage* h = fpvf_vfCreateImageHeader(10, 5, 0x80000010u, 3, pixels, m);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ((uint8_t*)h, m->start);
  EXPECT_EQ(m->used, (int32_t)sizeof(VfImage));
  EXPECT_EQ(h->nSize, 28);
  EXPECT_EQ(h->width, 10);
  EXPECT_EQ(h->height, 5);
  EXPECT_EQ(h->depth, 0x80000010u);
  EXPECT_EQ(h->nChannels, 3);
  EXPECT_EQ(h->widthStep, 60);
  EXPECT_EQ(h->imageData, pixels);
  fpvf_vfDestroyMemManager(&m);
}

TEST(VfMemStorage, CarvesEightByteStepsAndRefusesOversizedPieces) {
  VfMemStorage* st = fpvf_vfCreateMemStorage(104, nullptr);
  const int32_t room = 104 - (int32_t)sizeof(VfMemBlock);
  EXPECT_EQ(fpvf_vfStorageAlloc(st, (uint32_t)room + 1, nullptr), nullptr);
  EXPECT_EQ(st->top, nullptr);
  uint8_t* a = (uint8_t*)fpvf_vfStorageAlloc(st, (uint32_t)room, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, (uint8_t*)st->top + sizeof(VfMemBlock));
  EXPECT_EQ(st->free_space, 0);
  VfMemBlock* first = st->top;
  uint8_t* b = (uint8_t*)fpvf_vfStorageAlloc(st, 5, nullptr);
  ASSERT_NE(st->top, first);
  EXPECT_EQ(st->bottom, first);
  EXPECT_EQ(st->top->prev, first);
  EXPECT_EQ(first->next, st->top);
  EXPECT_EQ(b, (uint8_t*)st->top + sizeof(VfMemBlock));
  EXPECT_EQ(st->free_space, (room - 5) & ~7);
  uint8_t* c = (uint8_t*)fpvf_vfStorageAlloc(st, 8, nullptr);
  EXPECT_EQ(c, b + 8);
  EXPECT_EQ(st->free_space, ((room - 5) & ~7) - 8);
  // A refused block leaves the storage as it was.
  VfMemBlock* top = st->top;
  const int32_t free_space = st->free_space;
  vfdFailAllocationForTesting(1);
  EXPECT_EQ(fpvf_vfStorageAlloc(st, (uint32_t)room, nullptr), nullptr);
  vfdFailAllocationForTesting(0);
  EXPECT_EQ(st->top, top);
  EXPECT_EQ(st->free_space, free_space);
  EXPECT_EQ(fpvf_vfStorageAlloc(nullptr, 8, nullptr), nullptr);
  EXPECT_EQ(fpvf_vfStorageNextBlock(nullptr, nullptr), 2);
  fpvf_vfReleaseMemStorage(&st, nullptr);
  VfMemStorage* none = nullptr;
  EXPECT_EQ(fpvf_vfReleaseMemStorage(&none, nullptr), 0);
}

TEST(VfMemStorage, ChildOfAnEmptyParentLeavesItsBlockAsTheParentsFirst) {
  EXPECT_EQ(fpvf_vfCreateChildMemStorage(nullptr, nullptr), nullptr);
  VfMemStorage* parent = fpvf_vfCreateMemStorage(200, nullptr);
  VfMemStorage* child = fpvf_vfCreateChildMemStorage(parent, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent, parent);
  EXPECT_EQ(child->block_size, 200);
  // The parent's block cannot be had: both stay as they were.
  vfdFailAllocationForTesting(1);
  EXPECT_EQ(fpvf_vfStorageAlloc(child, 8, nullptr), nullptr);
  vfdFailAllocationForTesting(0);
  EXPECT_EQ(child->top, nullptr);
  EXPECT_EQ(parent->top, nullptr);
  EXPECT_EQ(parent->free_space, 0);
  ASSERT_NE(fpvf_vfStorageAlloc(child, 8, nullptr), nullptr);
  VfMemBlock* borrowed = child->top;
  EXPECT_EQ(parent->bottom, nullptr);  // the parent had none: it keeps none
  EXPECT_EQ(parent->top, nullptr);
  EXPECT_EQ(parent->free_space, 0);
  EXPECT_EQ(child->free_space, (200 - (int32_t)sizeof(VfMemBlock) - 8));
  fpvf_vfReleaseMemStorage(&child, nullptr);
  EXPECT_EQ(parent->bottom, borrowed);
  EXPECT_EQ(parent->top, borrowed);
  EXPECT_EQ(parent->free_space, 200 - (int32_t)sizeof(VfMemBlock));
  EXPECT_EQ(borrowed->next, nullptr);
  fpvf_vfReleaseMemStorage(&parent, nullptr);
}

TEST(VfSeq, HeaderFieldsAndDeltaInSmallBlocks) {
  VfMemStorage* st = fpvf_vfCreateMemStorage(200, nullptr);
  // Useful space of a 200-byte block: 200 - block header - sequence block header.
  const int32_t useful = (200 - (int32_t)sizeof(VfMemBlock) - 32) & ~7;
  struct Case {
    int32_t elem, delta;
  } cases[] = {{28, useful / 28}, {4, useful / 4}, {8, useful / 8}};
  for (const Case& c : cases) {
    VfSeq* s = fpvf_vfCreateSeq(0x12345u, 56, c.elem, st, nullptr);
    ASSERT_NE(s, nullptr) << c.elem;
    EXPECT_EQ(s->delta_elems, c.delta) << c.elem;
    EXPECT_EQ(s->flags, VF_SEQ_SIGNATURE | 0x2345u);
    EXPECT_EQ(s->header_size, 56);
    EXPECT_EQ(s->elem_size, c.elem);
    EXPECT_EQ(s->storage, st);
    EXPECT_EQ(s->total, 0);
    EXPECT_EQ(s->first, nullptr);
    EXPECT_EQ(s->ptr, nullptr);
  }
  fpvf_vfReleaseMemStorage(&st, nullptr);
  // A larger header takes its whole size from the storage.
  VfMemStorage* big = fpvf_vfCreateMemStorage(0, nullptr);
  VfSeq* s = fpvf_vfCreateSeq(0, 56, 4, big, nullptr);
  const int32_t before = big->free_space;
  VfSeq* s2 = fpvf_vfCreateSeq(0, 200, 4, big, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(before - big->free_space, 200);
  EXPECT_EQ(s2->header_size, 200);
  EXPECT_EQ((uint8_t*)s2 - (uint8_t*)s, (ptrdiff_t)sizeof(VfSeq));
  EXPECT_EQ(fpvf_vfCreateSeq(0, 56, 1024, big, nullptr)->delta_elems, 1);
  fpvf_vfReleaseMemStorage(&big, nullptr);
}

struct GrowFixture : ::testing::Test {
  VfMemStorage* st = fpvf_vfCreateMemStorage(0, nullptr);
  ~GrowFixture() override { fpvf_vfReleaseMemStorage(&st, nullptr); }
};

// A sequence alone in its storage grows its block in place, by the delta, until
// the storage block is used up; then it starts a block in the next one.
TEST_F(GrowFixture, LoneSequenceGrowsInPlaceThenMovesOn) {
  VfSeq* s = fpvf_vfCreateSeq(0, 56, 28, st, nullptr);
  uint8_t e[28] = {};
  for (int i = 0; i < 36; i++) {
    e[0] = (uint8_t)i;
    ASSERT_NE(fpvf_vfSeqPush(s, e, nullptr), nullptr);
  }
  EXPECT_EQ(s->ptr, s->block_max);  // the first block holds exactly the delta
  const int32_t free_before = st->free_space;
  e[0] = 36;
  ASSERT_NE(fpvf_vfSeqPush(s, e, nullptr), nullptr);
  EXPECT_EQ(free_before - st->free_space, 36 * 28);
  VfSeqBlock* b = nullptr;
  uint8_t* p36 = (uint8_t*)fpvf_vfGetSeqElem(s, 36, &b);
  EXPECT_EQ(p36, (uint8_t*)fpvf_vfGetSeqElem(s, 35, nullptr) + 28);
  EXPECT_EQ(b, s->first);
  EXPECT_EQ(s->first->next, s->first);
  EXPECT_EQ(s->first->count, 37);
  for (int i = 37; i < 400; i++) {
    e[0] = (uint8_t)i;
    ASSERT_NE(fpvf_vfSeqPush(s, e, nullptr), nullptr);
  }
  // The storage's first block: the sequence's header (the native record), its
  // block of 36, six more deltas, then the 30 that still fit; the
  // rest starts a block in a new storage block.
  const int32_t first_count =
      36 + 6 * 36 +
      ((8064 - (int32_t)sizeof(VfMemBlock) - (int32_t)sizeof(VfSeq) - 32 - 7 * 36 * 28) / 28);
  EXPECT_EQ(s->first->count, first_count);
  VfSeqBlock* last = nullptr;
  fpvf_vfGetSeqElem(s, 399, &last);
  ASSERT_NE(last, s->first);
  EXPECT_EQ(last->start_index, first_count);
  EXPECT_EQ(last->count, 400 - first_count);
  EXPECT_EQ(s->first->prev, last);
  EXPECT_EQ(st->bottom->next, st->top);
  for (int i = 0; i < 400; i++)
    ASSERT_EQ(((uint8_t*)fpvf_vfGetSeqElem(s, i, nullptr))[0], (uint8_t)i) << i;
  // A push without an element leaves the slot as it is and counts it.
  uint8_t* slot = (uint8_t*)fpvf_vfSeqPush(s, nullptr, nullptr);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot, (uint8_t*)fpvf_vfGetSeqElem(s, 400, nullptr));
  EXPECT_EQ(s->total, 401);
  EXPECT_EQ(fpvf_vfSeqPush(nullptr, e, nullptr), nullptr);
  EXPECT_EQ(fpvf_vfGetSeqElem(nullptr, 0, nullptr), nullptr);
}

int32_t Always(const void*, const void*, void*) { return 1; }

// A new sequence block where the storage block holds less than a whole delta: with
// more free space than max(1, delta / 3) elements, the block header and 7 bytes, the
// block shrinks to the elements that fit and stays in this storage block; with less
// the storage moves on to its next block. Element sizes 28 (a third of the delta of
// 36 is 12), 150 (delta 6: 2) and 200 (delta 5: 1), each at the smallest free space
// (a multiple of 8) that shrinks and at the next lower one.
TEST_F(GrowFixture, ShortOfADeltaShrinksTheBlockOrMovesOn) {
  const int32_t H = (int32_t)((sizeof(VfSeqBlock) + 7) & ~size_t(7));
  struct Case {
    int32_t es, third;
  } cases[] = {{28, 12}, {150, 2}, {200, 1}};
  for (const Case& c : cases)
    for (bool shrink : {true, false}) {
      SCOPED_TRACE(testing::Message() << "element " << c.es << (shrink ? " shrinks" : " moves on"));
      VfMemStorage* s = fpvf_vfCreateMemStorage(0, nullptr);
      VfSeq* q = fpvf_vfCreateSeq(0, 56, c.es, s, nullptr);
      const int32_t d = 1024 / c.es;
      std::vector<uint8_t> e((size_t)c.es, 7);
      ASSERT_NE(fpvf_vfSeqPush(q, e.data(), nullptr), nullptr);
      const int32_t lowest = (c.third * c.es + H + 7 + 8) & ~7;  // smallest multiple of 8 above the bound
      const int32_t target = shrink ? lowest : lowest - 8;
      ASSERT_GT(s->free_space, target);
      // Something else takes the storage's space, so the block cannot grow in place.
      ASSERT_NE(fpvf_vfStorageAlloc(s, (uint32_t)(s->free_space - target), nullptr), nullptr);
      ASSERT_EQ(s->free_space, target);
      for (int32_t i = 1; i < d; i++) ASSERT_NE(fpvf_vfSeqPush(q, e.data(), nullptr), nullptr);
      const VfMemBlock* top = s->top;
      ASSERT_NE(fpvf_vfSeqPush(q, e.data(), nullptr), nullptr);
      EXPECT_EQ(s->top == top, shrink);
      const VfSeqBlock* last = q->first->prev;
      ASSERT_NE(last, q->first);
      EXPECT_EQ(last->start_index, d);
      EXPECT_EQ(q->block_max - last->data, shrink ? (target - H) / c.es * c.es : d * c.es);
      fpvf_vfReleaseMemStorage(&s, nullptr);
    }
}

TEST_F(GrowFixture, PartitionRefusalsAndEmptyInput) {
  VfSeq* s = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
  int32_t dummy = 0;
  VfSeq* const sentinel = (VfSeq*)&dummy;
  VfSeq* labels = sentinel;
  EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, nullptr, nullptr, &labels, Always, nullptr, 0), 0);
  EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, nullptr, nullptr, 0), 0);
  EXPECT_EQ(labels, sentinel);
  // Empty input: an empty label sequence and no class.
  EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, Always, nullptr, 0), 0);
  ASSERT_NE(labels, sentinel);
  ASSERT_NE(labels, nullptr);
  EXPECT_EQ(labels->total, 0);
  for (int32_t v : {5, 6, 7}) fpvf_vfSeqPush(s, &v, nullptr);
  // The labels go to the storage given, else to the input's.
  VfMemStorage* other = fpvf_vfCreateMemStorage(0, nullptr);
  EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, s, other, &labels, Always, nullptr, 0), 1);
  EXPECT_EQ(labels->storage, other);
  EXPECT_EQ(labels->total, 3);
  EXPECT_EQ(labels->flags, VF_SEQ_SIGNATURE);
  EXPECT_EQ(labels->header_size, 56);
  EXPECT_EQ(labels->elem_size, 4);
  for (int i = 0; i < 3; i++) EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(labels, i, nullptr), 0);
  // Out of memory for the temporary storage: null labels and 0.
  vfdFailAllocationForTesting(1);
  EXPECT_EQ(fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, Always, nullptr, 0), 0);
  vfdFailAllocationForTesting(0);
  EXPECT_EQ(labels, nullptr);
  fpvf_vfReleaseMemStorage(&other, nullptr);
}


TEST_F(GrowFixture, DirectResultsOfTheBlockSteps) {
  // A pool of one byte is a pool.
  VfMemManager* one = fpvf_vfCreateMemManager(1, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->capacity, 1);
  fpvf_vfDestroyMemManager(&one);
  // A refused block is reported as out of memory (4).
  vfdFailAllocationForTesting(1);
  EXPECT_EQ(fpvf_vfStorageNextBlock(st, nullptr), 4);
  vfdFailAllocationForTesting(0);
  EXPECT_EQ(fpvf_vfStorageNextBlock(st, nullptr), 0);
  EXPECT_EQ(st->free_space, 8064 - (int32_t)sizeof(VfMemBlock));
  // Growing in place, a new block and a reused block all answer 1.
  VfSeq* s = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
  EXPECT_EQ(fpvf_vfSeqAddBlock(s, nullptr), 1);  // a new block
  uint8_t* end = s->block_max;
  EXPECT_EQ(end - s->ptr, 256 * 4);
  s->ptr = end;
  EXPECT_EQ(fpvf_vfSeqAddBlock(s, nullptr), 1);  // grown in place
  EXPECT_EQ(s->block_max - end, 256 * 4);
  EXPECT_EQ(s->ptr, end);
  VfSeq* lone = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
  lone->storage = nullptr;
  EXPECT_EQ(fpvf_vfSeqAddBlock(lone, nullptr), 0);  // no storage to take from
}

// Every allocation the partition makes may fail: the answer is then 0 classes
// and no labels, never a partial result.
TEST(VfPartition, EveryFailedAllocationGivesNoLabels) {
  auto run = [](int32_t fail_nth, int32_t* calls) {
    VfMemStorage* st = fpvf_vfCreateMemStorage(200, nullptr);
    VfSeq* s = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
    for (int32_t v = 0; v < 60; v++) {
      const int32_t x = v * 7 % 31;
      fpvf_vfSeqPush(s, &x, nullptr);
    }
    VfSeq* labels = nullptr;
    vfdFailAllocationForTesting(fail_nth);
    const int32_t k = fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, Near, nullptr, 0);
    *calls = vfdAllocationCallsForTesting();
    vfdFailAllocationForTesting(0);
    int32_t first = labels ? *(int32_t*)fpvf_vfGetSeqElem(labels, 0, nullptr) : -2;
    fpvf_vfReleaseMemStorage(&st, nullptr);
    return std::make_pair(k, first);
  };
  int32_t calls = 0;
  // 0, 7, ..., 28 and the rest: values within 2 chain 0..30 into one class.
  EXPECT_EQ(run(0, &calls).first, 1);
  ASSERT_GT(calls, 3);
  for (int32_t n = 1; n <= calls; n++) {
    int32_t c = 0;
    const auto r = run(n, &c);
    EXPECT_EQ(r.first, 0) << "allocation " << n;
    EXPECT_EQ(r.second, -2) << "allocation " << n;
  }
}

// Input elements spread over many blocks are read in order.
TEST(VfPartition, InputOverManyBlocksMatchesUnionFind) {
  // Seeds 1-8, chosen before the run; a failure names its seed.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    VfMemStorage* st = fpvf_vfCreateMemStorage(200, nullptr);
    VfSeq* s = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
    VfSeq* other = fpvf_vfCreateSeq(0, 56, 4, st, nullptr);
    std::mt19937 rng(seed);
    std::vector<int32_t> v(90);
    for (int32_t& x : v) {
      x = (int32_t)(rng() % 200);
      fpvf_vfSeqPush(s, &x, nullptr);
      fpvf_vfSeqPush(other, &x, nullptr);  // no block can grow in place
    }
    ASSERT_NE(s->first->next, s->first);
    VfSeq* labels = nullptr;
    const int32_t k = fpvf_vfPartitionSeq(nullptr, s, nullptr, &labels, Near, nullptr, 0);
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(labels->total, (int)v.size());
    ExpectUnionFindLabels(v, labels, k);
    fpvf_vfReleaseMemStorage(&st, nullptr);
  }
}


// A piece carved right behind a sequence's block keeps the block from growing
// over it: the next elements go to a new block.
TEST_F(GrowFixture, PieceBehindTheBlockIsNotGrownOver) {
  VfSeq* s = fpvf_vfCreateSeq(0, 56, 28, st, nullptr);
  uint8_t e[28];
  memset(e, 0x5A, sizeof e);
  for (int i = 0; i < 36; i++) ASSERT_NE(fpvf_vfSeqPush(s, e, nullptr), nullptr);
  ASSERT_EQ(s->ptr, s->block_max);
  uint8_t* piece = (uint8_t*)fpvf_vfStorageAlloc(st, 8, nullptr);
  ASSERT_EQ(piece, s->block_max);
  memset(piece, 0xC3, 8);
  for (int i = 0; i < 40; i++) ASSERT_NE(fpvf_vfSeqPush(s, e, nullptr), nullptr);
  for (int i = 0; i < 8; i++) EXPECT_EQ(piece[i], 0xC3) << i;
  EXPECT_NE(s->first->next, s->first);  // a second block
  EXPECT_EQ(s->first->count, 36);
}


// Destroying a manager gives its pool and every overflow block back to the
// memory layer it came from.
TEST(VfMemManager, DestroyReturnsEveryBlockToItsMemory) {
  std::vector<uint8_t> buf(1 << 20);
  MMemMgr pool = MMemMgrCreate(buf.data(), (uint32_t)buf.size());
  const uint32_t before = GetMaxAllocMemSize(pool);
  VfMemManager* m = fpvf_vfCreateMemManager(64, pool);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->handle, pool);
  ASSERT_NE(fpvf_vfAllocMem(100, m), nullptr);
  ASSERT_NE(fpvf_vfAllocMem(5000, m), nullptr);
  EXPECT_LT(GetMaxAllocMemSize(pool), before - 5000);
  fpvf_vfDestroyMemManager(&m);
  EXPECT_EQ(GetMaxAllocMemSize(pool), before);
  MMemMgrDestroy(pool);
}

}  // namespace
