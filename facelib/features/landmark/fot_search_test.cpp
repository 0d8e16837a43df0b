#include "fot_search.h"

#include <dlfcn.h>
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include "fot_geometry.h"
#include "fot_shape.h"
#include "fot_step.h"
#include "fot_test_support.h"

namespace {

using fottest::AsFotFrame;
using synthface::Frame;
using synthface::RenderOptions;

constexpr int kOut39 = 78;

// The tracker's entry points as a caller of liblumerine.so sees them.
struct Lumerine {
  void* lib = nullptr;
  FotHandle* (*create)(MMemMgr) = nullptr;
  int32_t (*search)(MMemMgr, FotHandle*, const FotFrame*, const FotFaceList*, int32_t, int32_t, int32_t*) = nullptr;
  void (*release)(MMemMgr, FotHandle**) = nullptr;
  const FotVersion* (*version)() = nullptr;
  Lumerine() {
    lib = dlopen(FOT_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    create = reinterpret_cast<decltype(create)>(dlsym(lib, "fot_create"));
    search = reinterpret_cast<decltype(search)>(dlsym(lib, "fot_search"));
    release = reinterpret_cast<decltype(release)>(dlsym(lib, "fot_release"));
    version = reinterpret_cast<decltype(version)>(dlsym(lib, "FOT_GetVersion"));
  }
  ~Lumerine() {
    if (lib) dlclose(lib);
  }
};

Frame FaceFrame(uint32_t format, float cx = 300, float cy = 250, float size = 160, uint32_t seed = 1) {
  RenderOptions o;
  o.format = format;
  o.seed = seed;
  return synthface::Render(synthface::FrontalShape(cx, cy, size), o);
}

Frame FlatFrame(uint32_t format = synthface::kNv12) {
  RenderOptions o;
  o.format = format;
  o.flat = true;
  return synthface::Render(synthface::FrontalShape(300, 250, 160), o);
}

struct Faces {
  std::vector<FotFaceBox> boxes;
  std::vector<int32_t> codes;
  FotFaceList list() { return FotFaceList{boxes.data(), int32_t(boxes.size()), codes.data()}; }
};

Faces OneFace(FotFaceBox b, int32_t code = 1) { return Faces{{b}, {code}}; }

TEST(FotSearchLibrary, ExportsOnlyTheTrackerNamesAndNotTheTestSeams) {
  Lumerine so;
  ASSERT_NE(so.lib, nullptr) << dlerror();
  EXPECT_NE(so.create, nullptr);
  EXPECT_NE(so.search, nullptr);
  EXPECT_NE(so.release, nullptr);
  ASSERT_NE(so.version, nullptr);
  EXPECT_EQ(so.version()->build, 12012);
  EXPECT_EQ(dlsym(so.lib, "fotSetModelBlobForTesting"), nullptr);
  EXPECT_EQ(dlsym(so.lib, "fotSetAddTaskForTesting"), nullptr);
  EXPECT_EQ(dlsym(so.lib, "fotActiveModels"), nullptr);
}

// With the all-zero model a detect call places the orientation's mean shape in
// the crop of the detector rule: box (200, 150, 200, 200) gives side 320, scale
// 0.625 and crop origins by code as below.
TEST(FotSearchDetect, ZeroModelPlacesTheMeanShapeInEveryReadableFormat) {
  fottest::ScopedModel model(fotmodel::ZeroModel());
  FotHandle* h = fot_create(nullptr);
  ASSERT_NE(h, nullptr);
  struct Case {
    int32_t code, left, top;
  };
  const Case codes[] = {{1, 147, 102}, {2, 152, 97}, {3, 141, 97}, {4, 147, 91}};
  const uint32_t formats[] = {0x601, 0x605, 0x701, 0x801, 0x802, 0x501, 0x201};
  for (uint32_t format : formats) {
    const uint32_t renderFormat = format == 0x601 || format == 0x605 ? synthface::kGrey : format;
    Frame f = FaceFrame(renderFormat);
    FotFrame frame = AsFotFrame(f);
    frame.format = format;
    for (const Case& c : codes) {
      Faces faces = OneFace({200, 150, 200, 200}, c.code);
      FotFaceList list = faces.list();
      int32_t out[kOut39];
      ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, out), 0) << format << " " << c.code;
      for (int i = 0; i < 39; ++i) {
        const float mx = kFotMeanShape39[2 * i], my = kFotMeanShape39[2 * i + 1];
        float x = mx, y = my;
        if (c.code == 2) x = my, y = 200 - mx;
        if (c.code == 3) x = 200 - my, y = mx;
        if (c.code == 4) x = 200 - mx, y = 200 - my;
        EXPECT_EQ(out[2 * i], int32_t(floor(double(x) * 1.6 + c.left))) << format << " code " << c.code << " point " << i;
        EXPECT_EQ(out[2 * i + 1], int32_t(floor(double(y) * 1.6 + c.top))) << format << " code " << c.code << " point " << i;
      }
      if (c.code == 1) {
        EXPECT_EQ(out[0], 217);
        EXPECT_EQ(out[1], 213);
      }
    }
  }
  fot_release(nullptr, &h);
  EXPECT_EQ(h, nullptr);
}

