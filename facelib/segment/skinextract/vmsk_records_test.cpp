// Video-mask records, histograms, resampling, mask operations and colour boxes,
// driven through the shared library.
#include <string.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "vmsk_colorbox.h"
#include "vmsk_hist.h"
#include "vmsk_image.h"
#include "vmsk_maskops.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

struct PitchCase {
  uint32_t code;
  int32_t width, height, plane, pitch, rows;
};

TEST(VmskImage, CreateSetsPitchesAndRowsByCode) {
  const PitchCase cases[] = {
      {VMSK_YUYV, 5, 3, 0, 12, 3}, {VMSK_BGR, 5, 3, 0, 16, 3}, {VMSK_NV21, 5, 3, 1, 4, 1},
      {VMSK_I420, 10, 4, 2, 8, 2}, {VMSK_NV16, 6, 4, 1, 8, 4},
  };
  for (const PitchCase& c : cases) {
    InteriorImg img{};
    ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &img, c.code, c.width, c.height), 0);
    EXPECT_EQ(img.pi32Pitch[c.plane], c.pitch) << c.code;
    // The plane holds pitch * rows bytes: the last byte is writable.
    img.ppu8Plane[c.plane][c.pitch * c.rows - 1] = 1;
    LIB(vfvideomskd_ImgRelease)(nullptr, &img);
    EXPECT_EQ(img.ppu8Plane[0], nullptr);
  }
  InteriorImg empty{};
  EXPECT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &empty, VMSK_BGR, 4, 0), 0);
  EXPECT_EQ(empty.ppu8Plane[0], nullptr);
  EXPECT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, nullptr, VMSK_BGR, 4, 4), VMSK_ERR_NULL);
}

TEST(VmskImage, CopyChecksCodeAndSizeAndStepsEachPitch) {
  OwnedFrame a(VMSK_BGR, 3, 2), b(VMSK_YUYV, 3, 2), c(VMSK_BGR, 4, 2);
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(a.get(), b.get()), VMSK_ERR_IMAGE_CODE);
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(a.get(), c.get()), VMSK_ERR_BAD_VALUE);
  // A destination with a wider pitch receives each row at its own pitch.
  std::vector<uint8_t> wide(2 * 32, 0xEE);
  InteriorImg d = a.img;
  d.ppu8Plane[0] = wide.data();
  d.pi32Pitch[0] = 32;
  for (int i = 0; i < 9; ++i) a.row(0)[i] = static_cast<uint8_t>(i + 1), a.row(1)[i] = static_cast<uint8_t>(20 + i);
  ASSERT_EQ(LIB(vfvideomskd_ImgCpy)(a.get(), &d), 0);
  EXPECT_EQ(wide[8], 9);
  EXPECT_EQ(wide[9], 0xEE);
  EXPECT_EQ(wide[32], 20);
}

// Records copied deep (their own data and rows), masks created cleared with a pitch
// of the width rounded up to 4, raw planes copied both ways when size and pitch agree,
// and 8-bit samples widened to 32 bits, plainly or as 255 above a threshold.
TEST(VmskImage, DeepCopiesMasksRawPlanesAndWidening) {
  OwnedImg src(5, 3, 8, 3);
  for (int32_t i = 0; i < src.img.size; ++i) src.img.data[i] = uint8_t(3 * i + 1);
  MyImg copy{};
  ASSERT_EQ(LIB(vfvideomskd_CopyImg2)(nullptr, &copy, src.get()), 0);
  EXPECT_NE(copy.data, src.img.data);
  EXPECT_EQ(copy.width, 5);
  EXPECT_EQ(copy.height, 3);
  EXPECT_EQ(copy.channels, 3);
  EXPECT_EQ(copy.bits, 8);
  EXPECT_EQ(copy.rowBytes, src.img.rowBytes);
  ASSERT_EQ(copy.size, src.img.size);
  EXPECT_EQ(memcmp(copy.data, src.img.data, size_t(src.img.size)), 0);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(copy.rows[y], copy.data + y * copy.rowBytes) << y;
  MyImg broken = src.img;
  broken.size = src.img.rowBytes * 3 - 1;  // rows that do not fit the size
  EXPECT_EQ(LIB(vfvideomskd_CopyImg2)(nullptr, &copy, &broken), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_CopyImg2)(nullptr, nullptr, src.get()), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_CopyImg2)(nullptr, &copy, nullptr), VMSK_ERR_NULL);
  MMemFree(nullptr, copy.data);
  MMemFree(nullptr, copy.rows);

  ImgMask m{};
  ASSERT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &m, 7, 3), 0);
  EXPECT_EQ(m.lPitch, 8);
  EXPECT_EQ(m.lWidth, 7);
  EXPECT_EQ(m.lHeight, 3);
  ASSERT_NE(m.pData, nullptr);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(m.pData[i], 0) << i;
  for (int i = 0; i < 24; ++i) m.pData[i] = uint8_t(i);
  ImgMask c{};
  ASSERT_EQ(LIB(vfvideomskd_MskCpy)(nullptr, &m, &c), 0);
  EXPECT_NE(c.pData, m.pData);
  EXPECT_EQ(c.lPitch, 8);
  EXPECT_EQ(c.lWidth, 7);
  EXPECT_EQ(c.lHeight, 3);
  EXPECT_EQ(memcmp(c.pData, m.pData, 24), 0);
  EXPECT_EQ(LIB(vfvideomskd_MskCpy)(nullptr, nullptr, &c), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, nullptr, 7, 3), VMSK_ERR_NULL);
  ImgMask bad{};
  EXPECT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &bad, -1, 3), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &bad, 7, -1), VMSK_ERR_BAD_VALUE);
  ImgMask none{};
  EXPECT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &none, 0, 3), 0);
  EXPECT_EQ(none.pData, nullptr);
  EXPECT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &none, 7, 0), 0);
  EXPECT_EQ(none.pData, nullptr);
  LIB(vfvideomskd_MskRelease)(nullptr, &c);
  LIB(vfvideomskd_MskRelease)(nullptr, &m);
  EXPECT_EQ(m.pData, nullptr);

  // Raw planes: 5 x 3 BGR, pitch 16 in both.
  OwnedImg raw(5, 3, 8, 3);
  for (int32_t i = 0; i < raw.img.size; ++i) raw.img.data[i] = uint8_t(i + 7);
  InteriorImg plane{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &plane, VMSK_BGR, 5, 3), 0);
  ASSERT_EQ(plane.pi32Pitch[0], raw.img.rowBytes);
  ASSERT_EQ(LIB(vfvideomskd_RAWImg2VSE)(raw.get(), &plane), 0);
  EXPECT_EQ(memcmp(plane.ppu8Plane[0], raw.img.data, size_t(raw.img.size)), 0);
  OwnedImg back(5, 3, 8, 3);
  ASSERT_EQ(LIB(vfvideomskd_VSE2RAWImg)(&plane, back.get()), 0);
  EXPECT_EQ(memcmp(back.img.data, raw.img.data, size_t(raw.img.size)), 0);
  OwnedImg wide(6, 3, 8, 3), padded(5, 3, 8, 3, 4);
  EXPECT_EQ(LIB(vfvideomskd_RAWImg2VSE)(wide.get(), &plane), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_VSE2RAWImg)(&plane, padded.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_RAWImg2VSE)(nullptr, &plane), VMSK_ERR_NULL);
  LIB(vfvideomskd_ImgRelease)(nullptr, &plane);

  // Widening: the first sample of each pixel; above the threshold 255, else unchanged.
  OwnedImg bytes(4, 2, 8, 2), ints(4, 2, 32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) bytes.at(x, y, 0) = uint8_t(200 - 60 * x + 10 * y), bytes.at(x, y, 1) = 150;
  LIB(vfvideomskd_U1to_I32)(bytes.get(), ints.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ints.at32(x, y), 200 - 60 * x + 10 * y) << x << "," << y;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) ints.at32(x, y) = -3;
  LIB(U1to_I32_Thres)(bytes.get(), ints.get(), 120);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ints.at32(x, y), 200 - 60 * x + 10 * y > 120 ? 255 : -3) << x << "," << y;
  OwnedImg other(3, 2, 32);
  other.at32(0, 0) = -3;
  LIB(vfvideomskd_U1to_I32)(bytes.get(), other.get());  // sizes differ: nothing
  EXPECT_EQ(other.at32(0, 0), -3);
}

TEST(VmskImage, FaceinfoCopyFillsMissingAnglesAndKeepsMissingLists) {
  Rect faces[2] = {{0, 0, 10, 10}, {5, 5, 20, 20}};
  Point pts[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  FeaturePts lists[2] = {{pts, 4}, {nullptr, 0}};
  FaceInfo src{faces, nullptr, nullptr, 2}, dst{};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, &dst), 0);
  EXPECT_EQ(dst.plAngle[1], 0);
  EXPECT_EQ(dst.psFeature, nullptr);
  EXPECT_EQ(dst.prtFace[1].right, 20);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  src.psFeature = lists;
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, &dst), 0);
  EXPECT_EQ(dst.psFeature[0].pptPoint[3].x, 4);
  EXPECT_EQ(dst.psFeature[1].pptPoint, nullptr);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  src.lFaceNumber = 0;
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, &dst), VMSK_ERR_NO_FACE);
}

TEST(VmskImage, BlockReleaseKeepsRectangle) {
  ImgBlock block{};
  const Rect r{2, 3, 7, 5};
  ASSERT_EQ(LIB(vfvideomskd_BlockCreate)(nullptr, &block, &r), 0);
  EXPECT_EQ(block.pitch, 8);
  LIB(vfvideomskd_BlockRelease)(nullptr, &block);
  EXPECT_EQ(block.width, 0);
  EXPECT_EQ(block.rect.right, 7);
}

TEST(VmskMaskRecord, CreateCentreOffsetAndValidRect) {
  ImgMask m{};
  ASSERT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &m, 5, 3), 0);
  EXPECT_EQ(m.lPitch, 8);
  // A set record or a size <= 0 is refused without allocating.
  EXPECT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &m, 5, 3), VMSK_ERR_BAD_VALUE);
  ImgMask fresh{};
  EXPECT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &fresh, 0, 3), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(fresh.pData, nullptr);
  LIB(vfvideomskd_MaskRelease)(nullptr, &m);

  ImgMask c{};
  ASSERT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &c, 4, 3), 0);
  LIB(vfvideomskd_MaskSet)(&c, 0);
  c.pData[1] = 200;
  c.pData[2 * c.lPitch + 3] = 200;
  const MaskCentre centre = LIB(vfvideomskd_MaskCenter)(&c, 128);
  EXPECT_EQ(centre.lRow, 1);
  EXPECT_EQ(centre.lCol, 2);
  const MaskCentre none = LIB(vfvideomskd_MaskCenter)(&c, 201);
  EXPECT_EQ(none.lRow, 0);
  EXPECT_EQ(none.lCol, 0);
  EXPECT_EQ(LIB(vfvideomskd_MaskCenter)(nullptr, 1).lCol, 0);
  // Offset (2, -1): pixel (x, y) gets the former (x - 2, y + 1).
  ASSERT_EQ(LIB(vfvideomskd_MaskOffset)(nullptr, &c, 2, -1), 0);
  EXPECT_EQ(c.pData[c.lPitch + 3], 0);
  EXPECT_EQ(c.pData[1 * c.lPitch + 1], 0);
  EXPECT_EQ(c.pData[2], 0);
  LIB(vfvideomskd_MaskSet)(&c, 0);
  c.pData[2 * c.lPitch + 1] = 9;
  ASSERT_EQ(LIB(vfvideomskd_MaskOffset)(nullptr, &c, 2, -1), 0);
  EXPECT_EQ(c.pData[1 * c.lPitch + 3], 9);
  EXPECT_EQ(LIB(vfvideomskd_MaskOffset)(nullptr, nullptr, 1, 1), VMSK_ERR_PARAM);
  LIB(vfvideomskd_MaskRelease)(nullptr, &c);

  ImgMask v{};
  ASSERT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &v, 6, 4), 0);
  LIB(vfvideomskd_MaskSet)(&v, 0);
  v.rcMask = Rect{10, 20, 16, 24};
  v.pData[1 * v.lPitch + 2] = 1;
  v.pData[2 * v.lPitch + 4] = 1;
  Rect r = LIB(vfvideomskd_MaskValidRect)(&v, 0);
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 21);
  EXPECT_EQ(r.right, 15);
  EXPECT_EQ(r.bottom, 23);
  v.rcMask = Rect{10, 20, 17, 24};  // not the mask's size: nothing is read
  r = LIB(vfvideomskd_MaskValidRect)(&v, 0);
  EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
  LIB(vfvideomskd_MaskRelease)(nullptr, &v);
}

TEST(VmskHistogram, TrilinearSharesGoToTheNearCentres) {
  std::vector<int32_t> counters(32 * 32 * 32, 0);
  const int32_t bins[3] = {32, 32, 32};
  // Value 4 sits on the lower centre of bin 0: the whole share stays there.
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(4u << 16 | 4u << 8 | 4u, counters.data(), 100, bins), 100);
  EXPECT_EQ(counters[0], 100);
  // Value 0: the lower centre (-4) is skipped, bin 0 keeps the upper share only.
  std::fill(counters.begin(), counters.end(), 0);
  LIB(_HistAdd_TriLinear)(0, counters.data(), 512, bins);
  EXPECT_EQ(counters[0], 512 * 4 * 4 * 4 / 512);
  // Bin widths 8 * 8 * 10 are not a power of two: nothing is added.
  const int32_t odd[3] = {32, 32, 24};
  std::fill(counters.begin(), counters.end(), 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(0x404040, counters.data(), 100, odd), 0);
  EXPECT_EQ(*std::max_element(counters.begin(), counters.end()), 0);
}

TEST(VmskHistogram, PlainCountsAndRefusesMismatchedBins) {
  OwnedFrame img(VMSK_BGR, 4, 2);
  OwnedImg labels(4, 2);
  labels.at(0, 0) = 255;
  labels.at(1, 0) = 0;
  labels.at(2, 0) = 7;
  std::vector<int32_t> f(4096), b(4096);
  ColorHist fore{{16, 16, 16}, 0, f.data()}, back{{16, 16, 16}, 0, b.data()};
  img.row(0)[0] = 255;  // blue of pixel 0
  ASSERT_EQ(LIB(vfvideomskd_CalcHistogram)(img.get(), labels.get(), 255, 0, &fore, &back), 0);
  EXPECT_EQ(fore.lTotal, 1);
  EXPECT_EQ(back.lTotal, 6);
  EXPECT_EQ(f[15 * 256], 1);
  ColorHist other{{8, 16, 16}, 0, b.data()};
  EXPECT_EQ(LIB(vfvideomskd_Histo_BGR)(img.get(), labels.get(), 255, 0, &fore, &other),
            VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(img.get(), labels.get(), 255, 0, &fore, &back),
            VMSK_ERR_BAD_VALUE);
}

