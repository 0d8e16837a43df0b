// Frames the library cannot read, through every public entry point that takes one:
// each is refused with the entry's parameter code before a pixel is read or written,
// and the caller's planes, its out-records and the context stay as they were. The
// planes end at an inaccessible page, so a read past them faults in the plain build.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guarded_plane.h"
#include "jvn_api.h"
#include "lumerine.h"
#include "vfm_engine.h"
#include "vff_frame_support.h"
#include "vff_test_support.h"
#include "vft_api.h"
#include "vsd_api.h"

namespace {

using facelib_test::GuardedPlane;

// The detector's and the feature detector's records (their headers clash with the
// framework's), as they lie in memory.
struct DetectResult {
  Rect* rects;
  int32_t count;
  int32_t* codes;
};
struct FeatureRequest {
  int32_t left, top, right, bottom, orientation;
  int32_t* points;
  int32_t mode;
};
using DetectInit = int32_t (*)(MMemMgr, void**, int32_t, int32_t, int32_t);
using DetectStill = int32_t (*)(MMemMgr, void*, VSVL_OFFSCREEN*, DetectResult*, void*, void*);
using DetectRelease = int32_t (*)(MMemMgr, void*);
using FeatureDetect = int32_t (*)(MMemMgr, const VSVL_OFFSCREEN*, const FeatureRequest*, void*, void*);

// A frame of one of the framework's layouts with exact-size guarded planes.
struct Frame {
  Frame(uint32_t format, int32_t w, int32_t h) {
    img.u32PixelFormat = format;
    img.i32Width = w;
    img.i32Height = h;
    const int32_t half_w = (w + 1) / 2, half_h = (h + 1) / 2;
    int32_t pitch[3] = {w, half_w, half_w}, rows[3] = {h, half_h, half_h}, count = 2;
    if (format == VSVL_PAF_YUYV) {
      pitch[0] = 4 * half_w;
      count = 1;
    } else if (format == VSVL_PAF_YUV420PLANAR) {
      count = 3;
    } else {
      pitch[1] = 2 * half_w;  // the semi-planar 4:2:0 codes
    }
    for (int32_t p = 0; p < count; ++p) {
      store.push_back(std::make_unique<GuardedPlane>(size_t(pitch[p]) * size_t(rows[p])));
      for (size_t i = 0; i < store[p]->size(); ++i) store[p]->data()[i] = uint8_t(90 + (i * 7) % 80);
      img.ppu8Plane[p] = store[p]->data();
      img.pi32Pitch[p] = pitch[p];
    }
    snapshot();
  }
  void snapshot() {
    before.clear();
    for (const auto& p : store) before.push_back(p->copy());
  }
  bool untouched() const {
    for (size_t p = 0; p < store.size(); ++p)
      if (!store[p]->same(before[p])) return false;
    return true;
  }
  VSVL_OFFSCREEN img{};
  std::vector<std::unique_ptr<GuardedPlane>> store;
  std::vector<std::vector<uint8_t>> before;
};

// One unreadable frame: a valid frame of the format and size, then spoiled. Frames of
// sides beyond the bound keep the small planes: nothing may reach them.
struct Case {
  const char* name;
  uint32_t format;
  int32_t w, h;
  std::function<void(VSVL_OFFSCREEN&)> spoil;
  bool missing_plane = false;
};

const Case kCases[] = {
    {"chroma plane missing", VSVL_PAF_YUV420VU, 64, 48, [](VSVL_OFFSCREEN& f) { f.ppu8Plane[1] = nullptr; }, true},
    {"luma plane missing", VSVL_PAF_YUV420VU, 64, 48, [](VSVL_OFFSCREEN& f) { f.ppu8Plane[0] = nullptr; }, true},
    {"third plane missing", VSVL_PAF_YUV420PLANAR, 64, 48, [](VSVL_OFFSCREEN& f) { f.ppu8Plane[2] = nullptr; },
     true},
    {"luma pitch a byte short", VSVL_PAF_YUV420VU, 64, 48, [](VSVL_OFFSCREEN& f) { f.pi32Pitch[0] = 63; }},
    {"chroma pitch a byte short", VSVL_PAF_YUV420VU, 64, 48, [](VSVL_OFFSCREEN& f) { f.pi32Pitch[1] = 63; }},
    {"negative pitch", VSVL_PAF_YUV420VU, 64, 48, [](VSVL_OFFSCREEN& f) { f.pi32Pitch[0] = -64; }},
    {"odd-width interleaved chroma of w bytes", VSVL_PAF_YUV420VU, 65, 49,
     [](VSVL_OFFSCREEN& f) { f.pi32Pitch[1] = 65; }},
    {"odd-width planar chroma of w / 2 bytes", VSVL_PAF_YUV420PLANAR, 65, 49,
     [](VSVL_OFFSCREEN& f) { f.pi32Pitch[1] = f.pi32Pitch[2] = 32; }},
    {"odd-width YUYV 21 x 21 of 2 w bytes", VSVL_PAF_YUYV, 21, 21, [](VSVL_OFFSCREEN& f) { f.pi32Pitch[0] = 42; }},
    {"odd-width YUYV 65 x 49 of 2 w bytes", VSVL_PAF_YUYV, 65, 49, [](VSVL_OFFSCREEN& f) { f.pi32Pitch[0] = 130; }},
    {"65536 x 65536", VSVL_PAF_YUV420VU, 64, 48,
     [](VSVL_OFFSCREEN& f) { f.i32Width = f.i32Height = f.pi32Pitch[0] = f.pi32Pitch[1] = 65536; }},
    {"(2^31 - 2) x 2", VSVL_PAF_YUV420VU, 64, 48,
     [](VSVL_OFFSCREEN& f) {
       f.i32Width = f.pi32Pitch[0] = f.pi32Pitch[1] = INT32_MAX - 1;
       f.i32Height = 2;
     }},
    {"16385 wide", VSVL_PAF_YUV420VU, 64, 48,
     [](VSVL_OFFSCREEN& f) { f.i32Width = f.pi32Pitch[0] = f.pi32Pitch[1] = 16385; }},
    {"pitch x rows beyond 2^31", VSVL_PAF_YUV420VU, 64, 48, [](VSVL_OFFSCREEN& f) { f.pi32Pitch[0] = 1 << 26; }},
};

// Whether the case's sides differ from the valid frame's (no destination of the same
// geometry then exists).
bool Resized(const Case& c, const VSVL_OFFSCREEN& f) { return f.i32Width != c.w || f.i32Height != c.h; }

uint32_t MakeupCode(uint32_t format) {
  switch (format) {
    case VSVL_PAF_YUYV: return 0x23;
    case VSVL_PAF_YUV420PLANAR: return 0x423;
    default: return 0x323;
  }
}

// CLumerine's members through their exported names.
struct Lumerine {
  template <typename Fn>
  static Fn Get(const char* name) {
    return vff_test::Lib<Fn>(name);
  }
  explicit Lumerine(CLumerine::DataType type) {
    Get<void (*)(CLumerine*)>("_ZN9CLumerineC1Ev")(self());
    auto init = Get<int (*)(CLumerine*, CLumerine::DataType, unsigned)>("_ZN9CLumerine4InitENS_8DataTypeEj");
    EXPECT_EQ(init(self(), type, 0), 0);
  }
  ~Lumerine() { Get<void (*)(CLumerine*)>("_ZN9CLumerineD1Ev")(self()); }
  int process(VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst) {
    return Get<int (*)(CLumerine*, __tag_VSVL_OFFSCREEN*, __tag_VSVL_OFFSCREEN*, long)>(
        "_ZN9CLumerine7ProcessEP20__tag_VSVL_OFFSCREENS1_l")(self(), src, dst, 4);
  }
  CLumerine* self() { return reinterpret_cast<CLumerine*>(storage_); }
  alignas(CLumerine) unsigned char storage_[sizeof(CLumerine)];
};

TEST(VffBadFrames, RefusedBeforeAnyPixelByEveryEntryPoint) {
  vff_test::AndroidEnv env;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Frame frame(c.format, c.w, c.h);
    VSVL_OFFSCREEN bad = frame.img;
    c.spoil(bad);
    const bool resized = Resized(c, bad);

    {  // The top-level object, capture and preview, as source and as destination.
      for (CLumerine::DataType type : {CLumerine::DATA_CAPTURE, CLumerine::DATA_PREVIEW}) {
        Lumerine lum(type);
        Frame good(c.format, c.w, c.h);
        EXPECT_EQ(lum.process(&bad, &good.img), -2);
        EXPECT_TRUE(good.untouched());
        if (!resized) {
          EXPECT_EQ(lum.process(&good.img, &bad), -2);
        }
        EXPECT_TRUE(frame.untouched());
      }
    }
    {  // The framework's calls: the context and the out-records stay as they were.
      VffContext* h = nullptr;
      ASSERT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &h), 0);
      const VffContext ctx = *h;
      VffFaceRects rects;
      memset(&rects, 0x5a, sizeof rects);
      const VffFaceRects rectsBefore = rects;
      EXPECT_EQ(VFF_LIB(VFF_FaceDetect)(h, &bad, 0, 30, &rects), -2);
      EXPECT_EQ(VFF_LIB(VFF_FaceDetect)(h, &bad, 0x10000, 30, &rects), -2);
      VffFaceRects one{};
      one.lFaceNum = 1;
      one.rcFace[0] = Rect{8, 8, 40, 40};
      VffParam param;
      VffFaceInfo info;
      memset(&param, 0x5a, sizeof param);
      memset(&info, 0x5a, sizeof info);
      const VffParam paramBefore = param;
      const VffFaceInfo infoBefore = info;
      EXPECT_EQ(VFF_LIB(VFF_ResetFaceInImage)(h, &bad, &one, nullptr, &param, &info, 0x101381), -2);
      EXPECT_EQ(VFF_LIB(VFF_ResetFaceInImage)(h, &bad, nullptr, nullptr, &param, &info, 0x111382), -2);
      EXPECT_EQ(memcmp(&rects, &rectsBefore, sizeof rects), 0);
      EXPECT_EQ(memcmp(&param, &paramBefore, sizeof param), 0);
      EXPECT_EQ(memcmp(&info, &infoBefore, sizeof info), 0);
      EXPECT_EQ(VFF_LIB(VFF_Process)(h, &bad, nullptr, nullptr, &bad, nullptr, nullptr), -2);
      if (!resized) {
        Frame good(c.format, c.w, c.h);
        EXPECT_EQ(VFF_LIB(VFF_Process)(h, &bad, nullptr, nullptr, &good.img, nullptr, nullptr), -2);
        EXPECT_EQ(VFF_LIB(VFF_Process)(h, &good.img, nullptr, nullptr, &bad, nullptr, nullptr), -2);
        EXPECT_TRUE(good.untouched());
      }
      EXPECT_EQ(memcmp(&ctx.imgCurrent, &h->imgCurrent, sizeof ctx.imgCurrent), 0);
      EXPECT_EQ(h->lFaceNum, ctx.lFaceNum);
      EXPECT_EQ(h->hTracker, ctx.hTracker);
      EXPECT_EQ(h->eModel, ctx.eModel);
      VFF_LIB(VFF_Release)(h);
    }
    {  // The engines' own entry points.
      int32_t points[2 * 32];
      for (int32_t& p : points) p = -7;
      FeatureRequest q{0, 0, c.w - 1, c.h - 1, 1, points, 3};
      EXPECT_EQ(vff_test::Lib<FeatureDetect>("VMFB_FeatureDetect")(nullptr, &bad, &q, nullptr, nullptr), 2);
      for (int32_t p : points) EXPECT_EQ(p, -7);

      void* detector = nullptr;
      ASSERT_EQ(vff_test::Lib<DetectInit>("VFD_InitialFaceEngine")(nullptr, &detector, 8, 30, 4), 0);
      Rect found[4 + 30] = {};
      int32_t codes[4 + 30] = {};
      DetectResult result{found, -5, codes};
      EXPECT_EQ(vff_test::Lib<DetectStill>("VFD_StillImageFaceDetection")(nullptr, detector, &bad, &result, nullptr,
                                                                          nullptr),
                2);
      EXPECT_EQ(result.count, -5);
      vff_test::Lib<DetectRelease>("VFD_UninitialFaceEngine")(nullptr, detector);

      TrackEngine* tracker = nullptr;
      TrackResult tracked{};
      ASSERT_EQ(VFF_LIB(VFT_InitialFaceEngine)(nullptr, &frame.img, &tracked, &tracker, 7, 30, 4), 0);
      tracked.count = -5;
      EXPECT_EQ(VFF_LIB(VFT_FaceFeatureDetect)(nullptr, tracker, &bad, &tracked, 7, nullptr, nullptr, nullptr, nullptr),
                2);
      EXPECT_EQ(tracked.count, -5);
      VFF_LIB(VFT_UninitialFaceEngine)(nullptr, &tracker, &tracked);

      JvnEngine* reshaper = nullptr;
      ASSERT_EQ(VFF_LIB(JVN_Init)(nullptr, JVN_FEATURE_SLENDER, 1, &reshaper), 0);
      int32_t intensity[2] = {80, 80};
      VFF_LIB(JVN_SetIntensity)(reshaper, intensity);
      Rect face{8, 8, 40, 40};
      int32_t orientation = 1;
      JvnFaceInput faces{&face, &orientation, 1, nullptr, 0};
      EXPECT_EQ(VFF_LIB(JVN_Transform)(reshaper, &bad, &faces, &bad), 2);
      VFF_LIB(JVN_UnInit)(reshaper);

      VSD_HANDLE denoiser = nullptr;
      ASSERT_EQ(VFF_LIB(VSD_CreateHandle)(nullptr, &denoiser), 0);
      const int32_t vsdCode = c.missing_plane ? -1 : -2;
      EXPECT_EQ(VFF_LIB(VSD_Denoise)(denoiser, &bad, &bad, nullptr, nullptr), vsdCode);
      EXPECT_EQ(VFF_LIB(VSD_NoiseAutoEst)(denoiser, &bad, nullptr), vsdCode);
      VFF_LIB(VSD_ReleaseHandle)(denoiser);

      void* makeup = nullptr;
      ASSERT_EQ(VFM_InitialEngine(nullptr, &makeup), 0);
      VSVL_OFFSCREEN coded = bad;
      coded.u32PixelFormat = MakeupCode(c.format);
      EXPECT_EQ(VFM_SetInputImage(makeup, &coded), -2);
      Rect box{0, 0, 10, 10};
      EXPECT_EQ(VFM_DrawRect(&coded, &box, 1, 0xffffff), -2);
      VFM_UnInitialEngine(makeup);
    }
    EXPECT_TRUE(frame.untouched());
  }
}