TEST(FotSearchDetect, RefusesBadArguments) {
  Lumerine so;
  ASSERT_NE(so.search, nullptr) << dlerror();
  FotHandle* h = so.create(nullptr);
  Frame f = FaceFrame(synthface::kNv12);
  FotFrame frame = AsFotFrame(f);
  Faces faces = OneFace({200, 150, 200, 200});
  FotFaceList list = faces.list();
  int32_t out[kOut39];
  FotFrame odd = frame;
  odd.format = 0x999;
  EXPECT_EQ(so.search(nullptr, h, &odd, &list, FOT_MODE_DETECT, 1, out), 7);
  EXPECT_EQ(so.search(nullptr, h, nullptr, &list, FOT_MODE_DETECT, 1, out), 7);
  // Rows shorter than the width's pixels, or a negative pitch, are refused unread.
  for (int32_t pitch : {frame.width - 1, -frame.width, 0}) {
    FotFrame narrow = frame;
    narrow.pitch = pitch;
    memset(out, 0x5a, sizeof(out));
    EXPECT_EQ(so.search(nullptr, h, &narrow, &list, FOT_MODE_DETECT, 1, out), 7) << pitch;
    EXPECT_EQ(out[0], 0x5a5a5a5a);
  }
  FotFrame bgr = frame;
  bgr.format = 0x201;
  bgr.pitch = 3 * frame.width - 1;
  EXPECT_EQ(so.search(nullptr, h, &bgr, &list, FOT_MODE_DETECT, 1, out), 7);
  // The library's frame rule: an odd-width YUYV row is whole groups (2 w bytes are
  // short), and sides beyond 16384 are refused before the boxes are looked at.
  FotFrame yuyv = frame;
  yuyv.format = 0x501;
  yuyv.width = 201;
  yuyv.pitch = 402;
  FotFrame wide = frame;
  wide.width = wide.pitch = 16385;
  wide.height = 2;
  for (const FotFrame& refused : {yuyv, wide}) {
    memset(out, 0x5a, sizeof(out));
    EXPECT_EQ(so.search(nullptr, h, &refused, &list, FOT_MODE_DETECT, 1, out), 7) << refused.width;
    EXPECT_EQ(out[0], 0x5a5a5a5a);
  }
  // A format no reader takes does not lift the side rule: a box above such a frame's
  // top would otherwise reach the crop arithmetic with a height of 2^31 - 2.
  FotFrame tall = odd;
  tall.height = INT32_MAX - 1;
  Faces above = OneFace({200, -100, 200, 200});
  FotFaceList al = above.list();
  for (int32_t mode : {FOT_MODE_DETECT, FOT_MODE_TRACK}) {
    EXPECT_EQ(so.search(nullptr, h, &tall, &al, mode, 1, out), 7);
  }
  EXPECT_EQ(so.search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, nullptr), 3);
  EXPECT_EQ(so.search(nullptr, nullptr, &frame, &list, FOT_MODE_DETECT, 1, out), 2);
  EXPECT_EQ(so.search(nullptr, h, &frame, nullptr, FOT_MODE_DETECT, 1, out), 2);
  // A box without size is refused and leaves its output as it was.
  for (FotFaceBox box : {FotFaceBox{200, 150, 0, 0}, FotFaceBox{200, 150, 1, 0}, FotFaceBox{200, 150, 0, 200}}) {
    Faces empty = OneFace(box);
    FotFaceList el = empty.list();
    memset(out, 0x5a, sizeof(out));
    EXPECT_EQ(so.search(nullptr, h, &frame, &el, FOT_MODE_DETECT, 1, out), 5);
    EXPECT_EQ(out[0], 0x5a5a5a5a);
  }
  // Boxes and refine points far outside the frame belong to no face of it: refused
  // with 5 rather than overflowing the crop arithmetic.
  for (FotFaceBox box : {FotFaceBox{INT32_MAX - 10, 150, 200, 200}, FotFaceBox{200, 150, INT32_MAX, 200},
                         FotFaceBox{-3 * frame.width, 150, 200, 200}}) {
    Faces far = OneFace(box);
    FotFaceList fl = far.list();
    for (int32_t mode : {FOT_MODE_DETECT, FOT_MODE_TRACK}) {
      EXPECT_EQ(so.search(nullptr, h, &frame, &fl, mode, 1, out), 5) << box.left << " " << box.width;
    }
  }
  // The bounds themselves: a corner may lie up to one frame size before the frame and
  // less than one frame size past it; a box of one pixel has a size.
  const int32_t W = frame.width, H = frame.height;
  struct Edge {
    FotFaceBox box;
    bool near;
  };
  const Edge edges[] = {
      {{-W, 150, 200, 200}, true},          {{-W - 1, 150, 200, 200}, false},
      {{2 * W - 201, 150, 200, 200}, true}, {{2 * W - 200, 150, 200, 200}, false},
      {{200, -H, 200, 200}, true},          {{200, -H - 1, 200, 200}, false},
      {{200, 2 * H - 201, 200, 200}, true}, {{200, 2 * H - 200, 200, 200}, false},
      {{200, 150, 1, 1}, true},
  };
  for (const Edge& e : edges) {
    Faces one = OneFace(e.box);
    FotFaceList el = one.list();
    const int32_t rc = so.search(nullptr, h, &frame, &el, FOT_MODE_DETECT, 1, out);
    EXPECT_EQ(rc == 5, !e.near) << e.box.left << "," << e.box.top << " " << e.box.width << " gives " << rc;
  }
  memset(out, 0x5a, sizeof(out));
  EXPECT_EQ(so.search(nullptr, h, &frame, &list, FOT_MODE_REFINE, 1, out), 5);
  Faces none;
  FotFaceList nl = none.list();
  EXPECT_EQ(so.search(nullptr, h, &frame, &nl, FOT_MODE_TRACK, 1, out), 0);
  so.release(nullptr, &h);
}

