#include "vfd_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "vfd_engine.h"
#include "vfd_test_support.h"

namespace {

using namespace vfdtest;

struct Detected {
  int32_t rc = -1;
  std::vector<FDRect> rects;
  std::vector<int32_t> codes;
};

class DetectApi : public ::testing::Test {
 protected:
  ModelSet models;
  void SetUp() override { vfdSetModelSetForTesting(&models.set); }
  void TearDown() override { vfdSetModelSetForTesting(nullptr); }
  // Sparse model k becomes m with every stage passing every window.
  void OpenSparse(int k, SparseModel m) {
    for (SparseStage& st : m.stages) st.threshold = -1000000;
    models.sparse[k] = EncodeSparse(m);
    models.set.sparse[k] = models.sparse[k].data();
  }

  Detected Run(const Picture& pic, uint32_t format, int mode = 8, int scale = 30, int max_faces = 5,
               int priority = 0, MMemMgr mem = nullptr) {
    Frame f(pic, format);
    Detected out;
    void* h = nullptr;
    out.rc = VFD_InitialFaceEngine(mem, &h, mode, scale, max_faces);
    if (out.rc != 0) return out;
    VFD_SetFaceOutPriority(h, priority);
    std::vector<FDRect> rects(32);
    std::vector<int32_t> codes(32);
    FaceDetectResult r{rects.data(), -1, codes.data()};
    out.rc = VFD_StillImageFaceDetection(mem, h, &f.d, &r, nullptr, nullptr);
    if (r.count > 0) {
      out.rects.assign(rects.begin(), rects.begin() + r.count);
      out.codes.assign(codes.begin(), codes.begin() + r.count);
    }
    VFD_UninitialFaceEngine(mem, h);
    return out;
  }
};

// The reported square's side and centre within `share` of the painted side.
void ExpectNear(const FDRect& r, int x0, int y0, int side, double share = 0.1) {
  const double tol = side * share;
  EXPECT_NEAR(r.right - r.left + 1, side, tol);
  EXPECT_NEAR(r.bottom - r.top + 1, side, tol);
  EXPECT_NEAR((r.left + r.right) / 2.0, x0 + (side - 1) / 2.0, tol);
  EXPECT_NEAR((r.top + r.bottom) / 2.0, y0 + (side - 1) / 2.0, tol);
}

TEST_F(DetectApi, FindsThePaintedFaceInEveryRotation) {
  Picture p(1280, 960);
  p.Face(400, 300, 200);
  Detected d = Run(p, 0x801);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.rects.size(), 1u);
  EXPECT_EQ(d.codes[0], 1);
  ExpectNear(d.rects[0], 400, 300, 200);
  // Quarter turns: counter-clockwise is slot 2 (code 2), the half turn code 4,
  // clockwise code 3. The painted square moves with the picture.
  struct Case {
    int quarters, code, x0, y0;
  } cases[] = {{1, 2, 300, 680}, {2, 4, 680, 460}, {3, 3, 460, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quarters);
    Detected t = Run(p.Turned(c.quarters), 0x801);
    ASSERT_EQ(t.rc, 0);
    ASSERT_EQ(t.rects.size(), 1u);
    EXPECT_EQ(t.codes[0], c.code);
    // The turned slots' verification needs ten hits, whose chain reaches the
    // patch's larger sub-scales: the square comes out 11 to 16 % large.
    ExpectNear(t.rects[0], c.x0, c.y0, 200, 0.2);
  }
}

TEST_F(DetectApi, FixedModesSearchOneRotation) {
  Picture p(1280, 960);
  p.Face(400, 300, 200);
  // Modes 3..6 search slots 1..4 only.
  for (int mode = 3; mode <= 6; mode++) {
    for (int q = 0; q < 4; q++) {
      const int slot_of_turn[4] = {1, 2, 4, 3};
      Detected d = Run(q ? p.Turned(q) : p, 0x801, mode);
      ASSERT_EQ(d.rc, 0);
      const bool match = slot_of_turn[q] == mode - 2;
      EXPECT_EQ(d.rects.size(), match ? 1u : 0u) << "mode " << mode << " turn " << q;
    }
  }
}

TEST_F(DetectApi, SeveralFacesAndTheMaximumCount) {
  Picture p(1280, 960);
  p.Face(200, 200, 180);
  p.Face(550, 390, 180);
  p.Face(950, 600, 180);
  Detected all = Run(p, 0x801, 8, 30, 5);
  ASSERT_EQ(all.rc, 0);
  ASSERT_EQ(all.rects.size(), 3u);
  // Worked at 600 x 450 (ratio 2.13, face sides found to a scale step): each
  // face is brought back to input pixels once.
  std::sort(all.rects.begin(), all.rects.end(), [](const FDRect& a, const FDRect& b) { return a.left < b.left; });
  ExpectNear(all.rects[0], 200, 200, 180, 0.2);
  ExpectNear(all.rects[1], 550, 390, 180, 0.2);
  ExpectNear(all.rects[2], 950, 600, 180, 0.2);
  for (int pr = 0; pr < 3; pr++) {
    Detected one = Run(p, 0x801, 8, 30, 1, pr);
    EXPECT_EQ(one.rc, 0);
    EXPECT_EQ(one.rects.size(), 1u);
  }
  // The caller's arrays need room for the maximum count only: nothing is
  // written past it.
  Frame f(p, 0x801);
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 1), 0);
  FDRect rects[2] = {{0, 0, 0, 0}, {-7, -7, -7, -7}};
  int32_t codes[2] = {0, -7};
  FaceDetectResult r{rects, -1, codes};
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, nullptr, nullptr), 0);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(rects[1].left, -7);
  EXPECT_EQ(rects[1].bottom, -7);
  EXPECT_EQ(codes[1], -7);
  VFD_UninitialFaceEngine(nullptr, h);
}

