/*
 * Checks the allocator, matrix and image headers and memory manager of the feature locators' image
 * core through their public functions and exported tables. Most tests that count memory build a
 * private pool, take a reading of its free space, run the calls and compare a second reading, so a
 * reading has to be taken after any setup block that stays alive. Tests that pass a null handle
 * look only at returned values and headers. The cases come mostly as small tables of inputs with
 * expected steps and types, where -1 stands for a refusal.
 */
#include "vf_image.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

// A pool of our own so that the tests can see how much of it is in use.
class Pool {
 public:
  // buf_ is declared before mgr_ and so is constructed first; swapping the two members would hand
  // the manager the data pointer of an unconstructed vector. The destructor body destroys the
  // manager while its buffer still exists.
  explicit Pool(uint32_t size = 1 << 20) : buf_(size), mgr_(MMemMgrCreate(buf_.data(), size)) {}
  ~Pool() { MMemMgrDestroy(mgr_); }
  MMemMgr handle() const { return mgr_; }
  // Tests compare two readings and do not rely on the absolute number.
  uint32_t free_now() const { return GetMaxAllocMemSize(mgr_); }

 private:
  std::vector<uint8_t> buf_;
  MMemMgr mgr_;
};

TEST(VfAlloc, AlignsAndRefusesAboveOneGigabyte) {
  Pool pool;
  const uint32_t before = pool.free_now();
  // One byte above VF_ALLOC_MAX.
  EXPECT_EQ(vfAlloc(0x40000001u, pool.handle()), nullptr);
  EXPECT_EQ(pool.free_now(), before);  // the allocator was never asked
  // 4095 and 4096 sit on either side of the point where the alignment slack grows, so both paths
  // are checked for alignment and for full return to the pool.
  for (uint32_t size : {1u, 100u, 4095u, 4096u, 10000u}) {
    void* p = vfAlloc(size, pool.handle());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    vfFree(&p, pool.handle());
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(pool.free_now(), before);
}

TEST(VfAlloc, AlignmentSlackDoublesFrom4096Bytes) {
  // 32 bytes of slack below 4096 bytes, 64 from there on; the pool hands out
  // pointer-sized granules, so one more byte of payload costs at most one granule.
  Pool pool;
  const uint32_t before = pool.free_now();
  // The reading is taken while the block is live, and the block is freed before returning, so each
  // call starts from the same pool state and the results can be compared.
  auto taken = [&](uint32_t size) {
    void* p = vfAlloc(size, pool.handle());
    EXPECT_NE(p, nullptr);
    const uint32_t used = before - pool.free_now();
    vfFree(&p, pool.handle());
    return used;
  };
  // With slack, 4095 needs 4127 bytes and 4096 needs 4160. Rounded to 8-byte granules that is 4128
  // and 4160, 32 apart, which is the lower bound below.
  const uint32_t a = taken(4094), b = taken(4095), c = taken(4096);
  EXPECT_LE(b - a, uint32_t(sizeof(void*)));
  EXPECT_GE(c - b, 32u);
  EXPECT_LE(c - b, 32u + uint32_t(sizeof(void*)));
}

TEST(VfAlloc, EngineVariantClearsTheBlock) {
  uint8_t* p = static_cast<uint8_t*>(TWISTKIT_ecl_vfAlloc(300, nullptr));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
  TWISTKIT_ecl_vfFree(&p, nullptr);
}

TEST(VfFree, LeavesManagerBlocksAndForeignPointers) {
  Pool pool;
  // 64 blocks of 24 bytes take 1536 of the 4096 bytes, so no request falls back to the pool. Steps
  // of 24 walk through offsets 0, 24, 16 and 8 modulo 32, giving both aligned and unaligned
  // pointers.
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(4096, pool.handle());
  ASSERT_NE(mgr, nullptr);
  const uint32_t before = pool.free_now();
  // Every manager position, aligned to 32 or not, must be recognised as foreign.
  for (int i = 0; i < 64; ++i) {
    void* p = TWISTKIT_vfAllocMem(24, mgr);
    void* keep = p;
    vfFree(&p, pool.handle());
    // An unchanged pointer shows that vfFree did not treat the block as its own, since it clears
    // the pointer of a block it frees.
    ASSERT_EQ(p, keep);
  }
  EXPECT_EQ(pool.free_now(), before);
  vfFree(nullptr, pool.handle());
  TWISTKIT_vfDestroyMemManager(&mgr);
}

TEST(VfImage, RowStepsAndMatrixViews) {
  struct Case {
    int32_t width, height, depth, channels;
    int32_t step;        // row step of the created image
    int32_t elem_type;   // -1: no matrix view
    int32_t mat_step;
  };
  // The row step is the byte count rounded up to 4: 3 pixels of 3 channels are 9 bytes, so 12. The
  // element type is the depth code plus 8 for each channel after the first: 64-bit with 2 channels
  // is 5 + 8 = 13.
  const Case cases[] = {
      {1, 1, 8, 3, 4, 16, 0},           // one row: step 0 whatever the row step
      {5, 2, 8, 1, 8, 0, 8},
      {3, 2, 8, 3, 12, 16, 12},
      {4, 3, 32, 1, 16, 4, 16},
      {2, 2, 16, 1, 4, -1, 0},          // 16-bit unsigned has no element type
      {2, 2, 16 | VF_DEPTH_SIGN, 1, 4, 2, 4},
      {2, 2, 64, 2, 32, 13, 32},
  };
  for (const Case& c : cases) {
    VfImage* img = vfCreateImage({c.width, c.height}, c.depth, c.channels, nullptr);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->nSize, VF_IMAGE_TAG);
    EXPECT_EQ(img->widthStep, c.step) << c.width << "x" << c.channels;
    VfMat header;
    // A non-zero start value proves that vfGetMat writes the 0 itself.
    int32_t coi = 7;
    VfMat* m = vfGetMat(img, &header, &coi);
    if (c.elem_type < 0) {
      EXPECT_EQ(m, nullptr);
    } else {
      ASSERT_EQ(m, &header);
      EXPECT_EQ(coi, 0);
      EXPECT_EQ(int32_t(m->type & VF_MAT_TYPE_MASK), c.elem_type);
      EXPECT_EQ(m->type & VF_MAT_MAGIC_MASK, uint32_t(VF_MAT_MAGIC));
      EXPECT_EQ(m->step, c.mat_step);
      // A matrix header is accepted in place of an image, and coi may be null.
      EXPECT_EQ(vfGetMat(m, &header, nullptr), m);
    }
    VfSize s = vfGetSize(img);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    vfReleaseImage(&img, nullptr);
    EXPECT_EQ(img, nullptr);
    vfReleaseImage(&img, nullptr);  // second release through the cleared pointer
  }
  EXPECT_EQ(ivmfb_vfPixSize[16], 3);
}