// On a flat frame every descriptor is zero, so the feature vector is only the
// constant 4096 and each stage moves x by (last column · 4096) · 2^-22.
TEST(FotSearchStages, LastColumnOnFlatFrameShiftsEveryPoint) {
  for (int16_t c : {int16_t(256), int16_t(-512), int16_t(1000)}) {
    fotmodel::ModelValues m = fotmodel::ZeroModel();
    for (int s = 0; s < 4; ++s)
      for (int i = 0; i < 39; ++i) m.start39[fotmodel::MatrixIndex(s, 2 * i, 2808, 78, 2809)] = c;
    fottest::ScopedModel model(m);
    FotHandle* h = fot_create(nullptr);
    ASSERT_NE(h, nullptr);
    Frame f = FlatFrame();
    FotFrame frame = AsFotFrame(f);
    Faces faces = OneFace({200, 150, 200, 200});
    FotFaceList list = faces.list();
    int32_t out[kOut39];
    ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, out), 0);
    const float shift = -4.0f * c / 1024.0f;
    for (int i = 0; i < 39; ++i) {
      EXPECT_EQ(out[2 * i], int32_t(floorf((kFotMeanShape39[2 * i] + shift) / 0.625f + 147.0f))) << c << " " << i;
      EXPECT_EQ(out[2 * i + 1], int32_t(floorf(kFotMeanShape39[2 * i + 1] / 0.625f + 102.0f))) << i;
    }
    fot_release(nullptr, &h);
  }
}

TEST(FotSearchTrack, ConfidenceKeepsATexturedFaceAndLosesOthers) {
  struct Case {
    const char* name;
    bool positiveWeights, flat;
    int32_t expected;
  };
  const Case cases[] = {{"textured, positive weights", true, false, 0},
                        {"textured, zero weights", false, false, 8},
                        {"flat frame, positive weights", true, true, 8}};
  for (const Case& c : cases) {
    fottest::ScopedModel model(c.positiveWeights ? fottest::PositiveScoreModel() : fotmodel::ZeroModel());
    FotHandle* h = fot_create(nullptr);
    Frame f = c.flat ? FlatFrame() : FaceFrame(synthface::kNv12);
    FotFrame frame = AsFotFrame(f);
    Faces faces = OneFace({220, 170, 160, 160});
    FotFaceList list = faces.list();
    int32_t out[kOut39];
    EXPECT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out), c.expected) << c.name;
    const bool anyPoint = std::any_of(out, out + kOut39, [](int32_t v) { return v != 0; });
    EXPECT_EQ(anyPoint, c.expected == 0) << c.name;
    EXPECT_EQ(h->trackers[0]->tracking, c.expected == 0 ? 1 : 0) << c.name;
    if (c.expected == 0) {
      // The second call follows the shape it holds.
      EXPECT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out), 0) << c.name;
      EXPECT_EQ(h->trackers[0]->tracking, 1);
    }
    fot_release(nullptr, &h);
  }
}

