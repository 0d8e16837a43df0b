#include "vf_storage.h"

#include <gtest/gtest.h>

#include <vector>

#include "mmem.h"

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
  // No block is taken at creation, so even the largest block size costs nothing yet.
  for (auto [asked, got] : {std::pair{0, 8064}, {-5, 8064}, {100, 104}, {8, 8}, {1, 8},
                            {0x40000000, 0x40000000}}) {
    VfMemStorage* st = vfCreateMemStorage(asked, nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->signature, uint32_t(VF_STORAGE_MAGIC));
    EXPECT_EQ(st->block_size, got);
    EXPECT_EQ(st->bottom, nullptr);
    vfReleaseMemStorage(&st, nullptr);
    EXPECT_EQ(st, nullptr);
  }
  EXPECT_EQ(vfCreateMemStorage(0x40000001, nullptr), nullptr);
}

TEST(VfSeq, PushGetWrapAndClear) {
  VfMemStorage* st = vfCreateMemStorage(0, nullptr);
  VfSeq* seq = vfCreateSeq(0, sizeof(VfSeq), 12, st, nullptr);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->flags & 0xFFFF0000u, uint32_t(VF_SEQ_MAGIC));
  EXPECT_EQ(seq->delta_elems, 85);
  EXPECT_EQ(vfCreateSeq(0, sizeof(VfSeq) - 1, 12, st, nullptr), nullptr);
  EXPECT_EQ(vfCreateSeq(0, sizeof(VfSeq), 0, st, nullptr), nullptr);
  VfSeq* bytes = vfCreateSeq(0x12345, sizeof(VfSeq), 1, st, nullptr);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->flags, 0x2345u | uint32_t(VF_SEQ_MAGIC));
  EXPECT_EQ(bytes->delta_elems, 1024);
  EXPECT_EQ(bytes->elem_size, 1);
  EXPECT_EQ(bytes->storage, st);
  EXPECT_EQ(bytes->total, 0);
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
      {{0, -7, 3}, Never, 1, 2, {0, -1, 1}},  // only a negative first word is a free slot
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

// Every bound of the similarity, on it and one past it. For a = {100, 200, 48, 42}:
// dx = 50 / 5 = 10, dy = 44 / 5 = 8, b.width <= 290 / 5 = 58, and a.width 48 needs
// b.width >= 40 (242 / 5 = 48, 236 / 5 = 47). For a = {100, 200, 47, 38}: dx = 9,
// dy = 8, b.width <= 284 / 5 = 56.
TEST(VfPartition, RectangleSimilarityBounds) {
  const Rect4 a = {100, 200, 48, 42}, a2 = {100, 200, 47, 38};
  struct Row {
    Rect4 a, b;
    bool similar;
  };
  const Row rows[] = {
      {a, a, true},
      {a, {110, 200, 48, 42}, true},  {a, {111, 200, 48, 42}, false},
      {a, {90, 200, 48, 42}, true},   {a, {89, 200, 48, 42}, false},
      {a, {100, 208, 48, 42}, true},  {a, {100, 209, 48, 42}, false},
      {a, {100, 192, 48, 42}, true},  {a, {100, 191, 48, 42}, false},
      {a, {100, 200, 58, 42}, true},  {a, {100, 200, 59, 42}, false},
      {a, {100, 200, 40, 30}, true},  {a, {100, 200, 39, 30}, false},
      {{100, 200, 51, 42}, {100, 200, 42, 42}, false},  // 51 > 254 / 5 = 50
      {a2, {109, 200, 47, 38}, true}, {a2, {110, 200, 47, 38}, false},
      {a2, {91, 200, 47, 38}, true},  {a2, {90, 200, 47, 38}, false},
      {a2, {100, 208, 47, 38}, true}, {a2, {100, 209, 47, 38}, false},
      {a2, {100, 200, 56, 38}, true}, {a2, {100, 200, 57, 38}, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TWISTKIT_ecl_vfIsSameRect(&r.a, &r.b, nullptr) != 0, r.similar)
        << "a {" << r.a.x << ", " << r.a.y << ", " << r.a.w << ", " << r.a.h << "} b {" << r.b.x << ", "
        << r.b.y << ", " << r.b.w << ", " << r.b.h << "}";
  }
}

