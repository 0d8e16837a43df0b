// Allocation failures of the engine, its face reset and the skin-mask build:
// each allocation refused in turn gives the step's code, leaks nothing, and
// leaves an engine that works on the next call. Calls the statically linked
// engine, whose allocations the heap hook counts.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "vfs_engine.h"
#include "vfs_heap_hook.h"
#include "vfs_soften.h"
#include "vsmc_clone.h"
#include "vfs_antishine.h"
#include "vfs_deblemish.h"
#include "vfs_depouch.h"
#include "vfs_eyes.h"
#include "vfs_teeth.h"
#include "vfs_test_support.h"
#include "vfs_tone.h"
#include "veg_engine.h"

// The linker's --wrap option sends calls of MMemAlloc to __wrap_MMemAlloc and binds the __real_
// names to the wrapped functions. The hook must call these two, since a plain MMemAlloc here would
// come back into the wrapper.
extern "C" void* __real_MMemAlloc(MMemMgr mgr, uint32_t size);
extern "C" void __real_MMemFree(MMemMgr mgr, void* p);

namespace {
// Guards the live set and both counters, because the tests also run the engine with multithreading
// enabled.
std::mutex g_lock;
// Addresses handed out and not yet freed. The set is never deleted, so frees made during static
// destruction still find a valid object.
std::set<void*>* g_live = new std::set<void*>;
// g_seen is raised before it is compared, so it is at least 1 then and a g_failAt of 0 refuses
// nothing.
int64_t g_seen = 0, g_failAt = 0;
}  // namespace

namespace vfsheap {
int64_t Live() {
  std::lock_guard<std::mutex> l(g_lock);
  return static_cast<int64_t>(g_live->size());
}
int64_t Seen() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_seen;
}
// Restarts the count but keeps the live set, so blocks allocated before a reset are still tracked
// and a leak check can span several resets.
void Reset(int64_t failAt) {
  std::lock_guard<std::mutex> l(g_lock);
  g_seen = 0, g_failAt = failAt;
}
}  // namespace vfsheap

extern "C" void* __wrap_MMemAlloc(MMemMgr mgr, uint32_t size) {
  {
    std::lock_guard<std::mutex> l(g_lock);
    // The refused call is counted too, and the test is for equality, so one reset refuses at most
    // one allocation. After Reset(3), calls 1 and 2 succeed, call 3 returns null and call 4
    // succeeds again.
    if (++g_seen == g_failAt) return nullptr;
  }
  void* p = __real_MMemAlloc(mgr, size);
  std::lock_guard<std::mutex> l(g_lock);
  if (p) g_live->insert(p);
  return p;
}

extern "C" void __wrap_MMemFree(MMemMgr mgr, void* p) {
  {
    std::lock_guard<std::mutex> l(g_lock);
    // The address is erased before the real free. Once freed, another thread could be given the
    // same address and record it, and a late erase would then drop a block that is live.
    if (p) g_live->erase(p);
  }
  __real_MMemFree(mgr, p);
}