TEST(FotSearchMatching, SameFaceRules) {
  struct Case {
    int32_t a[4], b[4];
    bool same;
    const char* rule;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 100, 100}, false, "tracker box without width"},
      {{0, 0, 100, 100}, {0, 0, 0, 100}, false, "face box without width"},
      {{100, 100, 100, 100}, {110, 105, 100, 100}, true, "close centres, similar size"},
      {{100, 100, 100, 100}, {150, 100, 100, 100}, false, "centres 50 apart, s = 50"},
      {{100, 100, 100, 100}, {149, 100, 100, 100}, true, "centres 49 apart"},
      {{150, 100, 40, 320}, {0, 0, 400, 400}, true, "centre 1 inside the middle half of box 2"},
      {{0, 0, 400, 400}, {150, 100, 40, 320}, true, "centre 2 inside the middle half of box 1"},
      {{10, 10, 40, 40}, {0, 0, 400, 400}, true, "box 1 strictly inside box 2"},
      {{0, 0, 400, 400}, {10, 10, 40, 40}, true, "box 2 strictly inside box 1"},
      {{10, 10, 40, 40}, {10, 0, 400, 400}, false, "box 1 inside but sharing the left edge"},
      {{100, 100, 100, 100}, {100, 100, 400, 400}, false, "sizes far apart, corner shared"},
      {{0, 0, 100, 100}, {300, 300, 100, 100}, false, "far apart"},
      {{100, 100, 1, 100}, {90, 100, 20, 100}, true, "tracker box one wide"},
      {{90, 100, 20, 100}, {100, 100, 1, 100}, true, "face box one wide"},
      {{100, 100, 100, 100}, {100, 150, 100, 100}, false, "centres 50 apart down"},
      {{100, 100, 100, 100}, {100, 149, 100, 100}, true, "centres 49 apart down"},
      {{100, 100, 100, 100}, {50, 100, 100, 100}, false, "centres 50 apart to the left"},
      {{100, 100, 100, 100}, {51, 100, 100, 100}, true, "centres 49 apart to the left"},
      {{100, 100, 100, 100}, {100, 50, 100, 100}, false, "centres 50 apart up"},
      {{100, 100, 100, 100}, {100, 51, 100, 100}, true, "centres 49 apart up"},
      // Close centres (40 apart, s = 62), neither in the other's middle half.
      {{0, 0, 150, 150}, {-15, 25, 100, 100}, false, "size ratio exactly 1.5"},
      {{0, 0, 148, 150}, {-15, 25, 100, 100}, true, "size ratio 1.49"},
      {{-10, 50, 100, 100}, {0, 0, 200, 200}, false, "size ratio exactly 0.5"},
      {{-10, 50, 102, 100}, {0, 0, 200, 200}, true, "size ratio 0.505"},
      // Centre 1 on and just inside each edge of the middle half of a 400 box; box 1
      // sticks out of box 2 and is too thin for the size rule.
      {{-50, 198, 300, 4}, {0, 0, 400, 400}, false, "centre 1 on the middle's left edge"},
      {{-49, 198, 300, 4}, {0, 0, 400, 400}, true, "centre 1 just right of it"},
      {{150, 198, 300, 4}, {0, 0, 400, 400}, false, "centre 1 on the middle's right edge"},
      {{149, 198, 300, 4}, {0, 0, 400, 400}, true, "centre 1 just left of it"},
      {{198, -50, 4, 300}, {0, 0, 400, 400}, false, "centre 1 on the middle's top edge"},
      {{198, -49, 4, 300}, {0, 0, 400, 400}, true, "centre 1 just below it"},
      {{198, 150, 4, 300}, {0, 0, 400, 400}, false, "centre 1 on the middle's bottom edge"},
      {{198, 149, 4, 300}, {0, 0, 400, 400}, true, "centre 1 just above it"},
      {{0, 0, 400, 400}, {-49, 198, 300, 4}, true, "centre 2 just inside the middle of box 1"},
      {{0, 0, 400, 400}, {198, 149, 4, 300}, true, "centre 2 just inside, from below"},
      {{0, 0, 400, 400}, {-50, 198, 300, 4}, false, "centre 2 on the middle's edge"},
      // Nesting is strict on every side.
      {{10, 0, 40, 40}, {0, 0, 400, 400}, false, "box 1 inside sharing the top edge"},
      {{360, 10, 40, 40}, {0, 0, 400, 400}, false, "box 1 inside sharing the right edge"},
      {{10, 360, 40, 40}, {0, 0, 400, 400}, false, "box 1 inside sharing the bottom edge"},
      {{359, 359, 40, 40}, {0, 0, 400, 400}, true, "box 1 inside by one at the far corner"},
      {{0, 0, 400, 400}, {0, 10, 40, 40}, false, "box 2 inside sharing the left edge"},
      {{0, 0, 400, 400}, {10, 0, 40, 40}, false, "box 2 inside sharing the top edge"},
      {{0, 0, 400, 400}, {360, 10, 40, 40}, false, "box 2 inside sharing the right edge"},
      {{0, 0, 400, 400}, {10, 360, 40, 40}, false, "box 2 inside sharing the bottom edge"},
      {{0, 0, 400, 400}, {359, 359, 40, 40}, true, "box 2 inside by one at the far corner"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_same_rct(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3]), c.same) << c.rule;
  }
}