// Host sizes of the headers: a storage block starts with two pointers, a sequence
// block's elements begin at the next 8-byte boundary after its header.
constexpr int32_t kBlockHeader = int32_t(sizeof(VfMemBlock));
constexpr int32_t kSeqBlock = int32_t((sizeof(VfSeqBlock) + 7) & ~size_t(7));
constexpr int32_t kSeqHeader = int32_t((sizeof(VfSeq) + 7) & ~size_t(7));

uint8_t* FreeStartOf(const VfMemStorage* st) {
  return reinterpret_cast<uint8_t*>(st->top) + st->block_size - st->free_space;
}

// A sequence that grows while another one took the storage's memory last: a new
// block of delta x 8 + header bytes when it fits, else the rest of the top block
// when that holds max(1, delta / 3) elements with the header and 8 bytes more, else
// a fresh storage block.
TEST(VfSeq, GrowthTakesTheRestOfTheBlockOnlyWhenAThirdFits) {
  struct Row {
    int32_t delta;
    int32_t free_before;  // free space of the top block at the first push
    bool same_block;
    int32_t elements_in_piece;  // room of the new sequence block, in elements
  };
  const int32_t third9 = 3 * 8 + kSeqBlock + 8, third3 = 1 * 8 + kSeqBlock + 8;
  const Row rows[] = {
      {9, 9 * 8 + kSeqBlock, true, 9},              // the whole block fits
      {9, 9 * 8 + kSeqBlock - 8, true, 8},          // the rest: 8 elements
      {9, third9, true, 4},                         // exactly a third and 8 bytes
      {9, third9 - 8, false, 9},                    // less: a fresh block
      {3, third3, true, 2},                         // a third of 3 is 1 element
      {3, third3 - 8, false, 3},
      {6, 2 * 8 + kSeqBlock + 8, true, 3},          // a third of 6 is 2 elements
      {6, 2 * 8 + kSeqBlock, false, 6},
      {1, 1 * 8 + kSeqBlock, true, 1},              // exactly the whole block, with no third to spare
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "delta " << r.delta << ", free " << r.free_before);
    VfMemStorage* st = vfCreateMemStorage(512, nullptr);
    VfSeq* seq = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), 8, st, nullptr);
    ASSERT_NE(seq, nullptr);
    TWISTKIT_ecl_vfSetSeqBlockSize(seq, r.delta);
    ASSERT_EQ(seq->delta_elems, r.delta);
    // A second header takes what lies between, so the sequence's block is not the
    // storage's last piece.
    const int32_t filler = st->free_space - r.free_before;
    ASSERT_GE(filler, kSeqHeader);
    ASSERT_NE(vfCreateSeq(0, filler, 8, st, nullptr), nullptr);
    ASSERT_EQ(st->free_space, r.free_before);
    VfMemBlock* top = st->top;
    uint8_t* piece = r.same_block ? FreeStartOf(st) : nullptr;
    int64_t v = 1;
    uint8_t* first = static_cast<uint8_t*>(vfSeqPush(seq, &v, nullptr));
    ASSERT_NE(first, nullptr);
    if (r.same_block) {
      EXPECT_EQ(st->top, top);
      EXPECT_EQ(first, piece + kSeqBlock);
    } else {
      EXPECT_NE(st->top, top);
      EXPECT_EQ(first, reinterpret_cast<uint8_t*>(st->top) + kBlockHeader + kSeqBlock);
    }
    EXPECT_EQ(seq->block_max, first + 8 * r.elements_in_piece);
    EXPECT_EQ(st->free_space, ((st->block_size - kBlockHeader) & ~7) -
                                  int32_t(first + 8 * r.elements_in_piece - (reinterpret_cast<uint8_t*>(st->top) +
                                                                             kBlockHeader)));
    VfSeqBlock* block = nullptr;
    EXPECT_EQ(vfGetSeqElem(seq, 0, &block), first);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->data, first);
    EXPECT_EQ(block->count, 1);
    vfReleaseMemStorage(&st, nullptr);
  }
}