TEST(VfMatHeader, StepRules) {
  VfMat m;
  // Refused in turn: no rows, a type whose element size is 0, and a step of 3 where a row needs 4
  // bytes.
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 0, 4, 0, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 7, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 0, nullptr, 3), nullptr);
  // A step of 0x7fffffff asks for the minimum step: 4 columns of 4 bytes give 16.
  ASSERT_NE(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 3, nullptr, 0x7fffffff), nullptr);
  EXPECT_EQ(m.step, 16);
  EXPECT_TRUE(m.type & VF_MAT_CONT_FLAG);
  // 20 leaves 4 bytes of padding after each 16-byte row, so the continuity flag must be off.
  ASSERT_NE(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 3, nullptr, 20), nullptr);
  EXPECT_EQ(m.step, 20);
  EXPECT_FALSE(m.type & VF_MAT_CONT_FLAG);
  // A created header rounds its row up to 4 bytes, here from 3, and that padding byte makes the
  // matrix non-continuous.
  VfMat* h = TWISTKIT_ecl_vfCreateMatHeader(3, 3, 0, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->step, 4);
  EXPECT_FALSE(h->type & VF_MAT_CONT_FLAG);
  EXPECT_EQ(h->data, nullptr);
  TWISTKIT_ecl_vfFree(&h, nullptr);
  EXPECT_EQ(TWISTKIT_ecl_vfCreateMatHeader(3, 0, 0, nullptr), nullptr);
}