// Labelled trilinear fill of a BGR frame: 800 per labelled pixel; a pixel on the
// centre of bin 0 (value 8 with 16 bins) gives its whole share to counter 0.
TEST(VmskHistogram, LabelledTrilinearBgrWeighsEightHundred) {
  OwnedFrame img(VMSK_BGR, 2, 2);
  for (int y = 0; y < 2; ++y) memset(img.row(y), 8, 6);
  OwnedImg labels(2, 2);
  labels.at(0, 0) = labels.at(1, 0) = 255;
  labels.at(0, 1) = 0;
  labels.at(1, 1) = 7;
  std::vector<int32_t> f(4096), b(4096);
  ColorHist fore{{16, 16, 16}, 0, f.data()}, back{{16, 16, 16}, 0, b.data()};
  ASSERT_EQ(LIB(vfvideomskd_Histo_BGR_TriLinear)(img.get(), labels.get(), 255, 0, &fore, &back), 0);
  EXPECT_EQ(f[0], 1600);
  EXPECT_EQ(fore.lTotal, 1600);
  EXPECT_EQ(b[0], 800);
  EXPECT_EQ(back.lTotal, 800);
}

TEST(VmskResample, NearestSamplesSixToFour) {
  InteriorImg src{}, dst{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &src, VMSK_NV21, 6, 2), 0);
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &dst, VMSK_NV21, 4, 2), 0);
  for (int x = 0; x < 6; ++x) src.ppu8Plane[0][x] = static_cast<uint8_t>(x);
  for (int x = 0; x < 6; ++x) src.ppu8Plane[1][x] = static_cast<uint8_t>(10 + x);  // V, U pairs
  ASSERT_EQ(LIB(vfvideomskd_ImgZoomOut_Simple)(nullptr, &src, &dst), 0);
  EXPECT_EQ(std::vector<int>(dst.ppu8Plane[0], dst.ppu8Plane[0] + 4), (std::vector<int>{0, 2, 3, 5}));
  // Chroma pairs move whole: pairs 0 and 2 of three.
  EXPECT_EQ(std::vector<int>(dst.ppu8Plane[1], dst.ppu8Plane[1] + 4), (std::vector<int>{10, 11, 14, 15}));
  LIB(vfvideomskd_ImgRelease)(nullptr, &src);
  LIB(vfvideomskd_ImgRelease)(nullptr, &dst);

  OwnedFrame ys(VMSK_YUYV, 6, 1), yd(VMSK_YUYV, 4, 1);
  for (int x = 0; x < 6; ++x) ys.row(0)[2 * x] = static_cast<uint8_t>(x);
  ASSERT_EQ(LIB(vfvideomskd_ImgZoomOut_Simple)(nullptr, ys.get(), yd.get()), 0);
  EXPECT_EQ(LIB(_ZoomOut_YUYV_Simple)(nullptr, yd.get()), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(_ZoomOut_YUYV_Simple)(ys.get(), nullptr), VMSK_ERR_NULL);
  EXPECT_EQ((std::vector<int>{yd.row(0)[0], yd.row(0)[2], yd.row(0)[4], yd.row(0)[6]}),
            (std::vector<int>{0, 1, 3, 4}));

  // BGR: three bytes a pixel, from 0 (columns 0, 1, 3, 4 of six).
  OwnedFrame bs(VMSK_BGR, 6, 1), bd(VMSK_BGR, 4, 1);
  for (int x = 0; x < 18; ++x) bs.row(0)[x] = static_cast<uint8_t>(x);
  ASSERT_EQ(LIB(vfvideomskd_ImgZoomOut_Simple)(nullptr, bs.get(), bd.get()), 0);
  EXPECT_EQ(std::vector<int>(bd.row(0), bd.row(0) + 12), (std::vector<int>{0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14}));
}

TEST(VmskResample, CropsClipAndYuyvStartsAtThePair) {
  OwnedFrame src(VMSK_YUYV, 10, 4);
  for (int x = 0; x < 10; ++x) src.row(1)[2 * x] = static_cast<uint8_t>(x);
  InteriorImg dst{};
  const Rect r{5, 1, 9, 3};
  ASSERT_EQ(LIB(vfvideomskd_ImgLocRect)(nullptr, src.get(), &r, &dst), 0);
  EXPECT_EQ(dst.i32Width, 4);
  EXPECT_EQ(dst.ppu8Plane[0][0], 4);
  LIB(vfvideomskd_ImgRelease)(nullptr, &dst);
  // Rectangles past the image are clipped to it.
  OwnedFrame bgr(VMSK_BGR, 8, 6);
  const Rect outside{-3, 4, 20, 50};
  ASSERT_EQ(LIB(vfvideomskd_ImgLocRect)(nullptr, bgr.get(), &outside, &dst), 0);
  EXPECT_EQ(dst.i32Width, 8);
  EXPECT_EQ(dst.i32Height, 2);
  LIB(vfvideomskd_ImgRelease)(nullptr, &dst);
}

TEST(VmskResample, BilinearShrinkRefusesTinySourcesAndKeepsLargerDestinations) {
  OwnedFrame one(VMSK_BGR, 1, 1), dst(VMSK_BGR, 1, 1), big(VMSK_BGR, 4, 4);
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(one.get(), dst.get()), VMSK_ERR_BAD_VALUE);
  // One column or one row is too few; 2 x 2 is enough.
  OwnedFrame column(VMSK_BGR, 1, 5), row(VMSK_BGR, 5, 1), square(VMSK_BGR, 2, 2);
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(column.get(), dst.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(row.get(), dst.get()), VMSK_ERR_BAD_VALUE);
  for (int x = 0; x < 6; ++x) square.row(0)[x] = 100, square.row(1)[x] = 200;
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(square.get(), dst.get()), 0);
  EXPECT_EQ(dst.row(0)[0], 100);  // s = 0: the corner pixel alone
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(nullptr, dst.get()), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(square.get(), nullptr), VMSK_ERR_NULL);
  // A destination without its plane is refused.
  OwnedFrame torn(VMSK_BGR, 1, 1);
  torn.img.ppu8Plane[0] = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(square.get(), torn.get()), VMSK_ERR_BAD_VALUE);
  big.row(0)[0] = 77;
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(one.get(), big.get()), 0);
  EXPECT_EQ(big.row(0)[0], 77);
}

// The bilinear shrink against its rule on random images: destination row i
// starts at s = i (H << 8) / h, row r = s / 256 (at most H - 2), fy = s - 256 r,
// columns likewise; each byte is the four-pixel blend / 65536, truncated.
TEST(VmskResample, BilinearShrinkFollowsItsRuleOnRandomImages) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Sources past 257 rows and columns as well; every third seed keeps the
    // size, where the last row and column blend from the clamped r = H - 2 with
    // a weight of 256.
    const int maxSide = seed % 2 ? 30 : 300;
    const int W = uni(2, maxSide), H = uni(2, maxSide);
    const int w = seed % 3 == 0 ? W : uni(1, W), h = seed % 3 == 0 ? H : uni(1, H);
    OwnedFrame src(VMSK_BGR, W, H), dst(VMSK_BGR, w, h);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < 3 * W; ++x) src.row(y)[x] = static_cast<uint8_t>(uni(0, 255));
    }
    ASSERT_EQ(LIB(vfvideomskd_ImgZoomOut)(src.get(), dst.get()), 0);
    for (int i = 0; i < h; ++i) {
      const long long sy = static_cast<long long>(i) * (H << 8) / h;
      const long long r = std::min<long long>(sy / 256, H - 2), fy = sy - 256 * r;
      for (int j = 0; j < w; ++j) {
        const long long sx = static_cast<long long>(j) * (W << 8) / w;
        const long long c = std::min<long long>(sx / 256, W - 2), fx = sx - 256 * c;
        for (int k = 0; k < 3; ++k) {
          auto p = [&](long long y, long long x) { return static_cast<long long>(src.row(int(y))[3 * x + k]); };
          const long long v = (256 - fy) * (256 - fx) * p(r, c) + (256 - fy) * fx * p(r, c + 1) +
                              fy * (256 - fx) * p(r + 1, c) + fy * fx * p(r + 1, c + 1);
          ASSERT_EQ(dst.row(i)[3 * j + k], v / 65536) << W << "x" << H << " to " << w << "x" << h << " at " << j << ","
                                                      << i << " channel " << k;
        }
      }
    }
  }
}

TEST(VmskResample, Nv12BlocksShareTheirChromaInYuyv) {
  InteriorImg src{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &src, VMSK_NV12, 4, 2), 0);
  for (int i = 0; i < 8; ++i) src.ppu8Plane[0][i % 4 + (i / 4) * src.pi32Pitch[0]] = static_cast<uint8_t>(10 + i);
  const uint8_t uv[4] = {100, 200, 101, 201};
  memcpy(src.ppu8Plane[1], uv, 4);
  OwnedFrame dst(VMSK_YUYV, 4, 2);
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(&src, dst.get()), 0);
  const uint8_t row1[8] = {14, 100, 15, 200, 16, 101, 17, 201};
  EXPECT_EQ(memcmp(dst.row(1), row1, 8), 0);
  LIB(vfvideomskd_ImgRelease)(nullptr, &src);
}

TEST(VmskMaskOps, ThresholdTransformAndBounds) {
  OwnedImg img(8, 4);
  ImgMask m{img.img.data, img.img.rowBytes, 8, 4, {}};
  img.at(0, 0) = 127;
  img.at(1, 0) = 128;
  ASSERT_EQ(LIB(vfvideomskd_Thres_Msk)(&m, 127), 0);
  EXPECT_EQ(img.at(0, 0), 0);
  EXPECT_EQ(img.at(1, 0), 255);
  Rect r{};
  img.at(1, 0) = 0;
  img.at(7, 3) = 255;
  ASSERT_EQ(LIB(vfvideomskd_MskBound)(&m, 255, &r), 0);
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(r.bottom, 3);
  const Rect in{-10, 5, 50, 400};
  ASSERT_EQ(LIB(vfvideomskd_TransformRect)(&in, &r, 100, 100, 0, 0, 2), 0);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 2, 25, 100}));
  ImgBlock a{10, 10, 12, img.img.data, {}}, b{3, 4, 4, img.img.data, {}};
  EXPECT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&a, &b), VMSK_ERR_BAD_VALUE);
}

TEST(VmskMaskOps, UnionUsesEachPitchAndChecksSizes) {
  OwnedImg a(5, 2, 8, 1, 8), b(5, 2);
  ImgMask src{a.img.data, a.img.rowBytes, 5, 2, {}}, dst{b.img.data, b.img.rowBytes, 5, 2, {}};
  a.at(4, 1) = 200;
  ASSERT_EQ(LIB(vfvideomskd_UnionMask)(&src, &dst), 0);
  EXPECT_EQ(b.at(4, 1), 200);
  dst.lWidth = 4;
  EXPECT_EQ(LIB(vfvideomskd_UnionMask)(&src, &dst), VMSK_ERR_BAD_VALUE);
}

TEST(VmskMaskOps, RollAngleFromEachListLength) {
  struct Case {
    int32_t count;
    Point e2;
    int32_t angle;
  };
  const Case cases[] = {{4, {200, 100}, 0},  {4, {100, 200}, 270}, {4, {100, 0}, 90},
                        {4, {0, 100}, 180},  {16, {100, 0}, 90},   {95, {0, 100}, 180},
                        {16, {200, 200}, 315}, {4, {102, 99}, 26}, {4, {98, 99}, 154},
                        {4, {101, 100}, 0},  {4, {99, 100}, 180}, {4, {100, 99}, 90},  {4, {100, 101}, 270}};
  for (const Case& c : cases) {
    std::vector<Point> pts(c.count, Point{100, 100});
    // E1 stays at (100, 100); E2 is made of the list's own reference points.
    const std::vector<int> e2 = c.count == 4 ? std::vector<int>{1} : c.count == 16 ? std::vector<int>{4, 7}
                                                                                   : std::vector<int>{51, 57};
    for (int k : e2) pts[k] = c.e2;
    Rect face{0, 0, 300, 300};
    int32_t angle = -1;
    FeaturePts list{pts.data(), c.count};
    FaceInfo info{&face, &angle, &list, 1};
    ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&info, 640, 480), 0);
    EXPECT_EQ(angle, c.angle) << c.count;
  }
}

TEST(VmskColorBox, ToleranceIsInclusiveOnlyForYuyvAndRectIsClipped) {
  const int32_t box[6] = {100, 128, 128, 4, 4, 4};
  OwnedFrame yuv(VMSK_YUV444, 4, 2), yuyv(VMSK_YUYV, 4, 2);
  for (int x = 0; x < 4; ++x) {
    yuv.row(0)[3 * x] = 102, yuv.row(0)[3 * x + 1] = 128, yuv.row(0)[3 * x + 2] = 128;
  }
  for (int j = 0; j < 2; ++j) {
    uint8_t* p = yuyv.row(0) + 4 * j;
    p[0] = 102, p[1] = 128, p[2] = j == 0 ? 102 : 10, p[3] = 128;
  }
  OwnedImg m1(4, 2), m2(4, 2);
  const Rect all{-5, -5, 50, 50};
  ASSERT_EQ(LIB(vfvideomskd_MarkColorBox)(yuv.get(), &all, box, m1.get()), 0);
  EXPECT_EQ(m1.at(0, 0), 0);  // d^2 = 4 is not below 4
  const int32_t dark[6] = {10, 128, 128, 4000, 4, 4};
  const Rect odd{1, 0, 4, 1};
  ASSERT_EQ(LIB(vfvideomskd_MarkColorBox_YUYV)(yuyv.get(), &odd, box, m2.get()), 0);
  EXPECT_EQ(m2.at(0, 0), 255);  // odd left edge starts at its pair; d^2 = 4 marks
  EXPECT_EQ(m2.at(1, 0), 255);
  OwnedImg m3(4, 2);
  ASSERT_EQ(LIB(vfvideomskd_MarkColorBox_YUYV)(yuyv.get(), &all, dark, m3.get()), 0);
  EXPECT_EQ(m3.at(3, 0), 0);  // luma 10 is never marked
  EXPECT_EQ(LIB(vfvideomskd_MarkColorBox)(yuyv.get(), &all, box, m1.get()), VMSK_ERR_IMAGE_CODE);
}

}  // namespace