// The face count of a caller's face set: negative is refused with the context and the
// out-records as they were, above 32 clamped to the 32 slots.
TEST(VffBadFrames, FaceCountsOfTheReset) {
  Frame frame(VSVL_PAF_YUV420VU, 64, 48);
  VffContext* h = nullptr;
  ASSERT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &h), 0);
  VffFaceRects rects{};
  rects.lFaceNum = -3;
  VffParam param;
  VffFaceInfo info;
  memset(&param, 0x5a, sizeof param);
  memset(&info, 0x5a, sizeof info);
  const VffParam paramBefore = param;
  EXPECT_EQ(VFF_LIB(VFF_ResetFaceInImage)(h, &frame.img, &rects, nullptr, &param, &info, 0x101381), -2);
  EXPECT_EQ(memcmp(&param, &paramBefore, sizeof param), 0);
  EXPECT_EQ(h->lFaceNum, 0);
  rects.lFaceNum = 40;
  for (Rect& r : rects.rcFace) r = Rect{8, 8, 40, 40};
  EXPECT_EQ(VFF_LIB(VFF_ResetFaceInImage)(h, &frame.img, &rects, nullptr, &param, &info, 0x101381), 0);
  EXPECT_EQ(info.lFaceNum, VFF_MAX_FACES);
  EXPECT_TRUE(frame.untouched());
  VFF_LIB(VFF_Release)(h);
}

