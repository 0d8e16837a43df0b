// Zoom, window and skin kernels of the tracker against hand-computed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vft_api.h"
#include "vft_frame.h"
#include "vft_skin.h"
#include "vft_window.h"
#include "vft_zoom.h"

namespace {

VfImage Header(uint8_t* data, int32_t w, int32_t h, int32_t step) {
  VfImage img{};
  img.nSize = VF_IMAGE_TAG;
  img.width = w;
  img.height = h;
  img.depth = VF_DEPTH_8U;
  img.nChannels = 1;
  img.widthStep = step;
  img.imageData = data;
  return img;
}

struct Yuv {
  int y, u, v;
};

// One 2 x 2 RGB frame of a single colour through the 24/32-bit kernels: row 1
// carries the chroma of pixel 1.
Yuv Rgb24(void (*kernel)(uint8_t*, VfImage*, VfImage*, int32_t, uint32_t, int32_t,
                         const uint8_t*, int32_t, int32_t),
          int bytes, const uint8_t* pixel) {
  std::vector<uint8_t> src(2 * 2 * bytes);
  for (int p = 0; p < 4; p++)
    for (int b = 0; b < bytes; b++) src[p * bytes + b] = pixel[b];
  uint8_t y[4] = {}, u = 0, v = 0;
  VfImage U = Header(&u, 1, 1, 4), V = Header(&v, 1, 1, 4);
  kernel(y, &U, &V, 2 * bytes, 1024, 2, src.data(), 2, 2);
  return {y[3], u, v};
}

TEST(TrackZoom, RgbColoursConvertByTheirLayout) {
  const uint8_t red_rgb[] = {255, 0, 0}, red_bgr[] = {0, 0, 255}, red_bgra[] = {0, 0, 255, 7};
  const uint8_t blue_rgb[] = {0, 0, 255}, white[] = {255, 255, 255, 255};
  struct Case {
    const char* name;
    Yuv got;
    Yuv want;
  } cases[] = {
      {"red R8G8B8", Rgb24(ZoomYUV_R8G8B8, 3, red_rgb), {76, 85, 255}},
      {"red B8G8R8", Rgb24(ZoomYUV_B8G8R8, 3, red_bgr), {76, 85, 255}},
      {"red B8G8R8A8", Rgb24(ZoomYUV_B8G8R8A8, 4, red_bgra), {76, 85, 255}},
      {"blue R8G8B8", Rgb24(ZoomYUV_R8G8B8, 3, blue_rgb), {29, 255, 107}},
      {"white B8G8R8A8", Rgb24(ZoomYUV_B8G8R8A8, 4, white), {255, 128, 128}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.y, c.want.y) << c.name;
    EXPECT_EQ(c.got.u, c.want.u) << c.name;
    EXPECT_EQ(c.got.v, c.want.v) << c.name;
  }
}

TEST(TrackZoom, SixteenBitWhiteDiffersByBitOrder) {
  const uint8_t src[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    void (*kernel)(uint8_t*, int32_t, uint32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t,
                   uint8_t*, uint8_t*);
    Yuv want;
  } cases[] = {{ZoomR5G6B5_YUV, {250, 126, 126}}, {ZoomB5G6R5_YUV, {250, 127, 126}}};
  for (const Case& c : cases) {
    uint8_t y[4] = {}, u = 0, v = 0;
    // h = 1: the 16-bit kernels still write chroma row 0.
    c.kernel(y, 4, 1024, 2, 1, src, 2, 1, &u, &v);
    EXPECT_EQ(y[0], c.want.y);
    EXPECT_EQ(u, c.want.u);
    EXPECT_EQ(v, c.want.v);
  }
}

TEST(TrackZoom, StepsSampleTheNearestSourceIndex) {
  std::vector<uint8_t> src(16 * 16);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++) src[r * 16 + c] = (uint8_t)(16 * r + c);
  struct Case {
    uint32_t step;
    std::vector<int> idx;
  } cases[] = {{1024, {0, 1, 2, 3, 4, 5}}, {1536, {0, 2, 3, 5, 6, 8}}, {2048, {0, 2, 4, 6, 8, 10}}};
  for (const Case& c : cases) {
    uint8_t dst[6 * 6];
    ZoomLPYUV420Y(dst, 16, c.step, 6, src.data(), 6, 6);
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(dst[i * 6 + i], 16 * c.idx[i] + c.idx[i]) << "step " << c.step << " i " << i;
    }
  }
}

TEST(TrackZoom, PackedYuvLayoutsPickTheirBytes) {
  // Two rows of one 4-byte group repeated: YUYV Y0=10 U=20 Y1=30 V=40.
  const uint8_t yuyv[2 * 12] = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42,
                                10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42};
  uint8_t y[2 * 6] = {}, u[3] = {}, v[3] = {};
  ZoomYUV_YUV422(y, u, v, 12, 1024, 6, yuyv, 6, 2);
  const uint8_t want_y[6] = {10, 30, 11, 31, 12, 32};
  for (int x = 0; x < 6; x++) EXPECT_EQ(y[6 + x], want_y[x]);
  // Width 6: three chroma samples, one per group.
  EXPECT_EQ(u[0], 20);
  EXPECT_EQ(u[2], 22);
  EXPECT_EQ(v[1], 41);

  const uint8_t zeros[2 * 8] = {};
  uint8_t ny[2 * 4] = {}, nu[2] = {}, nv[2] = {};
  ZoomYUV_NEGUYV422(ny, nu, nv, 8, 1024, 4, zeros, 4, 2);
  for (uint8_t b : ny) EXPECT_EQ(b, 255);
  EXPECT_EQ(nu[0], 255);
  EXPECT_EQ(nv[1], 255);
}

TEST(TrackZoom, SemiPlanarChromaOrders) {
  // One chroma row of pairs (a, b): NV12 reads U = a, NV21 reads U = b.
  const uint8_t pairs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t u[2], v[2];
  ZoomLPYIUV420UV(u, v, 2048, 2, pairs, 2, 1, 8);
  EXPECT_EQ(u[0], 1);
  EXPECT_EQ(v[1], 4);
  ZoomLPYUV420UV(u, v, 2048, 2, pairs, 2, 1, 8);
  EXPECT_EQ(u[0], 2);
  EXPECT_EQ(v[1], 3);
}

// A 64 x 64 luma ramp framed as planar YUV for the window members.
struct RampFrame {
  std::vector<uint8_t> y = std::vector<uint8_t>(64 * 64);
  TrackFrame frame{};
  RampFrame() {
    for (int r = 0; r < 64; r++)
      for (int c = 0; c < 64; c++) y[r * 64 + c] = (uint8_t)(r * 3 + c);
    frame.width = frame.height = 64;
    frame.format = VFT_FMT_YUV420;
    frame.pitch[0] = 64;
    frame.plane[0] = y.data();
  }
};

