// Window pre-test, scale ladder and work budget of the sparse scan; the
// views' search mask.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <vector>

#include "vfd_integral.h"
#include "vft_scan.h"
#include "vft_test_support.h"
#include "vft_view.h"

namespace {

using vfttest::Fill;
using vfttest::StaticEngine;

// A 40 x 40 level whose sum image is built from rows of given brightness.
struct Level : StaticEngine {
  Level() : StaticEngine(640, 480, 12, 4) {
    st()->level_zoom = 1024;
    st()->level_width = st()->level_height = 40;
    st()->white_balance = 1;
  }
  void Paint(uint8_t upper, uint8_t lower, uint8_t centre) {
    VfImage* lv = st()->views[0];
    Fill(lv, 0, 0, 39, 7, upper);
    Fill(lv, 0, 8, 39, 39, lower);
    Fill(lv, 8, 0, 11, 39, centre);
    ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(lv->imageData, lv->widthStep,
                                             (uint16_t*)st()->sum->imageData, st()->sum->widthStep,
                                             nullptr, 0, 40, 40);
  }
  int32_t Count(int32_t loose) {
    VftCorners c;
    SixSegCorners(&c, st()->sum, 1);
    int32_t n = 0;
    SparseScanPositions(st(), st()->positions[0], &n, &c, 0, 1024, 1024, 0, 1024, loose);
    return n;
  }
};

TEST(TrackScan, SixSegmentPreTest) {
  struct Case {
    uint8_t upper, lower, centre;
    int32_t strict, loose;
  } cases[] = {
      {60, 120, 120, 1, 1},   // upper segments darker: a face candidate
      {120, 60, 60, 0, 0},    // upper segments brighter
      {60, 120, 40, 0, 1},    // central column darker than the area: loose only
  };
  for (const Case& c : cases) {
    Level l;
    l.Paint(c.upper, c.lower, c.centre);
    EXPECT_EQ(l.Count(0), c.strict) << (int)c.upper << "/" << (int)c.lower << "/" << (int)c.centre;
    EXPECT_EQ(l.Count(1), c.loose) << (int)c.upper << "/" << (int)c.lower << "/" << (int)c.centre;
  }
}

TEST(TrackScan, MaskDecidesUnlessWhiteBalance) {
  Level l;
  l.Paint(60, 120, 120);
  Fill(l.st()->mask, 0);
  EXPECT_EQ(l.Count(0), 1);  // white balance: every window considered
  l.st()->white_balance = 0;
  EXPECT_EQ(l.Count(0), 0);
  // The mask pixel under the window centre (10, 10) at half resolution.
  l.st()->mask->imageData[5 * l.st()->mask->widthStep + 5] = 1;
  EXPECT_EQ(l.Count(0), 1);
}

TEST(TrackScan, ExportedSixSegmentTests) {
  // Corner values p0..p11 of one window at index 0.
  auto run = [](std::vector<int32_t> p, int which, int k) {
    const int32_t* s[12];
    for (int i = 0; i < 12; i++) s[i] = &p[i];
    switch (which) {
      case 0: return vfSixSeg1_feature(s, 0);
      case 1: return vfSixSeg1_feature_Looser(s, 0);
      case 2: return vfSixSeg23_feature(s, 0, k);
      default: return vfSixSeg23_feature_Looser(s, 0, k);
    }
  };
  const std::vector<int32_t> zero(12, 0);
  EXPECT_EQ(run(zero, 0, 0), 1);
  EXPECT_EQ(run(zero, 1, 0), 1);
  EXPECT_EQ(run(zero, 2, 2), 1);
  EXPECT_EQ(run(zero, 3, 3), 1);
  std::vector<int32_t> bright = zero;
  bright[5] = bright[7] = 10;  // m grows: fails the 2-code form, passes the other
  EXPECT_EQ(run(bright, 0, 0), 0);
  EXPECT_EQ(run(bright, 1, 0), 0);
  bright = zero;
  bright[4] = bright[6] = 10;
  EXPECT_EQ(run(bright, 2, 2), 0);
  EXPECT_EQ(run(bright, 2, 3), 1);
  EXPECT_EQ(run(bright, 3, 2), 0);
}

TEST(TrackScan, TableRoot) {
  for (int64_t v : {0, 1, 100, 255, 1000, 4096, 65535, 1000000, 50000000}) {
    EXPECT_NEAR(vftTableRoot(v), sqrt((double)v), 0.02 * sqrt((double)v) + 1) << v;
  }
  EXPECT_EQ(vftTableRoot(-3), -1);
}

TEST(TrackScan, WorkBudgetStopsOnlyAnEmptyList) {
  StaticEngine e;
  e.st()->work_counter = 1183001;
  EXPECT_EQ(SparseDetectAtPositions(nullptr, e.h->frontal, e.st()->positions[0], 0, 0, 2, e.st(),
                                    e.list(), 1, &e.result, nullptr, nullptr),
            1);
  e.AddFace({10, 10, 60, 60});
  EXPECT_EQ(SparseDetectAtPositions(nullptr, e.h->frontal, e.st()->positions[0], 0, 0, 2, e.st(),
                                    e.list(), 1, &e.result, nullptr, nullptr),
            0);
  e.list()->count = 0;
  e.st()->work_counter = 1183000;
  EXPECT_EQ(SparseDetectAtPositions(nullptr, e.h->frontal, e.st()->positions[0], 0, 0, 2, e.st(),
                                    e.list(), 1, &e.result, nullptr, nullptr),
            0);
}

// Full levels of a scan over a flat view: no window records passes, so every
// follow-up level is skipped.
std::vector<int32_t> FullLevels(StaticEngine& e, bool two_scale) {
  Fill(e.st()->grey, 100);
  Fill(e.st()->mask, 1);
  e.st()->full = 1;
  e.st()->scan = 1;
  e.st()->whole = 1;
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, nullptr);
  const int32_t code =
      two_scale ? fpvf_vfSparseDetectObjects_TwoScale(nullptr, e.list(), e.st(), e.h->frontal,
                                                      &e.result, storage, nullptr, nullptr,
                                                      nullptr, nullptr)
                : fpvf_vfSparseDetectObjects_FineScale(nullptr, e.list(), e.st(), e.h->frontal,
                                                       &e.result, storage, nullptr, nullptr,
                                                       nullptr, nullptr);
  EXPECT_EQ(code, 0);
  fpvf_vfReleaseMemStorage(&storage, nullptr);
  std::vector<int32_t> levels;
  for (int32_t i = 0; i < e.st()->level_log_count; i++) levels.push_back(e.st()->level_log[i]);
  return levels;
}