TEST_F(DetectApi, NoFaceWithoutPatternOrWithoutSkin) {
  Picture grey(1280, 960);
  Picture noskin(1280, 960, 128, 200, 60);
  noskin.Face(400, 300, 200, 40, 60, 200, 60);
  Picture noise(1280, 960);
  noise.Noise(3);
  for (const Picture* p : {&grey, &noskin, &noise}) {
    Detected d = Run(*p, 0x801);
    EXPECT_EQ(d.rc, 0);
    EXPECT_TRUE(d.rects.empty());
  }
}

TEST_F(DetectApi, SizesFormatsAndScale) {
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 5), 0);
  FDRect rects[8];
  int32_t codes[8];
  // 1:8 aspect: nothing happens, the result stays untouched.
  Frame tall(Picture(100, 800), 0x801);
  FaceDetectResult r{rects, 77, codes};
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &tall.d, &r, nullptr, nullptr), 0);
  EXPECT_EQ(r.count, 77);
  // A square is worked as 640 x 633; the descriptor is restored.
  Picture sq(640, 640);
  sq.Face(200, 200, 160);
  Frame square(sq, 0x801);
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &square.d, &r, nullptr, nullptr), 0);
  EXPECT_EQ(square.d.i32Width, 640);
  EXPECT_EQ(square.d.i32Height, 640);
  ASSERT_EQ(r.count, 1);
  ExpectNear(rects[0], 200, 200, 160);
  // An unsupported format is refused before anything is read, also one the
  // library's other modules take whose planes and pitches are complete.
  Frame bad(sq, 0x801);
  bad.d.u32PixelFormat = 0x502;
  r.count = 55;
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &bad.d, &r, nullptr, nullptr), 2);
  EXPECT_EQ(r.count, 55);
  Frame grey(sq, 0x801);
  grey.d.u32PixelFormat = 0x701;  // one 8-bit plane of w bytes a row
  Frame yvyu(sq, 0x501);
  yvyu.d.u32PixelFormat = 0x502;  // packed 4:2:2, 2w bytes a row
  for (Frame* other : {&grey, &yvyu}) {
    EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &other->d, &r, nullptr, nullptr), 2);
    EXPECT_EQ(r.count, 55);
  }
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, nullptr, &r, nullptr, nullptr), 2);
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &bad.d, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, nullptr, &bad.d, &r, nullptr, nullptr), 2);
  EXPECT_EQ(VFD_SetFaceOutPriority(h, 3), 0);
  EXPECT_EQ(VFD_SetFaceOutPriority(nullptr, 1), 2);
  EXPECT_EQ(VFD_UninitialFaceEngine(nullptr, h), 0);
  EXPECT_EQ(VFD_UninitialFaceEngine(nullptr, nullptr), 0);
  // Scale 1 works with a 40-pixel working size.
  Picture small(160, 120);
  small.Face(40, 20, 100);
  Detected d = Run(small, 0x801, 8, 1);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.rects.size(), 1u);
  ExpectNear(d.rects[0], 40, 20, 100);
}

TEST_F(DetectApi, AllFormatsGiveTheSameFaces) {
  Picture p(1280, 960, 128, 128, 128);
  p.Face(400, 300, 200);
  p.Face(900, 500, 180);
  Detected ref = Run(p, 0x801);
  ASSERT_EQ(ref.rects.size(), 2u);
  for (uint32_t f : {0x201u, 0x501u, 0x601u, 0x603u, 0x802u, 0x803u}) {
    SCOPED_TRACE(f);
    Detected d = Run(p, f);
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.rects.size(), ref.rects.size());
    for (size_t i = 0; i < d.rects.size(); i++) {
      EXPECT_EQ(d.codes[i], ref.codes[i]);
      EXPECT_NEAR(d.rects[i].left, ref.rects[i].left, 2);
      EXPECT_NEAR(d.rects[i].top, ref.rects[i].top, 2);
      EXPECT_NEAR(d.rects[i].right, ref.rects[i].right, 2);
      EXPECT_NEAR(d.rects[i].bottom, ref.rects[i].bottom, 2);
    }
  }
}

// An engine (mode 3, scale 30, five faces) made from the fixture's models, with a
// found list and a hit list on one storage, for calling its scans directly; all of
// it is released at the end of the scope.
struct ScanRig {
  void* h = nullptr;
  FDHandle* hd = nullptr;
  FDEngine* e = nullptr;
  VfMemStorage* st = nullptr;
  VfSeq* hits = nullptr;
  ScanRig() {
    if (VFD_InitialFaceEngine(nullptr, &h, 3, 30, 5) != 0) return;
    hd = (FDHandle*)h;
    e = hd->engine;
    st = fpvf_vfCreateMemStorage(0, nullptr);
    e->seqs[FD_SEQ_FOUND] = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
    hits = fpvf_vfCreateSeq(0, 56, sizeof(FDCandidate), st, nullptr);
  }
  // The four level images flat grey (128) over their first 40 rows.
  void FlatLevels() const {
    for (VfImage* level : e->levels) memset(level->imageData, 128, (size_t)level->widthStep * 40);
  }
  ~ScanRig() {
    if (!e) return;
    e->seqs[FD_SEQ_FOUND] = nullptr;
    fpvf_vfReleaseMemStorage(&st, nullptr);
    VFD_UninitialFaceEngine(nullptr, h);
  }
  ScanRig(const ScanRig&) = delete;
  ScanRig& operator=(const ScanRig&) = delete;
};

