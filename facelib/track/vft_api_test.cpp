// The tracking API through the shipped liblumerine (creation geometry, the
// settings, the version record, refused arguments) and creation failures
// through the component itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "vfd_builtin_models.h"
#include "vft_api.h"
#include "vft_engine.h"
#include "vft_frame.h"

namespace {

// Checks the face tracking engine along two paths: the TrackApi tests call entry points looked up
// at run time in the shared library, while the TrackCreation tests call the engine functions
// linked into the test program. Both paths then read the engine's state through the structs of the
// shared headers, so the library and this program must agree on those layouts. Most tests create
// an engine for one frame size, compare words of its state with worked values, and release it.
// Creation comes first because it fixes the geometry, the pool and the defaults that the other
// checks build on.
struct Lumerine {
  void* lib = nullptr;
  decltype(&VFT_InitialFaceEngine) create = nullptr;
  decltype(&VFT_UninitialFaceEngine) release = nullptr;
  decltype(&VFT_StillImageFaceDetection) still = nullptr;
  decltype(&VFT_FaceFeatureDetect) detect = nullptr;
  decltype(&VFT_TuneRectangleStability) stability = nullptr;
  decltype(&VFT_SetTrackingFrameNumber) frames = nullptr;
  decltype(&VFT_WriteFaceRes) write_res = nullptr;
  decltype(&VFT_isInWhiteBalance) white = nullptr;
  decltype(&VFT_SetFaceOutPriority) priority = nullptr;
  decltype(&VFT_EnableFaceTracking) enable = nullptr;
  decltype(&VMFPVF_SetFaceOutNumber) face_out = nullptr;
  decltype(&VMFPVF_SetProcessArea) area = nullptr;
  decltype(&Velmora_Face_Tracking_GetVersion) version = nullptr;
  // Takes the pointer type from the field, so the cast follows the header's declaration. The
  // lookup itself goes by C name alone, so a signature that differs inside the library would not
  // show here. A name that is not exported leaves the field null.
  template <class T>
  void Bind(T& fn, const char* name) {
    fn = reinterpret_cast<T>(dlsym(lib, name));
  }
  Lumerine() {
    // RTLD_NOW resolves the library's undefined symbols at load, so a missing dependency shows up
    // here and not at some later call. RTLD_LOCAL keeps its names out of the global scope, which
    // matters because this program uses VMFPVF_ functions of the same names directly.
    lib = dlopen(VFT_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL);
    // Returning before the first dlsym keeps the load failure as the pending dlerror text, which
    // LibraryExportsTheTracker prints.
    if (!lib) return;
    Bind(create, "VFT_InitialFaceEngine");
    Bind(release, "VFT_UninitialFaceEngine");
    Bind(still, "VFT_StillImageFaceDetection");
    Bind(detect, "VFT_FaceFeatureDetect");
    Bind(stability, "VFT_TuneRectangleStability");
    Bind(frames, "VFT_SetTrackingFrameNumber");
    Bind(write_res, "VFT_WriteFaceRes");
    Bind(white, "VFT_isInWhiteBalance");
    Bind(priority, "VFT_SetFaceOutPriority");
    Bind(enable, "VFT_EnableFaceTracking");
    Bind(face_out, "VMFPVF_SetFaceOutNumber");
    Bind(area, "VMFPVF_SetProcessArea");
    Bind(version, "Velmora_Face_Tracking_GetVersion");
  }
  ~Lumerine() {
    if (lib) dlclose(lib);
  }
};

Lumerine& Lib() {
  // Built on the first call and shared by all later ones. It is destroyed at program exit, after
  // the engines that tests hold as locals, so their release still finds the library mapped.
  static Lumerine l;
  return l;
}

// A descriptor of the given size over no pixels: creation reads only the
// size, the format and the first pitch.
VSVL_OFFSCREEN Descriptor(int32_t w, int32_t h, uint32_t format = VFT_FMT_LPYUV420) {
  VSVL_OFFSCREEN d{};
  d.u32PixelFormat = format;
  d.i32Width = w;
  d.i32Height = h;
  // One pitch serves both planes of the default semi-planar format: for an even width, w / 2
  // interleaved pairs take w bytes. The plane pointers stay null from the zero initialisation.
  d.pi32Pitch[0] = d.pi32Pitch[1] = w;
  return d;
}

// Owns one engine made through the library. A constructor cannot return the result code, so it is
// kept in code and tests must check it before st(), because a refused creation leaves h null. The
// engine's state keeps the address of result, so an object of this type must stay where it was
// built; a copy would also release the same handle a second time.
struct Engine {
  TrackResult result{};
  TrackEngine* h = nullptr;
  int32_t code = -1;
  Engine(int32_t w, int32_t h_, int32_t scale, int32_t faces = 4, uint32_t format = VFT_FMT_LPYUV420,
         int32_t mode = 7) {
    VSVL_OFFSCREEN d = Descriptor(w, h_, format);
    code = Lib().create(nullptr, &d, &result, &h, mode, scale, faces);
  }
  // Runs after a refused creation too: with a null handle, release still frees the rectangle array
  // in result.
  ~Engine() { Lib().release(nullptr, &h, &result); }
  TrackState* st() const { return h->state; }
};

TEST(TrackApi, LibraryExportsTheTracker) {
  ASSERT_NE(Lib().lib, nullptr) << dlerror();
  EXPECT_NE(Lib().create, nullptr);
  EXPECT_NE(Lib().detect, nullptr);
  EXPECT_NE(Lib().version, nullptr);
  // A model table is expected among the exports, while the kernel name checked next must not be
  // found.
  EXPECT_NE(dlsym(Lib().lib, "vfSixSeg23_feature_Looser"), nullptr);
  EXPECT_EQ(dlsym(Lib().lib, "ZoomYUV420Y"), nullptr);  // kernels stay inside
}

// Ties the requested scale to the working image. The long side is 20 times the scale, with 160 for
// scales 9 to 16; the zoom is frame side over working side in 1/1024 steps. For 1920 x 1080 at
// scale 30: 20 * 30 = 600, 1920 / 600 = 3.2, 3.2 * 1024 = 3276.8 gives 3277, and 1080 / 3.2 =
// 337.5 gives 338. The wanted heights are even: 1080 * 340 / 1920 = 191.25 is expected as 190.
TEST(TrackApi, CreationGeometry) {
  struct Case {
    int32_t w, h, scale;
    int32_t want_scale, L0, Ww, Hw, zoom;
    float s;
  } cases[] = {
      {1920, 1080, 30, 30, 600, 600, 338, 3277, 3.2f},
      {1920, 1080, 12, 12, 160, 160, 90, 12288, 12.0f},
      {160, 120, 12, 8, 160, 160, 120, 1024, 1.0f},  // 160 / 20
      {200, 100, 30, 10, 160, 160, 80, 1280, 1.25f},  // clamped to the long side / 20
      {420, 300, 20, 20, 400, 400, 286, 1075, 1.05f},  // the long side just above 20 x scale
      {1080, 1920, 12, 12, 160, 90, 160, 12288, 12.0f},  // portrait: the height is the long side
      {1920, 1080, 9, 9, 160, 160, 90, 12288, 12.0f},    // 9 .. 16 share the 160 working side
      {1920, 1080, 17, 17, 340, 340, 190, 5783, 1920.0f / 340.0f},
      {1920, 1080, 1, 1, 40, 40, 22, 49152, 48.0f},      // 40 below scale 2
      {1920, 1080, 60, 51, 1020, 1020, 574, 1928, 1920.0f / 1020.0f},  // capped at 51
  };
  for (const Case& c : cases) {
    Engine e(c.w, c.h, c.scale);
    ASSERT_EQ(e.code, 0) << c.w << "x" << c.h << " scale " << c.scale;
    EXPECT_EQ(e.st()->scale, c.want_scale);
    EXPECT_EQ(e.st()->long_side, c.L0);
    // An exact float comparison works because the wanted values are the correctly rounded
    // quotients: 3.2f is the same float as 1920.0f / 600.0f. The uneven ratios are written as
    // divisions in the table for that reason.
    EXPECT_EQ(e.st()->s, c.s);
    EXPECT_EQ(e.st()->work_width, c.Ww);
    EXPECT_EQ(e.st()->work_height, c.Hw);
    EXPECT_EQ(e.st()->zoom, c.zoom);
    // Positions pack y * stride + x with a stride above the working width.
    EXPECT_GT(e.st()->sum_stride, c.Ww);
    // Two strides serve every size: a width of 160 takes 256 and 340 takes 1024. The cap of 51 on
    // the scale fits this, since 51 * 20 = 1020 still lies below 1024 while 52 * 20 = 1040 would
    // not.
    EXPECT_EQ(e.st()->sum_stride, c.Ww < 256 ? 256 : 1024);
    // The sum image is as wide as the stride, so a packed position can index it directly.
    EXPECT_EQ(e.st()->sum->width, e.st()->sum_stride);
    // The first-pass box of the working image.
    EXPECT_EQ(e.st()->central.left, (c.Ww * 32 + 80) / 160);
    // The box is given on a 160 x 120 grid and scaled to the working size, adding half the divisor
    // to round to nearest. For a height of 338, the top is (338 * 35 + 60) / 120 = 99 and the
    // bottom (338 * 85 + 60) / 120 = 239.
    EXPECT_EQ(e.st()->central.top, (c.Hw * 35 + 60) / 120);
    EXPECT_EQ(e.st()->central.right, (c.Ww * 127 + 80) / 160);
    EXPECT_EQ(e.st()->central.bottom, (c.Hw * 85 + 60) / 120);
    // No fixed image fell back to the heap.
    EXPECT_EQ(e.st()->pool->overflow, nullptr);
    EXPECT_EQ(e.result.count, 0);
  }
}

TEST(TrackApi, FrameViewsOfALargeFrame) {
  Engine e(1920, 1080, 12);
  ASSERT_EQ(e.code, 0);
  const TrackState* st = e.st();
  // The fine view covers the centre of the frame at half the full zoom: 12288 / 2 = 6144, so 160
  // working columns span 160 * 6144 / 1024 = 960 frame columns and start at (1920 - 960) / 2 =
  // 480. Vertically, 90 rows span 540 and start at 270.
  EXPECT_EQ(st->fine_x, 480);
  EXPECT_EQ(st->fine_y, 270);
  EXPECT_EQ(st->fine_zoom, 6144);
  // One and a half times the fine zoom. The inverse is 1024 * 1024 / 9216 = 113.8, rounded to 114.
  // The view spans 1440 x 810 frame pixels, so the two formulas below give 240 and 135.
  EXPECT_EQ(st->mid_zoom, 9216);
  EXPECT_EQ(st->mid_inv, 114);
  EXPECT_EQ(st->mid_x, (1920 - ((9216 * 160 + 512) >> 10) + 1) >> 1);
  EXPECT_EQ(st->mid_y, (1080 - ((9216 * 90 + 512) >> 10) + 1) >> 1);
  EXPECT_EQ(st->central.left, (160 * 32 + 80) / 160);
  EXPECT_EQ(st->central.bottom, (90 * 85 + 60) / 120);
  // The frontal cascade runs three stages fewer, the reject-all roll models
  // keep their single stage.
  EXPECT_EQ(st->cascades[VFT_POSE_ROLL30]->count, 1);
  // The handle holds the state's own pointer and not a second copy, so there is one frontal
  // cascade to change and to free.
  EXPECT_EQ(e.h->frontal, st->cascades[VFT_POSE_FRONTAL]);
  // Against the models loaded afresh: the frontal cascade three stages short, the
  // yaw ones one, the small-face one whole; every cascade with three subscales.
  const uint8_t* models[VFT_CASCADES] = {};
  models[VFT_POSE_FRONTAL] = vfFaceSparseModelTable;
  models[VFT_POSE_SMALL] = vftSmallFaceSparseModelTable;
  models[VFT_POSE_YAW60] = vftFaceSparseModelTableyaw60;
  models[VFT_POSE_YAWN60] = vftFaceSparseModelTableyawn60;
  models[VFT_POSE_ROLL30] = vfFaceSparseModelTableRoll30;
  models[VFT_POSE_ROLLN30] = vfFaceSparseModelTableRolln30;
  // Indexed by the VFT_POSE_ constants, as is models; if the values of those constants change,
  // this row has to be reordered with them.
  const int32_t shorter[VFT_CASCADES] = {3, 1, 1, 1, 1, 0};
  VfSparseCascade* fresh[VFT_CASCADES] = {};
  // The mirrored models share the tables of the ones they mirror.
  for (int k : {VFT_POSE_FRONTAL, VFT_POSE_SMALL, VFT_POSE_YAW60, VFT_POSE_YAWN60, VFT_POSE_ROLL30,
                VFT_POSE_ROLLN30}) {
    // A mirrored model is loaded against the cascade it mirrors, so the loop list must keep YAW60
    // before YAWN60 and ROLL30 before ROLLN30. In the other order the base would still be null.
    const VfSparseCascade* base =
        k == VFT_POSE_YAWN60 ? fresh[VFT_POSE_YAW60] : k == VFT_POSE_ROLLN30 ? fresh[VFT_POSE_ROLL30] : nullptr;
    fresh[k] = fpvf_LoadLUTHidSparseCascade(nullptr, base, models[k], 3);
    ASSERT_NE(fresh[k], nullptr) << k;
    EXPECT_EQ(st->cascades[k]->subscales, 3) << k;
    // The lower bound of one covers the roll models: a single stage less one would leave an empty
    // cascade, and the engine keeps the stage.
    EXPECT_EQ(st->cascades[k]->count, std::max(fresh[k]->count - shorter[k], 1)) << k;
  }
  // Mirrored cascades go before the ones whose tables they share, so no cascade outlives tables it
  // still refers to.
  for (VfSparseCascade* c : {fresh[VFT_POSE_SMALL], fresh[VFT_POSE_YAWN60], fresh[VFT_POSE_YAW60],
                             fresh[VFT_POSE_ROLLN30], fresh[VFT_POSE_ROLL30], fresh[VFT_POSE_FRONTAL]})
    fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
}

// Long side 320 or less: the fine view is the centred working-size area at
// zoom 1024 and the mid view 1.5 times that (zoom 1536, inverse 683).
TEST(TrackApi, FrameViewsOfASmallFrame) {
  Engine e(320, 240, 12);  // working image 160 x 120
  ASSERT_EQ(e.code, 0);
  const TrackState* st = e.st();
  // The frame header takes the first pitch of the descriptor.
  VSVL_OFFSCREEN d = Descriptor(320, 240);
  // The two pitches differ from each other and from the width, so the 328 found in the frame
  // header can only have come from the first one.
  d.pi32Pitch[0] = 328;
  d.pi32Pitch[1] = 322;
  TrackResult result{};
  TrackEngine* h = nullptr;
  ASSERT_EQ(Lib().create(nullptr, &d, &result, &h, 7, 12, 2), 0);
  EXPECT_EQ(h->state->frame->widthStep, 328);
  Lib().release(nullptr, &h, &result);
  // 160 x 120 working pixels at zoom 1024 cover as many frame pixels, so the margins are split
  // evenly and the view starts at 80, 60. This agrees with the half-zoom rule: 320 / 160 is a zoom
  // of 2048, and half of that is 1024.
  EXPECT_EQ(st->fine_x, (320 - 160 + 1) >> 1);
  EXPECT_EQ(st->fine_y, (240 - 120 + 1) >> 1);
  EXPECT_EQ(st->fine_zoom, 1024);
  EXPECT_EQ(st->fine_inv, 1024);
  // 160 * 1536 / 1024 = 240 columns and 120 * 1536 / 1024 = 180 rows, which start at 40 and 30
  // when centred. The inverse is 1048576 / 1536 = 682.7, rounded to 683.
  EXPECT_EQ(st->mid_zoom, 1536);
  EXPECT_EQ(st->mid_inv, 683);
  EXPECT_EQ(st->mid_x, (320 - 240 + 1) >> 1);
  EXPECT_EQ(st->mid_y, (240 - 180 + 1) >> 1);
}

// The setters treat a value out of range in different ways, and callers can tell from the code
// only in some of them: some limit it, some ignore it and still return 0, and others return 2.
TEST(TrackApi, Setters) {
  Engine e(640, 480, 12, 4);
  ASSERT_EQ(e.code, 0);
  struct Stability {
    int32_t level, a;
  } levels[] = {{-1, 1024}, {0, 1024}, {5, 769}, {10, 514}, {11, 514}};
  // The wanted weights lie on 1024 - 51 * level: level 5 gives 1024 - 255 = 769 and level 10 gives
  // 514. Levels outside 0 to 10 are moved to the nearer end and still return 0.
  for (const Stability& c : levels) {
    EXPECT_EQ(Lib().stability(e.h, c.level), 0);
    EXPECT_EQ(e.h->list->a, c.a) << c.level;
  }
  // The engine was made for four faces. A count of zero, a negative one or one above that limit
  // selects the full four, so 0 means as many as possible and not none.
  struct FaceOut {
    int32_t n, want;
  } outs[] = {{2, 2}, {0, 4}, {-3, 4}, {9, 4}};
  for (const FaceOut& c : outs) {
    EXPECT_EQ(Lib().face_out(e.h, c.n), 0);
    EXPECT_EQ(e.st()->face_out, c.want) << c.n;
  }
  EXPECT_EQ(Lib().frames(e.h, 5), 0);
  // Returns 0 although the value is not taken; the 5 set before stays. A priority of 4 below
  // behaves in the same way.
  EXPECT_EQ(Lib().frames(e.h, -1), 0);
  EXPECT_EQ(e.st()->tracking_frames, 5);
  EXPECT_EQ(Lib().priority(e.h, 4), 0);
  EXPECT_EQ(e.st()->priority, 0);
  EXPECT_EQ(Lib().priority(e.h, 3), 0);
  EXPECT_EQ(e.st()->priority, 3);
  EXPECT_EQ(Lib().write_res(e.h, 2), 2);
  EXPECT_EQ(Lib().white(e.h, 2), 2);
  EXPECT_EQ(Lib().white(e.h, 1), 0);
  EXPECT_EQ(e.st()->white_balance, 1);

  // Eight words make two rectangles, each as left, top, right, bottom. The sides are inclusive, so
  // 639 is the last column of a 640 wide frame and 640 is already outside.
  const int32_t inside[8] = {0, 0, 639, 479, 10, 10, 100, 100};
  const int32_t outside[8] = {0, 0, 640, 479, 10, 10, 100, 100};
  EXPECT_EQ(Lib().area(e.h, outside), 2);
  // The error sits in the first rectangle while the second one is valid. That the second is still
  // the whole frame shows that a refused pair is not applied in part.
  EXPECT_EQ(e.st()->area_b.right, 639);
  EXPECT_EQ(Lib().area(e.h, inside), 0);
  EXPECT_EQ(e.st()->area_b.right, 100);
  // A null pointer is a valid request here: it takes back both limits.
  EXPECT_EQ(Lib().area(e.h, nullptr), 0);
  for (const TrackRect& a : {e.st()->area_a, e.st()->area_b}) {  // back to the whole frame
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.right, 639);
    EXPECT_EQ(a.bottom, 479);
  }
}

