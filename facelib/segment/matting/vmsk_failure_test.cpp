// Every allocation of the graph cut, the labelling and the region helpers
// refused in turn: -201, nothing left allocated. The test program wraps malloc
// and free of the statically linked library.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "vmsk_altprior.h"
#include "vmsk_distance.h"
#include "vmsk_flowgraph.h"
#include "vmsk_grabcut.h"
#include "vmsk_regionfilter.h"
#include "vmsk_image.h"
#include "vmsk_greyhist.h"
#include "vmsk_label.h"
#include "vmsk_morph.h"
#include "vmsk_region.h"
#include "vmsk_skinextract.h"
#include "vmsk_test_support.h"
#include "vmsk_videoextract.h"
#include "vmsk_videomatting.h"
#include "vmsk_resample.h"

#include "vmsk_alloc_failure.h"

using vmsktest::g_live;
using vmsktest::g_refuse_at;
using vmsktest::g_requests;
using vmsktest::g_tracking;

namespace {

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

// Runs op with the k-th allocation refused, for k = 1, 2, ... until it succeeds.
// Returns the number of allocations of a successful run.
int RefuseInTurn(const std::function<int32_t()>& op, const std::function<void()>& cleanup) {
  std::set<void*> live;
  g_live = &live;
  for (int k = 1; k < 200; ++k) {
    live.clear();
    g_requests = 0;
    g_refuse_at = k;
    g_tracking = true;
    const int32_t rc = op();
    cleanup();
    g_tracking = false;
    if (g_requests < k) {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(live.empty());
      return k - 1;
    }
    EXPECT_EQ(rc, VMSK_ERR_NO_MEMORY) << "allocation " << k;
    EXPECT_TRUE(live.empty()) << "allocation " << k << " leaves " << live.size() << " blocks";
  }
  ADD_FAILURE() << "never succeeded";
  return 0;
}

struct Scene {
  OwnedFrame img{VMSK_BGR, 24, 20};
  OwnedFrame yuyv{VMSK_YUYV, 24, 20};
  OwnedImg labels{24, 20}, out{24, 20}, dist{24, 20, 32}, mask32{24, 20, 32}, trimap{24, 20};
  Scene() {
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 24; ++x) {
        const bool in = x > 6 && x < 17 && y > 5 && y < 15;
        labels.at(x, y) = in ? 255 : (x > 3 && x < 20 ? 100 : 0);
        trimap.at(x, y) = in ? 255 : (x > 3 && x < 20 ? 128 : 0);
        img.row(y)[3 * x] = static_cast<uint8_t>(in ? 200 : 40 + x);
        yuyv.row(y)[2 * x] = static_cast<uint8_t>(in ? 200 : 40 + x);
        mask32.at32(x, y) = (in && !(x == 11 && y == 10)) ? 255 : 0;
      }
    }
  }
};

TEST(VmskAllocationFailures, StillAndVideoCutsFreeTheirScratch) {
  Scene s;
  EXPECT_GT(RefuseInTurn([&] { return vfvideomskd_Grabcuts_Img(nullptr, s.img.get(), s.labels.get(), s.out.get(), nullptr); },
                         [] {}),
            5);
  EXPECT_GT(RefuseInTurn([&] { return vfvideomskd_Grabcuts_Img(nullptr, s.yuyv.get(), s.labels.get(), s.out.get(), s.dist.get()); },
                         [] {}),
            5);
  FgBgHist model{16, 0, 0, nullptr, nullptr};
  ASSERT_EQ(vfvideomskd_GetHistgram(nullptr, s.img.get(), s.labels.get(), 255, 0, &model), 0);
  EXPECT_GT(RefuseInTurn([&] { return vfvideomskd_Grabcuts_video(nullptr, s.img.get(), s.trimap.get(), &model, s.out.get()); },
                         [] {}),
            3);
  free(model.plFgHist);
  free(model.plBgHist);
  // Still cuts that stop with nothing refused free what they made: one without
  // foreground weight (-4001 once both colour histograms exist), and one of no
  // rows, which has no pixels to take a colour model from.
  OwnedImg none(24, 20), flat(24, 0);
  OwnedFrame noRows(VMSK_BGR, 24, 0);
  noRows.img.ppu8Plane[0] = nullptr;
  const std::function<int32_t()> ends[] = {
      [&] { return vfvideomskd_Grabcuts_Img(nullptr, s.img.get(), none.get(), s.out.get(), nullptr); },
      [&] { return vfvideomskd_Grabcuts_Img(nullptr, noRows.get(), flat.get(), flat.get(), nullptr); },
  };
  for (const auto& call : ends) {
    std::set<void*> live;
    g_live = &live;
    g_requests = 0;
    g_refuse_at = 0;
    g_tracking = true;
    const int32_t rc = call();
    g_tracking = false;
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(live.empty()) << live.size() << " blocks left";
  }
  EXPECT_EQ(ends[0](), VMSK_ERR_EMPTY_IMAGE);
  FgBgHist filled{16, 0, 0, nullptr, nullptr};
  RefuseInTurn([&] { return vfvideomskd_GetHistgram(nullptr, s.img.get(), s.labels.get(), 255, 0, &filled); },
               [&] {
                 free(filled.plFgHist);
                 free(filled.plBgHist);
                 filled.plFgHist = filled.plBgHist = nullptr;
               });
}