// A sparse hit is confirmed by the window one column right, else one row
// below, only where that window lies inside the current image: past its last
// row and column the level images still hold pixels of an earlier scale.
TEST_F(DetectApi, SparseHitNeighboursStayInsideTheCurrentImage) {
  OpenSparse(0, FaceSparse());
  ScanRig rig;
  ASSERT_NE(rig.e, nullptr);
  FDHandle* hd = rig.hd;
  FDEngine* e = rig.e;
  VfSeq* hits = rig.hits;
  e->f = 1.0;
  e->Q = 1024;
  e->W0 = e->H0 = e->cur_w = e->cur_h = 40;  // last row and column 20
  rig.FlatLevels();
  vfSetImagesForSparseClassifierCascade(e->sparse[0], 1.0);
  struct Case {
    int32_t x, y, hits, second_x, second_y;
  } cases[] = {
      {20, 20, 1, 0, 0},    // both neighbours outside
      {19, 20, 2, 20, 20},  // right neighbour inside, the one below is not
      {20, 19, 2, 20, 20},  // right neighbour outside: the one below
      {10, 10, 2, 11, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.x << "," << c.y);
    fpvf_vfClearSeq(hits);
    e->lists[0][0] = {c.x + (c.y << 10), 1 << 14};
    FDSparseScanGrid(nullptr, hd->list, e->sparse[0], e->lists[0], 1, 1, hits, e, 0);
    ASSERT_EQ(hits->total, c.hits);
    EXPECT_EQ(FDCand(hits, 0)->x, c.x);
    EXPECT_EQ(FDCand(hits, 0)->y, c.y);
    if (c.hits == 2) {
      EXPECT_EQ(FDCand(hits, 1)->x, c.second_x);
      EXPECT_EQ(FDCand(hits, 1)->y, c.second_y);
    }
  }
}

// Hits at f = 1.5 (Q = 1536, S0 = 30). When W0 / f or H0 / f is at most 24 the image
// was padded: the corner moves 6 pixels back, is clamped at 0, the side is cut to end
// at W0 - 1 and H0 - 1, and a side below 20 gives no candidate. Otherwise the corner
// and the side are only scaled. Every window passes; the first hit is the window's own.
TEST_F(DetectApi, SparseHitsOfPaddedAndUnpaddedImages) {
  OpenSparse(0, FaceSparse());
  ScanRig rig;
  ASSERT_NE(rig.e, nullptr);
  FDHandle* hd = rig.hd;
  FDEngine* e = rig.e;
  VfSeq* hits = rig.hits;
  e->f = 1.5;
  e->Q = 1536;
  e->cur_w = e->cur_h = 40;
  rig.FlatLevels();
  vfSetImagesForSparseClassifierCascade(e->sparse[0], 1.0);
  struct Case {
    int32_t W0, H0, x, y;
    bool hit;
    int32_t X, Y, S;
  } cases[] = {
      // W0 / f = 24: padded.
      {36, 60, 6, 6, true, 0, 0, 30},
      {36, 60, 16, 6, true, 15, 0, 20},  // min(15 + 30, 35) - 15 = 20
      {36, 60, 17, 6, false, 0, 0, 0},   // min(17 + 30, 35) - 17 = 18
      {36, 60, 2, 9, true, 0, 5, 24},    // corner -6 clamped: min(-6 + 30, 35) - 0 = 24
      {36, 60, 6, 2, true, 0, 0, 24},    // the same for the row
      {36, 60, 6, 17, true, 0, 17, 30},  // rows reach 47 of 59
      // H0 / f = 24: padded.
      {60, 36, 16, 6, true, 15, 0, 30},
      {60, 36, 6, 16, true, 0, 15, 20},
      {60, 36, 6, 17, false, 0, 0, 0},
      // W0 / f = 25.3 and H0 / f = 40: not padded.
      {38, 60, 16, 6, true, 24, 9, 30},
      {38, 60, 2, 17, true, 3, 26, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W0 << " x " << c.H0 << ", window " << c.x << "," << c.y);
    e->W0 = c.W0;
    e->H0 = c.H0;
    fpvf_vfClearSeq(hits);
    e->lists[0][0] = {c.x + (c.y << 10), 1 << 14};
    FDSparseScanGrid(nullptr, hd->list, e->sparse[0], e->lists[0], 1, 1, hits, e, 0);
    if (!c.hit) {
      EXPECT_EQ(hits->total, 0);
      continue;
    }
    ASSERT_GE(hits->total, 1);
    const FDCandidate* got = FDCand(hits, 0);
    EXPECT_EQ(got->x, c.X);
    EXPECT_EQ(got->y, c.Y);
    EXPECT_EQ(got->width, c.S);
    EXPECT_EQ(got->height, c.S);
    EXPECT_EQ(got->code, 16);  // 16 r + k
  }
}