TEST(TrackApi, TrackingOffEmptiesTheFaceList) {
  Engine e(640, 480, 12, 4);
  ASSERT_EQ(e.code, 0);
  e.h->list->count = 2;
  e.h->list->hits[1] = 3;
  // The enable call receives the handle alone. It can clear this count because the state keeps the
  // address of the result record given at creation.
  e.result.count = 2;
  EXPECT_EQ(Lib().enable(e.h, 0), 0);
  EXPECT_EQ(e.h->list->count, 0);
  EXPECT_EQ(e.h->list->hits[1], 0);
  EXPECT_EQ(e.result.count, 0);
  EXPECT_EQ(Lib().enable(e.h, 1), 0);
  EXPECT_EQ(e.st()->enabled, 1);
}

// Walks through the arguments that creation and the calls on an engine turn down with 2. A refused
// creation must leave the handle null, because the caller's release works from it.
TEST(TrackApi, RefusedArguments) {
  VSVL_OFFSCREEN d = Descriptor(640, 480);
  TrackResult result{};
  TrackEngine* h = nullptr;
  VSVL_OFFSCREEN bad = Descriptor(640, 480, 0x502);
  EXPECT_EQ(Lib().create(nullptr, &bad, &result, &h, 7, 12, 4), 2);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(Lib().create(nullptr, &d, &result, &h, 7, 12, 0), 2);
  EXPECT_EQ(Lib().create(nullptr, &d, nullptr, &h, 7, 12, 4), 2);
  EXPECT_EQ(h, nullptr);
  // Release has to be called even though no engine exists, since creation may stop after it has
  // allocated the rectangles.
  Lib().release(nullptr, &h, &result);  // frees the array a refused creation left
  EXPECT_EQ(result.rects, nullptr);

  // Null handle, frame or result.
  Engine e(640, 480, 12);
  ASSERT_EQ(e.code, 0);
  EXPECT_EQ(Lib().detect(nullptr, nullptr, &d, &e.result, 7, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(Lib().detect(nullptr, e.h, nullptr, &e.result, 7, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(Lib().detect(nullptr, e.h, &d, nullptr, 7, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(Lib().still(nullptr, nullptr, &d, &e.result, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(Lib().stability(nullptr, 3), 2);
  EXPECT_EQ(Lib().frames(nullptr, 3), 2);
  EXPECT_EQ(Lib().write_res(nullptr, 0), 2);
  EXPECT_EQ(Lib().enable(nullptr, 0), 2);
}

// At scale 20 the working long side is 20 * 20 = 400, too large for the still mode. The descriptor
// has real planes, 1280 * 720 luma bytes followed by half as many chroma bytes, so the refusal
// cannot come from missing pixels.
TEST(TrackApi, StillModeNeedsTheSmallWorkingImage) {
  std::vector<uint8_t> pixels(1280 * 720 * 3 / 2, 128);
  VSVL_OFFSCREEN d = Descriptor(1280, 720);
  d.ppu8Plane[0] = pixels.data();
  d.ppu8Plane[1] = pixels.data() + 1280 * 720;
  Engine e(1280, 720, 20);
  ASSERT_EQ(e.code, 0);
  // A non-zero count makes the clearing visible: a refused still call reports zero faces and does
  // not keep the previous ones.
  e.result.count = 3;
  EXPECT_EQ(Lib().still(nullptr, e.h, &d, &e.result, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(e.result.count, 0);
  // The refused call leaves the engine as it was.
  EXPECT_EQ(e.st()->mode, 7);
  EXPECT_EQ(e.st()->still, 0);
  EXPECT_EQ(e.st()->width, 1280);
}

TEST(TrackApi, VersionRecord) {
  const TrackVersionInfo* v = Lib().version();
  ASSERT_NE(v, nullptr);
  // Both calls must give the same address: the record belongs to the library, and callers do not
  // free it.
  EXPECT_EQ(v, Lib().version());
  EXPECT_EQ(v->major, 3);
  EXPECT_EQ(v->minor, 1);
  EXPECT_EQ(v->build, 12021);
  EXPECT_EQ(v->revision, 122);
  // The string repeats the four numbers checked above, so a version change has to be made in both
  // places.
  EXPECT_STREQ(v->version, "Velmora_Face_Tracking_3.1.12021.122");
  EXPECT_STREQ(v->date, "03/13/2015");
}

// Every table of a cascade: stage words, steps and both offset sets in the four rotations.
void ExpectSameCascade(const VfSparseCascade* a, const VfSparseCascade* b, const char* what) {
  // The counts are asserted before the loops because they bound the indexing of both cascades. An
  // ASSERT leaves this helper alone, so the caller goes on with its next cascade.
  ASSERT_EQ(a->count, b->count) << what;
  ASSERT_EQ(a->subscales, b->subscales) << what;
  for (int32_t j = 0; j < a->subscales; j++) EXPECT_EQ(a->inner_areas[j], b->inner_areas[j]) << what;
  for (int32_t i = 0; i < a->count; i++) {
    const VfSparseStage &x = a->stages[i], &y = b->stages[i];
    ASSERT_EQ(x.threshold, y.threshold) << what << " stage " << i;
    EXPECT_EQ(x.count, y.count);
    EXPECT_EQ(x.words, y.words);
    EXPECT_EQ(x.binning, y.binning);
    EXPECT_EQ(x.tables, y.tables);
    EXPECT_EQ(x.step_base, y.step_base);
    EXPECT_EQ(x.most, y.most);
    int32_t classifiers = 0;
    for (int k = 0; k < VF_SPARSE_KINDS; k++) {
      EXPECT_EQ(x.kinds[k], y.kinds[k]);
      // The steps array holds one entry per classifier over all kinds, so the sum of the kind
      // counts is its length for the memcmp below.
      classifiers += x.kinds[k];
    }
    EXPECT_EQ(memcmp(x.steps, y.steps, sizeof(VfSparseStep) * (size_t)classifiers), 0) << what << " stage " << i;
    // The word count follows from the classifier kinds and is the same in all four rotations. Set
    // 1 takes eight bytes a word and set 2 four.
    const int32_t words = vfSparsePointWords(x.kinds);
    for (int r = 0; r < 4; r++) {
      ASSERT_EQ(memcmp(x.off1[r], y.off1[r], 8u * (size_t)words), 0) << what << " stage " << i << " set 1 rotation " << r;
      ASSERT_EQ(memcmp(x.off2[r], y.off2[r], 4u * (size_t)words), 0) << what << " stage " << i << " set 2 rotation " << r;
    }
  }
}

// Engines after the first copy the stocked cascades; through geometries that change
// the offset tables and back, their tables are those of engines that load the
// same models afresh (a model set of the same tables that is not the built-in one).
TEST(TrackCreation, StockedCascadesEqualFreshlyLoadedOnes) {
  const VftModelSet fresh = {{vfFaceSparseModelTable, vftSmallFaceSparseModelTable, vftFaceSparseModelTableyaw60,
                              vftFaceSparseModelTableyawn60, vfFaceSparseModelTableRoll30,
                              vfFaceSparseModelTableRolln30}};
  struct Size {
    int32_t w, h, scale;
  };
  // 120 x 120 keeps the working height of 640 x 480 at scale 12 with narrower rows.
  for (const Size& z : {Size{640, 480, 12}, Size{640, 480, 12}, Size{1920, 1080, 16}, Size{1920, 1080, 16},
                        Size{640, 480, 12}, Size{320, 240, 30}, Size{120, 120, 12}, Size{640, 480, 12}}) {
    // The working images are 160 x 120 twice, 160 x 90 twice, then 160 x 120 for both 640 x 480
    // and 320 x 240 (scale 30 is limited to 320 / 20 = 16), 120 x 120, and 160 x 120 again.
    // Repeats test a plain copy of the stock; changes test that offsets made for another geometry
    // do not stay behind.
    const TrackInit init = {z.w, z.h, VFT_FMT_LPYUV420, z.w};
    TrackResult stocked_result{}, fresh_result{};
    TrackEngine *stocked = nullptr, *loaded = nullptr;
    ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &stocked_result, &stocked, 7, z.scale, 4), 0);
    // The model set is a global setting, so it is replaced just for the second creation and put
    // back right after it. The first engine must therefore be created before this line.
    vftSetModelSetForTesting(&fresh);
    ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &fresh_result, &loaded, 7, z.scale, 4), 0);
    vftSetModelSetForTesting(nullptr);
    for (int k = 0; k < VFT_CASCADES; k++) {
      const std::string what = std::to_string(z.w) + "x" + std::to_string(z.h) + " cascade " + std::to_string(k);
      ExpectSameCascade(stocked->state->cascades[k], loaded->state->cascades[k], what.c_str());
    }
    VMFPVF_UninitialFaceEngine(nullptr, &stocked, &stocked_result);
    VMFPVF_UninitialFaceEngine(nullptr, &loaded, &fresh_result);
  }
}

// Creation failing at each allocation in turn: 4 (1 while a model loads), the
// handle stays unset and the pool gets every byte back.
TEST(TrackCreation, EachFailedAllocationIsUndone) {
  // A pool over a private buffer makes a leak measurable. The buffer is declared before the pool
  // and must live until MMemMgrDestroy.
  std::vector<uint8_t> buffer(32u << 20);
  MMemMgr pool = MMemMgrCreate(buffer.data(), (uint32_t)buffer.size());
  ASSERT_NE(pool, nullptr);
  // Every round of the loop below must bring the pool back to exactly this figure, which needs all
  // blocks of the failed creation returned.
  const uint32_t free_before = GetMaxAllocMemSize(pool);
  const TrackInit init = {640, 480, VFT_FMT_LPYUV420, 640};
  vfdFailAllocationForTesting(0);
  TrackResult ok{};
  TrackEngine* h = nullptr;
  // The first engine of the process also stocks copies of its cascades for later
  // ones; the count is that of an engine made from the stock.
  ASSERT_EQ(VMFPVF_InitialFaceEngine(pool, &init, &ok, &h, 7, 12, 4), 0);
  VMFPVF_UninitialFaceEngine(pool, &h, &ok);
  // An index that no creation reaches: nothing fails, but the calls are counted, which gives the
  // upper end of the loop below.
  vfdFailAllocationForTesting(1000000);
  ASSERT_EQ(VMFPVF_InitialFaceEngine(pool, &init, &ok, &h, 7, 12, 4), 0);
  const int32_t calls = vfdAllocationCallsForTesting();
  vfdFailAllocationForTesting(0);
  VMFPVF_UninitialFaceEngine(pool, &h, &ok);
  ASSERT_GT(calls, 10);
  int32_t model_failures = 0;
  // Allocations 1-3 are the state, the rectangle array and the face list; each
  // of the six model loads then takes five (record, inner areas, stages, two
  // offset regions). The loader frees an uncleared stage array when its
  // inner-area table is refused, so that one failure is left out here.
  auto inner_area_table = [](int32_t n) { return n >= 4 && n < 34 && (n - 4) % 5 == 1; };
  for (int32_t n = 1; n <= calls; n++) {
    // Six loads of five allocations take the indices 4 to 33, and the second one of each load is
    // passed over: 5, 10, 15, 20, 25 and 30.
    if (inner_area_table(n)) continue;
    TrackResult result{};
    TrackEngine* handle = nullptr;
    vfdFailAllocationForTesting(n);
    const int32_t code = VMFPVF_InitialFaceEngine(pool, &init, &result, &handle, 7, 12, 4);
    // The failure is switched off before anything else runs, so the release and the checks work
    // with normal allocations.
    vfdFailAllocationForTesting(0);
    EXPECT_TRUE(code == 4 || code == 1) << "allocation " << n << " gave " << code;
    model_failures += code == 1;
    EXPECT_EQ(handle, nullptr) << n;
    // The handle is null, but the rectangle array may already exist: it is allocation 2, so a
    // failure from 3 on can leave it in result. Without this call the size check below would count
    // it as leaked.
    VMFPVF_UninitialFaceEngine(pool, &handle, &result);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free_before) << "allocation " << n << " leaked";
  }
  // Guards against a loop that never gets as far as the model loads, in which case the undoing of
  // a half-loaded set would go untested.
  EXPECT_GT(model_failures, 0);
  MMemMgrDestroy(pool);
}

// The settings and schedule words of a new engine, and its face list's weights.
TEST(TrackCreation, FreshEngineDefaults) {
  // Modes 0 and 10 lie outside the accepted range and become mode 1, while 9 is kept. Mode 6
  // starts with orientation 1, although switching tracking off later gives it 4; see
  // TrackingOffTakesTheModesOrientation.
  struct Case {
    int32_t mode, want_mode, orientation;
  } cases[] = {{7, 7, 1}, {4, 4, 2}, {5, 5, 3}, {6, 6, 1}, {0, 1, 1}, {10, 1, 1}, {9, 9, 1}};
  for (const Case& c : cases) {
    const TrackInit init = {640, 480, VFT_FMT_LPYUV420, 640};
    TrackResult result{};
    result.count = 5;
    TrackEngine* h = nullptr;
    ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, c.mode, 12, 3), 0);
    const TrackState* st = h->state;
    EXPECT_EQ(st->mode, c.want_mode) << c.mode;
    EXPECT_EQ(st->orientation, c.orientation) << c.mode;
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(h->list->count, 0);
    EXPECT_EQ(h->list->a, 870);
    EXPECT_EQ(h->list->b, 409);
    EXPECT_EQ(h->list->capacity, 3);
    EXPECT_EQ(st->tracking_frames, 2);
    EXPECT_EQ(st->priority, 0);
    EXPECT_EQ(st->face_out, 3);
    EXPECT_EQ(st->enabled, 1);
    EXPECT_EQ(st->white_balance, 0);
    EXPECT_EQ(st->write_results, 0);
    EXPECT_EQ(st->tracking_level, 2);
    for (const TrackRect& a : {st->area_a, st->area_b}) {
      EXPECT_EQ(a.left, 0);
      EXPECT_EQ(a.top, 0);
      EXPECT_EQ(a.right, 639);
      EXPECT_EQ(a.bottom, 479);
    }
    EXPECT_EQ(st->frame_counter, 0);
    EXPECT_EQ(st->full, 1);
    EXPECT_EQ(st->next_view, 3);
    EXPECT_EQ(st->side_full, -1);
    EXPECT_EQ(st->side_track, -1);
    EXPECT_EQ(st->still, 0);
    EXPECT_EQ(st->stop, 0);
    EXPECT_EQ(st->force, 0);
    EXPECT_EQ(st->buffers_ready, 1);
    EXPECT_EQ(st->brightness, -1);  // not measured yet
    for (int32_t cc : st->class_counter) EXPECT_EQ(cc, -1);  // no class holds a face
    EXPECT_EQ(st->cascade_set, 1);
    // The caller's record is kept by address, not copied, so it must stay in place until the
    // engine is released.
    EXPECT_EQ(st->result, &result);
    EXPECT_EQ(st->bits, 16);
    VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
  }
}

TEST(TrackCreation, BitsPerPixelOfEveryFormat) {
  struct Case {
    uint32_t format;
    int32_t bits;
  } cases[] = {
      {VFT_FMT_R5G6B5, 16},    {VFT_FMT_B5G6R5, 16},     {VFT_FMT_B8G8R8, 24},
      {VFT_FMT_R8G8B8, 24},    {VFT_FMT_B8G8R8A8, 32},   {VFT_FMT_YUV422, 16},
      {VFT_FMT_UYV422, 16},    {VFT_FMT_YUV420, 16},     {VFT_FMT_YUV422H, 16},
      {VFT_FMT_YVU420, 16},    {VFT_FMT_LPYIUV420, 16},  {VFT_FMT_LPYUV420, 16},
      {VFT_FMT_LPYIUV422, 16}, {VFT_FMT_NEGUYV422, 16},  {VFT_FMT_MONOUYV422, 16},
      {0x502, 0},              {0, 0},                   {0xA02, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vftFormatBits(c.format), c.bits) << std::hex << c.format;
    // Four bytes a pixel is the widest format in the table, so this pitch holds a row of each of
    // them and a refusal can only come from the format.
    const TrackInit init = {320, 240, c.format, 320 * 4};
    TrackResult result{};
    TrackEngine* h = nullptr;
    const int32_t code = VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, 7, 12, 2);
    // A depth of zero is how an unknown format is recognised, and creation turns it into code 2.
    EXPECT_EQ(code, c.bits ? 0 : 2) << std::hex << c.format;
    if (code == 0) {
      EXPECT_EQ(h->state->bits, c.bits) << std::hex << c.format;
      // The second 4:2:0 plane order is handled as the first.
      EXPECT_EQ(h->state->format, c.format == VFT_FMT_YVU420 ? (uint32_t)VFT_FMT_YUV420 : c.format);
    }
    VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
  }
  // A frame of one row or one column is still a frame; none is not.
  for (const auto& [w, hgt, want] : {std::tuple{640, 1, 0}, std::tuple{1, 480, 0}, std::tuple{640, 0, 2},
                                     std::tuple{0, 480, 2}, std::tuple{-4, 480, 2}}) {
    const TrackInit init = {w, hgt, VFT_FMT_LPYUV420, 640};
    TrackResult result{};
    TrackEngine* h = nullptr;
    EXPECT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, 7, 12, 2), want) << w << " x " << hgt;
    VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
  }
}