// Faces take the tracker whose shape box they match; the others take the lowest free
// slot, reset first; a slot no face takes is reset. Tracker boxes: (100, 100, 100,
// 100) and (400, 100, 100, 100), from three points each.
TEST(FotSearchMatching, FacesTakeTheirTrackersAndTheRestTheFreeSlots) {
  struct Slot {
    float shape[2 * FOT_MAX_POINTS];
    float guard[FOT_MAX_POINTS];  // a reset clears the shape's 78 values and nothing after them
    FotTracker t;
  };
  auto setUp = [](Slot& s, float x, bool tracking) {
    memset(&s, 0, sizeof(s));
    const float pts[6] = {x, 100, x + 100, 200, x + 50, 150};
    memcpy(s.shape, pts, sizeof(pts));
    s.shape[6] = 7.0f;  // beyond the point count: cleared only by a reset
    s.shape[2 * FOT_MAX_POINTS - 1] = 7.0f;
    std::fill(s.guard, s.guard + FOT_MAX_POINTS, 5.0f);
    s.t.outputShape = s.shape;
    s.t.pointCount = 3;
    s.t.tracking = tracking ? 1 : 0;
  };
  struct Row {
    const char* what;
    bool tracking0, tracking1;
    std::vector<FotFaceBox> faces;
    std::vector<int32_t> map;
    bool kept0, kept1;  // tracker left as it was (not reset)
  };
  const FotFaceBox near0 = {105, 95, 100, 100}, near1 = {395, 105, 100, 100}, other = {700, 400, 90, 90};
  const Row rows[] = {
      {"both matched, in list order", true, true, {near1, near0}, {1, 0}, true, true},
      {"one matched, one new", true, true, {other, near1}, {0, 1}, false, true},
      {"nothing matched", true, true, {other}, {0}, false, false},
      {"a tracker that is not tracking matches nothing", false, true, {near0, near1}, {0, 1}, false, true},
      {"no faces: both reset", true, true, {}, {}, false, false},
      {"three faces, two slots", true, true, {other, near0, {1000, 1000, 50, 50}}, {1, 0, -1}, true, false},
  };
  for (const Row& r : rows) {
    Slot s0, s1;
    setUp(s0, 100, r.tracking0);
    setUp(s1, 400, r.tracking1);
    FotHandle handle = {{&s0.t, &s1.t}};
    std::vector<FotFaceBox> boxes = r.faces;
    FotFaceList list = {boxes.data(), int32_t(boxes.size()), nullptr};
    int32_t map[FOT_MAX_MAPPED_FACES];
    std::fill(map, map + FOT_MAX_MAPPED_FACES, 99);
    EXPECT_EQ(map_faces(&list, &handle, map), 0) << r.what;
    EXPECT_EQ(std::vector<int32_t>(map, map + boxes.size()), r.map) << r.what;
    EXPECT_EQ(map[boxes.size()], 99) << r.what;
    EXPECT_EQ(s0.t.tracking, r.kept0 ? 1 : 0) << r.what;
    EXPECT_EQ(s0.shape[6], r.kept0 ? 7.0f : 0.0f) << r.what;
    EXPECT_EQ(s1.shape[6], r.kept1 ? 7.0f : 0.0f) << r.what;
    EXPECT_EQ(s0.shape[2 * FOT_MAX_POINTS - 1], r.kept0 ? 7.0f : 0.0f) << r.what;
    for (const Slot* sl : {&s0, &s1})
      EXPECT_EQ(std::vector<float>(sl->guard, sl->guard + FOT_MAX_POINTS), std::vector<float>(FOT_MAX_POINTS, 5.0f))
          << r.what;
    EXPECT_EQ(s1.t.tracking, r.kept1 ? 1 : 0) << r.what;
  }
  int32_t map[2];
  FotFaceList none = {nullptr, 0, nullptr};
  FotHandle empty = {{nullptr, nullptr}};
  EXPECT_EQ(map_faces(nullptr, &empty, map), 0);
  EXPECT_EQ(map_faces(&none, nullptr, map), 0);
  EXPECT_EQ(map_faces(&none, &empty, nullptr), 0);
}

// Two faces in one frame, tracked over frames with the list order given.
struct TwoFaceScene {
  Frame frame;
  FotFaceBox left{60, 120, 180, 180}, right{380, 130, 180, 180};
  TwoFaceScene() {
    RenderOptions o;
    o.format = synthface::kNv12;
    Frame a = synthface::Render(synthface::FrontalShape(150, 220, 140), o);
    Frame b = synthface::Render(synthface::FrontalShape(470, 225, 140), o);
    // Left half from a, right half from b (both planes).
    frame = a;
    for (size_t row = 0; row < frame.bytes.size() / 640; ++row)
      memcpy(frame.bytes.data() + row * 640 + 320, b.bytes.data() + row * 640 + 320, 320);
  }
};