// Every per-format kernel at an odd step (1535: sample (512 + k 1535) >> 10 lands on
// both sides of a rounding boundary) on a 7 x 7 destination from random source bytes,
// against the sampling and conversion rules: Y = (306 R + 601 G + 117 B) >> 10 and the
// layouts' chroma formulas; 24/32-bit layouts carry chroma on odd rows, 16-bit ones on
// even rows, both from the pixel of luma 2k + 1, and leave the last luma column of a
// chroma row unwritten at an odd width; the packed YUV layouts copy their bytes.
TEST(TrackZoom, EveryKernelAtAnOddStep) {
  constexpr int32_t W = 7, H = 7, Ss = 64, Ds = 16, Cs = 8;
  constexpr uint32_t kStep = 1535;
  auto at = [](int32_t k) { return (int32_t)((512 + (uint32_t)k * kStep) >> 10); };
  enum Kind { k24rgb, k24bgr, k32bgra, k16rgb, k16bgr, kYuyv, kUyvy, kNeg };
  for (uint32_t seed = 1; seed <= 3; seed++) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> src(size_t(Ss) * 12);
    for (uint8_t& b : src) b = (uint8_t)rng();
    for (int kind = k24rgb; kind <= kNeg; kind++) {
      std::vector<uint8_t> y(size_t(Ds) * H, 0xA5), u(size_t(Cs) * 5, 0xA5), v(size_t(Cs) * 5, 0xA5);
      std::vector<uint8_t> wy = y, wu = u, wv = v;
      VfImage ui = Header(u.data(), Cs, 5, Cs), vi = Header(v.data(), Cs, 5, Cs);
      switch (kind) {
        case k24rgb: ZoomYUV_R8G8B8(y.data(), &ui, &vi, Ss, kStep, Ds, src.data(), W, H); break;
        case k24bgr: ZoomYUV_B8G8R8_still(y.data(), u.data(), v.data(), Cs, Ss, kStep, Ds, src.data(), W, H); break;
        case k32bgra: ZoomYUV_B8G8R8A8(y.data(), &ui, &vi, Ss, kStep, Ds, src.data(), W, H); break;
        case k16rgb: ZoomR5G6B5_YUV(y.data(), Ss, kStep, Ds, Cs, src.data(), W, H, u.data(), v.data()); break;
        case k16bgr: ZoomB5G6R5_YUV(y.data(), Ss, kStep, Ds, Cs, src.data(), W, H, u.data(), v.data()); break;
        case kYuyv: ZoomYUV_YUV422(y.data(), u.data(), v.data(), Ss, kStep, Ds, src.data(), W, H); break;
        case kUyvy: ZoomYUV_UYV422(y.data(), u.data(), v.data(), Ss, kStep, Ds, src.data(), W, H); break;
        default: ZoomYUV_NEGUYV422(y.data(), u.data(), v.data(), Ss, kStep, Ds, src.data(), W, H); break;
      }
      const bool rgb = kind <= k16bgr, sixteen = kind == k16rgb || kind == k16bgr;
      const int bytes = kind == k32bgra ? 4 : kind == k24rgb || kind == k24bgr ? 3 : 2;
      auto pixel = [&](int32_t r, int32_t p, int32_t* R, int32_t* G, int32_t* B) {
        const uint8_t* q = &src[size_t(r * Ss + bytes * p)];
        const uint32_t w16 = (uint32_t)q[0] | (uint32_t)q[1] << 8;
        switch (kind) {
          case k24rgb: *R = q[0], *G = q[1], *B = q[2]; break;
          case k24bgr: case k32bgra: *R = q[2], *G = q[1], *B = q[0]; break;
          case k16rgb: *R = (int32_t)(w16 >> 11) << 3, *G = (int32_t)((w16 >> 5) & 63) << 2, *B = (int32_t)(w16 & 31) << 3; break;
          default: *R = (int32_t)(w16 & 31) << 3, *G = (int32_t)((w16 >> 5) & 63) << 2, *B = (int32_t)(w16 >> 11) << 3; break;
        }
      };
      auto luma = [&](int32_t r, int32_t p) -> uint8_t {
        if (!rgb) {
          const uint8_t b = src[size_t(r * Ss + 2 * p + (kind == kYuyv ? 0 : 1))];
          return kind == kNeg ? uint8_t(255 - b) : b;
        }
        int32_t R, G, B;
        pixel(r, p, &R, &G, &B);
        return (uint8_t)((306 * R + 601 * G + 117 * B) >> 10);
      };
      for (int32_t i = 0; i < H; i++) {
        const int32_t r = at(i);
        const bool chroma = sixteen ? i % 2 == 0 : i % 2 == 1;
        for (int32_t x = 0; x < W; x++) {
          if (chroma && kind != kYuyv && x == W - 1) continue;  // an odd width's last column
          wy[size_t(i * Ds + x)] = luma(r, at(x));
        }
        if (!chroma) continue;
        for (int32_t m = 0; m < W / 2; m++) {
          uint8_t* du = &wu[size_t((i / 2) * Cs + m)];
          uint8_t* dv = &wv[size_t((i / 2) * Cs + m)];
          if (kind == kYuyv) {
            const int32_t g = 4 * (at(2 * m) / 2);
            *du = src[size_t(r * Ss + g + 1)], *dv = src[size_t(r * Ss + g + 3)];
          } else if (!rgb) {
            const int32_t g = 4 * at(m);
            *du = src[size_t(r * Ss + g)], *dv = src[size_t(r * Ss + g + 2)];
            if (kind == kNeg) *du = uint8_t(255 - *du), *dv = uint8_t(255 - *dv);
          } else {
            int32_t R, G, B;
            pixel(r, at(2 * m + 1), &R, &G, &B);
            const int32_t Y = (306 * R + 601 * G + 117 * B) >> 10;
            if (kind == k16bgr) {
              *du = uint8_t((-172 * R - 338 * G + 512 * B + 131072) >> 10);
              *dv = uint8_t((512 * R - 428 * G - 82 * B + 131072) >> 10);
            } else if (kind == k16rgb) {
              *du = uint8_t((((B - Y) * 289) >> 9) + 128);
              *dv = uint8_t((((R - Y) * 730) >> 10) + 128);
            } else {
              *du = uint8_t(((B - Y) * 578 + 131072) >> 10);
              *dv = uint8_t(((R - Y) * 730 + 131072) >> 10);
            }
          }
        }
      }
      EXPECT_EQ(y, wy) << "seed " << seed << " layout " << kind;
      EXPECT_EQ(u, wu) << "seed " << seed << " layout " << kind;
      EXPECT_EQ(v, wv) << "seed " << seed << " layout " << kind;
    }
    // The planar luma kernel, and the chroma kernels at an odd chroma step (3071).
    std::vector<uint8_t> y(size_t(Ds) * H, 0xA5), wy = y;
    ZoomYUV420Y(y.data(), Ss, kStep, Ds, src.data(), W, H);
    for (int32_t i = 0; i < H; i++)
      for (int32_t x = 0; x < W; x++) wy[size_t(i * Ds + x)] = src[size_t(at(i) * Ss + at(x))];
    EXPECT_EQ(y, wy) << "seed " << seed;
    constexpr uint32_t kC = 3071;
    auto cat = [](int32_t k) { return (int32_t)((512 + (uint32_t)k * kC) >> 11); };
    for (int kind = 0; kind < 5; kind++) {
      std::vector<uint8_t> u(size_t(Cs) * 4, 0xA5), v = u, wu = u, wv = v;
      const uint8_t* su = src.data();
      const uint8_t* sv = src.data() + 3;
      switch (kind) {
        case 0: ZoomYUV420UV(u.data(), v.data(), kC, Cs, su, sv, 4, 4, Ss); break;
        case 1: ZoomYUV422HUV(u.data(), v.data(), kC, Cs, su, sv, 4, 4, Ss); break;
        case 2: ZoomLPYIUV420UV(u.data(), v.data(), kC, Cs, su, 4, 4, Ss); break;
        case 3: ZoomLPYUV420UV(u.data(), v.data(), kC, Cs, su, 4, 4, Ss); break;
        default: ZoomLPYIUV422UV(u.data(), v.data(), kC, Cs, su, 4, 4, Ss); break;
      }
      for (int32_t j = 0; j < 4; j++)
        for (int32_t k = 0; k < 4; k++) {
          const int32_t row = kind == 1 ? cat(2 * j + 1) : kind == 4 ? cat(2 * j) : cat(j);
          const int32_t col = cat(k);
          uint8_t a, b;
          if (kind < 2) {
            a = su[size_t(row * Ss + col)], b = sv[size_t(row * Ss + col)];
          } else {
            const uint8_t* p = &su[size_t(row * Ss + 2 * col)];
            a = kind == 3 ? p[1] : p[0], b = kind == 3 ? p[0] : p[1];
          }
          wu[size_t(j * Cs + k)] = a, wv[size_t(j * Cs + k)] = b;
        }
      EXPECT_EQ(u, wu) << "seed " << seed << " chroma kernel " << kind;
      EXPECT_EQ(v, wv) << "seed " << seed << " chroma kernel " << kind;
    }
  }
}