TEST(VfImage, EngineImageFromHeapIsFreedByRelease) {
  Pool pool;
  const uint32_t before = pool.free_now();
  // A width of 68 is already a multiple of 4, so rows have no padding and the last pixel is at 68
  // * 68 - 1.
  VfImage* img = TWISTKIT_ecl_vfCreateImage({68, 68}, 8, 1, pool.handle());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->imageData[68 * 68 - 1], 0);
  TWISTKIT_ecl_vfReleaseImage(&img, pool.handle());
  EXPECT_EQ(pool.free_now(), before);
}

TEST(VfMemManager, BumpAllocationRewindAndHeapFallback) {
  Pool pool;
  // The requests below add up to exactly 64 bytes: four of 8 and one of 32.
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(64, pool.handle());
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(TWISTKIT_vfCreateMemManager(0, pool.handle()), nullptr);
  VfMemManager* one = TWISTKIT_vfCreateMemManager(1, pool.handle());  // the smallest buffer
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->capacity, 1u);
  EXPECT_EQ(one->used, 0u);
  EXPECT_EQ(one->hMem, pool.handle());
  TWISTKIT_vfDestroyMemManager(&one);
  // A request for 0 bytes returns the current position and does not advance it.
  uint8_t* p0 = static_cast<uint8_t*>(TWISTKIT_vfAllocMem(0, mgr));
  EXPECT_EQ(p0, mgr->data);
  EXPECT_EQ(mgr->used, 0u);
  // Requests are rounded to the pointer size so that headers with pointers stay aligned.
  for (uint32_t size : {1u, 2u, 3u, 8u}) {
    const uint32_t used = mgr->used;
    EXPECT_EQ(TWISTKIT_vfAllocMem(size, mgr), mgr->data + used);
    // Sizes 1, 2 and 3 take 8 bytes just as 8 does, so the loop ends at offset 32.
    EXPECT_EQ(mgr->used, used + 8);
  }
  EXPECT_EQ(TWISTKIT_vfAllocMem(32, mgr), mgr->data + 32);  // exact fit
  EXPECT_EQ(mgr->used, mgr->capacity);
  const uint32_t before_heap = pool.free_now();
  // The buffer is full, so even one byte has to come from the pool behind the manager. Such a
  // block is outside the buffer and is not covered by a rewind.
  void* heap = TWISTKIT_vfAllocMem(1, mgr);
  ASSERT_NE(heap, nullptr);
  EXPECT_LT(pool.free_now(), before_heap);
  vfFree(&heap, pool.handle());  // the holder frees a fall-back block
  EXPECT_EQ(heap, nullptr);
  TWISTKIT_vfRewindMemManager(mgr);
  EXPECT_EQ(TWISTKIT_vfAllocMem(4, mgr), mgr->data);
  TWISTKIT_vfDestroyMemManager(&mgr);
  EXPECT_EQ(mgr, nullptr);
  // Destroying through the cleared pointer, or through a null argument, must do nothing.
  TWISTKIT_vfDestroyMemManager(&mgr);
  TWISTKIT_vfDestroyMemManager(nullptr);
}

// A new manager's buffer is zero even where the pool had handed out and dirtied the
// same bytes before.
TEST(VfMemManager, ANewManagerIsCleared) {
  Pool pool;
  // 512 bytes leave room for the manager header and its 256-byte buffer, so the new manager can
  // land on the dirtied bytes.
  void* dirty = MMemAlloc(pool.handle(), 512);
  ASSERT_NE(dirty, nullptr);
  memset(dirty, 0xAB, 512);
  MMemFree(pool.handle(), dirty);
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(256, pool.handle());
  ASSERT_NE(mgr, nullptr);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(mgr->data[i], 0) << i;
  TWISTKIT_vfDestroyMemManager(&mgr);
}