TEST(FotSearchMatching, FacesKeepTheTrackerWhoseShapeTheyOverlap) {
  fottest::ScopedModel model(fottest::PositiveScoreModel());
  TwoFaceScene scene;
  FotFrame frame = AsFotFrame(scene.frame);
  FotHandle* h = fot_create(nullptr);
  Faces first{{scene.left, scene.right}, {1, 1}};
  FotFaceList l1 = first.list();
  int32_t out[2 * kOut39];
  ASSERT_EQ(fot_search(nullptr, h, &frame, &l1, FOT_MODE_TRACK, 1, out), 0);
  Faces swapped{{scene.right, scene.left}, {1, 1}};
  FotFaceList l2 = swapped.list();
  ASSERT_EQ(fot_search(nullptr, h, &frame, &l2, FOT_MODE_TRACK, 1, out), 0);
  for (int f = 0; f < 2; ++f) {
    FotHandle* one = fot_create(nullptr);
    Faces single = OneFace(swapped.boxes[f]);
    FotFaceList l = single.list();
    int32_t expected[kOut39];
    ASSERT_EQ(fot_search(nullptr, one, &frame, &l, FOT_MODE_TRACK, 1, expected), 0);
    ASSERT_EQ(fot_search(nullptr, one, &frame, &l, FOT_MODE_TRACK, 1, expected), 0);
    EXPECT_EQ(memcmp(out + f * kOut39, expected, sizeof(expected)), 0) << "face " << f;
    fot_release(nullptr, &one);
  }
  fot_release(nullptr, &h);
}

// Two faces on their own trackers: the call gives the first failure in face order,
// whichever slot the failing face has.
TEST(FotSearchMatching, TwoFacesGiveTheFirstFailureInFaceOrder) {
  fottest::ScopedModel model(fottest::PositiveScoreModel());
  TwoFaceScene scene;
  FotFrame frame = AsFotFrame(scene.frame);
  const FotFaceBox empty = {250, 300, 0, 0};
  for (bool empty_first : {true, false}) {
    FotHandle* h = fot_create(nullptr);
    Faces faces = empty_first ? Faces{{empty, scene.left}, {1, 1}} : Faces{{scene.left, empty}, {1, 1}};
    FotFaceList list = faces.list();
    std::vector<int32_t> out(size_t(2) * kOut39, 7);
    EXPECT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out.data()), FOT_ZERO_CROP) << empty_first;
    fot_release(nullptr, &h);
  }
}

TEST(FotSearchMatching, ExtraFacesGetZerosAndAnEmptyListResetsBothTrackers) {
  fottest::ScopedModel model(fottest::PositiveScoreModel());
  TwoFaceScene scene;
  FotFrame frame = AsFotFrame(scene.frame);
  FotHandle* h = fot_create(nullptr);
  for (int count : {3, 25}) {
    Faces faces{{scene.left, scene.right}, {1, 1}};
    while (int(faces.boxes.size()) < count) {
      faces.boxes.push_back({250, 300, 60, 60});
      faces.codes.push_back(1);
    }
    FotFaceList list = faces.list();
    std::vector<int32_t> out(size_t(count) * kOut39, 7);
    EXPECT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out.data()), 0) << count;
    EXPECT_TRUE(std::all_of(out.begin() + 2 * kOut39, out.end(), [](int32_t v) { return v == 0; })) << count;
    EXPECT_NE(out[0], 0);
    EXPECT_NE(out[kOut39], 0);
  }
  EXPECT_EQ(h->trackers[0]->tracking + h->trackers[1]->tracking, 2);
  Faces none;
  FotFaceList nl = none.list();
  EXPECT_EQ(fot_search(nullptr, h, &frame, &nl, FOT_MODE_TRACK, 1, nullptr), 0);
  EXPECT_EQ(h->trackers[0]->tracking + h->trackers[1]->tracking, 0);
  fot_release(nullptr, &h);
}

TEST(FotSearchMatching, ModelSwitchDropsTheTrackedShapes) {
  fottest::ScopedModel model(fottest::PositiveScoreModel());
  Frame f = FaceFrame(synthface::kNv12);
  FotFrame frame = AsFotFrame(f);
  Faces faces = OneFace({220, 170, 160, 160});
  FotFaceList list = faces.list();
  FotHandle* h = fot_create(nullptr);
  int32_t out[kOut39];
  ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out), 0);
  ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out), 0);
  int32_t switched[20], fresh[20];
  ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 0, switched), 0);
  FotHandle* other = fot_create(nullptr);
  ASSERT_EQ(fot_search(nullptr, other, &frame, &list, FOT_MODE_TRACK, 0, fresh), 0);
  EXPECT_EQ(memcmp(switched, fresh, sizeof(fresh)), 0);
  EXPECT_EQ(h->trackers[1]->mode, 0);
  fot_release(nullptr, &other);
  fot_release(nullptr, &h);
}

