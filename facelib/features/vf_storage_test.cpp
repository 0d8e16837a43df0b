#include "vf_storage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Rect4 {
  int32_t x, y, w, h;
};

std::vector<int32_t> Labels(VfSeq* labels) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < labels->total; ++i)
    out.push_back(*static_cast<int32_t*>(vfGetSeqElem(labels, i, nullptr)));
  return out;
}

int32_t SameValue(const void* a, const void* b, void*) {
  return *static_cast<const int32_t*>(a) / 10 == *static_cast<const int32_t*>(b) / 10;
}
// Joins only neighbours differing by one: a chain links through its middle element.
int32_t Adjacent(const void* a, const void* b, void*) {
  const int32_t d = *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
  return d == 1 || d == -1;
}
int32_t Never(const void*, const void*, void*) { return 0; }

TEST(VfMemStorage, FeatureStorageBlockSizes) {
  for (auto [asked, got] : {std::pair{0, 8064}, {-5, 8064}, {100, 104}, {8, 8}}) {
    VfMemStorage* st = vfCreateMemStorage(asked, nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->signature, uint32_t(VF_STORAGE_MAGIC));
    EXPECT_EQ(st->block_size, got);
    EXPECT_EQ(st->bottom, nullptr);
    vfReleaseMemStorage(&st, nullptr);
    EXPECT_EQ(st, nullptr);
  }
}

TEST(VfSeq, PushGetWrapAndClear) {
  VfMemStorage* st = vfCreateMemStorage(0, nullptr);
  VfSeq* seq = vfCreateSeq(0, sizeof(VfSeq), 12, st, nullptr);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->flags & 0xFFFF0000u, uint32_t(VF_SEQ_MAGIC));
  EXPECT_EQ(seq->delta_elems, 85);
  EXPECT_EQ(vfCreateSeq(0, sizeof(VfSeq) - 1, 12, st, nullptr), nullptr);
  EXPECT_EQ(vfCreateSeq(0, sizeof(VfSeq), 0, st, nullptr), nullptr);
  EXPECT_EQ(vfCreateSeq(0, sizeof(VfSeq), 9000, st, nullptr), nullptr);
  // Enough elements to span several storage blocks.
  const int32_t n = 2000;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t e[3] = {i, -i, 7};
    ASSERT_NE(vfSeqPush(seq, e, nullptr), nullptr);
  }
  EXPECT_EQ(seq->total, n);
  for (int32_t i = 0; i < n; i += 97)
    EXPECT_EQ(static_cast<int32_t*>(vfGetSeqElem(seq, i, nullptr))[0], i);
  EXPECT_EQ(*static_cast<int32_t*>(vfGetSeqElem(seq, -1, nullptr)), n - 1);
  EXPECT_EQ(*static_cast<int32_t*>(vfGetSeqElem(seq, n, nullptr)), 0);
  EXPECT_EQ(vfGetSeqElem(seq, 2 * n, nullptr), nullptr);
  EXPECT_EQ(vfGetSeqElem(seq, -n - 1, nullptr), nullptr);
  vfClearSeq(seq);
  EXPECT_EQ(seq->total, 0);
  EXPECT_EQ(vfGetSeqElem(seq, 0, nullptr), nullptr);
  VfMemBlock* top = st->top;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t e[3] = {i, 0, 0};
    ASSERT_NE(vfSeqPush(seq, e, nullptr), nullptr);
  }
  EXPECT_EQ(st->top, top);  // the freed sequence blocks were reused
  EXPECT_EQ(*static_cast<int32_t*>(vfGetSeqElem(seq, n - 1, nullptr)), n - 1);
  vfReleaseMemStorage(&st, nullptr);
}