// The carried scan of cascade k = 1 in slot 1 with a cascade of 12 stages: entries
// whose factor is 0 are passed over; an entry that passes every stage is pushed and
// stays, one that fails only at stage 11 stays, one that fails at stage 10 is
// dropped. The entries that stay are compacted into the carry region of (1, 1),
// behind the list and the region of (1, 0), moved to the next scale (x 1.2
// rounded, + 2) with their factor, and added to the carried count of (1, 1).
TEST_F(DetectApi, CarriedEntriesMoveToTheNextScaleOrAreDropped) {
  SparseModel open = FaceSparse(132548);
  open.stages.resize(12, open.stages[0]);
  OpenSparse(1, open);
  struct Case {
    int fail_at;  // -1: none
    bool pushed, kept;
  } cases[] = {{-1, true, true}, {11, false, true}, {10, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "failing stage " << c.fail_at);
    ScanRig rig;
    ASSERT_NE(rig.e, nullptr);
    FDHandle* hd = rig.hd;
    FDEngine* e = rig.e;
    VfSeq* hits = rig.hits;
    e->f = 1.0;
    e->Q = 1024;
    e->W0 = e->H0 = e->cur_w = e->cur_h = 40;
    e->alternate = 0;
    memset(e->carried, 0, sizeof e->carried);
    e->carried[0][0] = 2;  // before the region of (1, 1)
    e->carried[0][1] = 1;  // its own count grows
    e->carried[0][2] = 5;  // later regions do not move it
    e->carried[1][0] = 3;
    rig.FlatLevels();
    VfSparseCascade* sc = e->sparse[1];
    ASSERT_EQ(sc->count, 12);
    if (c.fail_at >= 0) sc->stages[c.fail_at].threshold = 1000000;
    vfSetImagesForSparseClassifierCascade(sc, 1.0);
    VfWindowRecord* list = e->lists[0];
    const VfWindowRecord entries[4] = {{5 + (5 << 10), 1 << 14}, {3 + (12 << 10), 0},
                                       {9 + (7 << 10), 1 << 13}, {14 + (3 << 10), 1 << 14}};
    for (int i = 0; i < 4; i++) list[i] = entries[i];
    for (int i = 4; i < 12; i++) list[i] = {-7, -7};
    FDSparseScanCarry(nullptr, hd->list, sc, list, 1, 4, hits, e, 1);
    // Carry region of (1, 0): untouched.
    EXPECT_EQ(list[4].position, -7);
    EXPECT_EQ(list[5].position, -7);
    const VfWindowRecord moved[3] = {{8 + (8 << 10), 1 << 14}, {13 + (10 << 10), 1 << 13}, {19 + (6 << 10), 1 << 14}};
    if (c.kept) {
      EXPECT_EQ(e->carried[0][1], 1 + 3);
      for (int i = 0; i < 3; i++) {
        EXPECT_EQ(list[6 + i].position, moved[i].position) << i;
        EXPECT_EQ(list[6 + i].factor, moved[i].factor) << i;
      }
    } else {
      EXPECT_EQ(e->carried[0][1], 1);
    }
    EXPECT_EQ(e->carried[0][0], 2);
    if (c.pushed) {
      ASSERT_GE(hits->total, 3);
      EXPECT_EQ(FDCand(hits, 0)->x, 5);
      EXPECT_EQ(FDCand(hits, 0)->code, 17);  // 16 r + k
    } else {
      EXPECT_EQ(hits->total, 0);
    }
  }
}

TEST_F(DetectApi, BadArgumentsAtCreation) {
  void* h = reinterpret_cast<void*>(1);
  EXPECT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 0), 2);
  EXPECT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 52, 5), 2);
  EXPECT_EQ(h, reinterpret_cast<void*>(1));
  EXPECT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 51, 5), 0);
  VFD_UninitialFaceEngine(nullptr, h);
}

// 1.2 raised to n by repeated multiplication, as the scale state is prepared.
double Pow12(int n) {
  double p = 1.0;
  for (int i = 0; i < n; i++) p *= 1.2;
  return p;
}