TEST(VfMemManager, ImagesFromTheBufferAreClearedAndNotFreedByRelease) {
  Pool pool;
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(4096, pool.handle());
  ASSERT_NE(mgr, nullptr);
  VfImage* img = vfCreateImage({16, 16}, 8, 1, mgr);
  ASSERT_NE(img, nullptr);
  // Header and pixels are one block, with the pixels directly behind the header.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(img), mgr->data);
  EXPECT_EQ(img->imageData, reinterpret_cast<uint8_t*>(img) + sizeof(VfImage));
  const uint32_t before = pool.free_now();
  VfImage* keep = img;
  vfReleaseImage(&img, pool.handle());
  // Release leaves an image inside the manager's buffer alone and does not clear the caller's
  // pointer; the memory goes back when the manager is destroyed.
  EXPECT_EQ(img, keep);
  EXPECT_EQ(pool.free_now(), before);
  uint8_t pixels[4] = {1, 2, 3, 4};
  VfImage* hdr = vfCreateImageHeader({2, 2}, 8, 1, pixels, mgr);
  ASSERT_NE(hdr, nullptr);
  // The header refers to the caller's pixels and does not copy them.
  EXPECT_EQ(hdr->imageData, pixels);
  EXPECT_EQ(hdr->widthStep, 4);
  TWISTKIT_vfDestroyMemManager(&mgr);
}

TEST(VfImage, ElementTypesAndRowSteps) {
  struct Type { int32_t depth, channels, type; };
  const Type types[] = {
      {8, 1, 0},   {8 | VF_DEPTH_SIGN, 1, 1},  {16 | VF_DEPTH_SIGN, 1, 2}, {32 | VF_DEPTH_SIGN, 1, 3},
      {32, 1, 4},  {64, 1, 5},                 {64 | VF_DEPTH_SIGN, 1, 6}, {8, 3, 16},
      {32, 2, 12}, {8, 4, 24},                 {16, 1, 31},                {1, 1, 31},
      {16, 2, 7},  // an invalid depth code keeps its low bits 7 whatever the channels
  };
  for (const Type& t : types)
    EXPECT_EQ(vfElemTypeOf(t.depth, t.channels), t.type) << std::hex << t.depth << " x" << t.channels;
  // Depth codes by (depth & 255) / 4 (+1 when signed), and element sizes: bytes per
  // channel of the code times the channels, 0 for code 7.
  const uint8_t codes[18] = {255, 255, 0, 1, 255, 2, 255, 255, 4, 3, 255, 255, 255, 255, 255, 255, 5, 6};
  // Signed 16-bit gives 16 / 4 + 1 = 5, and entry 5 holds code 2. Unsigned 16-bit gives entry 4,
  // which is 255, so it has no element type.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(ivmfb_vfDepthToType[i], codes[i]) << i;
  const int32_t bytes[8] = {1, 1, 2, 4, 4, 8, 8, 0};
  // Type 13 has code 5, 8 bytes, and 13 / 8 + 1 = 2 channels, so its size is 16.
  for (int t = 0; t < 32; ++t) EXPECT_EQ(ivmfb_vfPixSize[t], bytes[t & 7] * (t / 8 + 1)) << t;
  struct Step { int32_t width, depth, channels, step; };
  // One-bit pixels are rounded up to whole bytes first: 33 bits are 5 bytes, then 8 after rounding
  // to 4.
  const Step steps[] = {{5, 8, 1, 8},  {1, 1, 1, 4},  {32, 1, 1, 4}, {33, 1, 1, 8},
                        {3, 16 | VF_DEPTH_SIGN, 1, 8}, {2, 64, 3, 48}, {4, 8, 1, 4}};
  for (const Step& s : steps)
    EXPECT_EQ(vfImageRowStep(s.width, s.depth, s.channels), s.step) << s.width << " " << s.depth;
}