TEST(VmskAllocationFailures, LabellingFillingAndClosingFreeTheirScratch) {
  Scene s;
  OwnedImg labels32(24, 20, 32);
  LabelRegion* regions = nullptr;
  EXPECT_GE(RefuseInTurn([&] { return vfvideomskd_Connectivity_labeling2(nullptr, s.mask32.get(), 0, labels32.get(), &regions) > 0 ? 0 : -201; },
                         [&] {
                           free(regions);
                           regions = nullptr;
                         }),
            4);
  RefuseInTurn([&] { return vfvideomskd_Region_Filling(nullptr, s.mask32.get(), 0); }, [] {});
  EXPECT_EQ(s.mask32.at32(11, 10), 255);  // the enclosed hole was filled
  RefuseInTurn([&] { return vfvideomskd_Region_Contact(nullptr, s.labels.get(), 255); }, [] {});
  Rect box{};
  const Rect ref{0, 0, 24, 20};
  RefuseInTurn([&] { return vfvideomskd_Maxregion_labeling(nullptr, s.mask32.get(), 0, &box, &ref) > 0 ? 0 : -201; },
               [] {});
  FlowGraph g{};
  RefuseInTurn([&] {
                 int32_t rc = vfvideomskd_Alloc_Fgraph(nullptr, &g, 4, 8);
                 if (rc == 0) {
                   for (int i = 0; i < 4; ++i) vfvideomskd_Add_Node(&g);
                   vfvideomskd_Set_t_Weight(&g, 0, 9, 0);
                   vfvideomskd_Set_t_Weight(&g, 3, 0, 9);
                   vfvideomskd_Add_Edge(&g, 0, 3, 5, 5);
                   rc = vfvideomskd_MaxFlow(nullptr, &g);
                 }
                 return rc;
               },
               [&] { vfvideomskd_Free_Fgraph(nullptr, &g); });
}

TEST(VmskAllocationFailures, PriorsBandsAndInitialRegionsFreeTheirScratch) {
  OwnedImg bgr(24, 20, 8, 3), prev(24, 20), cur(24, 20), band(24, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 24; ++x) {
      for (int c = 0; c < 3; ++c) bgr.at(x, y, c) = static_cast<uint8_t>(100 + ((x + y) & 1) * 9 + 20 * c);
      prev.at(x, y) = x > 4 && x < 19 && y > 3 && y < 17 ? 255 : 0;
      cur.at(x, y) = prev.at(x, y) && !(x > 9 && x < 14 && y > 7 && y < 12) ? 255 : 0;
    }
  }
  auto reset = [&] { memcpy(band.img.data, prev.img.data, static_cast<size_t>(prev.img.size)); };
  RefuseInTurn([&] { return reset(), vfvideomskd__BandWidth(nullptr, band.get(), 3); }, [] {});
  RefuseInTurn([&] { return reset(), vfvideomskd__BandWidth2(nullptr, band.get(), 3); }, [] {});
  RefuseInTurn([&] { return vfvideomskd_GetInitRegionByPre(nullptr, bgr.get(), prev.get(), band.get()); }, [] {});
  EXPECT_GE(RefuseInTurn([&] {
              memcpy(band.img.data, cur.img.data, static_cast<size_t>(cur.img.size));
              return vfvideomskd_ModifyMaskByPreMask(nullptr, prev.get(), band.get());
            },
                         [] {}),
            3);
  std::vector<Point> pts(95, Point{12, 10});
  for (int k = 0; k < 19; ++k) pts[k] = Point{3 + k, k < 10 ? 4 + k : 22 - k};
  Rect out{};
  RefuseInTurn([&] { return vfvideomskd_InitRegion_By95pts(nullptr, bgr.get(), band.get(), pts.data(), &out); },
               [] {});
  const Rect rect{0, 0, 24, 20};
  MyImg* probable = nullptr;
  RefuseInTurn([&] {
                 probable = vfvideomskd__GetProbalMask_byPre(nullptr, &rect, prev.get(), cur.get());
                 return probable ? 0 : VMSK_ERR_NO_MEMORY;
               },
               [&] { vfvideomskd_ReleaseImg(nullptr, &probable); });
}

