#include "vfd_storage.h"

#include <gtest/gtest.h>

#include <random>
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
      int r = find(i);
      if (number[r] < 0) number[r] = classes++;
      EXPECT_EQ(*(int32_t*)fpvf_vfGetSeqElem(labels, i, nullptr), number[r]);
    }
    EXPECT_EQ(k, classes);
  }
}

}  // namespace