namespace {

TEST(VmskResample, BilinearResizersBlendFromPixelCorners) {
  // 4 -> 2 pixels: positions 0 and 2 fall on source pixels; 3 -> 2 puts the
  // second at 1.5 (Q7 64, Q8 128) between pixels 1 and 2.
  OwnedImg src(3, 1), dst(2, 1), wide(4, 1), half(2, 1);
  const uint8_t row[3] = {0, 100, 200};
  memcpy(src.img.data, row, 3);
  LIB(vfvideomskd_Resize_grey)(src.get(), dst.get());
  EXPECT_EQ(dst.at(0, 0), 0);
  EXPECT_EQ(dst.at(1, 0), 150);
  OwnedImg bgr(3, 2, 8, 3), small(2, 1, 8, 3);
  for (int x = 0; x < 3; ++x) {
    for (int k = 0; k < 3; ++k) bgr.at(x, 0, k) = row[x], bgr.at(x, 1, k) = static_cast<uint8_t>(row[x] + 20);
  }
  LIB(vfvideomskd_Resize_BGR2)(bgr.get(), small.get());
  EXPECT_EQ(small.at(1, 0, 2), 150);
  LIB(vfvideomskd_Resize_BGR)(bgr.get(), small.get());
  EXPECT_EQ(small.at(1, 0, 0), 150);
}

TEST(VmskResample, LocZoomIntegerStepsAndDownSampling) {
  InteriorImg src{}, dst{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &src, VMSK_NV12, 8, 4), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) src.ppu8Plane[0][y * src.pi32Pitch[0] + x] = static_cast<uint8_t>(10 * y + x);
  }
  const Rect r{2, 0, 8, 4};
  ASSERT_EQ(LIB(vfvideomskd_ImgLocZoom)(nullptr, &src, 2.0f, &r, &dst), 0);
  EXPECT_EQ(dst.i32Width, 3);
  // Q8 positions 128 + k * 512: columns left + 0, left + 2, left + 4.
  EXPECT_EQ(dst.ppu8Plane[0][0], 2);
  EXPECT_EQ(dst.ppu8Plane[0][1], 4);
  LIB(vfvideomskd_ImgRelease)(nullptr, &dst);
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &dst, VMSK_NV12, 4, 2), 0);
  ASSERT_EQ(LIB(vfvideomskd_ImgZoomOut_SimpleIntegr)(nullptr, &src, &dst, 2, 2), 0);
  EXPECT_EQ(dst.ppu8Plane[0][dst.pi32Pitch[0] + 1], 10 * 2 + 2);
  EXPECT_EQ(LIB(vfvideomskd_ImgLocZoom)(nullptr, &src, 0.0f, &r, &dst), VMSK_ERR_BAD_VALUE);
  LIB(vfvideomskd_ImgRelease)(nullptr, &dst);
  LIB(vfvideomskd_ImgRelease)(nullptr, &src);
  OwnedFrame bgr(VMSK_BGR, 7, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 21; ++x) bgr.row(y)[x] = static_cast<uint8_t>(x + 30 * y);
  }
  bgr.row(4)[3 * 6] = 99;
  InteriorImg down{};
  ASSERT_EQ(LIB(vfvideomskd_ImgDownSapling)(nullptr, 2, bgr.get(), &down), 0);
  EXPECT_EQ(down.i32Width, 3);
  EXPECT_EQ(down.i32Height, 2);
  // Every second pixel of every second row, all three bytes.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(down.ppu8Plane[0][y * down.pi32Pitch[0] + x], 6 * (x / 3) + x % 3 + 60 * y) << x << "," << y;
    }
  }
  EXPECT_EQ(LIB(vfvideomskd_ImgDownSapling)(nullptr, 0, bgr.get(), &down), VMSK_ERR_BAD_VALUE);
  LIB(vfvideomskd_ImgRelease)(nullptr, &down);
}

TEST(VmskMaskOps, BlocksExchangeChannelsOfAFrameAndFacesScale) {
  InteriorImg frame{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &frame, VMSK_NV21, 8, 4), 0);
  memset(frame.ppu8Plane[1], 0, static_cast<size_t>(frame.pi32Pitch[1] * 2));
  ImgBlock block{};
  const Rect r{1, 0, 3, 2};
  ASSERT_EQ(LIB(vfvideomskd_BlockCreate)(nullptr, &block, &r), 0);
  memset(block.data, 7, static_cast<size_t>(block.pitch * block.height));
  ASSERT_EQ(LIB(vfvideomskd_UpdateBlock)(&frame, &block, 2, 0), 0);  // second byte of each pair: U
  EXPECT_EQ(frame.ppu8Plane[1][2 * 1 + 1], 7);
  EXPECT_EQ(frame.ppu8Plane[1][2 * 1], 0);
  const Rect outside{3, 0, 5, 2};  // past the 4 chroma columns
  ImgBlock wide{};
  ASSERT_EQ(LIB(vfvideomskd_BlockCreate)(nullptr, &wide, &outside), 0);
  EXPECT_EQ(LIB(vfvideomskd_UpdateBlock)(&frame, &wide, 1, 1), VMSK_ERR_EMPTY_REGION);
  EXPECT_EQ(LIB(vfvideomskd_UpdateBlock)(&frame, &wide, 3, 1), VMSK_ERR_BAD_VALUE);
  LIB(vfvideomskd_BlockRelease)(nullptr, &block);
  LIB(vfvideomskd_BlockRelease)(nullptr, &wide);
  LIB(vfvideomskd_ImgRelease)(nullptr, &frame);

  Rect face{100, 40, 300, 240};
  Point pts[4] = {{120, 60}, {200, 60}, {0, 0}, {0, 0}};
  FeaturePts lists[1] = {{pts, 4}};
  FaceInfo src{&face, nullptr, lists, 1}, dst{};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 2.0f, 4.0f, &src, &dst), 0);
  EXPECT_EQ(dst.prtFace[0].left, 50);
  EXPECT_EQ(dst.prtFace[0].bottom, 60);
  EXPECT_EQ(dst.plAngle[0], 0);
  EXPECT_EQ(dst.psFeature[0].pptPoint[1].x, 100);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 0.0f, 1.0f, &src, &dst), VMSK_ERR_BAD_VALUE);
}

}  // namespace

TEST(VmskRecords, RefusedCopyWritesNothing) {
  // The second plane of the destination is missing: the copy is refused before
  // the first plane is written.
  std::vector<uint8_t> sy(16 * 8, 7), su(8 * 4, 8), sv(8 * 4, 9), dy(16 * 8, 0), du(8 * 4, 0);
  InteriorImg src = {}, dst = {};
  src.u32PixelFormat = dst.u32PixelFormat = VMSK_I420;
  src.i32Width = dst.i32Width = 16;
  src.i32Height = dst.i32Height = 8;
  src.ppu8Plane[0] = sy.data(), src.ppu8Plane[1] = su.data(), src.ppu8Plane[2] = sv.data();
  src.pi32Pitch[0] = dst.pi32Pitch[0] = 16;
  src.pi32Pitch[1] = src.pi32Pitch[2] = dst.pi32Pitch[1] = dst.pi32Pitch[2] = 8;
  dst.ppu8Plane[0] = dy.data(), dst.ppu8Plane[1] = du.data();
  EXPECT_NE(LIB(vfvideomskd_ImgCpy)(&src, &dst), 0);
  dst.ppu8Plane[2] = du.data();
  dst.pi32Pitch[2] = 4;  // a pitch below the row
  EXPECT_NE(LIB(vfvideomskd_ImgCpy)(&src, &dst), 0);
  EXPECT_EQ(dy, std::vector<uint8_t>(16 * 8, 0));
  EXPECT_EQ(du, std::vector<uint8_t>(8 * 4, 0));
}

TEST(VmskRecords, ResultsWithoutColumnsAreEmpty) {
  // Crops, reductions and subsamplings whose result has no columns (or no chroma
  // columns) succeed without touching a plane.
  OwnedFrame bgr(VMSK_BGR, 8, 8);
  std::vector<uint8_t> luma(8 * 8), chroma(8 * 4, 128);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i);
  InteriorImg nv12 = {};
  nv12.u32PixelFormat = VMSK_NV12;
  nv12.i32Width = nv12.i32Height = 8;
  nv12.ppu8Plane[0] = luma.data(), nv12.ppu8Plane[1] = chroma.data();
  nv12.pi32Pitch[0] = nv12.pi32Pitch[1] = 8;
  InteriorImg made = {};
  const Rect thin = {3, 0, 3, 8};
  ASSERT_EQ(LIB(vfvideomskd_ImgLocRect)(nullptr, bgr.get(), &thin, &made), 0);
  EXPECT_EQ(made.i32Width, 0);
  LIB(vfvideomskd_ImgRelease)(nullptr, &made);
  ASSERT_EQ(LIB(vfvideomskd_ImgDownSapling)(nullptr, 9, bgr.get(), &made), 0);
  EXPECT_EQ(made.i32Width, 0);
  LIB(vfvideomskd_ImgRelease)(nullptr, &made);
  InteriorImg narrow = {};
  narrow.u32PixelFormat = VMSK_NV12;
  narrow.i32Width = 1, narrow.i32Height = 4;
  std::vector<uint8_t> y(4, 0xEE);
  narrow.ppu8Plane[0] = y.data();
  narrow.pi32Pitch[0] = 1, narrow.pi32Pitch[1] = -2;  // no chroma columns: plane 1 unset
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut_SimpleIntegr)(nullptr, &nv12, &narrow, 2, 2), 0);
  EXPECT_EQ(y[3], luma[6 * 8]);
  InteriorImg empty = {};
  empty.u32PixelFormat = VMSK_BGR;
  empty.i32Height = 3;
  InteriorImg empty2 = empty;
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut_Simple)(nullptr, &empty, &empty2), 0);
}

namespace {

using vmsktest::OwnedMask;

// Plane geometry of every format code (7 x 5, odd on both axes): the pitch of
// each plane, and what a copy moves (row bytes of each of the plane's rows).
struct PlaneGeometry {
  uint32_t code;
  int32_t planes;
  int32_t pitch[3], rowBytes[3], rows[3];
};

TEST(VmskImage, EveryCodeHasItsPlanesPitchesAndCopiedRows) {
  const PlaneGeometry cases[] = {
      {VMSK_BGR, 1, {24}, {21}, {5}},
      {VMSK_YUV444, 1, {24}, {21}, {5}},
      {VMSK_YUYV, 1, {16}, {16}, {5}},
      {VMSK_NV21, 2, {8, 8}, {7, 6}, {5, 2}},
      {VMSK_NV12, 2, {8, 8}, {7, 6}, {5, 2}},
      {VMSK_I420, 3, {8, 4, 4}, {7, 3, 3}, {5, 2, 2}},
      {VMSK_NV16, 2, {8, 8}, {7, 6}, {5, 5}},
      {VMSK_I422, 3, {8, 4, 4}, {7, 3, 3}, {5, 5, 5}},
  };
  for (const PlaneGeometry& c : cases) {
    SCOPED_TRACE(c.code);
    InteriorImg src{};
    ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &src, c.code, 7, 5), 0);
    EXPECT_EQ(src.u32PixelFormat, c.code);
    EXPECT_EQ(src.i32Width, 7);
    EXPECT_EQ(src.i32Height, 5);
    for (int p = 0; p < 4; ++p) {
      if (p < c.planes) {
        ASSERT_NE(src.ppu8Plane[p], nullptr) << p;
        EXPECT_EQ(src.pi32Pitch[p], c.pitch[p]) << p;
      } else {
        EXPECT_EQ(src.ppu8Plane[p], nullptr) << p;
        EXPECT_EQ(src.pi32Pitch[p], 0) << p;
      }
    }
    // The packed codes are cleared; every code's planes hold pitch * rows bytes.
    if (c.planes == 1) {
      for (int i = 0; i < c.pitch[0] * c.rows[0]; ++i) ASSERT_EQ(src.ppu8Plane[0][i], 0) << i;
    }
    for (int p = 0; p < c.planes; ++p) {
      for (int i = 0; i < c.pitch[p] * c.rows[p]; ++i) src.ppu8Plane[p][i] = uint8_t(40 * p + i);
    }
    // The destination has one spare row per plane: only rows x row bytes arrive.
    std::vector<uint8_t> out[3];
    InteriorImg dst = src;
    for (int p = 0; p < c.planes; ++p) {
      out[p].assign(size_t(c.pitch[p] * (c.rows[p] + 1)), 0xEE);
      dst.ppu8Plane[p] = out[p].data();
    }
    ASSERT_EQ(LIB(vfvideomskd_ImgCpy)(&src, &dst), 0);
    for (int p = 0; p < c.planes; ++p) {
      for (int y = 0; y <= c.rows[p]; ++y) {
        for (int x = 0; x < c.pitch[p]; ++x) {
          const int i = y * c.pitch[p] + x;
          const int want = y < c.rows[p] && x < c.rowBytes[p] ? uint8_t(40 * p + i) : 0xEE;
          ASSERT_EQ(out[p][size_t(i)], want) << "plane " << p << " x " << x << " y " << y;
        }
      }
    }
    LIB(vfvideomskd_ImgRelease)(nullptr, &src);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(src.ppu8Plane[p], nullptr) << p;
  }
}

TEST(VmskImage, CreateRefusesBadSizesAndCodes) {
  InteriorImg img{};
  EXPECT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &img, 17, 4, 4), VMSK_ERR_IMAGE_CODE);
  EXPECT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &img, VMSK_BGR, -1, 4), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &img, VMSK_BGR, 4, -1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &img, VMSK_BGR, 0x10000000, 0), VMSK_ERR_BAD_VALUE);
  // The widest accepted width, with no rows: nothing to allocate.
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &img, VMSK_BGR, 0x0FFFFFFF, 0), 0);
  EXPECT_EQ(img.pi32Pitch[0], 0x30000000);
  EXPECT_EQ(img.ppu8Plane[0], nullptr);
  // A width of 0 has empty rows: nothing allocated either, and the record's
  // old plane pointers and pitches (here of another image) are all cleared.
  uint8_t elsewhere[4][16] = {};
  for (int p = 0; p < 4; ++p) img.ppu8Plane[p] = elsewhere[p], img.pi32Pitch[p] = 16;
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &img, VMSK_NV21, 0, 4), 0);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(img.ppu8Plane[p], nullptr) << p;
    EXPECT_EQ(img.pi32Pitch[p], 0) << p;
  }
  // 2^28 bytes a row, 8 rows: a plane of 2^31 bytes is refused before any allocation.
  img = InteriorImg{};
  EXPECT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &img, VMSK_NV21, 0x0FFFFFFF, 8), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(img.ppu8Plane[0], nullptr);
  LIB(vfvideomskd_ImgRelease)(nullptr, &img);
}