// Video matting that carries the previous matte and model: the banded copy of
// the matte, the trimap and this frame's counters are freed on every path.
TEST(VmskAllocationFailures, VideoMattingWithHistoryFreesItsWork) {
  OwnedFrame bgr(VMSK_BGR, 64, 56);
  vmsktest::PaintFaceBgr(bgr, 32, 28, 12, 15, 8, 4, 3);
  OwnedImg prev(64, 56), mask(64, 56);
  for (int y = 0; y < 56; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double ex = (x - 32) / 12.0, ey = (y - 28) / 15.0;
      prev.at(x, y) = ex * ex + ey * ey <= 1.0 ? 255 : 0;
    }
  }
  FgBgHist model{16, 0, 0, nullptr, nullptr};
  ASSERT_EQ(vfvideomskd_GetHistgram(nullptr, bgr.get(), prev.get(), 255, 0, &model), 0);
  FaceRec face{{22, 14, 42, 42}, 0, 0, nullptr};
  EXPECT_GT(RefuseInTurn([&] { return vfvideomskd_FaceMatting_video(nullptr, bgr.get(), &face, prev.get(), &model, mask.get()); },
                         [] {}),
            3);
  // The matte is cleared before anything is allocated: a call refused its
  // first allocation leaves no old matte behind.
  for (auto& b : mask.bytes) b = 7;
  std::set<void*> live;
  g_live = &live;
  g_requests = 0;
  g_refuse_at = 1;
  g_tracking = true;
  const int32_t rc = vfvideomskd_FaceMatting_video(nullptr, bgr.get(), &face, prev.get(), &model, mask.get());
  g_tracking = false;
  EXPECT_EQ(rc, VMSK_ERR_NO_MEMORY);
  EXPECT_EQ(std::count(mask.bytes.begin(), mask.bytes.end(), 0), 64 * 56);
  free(model.plFgHist);
  free(model.plBgHist);
}

// The head and face region filters give back their copies, labels, region
// list and flag table on every path, refused or not.
TEST(VmskAllocationFailures, RegionFiltersFreeTheirScratch) {
  OwnedImg mask(24, 20), out(24, 20), grey(24, 20);
  std::vector<uint8_t> pristine(mask.bytes.size());
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 24; ++x) {
      const bool in = x > 6 && x < 17 && y > 5 && y < 18;
      pristine[size_t(y * mask.img.rowBytes + x)] = in ? 255 : 0;
      grey.at(x, y) = static_cast<uint8_t>(in ? 180 : 30);
    }
  }
  const Rect face{5, 4, 19, 16};
  int32_t left = 0, right = 0;
  EXPECT_GT(RefuseInTurn(
                [&] {
                  memcpy(mask.img.data, pristine.data(), pristine.size());
                  return vfvideomskd_Head_Region_Filter(nullptr, mask.get(), &face, out.get(), &left, &right);
                },
                [] {}),
            3);
  EXPECT_GT(RefuseInTurn(
                [&] {
                  memcpy(mask.img.data, pristine.data(), pristine.size());
                  return vfvideomskd_Face_Region_Filter(nullptr, mask.get(), grey.get(), &face, out.get(), 0, 23);
                },
                [] {}),
            3);
}

