/*
 * Checks the converters that shrink NV21, YUYV and LPI422H pictures, comparing their output with
 * codes and planes computed in the tests. Source holds one picture in two layouts, so converters
 * reading different formats can be held to the same expected luma and chroma. Luma is compared
 * with the output of another resizer, while chroma is predicted directly from the position codes.
 * Buffers are prefilled with a known byte wherever a test must show that something was not
 * written. The last test turns to return codes: -1 for a null pointer, -2 for a bad size, format
 * or rectangle.
 */
#include "mcv_resize_convert.h"

#include <gtest/gtest.h>

#include <vector>

#include "mcv_resize_rows.h"
#include "mcv_resize_step.h"
#include "mcv_test_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A source picture in every layout the converters read, from one luma plane and
// chroma samples coded by position (U = 2 * pair + row, V = U + 100 mod 256).
struct Source {
  // Width and height are expected to be even: the chroma loops run to w / 2 and h / 2, so an odd
  // last column would get no YUYV bytes and an odd last row no NV21 chroma.
  Source(int w, int h) : w(w), h(h), y(NaturalPlane(w, h, w, 5)), nv21(w * (h / 2)), yuyv(2 * w * h) {
    for (int r = 0; r < h / 2; ++r)
      for (int k = 0; k < w / 2; ++k) {
        // NV21 stores V before U. Chroma row r carries the codes of luma row 2r, which makes it
        // agree with the even rows of the YUYV copy. Pair 3 of chroma row 1 gets U = 2 * 3 + 2 = 8
        // and V = 108.
        nv21[r * w + 2 * k] = V(k, 2 * r);
        nv21[r * w + 2 * k + 1] = U(k, 2 * r);
      }
    for (int r = 0; r < h; ++r)
      for (int k = 0; k < w / 2; ++k) {
        // Four bytes hold two pixels, so a row takes 2 * w bytes. Unlike NV21, each row has chroma
        // codes of its own, so reading the wrong row of a pair changes the value by 1.
        uint8_t* p = &yuyv[r * 2 * w + 4 * k];
        p[0] = y[r * w + 2 * k];
        p[1] = U(k, r);
        p[2] = y[r * w + 2 * k + 1];
        p[3] = V(k, r);
      }
  }
  static uint8_t U(int pair, int row) { return static_cast<uint8_t>(2 * pair + row); }
  static uint8_t V(int pair, int row) { return static_cast<uint8_t>(U(pair, row) + 100); }
  // The descriptor points into this Source's vectors, so the Source must outlive it and the
  // vectors must not be reallocated meanwhile. Both planes have a pitch of w bytes.
  VSVL_OFFSCREEN Nv21() {
    return VSVL_OFFSCREEN{0x802, w, h, {y.data(), nv21.data()}, {w, w}};
  }
  VSVL_OFFSCREEN Yuyv() { return VSVL_OFFSCREEN{0x501, w, h, {yuyv.data()}, {2 * w}}; }
  int w, h;
  Bytes y, nv21, yuyv;
};

// The fixed-step luma of the plane through the 4:2:0 resizer of the same stepping.
Bytes FixedStepLuma(const Source& s, int dw, int dh) {
  // Chroma stays zero because the caller needs luma alone; 2 * w * h bytes is more than the 1.5 *
  // w * h that a 4:2:0 picture takes.
  Bytes src(s.w * s.h * 2, 0), dst(dw * dh * 2, 0), work(2 * (dw / 2 + 4 * dw));
  std::copy(s.y.begin(), s.y.end(), src.begin());
  // EXPECT rather than ASSERT, since a fatal GoogleTest assertion needs a function returning void.
  EXPECT_EQ(mcvResizeI420Bilinear(work.data(), work.size(), src.data(), s.w, s.h, s.w, dst.data(),
                                  dw, dh, dw), 0);
  // With a destination pitch of dw, the first dw * dh bytes are exactly the luma plane; the cut
  // drops the chroma behind it.
  dst.resize(dw * dh);
  return dst;
}