// The still mode's converter: the zoom and filled size from the two sizes, the source
// sampled at (512 + i z) >> 10 into the top-left filled area, the rest left as it was.
TEST(TrackStillZoom, FitsTheSourceIntoTheTopLeftOfTheTarget) {
  struct Case {
    int32_t ws, hs, wt, ht;
    int32_t z, w, h;
  } cases[] = {
      {640, 480, 320, 240, 2048, 320, 240},  // wider: z from the widths, every row filled
      {480, 640, 320, 240, 2730, 180, 240},  // taller: a narrower fill of 480 x 240 / 640
      {300, 100, 320, 240, 960, 320, 106},   // wide and low: 100 x 320 / 300 rows
      {98, 100, 64, 64, 1600, 63, 64},       // the 64th column would sample column 98: one fewer
      {100, 98, 64, 64, 1600, 64, 62},       // 98 rows reach the last row's sample: 98 x 64 / 100
      {480, 480, 320, 240, 2048, 240, 240},  // square: z from the heights
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> src(size_t(c.ws) * c.hs * 3 / 2 + 4);
    for (int32_t y = 0; y < c.hs; y++)
      for (int32_t x = 0; x < c.ws; x++) src[size_t(y * c.ws + x)] = uint8_t(x * 7 + y * 13);
    TrackFrame f{};
    f.width = c.ws;
    f.height = c.hs;
    f.format = VFT_FMT_YUV420;
    f.pitch[0] = c.ws;
    f.pitch[1] = f.pitch[2] = c.ws / 2;
    f.plane[0] = src.data();
    f.plane[1] = src.data() + size_t(c.ws) * c.hs;
    f.plane[2] = f.plane[1] + size_t(c.ws / 2) * (c.hs / 2);
    const TrackInit init = {c.ws, c.hs, VFT_FMT_YUV420, c.ws};
    for (uint32_t format : {uint32_t(VFT_FMT_YUV420), 0x999u}) {
      f.format = format;
      std::vector<uint8_t> dst(size_t(c.wt) * c.ht * 3 / 2, 7);
      TrackFrame t{};
      t.pitch[0] = c.wt;
      t.pitch[1] = t.pitch[2] = c.wt / 2;
      t.plane[0] = dst.data();
      t.plane[1] = dst.data() + size_t(c.wt) * c.ht;
      t.plane[2] = t.plane[1] + size_t(c.wt / 2) * (c.ht / 2);
      int32_t w = -1, h = -1;
      EXPECT_EQ(ZoomInput2Yuv420(&t, c.wt, c.ht, c.wt, &f, &init, &w, &h), c.z) << c.ws << " x " << c.hs;
      EXPECT_EQ(w, c.w) << c.ws << " x " << c.hs;
      EXPECT_EQ(h, c.h) << c.ws << " x " << c.hs;
      for (int32_t y = 0; y < c.ht; y++)
        for (int32_t x = 0; x < c.wt; x++) {
          const bool filled = format == VFT_FMT_YUV420 && x < c.w && y < c.h;
          const uint8_t want = filled ? src[size_t(((512 + y * c.z) >> 10) * c.ws + ((512 + x * c.z) >> 10))] : 7;
          ASSERT_EQ(dst[size_t(y * c.wt + x)], want) << c.ws << " x " << c.hs << " at " << x << ", " << y;
        }
    }
  }
}

