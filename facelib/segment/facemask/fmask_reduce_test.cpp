// Frame reduction for the mask searches, driven through the shared library.
#include <vector>

#include "fmask_reduce.h"
#include "rt31_colour.h"
#include "vmsk_test_support.h"

namespace {

struct Img {
  std::vector<uint8_t> bytes;
  RT31_OFFSCREEN img{};
  Img(uint32_t format, int w, int h, int bytesPerPixel) : bytes(static_cast<size_t>(bytesPerPixel * w * h)) {
    img.lWidth = w;
    img.lHeight = h;
    img.u32Format = format;
    img.lPitch = bytesPerPixel * w;
    img.pData = bytes.data();
  }
  uint8_t* px(int x, int y, int bpp) { return bytes.data() + y * img.lPitch + bpp * x; }
};

TEST(FmaskReduce, PackedSourcesByFactor) {
  // YUYV 4 x 2: pairs (Y0 U Y1 V).
  Img yuyv(RT31_FMT_YUYV, 4, 2, 2);
  const uint8_t rows[2][8] = {{10, 100, 20, 150, 30, 110, 40, 160}, {50, 120, 60, 170, 70, 130, 80, 180}};
  for (int y = 0; y < 2; ++y) {
    for (int k = 0; k < 8; ++k) yuyv.bytes[y * 8 + k] = rows[y][k];
  }
  // 1 x 1 into YUYV: an exact copy.
  Img copy(RT31_FMT_YUYV, 4, 2, 2);
  LIB(RT31ReduceImage)(&yuyv.img, &copy.img, 1, 1);
  EXPECT_EQ(copy.bytes, yuyv.bytes);
  // 1 x 1 into 4:4:4: every chroma pair on both pixels of its pair.
  Img full(RT31_FMT_YUV, 4, 2, 3);
  LIB(RT31ReduceImage)(&yuyv.img, &full.img, 1, 1);
  const std::vector<uint8_t> expected = {10, 100, 150, 20, 100, 150, 30, 110, 160, 40, 110, 160,
                                         50, 120, 170, 60, 120, 170, 70, 130, 180, 80, 130, 180};
  EXPECT_EQ(full.bytes, expected);
  // 2 x 2 into YUYV: box means (luma of each half, chroma of both pairs).
  Img half(RT31_FMT_YUYV, 2, 1, 2);
  LIB(RT31ReduceImage)(&yuyv.img, &half.img, 2, 2);
  const std::vector<uint8_t> boxed = {(10 + 20 + 50 + 60) / 4, (100 + 110 + 120 + 130) / 4,
                                      (30 + 40 + 70 + 80) / 4, (150 + 160 + 170 + 180) / 4};
  EXPECT_EQ(half.bytes, boxed);
  // RGB565 white widens to (248, 252, 248) before the conversion.
  Img white(RT31_FMT_RGB565, 2, 1, 2);
  white.bytes = {0xFF, 0xFF, 0xFF, 0xFF};
  white.img.pData = white.bytes.data();
  Img out(RT31_FMT_YUV, 2, 1, 3);
  LIB(RT31ReduceImage)(&white.img, &out.img, 1, 1);
  uint32_t ref = 0;
  RT31RGB2YUV(248u << 16 | 252u << 8 | 248u, &ref);  // the imaging base's own conversion
  EXPECT_EQ(out.bytes[0], ref >> 16);
  EXPECT_EQ(out.bytes[1], (ref >> 8) & 0xFF);
  EXPECT_EQ(out.bytes[2], ref & 0xFF);
  // A source smaller than destination x factor is left alone.
  Img untouched(RT31_FMT_YUV, 4, 2, 3);
  LIB(RT31ReduceImage)(&yuyv.img, &untouched.img, 2, 1);
  EXPECT_EQ(untouched.bytes, std::vector<uint8_t>(24, 0));
}

TEST(FmaskReduce, SemiPlanarVFirstAndOddFactors) {
  // 4:2:0 semi-planar, V first, 6 x 4: luma x + 10 y, chroma pairs (V, U) = (200 + c, 100 + c).
  std::vector<uint8_t> luma(24), chroma(12);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) luma[y * 6 + x] = static_cast<uint8_t>(x + 10 * y);
  }
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      chroma[r * 6 + 2 * c] = static_cast<uint8_t>(200 + c + 10 * r);
      chroma[r * 6 + 2 * c + 1] = static_cast<uint8_t>(100 + c + 10 * r);
    }
  }
  RT31_OFFSCREEN src{};
  src.lWidth = 6;
  src.lHeight = 4;
  src.u32Format = RT31_FMT_YUV420VU;
  src.ppu8Plane[0] = luma.data();
  src.ppu8Plane[1] = chroma.data();
  src.pi32Pitch[0] = 6;
  src.pi32Pitch[1] = 6;
  // Factor 3 x 3 (odd): output (1, 1) samples luma (3, 3) and the chroma at or
  // before it: pair 1 of chroma row 1.
  Img out(RT31_FMT_YUV, 2, 1, 3);
  LIB(RT31ReduceImage)(&src, &out.img, 3, 3);
  EXPECT_EQ(out.bytes[3], 3);
  EXPECT_EQ(out.bytes[4], 101);  // U
  EXPECT_EQ(out.bytes[5], 201);  // V
  Img two(RT31_FMT_YUV, 3, 2, 3);
  LIB(RT31ReduceImage)(&src, &two.img, 2, 2);
  EXPECT_EQ(two.px(2, 1, 3)[0], 4 + 20);
  EXPECT_EQ(two.px(2, 1, 3)[1], 112);
  EXPECT_EQ(two.px(2, 1, 3)[2], 212);
}