// Gives per_w bytes for each destination column plus 64 spare ones, so Work(13, 16) is 272 bytes.
Bytes Work(int dw, int per_w) { return Bytes(static_cast<size_t>(per_w) * dw + 64); }

TEST(ResizeConvertTest, EveryConverterResizesLumaWithTheFixedStep) {
  // Neither 20 / 13 nor 14 / 9 is whole, so source positions fall between pixels and a wrong step
  // or weight shows up in the luma.
  Source s(20, 14);
  const int dw = 13, dh = 9, ew = dw & ~1;  // odd width: YUYV and planar outputs stop at 12
  const Bytes want = FixedStepLuma(s, dw, dh);
  // One work buffer serves all the calls in turn; the results are compared at the end, so each
  // call has its own output.
  Bytes work = Work(dw, 16);
  VSVL_OFFSCREEN nv = s.Nv21(), yu = s.Yuyv();

  // The zero fill matters: the loop below reads a 0 in the last column as a pixel that was not
  // written.
  Bytes yuyv(2 * dw * dh, 0), lp_y(dw * dh, 0), lp_c(dw * dh, 0), yy(2 * dw * dh, 0);
  VSVL_OFFSCREEN d_yuyv{0x501, dw, dh, {yuyv.data()}, {2 * dw}};
  VSVL_OFFSCREEN d_lp{0x803, dw, dh, {lp_y.data(), lp_c.data()}, {dw, dw}};
  ASSERT_EQ(mcvResizeNV21toYUYVBilinear(&nv, &d_yuyv, work.data(), work.size()), 0);
  ASSERT_EQ(mcvResizeNV21ToLPI422HBilinear(work.data(), work.size(), &nv, &d_lp), 0);
  // The whole plane is compared, including column 12, so this converter must fill the last pixel
  // of an odd width too.
  EXPECT_EQ(lp_y, want);
  Bytes lp2_y(dw * dh, 0), lp2_c(dw * dh, 0);
  VSVL_OFFSCREEN d_lp2{0x803, dw, dh, {lp2_y.data(), lp2_c.data()}, {dw, dw}};
  ASSERT_EQ(mcvResizeYUYVToLPI422HBilinear(work.data(), work.size(), &yu, &d_lp2), 0);
  ASSERT_EQ(mcvResizeYUYVToYUYVBilinear(work.data(), work.size(), s.yuyv.data(), s.w, s.h, 2 * s.w,
                                        yy.data(), dw, dh, 2 * dw), 0);
  Bytes py(dw * dh, 0), pu(dw * dh, 0), pv(dw * dh, 0), qy(dw * dh, 0), qu(dw * dh, 0), qv(dw * dh, 0);
  ASSERT_EQ(mcvResizeYUYVToI422HBilinearY(work.data(), work.size(), s.yuyv.data(), s.w, s.h, 2 * s.w,
                                          py.data(), pu.data(), pv.data(), dw, dh, dw, dw / 2, dw / 2), 0);
  ASSERT_EQ(mcvResizeYUYVToI420BilinearY(work.data(), work.size(), s.yuyv.data(), s.w, s.h, 2 * s.w,
                                         qy.data(), qu.data(), qv.data(), dw, dh, dw, dw / 2, dw / 2), 0);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const uint8_t w = want[y * dw + x];
      if (x >= ew) {  // the last pixel of an odd width is left alone
        EXPECT_EQ(lp2_y[y * dw + x], 0);
        EXPECT_EQ(py[y * dw + x], 0);
        continue;
      }
      // Luma sits at the even bytes of YUYV, so pixel x is at byte 2 * x of a row of 2 * dw bytes.
      EXPECT_EQ(yuyv[y * 2 * dw + 2 * x], w) << x << "," << y;
      EXPECT_EQ(yy[y * 2 * dw + 2 * x], w) << x << "," << y;
      EXPECT_EQ(lp2_y[y * dw + x], w) << x << "," << y;
      EXPECT_EQ(py[y * dw + x], w) << x << "," << y;
      EXPECT_EQ(qy[y * dw + x], w) << x << "," << y;
    }
}