TEST(TrackScan, ScaleLadderOfAWholeFrameView) {
  StaticEngine e(1920, 1080, 12);  // grey 160 x 90
  const std::vector<int32_t> want = {-172800, -248830, -358300, -429982, -120000};
  EXPECT_EQ(FullLevels(e, true), want);
  EXPECT_NEAR(e.st()->scan_max, pow(1.2, 8), 1e-9);
}

TEST(TrackScan, FineViewLadder) {
  StaticEngine e(1920, 1080, 12);
  e.st()->view_mode = 2;
  e.st()->trigger = 1;  // maximum scale 1.728
  const std::vector<int32_t> want = {-172800, -120000};
  EXPECT_EQ(FullLevels(e, false), want);
}

// A 640 x 480 NV21 frame of one chroma pair, attached to the engine.
struct ChromaFrame {
  std::vector<uint8_t> bytes;
  TrackFrame frame{};
  ChromaFrame(uint8_t u, uint8_t v, uint32_t format = VFT_FMT_LPYUV420, int32_t w = 640, int32_t h = 480) {
    if (format == VFT_FMT_UYV422) {
      bytes.resize((size_t)w * h * 2);
      for (size_t i = 0; i < bytes.size(); i += 4) bytes[i] = u, bytes[i + 1] = (uint8_t)(i / 2 / w), bytes[i + 2] = v, bytes[i + 3] = (uint8_t)(i / 2 / w);
      frame = {w, h, format, {2 * w, 0, 0}, 0, {bytes.data(), nullptr, nullptr}};
      return;
    }
    bytes.assign((size_t)w * h * 3 / 2, 90);
    for (size_t i = (size_t)w * h; i < bytes.size(); i += 2) bytes[i] = v, bytes[i + 1] = u;
    frame = {w, h, format, {w, w, 0}, 0, {bytes.data(), bytes.data() + (size_t)w * h, nullptr}};
  }
  void Attach(TrackState* st) {
    const bool planar = vftIsPlanarFormat(frame.format) != 0;
    st->frame->imageData = planar ? (uint8_t*)&frame : frame.plane[0];
    st->frame->widthStep = frame.pitch[0];
  }
};