// The sequence that took memory last grows its block in place by up to delta
// elements; with 12-byte elements and an odd delta its block ends 4 bytes before the
// storage's free part, with 3-byte elements 7 bytes: both still count as adjacent.
TEST(VfSeq, LastSequenceGrowsInPlace) {
  struct Row {
    int32_t elem, delta;
  };
  for (const Row r : {Row{8, 4}, Row{12, 3}, Row{12, 5}, Row{3, 3}}) {
    SCOPED_TRACE(testing::Message() << "element " << r.elem << ", delta " << r.delta);
    VfMemStorage* st = vfCreateMemStorage(1024, nullptr);
    VfSeq* seq = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), r.elem, st, nullptr);
    TWISTKIT_ecl_vfSetSeqBlockSize(seq, r.delta);
    std::vector<uint8_t*> slots;
    const uint8_t elem[12] = {};
    for (int32_t i = 0; i < 2 * r.delta + 1; ++i) slots.push_back(static_cast<uint8_t*>(vfSeqPush(seq, elem, nullptr)));
    for (size_t i = 1; i < slots.size(); ++i) EXPECT_EQ(slots[i], slots[i - 1] + r.elem) << i;
    EXPECT_EQ(seq->first->next, seq->first);  // one block
    EXPECT_EQ(seq->first->count, 2 * r.delta + 1);
    EXPECT_EQ(seq->block_max, slots[0] + 3 * r.delta * r.elem);
    const uint8_t* block_end = reinterpret_cast<uint8_t*>(st->top) + st->block_size;
    EXPECT_EQ(st->free_space, int32_t(block_end - seq->block_max) & ~7);
    vfReleaseMemStorage(&st, nullptr);
  }
  // Growth in place stops at the free space left: 44 elements of room for a delta of 50.
  VfMemStorage* st = vfCreateMemStorage(512, nullptr);
  VfSeq* seq = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), 8, st, nullptr);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, 2);
  int64_t v = 0;
  vfSeqPush(seq, &v, nullptr);
  vfSeqPush(seq, &v, nullptr);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, 50);
  ASSERT_EQ(seq->delta_elems, 50);
  const int32_t room = st->free_space / 8;
  ASSERT_EQ(room, 44);
  uint8_t* third = static_cast<uint8_t*>(vfSeqPush(seq, &v, nullptr));
  EXPECT_EQ(seq->block_max, third + 8 * room);
  EXPECT_EQ(st->free_space, 0);
  vfReleaseMemStorage(&st, nullptr);
  // A free part of exactly one element still grows the block, by that element; the
  // next push needs a fresh storage block. Delta 9 in a 512-byte block: 104 bytes
  // first, four growths of 72, then 8 bytes are left.
  st = vfCreateMemStorage(512, nullptr);
  seq = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), 8, st, nullptr);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, 9);
  std::vector<uint8_t*> slots;
  for (int32_t i = 0; i < 46; ++i) slots.push_back(static_cast<uint8_t*>(vfSeqPush(seq, &v, nullptr)));
  VfMemBlock* top = st->top;
  EXPECT_EQ(st->free_space, 0);
  EXPECT_EQ(slots[45], slots[44] + 8);
  EXPECT_EQ(seq->first->count, 46);
  uint8_t* next = static_cast<uint8_t*>(vfSeqPush(seq, &v, nullptr));
  EXPECT_NE(st->top, top);
  EXPECT_EQ(next, reinterpret_cast<uint8_t*>(st->top) + kBlockHeader + kSeqBlock);
  vfReleaseMemStorage(&st, nullptr);
}