TEST(ResizeConvertTest, ChromaComesFromThePairHoldingTheLeftSample) {
  // 16 x 8 to 8 x 4: step 2, destination pair k starts at source pixel 4k (pair 2k),
  // destination row y has upper source row 2y (NV21 chroma row y).
  Source s(16, 8);
  const int dw = 8, dh = 4;
  Bytes work = Work(dw, 16);
  VSVL_OFFSCREEN nv = s.Nv21(), yu = s.Yuyv();
  Bytes yuyv(2 * dw * dh), lp_y(dw * dh), lp_c(dw * dh), lq_y(dw * dh), lq_c(dw * dh),
      yy(2 * dw * dh), py(dw * dh), pu(dw * dh / 2), pv(dw * dh / 2);
  VSVL_OFFSCREEN d_yuyv{0x501, dw, dh, {yuyv.data()}, {2 * dw}};
  VSVL_OFFSCREEN d_lp{0x803, dw, dh, {lp_y.data(), lp_c.data()}, {dw, dw}};
  VSVL_OFFSCREEN d_lq{0x803, dw, dh, {lq_y.data(), lq_c.data()}, {dw, dw}};
  ASSERT_EQ(mcvResizeNV21toYUYVBilinear(&nv, &d_yuyv, work.data(), work.size()), 0);
  ASSERT_EQ(mcvResizeNV21ToLPI422HBilinear(work.data(), work.size(), &nv, &d_lp), 0);
  ASSERT_EQ(mcvResizeYUYVToLPI422HBilinear(work.data(), work.size(), &yu, &d_lq), 0);
  ASSERT_EQ(mcvResizeYUYVToYUYVBilinear(work.data(), work.size(), s.yuyv.data(), 16, 8, 32, yy.data(),
                                        dw, dh, 2 * dw), 0);
  ASSERT_EQ(mcvResizeYUYVToI422HBilinearY(work.data(), work.size(), s.yuyv.data(), 16, 8, 32,
                                          py.data(), pu.data(), pv.data(), dw, dh, dw, dw / 2, dw / 2), 0);
  for (int y = 0; y < dh; ++y)
    for (int k = 0; k < dw / 2; ++k) {
      // NV21 chroma row y holds source row 2y's codes; YUYV's upper row is 2y too.
      const uint8_t u = Source::U(2 * k, 2 * y), v = Source::V(2 * k, 2 * y);
      // Chroma is copied from one source pair, not blended. For k = 1, y = 1 the source is pair 2
      // of row 2, giving U = 6 and V = 106. The NV21 converters must also swap the stored V, U
      // order, as these outputs have U first.
      EXPECT_EQ(yuyv[y * 16 + 4 * k + 1], u) << k << "," << y;
      EXPECT_EQ(yuyv[y * 16 + 4 * k + 3], v) << k << "," << y;
      EXPECT_EQ(lp_c[y * dw + 2 * k], u) << k << "," << y;
      EXPECT_EQ(lp_c[y * dw + 2 * k + 1], v) << k << "," << y;
      EXPECT_EQ(lq_c[y * dw + 2 * k], u) << k << "," << y;
      EXPECT_EQ(lq_c[y * dw + 2 * k + 1], v) << k << "," << y;
      EXPECT_EQ(yy[y * 16 + 4 * k + 1], u) << k << "," << y;
      EXPECT_EQ(yy[y * 16 + 4 * k + 3], v) << k << "," << y;
      EXPECT_EQ(pu[y * 4 + k], u) << k << "," << y;
      EXPECT_EQ(pv[y * 4 + k], v) << k << "," << y;
    }
}