// A refused copy writes nothing: every plane is checked first.
TEST(VmskImage, CopyChecksEveryPlaneBeforeWriting) {
  InteriorImg src{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &src, VMSK_NV21, 7, 4), 0);
  for (int i = 0; i < 8 * 4; ++i) src.ppu8Plane[0][i] = uint8_t(i + 1);
  for (int i = 0; i < 8 * 2; ++i) src.ppu8Plane[1][i] = uint8_t(100 + i);
  std::vector<uint8_t> y(8 * 4, 0xEE), uv(8 * 2, 0xEE);
  InteriorImg dst = src;
  dst.ppu8Plane[0] = y.data();
  dst.ppu8Plane[1] = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&src, &dst), VMSK_ERR_NULL);
  EXPECT_EQ(y[0], 0xEE);
  dst.ppu8Plane[1] = uv.data();
  dst.pi32Pitch[1] = 5;  // below the 6 bytes of a chroma row
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&src, &dst), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(y[0], 0xEE);
  InteriorImg narrowSrc = src;
  narrowSrc.pi32Pitch[0] = 6;  // below the 7 bytes of a luma row
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&narrowSrc, &dst), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(y[0], 0xEE);
  // A pitch of exactly the row bytes is enough and steps the rows packed.
  dst.pi32Pitch[1] = 6;
  ASSERT_EQ(LIB(vfvideomskd_ImgCpy)(&src, &dst), 0);
  EXPECT_EQ(y[8 * 3 + 6], 8 * 3 + 7);
  EXPECT_EQ(uv[6], 108);
  EXPECT_EQ(uv[11], 113);
  EXPECT_EQ(uv[12], 0xEE);
  // Height 1: plane 1 has no rows and may be absent.
  InteriorImg one = src, oneDst = src;
  one.i32Height = oneDst.i32Height = 1;
  y.assign(y.size(), 0xEE);
  oneDst.ppu8Plane[0] = y.data();
  oneDst.ppu8Plane[1] = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&one, &oneDst), 0);
  EXPECT_EQ(y[0], 1);
  EXPECT_EQ(y[6], 7);
  EXPECT_EQ(y[7], 0xEE);
  // Nor is the pitch of that plane read.
  one.pi32Pitch[1] = oneDst.pi32Pitch[1] = 0;
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&one, &oneDst), 0);
  // One row, and one pixel: still checked for a plane and a pitch.
  oneDst.pi32Pitch[0] = 6;
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&one, &oneDst), VMSK_ERR_BAD_VALUE);
  oneDst.ppu8Plane[0] = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&one, &oneDst), VMSK_ERR_NULL);
  InteriorImg dot = one, dotDst = oneDst;
  dot.i32Width = dotDst.i32Width = 1;
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&dot, &dotDst), VMSK_ERR_NULL);
  dotDst.ppu8Plane[0] = y.data();
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&dot, &dotDst), 0);
  EXPECT_EQ(y[0], 1);
  InteriorImg odd = src;
  odd.u32PixelFormat = 17;
  InteriorImg oddDst = odd;
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&odd, &oddDst), VMSK_ERR_IMAGE_CODE);
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(nullptr, &dst), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&src, nullptr), VMSK_ERR_NULL);
  InteriorImg taller = dst;
  taller.i32Height = 5;
  EXPECT_EQ(LIB(vfvideomskd_ImgCpy)(&src, &taller), VMSK_ERR_BAD_VALUE);
  LIB(vfvideomskd_ImgRelease)(nullptr, &src);
}

struct SimpleCase {
  int32_t width, height, bits, channels, rowBytes;
};

// Simple images: row bytes are channels * width * bits / 8 rounded up to 4,
// the data starts cleared and the rows table points at each row.
TEST(VmskImage, SimpleImagesCreateCopyAndRefuse) {
  const SimpleCase cases[] = {
      {5, 3, 8, 3, 16}, {3, 2, 32, 1, 12}, {5, 2, 8, 1, 8}, {4, 1, 8, 1, 4}, {16, 2, 1, 1, 4}, {0, 2, 8, 1, 0},
  };
  for (const SimpleCase& c : cases) {
    SCOPED_TRACE(c.width * 1000 + c.bits);
    MyImg* img = LIB(vfvideomskd_CreateImg)(nullptr, c.width, c.height, c.bits, c.channels);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, c.width);
    EXPECT_EQ(img->height, c.height);
    EXPECT_EQ(img->bits, c.bits);
    EXPECT_EQ(img->channels, c.channels);
    EXPECT_EQ(img->rowBytes, c.rowBytes);
    EXPECT_EQ(img->size, c.rowBytes * c.height);
    ASSERT_NE(img->data, nullptr);
    for (int32_t i = 0; i < img->size; ++i) ASSERT_EQ(img->data[i], 0) << i;
    for (int32_t y = 0; y < c.height; ++y) EXPECT_EQ(img->rows[y], img->data + y * c.rowBytes) << y;
    for (int32_t i = 0; i < img->size; ++i) img->data[i] = uint8_t(7 * i + 3);
    MyImg* copy = LIB(vfvideomskd_CopyImg)(nullptr, img);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->data, img->data);
    EXPECT_EQ(copy->width, c.width);
    EXPECT_EQ(copy->height, c.height);
    EXPECT_EQ(copy->bits, c.bits);
    EXPECT_EQ(copy->channels, c.channels);
    ASSERT_EQ(copy->size, img->size);
    for (int32_t i = 0; i < img->size; ++i) ASSERT_EQ(copy->data[i], uint8_t(7 * i + 3)) << i;
    LIB(vfvideomskd_ReleaseImg)(nullptr, &copy);
    EXPECT_EQ(copy, nullptr);
    LIB(vfvideomskd_ReleaseImg)(nullptr, &img);
    EXPECT_EQ(img, nullptr);
  }
  MyImg* empty = LIB(vfvideomskd_CreateImg)(nullptr, 4, 0, 8, 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0);
  LIB(vfvideomskd_ReleaseImg)(nullptr, &empty);
  const SimpleCase refused[] = {
      {-1, 2, 8, 1, 0}, {2, -1, 8, 1, 0}, {2, 2, 0, 1, 0}, {2, 2, 8, 0, 0},
      {0x10000, 0x10000, 8, 1, 0},  // 4 GiB
      {0x40000000, 0, 8, 4, 0},     // rows of 4 GiB, even with no rows
      {0x20000000, 0, 8, 4, 0},     // 2^31 row bytes: one past the largest i32
  };
  for (const SimpleCase& c : refused) {
    EXPECT_EQ(LIB(vfvideomskd_CreateImg)(nullptr, c.width, c.height, c.bits, c.channels), nullptr) << c.width;
  }
  EXPECT_EQ(LIB(vfvideomskd_CopyImg)(nullptr, nullptr), nullptr);
  MyImg noData{};
  noData.width = noData.height = 2;
  noData.bits = 8;
  noData.channels = 1;
  EXPECT_EQ(LIB(vfvideomskd_CopyImg)(nullptr, &noData), nullptr);
  MyImg* none = nullptr;
  LIB(vfvideomskd_ReleaseImg)(nullptr, &none);
  LIB(vfvideomskd_ReleaseImg)(nullptr, nullptr);

  OwnedImg src(3, 2);
  MyImg copy{};
  MyImg bad = src.img;
  bad.size = -1;
  EXPECT_EQ(LIB(vfvideomskd_CopyImg2)(nullptr, &copy, &bad), VMSK_ERR_BAD_VALUE);
  bad = src.img;
  bad.height = -1;
  EXPECT_EQ(LIB(vfvideomskd_CopyImg2)(nullptr, &copy, &bad), VMSK_ERR_BAD_VALUE);
  bad = src.img;
  bad.data = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_CopyImg2)(nullptr, &copy, &bad), VMSK_ERR_NULL);
  EXPECT_EQ(copy.data, nullptr);
}

TEST(VmskImage, MaskAndBlockRecordsAtTheirLimits) {
  ImgMask m{};
  // The widest mask width, with no rows, and one above it.
  ASSERT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &m, 0x7FFFFFF0, 0), 0);
  EXPECT_EQ(m.lPitch, 0x7FFFFFF0);
  EXPECT_EQ(m.pData, nullptr);
  EXPECT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &m, 0x7FFFFFF1, 0), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &m, 0x7FFFFFF0, 2), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(m.pData, nullptr);

  ASSERT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &m, 5, 2), 0);
  uint8_t* const kept = m.pData;
  m.pData[3] = 77;
  EXPECT_EQ(LIB(vfvideomskd_MskCpy)(nullptr, &m, &m), 0);  // onto itself: untouched
  EXPECT_EQ(m.pData, kept);
  EXPECT_EQ(m.pData[3], 77);
  ImgMask flat{};
  ASSERT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &flat, 5, 0), 0);
  flat.pData = m.pData;  // a source without rows
  ImgMask c{};
  ASSERT_EQ(LIB(vfvideomskd_MskCreate)(nullptr, &c, 3, 3), 0);
  EXPECT_EQ(LIB(vfvideomskd_MskCpy)(nullptr, &flat, &c), 0);
  EXPECT_EQ(c.pData, nullptr);
  EXPECT_EQ(c.lWidth, 5);
  EXPECT_EQ(c.lHeight, 0);
  EXPECT_EQ(c.lPitch, 8);
  ImgMask noData{};
  EXPECT_EQ(LIB(vfvideomskd_MskCpy)(nullptr, &noData, &c), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_MskCpy)(nullptr, &m, nullptr), VMSK_ERR_NULL);
  LIB(vfvideomskd_MskRelease)(nullptr, &m);
  LIB(vfvideomskd_MskRelease)(nullptr, nullptr);

  ImgBlock b{};
  const Rect r{2, 3, 7, 5};
  ASSERT_EQ(LIB(vfvideomskd_BlockCreate)(nullptr, &b, &r), 0);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(b.pitch, 8);
  EXPECT_EQ(b.rect.left, 2);
  EXPECT_EQ(b.rect.top, 3);
  EXPECT_EQ(b.rect.bottom, 5);
  ASSERT_NE(b.data, nullptr);
  b.data[8 * 2 - 1] = 1;
  LIB(vfvideomskd_BlockRelease)(nullptr, &b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.height, 0);
  EXPECT_EQ(b.pitch, 0);
  struct BlockCase {
    Rect rect;
    int32_t rc;
  };
  const BlockCase blocks[] = {
      {{5, 5, 5, 9}, 0},  // no columns
      {{5, 5, 9, 5}, 0},  // no rows
      {{0, 0, 0x3FFFFFFF, 0}, 0},
      {{0, 0, 1, 0x3FFFFFFF}, VMSK_ERR_BAD_VALUE},  // 4 x 2^30 - 4 bytes
      {{0, 0, 0x40000000, 0}, VMSK_ERR_BAD_VALUE},
      {{0, 0, 0, 0x40000000}, VMSK_ERR_BAD_VALUE},
      {{0, 0, 0x3FFFFFFF, 2}, VMSK_ERR_BAD_VALUE},  // 2^31 bytes
  };
  for (const BlockCase& c : blocks) {
    ImgBlock e{};
    e.data = reinterpret_cast<uint8_t*>(&e);
    EXPECT_EQ(LIB(vfvideomskd_BlockCreate)(nullptr, &e, &c.rect), c.rc) << c.rect.right << "x" << c.rect.bottom;
    if (c.rc == 0) {
      EXPECT_EQ(e.data, nullptr);
    }
  }
  EXPECT_EQ(LIB(vfvideomskd_BlockCreate)(nullptr, nullptr, &r), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_BlockCreate)(nullptr, &b, nullptr), VMSK_ERR_NULL);
}

TEST(VmskImage, FaceinfoCopyCarriesAnglesAndPointCounts) {
  Rect faces[2] = {{0, 0, 10, 10}, {5, 5, 20, 20}};
  int32_t angles[2] = {90, 270};
  Point pts[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  // A list with points but no count, and one with a count but no points, both come out empty.
  FeaturePts lists[2] = {{pts, 0}, {pts + 1, 3}};
  FaceInfo src{faces, angles, lists, 2}, dst{};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, &dst), 0);
  EXPECT_EQ(dst.lFaceNumber, 2);
  EXPECT_NE(dst.plAngle, angles);
  EXPECT_EQ(dst.plAngle[0], 90);
  EXPECT_EQ(dst.plAngle[1], 270);
  EXPECT_EQ(dst.prtFace[0].right, 10);
  ASSERT_NE(dst.psFeature, nullptr);
  EXPECT_EQ(dst.psFeature[0].pptPoint, nullptr);
  EXPECT_EQ(dst.psFeature[0].lPtsNum, 0);
  ASSERT_NE(dst.psFeature[1].pptPoint, nullptr);
  EXPECT_NE(dst.psFeature[1].pptPoint, pts + 1);
  EXPECT_EQ(dst.psFeature[1].lPtsNum, 3);
  EXPECT_EQ(dst.psFeature[1].pptPoint[0].x, 2);
  EXPECT_EQ(dst.psFeature[1].pptPoint[2].y, 4);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  EXPECT_EQ(dst.psFeature, nullptr);
  EXPECT_EQ(dst.prtFace, nullptr);
  EXPECT_EQ(dst.plAngle, nullptr);
  // A list of a single point is a positive count: copied like any other.
  lists[1].lPtsNum = 1;
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, &dst), 0);
  EXPECT_EQ(dst.psFeature[1].lPtsNum, 1);
  ASSERT_NE(dst.psFeature[1].pptPoint, nullptr);
  EXPECT_EQ(dst.psFeature[1].pptPoint[0].y, 2);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  lists[1].pptPoint = nullptr;
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, &dst), 0);
  EXPECT_EQ(dst.psFeature[1].lPtsNum, 0);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  // A single face is copied too; no rectangles is its own code.
  src.lFaceNumber = 1;
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, &dst), 0);
  EXPECT_EQ(dst.lFaceNumber, 1);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  src.prtFace = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, &dst), VMSK_ERR_NO_RECT);
  EXPECT_EQ(dst.lFaceNumber, 0);
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, nullptr, &dst), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoCpy)(nullptr, &src, nullptr), VMSK_ERR_NULL);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, nullptr);
}

TEST(VmskImage, ViewsMapTheFieldsAndNullGivesZeros) {
  uint8_t pixels[24] = {};
  ImgMask m{};
  m.pData = pixels;
  m.lPitch = 8;
  m.lWidth = 7;
  m.lHeight = 3;
  MyImg img;
  memset(&img, 0x5A, sizeof(img));
  ASSERT_EQ(LIB(vfvideomskd_MaskToMyImg)(&img, &m), &img);
  EXPECT_EQ(img.width, 7);
  EXPECT_EQ(img.height, 3);
  EXPECT_EQ(img.rowBytes, 8);
  EXPECT_EQ(img.size, 24);
  EXPECT_EQ(img.channels, 1);
  EXPECT_EQ(img.bits, 8);
  EXPECT_EQ(img.data, pixels);
  EXPECT_EQ(img.rows, nullptr);
  MyImg same;
  memset(&same, 0x5A, sizeof(same));
  ASSERT_EQ(LIB(vfvideomskd_MyMaskToMyImg)(&same, &m), &same);
  EXPECT_EQ(memcmp(&same, &img, sizeof(img)), 0);
  ASSERT_EQ(LIB(vfvideomskd_MaskToMyImg)(&same, nullptr), &same);
  EXPECT_EQ(same.width | same.height | same.rowBytes | same.size | same.channels | same.bits, 0);
  EXPECT_EQ(same.data, nullptr);
  EXPECT_EQ(LIB(vfvideomskd_MaskToMyImg)(nullptr, &m), nullptr);

  OwnedImg src(5, 2);
  ImgMask back;
  memset(&back, 0x5A, sizeof(back));
  ASSERT_EQ(LIB(vfvideomskd_MyImgToMask)(&back, src.get()), &back);
  EXPECT_EQ(back.pData, src.img.data);
  EXPECT_EQ(back.lPitch, 8);
  EXPECT_EQ(back.lWidth, 5);
  EXPECT_EQ(back.lHeight, 2);
  EXPECT_EQ(back.rcMask.left | back.rcMask.top | back.rcMask.right | back.rcMask.bottom, 0);
  ImgMask plain{};
  ASSERT_EQ(LIB(vfvideomskd_MyImgToMyMask)(&plain, src.get()), &plain);
  EXPECT_EQ(plain.pData, src.img.data);
  EXPECT_EQ(plain.lPitch, 8);
  EXPECT_EQ(plain.lWidth, 5);
  EXPECT_EQ(plain.lHeight, 2);
  ImgMask tran{};
  LIB(vfvideomskd_TranToMyMask)(&tran, src.get());
  EXPECT_EQ(tran.pData, src.img.data);
  EXPECT_EQ(tran.lPitch, 8);
  EXPECT_EQ(tran.lWidth, 5);
  EXPECT_EQ(tran.lHeight, 2);
  ASSERT_EQ(LIB(vfvideomskd_MyImgToMyMask)(&plain, nullptr), &plain);
  EXPECT_EQ(plain.pData, nullptr);
  EXPECT_EQ(plain.lPitch | plain.lWidth | plain.lHeight, 0);
  EXPECT_EQ(LIB(vfvideomskd_MyImgToMask)(nullptr, src.get()), nullptr);
  EXPECT_EQ(LIB(vfvideomskd_MyImgToMyMask)(nullptr, src.get()), nullptr);
}