int32_t MaskCount(const TrackState* st, uint8_t value) {
  int32_t n = 0;
  const VfImage* m = st->mask;
  for (int32_t y = 0; y < m->height; y++)
    for (int32_t x = 0; x < m->width; x++) n += m->imageData[y * m->widthStep + x] == value;
  return n;
}

TEST(TrackView, SearchMaskOfFullFrames) {
  struct Case {
    const char* name;
    uint8_t u, v;
    int32_t faces, priority, full;
    int32_t ones, zeros;  // expected counts of mask values (80 x 60 mask)
  } cases[] = {
      {"empty list, neutral chroma", 128, 128, 0, 0, 1, 4800, 0},
      {"empty list, not skin", 160, 100, 0, 0, 1, 0, 4800},
      {"full list: labels only", 128, 128, 1, 0, 1, 0, -1},
      {"full list with priority 1 is searched", 128, 128, 1, 1, 1, -1, 0},
  };
  for (const Case& c : cases) {
    StaticEngine e(640, 480, 12, 1);
    ChromaFrame f(c.u, c.v);
    f.Attach(e.st());
    e.st()->full = c.full;
    e.st()->priority = c.priority;
    if (c.faces) e.AddFace({200, 200, 279, 279});
    vftZoomAndToGray(e.st(), e.list());
    if (c.ones >= 0) {
      EXPECT_EQ(MaskCount(e.st(), 1), c.ones) << c.name;
    }
    if (c.zeros >= 0) {
      EXPECT_EQ(MaskCount(e.st(), 0), c.zeros) << c.name;
    }
    if (c.faces) {
      EXPECT_EQ(MaskCount(e.st(), 2), 11 * 11) << c.name;  // face 0 labelled 2
    }
    EXPECT_EQ(e.st()->grey->imageData[0], 90) << c.name;
  }
}

TEST(TrackView, TrackingFramesLeaveTheMask) {
  StaticEngine e(640, 480, 12, 1);
  ChromaFrame f(160, 100);
  f.Attach(e.st());
  Fill(e.st()->mask, 7);
  e.st()->full = 0;
  vftZoomAndToGray(e.st(), e.list());
  EXPECT_EQ(MaskCount(e.st(), 7), 4800);
  EXPECT_EQ(e.st()->grey->imageData[0], 90);
}

TEST(TrackView, SideRegionStartsInTheBottomRightQuarter) {
  StaticEngine e(640, 480, 12, 1, VFT_FMT_UYV422);
  ChromaFrame f(128, 128, VFT_FMT_UYV422);
  f.Attach(e.st());
  e.st()->full = 0;
  e.st()->side_track = 3;
  vftCropFineSearchingSidesRegion(e.st(), e.list());
  // Luma of the rows carries the row index: row 240 starts the region.
  EXPECT_EQ(e.st()->grey->imageData[0], 240 & 255);
  EXPECT_EQ(e.st()->grey->imageData[e.st()->grey->widthStep], (240 + 2) & 255);  // step 2
}