TEST(VfMatHeader, FieldsOneRowAndLimits) {
  VfMat m;
  // A leftover count must be reset by the initialiser.
  m.refcount = 5;
  uint8_t data[4];
  // One row: the minimum step is 0, so any step is accepted and stored as 0.
  ASSERT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 1, 3, 32 + 3, data, 5), &m);
  // The type was passed as 35; the bits above the low five are dropped, leaving 3.
  EXPECT_EQ(m.type, uint32_t(VF_MAT_MAGIC) | VF_MAT_CONT_FLAG | 3u);
  EXPECT_EQ(m.step, 0);
  EXPECT_EQ(m.refcount, 0);
  EXPECT_EQ(m.data, data);
  EXPECT_EQ(m.rows, 1);
  EXPECT_EQ(m.cols, 3);
  VfSize size = vfGetSize(&m);
  EXPECT_EQ(size.width, 3);
  EXPECT_EQ(size.height, 1);
  // The given step equal to the minimum counts as continuous; one below it is refused.
  ASSERT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 3, data, 16), &m);
  EXPECT_EQ(m.step, 16);
  EXPECT_TRUE(m.type & VF_MAT_CONT_FLAG);
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 3, data, 15), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 0, 3, data, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(nullptr, 2, 4, 3, data, 0), nullptr);
  // The minimum step must fit 32 bits.
  ASSERT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, INT32_MAX, 0, data, 0), &m);
  EXPECT_EQ(m.step, INT32_MAX);
  // 0x40000000 columns of 4 bytes make a row of 2^32 bytes.
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 0x40000000, 3, data, 0), nullptr);

  struct Created { int32_t rows, cols, type, step; bool cont; };
  // INT32_MAX - 3 is a multiple of 4 and stays as it is, while INT32_MAX - 2, tried after the
  // loop, would round up to 2^31 and no longer fit the step.
  const Created created[] = {
      {1, 5, 0, 0, true},   {3, 4, 0, 4, true},   {2, 3, 16, 12, false}, {3, 1, 0, 4, false},
      {2, INT32_MAX - 3, 0, INT32_MAX - 3, true},
  };
  for (const Created& c : created) {
    VfMat* h = TWISTKIT_ecl_vfCreateMatHeader(c.rows, c.cols, c.type, nullptr);
    ASSERT_NE(h, nullptr) << c.rows << "x" << c.cols;
    EXPECT_EQ(h->step, c.step) << c.rows << "x" << c.cols;
    EXPECT_EQ(bool(h->type & VF_MAT_CONT_FLAG), c.cont) << c.rows << "x" << c.cols;
    EXPECT_EQ(h->type & ~uint32_t(VF_MAT_CONT_FLAG), uint32_t(VF_MAT_MAGIC) | uint32_t(c.type));
    EXPECT_EQ(h->rows, c.rows);
    EXPECT_EQ(h->cols, c.cols);
    EXPECT_EQ(h->refcount, 0);
    TWISTKIT_ecl_vfFree(&h, nullptr);
  }
  EXPECT_EQ(TWISTKIT_ecl_vfCreateMatHeader(0, 3, 0, nullptr), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_vfCreateMatHeader(2, 3, 7, nullptr), nullptr);  // element size 0
  EXPECT_EQ(TWISTKIT_ecl_vfCreateMatHeader(2, INT32_MAX - 2, 0, nullptr), nullptr);
}