// Each morphology call refused at each allocation of its working images (three
// blocks an image): -201 with every block returned; a single-step operation leaves the mask as it was.
TEST(VmskAllocationFailures, MorphologyFreesItsWorkingImages) {
  OwnedImg mask(16, 12);
  std::vector<uint8_t> pristine(mask.bytes.size());
  for (int y = 3; y < 9; ++y) {
    for (int x = 4; x < 12; ++x) pristine[size_t(y * mask.img.rowBytes + x)] = x == 7 ? 0 : 255;
  }
  struct Op {
    const char* name;
    std::function<int32_t()> call;
    int allocations;
    bool singleStep;
  };
  const Op ops[] = {
      {"Dilate_cross", [&] { return vfvideomskd_Dilate_cross(nullptr, mask.get(), 1); }, 3, true},
      {"Erosion_cross", [&] { return vfvideomskd_Erosion_cross(nullptr, mask.get(), 1); }, 3, true},
      {"Dilate", [&] { return vfvideomskd_Dilate(nullptr, mask.get(), 1, 2, 255); }, 6, false},
      {"CloseOperation", [&] { return vfvideomskd_CloseOperation(nullptr, mask.get(), 1, 128); }, 6, false},
      {"CloseOperation2", [&] { return vfvideomskd_CloseOperation2(nullptr, mask.get(), 2); }, 6, false},
      {"CloseOperation3", [&] { return vfvideomskd_CloseOperation3(nullptr, mask.get(), 1); }, 6, true},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    int32_t rc = 0;
    EXPECT_EQ(RefuseInTurn(
                  [&] {
                    memcpy(mask.img.data, pristine.data(), pristine.size());
                    rc = op.call();
                    if (rc != 0 && op.singleStep) {
                      EXPECT_EQ(memcmp(mask.img.data, pristine.data(), pristine.size()), 0);
                    }
                    return rc;
                  },
                  [] {}),
              op.allocations);
    // The run with nothing refused changed the mask.
    EXPECT_NE(memcmp(mask.img.data, pristine.data(), pristine.size()), 0);
  }
}

TEST(VmskAllocationFailures, NullArgumentsAreRefused) {
  Scene s;
  LabelRegion* regions = nullptr;
  EXPECT_EQ(vfvideomskd_Connectivity_labeling2(nullptr, nullptr, 0, s.mask32.get(), &regions), VMSK_ERR_NULL);
  EXPECT_EQ(vfvideomskd_Grabcuts_video(nullptr, s.img.get(), nullptr, nullptr, s.out.get()), VMSK_ERR_NULL);
  EXPECT_EQ(vfvideomskd_Region_Filling(nullptr, nullptr, 0), VMSK_ERR_NULL);
  EXPECT_EQ(vfvideomskd_Alloc_Fgraph(nullptr, nullptr, 1, 1), VMSK_ERR_NULL);
  EXPECT_EQ(vfvideomskd_CalcSignedDistance(nullptr, s.dist.get(), 255), VMSK_ERR_NULL);
}

}  // namespace