TEST(VfSeq, SetBlockSizeAndRefusals) {
  VfMemStorage* st = vfCreateMemStorage(512, nullptr);
  VfSeq* seq = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), 8, st, nullptr);
  const int32_t room = (512 - kBlockHeader - kSeqBlock) & ~7;
  EXPECT_EQ(seq->delta_elems, room / 8);  // 1024 / 8 = 128 is limited to the room
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, 7);
  EXPECT_EQ(seq->delta_elems, 7);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, -1);
  EXPECT_EQ(seq->delta_elems, 7);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, 1);
  EXPECT_EQ(seq->delta_elems, 1);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, room / 8);
  EXPECT_EQ(seq->delta_elems, room / 8);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, room / 8 + 1);
  EXPECT_EQ(seq->delta_elems, room / 8);
  TWISTKIT_ecl_vfSetSeqBlockSize(nullptr, 3);
  // 0 means 1024 / element size: 24 for 41-byte elements in a default storage.
  VfMemStorage* big = vfCreateMemStorage(0, nullptr);
  VfSeq* wide = vfCreateSeq(0, sizeof(VfSeq), 41, big, nullptr);
  EXPECT_EQ(wide->delta_elems, 24);
  TWISTKIT_ecl_vfSetSeqBlockSize(wide, 3);
  EXPECT_EQ(wide->delta_elems, 3);
  TWISTKIT_ecl_vfSetSeqBlockSize(wide, 0);
  EXPECT_EQ(wide->delta_elems, 24);
  wide->storage = nullptr;  // a sequence without storage is left alone
  TWISTKIT_ecl_vfSetSeqBlockSize(wide, 5);
  EXPECT_EQ(wide->delta_elems, 24);
  wide->storage = big;
  // An element of exactly the room fits one to a block; one byte more never fits.
  VfSeq* one = vfCreateSeq(0, sizeof(VfSeq), room, st, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->delta_elems, 1);
  EXPECT_EQ(vfCreateSeq(0, sizeof(VfSeq), room + 1, st, nullptr), nullptr);
  // A limit of 1 is taken; a limit of 0 keeps the delta: the element does not fit.
  one->elem_size = 8;
  TWISTKIT_ecl_vfSetSeqBlockSize(one, 5);
  one->elem_size = room;
  TWISTKIT_ecl_vfSetSeqBlockSize(one, 2);
  EXPECT_EQ(one->delta_elems, 1);
  one->elem_size = room + 8;
  TWISTKIT_ecl_vfSetSeqBlockSize(one, 2);
  EXPECT_EQ(one->delta_elems, 1);
  vfReleaseMemStorage(&big, nullptr);
  vfReleaseMemStorage(&st, nullptr);
}

TEST(VfSeq, IndexWrapAndBlockOfEachElement) {
  VfMemStorage* st = vfCreateMemStorage(0, nullptr);
  VfSeq* seq = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), sizeof(int32_t), st, nullptr);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, 4);
  EXPECT_EQ(vfGetSeqElem(seq, 0, nullptr), nullptr);  // empty
  // A header taken between the pushes forces a new block every 4 elements.
  for (int32_t i = 0; i < 10; ++i) {
    vfSeqPush(seq, &i, nullptr);
    if (i % 4 == 3) {
      ASSERT_NE(vfCreateSeq(0, sizeof(VfSeq), 8, st, nullptr), nullptr);
    }
  }
  ASSERT_EQ(seq->total, 10);
  for (int32_t i = -10; i < 20; ++i) {
    VfSeqBlock* b = nullptr;
    const int32_t* e = static_cast<const int32_t*>(vfGetSeqElem(seq, i, &b));
    const int32_t want = (i + 10) % 10;
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(*e, want) << i;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->start_index, want / 4 * 4) << i;
    EXPECT_EQ(b->count, want < 8 ? 4 : 2) << i;
  }
  EXPECT_EQ(vfGetSeqElem(seq, -11, nullptr), nullptr);
  EXPECT_EQ(vfGetSeqElem(seq, 20, nullptr), nullptr);
  EXPECT_EQ(vfGetSeqElem(nullptr, 0, nullptr), nullptr);
  vfReleaseMemStorage(&st, nullptr);
}