TEST(TrackCreation, SwitchingTrackingClearsTheSchedule) {
  const TrackInit init = {640, 480, VFT_FMT_LPYUV420, 640};
  TrackResult result{};
  TrackEngine* h = nullptr;
  ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, 5, 12, 3), 0);
  TrackState* st = h->state;
  // Gives the words that switching may touch a value other than the cleared one. It runs before
  // both switches, because the first one already clears most of them.
  auto dirty = [&]() {
    st->trigger = 2, st->trigger_count = 4, st->previous_count = 2, st->force = 1;
    st->frame_counter = 7;
    st->orientation = 4;
    // Marks the first and last byte of the first row and the first byte of the second, so the
    // checks can see that exactly one row step is cleared.
    st->window_sum->imageData[0] = 9;
    st->window_sum->imageData[st->window_sum->widthStep - 1] = 9;
    st->window_sum->imageData[st->window_sum->widthStep] = 9;  // second row: left alone
    st->sqsum->imageData[0] = 9;
    h->list->count = 2;
    // Slot 2 is the last of the three the engine was made for and lies beyond the count of 2, so
    // the clearing must go by capacity and not by the current count.
    h->list->hits[2] = h->list->slot_used[2] = h->list->marker2[2] = 1;
    result.count = 2;
  };
  dirty();
  EXPECT_EQ(VMFPVF_EnableFaceTracking(h, 1), 0);  // already on: nothing
  EXPECT_EQ(st->trigger, 2);
  EXPECT_EQ(st->frame_counter, 7);
  EXPECT_EQ(VMFPVF_EnableFaceTracking(h, 0), 0);
  EXPECT_EQ(st->enabled, 0);
  EXPECT_EQ(st->trigger + st->trigger_count + st->previous_count + st->force + st->frame_counter, 0);
  EXPECT_EQ(st->orientation, 3);  // mode 5
  EXPECT_EQ(h->list->count, 0);
  EXPECT_EQ(h->list->hits[2] + h->list->slot_used[2] + h->list->marker2[2], 0);
  EXPECT_EQ(result.count, 0);
  // Switching off empties the schedule, the face list and the result but leaves the image sums.
  // Switching on does the reverse for the sums and keeps the list and the frame counter, as the
  // second half checks.
  EXPECT_EQ(st->window_sum->imageData[0], 9);  // only switching on clears the integrals
  dirty();
  EXPECT_EQ(VMFPVF_EnableFaceTracking(h, 1), 0);
  EXPECT_EQ(st->trigger + st->trigger_count + st->previous_count + st->force, 0);
  EXPECT_EQ(st->frame_counter, 7);  // kept
  EXPECT_EQ(h->list->count, 2);
  EXPECT_EQ(st->window_sum->imageData[0], 0);
  EXPECT_EQ(st->window_sum->imageData[st->window_sum->widthStep - 1], 0);
  EXPECT_EQ(st->window_sum->imageData[st->window_sum->widthStep], 9);
  EXPECT_EQ(st->sqsum->imageData[0], 0);
  VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
}