// 4 x 4 sources of every layout reduced by 2 x 2 into 2 x 2: luma 10 y + x,
// chroma U 100 + 10 r + c and V 150 + 10 r + c (r, c the chroma row and
// column). Each output pixel is checked against the sampling rule of its layout.
struct Planes {
  std::vector<uint8_t> y = std::vector<uint8_t>(16), u, v, uv;
  RT31_OFFSCREEN img{};
};

Planes PlanarSource(uint32_t format, int chromaRows, bool interleaved, bool vFirst) {
  Planes p;
  for (int i = 0; i < 16; ++i) p.y[size_t(i)] = uint8_t(10 * (i / 4) + i % 4);
  p.u.resize(size_t(2 * chromaRows));
  p.v.resize(size_t(2 * chromaRows));
  for (int r = 0; r < chromaRows; ++r)
    for (int c = 0; c < 2; ++c) p.u[size_t(2 * r + c)] = uint8_t(100 + 10 * r + c), p.v[size_t(2 * r + c)] = uint8_t(150 + 10 * r + c);
  p.img.lWidth = p.img.lHeight = 4;
  p.img.u32Format = format;
  p.img.ppu8Plane[0] = p.y.data();
  p.img.pi32Pitch[0] = 4;
  if (interleaved) {
    p.uv.resize(size_t(4 * chromaRows));
    for (int i = 0; i < 2 * chromaRows; ++i) {
      p.uv[size_t(2 * i)] = vFirst ? p.v[size_t(i)] : p.u[size_t(i)];
      p.uv[size_t(2 * i + 1)] = vFirst ? p.u[size_t(i)] : p.v[size_t(i)];
    }
    p.img.ppu8Plane[1] = p.uv.data();
    p.img.pi32Pitch[1] = 4;
  } else {
    p.img.ppu8Plane[1] = p.u.data();
    p.img.ppu8Plane[2] = p.v.data();
    p.img.pi32Pitch[1] = p.img.pi32Pitch[2] = 2;
  }
  return p;
}

TEST(FmaskReduce, PlanarLayoutsPointSampleTheirChromaRows) {
  struct Case {
    const char* name;
    uint32_t format;
    int chromaRows;
    bool interleaved, vFirst;
    int chromaRowOf;  // chroma row of output row i: i * this (2 for 4:2:2, 1 for 4:2:0)
  };
  const Case cases[] = {
      {"4:2:2 planar", RT31_FMT_YUV422PLANAR, 4, false, false, 2},
      {"4:2:2 semi-planar", RT31_FMT_YUV422LP, 4, true, false, 2},
      {"4:2:0 planar", RT31_FMT_YUV420PLANAR, 2, false, false, 1},
      {"4:2:0 U first", RT31_FMT_YUV420LP, 2, true, false, 1},
      {"4:2:0 V first", RT31_FMT_YUV420VU, 2, true, true, 1},
  };
  for (const Case& c : cases) {
    Planes src = PlanarSource(c.format, c.chromaRows, c.interleaved, c.vFirst);
    Img out(RT31_FMT_YUV, 2, 2, 3);
    LIB(RT31ReduceImage)(&src.img, &out.img, 2, 2);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        const int r = i * c.chromaRowOf;
        EXPECT_EQ(out.px(j, i, 3)[0], 20 * i + 2 * j) << c.name << " " << j << "," << i;
        EXPECT_EQ(out.px(j, i, 3)[1], 100 + 10 * r + j) << c.name << " " << j << "," << i;
        EXPECT_EQ(out.px(j, i, 3)[2], 150 + 10 * r + j) << c.name << " " << j << "," << i;
      }
    }
    // A missing chroma plane: nothing is written.
    RT31_OFFSCREEN broken = src.img;
    broken.ppu8Plane[c.interleaved ? 1 : 2] = nullptr;
    Img untouched(RT31_FMT_YUV, 2, 2, 3);
    LIB(RT31ReduceImage)(&broken, &untouched.img, 2, 2);
    EXPECT_EQ(untouched.bytes, std::vector<uint8_t>(12, 0)) << c.name;
  }
}