TEST(ResizeConvertTest, YuyvAtEqualSizeRepeatsPixelBeforeLastAndKeepsChroma) {
  Source s(10, 6);
  Bytes out(s.yuyv.size()), work = Work(10, 16);
  ASSERT_EQ(mcvResizeYUYVToYUYVBilinear(work.data(), work.size(), s.yuyv.data(), 10, 6, 20,
                                        out.data(), 10, 6, 20), 0);
  for (int y = 0; y < 6; ++y) {
    // The last row is expected to repeat the row before it, in luma and chroma alike, just as
    // column 9 repeats column 8. Output pixel (9, 5) therefore equals source pixel (8, 4).
    const int sy = y == 5 ? 4 : y;
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(out[y * 20 + 2 * x], s.y[sy * 10 + (x == 9 ? 8 : x)]) << x << "," << y;
    for (int k = 0; k < 5; ++k) {
      // Pair 4 covers pixels 8 and 9, and the repeated pixel 8 lies in that same pair, so no
      // horizontal correction is needed for chroma.
      EXPECT_EQ(out[y * 20 + 4 * k + 1], Source::U(k, sy));
      EXPECT_EQ(out[y * 20 + 4 * k + 3], Source::V(k, sy));
    }
  }
}

TEST(ResizeConvertTest, YuyvToI420TakesChromaFromUpperRowsOfEvenRows) {
  // 8 x 12 to 8 x 6: destination rows 0, 2, 4 have upper source rows 0, 4, 8.
  Source s(8, 12);
  // Six luma rows need three chroma rows; the fourth row of u and v is a guard filled with 0xEE.
  Bytes y(8 * 6), u(4 * 4, 0xEE), v(4 * 4, 0xEE), work = Work(8, 10);
  ASSERT_EQ(mcvResizeYUYVToI420BilinearY(work.data(), work.size(), s.yuyv.data(), 8, 12, 16, y.data(),
                                         u.data(), v.data(), 8, 6, 8, 4, 4), 0);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j) {
      // The width does not change, so pair j maps to itself. For k = 2, j = 3 the expected codes
      // are U = 6 + 8 = 14 and V = 114.
      EXPECT_EQ(u[k * 4 + j], Source::U(j, 4 * k)) << k << "," << j;
      EXPECT_EQ(v[k * 4 + j], Source::V(j, 4 * k)) << k << "," << j;
    }
  for (int i = 12; i < 16; ++i) EXPECT_EQ(u[i], 0xEE) << "row 3 is not written";
}