// Video detection on a format the tracker does not take (4:4:4 planar): the refused
// creation's rectangle array is released with it, not left to leak frame after frame.
TEST(VffFaceDetect, TrackerRefusingTheFormatLeavesNothingBehind) {
  vff_test::Nv21 nv21(64, 48);
  VSVL_OFFSCREEN full = nv21.img;
  full.u32PixelFormat = VSVL_PAF_YUV444PLANAR;
  std::vector<uint8_t> chroma(size_t(64) * 48, 128);
  full.ppu8Plane[1] = full.ppu8Plane[2] = chroma.data();
  full.pi32Pitch[1] = full.pi32Pitch[2] = 64;
  full.i32Height = 32;  // the NV21 buffer holds 48 + 24 rows of 64 bytes
  VffContext* h = nullptr;
  ASSERT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &h), 0);
  VffFaceRects rects{};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(VFF_LIB(VFF_FaceDetect)(h, &full, 0x10000, 16, &rects), 0);
    EXPECT_EQ(h->hTracker, nullptr);
    EXPECT_EQ(h->pTrackedRects, nullptr);
  }
  VFF_LIB(VFF_Release)(h);
}

// Without an out-argument the context would be lost: refused; a null memory manager
// and a null model record stay the defaults.
TEST(VffBadFrames, CreateNeedsItsOutArgument) {
  EXPECT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, nullptr), -2);
  VffContext* h = nullptr;
  EXPECT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &h), 0);
  EXPECT_NE(h, nullptr);
  VFF_LIB(VFF_Release)(h);
}

// The rule's edge: a frame whose rows are exactly the rule's bytes is taken and
// processed without a read past its planes (an odd-width YUYV row of 4 x ceil(w / 2)
// bytes, interleaved chroma of 2 x ceil(w / 2), planar chroma of ceil(w / 2)).
TEST(VffBadFrames, ExactRowsAreTaken) {
  vff_test::AndroidEnv env;
  for (uint32_t format : {VSVL_PAF_YUYV, VSVL_PAF_YUV420VU, VSVL_PAF_YUV420PLANAR}) {
    for (CLumerine::DataType type : {CLumerine::DATA_CAPTURE, CLumerine::DATA_PREVIEW}) {
      SCOPED_TRACE(format);
      Frame src(format, 65, 49), dst(format, 65, 49);
      Lumerine lum(type);
      EXPECT_EQ(lum.process(&src.img, &dst.img), 0);
    }
  }
}

}  // namespace