namespace {

// The skin extractor on a painted face: each allocation of a still extraction
// and of a video frame refused in turn, then the same engine on the next frame.
// A video engine's whole life with nothing refused: frames into its own mask,
// a face that jumps away (its slot released and taken afresh), two faces, a
// frame without faces (the engine reset) and more frames: every block is
// returned once the engine is released.
TEST(VmskAllocationFailures, VideoEngineReturnsEveryBlockOnRelease) {
  OwnedFrame bgr(VMSK_BGR, 160, 120), yuyv(VMSK_YUYV, 160, 120);
  vmsktest::PaintFaceBgr(bgr, 50, 60, 20, 26, 8, 4, 2);
  ASSERT_EQ(vfvideomskd_ImgTrans(bgr.get(), yuyv.get()), 0);
  Rect near{36, 44, 64, 78}, far{96, 20, 124, 54};
  int32_t angles[2] = {0, 0};
  InteriorImg nv21{};  // made before the tracking starts
  ASSERT_EQ(vfvideomskd_ImgCreate(nullptr, &nv21, VMSK_NV21, 160, 120), 0);
  memset(nv21.ppu8Plane[0], 128, static_cast<size_t>(nv21.pi32Pitch[0] * 120));
  memset(nv21.ppu8Plane[1], 128, static_cast<size_t>(nv21.pi32Pitch[1] * 60));
  std::set<void*> live;
  g_live = &live;
  g_requests = 0;
  g_refuse_at = 0;
  g_tracking = true;
  void* video = nullptr;
  ASSERT_EQ(VSE_Create(nullptr, &video), 0);
  ImgMask own{};
  Rect two[2] = {near, far};
  for (const Rect* faces : {&near, &near, &far, &near}) {
    Rect face = *faces;
    FaceInfo info{&face, angles, nullptr, 1};
    EXPECT_EQ(VSE_Video_SkinExtract(video, yuyv.get(), &info, &own), 0);
  }
  FaceInfo both{two, angles, nullptr, 2};
  EXPECT_EQ(VSE_Video_SkinExtract(video, yuyv.get(), &both, &own), 0);
  FaceInfo none{nullptr, nullptr, nullptr, 0};
  EXPECT_EQ(VSE_Video_SkinExtract(video, yuyv.get(), &none, &own), VMSK_ERR_NO_FACE);
  EXPECT_EQ(VSE_Video_SkinExtract(video, yuyv.get(), &both, &own), 0);
  // A still face and two whole frames (the second one smoothed with the first)
  // on the same engine.
  FaceInfo still{&near, angles, nullptr, 1};
  EXPECT_EQ(VSE_Image_SkinExtract(video, yuyv.get(), &still, &own), 0);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(VSE_Video_AllSkinExtract(video, yuyv.get(), &own), 0);
  // A semi-planar frame's face is cut out through a packed copy.
  ImgMask fromPlanes{};
  EXPECT_EQ(VSE_Image_SkinExtract(video, &nv21, &still, &fromPlanes), 0);
  VSE_Release(video);
  g_tracking = false;
  vfvideomskd_ImgRelease(nullptr, &nv21);
  EXPECT_TRUE(live.empty()) << live.size() << " blocks left";
}

TEST(VmskAllocationFailures, SkinExtractorFreesItsWorkAndStaysUsable) {
  OwnedFrame bgr(VMSK_BGR, 160, 120), yuyv(VMSK_YUYV, 160, 120);
  vmsktest::PaintFaceBgr(bgr, 80, 60, 20, 26, 8, 4, 2);
  ASSERT_EQ(vfvideomskd_ImgTrans(bgr.get(), yuyv.get()), 0);
  Rect face{66, 44, 94, 78};
  int32_t angle = 0;
  FaceInfo info{&face, &angle, nullptr, 1};
  std::vector<uint8_t> buf(80 * 60);
  void* vse = nullptr;
  ASSERT_EQ(VSE_Create(nullptr, &vse), 0);
  EXPECT_GT(RefuseInTurn(
                [&] {
                  ImgMask m{buf.data(), 80, 80, 60, {0, 0, 0, 0}};
                  return VSE_Image_SkinExtract(vse, yuyv.get(), &info, &m);
                },
                [] {}),
            5);
  // Video frames: the engine keeps its state between calls, so the blocks it
  // holds after a successful frame are released with it.
  void* video = nullptr;
  ASSERT_EQ(VSE_Create(nullptr, &video), 0);
  ImgMask vm{buf.data(), 80, 80, 60, {0, 0, 0, 0}};
  ASSERT_EQ(VSE_Video_SkinExtract(video, yuyv.get(), &info, &vm), 0);
  std::set<void*> live;
  g_live = &live;
  for (int k = 1; k < 400; ++k) {
    live.clear();
    g_requests = 0;
    g_refuse_at = k;
    g_tracking = true;
    const int32_t rc = VSE_Video_SkinExtract(video, yuyv.get(), &info, &vm);
    g_tracking = false;
    if (g_requests < k) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_EQ(rc, VMSK_ERR_NO_MEMORY) << "allocation " << k;
    // The next frame works on the same engine.
    ASSERT_EQ(VSE_Video_SkinExtract(video, yuyv.get(), &info, &vm), 0) << "after allocation " << k;
  }
  VSE_Release(video);
  VSE_Release(vse);
}

}  // namespace