// The engine's members at creation: the mode's clamp, the starting rotation, the
// working size of the scale and its scale state, and the two stages of the small
// frontal sparse cascade that are never evaluated.
TEST_F(DetectApi, EngineMembersAtCreation) {
  struct Case {
    int mode, scale, stored_mode, rotation, L;
    double f, fs;
  } cases[] = {
      // L = 600: m = 599 / 20 = 29.95, 1.2^18 < m <= 1.2^19 (odd k).
      {8, 30, 8, 1, 600, Pow12(18), Pow12(18)},
      {1, 30, 2, 1, 600, Pow12(18), Pow12(18)},
      {10, 30, 2, 1, 600, Pow12(18), Pow12(18)},
      {2, 30, 2, 1, 600, Pow12(18), Pow12(18)},
      {9, 30, 9, 1, 600, Pow12(18), Pow12(18)},
      {4, 30, 4, 2, 600, Pow12(18), Pow12(18)},
      {5, 30, 5, 3, 600, Pow12(18), Pow12(18)},
      {3, 30, 3, 1, 600, Pow12(18), Pow12(18)},
      // L = 40 for scales below 2: m = 1.95, 1.2^3 < m <= 1.2^4 (even k).
      {8, 1, 8, 1, 40, Pow12(3), 0},
      {8, 2, 8, 1, 40, Pow12(3), 0},
      {8, 0, 8, 1, 40, Pow12(3), 0},
      // L = 60: m = 2.95 (k = 6); L = 100: m = 4.95 (k = 9).
      {8, 3, 8, 1, 60, Pow12(5), 0},
      {8, 5, 8, 1, 100, Pow12(8), Pow12(8)},
      // L = 180: m = 179 / 20 = 8.95 lies just above 1.2^12 = 8.916 (k = 13, odd).
      {8, 9, 8, 1, 180, Pow12(12), Pow12(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " scale " << c.scale);
    void* h = nullptr;
    ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, c.mode, c.scale, 7), 0);
    const FDHandle* hd = static_cast<FDHandle*>(h);
    const FDEngine* e = hd->engine;
    EXPECT_EQ(hd->output, &e->output);
    EXPECT_EQ(e->mode, c.stored_mode);
    EXPECT_EQ(e->scale, c.scale);
    EXPECT_EQ(e->rotation, c.rotation);
    EXPECT_EQ(e->input_format, 0x601u);
    EXPECT_EQ(e->input_width, c.L);
    EXPECT_EQ(e->input_height, c.L);
    EXPECT_EQ(e->W0, c.L);
    EXPECT_EQ(e->H0, c.L);
    EXPECT_EQ(e->grey->width, c.L);
    EXPECT_EQ(e->grey->height, c.L);
    EXPECT_EQ(e->mask->width, (c.L + 1) >> 1);
    EXPECT_EQ(e->patch->width, 50);
    EXPECT_EQ(e->patch->height, 50);
    EXPECT_EQ(e->patch_sum->width, 51);
    EXPECT_EQ(e->patch_sum->height, 51);
    EXPECT_EQ(e->sqsum->width, 1024);
    EXPECT_EQ(e->shortsum->width, 1024);
    EXPECT_EQ(e->ratio, 1.0f);
    EXPECT_EQ(e->current_factor, 1.0f);
    EXPECT_EQ(e->max_faces, 7);
    EXPECT_EQ(e->max_faces2, 7);
    EXPECT_EQ(e->priority, 0);
    EXPECT_EQ(e->callback_flag, 0);
    EXPECT_EQ(e->lock, 0);
    EXPECT_EQ(e->widest, 0);
    EXPECT_EQ(e->output.count, 0);
    EXPECT_EQ(e->pool2, nullptr);
    EXPECT_EQ(e->storage, nullptr);
    EXPECT_DOUBLE_EQ(e->f, c.f);
    EXPECT_DOUBLE_EQ(e->fs, c.fs);
    EXPECT_EQ(e->fmin, 1.0 - 1.0 / 8388608.0);
    // The test models' small frontal sparse cascade has six stages.
    EXPECT_EQ(e->sparse[0]->count, 4);
    EXPECT_EQ(e->sparse[1]->count, 6);
    // The image pool is sized for exactly the images and lists carved from it.
    EXPECT_EQ(e->pool->used, e->pool->capacity);
    EXPECT_EQ(e->pool->overflow, nullptr);
    EXPECT_EQ(hd->list->count, 0);
    for (int i = 0; i < 7 + 30; i++) EXPECT_EQ(hd->list->found[i] | hd->list->codes[i], 0) << i;
    EXPECT_EQ(VFD_UninitialFaceEngine(nullptr, h), 0);
  }
}