// Narrowing keeps the low 8 bits; the threshold is strict (a sample equal to it
// is left alone); differing sizes write nothing.
TEST(VmskImage, NarrowingAndThresholdBoundary) {
  OwnedImg ints(3, 2, 32), bytes(3, 2);
  const int32_t values[6] = {0, 255, 256, 300, -1, 0x12345678};
  for (int i = 0; i < 6; ++i) ints.at32(i % 3, i / 3) = values[i];
  LIB(vfvideomskd_I32to_U1)(ints.get(), bytes.get());
  const uint8_t low[6] = {0, 255, 0, 44, 255, 0x78};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes.at(i % 3, i / 3), low[i]) << i;
  OwnedImg shorter(3, 1);
  shorter.at(0, 0) = 9;
  LIB(vfvideomskd_I32to_U1)(ints.get(), shorter.get());
  EXPECT_EQ(shorter.at(0, 0), 9);

  OwnedImg grey(3, 1), out(3, 1, 32);
  grey.at(0, 0) = 119, grey.at(1, 0) = 120, grey.at(2, 0) = 121;
  LIB(U1to_I32_Thres)(grey.get(), out.get(), 120);
  EXPECT_EQ(out.at32(0, 0), 0);
  EXPECT_EQ(out.at32(1, 0), 0);
  EXPECT_EQ(out.at32(2, 0), 255);
  // Only the row's own pixels are read: the padding byte after a row, above
  // the threshold, does not reach the next row of the packed 32-bit image.
  OwnedImg padded(3, 2), packed(3, 2, 32);
  padded.at(3, 0) = 200;
  LIB(U1to_I32_Thres)(padded.get(), packed.get(), 120);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(packed.at32(i % 3, i / 3), 0) << i;
  // A byte image of 0 channels is read as one channel, by both widenings.
  OwnedImg none(4, 1), wide(4, 1, 32), thres(4, 1, 32);
  for (int x = 0; x < 4; ++x) none.at(x, 0) = static_cast<uint8_t>(100 + 10 * x);
  none.img.channels = 0;
  LIB(vfvideomskd_U1to_I32)(none.get(), wide.get());
  LIB(U1to_I32_Thres)(none.get(), thres.get(), 115);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(wide.at32(x, 0), 100 + 10 * x) << x;
    EXPECT_EQ(thres.at32(x, 0), x >= 2 ? 255 : 0) << x;
  }
  OwnedImg wrongBits(3, 1, 8), wrongOut(3, 1, 8);
  wrongOut.at(0, 0) = 4;
  LIB(U1to_I32_Thres)(grey.get(), wrongOut.get(), 0);  // not a 32-bit image: nothing
  EXPECT_EQ(wrongOut.at(0, 0), 4);
}

TEST(VmskMaskRecord, CopyCreateAndValidRectCases) {
  ImgMask a{}, b{};
  a.rcMask = Rect{1, 2, 3, 4};
  ASSERT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &a, 6, 3), 0);
  EXPECT_EQ(a.lWidth, 6);
  EXPECT_EQ(a.lHeight, 3);
  EXPECT_EQ(a.rcMask.left | a.rcMask.top | a.rcMask.right | a.rcMask.bottom, 0);
  EXPECT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &b, 6, 0), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &b, 0x7FFFFFF1, 1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, &b, 0x7FFFFFF0, 2), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(b.pData, nullptr);
  EXPECT_EQ(LIB(vfvideomskd_MaskCreate)(nullptr, nullptr, 6, 3), VMSK_ERR_NULL);
  for (int i = 0; i < 24; ++i) a.pData[i] = uint8_t(i);
  a.rcMask = Rect{10, 20, 16, 23};
  // Into a packed destination, row by row with each pitch, with the rectangle.
  OwnedMask dst(6, 3, 0xEE);
  EXPECT_EQ(LIB(vfvideomskd_MaskCpy)(&a, &dst.m), 0);
  EXPECT_EQ(dst.bytes[5], 5);
  EXPECT_EQ(dst.bytes[6], 8);
  EXPECT_EQ(dst.bytes[17], 21);
  EXPECT_EQ(dst.m.rcMask.left, 10);
  EXPECT_EQ(dst.m.rcMask.bottom, 23);
  OwnedMask narrow(5, 3), shorter(6, 2);
  EXPECT_EQ(LIB(vfvideomskd_MaskCpy)(&a, &narrow.m), VMSK_ERR_MASK_SIZE);
  EXPECT_EQ(LIB(vfvideomskd_MaskCpy)(&a, &shorter.m), VMSK_ERR_MASK_SIZE);
  EXPECT_EQ(LIB(vfvideomskd_MaskCpy)(nullptr, &a), VMSK_ERR_NULL);
  // Onto itself or onto a record sharing its pixels: nothing moves, not even the rectangle.
  EXPECT_EQ(LIB(vfvideomskd_MaskCpy)(&a, &a), 0);
  EXPECT_EQ(a.rcMask.left, 10);
  ImgMask alias = a;
  alias.rcMask = Rect{0, 0, 6, 3};
  EXPECT_EQ(LIB(vfvideomskd_MaskCpy)(&a, &alias), 0);
  EXPECT_EQ(alias.rcMask.left, 0);

  // Centre: a pixel equal to the threshold counts; means truncate. The row
  // padding and the row below the mask hold 255 and are never counted.
  std::vector<uint8_t> cbuf(8 * 4, 255);
  ImgMask cm{};
  cm.pData = cbuf.data();
  cm.lPitch = 8;
  cm.lWidth = 6;
  cm.lHeight = 3;
  LIB(vfvideomskd_MaskSet)(&cm, 0);
  cbuf[0] = 128;
  cbuf[8 + 1] = 128;
  cbuf[8 + 5] = 127;
  MaskCentre c = LIB(vfvideomskd_MaskCenter)(&cm, 128);
  EXPECT_EQ(c.lRow, 0);  // (0 + 1) / 2
  EXPECT_EQ(c.lCol, 0);  // (0 + 1) / 2
  cbuf[2 * 8 + 5] = 200;
  c = LIB(vfvideomskd_MaskCenter)(&cm, 128);
  EXPECT_EQ(c.lRow, 1);  // (0 + 1 + 2) / 3
  EXPECT_EQ(c.lCol, 2);  // (0 + 1 + 5) / 3
  c = LIB(vfvideomskd_MaskCenter)(&cm, 0);  // every pixel: 18 of them
  EXPECT_EQ(c.lRow, 1);  // 6 * (0 + 1 + 2) / 18
  EXPECT_EQ(c.lCol, 2);  // 3 * 15 / 18
  cm.pData = nullptr;
  c = LIB(vfvideomskd_MaskCenter)(&cm, 0);
  EXPECT_EQ(c.lRow | c.lCol, 0);
  LIB(vfvideomskd_MaskSet)(&a, 0);
  a.pData[2] = 50;
  a.pData[a.lPitch + 1] = 128;
  a.pData[a.lPitch + 5] = 127;
  for (int y = 0; y < 3; ++y) a.pData[y * a.lPitch + 6] = a.pData[y * a.lPitch + 7] = 99;  // padding

  // Offset: the working record's empty rectangle is copied over; a move as
  // large as the height clears everything.
  a.rcMask = Rect{10, 20, 16, 23};
  ASSERT_EQ(LIB(vfvideomskd_MaskOffset)(nullptr, &a, -1, 1), 0);
  EXPECT_EQ(a.rcMask.left | a.rcMask.top | a.rcMask.right | a.rcMask.bottom, 0);
  EXPECT_EQ(a.pData[a.lPitch + 0], 0);       // from (1, 0), which was 0
  EXPECT_EQ(a.pData[a.lPitch + 1], 50);      // from (2, 0)
  EXPECT_EQ(a.pData[a.lPitch + 5], 0);       // from (6, 0): the padding is outside
  EXPECT_EQ(a.pData[2 * a.lPitch + 0], 128);  // from (1, 1)
  EXPECT_EQ(a.pData[2 * a.lPitch + 4], 127);  // from (5, 1)
  EXPECT_EQ(a.pData[2 * a.lPitch + 5], 0);   // from (6, 1)
  EXPECT_EQ(a.pData[0], 0);                  // from row -1
  // The row below the mask is never read.
  std::vector<uint8_t> obuf(8 * 4, 0);
  for (int x = 0; x < 8; ++x) obuf[size_t(3 * 8 + x)] = 77;
  ImgMask om{obuf.data(), 8, 6, 3, {0, 0, 6, 3}};
  ASSERT_EQ(LIB(vfvideomskd_MaskOffset)(nullptr, &om, 0, -1), 0);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(obuf[size_t(2 * 8 + x)], 0) << x;
  ASSERT_EQ(LIB(vfvideomskd_MaskOffset)(nullptr, &a, 0, 3), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(a.pData[y * a.lPitch + x], 0) << x << "," << y;
  LIB(vfvideomskd_MaskRelease)(nullptr, &a);

  struct ValidCase {
    std::vector<Point> pixels;
    Rect want;
  };
  // 6 x 4 on a background of 7 at (100, 50); the row padding differs but is never read.
  const ValidCase cases[] = {
      {{{2, 3}}, {102, 53, 103, 54}},                       // only the bottom row
      {{{4, 0}}, {104, 50, 105, 51}},                       // only the top row
      {{{3, 0}, {1, 2}, {5, 3}}, {101, 50, 106, 54}},       // wider rows further down
      {{{0, 1}, {5, 1}, {2, 2}}, {100, 51, 106, 53}},       // both edges in the first row
      {{{3, 1}, {0, 2}, {5, 2}, {2, 3}}, {100, 51, 106, 54}},
      {{}, {106, 54, 101, 54}},                             // nothing: empty and inverted
  };
  for (const ValidCase& vc : cases) {
    OwnedMask v(6, 4, 7, 8);
    v.m.rcMask = Rect{100, 50, 106, 54};
    for (int y = 0; y < 4; ++y) v.bytes[size_t(y * 8 + 6)] = v.bytes[size_t(y * 8 + 7)] = 0;  // padding
    for (const Point& p : vc.pixels) v.bytes[size_t(p.y * 8 + p.x)] = 0;
    const Rect r = LIB(vfvideomskd_MaskValidRect)(&v.m, 7);
    EXPECT_EQ(r.left, vc.want.left) << vc.pixels.size();
    EXPECT_EQ(r.top, vc.want.top) << vc.pixels.size();
    EXPECT_EQ(r.right, vc.want.right) << vc.pixels.size();
    EXPECT_EQ(r.bottom, vc.want.bottom) << vc.pixels.size();
  }
  OwnedMask v(6, 4, 7);
  v.m.rcMask = Rect{0, 0, 6, 5};  // taller than the mask: nothing read
  const Rect none = LIB(vfvideomskd_MaskValidRect)(&v.m, 0);
  EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
  // A null mask, or one without data, gives the empty rectangle.
  const Rect noMask = LIB(vfvideomskd_MaskValidRect)(nullptr, 0);
  EXPECT_EQ(noMask.left | noMask.top | noMask.right | noMask.bottom, 0);
  OwnedMask bare(6, 4, 7);
  bare.m.pData = nullptr;
  const Rect noData = LIB(vfvideomskd_MaskValidRect)(&bare.m, 0);
  EXPECT_EQ(noData.left | noData.top | noData.right | noData.bottom, 0);
}

// A fixed pool: after a copy and its release the pool is whole again (every
// list freed), and a pool too small for a record reports -201.
struct Pool {
  std::vector<uint8_t> buf;
  MMemMgr mgr;
  uint32_t whole;
  explicit Pool(uint32_t bytes) : buf(bytes), mgr(MMemMgrCreate(buf.data(), bytes)), whole(GetMaxAllocMemSize(mgr)) {}
  bool Whole() const { return GetMaxAllocMemSize(mgr) == whole; }
};

TEST(VmskImage, ReleasesReturnEveryBlockAndSmallPoolsFail) {
  Pool pool(1 << 16);
  ASSERT_NE(pool.mgr, nullptr);
  Rect faces[2] = {{0, 0, 10, 10}, {5, 5, 20, 20}};
  Point pts[6] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
  FeaturePts lists[2] = {{pts, 4}, {pts + 4, 2}};
  FaceInfo src{faces, nullptr, lists, 2}, dst{};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoCpy)(pool.mgr, &src, &dst), 0);
  EXPECT_FALSE(pool.Whole());
  LIB(vfvideomskd_FaceinfoRelease)(pool.mgr, &dst);
  EXPECT_TRUE(pool.Whole());
  InteriorImg img{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(pool.mgr, &img, VMSK_I420, 16, 8), 0);
  LIB(vfvideomskd_ImgRelease)(pool.mgr, &img);
  EXPECT_TRUE(pool.Whole());
  MyImg* simple = LIB(vfvideomskd_CreateImg)(pool.mgr, 16, 8, 8, 3);
  ASSERT_NE(simple, nullptr);
  MyImg deep{};
  ASSERT_EQ(LIB(vfvideomskd_CopyImg2)(pool.mgr, &deep, simple), 0);
  MMemFree(pool.mgr, deep.data);
  MMemFree(pool.mgr, deep.rows);
  LIB(vfvideomskd_ReleaseImg)(pool.mgr, &simple);
  EXPECT_TRUE(pool.Whole());
  // A deep copy that fails for want of memory gives back what it took: over a
  // range of pool sizes some fit neither buffer, some the data but not the row
  // table, some both.
  {
    OwnedImg rowsSrc(20, 10);
    int failed = 0, copied = 0;
    for (uint32_t bytes = 64; bytes <= 1024; bytes += 8) {
      SCOPED_TRACE(bytes);
      Pool small(bytes);
      ASSERT_NE(small.mgr, nullptr);
      MyImg out{};
      const int32_t rc = LIB(vfvideomskd_CopyImg2)(small.mgr, &out, rowsSrc.get());
      if (rc == 0) {
        ++copied;
        MMemFree(small.mgr, out.data);
        MMemFree(small.mgr, out.rows);
      } else {
        ++failed;
        EXPECT_EQ(rc, VMSK_ERR_NO_MEMORY);
        EXPECT_EQ(out.data, nullptr);
      }
      EXPECT_TRUE(small.Whole());
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(copied, 0);
  }
  // Images without rows still get their buffers (a pool gives nothing for 0 bytes).
  MyImg* noRows = LIB(vfvideomskd_CreateImg)(pool.mgr, 4, 0, 8, 1);
  ASSERT_NE(noRows, nullptr);
  ASSERT_EQ(LIB(vfvideomskd_CopyImg2)(pool.mgr, &deep, noRows), 0);
  EXPECT_NE(deep.data, nullptr);
  EXPECT_NE(deep.rows, nullptr);
  MMemFree(pool.mgr, deep.data);
  MMemFree(pool.mgr, deep.rows);
  LIB(vfvideomskd_ReleaseImg)(pool.mgr, &noRows);
  EXPECT_TRUE(pool.Whole());
  ImgMask m{};
  ASSERT_EQ(LIB(vfvideomskd_MaskCreate)(pool.mgr, &m, 9, 9), 0);
  m.pData[0] = 1;
  ASSERT_EQ(LIB(vfvideomskd_MaskOffset)(pool.mgr, &m, 1, 1), 0);
  EXPECT_EQ(m.pData[m.lPitch + 1], 1);
  LIB(vfvideomskd_MaskRelease)(pool.mgr, &m);
  EXPECT_TRUE(pool.Whole());

  Pool tiny(256);
  ASSERT_NE(tiny.mgr, nullptr);
  InteriorImg big{};
  EXPECT_EQ(LIB(vfvideomskd_ImgCreate)(tiny.mgr, &big, VMSK_BGR, 64, 64), VMSK_ERR_NO_MEMORY);
  EXPECT_EQ(big.ppu8Plane[0], nullptr);
  EXPECT_EQ(LIB(vfvideomskd_CreateImg)(tiny.mgr, 64, 64, 8, 1), nullptr);
  EXPECT_TRUE(tiny.Whole());
  ImgMask mk{};
  EXPECT_EQ(LIB(vfvideomskd_MskCreate)(tiny.mgr, &mk, 64, 64), VMSK_ERR_NO_MEMORY);
  EXPECT_EQ(LIB(vfvideomskd_MaskCreate)(tiny.mgr, &mk, 64, 64), VMSK_ERR_NO_MEMORY);
  EXPECT_EQ(mk.pData, nullptr);
  ImgBlock blk{};
  const Rect wide{0, 0, 64, 64};
  EXPECT_EQ(LIB(vfvideomskd_BlockCreate)(tiny.mgr, &blk, &wide), VMSK_ERR_NO_MEMORY);
  ImgMask small{};
  ASSERT_EQ(LIB(vfvideomskd_MaskCreate)(tiny.mgr, &small, 8, 16), 0);  // 128 bytes fit once
  EXPECT_EQ(LIB(vfvideomskd_MaskOffset)(tiny.mgr, &small, 1, 1), VMSK_ERR_NO_MEMORY);
  LIB(vfvideomskd_MaskRelease)(tiny.mgr, &small);
  EXPECT_TRUE(tiny.Whole());
}

}  // namespace