TEST(VfMemStorage, ClearRestartsAtTheBottomAndRestoreChecksTheFreeSpace) {
  VfMemStorage* st = vfCreateMemStorage(256, nullptr);
  const int32_t whole = (256 - kBlockHeader) & ~7;
  vfClearMemStorage(st, nullptr);  // no block yet
  EXPECT_EQ(st->top, nullptr);
  EXPECT_EQ(st->free_space, 0);
  VfSeq* seq = vfCreateSeq(0, sizeof(VfSeq), 8, st, nullptr);
  for (int64_t i = 0; i < 60; ++i) vfSeqPush(seq, &i, nullptr);
  VfMemBlock* bottom = st->bottom;
  ASSERT_NE(st->top, bottom);
  VfMemStoragePos pos;
  TWISTKIT_ecl_vfSaveMemStoragePos(st, &pos);
  EXPECT_EQ(pos.top, st->top);
  EXPECT_EQ(pos.free_space, st->free_space);
  TWISTKIT_ecl_vfClearMemStorage(st, nullptr);
  EXPECT_EQ(st->top, bottom);
  EXPECT_EQ(st->bottom, bottom);
  EXPECT_EQ(st->free_space, whole);
  TWISTKIT_ecl_vfRestoreMemStoragePos(st, &pos);
  EXPECT_EQ(st->top, pos.top);
  EXPECT_EQ(st->free_space, pos.free_space);
  // A free space above the block size is refused; equal to it is taken.
  VfMemStoragePos bad = {bottom, 257};
  TWISTKIT_ecl_vfRestoreMemStoragePos(st, &bad);
  EXPECT_EQ(st->top, pos.top);
  VfMemStoragePos full = {bottom, 256};
  TWISTKIT_ecl_vfRestoreMemStoragePos(st, &full);
  EXPECT_EQ(st->top, bottom);
  EXPECT_EQ(st->free_space, 256);
  TWISTKIT_ecl_vfRestoreMemStoragePos(st, nullptr);
  TWISTKIT_ecl_vfSaveMemStoragePos(st, nullptr);
  EXPECT_EQ(st->free_space, 256);
  vfReleaseMemStorage(&st, nullptr);
}

// A child takes the parent's next free block out of the parent's list, leaves the
// parent's position alone, and on release links its blocks in after the parent's top.
TEST(VfMemStorage, ChildCutsTheParentsNextFreeBlock) {
  VfMemStorage* parent = vfCreateMemStorage(256, nullptr);
  VfSeq* seq = vfCreateSeq(0, sizeof(VfSeq), 8, parent, nullptr);
  for (int64_t i = 0; i < 60; ++i) vfSeqPush(seq, &i, nullptr);
  VfMemBlock* b1 = parent->bottom;
  VfMemBlock* b2 = b1->next;
  ASSERT_NE(b2, nullptr);
  VfMemBlock* b3 = b2->next;
  ASSERT_NE(b3, nullptr);
  ASSERT_EQ(b3->next, nullptr);
  vfClearMemStorage(parent, nullptr);
  const int32_t parent_free = parent->free_space;
  VfMemStorage* child = vfCreateChildMemStorage(parent, nullptr);
  EXPECT_EQ(child->block_size, 256);
  EXPECT_EQ(child->parent, parent);
  VfSeq* cs = vfCreateSeq(0, sizeof(VfSeq), 8, child, nullptr);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(child->bottom, b2);  // the block after the parent's top
  EXPECT_EQ(b1->next, b3);
  EXPECT_EQ(b3->prev, b1);
  EXPECT_EQ(b2->prev, nullptr);
  EXPECT_EQ(parent->top, b1);
  EXPECT_EQ(parent->free_space, parent_free);
  for (int64_t i = 0; i < 30; ++i) vfSeqPush(cs, &i, nullptr);
  EXPECT_EQ(child->bottom->next, b3);  // then the last one
  EXPECT_EQ(b1->next, nullptr);
  for (int64_t i = 0; i < 30; ++i) vfSeqPush(cs, &i, nullptr);
  VfMemBlock* fresh = child->top;  // the parent had no more: a new heap block
  EXPECT_NE(fresh, b3);
  EXPECT_EQ(fresh->prev, b3);
  vfClearMemStorage(child, nullptr);
  EXPECT_EQ(child->bottom, nullptr);
  EXPECT_EQ(child->top, nullptr);
  EXPECT_EQ(child->free_space, 0);
  EXPECT_EQ(b1->next, b2);
  EXPECT_EQ(b2->prev, b1);
  EXPECT_EQ(b3->next, fresh);
  EXPECT_EQ(fresh->next, nullptr);
  vfReleaseMemStorage(&child, nullptr);
  // A parent without a top: the child's blocks become its bottom.
  VfMemStorage* empty = vfCreateMemStorage(256, nullptr);
  VfMemStorage* c2 = vfCreateChildMemStorage(empty, nullptr);
  ASSERT_NE(vfCreateSeq(0, sizeof(VfSeq), 8, c2, nullptr), nullptr);
  VfMemBlock* lent = c2->bottom;
  EXPECT_EQ(empty->bottom, nullptr);
  vfReleaseMemStorage(&c2, nullptr);
  EXPECT_EQ(empty->bottom, lent);
  EXPECT_EQ(lent->prev, nullptr);
  vfReleaseMemStorage(&empty, nullptr);
  vfReleaseMemStorage(&parent, nullptr);
}

