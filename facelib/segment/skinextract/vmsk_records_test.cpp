// Video-mask records, histograms, resampling, mask operations and colour boxes,
// driven through the shared library.
#include <string.h>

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
  big.row(0)[0] = 77;
  EXPECT_EQ(LIB(vfvideomskd_ImgZoomOut)(one.get(), big.get()), 0);
  EXPECT_EQ(big.row(0)[0], 77);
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
                        {16, {200, 200}, 315}};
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
  bgr.row(4)[3 * 6] = 99;
  InteriorImg down{};
  ASSERT_EQ(LIB(vfvideomskd_ImgDownSapling)(nullptr, 2, bgr.get(), &down), 0);
  EXPECT_EQ(down.i32Width, 3);
  EXPECT_EQ(down.i32Height, 2);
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