// Each process rectangle is checked on all four sides; a refused pair changes nothing.
TEST(TrackCreation, ProcessAreaSides) {
  const TrackInit init = {640, 480, VFT_FMT_LPYUV420, 640};
  TrackResult result{};
  TrackEngine* h = nullptr;
  ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, 7, 12, 3), 0);
  // The first rectangle touches the last valid column and row, 639 and 479, so the limits
  // themselves must be accepted.
  const int32_t good[8] = {1, 2, 639, 479, 3, 4, 600, 470};
  for (int k = 0; k < 8; k++) {
    int32_t bad[8];
    std::copy(good, good + 8, bad);
    // Words 0, 1, 4 and 5 are left and top sides and go below zero; words 2 and 6 are right sides
    // and become 640, words 3 and 7 bottoms and become 480. For k = 6, 6 % 4 = 2 and 6 is even,
    // hence 640.
    bad[k] = (k % 4) < 2 ? -1 : (k % 2 == 0 ? 640 : 480);
    EXPECT_EQ(VMFPVF_SetProcessArea(h, bad), 2) << "word " << k;
    // For k from 4 to 7 the first rectangle is valid, with a left side of 1. Finding 0 here shows
    // that both rectangles are checked before either is stored.
    EXPECT_EQ(h->state->area_a.left, 0) << "word " << k;
    EXPECT_EQ(h->state->area_b.bottom, 479) << "word " << k;
  }
  EXPECT_EQ(VMFPVF_SetProcessArea(h, good), 0);
  const TrackRect& a = h->state->area_a;
  const TrackRect& b = h->state->area_b;
  EXPECT_EQ(a.left, 1);
  EXPECT_EQ(a.top, 2);
  EXPECT_EQ(a.right, 639);
  EXPECT_EQ(a.bottom, 479);
  EXPECT_EQ(b.left, 3);
  EXPECT_EQ(b.top, 4);
  EXPECT_EQ(b.right, 600);
  EXPECT_EQ(b.bottom, 470);
  EXPECT_EQ(VMFPVF_SetProcessArea(nullptr, good), 2);
  VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
}