TEST(VfSeq, ClearedBlocksAreReusedWithTheirWholeRoom) {
  VfMemStorage* st = vfCreateMemStorage(0, nullptr);
  VfSeq* seq = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), 8, st, nullptr);
  TWISTKIT_ecl_vfSetSeqBlockSize(seq, 4);
  VfSeq* other = vfCreateSeq(0, sizeof(VfSeq), 8, st, nullptr);
  int64_t v = 0;
  for (int32_t i = 0; i < 6; ++i) {
    vfSeqPush(seq, &v, nullptr);
    if (i == 3) vfSeqPush(other, nullptr, nullptr);  // the second block cannot grow the first
  }
  VfSeqBlock* first = seq->first;
  VfSeqBlock* second = first->next;
  ASSERT_NE(second, first);
  vfClearSeq(seq);
  EXPECT_EQ(seq->first, nullptr);
  EXPECT_EQ(seq->ptr, nullptr);
  EXPECT_EQ(seq->block_max, nullptr);
  // Freed from the last: the first block heads the list; counts hold bytes of room.
  EXPECT_EQ(seq->free_blocks, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(first->count, 4 * 8);
  EXPECT_EQ(second->count, 4 * 8);
  const int32_t free_before = st->free_space;
  for (int32_t i = 0; i < 8; ++i) vfSeqPush(seq, &v, nullptr);
  EXPECT_EQ(st->free_space, free_before);  // no new memory
  EXPECT_EQ(seq->first, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->start_index, 4);
  EXPECT_EQ(second->count, 4);
  EXPECT_EQ(seq->block_max, second->data + 4 * 8);
  vfClearSeq(nullptr);
  vfReleaseMemStorage(&st, nullptr);
}

// Out of memory: the push fails, the sequence keeps what it had.
TEST(VfSeq, PushWithoutMemoryLeavesTheSequence) {
  std::vector<uint8_t> buf(6000);
  MMemMgr pool = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(pool, nullptr);
  VfMemStorage* st = vfCreateMemStorage(2048, pool);
  ASSERT_NE(st, nullptr);
  VfSeq* seq = vfCreateSeq(0, sizeof(VfSeq), 8, st, pool);
  ASSERT_NE(seq, nullptr);
  int64_t pushed = 0;
  while (pushed < 10000 && vfSeqPush(seq, &pushed, pool)) ++pushed;
  ASSERT_LT(pushed, 10000);
  EXPECT_GT(pushed, 2000 / 8);  // the second block was had, the third not
  EXPECT_EQ(seq->total, pushed);
  for (int64_t i = 0; i < pushed; i += 37) EXPECT_EQ(*static_cast<int64_t*>(vfGetSeqElem(seq, int32_t(i), nullptr)), i);
  EXPECT_EQ(vfSeqPush(seq, &pushed, pool), nullptr);
  EXPECT_EQ(seq->total, pushed);
  VfSeq* labels = nullptr;
  vfReleaseMemStorage(&st, pool);
  // A partition whose storage cannot take its node block gives 0 and no labels.
  VfMemStorage* small = vfCreateMemStorage(2048, pool);
  VfSeq* three = vfCreateSeq(0, sizeof(VfSeq), sizeof(int32_t), small, pool);
  for (int32_t i = 0; i < 3; ++i) vfSeqPush(three, &i, pool);
  void* hog = MMemAlloc(pool, GetMaxAllocMemSize(pool));
  EXPECT_EQ(vfPartitionSeq(pool, three, nullptr, &labels, Never, nullptr, 0), 0);
  EXPECT_EQ(labels, nullptr);
  MMemFree(pool, hog);
  EXPECT_EQ(vfPartitionSeq(pool, three, nullptr, &labels, Never, nullptr, 0), 3);
  EXPECT_NE(labels, nullptr);
  vfReleaseMemStorage(&small, pool);
  MMemMgrDestroy(pool);
}

}  // namespace