// The planar and semi-planar layouts at a zoom of 1.5: every luma sample of the
// filled area from the source Y plane, and every chroma sample of the filled
// half-size area from the chroma row and pair the layout gives (4:2:2 layouts take
// every second source chroma row: those under odd luma rows for three planes, under
// even ones for a pair plane). The V plane of a three-plane source shares the U
// plane's stride; the target's chroma planes share its U stride.
TEST(TrackStillZoom, FitsEachPlanarLayoutsLumaAndChroma) {
  constexpr int32_t Ws = 96, Hs = 72, Wt = 64, Ht = 48, Z = 1536, C = 2 * Z;
  constexpr int32_t Yp = 100, Cp = 56, Pp = 104;  // padded source strides
  constexpr int32_t Cw = (Wt + 1) >> 1, Ch = (Ht + 1) >> 1, Tc = 40;
  struct Layout {
    uint32_t format;
    bool pairs, tall, u_second;  // pair plane; full-height chroma; U is byte 1 of a pair
  } layouts[] = {
      {VFT_FMT_YUV420, false, false, false},   {VFT_FMT_YUV422H, false, true, false},
      {VFT_FMT_LPYIUV420, true, false, false}, {VFT_FMT_LPYUV420, true, false, true},
      {VFT_FMT_LPYIUV422, true, true, false},
  };
  for (const Layout& l : layouts) {
    const int32_t crows = l.tall ? Hs : Hs / 2;
    std::vector<uint8_t> y(size_t(Yp) * Hs), u(size_t(Cp) * crows), v(size_t(Cp) * crows);
    for (int32_t r = 0; r < Hs; r++)
      for (int32_t x = 0; x < Yp; x++) y[size_t(r * Yp + x)] = uint8_t(x * 3 + r * 11);
    for (size_t i = 0; i < u.size(); i++) u[i] = uint8_t(i * 5 + 1), v[i] = uint8_t(i * 9 + 2);
    TrackFrame f{};
    f.width = Ws;
    f.height = Hs;
    f.format = l.format;
    f.pitch[0] = Yp;
    f.pitch[1] = Cp;
    f.pitch[2] = 0;
    f.plane[0] = y.data();
    f.plane[1] = u.data();
    f.plane[2] = v.data();
    std::vector<uint8_t> pairs;
    if (l.pairs) {
      pairs.resize(size_t(Pp) * crows);
      for (size_t i = 0; i < pairs.size(); i++) pairs[i] = uint8_t(i * 7 + i / Pp * 3);
      f.plane[1] = pairs.data();
      f.pitch[1] = Pp;
    }
    const TrackInit init = {Ws, Hs, l.format, Yp};
    std::vector<uint8_t> ty(size_t(Wt) * Ht, 7), tu(size_t(Tc) * Ch + Tc, 7), tv(size_t(Tc) * Ch + Tc, 7);
    TrackFrame t{};
    t.pitch[0] = Wt;
    t.pitch[1] = Tc;
    t.pitch[2] = 0;
    t.plane[0] = ty.data();
    t.plane[1] = tu.data();
    t.plane[2] = tv.data();
    int32_t w = -1, h = -1;
    ASSERT_EQ(ZoomInput2Yuv420(&t, Wt, Ht, Wt, &f, &init, &w, &h), Z) << std::hex << l.format;
    ASSERT_EQ(w, Wt);
    ASSERT_EQ(h, Ht);
    for (int32_t i = 0; i < Ht; i++)
      for (int32_t x = 0; x < Wt; x++)
        ASSERT_EQ(ty[size_t(i * Wt + x)], y[size_t(((512 + i * Z) >> 10) * Yp + ((512 + x * Z) >> 10))])
            << std::hex << l.format << std::dec << " luma " << x << ", " << i;
    for (int32_t j = 0; j <= Ch; j++)
      for (int32_t k = 0; k < Tc; k++) {
        const size_t at = size_t(j * Tc + k);
        if (j == Ch || k >= Cw) {
          ASSERT_EQ(tu[at], 7) << std::hex << l.format << std::dec << " outside " << k << ", " << j;
          ASSERT_EQ(tv[at], 7) << std::hex << l.format << std::dec << " outside " << k << ", " << j;
          continue;
        }
        int32_t row = (512 + j * C) >> 11;
        if (l.tall) row = l.pairs ? (512 + 2 * j * C) >> 11 : (512 + (2 * j + 1) * C) >> 11;
        const int32_t col = (512 + k * C) >> 11;
        uint8_t want_u, want_v;
        if (l.pairs) {
          const uint8_t* p = &pairs[size_t(row * Pp + 2 * col)];
          want_u = l.u_second ? p[1] : p[0];
          want_v = l.u_second ? p[0] : p[1];
        } else {
          want_u = u[size_t(row * Cp + col)];
          want_v = v[size_t(row * Cp + col)];
        }
        ASSERT_EQ(tu[at], want_u) << std::hex << l.format << std::dec << " U " << k << ", " << j;
        ASSERT_EQ(tv[at], want_v) << std::hex << l.format << std::dec << " V " << k << ", " << j;
      }
  }
}

TEST(TrackWindow, NearestWindowCopiesAndClipsAtTheBorder) {
  RampFrame f;
  std::vector<uint8_t> dst(44 * 41, 0xEE);
  ZoomYUV420Y_NN_rect(dst.data(), 44, &f.frame, 64, 64, 64, 41, 41, 1.0f, 30, 30);
  for (int r = 0; r < 41; r += 10)
    for (int c = 0; c < 41; c += 10) EXPECT_EQ(dst[r * 44 + c], f.y[(r + 10) * 64 + c + 10]);

  // Centre 5 px from the left border: columns 0..19 keep their old values.
  std::fill(dst.begin(), dst.end(), 0xEE);
  ZoomYUV420Y_NN_rect(dst.data(), 44, &f.frame, 64, 64, 64, 41, 41, 1.0f, 5, 30);
  for (int r = 0; r < 41; r++) {
    for (int c = 0; c < 20; c++) ASSERT_EQ(dst[r * 44 + c], 0xEE);
    EXPECT_EQ(dst[r * 44 + 20], f.y[(r + 10) * 64 + 5]);
  }

  // Entirely above the frame: nothing written.
  std::fill(dst.begin(), dst.end(), 0xEE);
  ZoomYUV420Y_NN_rect(dst.data(), 44, &f.frame, 64, 64, 64, 41, 41, 1.0f, 30, -60);
  for (uint8_t b : dst) ASSERT_EQ(b, 0xEE);

  // f = 2: every second source column and row.
  ZoomYUV420Y_NN_rect(dst.data(), 44, &f.frame, 64, 64, 64, 10, 10, 2.0f, 30, 30);
  EXPECT_EQ(dst[0], f.y[20 * 64 + 20]);
  EXPECT_EQ(dst[1 * 44 + 1], f.y[22 * 64 + 22]);
}