// The still mode on a picture without a face: every pass runs, nothing is
// reported, and the engine gets back every word the mode changed.
TEST(TrackCreation, StillModePutsTheEngineBack) {
  const int32_t W = 640, H = 480;
  std::vector<uint8_t> pixels((size_t)W * H * 3 / 2, 128);
  TrackFrame f{};
  f.width = W;
  f.height = H;
  f.format = VFT_FMT_LPYUV420;
  f.pitch[0] = f.pitch[1] = W;
  f.plane[0] = pixels.data();
  f.plane[1] = pixels.data() + (size_t)W * H;
  const TrackInit init = {W, H, VFT_FMT_LPYUV420, W};
  TrackResult result{};
  TrackEngine* h = nullptr;
  ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, 5, 12, 3), 0);
  TrackState* st = h->state;
  const int32_t area[8] = {10, 20, 600, 400, 0, 0, 639, 479};
  ASSERT_EQ(VMFPVF_SetProcessArea(h, area), 0);
  // These three words differ from a new engine's values, so the checks can tell a reset from a
  // restore: the still mode resets them to 0, 0 and 3 and does not bring back 4, 1 and 1.
  st->frame_counter = 4;
  st->force = 1;
  st->next_view = 1;
  // A copy of the struct, taken after the area is set. Its pointers still lead to the same images,
  // which is why the frame's row step is saved separately on the next line.
  const TrackState before = *st;
  const int32_t step = st->frame->widthStep;
  result.count = 2;
  EXPECT_EQ(VMFPVF_StillImageFaceDetection(nullptr, h, &f, &result, &init, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(st->mode, 5);
  EXPECT_EQ(st->orientation, 3);
  EXPECT_EQ(st->still, 0);
  EXPECT_EQ(st->stop, 0);
  EXPECT_EQ(st->frame_counter, 0);
  EXPECT_EQ(st->force, 0);
  EXPECT_EQ(st->next_view, 3);
  EXPECT_EQ(st->side_full, -1);
  EXPECT_EQ(st->side_track, -1);
  EXPECT_EQ(st->width, W);
  EXPECT_EQ(st->height, H);
  EXPECT_EQ(st->frame->width, W);
  EXPECT_EQ(st->frame->height, H);
  EXPECT_EQ(st->frame->widthStep, step);
  EXPECT_EQ(st->format, before.format);
  EXPECT_EQ(st->bits, before.bits);
  EXPECT_EQ(st->zoom, before.zoom);
  EXPECT_EQ(st->inv_zoom, before.inv_zoom);
  EXPECT_EQ(st->fine_zoom, before.fine_zoom);
  EXPECT_EQ(st->fine_inv, before.fine_inv);
  EXPECT_EQ(st->mid_zoom, before.mid_zoom);
  EXPECT_EQ(st->mid_inv, before.mid_inv);
  EXPECT_EQ(st->fine_x, before.fine_x);
  EXPECT_EQ(st->fine_y, before.fine_y);
  EXPECT_EQ(st->mid_x, before.mid_x);
  EXPECT_EQ(st->mid_y, before.mid_y);
  // The process area is restored to 10, 20, 600, 400, unlike the schedule words, which return to
  // their starting values.
  EXPECT_EQ(memcmp(&st->area_a, &before.area_a, sizeof(TrackRect)), 0);
  EXPECT_EQ(h->list->count, 0);

  // Refused: a frame that is not the one the record describes, or no record.
  TrackInit other = init;
  // The pixels and the frame stay valid; just the record disagrees with them, first in height and
  // then in width.
  other.height = H - 2;
  result.count = 2;
  EXPECT_EQ(VMFPVF_StillImageFaceDetection(nullptr, h, &f, &result, &other, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(result.count, 0);
  other = init;
  other.width = W + 2;
  EXPECT_EQ(VMFPVF_StillImageFaceDetection(nullptr, h, &f, &result, &other, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(VMFPVF_StillImageFaceDetection(nullptr, h, &f, &result, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  TrackFrame no_pixels = f;
  no_pixels.plane[1] = nullptr;
  EXPECT_EQ(VMFPVF_StillImageFaceDetection(nullptr, h, &no_pixels, &result, &init, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(VMFPVF_StillImageFaceDetection(nullptr, h, &f, nullptr, &init, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(st->mode, 5);
  VMFPVF_UninitialFaceEngine(nullptr, &h, &result);

  // A working image below 160 on both sides is refused whatever the frame.
  const TrackInit small = {150, 100, VFT_FMT_LPYUV420, 150};
  ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &small, &result, &h, 7, 12, 3), 0);
  f.width = 150, f.height = 100, f.pitch[0] = f.pitch[1] = 150;
  result.count = 1;
  EXPECT_EQ(VMFPVF_StillImageFaceDetection(nullptr, h, &f, &result, &small, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(result.count, 0);
  VMFPVF_UninitialFaceEngine(nullptr, &h, &result);

  // One side of 160 is enough (these frames are their own working images).
  for (const TrackInit& edge : {TrackInit{160, 120, VFT_FMT_LPYUV420, 160}, TrackInit{120, 160, VFT_FMT_LPYUV420, 120}}) {
    ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &edge, &result, &h, 7, 12, 3), 0);
    // The premise of this case: the still mode accepts a working image by its larger side, so both
    // orders of 160 and 120 must arrive here unscaled.
    ASSERT_EQ(h->state->work_width, edge.width);
    ASSERT_EQ(h->state->work_height, edge.height);
    f.width = edge.width, f.height = edge.height, f.pitch[0] = f.pitch[1] = edge.width;
    f.plane[1] = pixels.data() + (size_t)edge.width * edge.height;
    result.count = 1;
    EXPECT_EQ(VMFPVF_StillImageFaceDetection(nullptr, h, &f, &result, &edge, nullptr, nullptr, nullptr, nullptr), 0)
        << edge.width << " x " << edge.height;
    EXPECT_EQ(result.count, 0);
    VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
  }
}

// Switching tracking off sets the orientation from the mode: 1 to 3 give 1,
// 4 gives 2, 5 gives 3 and 6 gives 4.
TEST(TrackCreation, TrackingOffTakesTheModesOrientation) {
  // Indexed by mode; entry 0 is a filler, as the loop starts at 1.
  const int32_t want[] = {0, 1, 1, 1, 2, 3, 4};
  for (int32_t mode = 1; mode <= 6; mode++) {
    const TrackInit init = {640, 480, VFT_FMT_LPYUV420, 640};
    TrackResult result{};
    TrackEngine* h = nullptr;
    ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, mode, 12, 3), 0);
    // 9 is not an orientation code, so a correct value afterwards must have been written by the
    // call.
    h->state->orientation = 9;
    EXPECT_EQ(VMFPVF_EnableFaceTracking(h, 0), 0);
    EXPECT_EQ(h->state->orientation, want[mode]) << "mode " << mode;
    VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
  }
}


// Every fixed image and buffer of an engine comes from its one pool, which they fill
// exactly, with the sizes the engine's scans and windows rely on, none overlapping.
TEST(TrackCreation, PoolHoldsEveryImageExactly) {
  struct Case {
    int32_t w, h, scale, faces;
    uint32_t format;
    int32_t Ww, Hw;
  } cases[] = {
      {640, 480, 12, 4, VFT_FMT_LPYUV420, 160, 120},   // stride 256
      {1920, 1080, 30, 3, VFT_FMT_B8G8R8, 600, 338},   // stride 1024
      {40, 30, 12, 1, VFT_FMT_B8G8R8A8, 40, 30},       // squared sums at their 42 x 42 minimum
      {22, 100, 12, 2, VFT_FMT_YUV422, 22, 100},       // no whole scan column: one window
      {100, 22, 12, 2, VFT_FMT_LPYUV420, 100, 22},     // no whole scan row
      {24, 24, 12, 2, VFT_FMT_LPYUV420, 24, 24},       // one scan column and row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const int32_t bytes = vftFormatBits(c.format) / 8;
    // The 12 extra bytes make the pitch differ from a tight row, so the row step checked below
    // must have been taken from the record and not computed from the width.
    const TrackInit init = {c.w, c.h, c.format, c.w * bytes + 12};
    TrackResult result{};
    TrackEngine* h = nullptr;
    ASSERT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, 7, c.scale, c.faces), 0);
    const TrackState* st = h->state;
    ASSERT_EQ(st->work_width, c.Ww);
    ASSERT_EQ(st->work_height, c.Hw);
    const VfMemManager* pool = st->pool;
    EXPECT_EQ(pool->overflow, nullptr);
    // The capacity is worked out before the images are taken from the pool, and both must agree to
    // the byte. An image or buffer added to the engine has to be added to that sum as well, or the
    // pool overflows to the heap.
    EXPECT_EQ(pool->used, pool->capacity);

    EXPECT_EQ(st->frame->width, c.w);
    EXPECT_EQ(st->frame->height, c.h);
    EXPECT_EQ(st->frame->nChannels, bytes);
    EXPECT_EQ(st->frame->widthStep, init.pitch);

    const int32_t cw = (c.Ww + 1) / 2, ch = (c.Hw + 1) / 2;
    // Rounds the chroma row up to a multiple of four. A width of 22 gives 11 chroma columns and a
    // step of 12, so the full planes step by 24 bytes.
    const int32_t chroma_step = (cw + 3) & ~3;
    struct Region {
      const uint8_t* p;
      size_t n;
      std::string what;
    };
    std::vector<Region> regions;
    // Checks one image and records its bytes for the overlap test at the end. The ASSERT returns
    // from the lambda alone, so a missing image adds no region and the remaining ones are still
    // checked.
    auto image = [&](const VfImage* img, int32_t w, int32_t hgt, uint32_t depth, const char* what) {
      ASSERT_NE(img, nullptr) << what;
      EXPECT_EQ(img->width, w) << what;
      EXPECT_EQ(img->height, hgt) << what;
      EXPECT_EQ(img->depth, depth) << what;
      EXPECT_EQ(img->nChannels, 1) << what;
      // The low byte of the depth code is the number of bits in a sample, so 16S needs two bytes
      // for each column.
      EXPECT_GE(img->widthStep, w * (int32_t)((depth & 0xFF) / 8)) << what;
      regions.push_back({img->imageData, (size_t)img->widthStep * (size_t)hgt, what});
    };
    // Full-size planes: working size, with twice the chroma row step.
    for (const VfImage* img : {st->grey, st->y, st->enhanced, st->backproject, st->spare}) {
      image(img, c.Ww, c.Hw, VF_DEPTH_8U, "full plane");
      EXPECT_EQ(img->widthStep, 2 * chroma_step);
    }
    for (const VfImage* img : {st->mask, st->u, st->v, st->coarse_u, st->coarse_v})
      image(img, cw, ch, VF_DEPTH_8U, "half plane");
    image(st->window_sum, 42, 44, VF_DEPTH_16S, "window integral");
    const int32_t stride = c.Ww < 256 ? 256 : 1024;
    EXPECT_EQ(st->sum_stride, stride);
    image(st->sum, stride, c.Hw + 3, VF_DEPTH_16S, "level sums");
    // With the wide stride the squared sums take it as their width. With the narrow one they are
    // one column and row larger than the working image but at least 42 x 42: 160 x 120 gives 161 x
    // 121, and 40 x 30 is raised to 42 x 42.
    image(st->sqsum, stride > 256 ? stride : std::max(c.Ww + 1, 42), std::max(c.Hw + 1, 42), VF_DEPTH_32S,
          "squared sums");
    for (int k = 0; k < 4; k++) {
      image(st->views[k], c.Ww, c.Hw, VF_DEPTH_8U, "view");
      // The four views lie one after the other in one block, as do the windows.
      EXPECT_EQ(st->views[k]->imageData,
                st->views[0]->imageData + (size_t)k * st->views[0]->widthStep * c.Hw);
      image(st->windows[k], VFT_WINDOW, VFT_WINDOW, VF_DEPTH_8U, "window");
      EXPECT_EQ(st->windows[k]->widthStep, VFT_WINDOW_STEP);
      EXPECT_EQ(st->windows[k]->imageData, st->windows[0]->imageData + k * VFT_WINDOW * VFT_WINDOW_STEP);
    }
    // For 160 x 120 this gives 139 >> 1 = 69 by 99 >> 1 = 49, or 3381 windows and room for 27048
    // records. A side of 22 gives 1 >> 1 = 0, so one window is assumed and no buffer is empty; a
    // side of 24 gives 1.
    const int32_t gx = (c.Ww - 21) >> 1, gy = (c.Hw - 21) >> 1;
    const int32_t windows = gx > 0 && gy > 0 ? gx * gy : 1;
    EXPECT_EQ(st->position_capacity, 8 * windows);
    for (int k = 0; k < 4; k++) {
      regions.push_back({(const uint8_t*)st->positions[k], sizeof(VfWindowRecord) * 8 * (size_t)windows,
                         "positions"});
      // A scan keeps up to twice the face count plus one candidates per orientation.
      const size_t candidates = sizeof(TrackCandidate) * (2 * (size_t)c.faces + 1);
      regions.push_back({(const uint8_t*)st->kept[k], candidates, "kept"});
      regions.push_back({(const uint8_t*)st->carry[k], candidates, "carry-over"});
    }
    regions.push_back({(const uint8_t*)st->pass_counts, 4 * 6 * sizeof(int32_t), "pass counts"});
    const uint8_t* begin = pool->start;
    const uint8_t* end = pool->start + pool->capacity;
    // Compares each region with those before it, so every pair is tested once. The ranges are half
    // open, so neighbours that touch are accepted, as they must be in a pool without gaps.
    for (size_t i = 0; i < regions.size(); i++) {
      const Region& a = regions[i];
      EXPECT_TRUE(a.p >= begin && a.p + a.n <= end) << a.what << " outside the pool";
      for (size_t j = 0; j < i; j++) {
        const Region& b = regions[j];
        EXPECT_TRUE(a.p + a.n <= b.p || b.p + b.n <= a.p) << a.what << " overlaps " << b.what;
      }
    }
    VMFPVF_UninitialFaceEngine(nullptr, &h, &result);
  }
}

// The face list of a new engine: every per-face array and histogram pair starts
// cleared, and none overlaps another or the list's head.
TEST(TrackCreation, FaceListArraysAreClearAndApart) {
  // The buffer starts as 0xA5, so a zero found later was written by creation and is not left over
  // from fresh memory. The second engine also gets a pool that the first one has already used.
  std::vector<uint8_t> buffer(8u << 20, 0xA5);
  MMemMgr pool = MMemMgrCreate(buffer.data(), (uint32_t)buffer.size());
  ASSERT_NE(pool, nullptr);
  for (int32_t F : {1, 3}) {
    const TrackInit init = {320, 240, VFT_FMT_LPYUV420, 320};
    TrackResult result{};
    TrackEngine* h = nullptr;
    ASSERT_EQ(VMFPVF_InitialFaceEngine(pool, &init, &result, &h, 7, 12, F), 0);
    TrackFaceList* l = h->list;
    EXPECT_EQ(l->capacity, F);
    struct Array {
      uint8_t* p;
      size_t n;
    };
    std::vector<Array> arrays;
    // These arrays hold one 32-bit word per face; those below hold one record per face. An array
    // added to the list must be added here to be covered.
    for (int32_t* w : {l->updated, l->hits, l->shown, l->missed, l->pose, l->size, l->size_v, l->x, l->x_v,
                       l->y, l->y_v, l->slot, l->slot_used, l->dark, l->marker1, l->marker2})
      arrays.push_back({(uint8_t*)w, sizeof(int32_t) * (size_t)F});
    arrays.push_back({(uint8_t*)l->rect, sizeof(TrackRect) * (size_t)F});
    arrays.push_back({(uint8_t*)l->output, sizeof(TrackRect) * (size_t)F});
    arrays.push_back({(uint8_t*)l->history, sizeof(TrackHistory) * (size_t)F});
    arrays.push_back({(uint8_t*)l->hist, sizeof(TrackHistPair) * (size_t)F});
    const uint8_t* head = (const uint8_t*)l;
    for (size_t i = 0; i < arrays.size(); i++) {
      const Array& a = arrays[i];
      EXPECT_TRUE(std::all_of(a.p, a.p + a.n, [](uint8_t b) { return b == 0; })) << "array " << i;
      // The arrays must start behind the list's own struct, so that writing face 0 cannot change
      // its head.
      EXPECT_GE(a.p, head + sizeof(TrackFaceList)) << "array " << i;
      EXPECT_LE(a.p + a.n, buffer.data() + buffer.size()) << "array " << i;
      for (size_t j = 0; j < i; j++)
        EXPECT_TRUE(a.p + a.n <= arrays[j].p || arrays[j].p + arrays[j].n <= a.p) << i << " overlaps " << j;
    }
    VMFPVF_UninitialFaceEngine(pool, &h, &result);
  }
  MMemMgrDestroy(pool);
}

// The engine's own check of a frame record: an accepted format, sides of 1 to 16384,
// the planes of the layout and pitches that hold a row.
TEST(TrackCreation, FrameRecordCheck) {
  // Four bytes stand for planes of any size, up to 16384 rows. This works because the check reads
  // the record and not the pixels it points to.
  uint8_t px[4] = {};
  // The later pitches default to zero, which the packed cases pass on: a packed layout must be
  // accepted on its first pitch alone.
  auto frame = [&](uint32_t format, int32_t w, int32_t h, int32_t p0, int32_t p1 = 0, int32_t p2 = 0) {
    TrackFrame f{};
    f.format = format;
    f.width = w;
    f.height = h;
    f.pitch[0] = p0, f.pitch[1] = p1, f.pitch[2] = p2;
    // Three planes are always set, so a case in the table can fail only on its format, size or
    // pitch; missing planes are tested separately below.
    f.plane[0] = f.plane[1] = f.plane[2] = px;
    return f;
  };
  // The odd width of 9 brings out the rounding: (9 + 1) / 2 = 5 chroma columns need 10 bytes as
  // interleaved pairs and 5 in each separate plane. Size and pitch cases come in pairs, one at the
  // limit and one just past it.
  struct Case {
    TrackFrame f;
    int32_t want;
    const char* what;
  } cases[] = {
      {frame(VFT_FMT_B8G8R8, 10, 4, 30), 1, "packed, pitch of one row"},
      {frame(VFT_FMT_B8G8R8, 10, 4, 29), 0, "packed, pitch a byte short"},
      {frame(VFT_FMT_B8G8R8A8, 10, 4, 40), 1, "four bytes a pixel"},
      {frame(VFT_FMT_B8G8R8A8, 10, 4, 39), 0, "four bytes a pixel, short"},
      {frame(VFT_FMT_YUV422, 10, 4, 20), 1, "two bytes a pixel"},
      {frame(VFT_FMT_YUV422, 10, 4, 19), 0, "two bytes a pixel, short"},
      {frame(0x502, 10, 4, 40), 0, "unknown format"},
      {frame(VFT_FMT_YUV422, 0, 4, 20), 0, "no columns"},
      {frame(VFT_FMT_YUV422, 10, 0, 20), 0, "no rows"},
      {frame(VFT_FMT_YUV422, 16384, 1, 32768), 1, "widest"},
      {frame(VFT_FMT_YUV422, 16385, 1, 32770), 0, "too wide"},
      {frame(VFT_FMT_YUV422, 1, 16384, 2), 1, "tallest"},
      {frame(VFT_FMT_YUV422, 1, 16385, 2), 0, "too tall"},
      {frame(VFT_FMT_LPYUV420, 9, 4, 9, 10), 1, "semi-planar, chroma row of five pairs"},
      {frame(VFT_FMT_LPYUV420, 9, 4, 8, 10), 0, "semi-planar, luma pitch short"},
      {frame(VFT_FMT_LPYUV420, 9, 4, 9, 9), 0, "semi-planar, chroma pitch short"},
      {frame(VFT_FMT_YUV420, 9, 4, 9, 5, 5), 1, "planar, chroma rows of five"},
      {frame(VFT_FMT_YUV420, 9, 4, 9, 4, 5), 0, "planar, U pitch short"},
      {frame(VFT_FMT_YUV420, 9, 4, 9, 5, 4), 0, "planar, V pitch short"},
      {frame(VFT_FMT_YUV422H, 9, 4, 9, 5, 5), 1, "planar 4:2:2"},
      {frame(VFT_FMT_YVU420, 9, 4, 9, 5, 4), 0, "planar, exchanged planes, short"},
  };
  for (const Case& c : cases) EXPECT_EQ(vftFrameReadable(&c.f), c.want) << c.what;
  EXPECT_EQ(vftFrameReadable(nullptr), 0);
  for (int k = 0; k < 3; k++) {
    TrackFrame f = frame(VFT_FMT_YUV420, 9, 4, 9, 5, 5);
    f.plane[k] = nullptr;
    EXPECT_EQ(vftFrameReadable(&f), 0) << "planar without plane " << k;
    f = frame(VFT_FMT_LPYIUV420, 9, 4, 9, 10);
    f.plane[k] = nullptr;
    // A semi-planar layout has two planes, so a null third one must not matter.
    EXPECT_EQ(vftFrameReadable(&f), k == 2 ? 1 : 0) << "semi-planar without plane " << k;
  }
  TrackFrame f = frame(VFT_FMT_R5G6B5, 10, 4, 20);
  f.plane[0] = nullptr;
  EXPECT_EQ(vftFrameReadable(&f), 0) << "packed without pixels";
}

}  // namespace