namespace {

// Masks are read and written within their width: the row padding (0x5A here) stays.
TEST(VmskMaskOps, ThresholdUnionAreaAndBoundsStayInsideTheWidth) {
  std::vector<uint8_t> px = {0, 127, 128, 0x5A, 255, 1, 200, 0x5A};
  ImgMask m{px.data(), 4, 3, 2, {}};
  ASSERT_EQ(LIB(vfvideomskd_Thres_Msk)(&m, 127), 0);
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 255, 0x5A, 255, 0, 255, 0x5A}));
  // ... and within their height: a one-row mask over two rows leaves the second.
  std::vector<uint8_t> tworows = {200, 9, 0x5A, 0x5A, 200, 9, 0x5A, 0x5A};
  ImgMask top{tworows.data(), 4, 2, 1, {}};
  ASSERT_EQ(LIB(vfvideomskd_Thres_Msk)(&top, 127), 0);
  EXPECT_EQ(tworows, (std::vector<uint8_t>{255, 0, 0x5A, 0x5A, 200, 9, 0x5A, 0x5A}));
  std::vector<uint8_t> low = {0, 1, 0x5A, 0x5A};
  ImgMask lm{low.data(), 2, 2, 2, {}};
  ASSERT_EQ(LIB(vfvideomskd_Thres_Msk)(&lm, -1), 0);  // nothing is at or below -1
  EXPECT_EQ(low, (std::vector<uint8_t>{255, 255, 255, 255}));
  ASSERT_EQ(LIB(vfvideomskd_Thres_Msk)(&lm, 255), 0);
  EXPECT_EQ(low, (std::vector<uint8_t>{0, 0, 0, 0}));
  // An empty mask (no columns or no rows) is not a null one: nothing to do.
  ImgMask noColumns{low.data(), 2, 0, 2, {}}, noRows{low.data(), 2, 2, 0, {}};
  EXPECT_EQ(LIB(vfvideomskd_Thres_Msk)(&noColumns, 1), 0);
  EXPECT_EQ(LIB(vfvideomskd_Thres_Msk)(&noRows, 1), 0);
  EXPECT_EQ(low, (std::vector<uint8_t>{0, 0, 0, 0}));
  ImgMask narrowPitch{px.data(), 2, 3, 2, {}}, negative{px.data(), 4, -1, 2, {}};
  EXPECT_EQ(LIB(vfvideomskd_Thres_Msk)(&narrowPitch, 1), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Thres_Msk)(&negative, 1), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Thres_Msk)(nullptr, 1), VMSK_ERR_NULL);

  // Union: the larger non-zero value, pixel by pixel.
  std::vector<uint8_t> s = {0, 3, 5, 9, 0x77, 200, 0, 1, 0, 0x77};
  std::vector<uint8_t> d = {5, 5, 5, 5, 0, 5, 5, 0};
  ImgMask sm{s.data(), 5, 4, 2, {}}, dm{d.data(), 4, 4, 2, {}};
  ASSERT_EQ(LIB(vfvideomskd_UnionMask)(&sm, &dm), 0);
  EXPECT_EQ(d, (std::vector<uint8_t>{5, 5, 5, 9, 200, 5, 5, 0}));
  ImgMask shorter{d.data(), 4, 4, 1, {}};
  EXPECT_EQ(LIB(vfvideomskd_UnionMask)(&sm, &shorter), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_UnionMask)(nullptr, &dm), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_UnionMask)(&sm, nullptr), VMSK_ERR_NULL);
  // Only the width x height pixels take part: the source's row padding and the
  // row after its last one (high values) leave the destination's bytes beyond
  // its own pixels as they were.
  std::vector<uint8_t> sp = {1, 1, 250, 250, 1, 1, 250, 250, 250, 250, 250, 250};
  std::vector<uint8_t> dp = {0, 0, 7, 7, 0, 0, 7, 7, 7, 7, 7, 7};
  ImgMask spm{sp.data(), 4, 2, 2, {}}, dpm{dp.data(), 4, 2, 2, {}};
  ASSERT_EQ(LIB(vfvideomskd_UnionMask)(&spm, &dpm), 0);
  EXPECT_EQ(dp, (std::vector<uint8_t>{1, 1, 7, 7, 1, 1, 7, 7, 7, 7, 7, 7}));

  // Area: pixels equal to the value, padding not counted.
  vmsktest::OwnedImg img(3, 2, 8, 1, 4);  // 3 wide, row bytes 8
  for (uint8_t& b : img.bytes) b = 9;
  img.at(1, 1) = 4;
  EXPECT_EQ(LIB(vfvideomskd_GetMskArear)(img.get(), 9), 5);
  EXPECT_EQ(LIB(vfvideomskd_GetMskArear)(img.get(), 4), 1);
  EXPECT_EQ(LIB(vfvideomskd_GetMskArear)(img.get(), 0), 0);
  MyImg shortRows = img.img;
  shortRows.rowBytes = 2;  // rows shorter than the width: not read
  EXPECT_EQ(LIB(vfvideomskd_GetMskArear)(&shortRows, 9), 0);
  EXPECT_EQ(LIB(vfvideomskd_GetMskArear)(nullptr, 0), 0);

  // Bounds: smallest and largest x and y of the matching pixels, inclusive.
  std::vector<uint8_t> b(8 * 4, 0);
  for (int y = 0; y < 4; ++y) b[size_t(8 * y + 7)] = 3;  // padding column
  b[8 * 1 + 2] = 3, b[8 * 0 + 5] = 3, b[8 * 3 + 1] = 3;
  ImgMask bm{b.data(), 8, 7, 3, {}};  // rows 0 .. 2 only
  Rect r{};
  ASSERT_EQ(LIB(vfvideomskd_MskBound)(&bm, 3, &r), 0);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{2, 0, 5, 1}));
  bm.lHeight = 4;
  ASSERT_EQ(LIB(vfvideomskd_MskBound)(&bm, 3, &r), 0);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{1, 0, 5, 3}));
  ASSERT_EQ(LIB(vfvideomskd_MskBound)(&bm, 8, &r), 0);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(LIB(vfvideomskd_MskBound)(&bm, 3, nullptr), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_MskBound)(nullptr, 3, &r), VMSK_ERR_NULL);
}

TEST(VmskMaskOps, AbstractRemovesTheCommon255Region) {
  vmsktest::OwnedImg a(4, 2), b(4, 2);
  const uint8_t av[8] = {255, 255, 0, 128, 255, 254, 255, 255};
  const uint8_t bv[8] = {255, 0, 255, 255, 254, 255, 255, 0};
  for (int i = 0; i < 8; ++i) a.at(i % 4, i / 4) = av[i], b.at(i % 4, i / 4) = bv[i];
  MyImg* out = LIB(vfvideomskd_MskAbstract)(nullptr, a.get(), b.get());
  ASSERT_NE(out, nullptr);
  const uint8_t want[8] = {0, 255, 0, 128, 255, 254, 0, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out->data[(i / 4) * out->rowBytes + i % 4], want[i]) << i;
  EXPECT_EQ(a.at(0, 0), 255);  // a itself is left as it was
  LIB(vfvideomskd_ReleaseImg)(nullptr, &out);
  // Only pixels change: the copied row padding stays, 255 in both here.
  vmsktest::OwnedImg pa(3, 1), pb(3, 1);
  for (uint8_t& v : pa.bytes) v = 255;
  for (uint8_t& v : pb.bytes) v = 255;
  out = LIB(vfvideomskd_MskAbstract)(nullptr, pa.get(), pb.get());
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->rowBytes, 4);
  EXPECT_EQ(out->data[0], 0);
  EXPECT_EQ(out->data[2], 0);
  EXPECT_EQ(out->data[3], 255);
  LIB(vfvideomskd_ReleaseImg)(nullptr, &out);
  vmsktest::OwnedImg other(4, 3), narrower(3, 2);
  EXPECT_EQ(LIB(vfvideomskd_MskAbstract)(nullptr, a.get(), other.get()), nullptr);
  EXPECT_EQ(LIB(vfvideomskd_MskAbstract)(nullptr, a.get(), narrower.get()), nullptr);
  MyImg shortRows = a.img;
  shortRows.rowBytes = 2;
  EXPECT_EQ(LIB(vfvideomskd_MskAbstract)(nullptr, a.get(), &shortRows), nullptr);
  EXPECT_EQ(LIB(vfvideomskd_MskAbstract)(nullptr, &shortRows, b.get()), nullptr);
  EXPECT_EQ(LIB(vfvideomskd_MskAbstract)(nullptr, nullptr, a.get()), nullptr);
}

TEST(VmskMaskOps, TransformRectShiftsScalesAndClampsEachEdge) {
  struct Case {
    Rect in;
    int32_t x0, y0, scale;
    Rect want;
  };
  const Case cases[] = {
      {{40, 50, 71, 81}, 10, 20, 3, {10, 10, 20, 20}},   // truncating quotients
      {{500, 500, 500, 500}, 0, 0, 1, {99, 49, 100, 50}},  // each edge's own upper clamp
      {{-10, -10, -1, -1}, 0, 0, 1, {0, 0, 0, 0}},
      {{99, 49, 100, 50}, 0, 0, 1, {99, 49, 100, 50}},  // on the bounds
      {{12, 7, 30, 9}, 2, -3, 2, {5, 5, 14, 6}},
  };
  for (const Case& c : cases) {
    Rect out{};
    ASSERT_EQ(LIB(vfvideomskd_TransformRect)(&c.in, &out, 100, 50, c.x0, c.y0, c.scale), 0);
    EXPECT_EQ((std::vector<int>{out.left, out.top, out.right, out.bottom}),
              (std::vector<int>{c.want.left, c.want.top, c.want.right, c.want.bottom}))
        << c.in.left << "," << c.in.top;
  }
  Rect out{};
  EXPECT_EQ(LIB(vfvideomskd_TransformRect)(&cases[0].in, &out, 100, 50, 0, 0, 0), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_TransformRect)(&cases[0].in, nullptr, 100, 50, 0, 0, 1), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_TransformRect)(nullptr, &out, 100, 50, 0, 0, 1), VMSK_ERR_NULL);
}

// An 8 x 4 NV12 frame: luma 10 y + x, chroma pair bytes 100 + 10 y + x.
struct BlockFrame {
  std::vector<uint8_t> luma = std::vector<uint8_t>(8 * 4), chroma = std::vector<uint8_t>(8 * 2);
  InteriorImg img{};
  BlockFrame() {
    for (int i = 0; i < 32; ++i) luma[size_t(i)] = uint8_t(10 * (i / 8) + i % 8);
    for (int i = 0; i < 16; ++i) chroma[size_t(i)] = uint8_t(100 + 10 * (i / 8) + i % 8);
    img.u32PixelFormat = VMSK_NV12;
    img.i32Width = 8;
    img.i32Height = 4;
    img.ppu8Plane[0] = luma.data(), img.ppu8Plane[1] = chroma.data();
    img.pi32Pitch[0] = img.pi32Pitch[1] = 8;
  }
};

