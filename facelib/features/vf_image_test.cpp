#include "vf_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A pool of our own so that the tests can see how much of it is in use.
class Pool {
 public:
  explicit Pool(uint32_t size = 1 << 20) : buf_(size), mgr_(MMemMgrCreate(buf_.data(), size)) {}
  ~Pool() { MMemMgrDestroy(mgr_); }
  MMemMgr handle() const { return mgr_; }
  uint32_t free_now() const { return GetMaxAllocMemSize(mgr_); }

 private:
  std::vector<uint8_t> buf_;
  MMemMgr mgr_;
};

TEST(VfAlloc, AlignsAndRefusesAboveOneGigabyte) {
  Pool pool;
  const uint32_t before = pool.free_now();
  EXPECT_EQ(vfAlloc(0x40000001u, pool.handle()), nullptr);
  EXPECT_EQ(pool.free_now(), before);  // the allocator was never asked
  for (uint32_t size : {1u, 100u, 4095u, 4096u, 10000u}) {
    void* p = vfAlloc(size, pool.handle());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    vfFree(&p, pool.handle());
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(pool.free_now(), before);
}

TEST(VfAlloc, EngineVariantClearsTheBlock) {
  uint8_t* p = static_cast<uint8_t*>(TWISTKIT_ecl_vfAlloc(300, nullptr));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
  TWISTKIT_ecl_vfFree(&p, nullptr);
}

TEST(VfFree, LeavesManagerBlocksAndForeignPointers) {
  Pool pool;
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(4096, pool.handle());
  ASSERT_NE(mgr, nullptr);
  const uint32_t before = pool.free_now();
  // Every manager position, aligned to 32 or not, must be recognised as foreign.
  for (int i = 0; i < 64; ++i) {
    void* p = TWISTKIT_vfAllocMem(24, mgr);
    void* keep = p;
    vfFree(&p, pool.handle());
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
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 0, 4, 0, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 7, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 0, nullptr, 3), nullptr);
  ASSERT_NE(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 3, nullptr, 0x7fffffff), nullptr);
  EXPECT_EQ(m.step, 16);
  EXPECT_TRUE(m.type & VF_MAT_CONT_FLAG);
  ASSERT_NE(TWISTKIT_ecl_vfInitMatHeader(&m, 2, 4, 3, nullptr, 20), nullptr);
  EXPECT_EQ(m.step, 20);
  EXPECT_FALSE(m.type & VF_MAT_CONT_FLAG);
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
  VfImage* img = TWISTKIT_ecl_vfCreateImage({68, 68}, 8, 1, pool.handle());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->imageData[68 * 68 - 1], 0);
  TWISTKIT_ecl_vfReleaseImage(&img, pool.handle());
  EXPECT_EQ(pool.free_now(), before);
}

TEST(VfMemManager, BumpAllocationRewindAndHeapFallback) {
  Pool pool;
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(64, pool.handle());
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(TWISTKIT_vfCreateMemManager(0, pool.handle()), nullptr);
  uint8_t* p0 = static_cast<uint8_t*>(TWISTKIT_vfAllocMem(0, mgr));
  EXPECT_EQ(p0, mgr->data);
  EXPECT_EQ(mgr->used, 0u);
  // Requests are rounded to the pointer size so that headers with pointers stay aligned.
  for (uint32_t size : {1u, 2u, 3u, 8u}) {
    const uint32_t used = mgr->used;
    EXPECT_EQ(TWISTKIT_vfAllocMem(size, mgr), mgr->data + used);
    EXPECT_EQ(mgr->used, used + 8);
  }
  EXPECT_EQ(TWISTKIT_vfAllocMem(32, mgr), mgr->data + 32);  // exact fit
  EXPECT_EQ(mgr->used, mgr->capacity);
  const uint32_t before_heap = pool.free_now();
  void* heap = TWISTKIT_vfAllocMem(1, mgr);
  ASSERT_NE(heap, nullptr);
  EXPECT_LT(pool.free_now(), before_heap);
  vfFree(&heap, pool.handle());  // the holder frees a fall-back block
  EXPECT_EQ(heap, nullptr);
  TWISTKIT_vfRewindMemManager(mgr);
  EXPECT_EQ(TWISTKIT_vfAllocMem(4, mgr), mgr->data);
  TWISTKIT_vfDestroyMemManager(&mgr);
  EXPECT_EQ(mgr, nullptr);
  TWISTKIT_vfDestroyMemManager(&mgr);
  TWISTKIT_vfDestroyMemManager(nullptr);
}

TEST(VfMemManager, ImagesFromTheBufferAreClearedAndNotFreedByRelease) {
  Pool pool;
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(4096, pool.handle());
  ASSERT_NE(mgr, nullptr);
  VfImage* img = vfCreateImage({16, 16}, 8, 1, mgr);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(img), mgr->data);
  EXPECT_EQ(img->imageData, reinterpret_cast<uint8_t*>(img) + sizeof(VfImage));
  const uint32_t before = pool.free_now();
  VfImage* keep = img;
  vfReleaseImage(&img, pool.handle());
  EXPECT_EQ(img, keep);
  EXPECT_EQ(pool.free_now(), before);
  uint8_t pixels[4] = {1, 2, 3, 4};
  VfImage* hdr = vfCreateImageHeader({2, 2}, 8, 1, pixels, mgr);
  ASSERT_NE(hdr, nullptr);
  EXPECT_EQ(hdr->imageData, pixels);
  EXPECT_EQ(hdr->widthStep, 4);
  TWISTKIT_vfDestroyMemManager(&mgr);
}

}  // namespace