TEST(TrackView, MidViewOfASmallFrameStaysInside) {
  // 160 x 120 is not zoomed: the mid view, 1.5 times the working image,
  // reaches past the frame and reads clamped positions.
  StaticEngine e(160, 120, 12, 1);
  ChromaFrame f(128, 128, VFT_FMT_LPYUV420, 160, 120);
  f.Attach(e.st());
  e.st()->full = 1;
  vftZoomMideScaleImage(e.st(), e.list());
  EXPECT_LT(e.st()->mid_x, 0);
  EXPECT_EQ(e.st()->grey->imageData[0], 90);
  EXPECT_EQ(MaskCount(e.st(), 1), 80 * 60);
}

// A planar frame whose planes are separate exact-size blocks at chosen pitches,
// filled with a pattern of the pixel position (so any pitch shows in the result).
struct PatternFrame {
  std::vector<uint8_t> plane[3];
  TrackFrame frame{};
  PatternFrame(uint32_t format, int32_t w, int32_t h, const int32_t (&pad)[3]) {
    const bool semi = format == VFT_FMT_LPYUV420 || format == VFT_FMT_LPYIUV420 || format == VFT_FMT_LPYIUV422;
    const bool rows422 = format == VFT_FMT_YUV422H || format == VFT_FMT_LPYIUV422;
    const int32_t cw = (w + 1) / 2, ch = rows422 ? h : (h + 1) / 2;
    frame = {w, h, format, {}, 0, {}};
    for (int32_t p = 0; p < (semi ? 2 : 3); p++) {
      const int32_t bytes = p == 0 ? w : semi ? 2 * cw : cw, rows = p == 0 ? h : ch;
      const int32_t pitch = bytes + pad[p];
      plane[p].assign((size_t)pitch * rows, 0xEE);
      for (int32_t y = 0; y < rows; y++)
        for (int32_t x = 0; x < bytes; x++) plane[p][(size_t)y * pitch + x] = (uint8_t)(x * (3 + 4 * p) + y * (5 + 6 * p));
      frame.pitch[p] = pitch;
      frame.plane[p] = plane[p].data();
    }
  }
};

std::vector<uint8_t> Rows(const VfImage* img) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < img->height; y++)
    out.insert(out.end(), img->imageData + (ptrdiff_t)y * img->widthStep,
               img->imageData + (ptrdiff_t)y * img->widthStep + img->width);
  return out;
}

TEST(TrackView, ChromaPlanesAreReadAtTheirOwnPitches) {
  // 150 x 100 at scale 30 (working image 140 x 92): every view of a frame whose
  // planes have pitches of their own gives the bytes of the same frame with tight
  // pitches, and reads nothing past a plane.
  const int32_t pads[][3] = {{0, 2, 0}, {3, 0, 1}};
  for (uint32_t format : {VFT_FMT_YUV420, VFT_FMT_YUV422H, VFT_FMT_LPYUV420, VFT_FMT_LPYIUV422}) {
    for (int kind : {VFT_VIEW_WHOLE, VFT_VIEW_MID, VFT_VIEW_FINE, VFT_VIEW_SIDE}) {
      std::vector<uint8_t> tight[3];
      for (int32_t run = 0; run < 3; run++) {
        const int32_t none[3] = {0, 0, 0};
        StaticEngine e(150, 100, 30, 8, format);
        PatternFrame f(format, 150, 100, run == 0 ? none : pads[run - 1]);
        TrackState* st = e.st();
        st->frame->imageData = (uint8_t*)&f.frame;
        st->frame->widthStep = f.frame.pitch[0];
        st->full = 1;
        st->mid_x = 3, st->mid_y = 5, st->mid_zoom = 1000;
        st->fine_x = 7, st->fine_y = 3, st->fine_zoom = 800;
        st->side_full = 3;
        st->view_mode = kind;
        vftBuildView(st, e.list());
        const std::vector<uint8_t> got[3] = {Rows(st->grey), Rows(st->coarse_u), Rows(st->coarse_v)};
        for (int32_t i = 0; i < 3; i++) {
          if (run == 0) tight[i] = got[i];
          else EXPECT_EQ(got[i], tight[i]) << std::hex << format << std::dec << " view " << kind << " pads " << run << " image " << i;
        }
      }
    }
  }
}