TEST(VfImage, MatrixViewRefusals) {
  uint8_t px[64] = {};
  // Headers are filled by hand because the cases need field combinations that vfCreateImage would
  // not produce, such as a step shorter than the row.
  auto image = [&px](int32_t w, int32_t h, int32_t depth, int32_t ch, int32_t step) {
    VfImage img{};
    img.nSize = VF_IMAGE_TAG;
    img.width = w;
    img.height = h;
    img.depth = depth;
    img.nChannels = ch;
    img.widthStep = step;
    img.imageData = px;
    return img;
  };
  struct Case { int32_t w, h, depth, ch, step; int32_t mat_step; };  // mat_step -1: refused
  // Four channels are the most a view accepts. A step of 2 is too short for two rows of 3 bytes,
  // yet passes with one row, where the step is stored as 0.
  const Case cases[] = {
      {2, 2, 8, 4, 8, 8},    {2, 2, 8, 5, 12, -1}, {2, 2, 8, 0, 4, -1}, {0, 2, 8, 1, 4, -1},
      {2, 0, 8, 1, 4, -1},   {3, 2, 8, 1, 2, -1},  {3, 2, 8, 1, 3, 3},  {3, 1, 8, 1, 2, 0},
      {1, 2, 16, 1, 4, -1},
  };
  for (const Case& c : cases) {
    VfImage img = image(c.w, c.h, c.depth, c.ch, c.step);
    VfMat header;
    VfMat* m = vfGetMat(&img, &header, nullptr);
    if (c.mat_step < 0) {
      EXPECT_EQ(m, nullptr) << c.w << "x" << c.h << " ch " << c.ch << " step " << c.step;
      continue;
    }
    ASSERT_EQ(m, &header) << c.w << "x" << c.h << " ch " << c.ch << " step " << c.step;
    EXPECT_EQ(m->step, c.mat_step);
    EXPECT_EQ(m->rows, c.h);
    EXPECT_EQ(m->cols, c.w);
    EXPECT_EQ(m->data, px);
    // The accepted cases have either a step equal to the row's bytes or a single row, so all of
    // them are continuous.
    EXPECT_TRUE(m->type & VF_MAT_CONT_FLAG);
  }
  VfImage none = image(2, 2, 8, 1, 4);
  none.imageData = nullptr;
  VfMat header;
  int32_t coi = 7;
  EXPECT_EQ(vfGetMat(&none, &header, &coi), nullptr);
  EXPECT_EQ(vfGetMat(nullptr, &header, &coi), nullptr);
  EXPECT_EQ(coi, 0);  // written by the first call only
  coi = 7;
  // A null header is refused before coi is written.
  EXPECT_EQ(vfGetMat(&none, nullptr, &coi), nullptr);
  EXPECT_EQ(coi, 7);
  ASSERT_NE(TWISTKIT_ecl_vfInitMatHeader(&header, 2, 2, 0, nullptr, 0), nullptr);
  VfMat out;
  EXPECT_EQ(TWISTKIT_ecl_vfGetMat(&header, &out, nullptr), nullptr);  // a matrix without data
  // The object is only four bytes long, so vfGetSize has to decide from the first word alone.
  const uint32_t neither = 5;
  VfSize s = vfGetSize(&neither);
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(s.height, 0);
}

TEST(VfImage, CreatedBlocksAreClearedAndHeadersFilled) {
  Pool pool;
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(1024, pool.handle());
  ASSERT_NE(mgr, nullptr);
  // Dirtying the buffer after the manager has cleared it means the zeros found below must come
  // from vfCreateImage.
  memset(mgr->data, 0xAB, mgr->capacity);
  VfImage* img = vfCreateImage({5, 3}, 8, 1, mgr);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 5);
  EXPECT_EQ(img->height, 3);
  EXPECT_EQ(img->depth, 8);
  EXPECT_EQ(img->nChannels, 1);
  EXPECT_EQ(img->widthStep, 8);
  EXPECT_EQ(mgr->used, uint32_t(sizeof(VfImage) + 24));
  for (int i = 0; i < 24; ++i) ASSERT_EQ(img->imageData[i], 0) << i;
  // Above the allocator's limit: refused before any memory is taken.
  EXPECT_EQ(vfCreateImage({0x10000, 0x10000}, 8, 1, mgr), nullptr);
  // 0x10000 * 0x10000 is 2^32 bytes, which would wrap to 0 in 32 bits, so the size has to be
  // computed wider before it is compared with the limit.
  EXPECT_EQ(TWISTKIT_ecl_vfCreateImage({0x10000, 0x10000}, 8, 1, pool.handle()), nullptr);
  TWISTKIT_vfDestroyMemManager(&mgr);

  const uint32_t before = pool.free_now();
  uint8_t pixels[12] = {};
  VfImage* hdr = TWISTKIT_ecl_vfCreateImageHeader({3, 2}, 16 | VF_DEPTH_SIGN, 1, pixels, pool.handle());
  ASSERT_NE(hdr, nullptr);
  EXPECT_EQ(hdr->nSize, VF_IMAGE_TAG);
  EXPECT_EQ(hdr->width, 3);
  EXPECT_EQ(hdr->height, 2);
  EXPECT_EQ(hdr->widthStep, 8);
  EXPECT_EQ(hdr->imageData, pixels);
  // Only the header goes back to the pool; the pixels are a local array that the pool does not
  // own.
  TWISTKIT_ecl_vfReleaseImageHeader(&hdr, pool.handle());
  EXPECT_EQ(hdr, nullptr);
  EXPECT_EQ(pool.free_now(), before);
}

}  // namespace