// Every nearest-neighbour window at the factor 1731 / 1024 (the step 1731 makes
// (step (dw >> 1) + 512) >> 10 and the sample positions land just below a whole
// pixel) on a 43 x 43 window inside a random 200 x 200 frame, against the rule:
// destination (x, y) = luma of row sy0 + ((512 + y step) >> 10), column
// sx0 + ((512 + x step) >> 10), with sx0 = cx - ((step 21 + 512) >> 10).
TEST(TrackWindow, NearestWindowsOfEveryLayoutAtAnOddFactor) {
  constexpr int32_t S = 200, D = 43, Ds = 44, cx = 97, cy = 103, kStep = 1731;
  const float f = (float)kStep / 1024.0f;
  const int32_t sx0 = cx - ((kStep * (D >> 1) + 512) >> 10), sy0 = cy - ((kStep * (D >> 1) + 512) >> 10);
  ASSERT_EQ(sx0, cx - 35);
  std::mt19937 rng(7);
  std::vector<uint8_t> src(size_t(S) * S * 4);
  for (uint8_t& b : src) b = (uint8_t)rng();
  using Kernel = void (*)(VFT_WINDOW_ARGS);
  struct Member {
    Kernel k;
    int bytes;
    int kind;  // 0 RGB, 1 BGR, 2 BGRA, 3 R5G6B5, 4 B5G6R5, 5 YUYV, 6 UYVY, 7 negated UYVY, 8 plane
  } members[] = {{ZoomR8G8B8Y_NN_rect, 3, 0},   {ZoomB8G8R8Y_NN_rect, 3, 1},   {ZoomB8G8R8A8Y_NN_rect, 4, 2},
                 {ZoomR5G6B5Y_NN_rect, 2, 3},   {ZoomB5G6R5Y_NN_rect, 2, 4},   {ZoomYUV422Y_NN_rect, 2, 5},
                 {ZoomUYV422Y_NN_rect, 2, 6},   {ZoomNEGUYV422Y_NN_rect, 2, 7}, {ZoomYUV420Y_NN_rect, 1, 8}};
  for (const Member& m : members) {
    const int32_t ss = S * m.bytes;
    TrackFrame record{};
    record.plane[0] = src.data();
    record.pitch[0] = ss;
    const uint8_t* arg = m.kind == 8 ? (const uint8_t*)&record : src.data();
    std::vector<uint8_t> dst(size_t(Ds) * D, 0xEE);
    m.k(dst.data(), Ds, arg, ss, S, S, D, D, f, cx, cy);
    auto luma = [&](int32_t r, int32_t p) -> int32_t {
      const uint8_t* q = &src[size_t(r * ss + m.bytes * p)];
      const uint32_t w = (uint32_t)q[0] | (uint32_t)q[1] << 8;
      int32_t R = 0, G = 0, B = 0;
      switch (m.kind) {
        case 0: R = q[0], G = q[1], B = q[2]; break;
        case 1: case 2: R = q[2], G = q[1], B = q[0]; break;
        case 3: R = (int32_t)(w >> 11) << 3, G = (int32_t)((w >> 5) & 63) << 2, B = (int32_t)(w & 31) << 3; break;
        case 4: R = (int32_t)(w & 31) << 3, G = (int32_t)((w >> 5) & 63) << 2, B = (int32_t)(w >> 11) << 3; break;
        case 5: return q[0];
        case 6: return q[1];
        case 7: return 255 - q[1];
        default: return q[0];
      }
      return (306 * R + 601 * G + 117 * B) >> 10;
    };
    int wrong = 0;
    for (int32_t y = 0; y < D; y++)
      for (int32_t x = 0; x < D; x++) {
        const int32_t want = luma(sy0 + ((512 + y * kStep) >> 10), sx0 + ((512 + x * kStep) >> 10));
        wrong += dst[size_t(y * Ds + x)] != want;
      }
    EXPECT_EQ(wrong, 0) << "layout " << m.kind;
    EXPECT_EQ(dst[43], 0xEE) << "layout " << m.kind;  // the stride's pad column is left alone
  }
}

TEST(TrackWindow, InvertedWindowWritesEveryColumn) {
  std::vector<uint8_t> uyvy(64 * 128);
  for (size_t i = 0; i < uyvy.size(); i++) uyvy[i] = (uint8_t)(i * 7);
  std::vector<uint8_t> dst(44 * 41, 0);
  ZoomNEGUYV422Y_NN_rect(dst.data(), 44, uyvy.data(), 128, 64, 64, 41, 41, 1.0f, 32, 32);
  for (int c = 0; c < 41; c++) EXPECT_EQ(dst[5 * 44 + c], 255 - uyvy[17 * 128 + 2 * (c + 12) + 1]);
}

// The level zoom against the centred bilinear formula taken pixel by pixel: output
// (x, y) reads source rows and columns a >> 10 and a >> 10 + 1 (clamped into the
// source), a = (step >> 1) - 512 + step k, weighted by a & 1023 in Q10, top row
// across first. Steps of every level ratio, sources clamped on both sides, and a
// row wider than 1024 pixels.
TEST(TrackWindow, LevelZoomFollowsTheBilinearFormula) {
  std::mt19937 rng(3);
  struct Case {
    int32_t step, w, h, sw, sh;
  } cases[] = {{1024, 40, 30, 40, 30},  {1228, 50, 20, 61, 25},    {1769, 33, 17, 50, 28},
               {2048, 64, 64, 100, 100}, {3583, 30, 12, 100, 40},  {7608, 8, 6, 60, 45},
               {1474, 40, 40, 50, 50},   {2488, 1100, 3, 2800, 9}};
  for (const Case& c : cases) {
    std::vector<uint8_t> src((size_t)c.sw * c.sh), got((size_t)c.w * c.h, 0);
    for (uint8_t& v : src) v = (uint8_t)rng();
    vftZoomBilinearClamped(got.data(), c.sw, (uint32_t)c.step, c.w, src.data(), c.w, c.h, c.sw, c.sh);
    auto at = [&](int32_t r, int32_t col) {
      r = std::min(std::max(r, 0), c.sh - 1);
      col = std::min(std::max(col, 0), c.sw - 1);
      return (int32_t)src[(size_t)r * c.sw + col];
    };
    int bad = 0;
    for (int32_t y = 0; y < c.h; y++)
      for (int32_t x = 0; x < c.w; x++) {
        const int32_t ay = (c.step >> 1) - 512 + c.step * y, ax = (c.step >> 1) - 512 + c.step * x;
        const int32_t r = ay >> 10, col = ax >> 10, fy = ay & 1023, fx = ax & 1023;
        const int32_t top = (at(r, col) << 10) + fx * (at(r, col + 1) - at(r, col));
        const int32_t bottom = (at(r + 1, col) << 10) + fx * (at(r + 1, col + 1) - at(r + 1, col));
        bad += got[(size_t)y * c.w + x] != (uint8_t)((fy * (bottom - top) + (top << 10)) >> 20);
      }
    EXPECT_EQ(bad, 0) << "step " << c.step << ", " << c.w << " x " << c.h;
  }
}

TEST(TrackWindow, BilinearHalvingAveragesBlocks) {
  std::vector<uint8_t> src(8 * 8);
  for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)((i * 37) % 251);
  uint8_t dst[4 * 4];
  ZoomYUV420Y_bilinear(dst, 8, 2048, 4, src.data(), 4, 4);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      const int sum = src[(2 * r) * 8 + 2 * c] + src[(2 * r) * 8 + 2 * c + 1] +
                      src[(2 * r + 1) * 8 + 2 * c] + src[(2 * r + 1) * 8 + 2 * c + 1];
      EXPECT_EQ(dst[r * 4 + c], sum >> 2);
    }
}

TEST(TrackWindow, BilinearEnlargementStaysInsideTheSource) {
  // Factor 0.5 starts the accumulators below zero; the reads clamp to the
  // border, so a flat image stays flat and the sanitizer sees no stray read.
  std::vector<uint8_t> src(16 * 16, 90);
  std::vector<uint8_t> dst(44 * 41, 0);
  ZoomYUV420Y_bilinear_rect(dst.data(), 44, src.data(), 16, 16, 16, 32, 32, 0.5f, 8, 8);
  // The clip leaves the last two columns and rows as they were.
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 32; c++) ASSERT_EQ(dst[r * 44 + c], r < 30 && c < 30 ? 90 : 0) << r << "," << c;
  uint8_t whole[32 * 32];
  vftZoomBilinearClamped(whole, 16, 512, 32, src.data(), 32, 32, 16, 16);
  for (uint8_t b : whole) ASSERT_EQ(b, 90);
}