namespace {

TEST(VfsFailure, InitFailsStepByStepWithoutLeaks) {
  for (uint32_t flags : {0x100000u, 0x110010u}) {
    vfsheap::Reset(0);
    VfsEngine* e = nullptr;
    ASSERT_EQ(VFS_Init(nullptr, flags, &e), 0);
    // Read before VFS_UnInit so that it holds the count of one successful init, which bounds the
    // loop below.
    const int64_t total = vfsheap::Seen();
    VFS_UnInit(e);
    ASSERT_EQ(vfsheap::Live(), 0);
    for (int64_t k = 1; k <= total; ++k) {
      vfsheap::Reset(k);
      // A non-null dummy value, so the null check for k == 1 proves that a failed init writes the
      // out pointer.
      e = reinterpret_cast<VfsEngine*>(1);
      const int32_t r = VFS_Init(nullptr, flags, &e);
      // Disarms the hook, in case the call made fewer than k allocations and the refusal is still
      // pending for a later one.
      vfsheap::Reset(0);
      EXPECT_NE(r, 0) << "allocation " << k;
      // The first refusal leaves no engine at all. From the second on, init reports an error but
      // still hands back an engine without a thread pool, which the caller has to release.
      if (k == 1) {
        EXPECT_EQ(r, -201);
        EXPECT_EQ(e, nullptr);
      } else {
        ASSERT_NE(e, nullptr) << "allocation " << k;
        EXPECT_EQ(e->hThreadPool, nullptr);
        // Still usable for the calls that need no pool.
        EXPECT_EQ(VFS_SetSoftenLevel(e, 10), 50);
      }
      // Runs for the null engine of k == 1 as well, so VFS_UnInit has to accept null.
      VFS_UnInit(e);
      EXPECT_EQ(vfsheap::Live(), 0) << "allocation " << k;
    }
  }
}

TEST(VfsFailure, FaceResetAndMaskBuildFailStepByStep) {
  // NV12: the colour refinement of flag 0x10 does not read the V-first layout.
  vfstest::Face f(320, 240, synthface::kNv12, 150);
  for (uint32_t flags : {0x100000u, 0x10u}) {
    VfsEngine* e = nullptr;
    ASSERT_EQ(VFS_Init(nullptr, flags, &e), 0);
    vfsheap::Reset(0);
    ASSERT_EQ(VFS_ResetFacesInImage(e, &f.frame.img, &f.info), 0);
    ASSERT_EQ(VFS_SkinMaskDetect(e, 0, nullptr, nullptr), 0);
    // Counts the face reset and the mask build together, so k runs through both calls below.
    const int64_t total = vfsheap::Seen();
    // A copy, because later calls rebuild the mask inside the engine. Its size is pitch times
    // height, so any row padding is compared too.
    std::vector<uint8_t> good(e->mskSkin.pData, e->mskSkin.pData + e->mskSkin.lPitch * e->mskSkin.lHeight);
    int failures = 0;
    for (int64_t k = 1; k <= total; ++k) {
      vfsheap::Reset(k);
      int32_t r = VFS_ResetFacesInImage(e, &f.frame.img, &f.info);
      // The mask build runs only on a successful reset, so r holds the first error of the two
      // steps.
      if (r == 0) r = VFS_SkinMaskDetect(e, 0, nullptr, nullptr);
      vfsheap::Reset(0);
      // A result of 0 is accepted here, since a repeated run on the same engine may get by without
      // the refused block. The lower bound on failures after the loop keeps the test from passing
      // without any error seen.
      if (r != 0) {
        ++failures;
        EXPECT_EQ(r, -201) << "allocation " << k;
      }
      // Usable afterwards: the next face set builds the same mask.
      ASSERT_EQ(VFS_ResetFacesInImage(e, &f.frame.img, &f.info), 0);
      ASSERT_EQ(VFS_SkinMaskDetect(e, 0, nullptr, nullptr), 0) << "allocation " << k;
      ASSERT_EQ(std::vector<uint8_t>(e->mskSkin.pData, e->mskSkin.pData + good.size()), good) << "allocation " << k;
    }
    EXPECT_GT(failures, 3);
    VFS_UnInit(e);
    EXPECT_EQ(vfsheap::Live(), 0);
  }
}

TEST(VfsFailure, SkinTonePassesFailStepByStep) {
  // YUYV is needed for the mend pass: SkinCells turns down other layouts, and the call would then
  // return 0 before its kernel allocates anything.
  vfstest::Face f(320, 240, synthface::kYuyv, 150);
  VfsEngine* e = nullptr;
  ASSERT_EQ(VFS_Init(nullptr, 0x100000, &e), 0);
  ASSERT_EQ(VFS_SetSkinComplexionLevel(e, 40, 60), 0);
  ASSERT_EQ(VFS_SetSkinBronzerLevel(e, 30), 0);
  // A mend level of at least 1 makes VFS_SkinMend active, and a level of 0 would end RunKernel
  // before its first allocation.
  ASSERT_EQ(VFS_SetSkinMendLevel(e, 50), 0);
  ASSERT_EQ(VFS_ResetFacesInImage(e, &f.frame.img, &f.info), 0);
  ASSERT_EQ(VFS_SkinMaskDetect(e, 0, nullptr, nullptr), 0);
  const vfstest::Frame clean = f.frame;
  for (int pass = 0; pass < 2; ++pass) {
    // Source and destination are the same image, so the pass edits the frame in place and each run
    // needs a fresh copy of the clean one.
    auto run = [&](vfstest::Frame& fr) {
      return pass == 0 ? VFS_SkinComplexion(e, &fr.img, &fr.img, 0) : VFS_SkinMend(e, &fr.img, &fr.img, 0);
    };
    vfstest::Frame good = clean;
    vfsheap::Reset(0);
    ASSERT_EQ(run(good), 0);
    const int64_t total = vfsheap::Seen();
    // Guards against a pass that returns early, for which the loop would check next to nothing.
    ASSERT_GT(total, 2);
    for (int64_t k = 1; k <= total; ++k) {
      vfstest::Frame fr = clean;
      vfsheap::Reset(k);
      const int32_t r = run(fr);
      vfsheap::Reset(0);
      // Stricter than the mask build: each refused allocation has to surface as -201, with none
      // absorbed.
      EXPECT_EQ(r, -201) << "pass " << pass << " allocation " << k;
      vfstest::Frame again = clean;
      ASSERT_EQ(run(again), 0) << "pass " << pass << " allocation " << k;
      ASSERT_EQ(again.bytes, good.bytes);
    }
  }
  VFS_UnInit(e);
  EXPECT_EQ(vfsheap::Live(), 0);
}

// Runs `run` once to count its allocations, then fails each in turn: -201 every
// time, and the next run gives the bytes of the first.
template <typename Run>
void FailEachAllocation(const vfstest::Frame& clean, Run run, const char* what) {
  vfstest::Frame good = clean;
  vfsheap::Reset(0);
  // A failed ASSERT returns from this helper alone, so the calling test goes on to release its
  // engine and check for leaks.
  ASSERT_EQ(run(good), 0) << what;
  const int64_t total = vfsheap::Seen();
  ASSERT_GT(total, 4) << what;
  // The effect must change the picture, otherwise comparing later runs with this one would prove
  // nothing.
  ASSERT_NE(good.bytes, clean.bytes) << what;
  for (int64_t k = 1; k <= total; ++k) {
    // The output of the refused run is dropped unchecked, as it may be partly processed. The bytes
    // compared come from the next run on a clean copy.
    vfstest::Frame fr = clean;
    vfsheap::Reset(k);
    const int32_t r = run(fr);
    vfsheap::Reset(0);
    EXPECT_EQ(r, -201) << what << " allocation " << k;
    vfstest::Frame again = clean;
    ASSERT_EQ(run(again), 0) << what << " allocation " << k;
    ASSERT_EQ(again.bytes, good.bytes) << what;
  }
}

TEST(VfsFailure, SkinSoftenFailsStepByStep) {
  vfstest::Face f(320, 240, synthface::kNv21, 150);
  // Covers both ways of running the effect, single-threaded with mt = 0 and multithreaded with mt
  // = 1.
  for (int32_t mt = 0; mt <= 1; ++mt) {
    VfsEngine* e = nullptr;
    ASSERT_EQ(VFS_Init(nullptr, 0x100010, &e), 0);
    ASSERT_EQ(VFS_EnableMultiThread(e, mt), 0);
    VFS_SetSkinWhiteLevel(e, 40, 60);
    ASSERT_EQ(VFS_ResetFacesInImage(e, &f.frame.img, &f.info), 0);
    // The reset and mask build come before the helper restarts the count, so their allocations are
    // not among those refused.
    ASSERT_EQ(VFS_SkinMaskDetect(e, 0, nullptr, nullptr), 0);
    FailEachAllocation(f.frame, [&](vfstest::Frame& fr) { return VFS_SkinSoften(e, &fr.img, &fr.img, 0); },
                       mt ? "soften in bands" : "soften line by line");
    VFS_UnInit(e);
    EXPECT_EQ(vfsheap::Live(), 0);
  }
}

TEST(VfsFailure, SeamlessCloneFailsStepByStep) {
  // Gray (clone code 1) with a boundary blend, one level (mode 0) and two levels (mode 1).
  const int32_t w = 160, h = 120, m = 80;
  std::vector<uint8_t> src(w * h), mask(m * m, 0), tmpl(m * m, 170);
  // Values run from 40 to 136. As 97 does not divide the width of 160, the pattern shifts from row
  // to row: row 0 starts at 40 and row 1 at 40 + 63 = 103.
  for (int32_t i = 0; i < w * h; ++i) src[i] = static_cast<uint8_t>(40 + i % 97);
  // A 72 x 72 square of half-strength mask that leaves a border of 4 zero pixels on each side of
  // the 80 x 80 mask.
  for (int32_t y = 4; y < 76; ++y)
    for (int32_t x = 4; x < 76; ++x) mask[y * m + x] = 128;
  // The image points into px without owning it, so the vector must outlive the image and must not
  // be resized.
  auto gray = [](std::vector<uint8_t>& px, int32_t width, int32_t height) {
    RT31_OFFSCREEN img{};
    img.lWidth = width, img.lHeight = height, img.u32Format = 1, img.lPitch = width, img.pData = px.data();
    return img;
  };
  const RT31_OFFSCREEN mi = gray(mask, m, m), ti = gray(tmpl, m, m), si = gray(src, w, h);
  for (int32_t mode = 0; mode <= 1; ++mode) {
    vfsheap::Reset(0);
    VsmcEngine* e = nullptr;
    ASSERT_EQ(VSMC_Create(nullptr, mode, &e), 0);
    VSMC_SetMskTemplate(e, &mi);
    VSMC_SetImgTemplate(e, &ti);
    VSMC_SetBoundary(e, 3);
    std::vector<uint8_t> good(w * h);
    RT31_OFFSCREEN gi = gray(good, w, h);
    // Restarts the count after creation and the setters, so total covers the clone call alone.
    vfsheap::Reset(0);
    ASSERT_EQ(VSMC_Clone(e, &si, 30, 20, &gi, 0, 0), 0);
    const int64_t total = vfsheap::Seen();
    ASSERT_GT(total, 4);
    for (int64_t k = 1; k <= total; ++k) {
      std::vector<uint8_t> out(w * h);
      RT31_OFFSCREEN oi = gray(out, w, h);
      vfsheap::Reset(k);
      const int32_t r = VSMC_Clone(e, &si, 30, 20, &oi, 0, 0);
      vfsheap::Reset(0);
      EXPECT_EQ(r, -201) << "mode " << mode << " allocation " << k;
      // The retry writes to the buffer the refused run used, so partial output that it does not
      // overwrite would show up against good.
      ASSERT_EQ(VSMC_Clone(e, &si, 30, 20, &oi, 0, 0), 0);
      ASSERT_EQ(out, good);
    }
    VSMC_Release(e);
    EXPECT_EQ(vfsheap::Live(), 0);
  }
  // The engine's own allocation.
  vfsheap::Reset(1);
  VsmcEngine* e = nullptr;
  // Refusing the first allocation must give the error code and leave the out pointer null, so
  // there is nothing to release.
  EXPECT_EQ(VSMC_Create(nullptr, 1, &e), -201);
  EXPECT_EQ(e, nullptr);
  vfsheap::Reset(0);
}

TEST(VfsFailure, TeethWhiteningFailsStepByStep) {
  vfstest::OpenMouth s;
  VfsEngine* e = nullptr;
  ASSERT_EQ(VFS_Init(nullptr, 0x100000, &e), 0);
  ASSERT_EQ(VFS_ResetFacesInImage(e, &s.face.frame.img, &s.face.info), 0);
  ASSERT_EQ(VFS_SetTeethWhiteningLevel(e, 100), 0);
  // No mask build precedes this effect; the face reset and the level are its whole setup.
  FailEachAllocation(s.face.frame, [&](vfstest::Frame& fr) { return VFS_Teeth_Whitening(e, &fr.img, &fr.img, 0); },
                     "teeth");
  VFS_UnInit(e);
  EXPECT_EQ(vfsheap::Live(), 0);
}

TEST(VfsFailure, EyeBrighteningFailsStepByStep) {
  vfstest::Face f(640, 480, synthface::kNv21, 220);
  VfsEngine* e = nullptr;
  ASSERT_EQ(VFS_Init(nullptr, 0x100000, &e), 0);
  ASSERT_EQ(VFS_ResetFacesInImage(e, &f.frame.img, &f.info), 0);
  ASSERT_EQ(VFS_SetEyeBrightLevel(e, 100), 0);
  // The level of 100 set above has to alter the frame visibly, because the helper rejects a run
  // that leaves the bytes unchanged.
  FailEachAllocation(f.frame, [&](vfstest::Frame& fr) { return VFS_Eye_Brightening(e, &fr.img, &fr.img, 0); },
                     "eyes");
  VFS_UnInit(e);
  EXPECT_EQ(vfsheap::Live(), 0);
}

TEST(VfsFailure, ShineRemovalFailsStepByStep) {
  // A bright patch on flat skin, the whole frame skin through a caller-set mask; the 24-pixel
  // patch is large enough for its chroma to be flattened too.
  for (const int32_t side : {16, 24}) {
    vfstest::Face f(320, 240, synthface::kNv21, 150);
    uint8_t* y = f.frame.img.ppu8Plane[0];
    for (int32_t i = 0; i < 320 * 240; ++i) y[i] = 150;
    // Luma 240 on a flat 150, from row 110 and column 150. The index takes the luma pitch to be
    // 320, the frame width.
    for (int32_t r = 110; r < 110 + side; ++r)
      for (int32_t c = 150; c < 150 + side; ++c) y[r * 320 + c] = 240;
    uint8_t* vu = f.frame.img.ppu8Plane[1];
    // NV21 stores V before U, so this sets V = 150 and U = 110 over the 320 x 120 bytes of the
    // half-height chroma plane.
    for (int32_t i = 0; i < 320 * 120; i += 2) vu[i] = 150, vu[i + 1] = 110;
    // 80 x 60 is a quarter of the frame in each direction, so one mask cell stands for 4 x 4
    // pixels.
    std::vector<uint8_t> mask(80 * 60, 200);
    VFS_OFFSCREEN m{};
    m.lWidth = 80, m.lHeight = 60, m.lPitch = 80, m.pData = mask.data();
    // The outline is cleared in a copy, which leaves the face fixture's own info as it was.
    VFS_FACEINFO info = f.info;
    info.pFaceOutline = nullptr;
    VfsEngine* e = nullptr;
    ASSERT_EQ(VFS_Init(nullptr, 0x10, &e), 0);
    ASSERT_EQ(VFS_ResetFacesInImage(e, &f.frame.img, &info), 0);
    ASSERT_EQ(VFS_SkinMaskSet(e, &m), 0);
    ASSERT_EQ(VFS_SetAntishineLevel(e, 80), 0);
    FailEachAllocation(f.frame, [&](vfstest::Frame& fr) { return VFS_Antishine(e, &fr.img, &fr.img, 0); }, "shine");
    VFS_UnInit(e);
    EXPECT_EQ(vfsheap::Live(), 0) << side;
  }
}

TEST(VfsFailure, UnderEyeFailsStepByStep) {
  vfstest::Face f(640, 480, synthface::kNv21, 240);
  VfsEngine* e = nullptr;
  ASSERT_EQ(VFS_Init(nullptr, 0x100000, &e), 0);
  ASSERT_EQ(VFS_ResetFacesInImage(e, &f.frame.img, &f.info), 0);
  ASSERT_EQ(VFS_SetDepouchLevel(e, 75), 0);
  // Like the other effects here it works in place, which is why the helper passes a new frame on
  // each run.
  FailEachAllocation(f.frame, [&](vfstest::Frame& fr) { return VFS_DePouch(e, &fr.img, &fr.img, 0, 0); }, "bags");
  VFS_UnInit(e);
  EXPECT_EQ(vfsheap::Live(), 0);
}

TEST(VfsFailure, DeblemishFailsStepByStep) {
  vfstest::Face f(640, 480, synthface::kNv21, 260);
  const Point* p = f.outline.data();
  // The spot is placed relative to two outline points, so it moves with the face if the fixture's
  // size or position changes.
  const Point c = {p[39].x + 4, (p[39].y + p[75].y) / 2 + 4};
  // Darkens a disc of radius 4, which is 49 pixels, by 60 luma levels. The face must be brighter
  // than that at the spot, or the cast to a byte would wrap round to a bright value.
  for (int32_t y = -4; y <= 4; ++y)
    for (int32_t x = -4; x <= 4; ++x)
      if (x * x + y * y <= 16) *f.frame.Y(c.x + x, c.y + y) = static_cast<uint8_t>(*f.frame.Y(c.x + x, c.y + y) - 60);
  VfsEngine* e = nullptr;
  ASSERT_EQ(VFS_Init(nullptr, 0x100000, &e), 0);
  ASSERT_EQ(VFS_ResetFacesInImage(e, &f.frame.img, &f.info), 0);
  ASSERT_EQ(VFS_SkinMaskDetect(e, 0, nullptr, nullptr), 0);
  FailEachAllocation(f.frame, [&](vfstest::Frame& fr) { return VFS_Deblemish(e, &fr.img, &fr.img, 0, 0); }, "deblemish");
  VFS_UnInit(e);
  EXPECT_EQ(vfsheap::Live(), 0);
}

TEST(VfsFailure, PreviewEngineCreationAndReconfigurationFailStepByStep) {
  vfsheap::Reset(0);
  VegEngine* e = VEG_SkinSoften_Init(nullptr);
  ASSERT_NE(e, nullptr);
  const int64_t created = vfsheap::Seen();
  VEG_SkinSoften_UnInit(e);
  ASSERT_EQ(vfsheap::Live(), 0);
  for (int64_t k = 1; k <= created; ++k) {
    vfsheap::Reset(k);
    VegEngine* f = VEG_SkinSoften_Init(nullptr);
    vfsheap::Reset(0);
    EXPECT_EQ(f, nullptr) << "allocation " << k;
    // f is expected to be null here, so the release function has to accept null.
    VEG_SkinSoften_UnInit(f);
    EXPECT_EQ(vfsheap::Live(), 0) << "allocation " << k;
  }
  // Reconfiguration for a 640 x 480 NV21 frame in mode 1: -2, then the next call works.
  synthface::RenderOptions opt;
  opt.width = 640, opt.height = 480, opt.format = synthface::kNv21;
  const synthface::Frame clean = synthface::Render(synthface::FrontalShape(320, 240, 240), opt);
  e = VEG_SkinSoften_Init(nullptr);
  ASSERT_NE(e, nullptr);
  synthface::Frame first = clean;
  VegParams p{20, 20, 40, 1, 0, 0};
  vfsheap::Reset(0);
  ASSERT_EQ(VEG_SkinSoften(e, &first.offscreen, nullptr, nullptr, &p), 0);
  // Counts the first call on a new engine, which includes the allocations for the frame size.
  const int64_t total = vfsheap::Seen();
  int failures = 0;
  for (int64_t k = 1; k <= total; ++k) {
    // A new engine for each k, so that the refused call meets the same first-time allocations that
    // were counted. One already configured could need fewer.
    VegEngine* g = VEG_SkinSoften_Init(nullptr);
    ASSERT_NE(g, nullptr);
    synthface::Frame fr = clean;
    vfsheap::Reset(k);
    const int32_t r = VEG_SkinSoften(g, &fr.offscreen, nullptr, nullptr, &p);
    vfsheap::Reset(0);
    // As with the mask build, a call that copes with the refusal may return 0, and failures counts
    // the rest.
    if (r != 0) {
      ++failures;
      EXPECT_TRUE(r == -2 || r == 4 || r == 1) << "allocation " << k << " gave " << r;
    }
    synthface::Frame again = clean;
    // The same engine must recover from the refused call. The return code alone is checked here,
    // not the pixels.
    ASSERT_EQ(VEG_SkinSoften(g, &again.offscreen, nullptr, nullptr, &p), 0) << "allocation " << k;
    VEG_SkinSoften_UnInit(g);
  }
  EXPECT_GT(failures, 3);
  VEG_SkinSoften_UnInit(e);
  // The leak check waits until here because e stays alive throughout the loop and its blocks would
  // be counted as live.
  EXPECT_EQ(vfsheap::Live(), 0);
}

}  // namespace