int32_t RefuseEveryTask(mcvParallelEngine*, mcvTaskFunc, void*) { return MCV_TASK_RING_FULL; }
int g_calls = 0;
int32_t RefuseSecondTask(mcvParallelEngine* pool, mcvTaskFunc fn, void* arg) {
  return ++g_calls % 2 == 0 ? MCV_TASK_RING_FULL : mcvAddTask(pool, fn, arg);
}
int32_t NoPool(mcvParallelEngine*, mcvTaskFunc fn, void* arg) { return mcvAddTask(nullptr, fn, arg); }

std::vector<int32_t> TrackTwoFacesOverFrames(FotAddTaskFn hook) {
  fotSetAddTaskForTesting(hook);
  TwoFaceScene scene;
  FotFrame frame = AsFotFrame(scene.frame);
  FotHandle* h = fot_create(nullptr);
  std::vector<int32_t> all;
  Faces faces{{scene.left, scene.right}, {1, 1}};
  for (int k = 0; k < 4; ++k) {
    faces.boxes[0].left += 3;  // the caller's boxes drift; the trackers follow their shapes
    FotFaceList list = faces.list();
    int32_t out[2 * kOut39];
    all.push_back(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out));
    all.insert(all.end(), out, out + 2 * kOut39);
  }
  fot_release(nullptr, &h);
  fotSetAddTaskForTesting(nullptr);
  return all;
}

TEST(FotSearchPool, TwoFacesOnThePoolMatchTheSequentialRunAlsoWhenTasksAreRefused) {
  fottest::ScopedModel model(fottest::PositiveScoreModel());
  const std::vector<int32_t> sequential = TrackTwoFacesOverFrames(RefuseEveryTask);
  ASSERT_EQ(sequential[0], 0);
  EXPECT_EQ(TrackTwoFacesOverFrames(nullptr), sequential);
  EXPECT_EQ(TrackTwoFacesOverFrames(RefuseSecondTask), sequential);
  EXPECT_EQ(TrackTwoFacesOverFrames(NoPool), sequential);
}

TEST(FotSearchRefine, RefineOfDetectedPointsStaysWithinTwoPixels) {
  fottest::ScopedModel model(fotmodel::ZeroModel());
  Frame f = FaceFrame(synthface::kNv12);
  FotFrame frame = AsFotFrame(f);
  FotHandle* h = fot_create(nullptr);
  for (int32_t code : {1, 3}) {
    Faces faces = OneFace({200, 150, 200, 200}, code);
    FotFaceList list = faces.list();
    int32_t out[kOut39], detected[kOut39];
    ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, out), 0);
    memcpy(detected, out, sizeof(out));
    ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_REFINE, 1, out), 0) << code;
    for (int i = 0; i < kOut39; ++i) EXPECT_LE(abs(out[i] - detected[i]), 2) << code << " " << i;
  }
  Faces faces = OneFace({200, 150, 200, 200});
  FotFaceList list = faces.list();
  int32_t zeros[kOut39] = {};
  EXPECT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_REFINE, 1, zeros), 5);
  fot_release(nullptr, &h);
}

// Refine starts a turned face's shape shifted sideways by k whole normalised pixels,
// k from the yaw of the points given: truncate(2 - (yaw + 15) / 3) below -15,
// truncate((10 - yaw) / 3 - 3) above 10, 0 between, clamped to -6 .. 6. The yaw
// weights read the x of an eye point and the y of a nose wing, scaled so that the
// points the detect gave have the yaw of the row; with the stages zero the output is the start
// shape, so its mean x moves by k · side / S against the unturned refine.
TEST(FotSearchRefine, YawOfThePointsShiftsTheStartShapeSideways) {
  Frame f = FaceFrame(synthface::kNv12);
  FotFrame frame = AsFotFrame(f);
  Faces faces = OneFace({200, 150, 200, 200});
  FotFaceList list = faces.list();
  int32_t detected[kOut39];
  {
    fottest::ScopedModel zero(fotmodel::ZeroModel());
    FotHandle* h = fot_create(nullptr);
    ASSERT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, detected), 0);
    fot_release(nullptr, &h);
  }
  // The yaw input: points 7, 9, ..., 21 and 23 to 38 (scale and place do not count).
  const int32_t yawPoints[24] = {7, 9, 11, 13, 15, 17, 19, 21, 23, 24, 25, 26,
                                 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
  float input[48];
  for (int i = 0; i < 24; ++i) {
    input[2 * i] = float(detected[2 * yawPoints[i]]);
    input[2 * i + 1] = float(detected[2 * yawPoints[i] + 1]);
  }
  fotmodel::ModelValues unit = fotmodel::ZeroModel();
  unit.yaw[0] = 1.0f;   // x of point 7 (an eye)
  unit.yaw[17] = 1.0f;  // y of point 23 (a nose wing)
  float perUnit = 0;
  {
    fottest::ScopedModel m(unit);
    perUnit = predict_yaw(input, 24);
  }
  ASSERT_GT(fabsf(perUnit), 0.05f);
  auto meanX = [&](float yaw) {
    fotmodel::ModelValues v = fotmodel::ZeroModel();
    v.yaw[0] = v.yaw[17] = yaw / perUnit;
    fottest::ScopedModel m(v);
    FotHandle* h = fot_create(nullptr);
    int32_t out[kOut39];
    memcpy(out, detected, sizeof(out));
    EXPECT_EQ(fot_search(nullptr, h, &frame, &list, FOT_MODE_REFINE, 1, out), 0) << yaw;
    fot_release(nullptr, &h);
    double sum = 0;
    for (int i = 0; i < 39; ++i) sum += out[2 * i];
    return sum / 39;
  };
  const double still = meanX(0.0f);
  // The crop of a 200-pixel box is 1.6 times its side, normalised to 200 pixels.
  const double pixel = 1.6 * 200 / 200;
  struct Row {
    float yaw;
    int32_t k;
  } rows[] = {{-12.0f, 0}, {-20.0f, 3}, {-25.0f, 5}, {-40.0f, 6}, {5.0f, 0}, {14.5f, -4}, {25.0f, -6}, {40.0f, -6}};
  for (const Row& r : rows) EXPECT_NEAR(meanX(r.yaw) - still, r.k * pixel, 0.5) << "yaw " << r.yaw;
}