// Skin pairs against the three bounds.
TEST(TrackSkin, PairsAgainstTheThreeBounds) {
  struct Case {
    int u, v;
    bool zero, mono, fine;
  } cases[] = {
      {128, 128, true, true, false}, {100, 160, true, true, true},   {160, 100, false, false, false},
      {124, 125, false, true, false}, {118, 121, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vftIsSkin(c.u, c.v, 0) != 0, c.zero) << c.u << "," << c.v;
    EXPECT_EQ(vftIsSkin(c.u, c.v, -8225) != 0, c.mono) << c.u << "," << c.v;
    EXPECT_EQ(vftIsSkin(c.u, c.v, 4225) != 0, c.fine) << c.u << "," << c.v;
  }
}

TEST(TrackSkin, GroupsFollowTheirFirstMaskByte) {
  // Chroma width 6, one row: planar source with every sample failing (160, 100).
  const uint8_t su[6] = {160, 160, 160, 160, 160, 160}, sv[6] = {100, 100, 100, 100, 100, 100};
  struct Case {
    uint8_t in[6], out[6];
  } cases[] = {
      {{3, 1, 1, 1, 1, 1}, {3, 1, 1, 1, 0, 0}},  // a label first: the group stays
      {{1, 3, 1, 1, 3, 1}, {0, 0, 0, 0, 0, 0}},  // tail samples tested whatever they hold
  };
  for (const Case& c : cases) {
    uint8_t u[6], v[6], mask[6];
    std::copy(c.in, c.in + 6, mask);
    ZoomYUV420UV_WithSkin(u, v, 2048, mask, su, sv, 6, 1, 12, 6, 6);
    for (int k = 0; k < 6; k++) EXPECT_EQ(mask[k], c.out[k]) << k;
    EXPECT_EQ(u[1], 160);
  }
}