TEST(VfMemStorage, ChildBorrowsAndReturnsBlocks) {
  VfMemStorage* parent = vfCreateMemStorage(256, nullptr);
  VfMemStorage* child = vfCreateChildMemStorage(parent, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(vfCreateChildMemStorage(nullptr, nullptr), nullptr);
  VfSeq* seq = vfCreateSeq(0, sizeof(VfSeq), 8, child, nullptr);
  for (int64_t i = 0; i < 200; ++i) ASSERT_NE(vfSeqPush(seq, &i, nullptr), nullptr);
  EXPECT_EQ(parent->bottom, nullptr);
  vfReleaseMemStorage(&child, nullptr);
  EXPECT_NE(parent->bottom, nullptr);  // the borrowed blocks now belong to the parent
  // The parent serves from them without new heap blocks and frees them on release.
  VfSeq* again = vfCreateSeq(0, sizeof(VfSeq), 8, parent, nullptr);
  for (int64_t i = 0; i < 200; ++i) ASSERT_NE(vfSeqPush(again, &i, nullptr), nullptr);
  vfReleaseMemStorage(&parent, nullptr);
}

TEST(VfMemStorage, SaveAndRestorePosition) {
  VfMemStorage* st = TWISTKIT_ecl_vfCreateMemStorage(0, nullptr);
  VfMemStoragePos pos;
  TWISTKIT_ecl_vfSaveMemStoragePos(st, &pos);
  VfSeq* seq = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), 16, st, nullptr);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->delta_elems, 64);
  TWISTKIT_ecl_vfRestoreMemStoragePos(st, &pos);  // null top: restart at the bottom
  EXPECT_EQ(st->top, st->bottom);
  EXPECT_EQ(st->free_space, 8064 - int32_t(sizeof(VfMemBlock)));
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, 100000);
  EXPECT_EQ(seq->delta_elems, (8064 - int32_t(sizeof(VfMemBlock)) - 32) / 16);
  TWISTKIT_ecl_vfReleaseMemStorage(&st, nullptr);
}

TEST(VfPartition, ClassesChainsAndSetsFreeSlots) {
  struct Case {
    std::vector<int32_t> values;
    VfCmpFunc cmp;
    int32_t is_set;
    int32_t classes;
    std::vector<int32_t> labels;
  };
  const Case cases[] = {
      {{}, SameValue, 0, 0, {}},
      {{5, 1, 9}, Never, 0, 3, {0, 1, 2}},
      {{1, 2, 3}, Adjacent, 0, 1, {0, 0, 0}},  // 1~2 and 2~3 end in one class
      {{11, 3, 15, 7, 42}, SameValue, 0, 3, {0, 1, 0, 1, 2}},
      {{5, -1, 9}, Never, 1, 2, {0, -1, 1}},
      {{5, -1, 9}, Never, 0, 3, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    VfMemStorage* st = vfCreateMemStorage(0, nullptr);
    VfSeq* seq = vfCreateSeq(0, sizeof(VfSeq), sizeof(int32_t), st, nullptr);
    for (int32_t v : c.values) vfSeqPush(seq, &v, nullptr);
    VfSeq* labels = nullptr;
    EXPECT_EQ(vfPartitionSeq(nullptr, seq, nullptr, &labels, c.cmp, nullptr, c.is_set), c.classes);
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(Labels(labels), c.labels);
    EXPECT_EQ(vfPartitionSeq(nullptr, seq, nullptr, nullptr, c.cmp, nullptr, 0), 0);
    vfReleaseMemStorage(&st, nullptr);
  }
}

TEST(VfPartition, BaseModuleRectangleSimilarity) {
  const Rect4 a = {100, 100, 50, 40};
  const Rect4 near = {110, 108, 58, 40}, off = {111, 100, 50, 40}, wide = {100, 100, 61, 40};
  EXPECT_TRUE(TWISTKIT_ecl_vfIsSameRect(&a, &near, nullptr));
  EXPECT_FALSE(TWISTKIT_ecl_vfIsSameRect(&a, &off, nullptr));
  EXPECT_FALSE(TWISTKIT_ecl_vfIsSameRect(&a, &wide, nullptr));
}

}  // namespace