TEST(ResizeConvertTest, ToI420ResizesLumaByPixelCentreAndChromaByRoundedSteps) {
  // 640 x 480 to 320 x 240: column step (320 << 16 + 80) / 160 = 2.0, so chroma
  // column j reads source pair 2j; row k reads chroma row 4k of the 480 LPI422H
  // chroma rows, or 2k of the 240 NV21 ones.
  const int sw = 640, sh = 480, dw = 320, dh = 240;
  const Bytes y = NaturalPlane(sw, sh, sw, 9);
  Bytes lp(sw * sh), vu(sw * sh / 2);
  for (int r = 0; r < sh; ++r)
    for (int x = 0; x < sw; ++x) lp[r * sw + x] = static_cast<uint8_t>(r * 7 + x);
  // The product alone repeats every 256 bytes; adding i >> 9 shifts the pattern along the plane,
  // so a read from a distant wrong row is less likely to match.
  for (size_t i = 0; i < vu.size(); ++i) vu[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  // The size is 11 * dw = 3520 bytes, which covers the 10 * dw the single-plane resizer asks for.
  Bytes want_y(dw * dh), work(2 * (dw / 2 + 5 * dw));
  // The single-plane resizer is the reference for luma. At 2:1, destination pixel 0 samples source
  // position 0.5 and so blends pixels 0 and 1 with weight 128 of 256, whereas the chroma below is
  // picked without blending.
  ASSERT_EQ(mcvResizeSingleComponentBilinear(work.data(), work.size(), y.data(), sw, sh, sw,
                                             want_y.data(), dw, dh, dw), 0);
  // The LPI422H pass declares 10 * dw work bytes and the NV21 pass the full 11 * dw. Outputs are
  // created anew in each pass, so the second cannot succeed on values left by the first.
  for (bool nv21 : {false, true}) {
    Bytes dy(dw * dh), du(dw * dh / 4), dv(dw * dh / 4);
    const int32_t rc =
        nv21 ? mcvResizeNV21ToI420Bilinear(work.data(), work.size(), y.data(), sw, vu.data(), sw, sw,
                                           sh, dy.data(), dw, du.data(), dw / 2, dv.data(), dw / 2, dw, dh)
             : mcvResizeLPI422HToI420Bilinear(work.data(), 10 * dw, y.data(), sw, lp.data(), sw, sw,
                                              sh, dy.data(), dw, du.data(), dw / 2, dv.data(), dw / 2, dw, dh);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(dy, want_y);
    for (int k = 0; k < dh / 2; ++k)
      for (int j = 0; j < dw / 2; ++j) {
        // A pair takes two bytes, so source pair 2j starts at byte 4j. The last row, k = 119,
        // reads chroma row 476 of 480 or 238 of 240.
        const uint8_t* pair = nv21 ? &vu[(2 * k) * sw + 4 * j] : &lp[(4 * k) * sw + 4 * j];
        // The order within a pair differs: NV21 has V first, LPI422H has U first. ASSERT stops at
        // the first mismatch instead of reporting up to 19200 pairs.
        ASSERT_EQ(du[k * dw / 2 + j], nv21 ? pair[1] : pair[0]) << nv21 << " " << k << "," << j;
        ASSERT_EQ(dv[k * dw / 2 + j], nv21 ? pair[0] : pair[1]) << nv21 << " " << k << "," << j;
      }
  }
}

TEST(ResizeConvertTest, HalvingTakesEveryOtherRowAndPair) {
  // The 128 bytes hold their own index without wrapping, so an expected value below is simply a
  // source offset.
  Bytes src(32 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  Bytes y(16, 0xEE), u(8, 0xEE), v(8, 0xEE);
  // The 12345 after y does not set the luma row distance: rows are expected 8 bytes apart, twice
  // the 4 passed after u.
  ASSERT_EQ(mcvResizeYUYVtoI422HDownSampleby2(src.data(), 32, 16, 4, y.data(), 12345, u.data(), 4,
                                              v.data()), 0);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 4; ++i) {
      // Each unit of 8 source bytes is four pixels, of which pixels 0 and 2 and the first chroma
      // pair are kept; every second row is skipped. For r = 1, i = 2, b = 80, giving luma 80 and
      // 84, U 81 and V 83.
      const int b = 2 * r * 32 + 8 * i;
      EXPECT_EQ(y[r * 8 + 2 * i], b);
      EXPECT_EQ(y[r * 8 + 2 * i + 1], b + 4);
      EXPECT_EQ(u[r * 4 + i], b + 1);
      EXPECT_EQ(v[r * 4 + i], b + 3);
    }
  // Without a rectangle a 640-pixel row gives 159 units: right = 159.
  const int sw = 640, sh = 4;
  Bytes big(2 * sw * sh);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 3 + (i >> 8));
  Bytes ry(200 * 2, 0xEE), ru(200 * 2, 0xEE), rv(200 * 2, 0xEE);
  ASSERT_EQ(mcvResizeYUYVtoI422HDownSampleby2WithRect(big.data(), 2 * sw, sw, sh, ry.data(), 200,
                                                      ru.data(), 200, rv.data(), 200, nullptr), 0);
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 159; ++i) {
      const int b = 2 * r * 2 * sw + 8 * i;
      // This variant writes one luma sample per 8-byte unit, not two, so all three planes have the
      // same width.
      ASSERT_EQ(ry[r * 200 + i], big[b]) << r << "," << i;
      ASSERT_EQ(ru[r * 200 + i], big[b + 1]);
      ASSERT_EQ(rv[r * 200 + i], big[b + 3]);
    }
    // A row of 1280 bytes holds 160 units, but the last one is left out, so its place must keep
    // the fill byte.
    EXPECT_EQ(ry[r * 200 + 159], 0xEE);
  }
  // A rectangle from unit 3 (rounded down to 2) to 5 on row 1 only.
  Bytes sy(200 * 2, 0xEE), su(200 * 2, 0xEE), sv(200 * 2, 0xEE);
  // The rectangle counts output units and rows, with both ends included: units 3 to 5, row 1.
  const Rect rect{3, 1, 5, 1};
  ASSERT_EQ(mcvResizeYUYVtoI422HDownSampleby2WithRect(big.data(), 2 * sw, sw, sh, sy.data(), 200,
                                                      su.data(), 200, sv.data(), 200, &rect), 0);
  for (int x = 0; x < 200; ++x) {
    const bool in = x >= 2 && x < 5;  // count = 6 - 2 - 1 = 3 units
    // Units keep their place in the full picture instead of moving to the buffer's start: unit 2
    // lands at column 2 of output row 1 and comes from byte 16 of source row 2.
    EXPECT_EQ(sy[200 + x], in ? big[2 * 2 * sw + 8 * x] : 0xEE) << x;
    EXPECT_EQ(sy[x], 0xEE) << x;
  }
}