// Each detection's working copy of the input size, the ratio and working size it
// derives, and what it leaves in the engine (the scan walks the scale factors on).
TEST_F(DetectApi, DetectionWorkingSize) {
  struct Case {
    int w, h, scale;
    uint32_t format;
    bool callback;
    int in_w, in_h, W0, H0;
    float ratio;
  } cases[] = {
      {4000, 3000, 30, 0x802, false, 4000, 3000, 600, 450, 4000.0f / 600.0f},
      // 706 / (1000 / 600) = 423.6 rounds to 424; 708 gives 425.3, cleared to 424.
      {1000, 706, 30, 0x802, true, 1000, 706, 600, 424, 1000.0f / 600.0f},
      {1001, 709, 30, 0x201, false, 1000, 708, 600, 424, 1000.0f / 600.0f},
      // The same upright: the width is the rounded and cleared side.
      {706, 1000, 30, 0x802, false, 706, 1000, 424, 600, 1000.0f / 600.0f},
      {709, 1001, 30, 0x201, false, 708, 1000, 424, 600, 1000.0f / 600.0f},
      // Smaller than L on both sides: its own even size at ratio 1.
      {301, 201, 30, 0x201, true, 300, 200, 300, 200, 1.0f},
      // Exactly L on the longer side is still ratio 1.
      {600, 400, 30, 0x801, false, 600, 400, 600, 400, 1.0f},
      {400, 600, 30, 0x801, false, 400, 600, 400, 600, 1.0f},
      // A square is worked 0.99 as high: 640 x 633 at ratio 640 / 600, 593.94 cleared to 592.
      {640, 640, 30, 0x801, false, 640, 633, 600, 592, 640.0f / 600.0f},
      // Scale 1 is stored as 2 by the detection: L = 40.
      {160, 120, 1, 0x801, false, 160, 120, 40, 30, 4.0f},
      // One side within L is not enough: the longer side sets the ratio.
      // 500 / (800 / 600) = 375 cleared to 374.
      {800, 500, 30, 0x801, false, 800, 500, 600, 374, 800.0f / 600.0f},
      {500, 800, 30, 0x801, false, 500, 800, 374, 600, 800.0f / 600.0f},
      // Small working images: m = 35 / 20 = 1.75 (k = 4); m = 19 / 20 is below 1.
      {50, 36, 30, 0x801, false, 50, 36, 50, 36, 1.0f},
      {20, 24, 30, 0x801, false, 20, 24, 20, 24, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " scale " << c.scale);
    void* h = nullptr;
    ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, c.scale, 5), 0);
    Frame f(Picture(c.w, c.h), c.format);
    FDRect rects[5];
    int32_t codes[5];
    FaceDetectResult r{rects, -1, codes};
    auto cb = [](FDOutput*, void*) {};
    ASSERT_EQ(VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, c.callback ? +cb : nullptr, nullptr), 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(f.d.i32Width, c.w);
    EXPECT_EQ(f.d.i32Height, c.h);
    const FDEngine* e = static_cast<FDHandle*>(h)->engine;
    EXPECT_EQ(e->scale, c.scale < 2 ? 2 : c.scale);
    EXPECT_EQ(e->input_width, c.in_w);
    EXPECT_EQ(e->input_height, c.in_h);
    EXPECT_EQ(e->input_format, c.format);
    EXPECT_EQ(e->input, &f.d);
    EXPECT_EQ(e->callback_flag, c.callback ? 1 : 0);
    EXPECT_FLOAT_EQ(e->ratio, c.ratio);
    EXPECT_EQ(e->W0, c.W0);
    EXPECT_EQ(e->H0, c.H0);
    EXPECT_EQ(e->grey->width, c.W0);
    EXPECT_EQ(e->grey->height, c.H0);
    EXPECT_EQ(e->mask->width, c.W0 >> 1);
    EXPECT_EQ(e->mask->height, c.H0 >> 1);
    EXPECT_EQ(e->fmin, 1.0 - 1.0 / 8388608.0);
    // The split factor as prepared (the scan walks only f on): with m the working
    // image's shorter side less one over 20 and k the smallest power with
    // 1.2^k >= m, it is 1.2^(k-1) for an odd k, else 0; 0 when m <= 1.
    const double m = (std::min(c.W0, c.H0) - 1) / 20.0;
    int k = 0;
    while (m > 1 && Pow12(k) < m) k++;
    EXPECT_DOUBLE_EQ(e->fs, m > 1 && (k & 1) ? Pow12(k - 1) : 0.0);
    EXPECT_EQ(e->storage, nullptr);
    EXPECT_EQ(e->out_of_memory, 0);
    EXPECT_EQ(VFD_UninitialFaceEngine(nullptr, h), 0);
  }
}

// Aspect ratios up to 7:1 either way are worked; beyond, the call returns 0 and
// leaves the result alone.
TEST_F(DetectApi, AspectRatioLimitIsSevenToOne) {
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 5), 0);
  // Odd sides are cleared to even ones before the test (in the one format that takes them).
  struct Case {
    int w, h;
    uint32_t format;
    bool worked;
  } cases[] = {{700, 100, 0x801, true}, {702, 100, 0x801, false}, {100, 700, 0x801, true},
               {100, 702, 0x801, false}, {703, 101, 0x201, false}, {701, 101, 0x201, true},
               {101, 703, 0x201, false}, {101, 701, 0x201, true}};
  for (const Case& c : cases) {
    Frame f(Picture(c.w, c.h), c.format);
    FDRect rects[5];
    int32_t codes[5];
    FaceDetectResult r{rects, -1, codes};
    EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, nullptr, nullptr), 0);
    EXPECT_EQ(r.count, c.worked ? 0 : -1) << c.w << " x " << c.h;
  }
  VFD_UninitialFaceEngine(nullptr, h);
}

// The face-out priority is stored when 0 to 2, else 0.
TEST_F(DetectApi, FaceOutPriorityRange) {
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 5), 0);
  const FDEngine* e = static_cast<FDHandle*>(h)->engine;
  for (auto c : {std::pair<int, int>{1, 1}, {3, 0}, {2, 2}, {-1, 0}, {0, 0}, {2, 2}, {INT32_MIN, 0}}) {
    EXPECT_EQ(VFD_SetFaceOutPriority(h, c.first), 0);
    EXPECT_EQ(e->priority, c.second) << c.first;
  }
  VFD_UninitialFaceEngine(nullptr, h);
}

TEST(DetectVersion, VersionRecord) {
  const ModuleVersion* v = Velmora_Face_Detection_GetVersion();
  EXPECT_EQ(v->major, 3);
  EXPECT_EQ(v->minor, 0);
  EXPECT_EQ(v->build, 12021);
  EXPECT_EQ(v->revision, 133);
  EXPECT_STREQ(v->version, "Velmora_FaceDetection_3.0.12021.133");
  EXPECT_STREQ(v->build_date, "03/30/2015");
  EXPECT_NE(v->copyright, nullptr);
}

// A static pool over a buffer of the test: leaks show as free space missing
// after the engine is released.
struct Pool {
  std::vector<uint8_t> buf = std::vector<uint8_t>(48u << 20);
  MMemMgr mem = MMemMgrCreate(buf.data(), (uint32_t)buf.size());
  uint32_t free0 = GetMaxAllocMemSize(mem);
};