TEST(VmskMaskOps, UpdateBlockReadsAndWritesEachChannel) {
  BlockFrame f;
  std::vector<uint8_t> data(4 * 2, 0xEE);
  ImgBlock lumaBlock{3, 2, 4, data.data(), {2, 1, 5, 3}};
  ASSERT_EQ(LIB(vfvideomskd_UpdateBlock)(&f.img, &lumaBlock, 0, 1), 0);
  EXPECT_EQ(data, (std::vector<uint8_t>{12, 13, 14, 0xEE, 22, 23, 24, 0xEE}));
  ImgBlock v{2, 2, 4, data.data(), {1, 0, 3, 2}};
  ASSERT_EQ(LIB(vfvideomskd_UpdateBlock)(&f.img, &v, 2, 1), 0);  // second byte of pairs 1 and 2
  EXPECT_EQ(data, (std::vector<uint8_t>{103, 105, 14, 0xEE, 113, 115, 24, 0xEE}));
  ASSERT_EQ(LIB(vfvideomskd_UpdateBlock)(&f.img, &v, 1, 1), 0);  // first byte
  EXPECT_EQ(data, (std::vector<uint8_t>{102, 104, 14, 0xEE, 112, 114, 24, 0xEE}));
  // Writing back: the block's bytes land on the first bytes of the pairs, and on luma.
  data = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(LIB(vfvideomskd_UpdateBlock)(&f.img, &v, 1, 0), 0);
  EXPECT_EQ(f.chroma, (std::vector<uint8_t>{100, 101, 1, 103, 2, 105, 106, 107, 110, 111, 5, 113, 6, 115, 116, 117}));
  ImgBlock corner{1, 1, 4, data.data(), {7, 3, 8, 4}};  // the last luma pixel: right = W, bottom = H
  ASSERT_EQ(LIB(vfvideomskd_UpdateBlock)(&f.img, &corner, 0, 0), 0);
  EXPECT_EQ(f.luma[31], 1);
  EXPECT_EQ(f.luma[30], 36);
  // A one-row block writes one row: the frame row under it is left alone.
  std::vector<uint8_t> twoRows = {7, 7, 7, 0, 0x55, 0x55, 0x55, 0};
  ImgBlock oneRow{3, 1, 4, twoRows.data(), {0, 1, 3, 2}};
  ASSERT_EQ(LIB(vfvideomskd_UpdateBlock)(&f.img, &oneRow, 0, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(f.luma.begin() + 8, f.luma.begin() + 11), (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_EQ(std::vector<uint8_t>(f.luma.begin() + 16, f.luma.begin() + 19), (std::vector<uint8_t>{20, 21, 22}));

  // Rectangles the channel's plane does not hold, or that disagree with the block's size.
  struct Bad {
    ImgBlock block;
    int32_t channel, rc;
  };
  const Bad bad[] = {
      {{1, 1, 4, data.data(), {8, 0, 9, 1}}, 0, VMSK_ERR_EMPTY_REGION},   // left = W
      {{0, 1, 4, data.data(), {8, 0, 8, 1}}, 0, VMSK_ERR_EMPTY_REGION},   // left = right = W: no column
      {{1, 1, 4, data.data(), {0, 4, 1, 5}}, 0, VMSK_ERR_EMPTY_REGION},   // top = H
      {{1, 1, 4, data.data(), {-1, 0, 0, 1}}, 0, VMSK_ERR_EMPTY_REGION},  // left < 0
      {{1, 1, 4, data.data(), {0, -1, 1, 0}}, 0, VMSK_ERR_EMPTY_REGION},  // top < 0
      {{2, 1, 4, data.data(), {3, 0, 5, 1}}, 1, VMSK_ERR_EMPTY_REGION},   // right past W / 2
      {{1, 2, 4, data.data(), {0, 1, 1, 3}}, 2, VMSK_ERR_EMPTY_REGION},   // bottom past H / 2
      {{2, 1, 4, data.data(), {0, 0, 1, 1}}, 0, VMSK_ERR_EMPTY_REGION},   // width is not right - left
      {{1, 2, 4, data.data(), {0, 0, 1, 1}}, 0, VMSK_ERR_EMPTY_REGION},   // height is not bottom - top
      {{1, 1, 4, nullptr, {0, 0, 1, 1}}, 0, VMSK_ERR_NULL},
      {{2, 1, 1, data.data(), {0, 0, 2, 1}}, 0, VMSK_ERR_NULL},  // pitch below the width
      {{1, 0, 4, nullptr, {0, 1, 1, 1}}, 0, 0},                  // no rows: nothing to do
      {{-1, 1, 4, data.data(), {0, 0, -1, 1}}, 0, VMSK_ERR_EMPTY_REGION},  // right < 0
      {{1, -1, 4, data.data(), {0, 0, 1, -1}}, 0, VMSK_ERR_EMPTY_REGION},  // bottom < 0
      {{1, 1, 4, data.data(), {0, 0, 1, 1}}, 3, VMSK_ERR_BAD_VALUE},
      {{1, 1, 4, data.data(), {0, 0, 1, 1}}, -1, 0},
  };
  const std::vector<uint8_t> lumaBefore = f.luma, chromaBefore = f.chroma;
  for (const Bad& c : bad) {
    ImgBlock blk = c.block;
    EXPECT_EQ(LIB(vfvideomskd_UpdateBlock)(&f.img, &blk, c.channel, 0), c.rc)
        << blk.rect.left << "," << blk.rect.top << " channel " << c.channel;
  }
  EXPECT_EQ(f.luma, lumaBefore);
  EXPECT_EQ(f.chroma, chromaBefore);
  InteriorImg noChroma = f.img;
  noChroma.ppu8Plane[1] = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_UpdateBlock)(&noChroma, &v, 1, 1), VMSK_ERR_NULL);
  InteriorImg bgr = f.img;
  bgr.u32PixelFormat = VMSK_BGR;
  EXPECT_EQ(LIB(vfvideomskd_UpdateBlock)(&bgr, &lumaBlock, 0, 0), 0);  // other codes: nothing
  EXPECT_EQ(f.luma, lumaBefore);
  InteriorImg nv21 = f.img;
  nv21.u32PixelFormat = VMSK_NV21;
  ASSERT_EQ(LIB(vfvideomskd_UpdateBlock)(&nv21, &lumaBlock, 0, 0), 0);
  EXPECT_EQ(f.luma[8 + 2], 1);
  EXPECT_EQ(LIB(vfvideomskd_UpdateBlock)(nullptr, &v, 1, 1), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_UpdateBlock)(&f.img, nullptr, 1, 1), VMSK_ERR_NULL);
}

// Nearest samples at (128 + k * step) >> 8, step = (source << 8) / destination,
// held to the last row and column.
TEST(VmskMaskOps, BlockShrinkSamplesNearestAndHoldsTheLastPixel) {
  std::vector<uint8_t> src(8 * 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) src[size_t(8 * y + x)] = uint8_t(10 * y + x);
  struct Case {
    int32_t sw, sh, dw, dh;
    std::vector<uint8_t> want;  // dw x dh, packed
  };
  const Case cases[] = {
      {6, 4, 3, 2, {0, 2, 4, 20, 22, 24}},
      {5, 5, 2, 2, {0, 3, 30, 33}},  // step 640: 0 and 3
      {3, 3, 3, 3, {0, 1, 2, 10, 11, 12, 20, 21, 22}},
      {2, 1, 5, 3, {0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1}},  // widening: the last column held
      {4, 2, 2, 1, {0, 2}},                                         // one row
      {1, 3, 1, 3, {0, 10, 20}},                                    // one column
  };
  for (const Case& c : cases) {
    ImgBlock s{c.sw, c.sh, 8, src.data(), {}};
    std::vector<uint8_t> out(size_t(c.dw * c.dh), 0xEE);
    ImgBlock d{c.dw, c.dh, c.dw, out.data(), {}};
    ASSERT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&s, &d), 0) << c.sw << "x" << c.sh;
    EXPECT_EQ(out, c.want) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
  {
    // 11 to 6: step 469, so destination 3 samples (128 + 1407) >> 8 = 5, just below 6.
    std::vector<uint8_t> big(16 * 11);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 11; ++x) big[size_t(16 * y + x)] = uint8_t(16 * y + x);
    ImgBlock s{11, 11, 16, big.data(), {}};
    std::vector<uint8_t> out(36);
    ImgBlock d{6, 6, 6, out.data(), {}};
    ASSERT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&s, &d), 0);
    const int at[6] = {0, 2, 4, 5, 7, 9};
    for (int k = 0; k < 6; ++k)
      for (int j = 0; j < 6; ++j) EXPECT_EQ(out[size_t(6 * k + j)], 16 * at[k] + at[j]) << k << "," << j;
  }
  ImgBlock s{4, 4, 8, src.data(), {}};
  std::vector<uint8_t> out(16);
  const ImgBlock bad[] = {{0, 2, 2, out.data(), {}}, {2, 0, 2, out.data(), {}}, {2, 1, 2, out.data(), {}}};
  for (const ImgBlock& b : bad) {
    ImgBlock d = b;
    EXPECT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&s, &d), VMSK_ERR_BAD_VALUE) << d.width << "x" << d.height;
  }
  ImgBlock empty{0, 4, 8, src.data(), {}}, flat{4, 0, 8, src.data(), {}}, d{2, 2, 2, out.data(), {}};
  EXPECT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&empty, &d), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&flat, &d), VMSK_ERR_BAD_VALUE);
  ImgBlock noData{2, 2, 2, nullptr, {}};
  EXPECT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&s, &noData), VMSK_ERR_NULL);
  ImgBlock srcNoData{4, 4, 8, nullptr, {}};
  EXPECT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&srcNoData, &d), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(nullptr, &d), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_BlockZoomOut_Simple)(&s, nullptr), VMSK_ERR_NULL);
}

TEST(VmskMaskOps, FaceAdjustClampsAndTakesAnglesOffTheAxes) {
  // From E1 (300, 200): atan(1/2) = 26.57 degrees, truncated to 26, in each
  // quadrant; E2 (700, -200) is clamped to (639, 0) first: atan(200 / 339) = 30.5.
  struct Case {
    Point e2;
    int32_t angle;
  };
  const Case cases[] = {{{500, 100}, 26},       {{100, 100}, 180 - 26}, {{100, 300}, 180 + 26},
                        {{500, 300}, 360 - 26}, {{700, -200}, 30}};
  for (const Case& c : cases) {
    Point pts[4] = {{300, 200}, c.e2, {-5, 900}, {700, -2}};
    FeaturePts list{pts, 4};
    Rect face{-5, -3, 700, 500};
    int32_t angle = 7;
    FaceInfo info{&face, &angle, &list, 1};
    ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&info, 640, 480), 0);
    EXPECT_EQ(angle, c.angle) << c.e2.x << "," << c.e2.y;
    EXPECT_EQ((std::vector<int>{face.left, face.top, face.right, face.bottom}), (std::vector<int>{0, 0, 639, 479}));
    EXPECT_EQ(pts[2].x, 0);
    EXPECT_EQ(pts[2].y, 479);
    EXPECT_EQ(pts[3].x, 639);
    EXPECT_EQ(pts[3].y, 0);
  }
  // Other list lengths, missing lists and missing points keep the angle; rectangles are still clamped.
  Point pts[5] = {{100, 100}, {200, 200}, {0, 0}, {0, 0}, {0, 0}};
  FeaturePts lists[3] = {{pts, 5}, {nullptr, 4}, {pts, 4}};
  Rect faces[3] = {{0, 0, 10, 10}, {0, 0, 900, 10}, {0, 0, 10, 10}};
  int32_t angles[3] = {11, 22, 33};
  FaceInfo info{faces, angles, lists, 3};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&info, 640, 480), 0);
  EXPECT_EQ(angles[0], 11);
  EXPECT_EQ(angles[1], 22);
  EXPECT_EQ(angles[2], 315);
  EXPECT_EQ(faces[1].right, 639);
  // Every edge past the far side comes back to the last column or row.
  Rect beyond{650, 490, 700, 500};
  FaceInfo far{&beyond, nullptr, nullptr, 1};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&far, 640, 480), 0);
  EXPECT_EQ((std::vector<int>{beyond.left, beyond.top, beyond.right, beyond.bottom}), (std::vector<int>{639, 479, 639, 479}));
  // ... and every edge before the near side to column or row 0.
  Rect before{-9, -8, -4, -2};
  FaceInfo near{&before, nullptr, nullptr, 1};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&near, 640, 480), 0);
  EXPECT_EQ((std::vector<int>{before.left, before.top, before.right, before.bottom}), (std::vector<int>{0, 0, 0, 0}));
  FaceInfo noLists{faces, angles, nullptr, 1};
  angles[0] = 44;
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&noLists, 640, 480), 0);
  EXPECT_EQ(angles[0], 44);
  // A list without angles is still clamped.
  Point loose[4] = {{-3, -3}, {1000, 1000}, {0, 0}, {0, 0}};
  FeaturePts ll{loose, 4};
  FaceInfo noAngles{faces, nullptr, &ll, 1};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&noAngles, 640, 480), 0);
  EXPECT_EQ(loose[0].x, 0);
  EXPECT_EQ(loose[1].y, 479);
  faces[0].right = 900;
  FaceInfo none{faces, angles, lists, 0};
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&none, 640, 480), 0);
  EXPECT_EQ(faces[0].right, 900);
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(nullptr, 640, 480), VMSK_ERR_NULL);
}

TEST(VmskMaskOps, FaceResizeScalesInQ10AndCopiesAnglesAndLists) {
  Rect faces[2] = {{300, 30, 603, 96}, {3, 4, 5, 6}};
  int32_t angles[2] = {90, 180};
  Point pts[3] = {{300, 60}, {1000, 2}, {9, 9}};
  FeaturePts lists[2] = {{pts, 2}, {pts + 2, 0}};
  FaceInfo src{faces, angles, lists, 2}, dst{};
  // kx = (int)(1024 / 3) = 341, ky = (int)(1024 / 1.5) = 682.
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 3.0f, 1.5f, &src, &dst), 0);
  ASSERT_EQ(dst.lFaceNumber, 2);
  EXPECT_EQ((std::vector<int>{dst.prtFace[0].left, dst.prtFace[0].top, dst.prtFace[0].right, dst.prtFace[0].bottom}),
            (std::vector<int>{99, 19, 200, 63}));
  EXPECT_EQ(dst.prtFace[1].right, 1);
  EXPECT_EQ(dst.plAngle[0], 90);
  EXPECT_EQ(dst.plAngle[1], 180);
  ASSERT_NE(dst.psFeature, nullptr);
  EXPECT_EQ(dst.psFeature[0].lPtsNum, 2);
  EXPECT_EQ(dst.psFeature[0].pptPoint[0].x, 99);
  EXPECT_EQ(dst.psFeature[0].pptPoint[0].y, 39);
  EXPECT_EQ(dst.psFeature[0].pptPoint[1].x, 333);
  EXPECT_EQ(dst.psFeature[0].pptPoint[1].y, 1);
  EXPECT_EQ(dst.psFeature[1].pptPoint, nullptr);
  EXPECT_EQ(dst.psFeature[1].lPtsNum, 0);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  lists[1] = FeaturePts{nullptr, 3};  // a count without points: an empty list
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 1.0f, 1.0f, &src, &dst), 0);
  EXPECT_EQ(dst.psFeature[1].pptPoint, nullptr);
  EXPECT_EQ(dst.psFeature[1].lPtsNum, 0);
  EXPECT_EQ(dst.psFeature[0].pptPoint[1].x, 1000);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  src.lFaceNumber = 1;
  src.psFeature = nullptr;
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 1.0f, 1.0f, &src, &dst), 0);
  EXPECT_EQ(dst.psFeature, nullptr);
  EXPECT_EQ(dst.prtFace[0].right, 603);
  LIB(vfvideomskd_FaceinfoRelease)(nullptr, &dst);
  // In a pool: the copy and its release leave the pool whole.
  std::vector<uint8_t> buf(2048);
  MMemMgr pool = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(pool, nullptr);
  const uint32_t whole = GetMaxAllocMemSize(pool);
  src.lFaceNumber = 2;
  src.psFeature = lists;
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoResize)(pool, 2.0f, 2.0f, &src, &dst), 0);
  EXPECT_EQ(dst.plAngle[1], 180);
  LIB(vfvideomskd_FaceinfoRelease)(pool, &dst);
  EXPECT_EQ(GetMaxAllocMemSize(pool), whole);
  src.psFeature = nullptr;
  src.lFaceNumber = 0;
  dst.lFaceNumber = 5;
  ASSERT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 2.0f, 2.0f, &src, &dst), 0);
  EXPECT_EQ(dst.lFaceNumber, 0);
  EXPECT_EQ(dst.prtFace, nullptr);
  src.lFaceNumber = 1;
  src.prtFace = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 2.0f, 2.0f, &src, &dst), VMSK_ERR_NO_RECT);
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 2.0f, -1.0f, &src, &dst), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 2.0f, 2.0f, nullptr, &dst), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_FaceinfoResize)(nullptr, 2.0f, 2.0f, &src, nullptr), VMSK_ERR_NULL);
}