TEST(TrackView, OddWidthPackedFramesTakeChromaFromWholePairs) {
  // Each row of an odd-width packed frame ends with half a pixel pair (no V byte);
  // no view takes V from past it (the next row's U, or past the frame).
  for (uint32_t format : {VFT_FMT_UYV422, VFT_FMT_YUV422}) {
    for (const auto& [w, h] : {std::pair{151, 101}, std::pair{11, 69}}) {
      for (int kind : {VFT_VIEW_WHOLE, VFT_VIEW_MID, VFT_VIEW_FINE, VFT_VIEW_SIDE}) {
        StaticEngine e(w, h, 30, 1, format);
        const int32_t pitch = 2 * w;
        std::vector<uint8_t> bytes((size_t)pitch * h);
        for (int32_t y = 0; y < h; y++) {
          for (int32_t b = 0; b < pitch; b++) {
            const int32_t k = b & 3;  // U Y V Y or Y U Y V
            const bool luma = format == VFT_FMT_UYV422 ? (k & 1) : !(k & 1);
            bytes[(size_t)y * pitch + b] = luma ? 50 : (format == VFT_FMT_UYV422 ? k == 0 : k == 1) ? 100 : 200;
          }
        }
        TrackState* st = e.st();
        st->frame->imageData = bytes.data();
        st->frame->widthStep = pitch;
        st->full = 1;
        st->mid_x = 1, st->mid_y = 1, st->mid_zoom = 1000;
        st->fine_x = 2, st->fine_y = 1, st->fine_zoom = 900;
        st->side_full = 3;
        st->view_mode = kind;
        Fill(st->coarse_v, 200);
        vftBuildView(st, e.list());
        const std::vector<uint8_t> v = Rows(st->coarse_v);
        EXPECT_EQ(std::count(v.begin(), v.end(), 200), (ptrdiff_t)v.size())
            << std::hex << format << std::dec << " " << w << " x " << h << " view " << kind;
      }
    }
  }
}

// One picture in the four planar layouts: its chroma is constant over each
// pair of rows and encodes that pair (U = row & ~1, V = 255 - U), so the
// coarse chroma of a view taken at whole-pixel steps must come out the same
// whatever the layout.
struct RowCodedFrame {
  std::vector<uint8_t> plane[3];
  TrackFrame frame{};
  RowCodedFrame(uint32_t format, int32_t w, int32_t h) {
    const bool semi = format == VFT_FMT_LPYUV420 || format == VFT_FMT_LPYIUV422;
    const bool rows422 = format == VFT_FMT_YUV422H || format == VFT_FMT_LPYIUV422;
    const int32_t cw = (w + 1) / 2, ch = rows422 ? h : (h + 1) / 2;
    frame = {w, h, format, {}, 0, {}};
    plane[0].assign((size_t)w * h, 90);
    frame.pitch[0] = w;
    for (int32_t p = 1; p < (semi ? 2 : 3); p++) {
      const int32_t bytes = semi ? 2 * cw : cw;
      plane[p].assign((size_t)bytes * ch, 0);
      for (int32_t r = 0; r < ch; r++) {
        const uint8_t U = (uint8_t)((rows422 ? r : 2 * r) & ~1), V = (uint8_t)(255 - U);
        for (int32_t x = 0; x < bytes; x++) {
          uint8_t b;
          if (!semi) b = p == 1 ? U : V;
          else if (format == VFT_FMT_LPYUV420) b = (x & 1) ? U : V;  // V first
          else b = (x & 1) ? V : U;
          plane[p][(size_t)r * bytes + x] = b;
        }
      }
      frame.pitch[p] = bytes;
    }
    for (int32_t p = 0; p < 3; p++) frame.plane[p] = plane[p].empty() ? nullptr : plane[p].data();
  }
};