TEST_F(DetectApi, AllocationFailuresAtCreationLeakNothing) {
  Pool pool;
  bool loading_seen = false;
  for (int n = 1;; n++) {
    void* h = nullptr;
    vfdFailAllocationForTesting(n);
    int32_t rc = VFD_InitialFaceEngine(pool.mem, &h, 8, 10, 5);
    vfdFailAllocationForTesting(0);
    if (rc == 0) {
      EXPECT_GT(n, 10);
      VFD_UninitialFaceEngine(pool.mem, h);
      EXPECT_EQ(GetMaxAllocMemSize(pool.mem), pool.free0);
      break;
    }
    ASSERT_TRUE(rc == 4 || rc == 1) << n;
    loading_seen |= rc == 1;
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(GetMaxAllocMemSize(pool.mem), pool.free0) << "allocation " << n;
  }
  EXPECT_TRUE(loading_seen);
}

TEST_F(DetectApi, AllocationFailuresDuringDetection) {
  Pool pool;
  Picture p(640, 480);
  p.Face(200, 150, 120);
  p.Face(420, 260, 100);
  Frame f(p, 0x801);
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(pool.mem, &h, 8, 20, 5), 0);
  const uint32_t free1 = GetMaxAllocMemSize(pool.mem);
  FDRect rects[8];
  int32_t codes[8];
  FaceDetectResult r{rects, 0, codes};
  vfdFailAllocationForTesting(0);
  ASSERT_EQ(VFD_StillImageFaceDetection(pool.mem, h, &f.d, &r, nullptr, nullptr), 0);
  const int32_t calls = vfdAllocationCallsForTesting();
  const int32_t faces = r.count;
  ASSERT_EQ(faces, 2);
  ASSERT_GT(calls, 1);
  for (int n = 1; n <= calls; n++) {
    vfdFailAllocationForTesting(n);
    EXPECT_EQ(VFD_StillImageFaceDetection(pool.mem, h, &f.d, &r, nullptr, nullptr), 4) << n;
    vfdFailAllocationForTesting(0);
    ASSERT_EQ(GetMaxAllocMemSize(pool.mem), free1) << "allocation " << n;
  }
  ASSERT_EQ(VFD_StillImageFaceDetection(pool.mem, h, &f.d, &r, nullptr, nullptr), 0);
  EXPECT_EQ(r.count, faces);
  VFD_UninitialFaceEngine(pool.mem, h);
  EXPECT_EQ(GetMaxAllocMemSize(pool.mem), pool.free0);
}

// The engine's images and sums are carved from the caller's memory as it finds
// it: a pool whose bytes hold garbage gives the faces of a clean one.
TEST_F(DetectApi, GarbageInThePoolDoesNotReachTheResult) {
  Picture p(640, 480);
  p.Face(200, 150, 120);
  p.Face(420, 260, 100);
  const Detected clean = Run(p, 0x801, 8, 20, 5);
  ASSERT_EQ(clean.rc, 0);
  ASSERT_EQ(clean.rects.size(), 2u);
  for (int fill : {0x5a, 0xff}) {
    SCOPED_TRACE(fill);
    std::vector<uint8_t> buf(48u << 20, (uint8_t)fill);
    const Detected d = Run(p, 0x801, 8, 20, 5, 0, MMemMgrCreate(buf.data(), (uint32_t)buf.size()));
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.rects.size(), clean.rects.size());
    for (size_t i = 0; i < d.rects.size(); i++) {
      EXPECT_EQ(d.codes[i], clean.codes[i]);
      EXPECT_EQ(memcmp(&d.rects[i], &clean.rects[i], sizeof(FDRect)), 0) << i;
    }
  }
}

TEST_F(DetectApi, CallbackSeesTheFacesSoFar) {
  Picture p(640, 480);
  p.Face(200, 150, 120);
  Frame f(p, 0x801);
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 5), 0);
  FDRect rects[8];
  int32_t codes[8];
  FaceDetectResult r{rects, 0, codes};
  int calls = 0;
  auto cb = [](FDOutput* out, void* user) {
    ++*static_cast<int*>(user);
    EXPECT_GE(out->count, 1);
  };
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, cb, &calls), 0);
  EXPECT_EQ(r.count, 1);
  EXPECT_GE(calls, 1);
  VFD_UninitialFaceEngine(nullptr, h);
}