TEST(TrackSkin, MasksClearTheRowTails) {
  uint8_t u[6] = {128, 128, 128, 128, 128, 128}, v[6] = {128, 128, 128, 128, 128, 128};
  VfImage U = Header(u, 6, 1, 8), V = Header(v, 6, 1, 8);
  struct Case {
    void (*mask)(const VfImage*, const VfImage*, VfImage*);
    uint8_t out[6];
  } cases[] = {
      // Neutral chroma passes the monochrome bound, fails the fine and coarse masks.
      {fpvf_CreateImageMonoMask, {1, 3, 1, 1, 0, 0}},
      {fpvf_CreateImagefineMask, {0, 3, 0, 0, 0, 0}},
      {fpvf_CreateImageMask, {0, 3, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t m[6] = {1, 3, 1, 1, 1, 1};
    VfImage M = Header(m, 6, 1, 8);
    c.mask(&U, &V, &M);
    for (int k = 0; k < 6; k++) EXPECT_EQ(m[k], c.out[k]) << k;
  }
}

// Two mask rows of nine samples, a row step of 12 and a third row past the
// mask's height that no pass may touch; every chroma pair fails every bound.
TEST(TrackSkin, MaskPassesOverRowsGroupsAndLabels) {
  const uint8_t in[3][9] = {{1, 1, 1, 1, 2, 1, 1, 1, 1},
                            {3, 1, 1, 1, 0, 1, 1, 1, 5},
                            {1, 1, 1, 1, 1, 1, 1, 1, 1}};
  // Groups of four follow their first byte; the one left over is cleared.
  const uint8_t grouped[3][9] = {{0, 0, 0, 0, 2, 1, 1, 1, 0},
                                 {3, 1, 1, 1, 0, 0, 0, 0, 0},
                                 {1, 1, 1, 1, 1, 1, 1, 1, 1}};
  // Per pixel: labels stay, everything else fails; the ninth byte is cleared.
  const uint8_t pixel[3][9] = {{0, 0, 0, 0, 2, 0, 0, 0, 0},
                               {3, 0, 0, 0, 0, 0, 0, 0, 0},
                               {1, 1, 1, 1, 1, 1, 1, 1, 1}};
  std::vector<uint8_t> u(3 * 10, 160), v(3 * 10, 100);
  VfImage U = Header(u.data(), 9, 2, 10), V = Header(v.data(), 9, 2, 10);
  struct Case {
    const char* name;
    void (*mask)(const VfImage*, const VfImage*, VfImage*);
    const uint8_t (*out)[9];
  } cases[] = {
      {"rows", nullptr, grouped},
      {"mono", fpvf_CreateImageMonoMask, grouped},
      {"fine", fpvf_CreateImagefineMask, pixel},
      {"coarse", fpvf_CreateImageMask, pixel},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> m(3 * 12, 7);
    for (int r = 0; r < 3; r++) std::copy(in[r], in[r] + 9, m.data() + 12 * r);
    VfImage M = Header(m.data(), 9, 2, 12);
    if (c.mask)
      c.mask(&U, &V, &M);
    else
      vftSkinMaskRows(u.data(), v.data(), 10, m.data(), 12, 9, 2);
    for (int r = 0; r < 3; r++) {
      for (int k = 0; k < 9; k++) EXPECT_EQ(m[12 * r + k], c.out[r][k]) << c.name << " " << r << "," << k;
      for (int k = 9; k < 12; k++) EXPECT_EQ(m[12 * r + k], 7) << c.name << " " << r << "," << k;
    }
  }
}

// The coarse mask's line 40 v - 48 u = -480 on grey pairs: 60 lies on it, 61 below.
TEST(TrackSkin, CoarseMaskBoundary) {
  struct Case {
    uint8_t c, out;
  } cases[] = {{60, 1}, {61, 0}, {0, 1}, {128, 0}};
  for (const Case& c : cases) {
    uint8_t u[4] = {c.c, c.c, c.c, c.c}, v[4] = {c.c, c.c, c.c, c.c}, m[4] = {1, 1, 1, 1};
    VfImage U = Header(u, 4, 1, 4), V = Header(v, 4, 1, 4), M = Header(m, 4, 1, 4);
    fpvf_CreateImageMask(&U, &V, &M);
    for (int k = 0; k < 4; k++) EXPECT_EQ(m[k], c.out) << (int)c.c << " at " << k;
  }
}

// Every skin-weighted zoom writes its chroma and runs the mask pass: a grey
// 160 fails the test in any byte order.
TEST(TrackSkin, EveryWeightedZoomClearsFailingSamples) {
  std::vector<uint8_t> src(4 * 16, 160);
  struct Case {
    const char* name;
    int kind;  // 0: two planes, 1: interleaved pairs
    void (*planar)(uint8_t*, uint8_t*, uint32_t, uint8_t*, const uint8_t*, const uint8_t*, int32_t,
                   int32_t, int32_t, int32_t, int32_t);
    void (*pairs)(uint8_t*, uint8_t*, uint32_t, uint8_t*, const uint8_t*, int32_t, int32_t, int32_t,
                  int32_t, int32_t);
  } cases[] = {
      {"420", 0, ZoomYUV420UV_WithSkin, nullptr},
      {"422H", 0, ZoomYUV422HUV_WithSkin, nullptr},
      {"LPYI420", 1, nullptr, ZoomLPYIUV420UV_WithSkin},
      {"LPY420", 1, nullptr, ZoomLPYUV420UV_WithSkin},
      {"LPYI422", 1, nullptr, ZoomLPYIUV422UV_WithSkin},
  };
  for (const Case& c : cases) {
    uint8_t u[8] = {}, v[8] = {}, m[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    if (c.kind == 0)
      c.planar(u, v, 1024, m, src.data(), src.data(), 4, 2, 16, 4, 4);
    else
      c.pairs(u, v, 1024, m, src.data(), 4, 2, 16, 4, 4);
    for (int k = 0; k < 8; k++) {
      EXPECT_EQ(m[k], 0) << c.name << " " << k;
      EXPECT_EQ(u[k], 160) << c.name << " " << k;
      EXPECT_EQ(v[k], 160) << c.name << " " << k;
    }
  }
}

// Both window crops against their stated geometry, pixel by pixel, over a
// random frame: centres on and near every border and inside, factors below,
// at and above 1. Pixels outside the clipped part keep their old value.
TEST(TrackWindow, WindowsFollowTheClipAndSamplingRules) {
  const int32_t W = 70, H = 60;
  for (uint32_t seed = 11; seed < 15; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<uint8_t> src((size_t)W * H);
    for (uint8_t& v : src) v = (uint8_t)rng();
    TrackFrame frame{};
    frame.width = W;
    frame.height = H;
    frame.format = VFT_FMT_YUV420;
    frame.pitch[0] = W;
    frame.plane[0] = src.data();
    auto at = [&](int32_t r, int32_t c) {
      return (int32_t)src[(size_t)std::min(std::max(r, 0), H - 1) * W + std::min(std::max(c, 0), W - 1)];
    };
    const float factors[] = {1.0f, 1.3f, 0.8f, 2.0f, 0.5f, 2.7f};
    const int32_t centres[] = {0, 3, 20, 21, 35, 49, 50, 66, 69};
    for (float f : factors) {
      const int32_t step = (int32_t)((double)f * 1024.0), inv = (int32_t)(1024.0 / (double)f);
      const int32_t dw = 41, dh = 41, half = (step * dw + 512) >> 11;
      for (int32_t cx : centres) {
        for (int32_t cy : centres) {
          const int32_t sx0 = cx - ((step * (dw >> 1) + 512) >> 10), sy0 = cy - ((step * (dh >> 1) + 512) >> 10);
          for (int bilinear = 0; bilinear < 2; bilinear++) {
            const int32_t add = bilinear ? 0 : 1;
            int32_t x0 = cx - half >= 0 ? 0 : ((((inv * (half - cx + 1) + 512) >> 10) + 3 + add) & ~3);
            int32_t y0 = cy - half >= 0 ? 0 : ((inv * (half - cy + 1) + 512) >> 10) + add;
            int32_t x1 = cx + half < W ? dw : dw - ((inv * (cx + half - W + 1) + 512) >> 10) - add;
            int32_t y1 = cy + half < H ? dh : dh - ((inv * (cy + half - H + 1) + 512) >> 10) - add;
            x1 = std::min(x1, dw);
            y1 = std::min(y1, dh);
            std::vector<uint8_t> dst(44 * 41, 0xEE);
            if (bilinear)
              ZoomYUV420Y_bilinear_rect(dst.data(), 44, src.data(), W, W, H, dw, dh, f, cx, cy);
            else
              ZoomYUV420Y_NN_rect(dst.data(), 44, &frame, W, W, H, dw, dh, f, cx, cy);
            int bad = 0;
            for (int32_t y = 0; y < dh; y++)
              for (int32_t x = 0; x < dw; x++) {
                int32_t want = 0xEE;
                if (y0 < y1 && x >= x0 && x < x1 && y >= y0 && y < y1) {
                  if (!bilinear) {
                    want = at(sy0 + ((512 + y * step) >> 10), sx0 + ((512 + x * step) >> 10));
                  } else {
                    const int32_t ay = (step >> 1) - 512 + step * y, ax = (step >> 1) - 512 + step * x;
                    const int32_t r = sy0 + (ay >> 10), c = sx0 + (ax >> 10), fy = ay & 1023, fx = ax & 1023;
                    const int32_t top = (at(r, c) << 10) + fx * (at(r, c + 1) - at(r, c));
                    const int32_t bottom = (at(r + 1, c) << 10) + fx * (at(r + 1, c + 1) - at(r + 1, c));
                    want = (fy * (bottom - top) + (top << 10)) >> 20;
                  }
                }
                bad += dst[(size_t)y * 44 + x] != want;
              }
            EXPECT_EQ(bad, 0) << (bilinear ? "bilinear" : "nearest") << " f " << f << " centre " << cx << "," << cy;
          }
        }
      }
    }
  }
}

// The five planar and semi-planar chroma kernels against their row and column
// rules on random planes, at several chroma steps.
TEST(TrackZoom, ChromaKernelsReadTheirRowsAndPairs) {
  for (uint32_t seed = 5; seed < 9; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int32_t SW = 64, SH = 64, ss = 2 * SW + 3;  // a pair plane's stride, also used by the planes
    std::vector<uint8_t> pu((size_t)ss * SH), pv((size_t)ss * SH), pairs((size_t)ss * SH);
    for (auto* p : {&pu, &pv, &pairs})
      for (uint8_t& b : *p) b = (uint8_t)rng();
    struct Kernel {
      const char* name;
      int rows;  // 0: j c, 1: (2j + 1) c, 2: 2j c
      int planar, u_byte;
    } kernels[] = {{"420", 0, 1, 0}, {"422H", 1, 1, 0}, {"LPYI420", 0, 0, 0}, {"LPY420", 0, 0, 1},
                   {"LPYI422", 2, 0, 0}};
    for (uint32_t c : {2048u, 2600u, 3072u, 4096u}) {
      const int32_t cw = 9, ch = 7, ds = 12;
      for (const Kernel& k : kernels) {
        std::vector<uint8_t> u(ds * ch, 0xEE), v(ds * ch, 0xEE);
        const std::string n = k.name;
        if (n == "420") ZoomYUV420UV(u.data(), v.data(), c, ds, pu.data(), pv.data(), cw, ch, ss);
        if (n == "422H") ZoomYUV422HUV(u.data(), v.data(), c, ds, pu.data(), pv.data(), cw, ch, ss);
        if (n == "LPYI420") ZoomLPYIUV420UV(u.data(), v.data(), c, ds, pairs.data(), cw, ch, ss);
        if (n == "LPY420") ZoomLPYUV420UV(u.data(), v.data(), c, ds, pairs.data(), cw, ch, ss);
        if (n == "LPYI422") ZoomLPYIUV422UV(u.data(), v.data(), c, ds, pairs.data(), cw, ch, ss);
        int bad = 0;
        for (int32_t j = 0; j < ch; j++) {
          const uint32_t at = k.rows == 0 ? j * c : k.rows == 1 ? (2 * j + 1) * c : 2 * j * c;
          const uint32_t r = (512 + at) >> 11;
          for (int32_t x = 0; x < ds; x++) {
            int32_t wu = 0xEE, wv = 0xEE;
            if (x < cw) {
              const uint32_t col = (512 + x * c) >> 11;
              if (k.planar) {
                wu = pu[r * ss + col], wv = pv[r * ss + col];
              } else {
                wu = pairs[r * ss + 2 * col + k.u_byte], wv = pairs[r * ss + 2 * col + 1 - k.u_byte];
              }
            }
            bad += u[j * ds + x] != wu;
            bad += v[j * ds + x] != wv;
          }
        }
        EXPECT_EQ(bad, 0) << k.name << " step " << c;
      }
    }
  }
}

// Rows of three to eight samples, all failing every bound, a label 2 at the
// start of the second group of four (or at sample 0 of a row too short for a
// group): whole groups follow their first byte, the samples left over are
// cleared whatever they hold. A sentinel past the row is never touched.
TEST(TrackSkin, GroupsOfFourAtEveryRowLength) {
  struct Case {
    int32_t w;
    uint8_t in[8], grouped[8];
  } cases[] = {
      {3, {2, 1, 1}, {0, 0, 0}},                                     // no whole group
      {4, {2, 1, 1, 1}, {2, 1, 1, 1}},                               // exactly one
      {7, {1, 1, 1, 1, 2, 1, 1}, {0, 0, 0, 0, 0, 0, 0}},             // 4 to 6 left over
      {8, {1, 1, 1, 1, 2, 1, 1, 1}, {0, 0, 0, 0, 2, 1, 1, 1}},       // two whole groups
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> u(9, 160), v(9, 100);
    for (int pass = 0; pass < 2; pass++) {  // the zooms' pass and the monochrome mask
      std::vector<uint8_t> m(c.in, c.in + c.w);
      m.push_back(5);
      if (pass == 0) {
        vftSkinMaskRows(u.data(), v.data(), 9, m.data(), 9, c.w, 1);
      } else {
        VfImage U = Header(u.data(), c.w, 1, 9), V = Header(v.data(), c.w, 1, 9), M = Header(m.data(), c.w, 1, 9);
        fpvf_CreateImageMonoMask(&U, &V, &M);
      }
      for (int32_t k = 0; k < c.w; k++) EXPECT_EQ(m[k], c.grouped[k]) << "width " << c.w << " pass " << pass << " at " << k;
      EXPECT_EQ(m[c.w], 5) << "width " << c.w << " pass " << pass;
    }
  }
}

// The whole-image bilinear zoom with clamped source limits: rows shorter than
// and wider than the kernel's row cache, steps that repeat and skip source rows.
TEST(TrackWindow, ClampedBilinearZoomOfWholeRows) {
  struct Case {
    int32_t w, h, sw, sh;
    uint32_t step;
  } cases[] = {
      {40, 30, 40, 30, 512},      // every source row read twice
      {40, 30, 25, 20, 1024},     // past the source limits: clamped
      {40, 30, 200, 200, 2765},   // rows skipped
      {1100, 4, 1200, 8, 1024},   // wider than the row cache: sampled pixel by pixel
      {1024, 3, 1100, 8, 1100},   // exactly the row cache
  };
  for (uint32_t seed = 21; seed < 23; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (const Case& c : cases) {
      const int32_t ss = c.sw + 3;
      std::vector<uint8_t> src((size_t)ss * c.sh);
      for (uint8_t& v : src) v = (uint8_t)rng();
      auto at = [&](int32_t r, int32_t col) {
        return (int32_t)src[(size_t)std::clamp(r, 0, c.sh - 1) * ss + std::clamp(col, 0, c.sw - 1)];
      };
      const int32_t ds = c.w + 5;
      std::vector<uint8_t> dst((size_t)ds * (c.h + 1), 0xEE);
      if (c.sw == c.w && c.sh == c.h && c.step == 512)
        ZoomYUV420Y_bilinear(dst.data(), ss, c.step, ds, src.data(), c.w, c.h);
      else
        vftZoomBilinearClamped(dst.data(), ss, c.step, ds, src.data(), c.w, c.h, c.sw, c.sh);
      int bad = 0;
      const int32_t step = (int32_t)c.step;
      for (int32_t y = 0; y <= c.h; y++)
        for (int32_t x = 0; x < ds; x++) {
          int32_t want = 0xEE;
          if (y < c.h && x < c.w) {
            const int32_t ay = (step >> 1) - 512 + step * y, ax = (step >> 1) - 512 + step * x;
            const int32_t r = ay >> 10, col = ax >> 10, fy = ay & 1023, fx = ax & 1023;
            const int32_t top = (at(r, col) << 10) + fx * (at(r, col + 1) - at(r, col));
            const int32_t bottom = (at(r + 1, col) << 10) + fx * (at(r + 1, col + 1) - at(r + 1, col));
            want = (fy * (bottom - top) + (top << 10)) >> 20;
          }
          bad += dst[(size_t)y * ds + x] != want;
        }
      EXPECT_EQ(bad, 0) << c.w << " x " << c.h << " of " << c.sw << " x " << c.sh << " step " << c.step;
    }
  }
}

// Each mask row reads its own chroma row: row 0 fails every bound, row 1
// passes every one, and the row before the images (in the same buffer) fails.
TEST(TrackSkin, EachMaskRowReadsItsOwnChromaRow) {
  std::vector<uint8_t> u(3 * 10, 160), v(3 * 10, 100);
  std::fill(u.begin() + 20, u.end(), 100);
  std::fill(v.begin() + 20, v.end(), 160);
  VfImage U = Header(u.data() + 10, 8, 2, 10), V = Header(v.data() + 10, 8, 2, 10);
  struct Case {
    const char* name;
    void (*mask)(const VfImage*, const VfImage*, VfImage*);
  } cases[] = {{"rows", nullptr},
               {"mono", fpvf_CreateImageMonoMask},
               {"fine", fpvf_CreateImagefineMask},
               {"coarse", fpvf_CreateImageMask}};
  for (const Case& c : cases) {
    std::vector<uint8_t> m(3 * 12, 1);
    VfImage M = Header(m.data() + 12, 8, 2, 12);
    if (c.mask)
      c.mask(&U, &V, &M);
    else
      vftSkinMaskRows(u.data() + 10, v.data() + 10, 10, m.data() + 12, 12, 8, 2);
    for (int k = 0; k < 8; k++) {
      EXPECT_EQ(m[k], 1) << c.name << " row before, " << k;
      EXPECT_EQ(m[12 + k], 0) << c.name << " row 0, " << k;
      EXPECT_EQ(m[24 + k], 1) << c.name << " row 1, " << k;
    }
  }
}

}  // namespace