TEST(TrackView, ChromaRowsAgreeAcrossPlanarLayouts) {
  struct Case {
    int32_t w, h, kind;
  } cases[] = {
      {160, 120, VFT_VIEW_MID},   // reaches past the frame: clamped positions
      {150, 100, VFT_VIEW_MID},   {150, 100, VFT_VIEW_FINE}, {150, 100, VFT_VIEW_SIDE},
      {400, 300, VFT_VIEW_SIDE},  // a lower side region read in place (no copy, no clamping)
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ref_u, ref_v;
    for (uint32_t format : {VFT_FMT_YUV420, VFT_FMT_YUV422H, VFT_FMT_LPYUV420, VFT_FMT_LPYIUV422}) {
      StaticEngine e(c.w, c.h, c.w == 150 ? 30 : 12, 8, format);
      RowCodedFrame f(format, c.w, c.h);
      TrackState* st = e.st();
      st->frame->imageData = (uint8_t*)&f.frame;
      st->frame->widthStep = f.frame.pitch[0];
      st->full = 1;  // a full frame: every layout writes its chroma
      if (c.w == 150) {
        st->mid_x = 3, st->mid_y = 6, st->mid_zoom = 1024;
        st->fine_x = 8, st->fine_y = 6, st->fine_zoom = 1024;
      }
      st->side_full = 3;
      if (c.w == 400) st->fine_zoom = 1024;
      st->view_mode = c.kind;
      Fill(st->coarse_u, 7);
      Fill(st->coarse_v, 7);
      vftBuildView(st, e.list());
      const std::vector<uint8_t> u = Rows(st->coarse_u), v = Rows(st->coarse_v);
      if (format == VFT_FMT_YUV420) {
        ref_u = u, ref_v = v;
        continue;
      }
      EXPECT_EQ(u, ref_u) << std::hex << format << std::dec << " " << c.w << " view " << c.kind;
      EXPECT_EQ(v, ref_v) << std::hex << format << std::dec << " " << c.w << " view " << c.kind;
    }
  }
}

// A face near the left edge: its label block starts at mask column
// ((x - e) >> 1) = 1, so column 0 stays searchable. Face (8, 100)-(87, 179) at
// zoom 4: centre (12, 35) and size 20 in the working image, half-size block
// columns 1..11 and rows 12..22.
TEST(TrackView, LabelBlockOfAFaceByTheLeftEdge) {
  StaticEngine e(640, 480, 12, 2);
  ChromaFrame f(128, 128);
  f.Attach(e.st());
  e.st()->full = 1;
  e.AddFace({8, 100, 87, 179});
  vftZoomAndToGray(e.st(), e.list());
  const VfImage* m = e.st()->mask;
  EXPECT_EQ(MaskCount(e.st(), 2), 11 * 11);
  for (int32_t y = 0; y < m->height; y++) {
    const bool rows = y >= 12 && y <= 22;
    EXPECT_EQ(m->imageData[y * m->widthStep + 0], 1) << y;
    EXPECT_EQ(m->imageData[y * m->widthStep + 1], rows ? 2 : 1) << y;
    EXPECT_EQ(m->imageData[y * m->widthStep + 11], rows ? 2 : 1) << y;
    EXPECT_EQ(m->imageData[y * m->widthStep + 12], 1) << y;
  }
}

}  // namespace