// A followed 10- or 5-point face starts from the mean shape fitted to the previous
// upright shape with the members' weights (10 points: 3 for the six eye points, 1
// for the nose and mouth; 5 points: 1 each). Stage 0 moves each point by its own
// constant, so the previous shape is not a mere scaling of the mean and the fit
// depends on the weights.
struct FollowStart {
  int32_t n = 0, calls = 0;
  std::vector<float> start, previous, mean;
  static void Observe(void* self, const FotTracker* t, int32_t stage, float) {
    FollowStart* s = static_cast<FollowStart*>(self);
    if (stage != 0 || t->pointCount != s->n || !t->tracking) return;
    s->start.assign(t->workShape, t->workShape + 2 * s->n);
    s->previous.assign(t->previousUpright, t->previousUpright + 2 * s->n);
    s->mean.assign(t->initialShape, t->initialShape + 2 * s->n);
    ++s->calls;
  }
};

TEST(FotSearchTrack, FollowedTenAndFivePointFacesStartFromTheWeightedFit) {
  struct Member {
    decltype(&fot_tracking_simple) step;
    int32_t n, rows, cols;
    std::vector<int16_t> fotmodel::ModelValues::*set;
    std::vector<int32_t> weights;
  };
  const Member members[] = {
      {fot_tracking_simple, 10, 20, 721, &fotmodel::ModelValues::set10, {3, 3, 3, 3, 3, 3, 1, 1, 1, 1}},
      {fot_tracking_5pnts, 5, 10, 361, &fotmodel::ModelValues::set5, {1, 1, 1, 1, 1}}};
  Frame f = FaceFrame(synthface::kNv12);
  FotFrame frame = AsFotFrame(f);
  for (const Member& mb : members) {
    fotmodel::ModelValues m = fottest::PositiveScoreModel();
    for (int32_t r = 0; r < mb.rows; ++r)
      (m.*mb.set)[fotmodel::MatrixIndex(0, r, mb.cols - 1, mb.rows, mb.cols)] = int16_t(((r * 7) % 5 - 2) * 600);
    fottest::ScopedModel model(m);
    FotHandle* h = fot_create(nullptr);
    FollowStart seen;
    seen.n = mb.n;
    fotSetStageObserverForTesting(FollowStart::Observe, &seen);
    int32_t out[kOut39];
    ASSERT_EQ(mb.step(nullptr, h->trackers[0], &frame, 220, 170, 160, 160, 1, FOT_MODE_TRACK, out), 0) << mb.n;
    EXPECT_EQ(seen.calls, 0) << mb.n;  // the first call is fresh
    ASSERT_EQ(mb.step(nullptr, h->trackers[0], &frame, 220, 170, 160, 160, 1, FOT_MODE_TRACK, out), 0) << mb.n;
    fotSetStageObserverForTesting(nullptr, nullptr);
    fot_release(nullptr, &h);
    ASSERT_EQ(seen.calls, 1) << mb.n;
    std::vector<float> expect = seen.mean;
    ASSERT_EQ(affine_pnts_xy(expect.data(), seen.previous.data(), mb.n, mb.weights.data()), 0);
    for (int32_t i = 0; i < 2 * mb.n; ++i) EXPECT_NEAR(seen.start[i], expect[i], 1e-3f) << mb.n << " value " << i;
  }
}

}  // namespace