TEST(ResizeConvertTest, BadArgumentsAreRefusedBeforeWriting) {
  Source s(16, 8);
  // The work buffer really has 1024 bytes; the short-buffer cases only declare a smaller size.
  Bytes out(1024, 0x5A), out2(1024, 0x5A), work(1024);
  VSVL_OFFSCREEN nv = s.Nv21(), yu = s.Yuyv();
  VSVL_OFFSCREEN d_yuyv{0x501, 8, 4, {out.data()}, {16}};
  VSVL_OFFSCREEN d_lp{0x803, 8, 4, {out.data(), out2.data()}, {8, 8}};
  // These copies share the planes of the valid descriptors and differ in one property each, so a
  // refusal can be traced to that property.
  VSVL_OFFSCREEN odd_w = nv, odd_h = nv, empty = nv, not_yuyv = yu, not_lp = d_lp;
  odd_w.i32Width = 15;
  odd_h.i32Height = 7;
  empty.i32Width = empty.i32Height = 0;
  not_yuyv.u32PixelFormat = 0x503;
  not_lp.u32PixelFormat = 0x801;
  // For a destination width of 8 this is 72 bytes; the cases with need - 1 pass 71 and must be
  // refused.
  const uint32_t need = 2 * (4 + 4 * 8);
  uint8_t* w = work.data();
  uint8_t* o = out.data();
  // Halving 8 rows leaves output rows 0 to 3, so a bottom of 4 is one row too far.
  const Rect past_bottom{0, 3, 3, 4}, negative{-2, 0, 3, 1};
  struct Case {
    const char* what;
    int32_t got, want;
  };
  // All the calls run while this array is initialised, before any check. Several pass the same
  // buffer for different planes, which is harmless as long as each call is refused before writing.
  const Case cases[] = {
      {"nv21 odd width", mcvResizeNV21toYUYVBilinear(&odd_w, &d_yuyv, w, need), -2},
      {"nv21 odd height", mcvResizeNV21toYUYVBilinear(&odd_h, &d_yuyv, w, need), -2},
      {"nv21 empty", mcvResizeNV21toYUYVBilinear(&empty, &d_yuyv, w, need), -2},
      {"nv21 null work", mcvResizeNV21toYUYVBilinear(&nv, &d_yuyv, nullptr, need), -1},
      {"nv21 work short", mcvResizeNV21toYUYVBilinear(&nv, &d_yuyv, w, need - 1), -2},
      {"nv21 lp null dst", mcvResizeNV21ToLPI422HBilinear(w, need, &nv, nullptr), -1},
      {"nv21 lp work short", mcvResizeNV21ToLPI422HBilinear(w, need - 1, &nv, &d_lp), -2},
      {"yuyv lp source format", mcvResizeYUYVToLPI422HBilinear(w, 80, &not_yuyv, &d_lp), -2},
      {"yuyv lp dest format", mcvResizeYUYVToLPI422HBilinear(w, 80, &yu, &not_lp), -2},
      {"yuyv lp work 10W-1", mcvResizeYUYVToLPI422HBilinear(w, 79, &yu, &d_lp), -2},
      {"yuyv yuyv work 16W-1", mcvResizeYUYVToYUYVBilinear(w, 127, s.yuyv.data(), 16, 8, 32, o, 8, 4, 16), -2},
      {"yuyv yuyv short pitch", mcvResizeYUYVToYUYVBilinear(w, 128, s.yuyv.data(), 16, 8, 31, o, 8, 4, 16), -2},
      {"yuyv i422 null v", mcvResizeYUYVToI422HBilinearY(w, need, s.yuyv.data(), 16, 8, 32, o, o, nullptr, 8, 4, 8, 4, 4), -1},
      {"yuyv i420 2 high", mcvResizeYUYVToI420BilinearY(w, need, s.yuyv.data(), 16, 8, 32, o, o, o, 8, 2, 8, 4, 4), -2},
      {"lp i420 work 10W-1", mcvResizeLPI422HToI420Bilinear(w, 79, s.y.data(), 16, s.y.data(), 16, 16, 8, o, 8, o, 4, o, 4, 8, 4), -2},
      {"lp i420 source 2 wide", mcvResizeLPI422HToI420Bilinear(w, 80, s.y.data(), 16, s.y.data(), 16, 2, 8, o, 8, o, 4, o, 4, 8, 4), -2},
      {"nv21 i420 null chroma", mcvResizeNV21ToI420Bilinear(w, 88, s.y.data(), 16, nullptr, 16, 16, 8, o, 8, o, 4, o, 4, 8, 4), -1},
      {"nv21 i420 work short", mcvResizeNV21ToI420Bilinear(w, 87, s.y.data(), 16, s.nv21.data(), 16, 16, 8, o, 8, o, 4, o, 4, 8, 4), -2},
      {"halving negative", mcvResizeYUYVtoI422HDownSampleby2(s.yuyv.data(), 32, -1, 8, o, 0, o, 4, o), -2},
      {"halving units past row", mcvResizeYUYVtoI422HDownSampleby2(s.yuyv.data(), 32, 16, 8, o, 0, o, 5, o), -2},
      {"halving null u", mcvResizeYUYVtoI422HDownSampleby2(s.yuyv.data(), 32, 16, 8, o, 0, nullptr, 4, o), -1},
      {"rect below image", mcvResizeYUYVtoI422HDownSampleby2WithRect(s.yuyv.data(), 32, 16, 8, o, 8, o, 8, o, 8, &past_bottom), -2},
      {"rect left of image", mcvResizeYUYVtoI422HDownSampleby2WithRect(s.yuyv.data(), 32, 16, 8, o, 8, o, 8, o, 8, &negative), -2},
  };
  // EXPECT lets the loop go on, so one run lists every case with a wrong code by its name.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The fill byte must survive in both buffers after all the calls: a refusal has to come before
  // the first write, not after a partial result.
  for (uint8_t b : out) ASSERT_EQ(b, 0x5A);
  for (uint8_t b : out2) ASSERT_EQ(b, 0x5A);
}

}  // namespace
