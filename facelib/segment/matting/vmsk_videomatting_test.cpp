// Band trimaps and video face matting, driven through the shared library.
#include <string.h>

#include <random>
#include <vector>

#include "vmsk_image.h"
#include "vmsk_resample.h"
#include "vmsk_videomatting.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

// Counts over the whole image, so stray pixels far from the expected place are noticed too.
int CountValue(OwnedImg& m, uint8_t v) {
  int n = 0;
  for (int y = 0; y < m.img.height; ++y) {
    for (int x = 0; x < m.img.width; ++x) n += m.at(x, y) == v;
  }
  return n;
}

// Checks the band around a lone pixel, then along the image edges of a full mask.
TEST(VmskBandWidth, CrossOfOnePixelAndBorderBands) {
  OwnedImg one(30, 30);
  one.at(12, 15) = 255;
  ASSERT_EQ(LIB(vfvideomskd__BandWidth3)(nullptr, one.get()), 0);
  // The pixel lies within its own band, so no 255 is left.
  EXPECT_EQ(CountValue(one, 255), 0);
  EXPECT_EQ(CountValue(one, 128), 17);  // 9 + 9 crossing at the pixel
  for (int k = -4; k <= 4; ++k) {
    EXPECT_EQ(one.at(12 + k, 15), 128);
    EXPECT_EQ(one.at(12, 15 + k), 128);
  }
  OwnedImg full(30, 20);
  memset(full.img.data, 255, full.bytes.size());
  ASSERT_EQ(LIB(vfvideomskd__BandWidth3)(nullptr, full.get()), 0);
  // The image edge counts as a boundary: columns 0 to 4 and 25 to 29 and rows 0 to 4 and 15 to 19
  // become 128, which leaves 20 by 10 pixels at 255.
  EXPECT_EQ(full.at(4, 10), 128);
  EXPECT_EQ(full.at(5, 10), 255);
  EXPECT_EQ(full.at(24, 10), 255);
  EXPECT_EQ(full.at(25, 10), 128);
  EXPECT_EQ(full.at(10, 15), 128);
  EXPECT_EQ(full.at(10, 14), 255);
  EXPECT_EQ(CountValue(full, 255), 20 * 10);
  OwnedImg narrow(4, 20);
  // A width of 4 is the largest that is refused.
  EXPECT_EQ(LIB(vfvideomskd__BandWidth3)(nullptr, narrow.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd__BandWidth3)(nullptr, nullptr), VMSK_ERR_NULL);
}

// A skin ellipse on a textured background, as YUYV.
void PaintFace(OwnedFrame& yuyv, int cx, int cy) {
  const int W = yuyv.img.i32Width, H = yuyv.img.i32Height;
  OwnedFrame bgr(VMSK_BGR, W, H);
  // The half-axes of 30 and 40 must match those in Inside, which measures the matte against this
  // ellipse.
  vmsktest::PaintFaceBgr(bgr, cx, cy, 30, 40, 8, 5, 3);
  EXPECT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
}

// Counts matte pixels within the painted ellipse. Divided by the whole matte area this tells how
// much of the matte is face, not how much of the face was found.
int Inside(OwnedImg& m, int cx, int cy) {
  int n = 0;
  for (int y = 0; y < m.img.height; ++y) {
    for (int x = 0; x < m.img.width; ++x) {
      const double ex = (x - cx) / 30.0, ey = (y - cy) / 40.0;
      n += m.at(x, y) == 255 && ex * ex + ey * ey <= 1.0;
    }
  }
  return n;
}

// Moves the face by (4, 2) between two frames and checks the matte without history, with it, and
// with a model that does not fit.
TEST(VmskVideoMatting, FollowsTheFaceWithAndWithoutHistory) {
  OwnedFrame f0(VMSK_YUYV, 120, 140), f1(VMSK_YUYV, 120, 140);
  PaintFace(f0, 60, 70);
  PaintFace(f1, 64, 72);
  FaceRec face{{38, 44, 82, 100}, 0, 0, nullptr};
  OwnedImg first(120, 140), second(120, 140);
  for (auto& b : first.bytes) b = 7;  // the matte is cleared before it is drawn
  ASSERT_EQ(LIB(vfvideomskd_FaceMatting_video)(nullptr, f0.get(), &face, nullptr, nullptr, first.get()), 0);
  const int area = CountValue(first, 255);
  // The matte may hold 0 and 255 only; a leftover 128 or 7 would break this sum.
  EXPECT_EQ(CountValue(first, 0) + area, 120 * 140);
  EXPECT_GT(Inside(first, 60, 70), area * 9 / 10);
  // The next frame with the previous matte and its model.
  FgBgHist model{0, 0, 0, nullptr, nullptr};
  // Builds a model from the first frame to stand as the history of the second; the trimap is only
  // released.
  MyImg* trimap = nullptr;
  ASSERT_EQ(LIB(InitVideoFaceModel)(nullptr, f0.get(), &face, &model, &trimap), 0);
  EXPECT_EQ(model.lBins, 32);
  face.rtFace = Rect{42, 46, 86, 102};
  ASSERT_EQ(LIB(vfvideomskd_FaceMatting_video)(nullptr, f1.get(), &face, first.get(), &model, second.get()), 0);
  const int moved = CountValue(second, 255);
  EXPECT_GT(Inside(second, 64, 72), moved * 9 / 10);
  // A small matte could pass the check above, so the area must also stay over 80 percent of the
  // first.
  EXPECT_GT(moved, area * 8 / 10);
  // A model of another bin count is not read: the face is matted afresh.
  OwnedImg fresh(120, 140), dropped(120, 140);
  // Copies the struct but shares its counters, so they are freed once, through model.
  FgBgHist wrong = model;
  wrong.lBins = 16;
  ASSERT_EQ(LIB(vfvideomskd_FaceMatting_video)(nullptr, f1.get(), &face, nullptr, nullptr, fresh.get()), 0);
  ASSERT_EQ(LIB(vfvideomskd_FaceMatting_video)(nullptr, f1.get(), &face, first.get(), &wrong, dropped.get()), 0);
  // Equal bytes show that the previous mask is dropped along with the model, since it is passed in
  // the second call only.
  EXPECT_EQ(fresh.bytes, dropped.bytes);
  MMemFree(nullptr, model.plFgHist);
  MMemFree(nullptr, model.plBgHist);
  LIB(vfvideomskd_ReleaseImg)(nullptr, &trimap);

  // Claims 16 points while the pointer is still null.
  face.lPtsNum = 16;
  EXPECT_EQ(LIB(vfvideomskd_FaceMatting_video)(nullptr, f1.get(), &face, nullptr, nullptr, fresh.get()),
            VMSK_ERR_BAD_VALUE);
  face.lPtsNum = 0;
  OwnedFrame nv(VMSK_YUYV, 120, 140);
  // Only the format code changes. The call is refused on that code before the pixels are read, so
  // the YUYV buffer does no harm.
  nv.img.u32PixelFormat = VMSK_NV21;
  EXPECT_EQ(LIB(vfvideomskd_FaceMatting_video)(nullptr, nv.get(), &face, nullptr, nullptr, fresh.get()),
            VMSK_ERR_IMAGE_CODE);
}

}  // namespace