// Packed 4:2:2 rows, pair k of row y: Y0 10 y + 2 k, Y1 one more, U 100 + 10 y + k,
// V 150 + 10 y + k, laid out by the format's byte order.
Img PackedSource(uint32_t format, const int order[4]) {  // byte offsets of Y0, Y1, U, V
  Img s(format, 4, 4, 2);
  for (int y = 0; y < 4; ++y) {
    for (int k = 0; k < 2; ++k) {
      uint8_t* p = s.px(2 * k, y, 2);
      p[order[0]] = uint8_t(10 * y + 2 * k), p[order[1]] = uint8_t(10 * y + 2 * k + 1);
      p[order[2]] = uint8_t(100 + 10 * y + k), p[order[3]] = uint8_t(150 + 10 * y + k);
    }
  }
  return s;
}

TEST(FmaskReduce, PackedLayoutsSampleOrAverageTheirPairs) {
  const int yuyv[4] = {0, 2, 1, 3}, uyvy[4] = {1, 3, 0, 2}, y1vy0u[4] = {2, 0, 3, 1};
  // YUYV: point samples, the first luma of the pair at column 2 j.
  Img ys = PackedSource(RT31_FMT_YUYV, yuyv);
  Img yo(RT31_FMT_YUV, 2, 2, 3);
  LIB(RT31ReduceImage)(&ys.img, &yo.img, 2, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(yo.px(j, i, 3)[0], 20 * i + 2 * j) << j << "," << i;
      EXPECT_EQ(yo.px(j, i, 3)[1], 100 + 20 * i + j) << j << "," << i;
      EXPECT_EQ(yo.px(j, i, 3)[2], 150 + 20 * i + j) << j << "," << i;
    }
  // UYVY and Y1VY0U: 2 x 2 boxes, luma (4 (20 i + 2 j) + 22) / 4, chroma mean + 5.
  for (const int* order : {uyvy, y1vy0u}) {
    Img s = PackedSource(order == uyvy ? RT31_FMT_UYVY : RT31_FMT_Y1VY0U, order);
    Img o(RT31_FMT_YUV, 2, 2, 3);
    LIB(RT31ReduceImage)(&s.img, &o.img, 2, 2);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(o.px(j, i, 3)[0], 20 * i + 2 * j + 5) << j << "," << i;
        EXPECT_EQ(o.px(j, i, 3)[1], 100 + 20 * i + j + 5) << j << "," << i;
        EXPECT_EQ(o.px(j, i, 3)[2], 150 + 20 * i + j + 5) << j << "," << i;
      }
    // Factor 1 x 2: each column's own luma averaged over two rows.
    Img tall(RT31_FMT_YUV, 4, 2, 3);
    LIB(RT31ReduceImage)(&s.img, &tall.img, 1, 2);
    for (int i = 0; i < 2; ++i)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(tall.px(x, i, 3)[0], 20 * i + x + 5) << x << "," << i;  // (2 (20 i + x) + 10) / 2
        EXPECT_EQ(tall.px(x, i, 3)[1], 100 + 20 * i + x / 2 + 5) << x << "," << i;
      }
  }
  // YUYV into YUYV by 2 x 1: Y0 from columns 0, 1, Y1 from 2, 3, chroma of both pairs.
  Img half(RT31_FMT_YUYV, 2, 4, 2);
  LIB(RT31ReduceImage)(&ys.img, &half.img, 2, 1);
  for (int y = 0; y < 4; ++y) {
    const uint8_t* p = half.px(0, y, 2);
    EXPECT_EQ(p[0], (2 * (10 * y) + 1) / 2) << y;
    EXPECT_EQ(p[2], (2 * (10 * y + 2) + 1) / 2) << y;
    EXPECT_EQ(p[1], (2 * (100 + 10 * y) + 1) / 2) << y;
    EXPECT_EQ(p[3], (2 * (150 + 10 * y) + 1) / 2) << y;
  }
}