// Descriptors the detector must refuse with 2 before reading a byte, with the
// result record untouched.
TEST_F(DetectApi, BadInputsAreRefusedBeforeAnythingIsRead) {
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 5), 0);
  const Picture pic(64, 48);
  struct Case {
    const char* what;
    uint32_t format;
    void (*spoil)(VSVL_OFFSCREEN*);
  } cases[] = {
      {"bgr without plane", 0x201, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[0] = nullptr; }},
      {"yuyv without plane", 0x501, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[0] = nullptr; }},
      {"i420 without luma", 0x601, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[0] = nullptr; }},
      {"i420 without u", 0x601, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[1] = nullptr; }},
      {"i420 without v", 0x601, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[2] = nullptr; }},
      {"422p without v", 0x603, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[2] = nullptr; }},
      {"nv12 without chroma", 0x801, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[1] = nullptr; }},
      {"nv21 without luma", 0x802, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[0] = nullptr; }},
      {"422lp without chroma", 0x803, [](VSVL_OFFSCREEN* d) { d->ppu8Plane[1] = nullptr; }},
      {"bgr pitch one short", 0x201, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[0] = 3 * 64 - 1; }},
      {"yuyv pitch one short", 0x501, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[0] = 2 * 64 - 1; }},
      {"luma pitch one short", 0x601, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[0] = 63; }},
      {"u pitch one short", 0x601, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[1] = 31; }},
      {"v pitch one short", 0x603, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[2] = 31; }},
      {"uv pitch one short", 0x802, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[1] = 63; }},
      {"negative luma pitch", 0x801, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[0] = -64; }},
      {"negative chroma pitch", 0x803, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[1] = -64; }},
      {"negative bgr pitch", 0x201, [](VSVL_OFFSCREEN* d) { d->pi32Pitch[0] = -192; }},
      {"zero width", 0x801, [](VSVL_OFFSCREEN* d) { d->i32Width = 0; }},
      {"zero height", 0x801, [](VSVL_OFFSCREEN* d) { d->i32Height = 0; }},
      {"negative width", 0x601, [](VSVL_OFFSCREEN* d) { d->i32Width = -64; }},
      {"huge width", 0x801, [](VSVL_OFFSCREEN* d) { d->i32Width = INT32_MAX; }},
      {"huge height", 0x601, [](VSVL_OFFSCREEN* d) { d->i32Height = 1 << 20; }},
      {"huge both", 0x201, [](VSVL_OFFSCREEN* d) { d->i32Width = d->i32Height = 70000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f(pic, c.format);
    c.spoil(&f.d);
    const VSVL_OFFSCREEN before = f.d;
    FDRect rects[2] = {{7, 7, 7, 7}, {7, 7, 7, 7}};
    int32_t codes[2] = {9, 9};
    FaceDetectResult r{rects, 33, codes};
    EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, nullptr, nullptr), 2);
    EXPECT_EQ(r.count, 33);
    EXPECT_EQ(rects[0].left, 7);
    EXPECT_EQ(codes[0], 9);
    EXPECT_EQ(memcmp(&before, &f.d, sizeof before), 0);
  }
  // The same descriptors unspoilt, and pitches wider than the row, are taken.
  for (uint32_t format : {0x201u, 0x501u, 0x601u, 0x603u, 0x801u, 0x802u, 0x803u}) {
    Frame f(pic, format);
    FDRect rects[5];
    int32_t codes[5];
    FaceDetectResult r{rects, 0, codes};
    EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, nullptr, nullptr), 0) << format;
  }
  std::vector<uint8_t> wide(128 * 48 + 128 * 24);
  VSVL_OFFSCREEN d{0x801, 64, 48, {wide.data(), wide.data() + 128 * 48}, {128, 128}};
  FDRect rects[5];
  int32_t codes[5];
  FaceDetectResult r{rects, 0, codes};
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &d, &r, nullptr, nullptr), 0);
  VFD_UninitialFaceEngine(nullptr, h);
  // Face counts whose arrays cannot be sized are refused at creation.
  for (int32_t n : {INT32_MAX, INT32_MAX - 29, 76695813}) {
    void* e = reinterpret_cast<void*>(1);
    EXPECT_EQ(VFD_InitialFaceEngine(nullptr, &e, 8, 30, n), 2) << n;
    EXPECT_EQ(e, reinterpret_cast<void*>(1));
  }
  // The largest count that can be sized (its face list, 28 bytes an entry for
  // n + 30 entries and a header under 64 bytes, within 2^31 - 1) is tried: a
  // small pool cannot grant its arrays.
  std::vector<uint8_t> small(1u << 20);
  MMemMgr mem = MMemMgrCreate(small.data(), (uint32_t)small.size());
  const int32_t largest = (int32_t)((INT32_MAX - 64) / 28 - 30);
  ASSERT_EQ(largest, 76695812);
  void* e = nullptr;
  EXPECT_EQ(VFD_InitialFaceEngine(mem, &e, 8, 30, largest), 4);
  EXPECT_EQ(e, nullptr);
}

// Flat frames of every grey level: the squared sums of bright frames wrap in
// 32 bits (more than 66,052 white pixels), which must not give a negative
// variance. No level holds a face.
TEST(DetectBuiltin, FlatFramesOfEveryLevelHoldNoFace) {
  vfdSetModelSetForTesting(nullptr);
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 5), 0);
  for (const auto& size : {std::pair<int, int>{400, 300}, {1920, 1080}}) {
    Frame f(Picture(size.first, size.second), 0x802);
    for (int level = 0; level < 256; level++) {
      std::fill(f.p0.begin(), f.p0.end(), (uint8_t)level);
      FDRect rects[5];
      int32_t codes[5];
      FaceDetectResult r{rects, -1, codes};
      ASSERT_EQ(VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, nullptr, nullptr), 0) << level;
      EXPECT_EQ(r.count, 0) << size.first << " level " << level;
    }
  }
  VFD_UninitialFaceEngine(nullptr, h);
}

TEST(DetectBuiltin, EngineWithBuiltinModels) {
  vfdSetModelSetForTesting(nullptr);
  void* h = nullptr;
  ASSERT_EQ(VFD_InitialFaceEngine(nullptr, &h, 8, 30, 5), 0);
  // A featureless grey picture holds no face: the count is written (from -1) as 0.
  Frame f(Picture(640, 480), 0x801);
  FDRect rects[8];
  int32_t codes[8];
  FaceDetectResult r{rects, -1, codes};
  EXPECT_EQ(VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, nullptr, nullptr), 0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(VFD_UninitialFaceEngine(nullptr, h), 0);
  const ModuleVersion* v = Velmora_Face_Detection_GetVersion();
  EXPECT_STREQ(v->version, "Velmora_FaceDetection_3.0.12021.133");
  EXPECT_EQ(v->build, 12021);
}

}  // namespace