// Each list length reads its own reference points: E1 from points 0 and 3 of
// 16 (39 and 45 of 95), E2 from 4 and 7 (51 and 57); every other point lies at
// the origin. E1 (300, 200) and E2 (500, 100) give 26 degrees.
TEST(VmskMaskOps, RollAngleReadsEachLengthsReferencePoints) {
  struct Case {
    int32_t count;
    std::vector<std::pair<int, Point>> points;
  };
  const Case cases[] = {
      {4, {{0, {300, 200}}, {1, {500, 100}}}},
      {16, {{0, {280, 190}}, {3, {320, 210}}, {4, {480, 90}}, {7, {520, 110}}}},
      {95, {{39, {280, 190}}, {45, {320, 210}}, {51, {480, 90}}, {57, {520, 110}}}},
  };
  for (const Case& c : cases) {
    std::vector<Point> pts(size_t(c.count), Point{0, 0});
    for (const auto& p : c.points) pts[size_t(p.first)] = p.second;
    Rect face{0, 0, 300, 300};
    int32_t angle = -1;
    FeaturePts list{pts.data(), c.count};
    FaceInfo info{&face, &angle, &list, 1};
    ASSERT_EQ(LIB(vfvideomskd_FaceinfoAdjust)(&info, 640, 480), 0);
    EXPECT_EQ(angle, 26) << c.count;
  }
}

}  // namespace

namespace {

// Bins 32, 32, 16 (widths 8, 8, 16, k = 10), colour (6, 10, 20): distances
// (6, 2), (2, 6) and (4, 12) to the lower and upper centres; weight 1024 gives
// each corner d0 d1 d2.
TEST(VmskHistogram, TrilinearCornerSharesAndSkippedCentres) {
  const int32_t bins[3] = {32, 32, 16};
  std::vector<int32_t> c(32 * 32 * 16, 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(6u << 16 | 10u << 8 | 20u, c.data(), 1024, bins), 432);
  const std::pair<int, int32_t> corners[8] = {{0, 48},    {1, 144},   {16, 144},  {17, 432},
                                              {512, 16},  {513, 48},  {528, 48},  {529, 144}};
  for (const auto& k : corners) EXPECT_EQ(c[size_t(k.first)], k.second) << k.first;
  int64_t sum = 0;
  for (int32_t v : c) sum += v;
  EXPECT_EQ(sum, 1024);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(6u << 16 | 10u << 8 | 20u, c.data(), 1024, bins), 864);  // adds up

  // 253 in the last bin: the upper centre 260 is past 255 and its share is lost.
  std::fill(c.begin(), c.end(), 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(253u << 16 | 4u << 8 | 8u, c.data(), 1024, bins), 7 * 8 * 16);
  EXPECT_EQ(c[size_t(31 * 32 * 16)], 7 * 8 * 16);
  sum = 0;
  for (int32_t v : c) sum += v;
  EXPECT_EQ(sum, 7 * 8 * 16);

  // 256 bins (width 1): a value of 0 has its lower centre at 0, below 1, and is
  // skipped; a value of 1 is not. k = 6 with the other widths 8 and 8.
  const int32_t fine[3] = {256, 32, 32};
  std::vector<int32_t> f(256 * 32 * 32, 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(0u << 16 | 4u << 8 | 4u, f.data(), 100, fine), 0);
  EXPECT_EQ(*std::max_element(f.begin(), f.end()), 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(1u << 16 | 4u << 8 | 4u, f.data(), 100, fine), 100);
  EXPECT_EQ(f[1024], 100);
  // 128 bins (width 2): 254 lies between the centres 253 and 255; 255 itself is kept.
  const int32_t half[3] = {128, 32, 32};
  std::vector<int32_t> h(128 * 32 * 32, 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(254u << 16 | 4u << 8 | 4u, h.data(), 128, half), 64);
  EXPECT_EQ(h[size_t(126 * 32 * 32)], 64);
  EXPECT_EQ(h[size_t(127 * 32 * 32)], 64);

  // No counters, no bins, a bin count of 0 or above 256: nothing.
  const int32_t zero[3] = {32, 0, 32}, over[3] = {512, 32, 32};
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(0x101010, nullptr, 100, bins), 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(0x101010, c.data(), 100, nullptr), 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(0x101010, c.data(), 100, zero), 0);
  EXPECT_EQ(LIB(_HistAdd_TriLinear)(0x101010, c.data(), 100, over), 0);
}

// YUYV: (Y0, U, V) with the even column's label, (Y1, U, V) with the odd one's;
// an odd last column is not counted. Bins of (10, 20, 30) with 16 bins: (0, 1, 1).
TEST(VmskHistogram, PlainYuyvPairsClearAndRefuse) {
  OwnedFrame img(VMSK_YUYV, 3, 1);
  const uint8_t group[8] = {10, 20, 200, 30, 250, 250, 250, 250};
  memcpy(img.row(0), group, 8);
  OwnedImg labels(3, 1);
  labels.at(0, 0) = 255, labels.at(1, 0) = 0, labels.at(2, 0) = 255;
  std::vector<int32_t> f(4096, 9), b(4096, 9);
  ColorHist fore{{16, 16, 16}, 99, f.data()}, back{{16, 16, 16}, 99, b.data()};
  ASSERT_EQ(LIB(vfvideomskd_CalcHistogram)(img.get(), labels.get(), 255, 0, &fore, &back), 0);
  EXPECT_EQ(fore.lTotal, 1);
  EXPECT_EQ(back.lTotal, 1);
  EXPECT_EQ(f[17], 1);
  EXPECT_EQ(b[(12 * 16 + 1) * 16 + 1], 1);
  EXPECT_EQ(std::accumulate(f.begin(), f.end(), 0), 1);
  EXPECT_EQ(std::accumulate(b.begin(), b.end(), 0), 1);
  // Labels that are neither: both empty.
  ASSERT_EQ(LIB(vfvideomskd_Hist_YUYV)(img.get(), labels.get(), 1, 2, &fore, &back), 0);
  EXPECT_EQ(fore.lTotal | back.lTotal, 0);
  EXPECT_EQ(std::accumulate(f.begin(), f.end(), 0) + std::accumulate(b.begin(), b.end(), 0), 0);

  // 256 bins, the most a channel may have: the bin is the value itself.
  std::vector<int32_t> f256(256, 9), b256(256, 9);
  ColorHist fine{{256, 1, 1}, 0, f256.data()}, fineBack{{256, 1, 1}, 0, b256.data()};
  ASSERT_EQ(LIB(vfvideomskd_Hist_YUYV)(img.get(), labels.get(), 255, 0, &fine, &fineBack), 0);
  EXPECT_EQ(f256[10], 1);
  EXPECT_EQ(b256[200], 1);
  EXPECT_EQ(fine.lTotal, 1);
  struct Bad {
    const char* what;
    ColorHist fore, back;
  };
  std::vector<int32_t> big(257 * 16 * 16);
  const Bad bad[] = {
      {"bins differ", {{16, 16, 16}, 0, f.data()}, {{16, 16, 8}, 0, b.data()}},
      {"no bins", {{0, 16, 16}, 0, f.data()}, {{0, 16, 16}, 0, b.data()}},
      {"too many bins", {{257, 16, 16}, 0, big.data()}, {{257, 16, 16}, 0, big.data()}},
      {"no fore counters", {{16, 16, 16}, 0, nullptr}, {{16, 16, 16}, 0, b.data()}},
      {"no back counters", {{16, 16, 16}, 0, f.data()}, {{16, 16, 16}, 0, nullptr}},
  };
  for (const Bad& c : bad) {
    ColorHist fh = c.fore, bh = c.back;
    EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(img.get(), labels.get(), 255, 0, &fh, &bh), VMSK_ERR_BAD_VALUE) << c.what;
  }
  OwnedImg wider(4, 1), taller(3, 2);
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(img.get(), wider.get(), 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(img.get(), taller.get(), 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
  MyImg shortRows = labels.img;
  shortRows.rowBytes = 2;
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(img.get(), &shortRows, 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
  MyImg noLabels = labels.img;
  noLabels.data = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(img.get(), &noLabels, 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
  InteriorImg narrow = img.img;
  narrow.pi32Pitch[0] = 5;  // below 2 x 3
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(&narrow, labels.get(), 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
  narrow.pi32Pitch[0] = 6;  // enough
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(&narrow, labels.get(), 255, 0, &fore, &back), 0);
  InteriorImg noPlane = img.img;
  noPlane.ppu8Plane[0] = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(&noPlane, labels.get(), 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
  // No rows: no plane needed, both totals 0.
  InteriorImg empty = noPlane;
  empty.i32Height = 0;
  OwnedImg noRows(3, 0);
  fore.lTotal = back.lTotal = 5;
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(&empty, noRows.get(), 255, 0, &fore, &back), 0);
  EXPECT_EQ(fore.lTotal | back.lTotal, 0);
  EXPECT_EQ(LIB(vfvideomskd_Histo_BGR)(img.get(), labels.get(), 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_CalcHistogram)(nullptr, labels.get(), 255, 0, &fore, &back), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_CalcHistogram)(img.get(), nullptr, 255, 0, &fore, &back), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_CalcHistogram)(img.get(), labels.get(), 255, 0, nullptr, &back), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_CalcHistogram)(img.get(), labels.get(), 255, 0, &fore, nullptr), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV)(nullptr, labels.get(), 255, 0, &fore, &back), VMSK_ERR_NULL);
}

// Soft weights: m to the foreground and 255 - m to the background of every
// pixel; the totals hold the peaks. Colour (4, 4, 4) with 32 bins puts every
// share on counter 0 (w * 8 * 8 * 8 >> 9 = w).
TEST(VmskHistogram, SoftAndLabelledTrilinearFills) {
  OwnedFrame bgr(VMSK_BGR, 2, 1), yuyv(VMSK_YUYV, 2, 1);
  memset(bgr.row(0), 4, 6);
  memset(yuyv.row(0), 4, 4);
  OwnedImg weights(2, 1);
  weights.at(0, 0) = 100, weights.at(1, 0) = 50;
  std::vector<int32_t> f(32768, 3), b(32768, 3);
  ColorHist fore{{32, 32, 32}, 0, f.data()}, back{{32, 32, 32}, 0, b.data()};
  ASSERT_EQ(LIB(vfvideomskd_Histo_TriLinear_BGR)(bgr.get(), weights.get(), &fore, &back), 0);
  EXPECT_EQ(f[0], 150);
  EXPECT_EQ(b[0], 155 + 205);
  EXPECT_EQ(fore.lTotal, 150);
  EXPECT_EQ(back.lTotal, 360);
  EXPECT_EQ(f[1], 0);  // cleared first
  ASSERT_EQ(LIB(vfvideomskd_Hist_TriLinear_YUYV)(yuyv.get(), weights.get(), &fore, &back), 0);
  EXPECT_EQ(f[0], 150);
  EXPECT_EQ(b[0], 360);
  EXPECT_EQ(back.lTotal, 360);
  EXPECT_EQ(LIB(vfvideomskd_Hist_TriLinear_YUYV)(bgr.get(), weights.get(), &fore, &back), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histo_TriLinear_BGR)(yuyv.get(), weights.get(), &fore, &back), VMSK_ERR_BAD_VALUE);

  OwnedImg labels(2, 1);
  labels.at(0, 0) = 255, labels.at(1, 0) = 0;
  ASSERT_EQ(LIB(vfvideomskd_Hist_YUYV_TriLinear)(yuyv.get(), labels.get(), 255, 0, &fore, &back), 0);
  EXPECT_EQ(f[0], 255);
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(fore.lTotal, 255);
  labels.at(1, 0) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Hist_YUYV_TriLinear)(yuyv.get(), labels.get(), 255, 0, &fore, &back), 0);
  EXPECT_EQ(f[0], 510);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(back.lTotal, 0);
  ASSERT_EQ(LIB(vfvideomskd_Histo_BGR_TriLinear)(bgr.get(), labels.get(), 255, 0, &fore, &back), 0);
  EXPECT_EQ(f[0], 1600);
  EXPECT_EQ(LIB(vfvideomskd_Hist_YUYV_TriLinear)(bgr.get(), labels.get(), 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histo_BGR_TriLinear)(yuyv.get(), labels.get(), 255, 0, &fore, &back), VMSK_ERR_BAD_VALUE);
}

TEST(VmskHistogram, CreateSizesTheCountersAndRefusesHugeOnes) {
  std::vector<uint8_t> buf(4096);
  MMemMgr pool = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(pool, nullptr);
  const uint32_t whole = GetMaxAllocMemSize(pool);
  // 2 x 3 x 4 counters take what a 96-byte block of the same pool takes.
  void* ref = MMemAlloc(pool, 96);
  ASSERT_NE(ref, nullptr);
  const uint32_t after96 = GetMaxAllocMemSize(pool);
  MMemFree(pool, ref);
  ColorHist h{{2, 3, 4}, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_HistCreate)(pool, &h), 0);
  ASSERT_NE(h.plHist, nullptr);
  EXPECT_EQ(GetMaxAllocMemSize(pool), after96);
  h.plHist[23] = 1;
  LIB(vfvideomskd_HistRelease)(pool, &h);
  EXPECT_EQ(h.plHist, nullptr);
  EXPECT_EQ(GetMaxAllocMemSize(pool), whole);
  ColorHist large{{16, 16, 16}, 0, nullptr};  // 16 KiB: more than the pool
  EXPECT_EQ(LIB(vfvideomskd_HistCreate)(pool, &large), VMSK_ERR_NO_MEMORY);
  ColorHist one{{1, 1, 1}, 0, nullptr};  // a single counter is still a histogram
  ASSERT_EQ(LIB(vfvideomskd_HistCreate)(pool, &one), 0);
  EXPECT_NE(one.plHist, nullptr);
  LIB(vfvideomskd_HistRelease)(pool, &one);
  ColorHist none{{4, 0, 4}, 0, reinterpret_cast<int32_t*>(buf.data())};
  EXPECT_EQ(LIB(vfvideomskd_HistCreate)(pool, &none), 0);
  EXPECT_EQ(none.plHist, nullptr);
  ColorHist negative{{-4, -4, 4}, 0, nullptr};  // a positive product of negative counts
  EXPECT_EQ(LIB(vfvideomskd_HistCreate)(pool, &negative), 0);
  EXPECT_EQ(negative.plHist, nullptr);
  ColorHist huge{{256, 256, 257}, 0, nullptr};
  EXPECT_EQ(LIB(vfvideomskd_HistCreate)(nullptr, &huge), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(huge.plHist, nullptr);
  EXPECT_EQ(LIB(vfvideomskd_HistCreate)(pool, nullptr), VMSK_ERR_NULL);
  LIB(vfvideomskd_HistRelease)(pool, nullptr);
  EXPECT_EQ(GetMaxAllocMemSize(pool), whole);
}

}  // namespace