TEST(FmaskReduce, RgbOrdersThePackedYuvAndRefusals) {
  Img rgb(RT31_FMT_RGB, 4, 2, 3), bgr(RT31_FMT_BGR, 4, 2, 3), yuv(RT31_FMT_YUV, 4, 2, 3);
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 2; ++y) {
      const uint8_t r = uint8_t(40 * x + 10), g = uint8_t(30 * y + 60), b = uint8_t(200 - 20 * x);
      uint8_t* p = rgb.px(x, y, 3);
      p[0] = r, p[1] = g, p[2] = b;
      p = bgr.px(x, y, 3);
      p[0] = b, p[1] = g, p[2] = r;
      p = yuv.px(x, y, 3);
      p[0] = r, p[1] = g, p[2] = b;
    }
  }
  for (Img* src : {&rgb, &bgr}) {
    Img out(RT31_FMT_YUV, 2, 1, 3);
    LIB(RT31ReduceImage)(&src->img, &out.img, 2, 2);
    for (int j = 0; j < 2; ++j) {
      uint32_t ref = 0;
      RT31RGB2YUV(uint32_t(80 * j + 10) << 16 | 60u << 8 | uint32_t(200 - 40 * j), &ref);
      EXPECT_EQ(out.px(j, 0, 3)[0], ref >> 16) << j;
      EXPECT_EQ(out.px(j, 0, 3)[1], (ref >> 8) & 0xFF) << j;
      EXPECT_EQ(out.px(j, 0, 3)[2], ref & 0xFF) << j;
    }
  }
  // RGB565 words are little-endian: 0xF800 is pure red, 0x001F pure blue.
  Img w565(RT31_FMT_RGB565, 2, 1, 2);
  w565.bytes = {0x00, 0xF8, 0x1F, 0x00};
  w565.img.pData = w565.bytes.data();
  Img o565(RT31_FMT_YUV, 2, 1, 3);
  LIB(RT31ReduceImage)(&w565.img, &o565.img, 1, 1);
  for (int j = 0; j < 2; ++j) {
    uint32_t ref = 0;
    RT31RGB2YUV(j == 0 ? 248u << 16 : 248u, &ref);
    EXPECT_EQ(o565.px(j, 0, 3)[0], ref >> 16) << j;
    EXPECT_EQ(o565.px(j, 0, 3)[1], (ref >> 8) & 0xFF) << j;
    EXPECT_EQ(o565.px(j, 0, 3)[2], ref & 0xFF) << j;
  }
  // Packed 4:4:4 goes through the pixel reader: the sampled bytes as they are.
  Img copy(RT31_FMT_YUV, 2, 1, 3);
  LIB(RT31ReduceImage)(&yuv.img, &copy.img, 2, 2);
  EXPECT_EQ(copy.bytes, (std::vector<uint8_t>{10, 60, 200, 90, 60, 160}));

  // Nothing is written for a destination of another format, no pixels, no size,
  // factors below 1 or a source smaller than the destination times the factors.
  Img ys(RT31_FMT_YUYV, 4, 2, 2);
  for (uint8_t& v : ys.bytes) v = 77;
  struct Refusal {
    const char* what;
    uint32_t format;
    int w, h, sx, sy;
    bool noData;
  };
  const Refusal refusals[] = {
      {"destination BGR", RT31_FMT_BGR, 2, 1, 2, 2, false}, {"no pixels", RT31_FMT_YUV, 2, 1, 2, 2, true},
      {"factor 0", RT31_FMT_YUV, 2, 1, 0, 2, false},        {"factor 0 down", RT31_FMT_YUV, 2, 1, 2, 0, false},
      {"too wide", RT31_FMT_YUV, 3, 1, 2, 2, false},       {"too tall", RT31_FMT_YUV, 2, 2, 2, 2, false},
      {"no width", RT31_FMT_YUV, 0, 1, 1, 1, false},       {"no height", RT31_FMT_YUV, 2, 0, 1, 1, false},
  };
  for (const Refusal& r : refusals) {
    Img out(r.format, 4, 2, 3);
    out.img.lWidth = r.w, out.img.lHeight = r.h;
    if (r.noData) out.img.pData = nullptr;
    LIB(RT31ReduceImage)(&ys.img, &out.img, r.sx, r.sy);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(24, 0)) << r.what;
  }
  RT31_OFFSCREEN noSource = ys.img;
  noSource.pData = nullptr;
  Img out(RT31_FMT_YUV, 2, 1, 3);
  LIB(RT31ReduceImage)(&noSource, &out.img, 2, 2);
  LIB(RT31ReduceImage)(nullptr, &out.img, 2, 2);
  LIB(RT31ReduceImage)(&ys.img, nullptr, 2, 2);
  EXPECT_EQ(out.bytes, std::vector<uint8_t>(6, 0));
  // Exactly the source's size is accepted.
  LIB(RT31ReduceImage)(&ys.img, &out.img, 2, 2);
  EXPECT_EQ(out.bytes[0], 77);
}

}  // namespace
