// Beauty pass: strengths, the layouts' byte places, and the banded run with its
// seam repair against the single call.
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include "vfs_engine.h"
#include "vfs_test_support.h"
#include "vfs_tone.h"

namespace {

using vfstest::Engine;

// The skin beautifier's pixel rules at mask value m (0..255), towards the target colour
// 0xABD7EF (Y 217, U 102, V 144): the luma whitened by w and pulled towards the target
// luma by F, a chroma pulled towards its target by F.
constexpr int kTargetY = 217, kTargetU = 102, kTargetV = 144;
int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
int ReferenceLuma(int Y, int m, int w, int F) {
  if (Y == 0) return 0;
  if (w * m >= 256) {
    const int a = (w * m) >> 8, p = a * Y;
    Y = Clamp255(((p & ~255) + Y * (256 - (p >> 8))) >> 8);
  }
  if (F * m >= 256) {
    const int f = (F * m) >> 8;
    Y = Clamp255(Y + (((120 - abs(Y - kTargetY)) * ((kTargetY - Y) * ((f * Y) >> 8))) >> 15));
  }
  return Y;
}
int ReferenceChroma(int v, int t, int m, int F) {
  const int c = F * m / 100;
  return c > 0 ? Clamp255(v + (((120 - abs(v - t)) * (c * (t - v))) >> 15)) : v;
}

// A 128 x 96 frame of the index over one seeded buffer, planes one after another.
struct Frame {
  std::vector<uint8_t> bytes;
  VFS_OFFSCREEN img{};
  Frame(uint32_t index, uint32_t seed) : bytes(128 * 96 * 3) {
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(40 + rng() % 180);
    img.lWidth = 128, img.lHeight = 96, img.u32Format = index;
    uint8_t* p = bytes.data();
    switch (index) {
      case 1: case 2: case 8: img.lPitch = 256, img.pData = p; break;
      case 3: case 4: case 9:
        img.pi32Pitch[0] = img.pi32Pitch[1] = 128, img.ppu8Plane[0] = p, img.ppu8Plane[1] = p + 128 * 96;
        break;
      default: {  // 5, 6, 10: three planes
        const int32_t cw = index == 10 ? 128 : 64, ch = index == 5 ? 48 : 96;
        img.pi32Pitch[0] = 128, img.pi32Pitch[1] = img.pi32Pitch[2] = cw;
        img.ppu8Plane[0] = p, img.ppu8Plane[1] = p + 128 * 96, img.ppu8Plane[2] = p + 128 * 96 + cw * ch;
      }
    }
  }
};

// A 32 x 24 mask (scale 4) with varied skin on its first `rows` rows.
std::vector<uint8_t> SkinMask(int32_t rows) {
  std::vector<uint8_t> m(32 * 24, 0);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 4; x < 28; ++x) m[y * 32 + x] = static_cast<uint8_t>(100 + (x * 7 + y * 13) % 156);
  }
  return m;
}

// The beauty pass in place over the frame through a 32 x 24 caller mask (scale 4) at the two
// levels; threads 0 or 1 sets the engine's pool use, -1 leaves its default.
int32_t BeautyOn(Frame* f, std::vector<uint8_t>& mask, int32_t white, int32_t foundation, int threads = -1) {
  Engine en(0x100000);
  VFS_FACEINFO none{};
  EXPECT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f->img, &none), 0);
  VFS_OFFSCREEN rec{};
  rec.lWidth = 32, rec.lHeight = 24, rec.lPitch = 32, rec.pData = mask.data();
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(en.e, &rec), 0);
  EXPECT_EQ(en.e->lMaskScale, 4);
  if (threads >= 0) LIB(VFS_EnableMultiThread)(en.e, threads);
  LIB(VFS_SetSkinComplexionLevel)(en.e, white, foundation);
  VFS_OFFSCREEN interior;
  LIB(VFS_TransToInteriorImgFmt)(&interior, &f->img);
  return LIB(RT31SkinBeautyByMask)(en.e, &interior, &interior);
}

int32_t Beautify(uint32_t index, bool threads, int32_t rows, Frame* out) {
  Frame f(index, 7);
  auto mask = SkinMask(rows);
  const int32_t r = BeautyOn(&f, mask, 40, 60, threads ? 1 : 0);
  *out = f;
  return r;
}

TEST(VfsBeauty, BandsAndSeamsEqualTheSingleCallInEveryLayout) {
  // 21 mask rows with the margin: 4 bands of 5 rows, seams at 4/5, 9/10, 14/15.
  for (uint32_t index : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u}) {
    Frame one(index, 0), four(index, 0);
    ASSERT_EQ(Beautify(index, false, 20, &one), 0) << index;
    ASSERT_EQ(Beautify(index, true, 20, &four), 0) << index;
    EXPECT_EQ(four.bytes, one.bytes) << "index " << index;
    EXPECT_NE(one.bytes, Frame(index, 7).bytes) << "index " << index;
  }
  // Fewer than two mask rows per band: one band.
  Frame one(2, 0), four(2, 0);
  ASSERT_EQ(Beautify(2, false, 6, &one), 0);
  ASSERT_EQ(Beautify(2, true, 6, &four), 0);
  EXPECT_EQ(four.bytes, one.bytes);
}

// The same picture in every 4:2:2 layout ends as the same picture: each layout's byte places of a
// pixel pair's two lumas and its U and V (YUYV, Y1VY0U, UYVY, three planes, luma plus interleaved U V).
TEST(VfsBeauty, EveryFourTwoTwoLayoutGivesTheSamePicture) {
  struct Picture {
    std::vector<uint8_t> Y, U, V;  // 128 x 96 lumas, 64 x 96 chroma pairs
  };
  // Byte places of pair j of row y in the index's layout over the Frame's buffer.
  auto places = [](Frame& f, uint32_t index, int32_t j, int32_t y, uint8_t** y0, uint8_t** y1, uint8_t** u, uint8_t** v) {
    uint8_t* g = f.img.pData ? f.img.pData + y * f.img.lPitch + 4 * j : nullptr;
    uint8_t* p0 = f.img.ppu8Plane[0] ? f.img.ppu8Plane[0] + y * f.img.pi32Pitch[0] + 2 * j : nullptr;
    switch (index) {
      case 2: *y0 = g, *u = g + 1, *y1 = g + 2, *v = g + 3; break;      // YUYV
      case 1: *y1 = g, *v = g + 1, *y0 = g + 2, *u = g + 3; break;      // Y1 V Y0 U
      case 8: *u = g, *y0 = g + 1, *v = g + 2, *y1 = g + 3; break;      // UYVY
      case 6:                                                           // three planes
        *y0 = p0, *y1 = p0 + 1;
        *u = f.img.ppu8Plane[1] + y * f.img.pi32Pitch[1] + j, *v = f.img.ppu8Plane[2] + y * f.img.pi32Pitch[2] + j;
        break;
      default:                                                          // 9: luma, then U V per row
        *y0 = p0, *y1 = p0 + 1, *u = f.img.ppu8Plane[1] + y * f.img.pi32Pitch[1] + 2 * j, *v = *u + 1;
    }
  };
  for (uint32_t seed = 1; seed <= 3; ++seed) {
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  Picture in{std::vector<uint8_t>(128 * 96), std::vector<uint8_t>(64 * 96), std::vector<uint8_t>(64 * 96)};
  for (auto* c : {&in.Y, &in.U, &in.V})
    for (auto& b : *c) b = static_cast<uint8_t>(40 + rng() % 180);
  std::vector<Picture> outs;
  for (const uint32_t index : {2u, 1u, 8u, 6u, 9u}) {
    Frame f(index, 1);
    for (int32_t y = 0; y < 96; ++y) {
      for (int32_t j = 0; j < 64; ++j) {
        uint8_t *y0, *y1, *u, *v;
        places(f, index, j, y, &y0, &y1, &u, &v);
        *y0 = in.Y[y * 128 + 2 * j], *y1 = in.Y[y * 128 + 2 * j + 1], *u = in.U[y * 64 + j], *v = in.V[y * 64 + j];
      }
    }
    auto mask = SkinMask(24);
    ASSERT_EQ(BeautyOn(&f, mask, 40, 60), 0) << index;
    Picture out{std::vector<uint8_t>(128 * 96), std::vector<uint8_t>(64 * 96), std::vector<uint8_t>(64 * 96)};
    for (int32_t y = 0; y < 96; ++y) {
      for (int32_t j = 0; j < 64; ++j) {
        uint8_t *y0, *y1, *u, *v;
        places(f, index, j, y, &y0, &y1, &u, &v);
        out.Y[y * 128 + 2 * j] = *y0, out.Y[y * 128 + 2 * j + 1] = *y1, out.U[y * 64 + j] = *u, out.V[y * 64 + j] = *v;
      }
    }
    outs.push_back(out);
    EXPECT_NE(out.Y, in.Y) << index;
    EXPECT_EQ(out.Y, outs[0].Y) << "index " << index;
    EXPECT_EQ(out.U, outs[0].U) << "index " << index;
    EXPECT_EQ(out.V, outs[0].V) << "index " << index;
  }
  }
}

TEST(VfsBeauty, ChromaMovesTowardsTheTargetInTheLayoutsOrder) {
  // Default colour: target U 102, V 144. NV21 stores V first, NV12 U first.
  for (uint32_t index : {3u, 4u}) {
    Frame f(index, 3);
    uint8_t* c = f.img.ppu8Plane[1];
    for (int i = 0; i < 128 * 48; i += 2) c[i] = 128, c[i + 1] = 128;
    std::vector<uint8_t> full(32 * 24, 255);
    ASSERT_EQ(BeautyOn(&f, full, 0, 80), 0);
    const uint8_t first = c[64 * 20 + 40], second = c[64 * 20 + 41];
    if (index == 4) {
      EXPECT_GT(first, 128);   // V towards 144
      EXPECT_LT(second, 128);  // U towards 102
    } else {
      EXPECT_LT(first, 128);
      EXPECT_GT(second, 128);
    }
  }
}

// The per-pixel rules under a full mask (every mask value 255), packed Y0 U Y1 V:
// the brightening by w, the foundation pull of the luma by F toward the target's
// Y (from its thresholds w x m >= 256 and F x m >= 256 on), and the chroma pull by
// c = F x 255 / 100; a black luma stays black.
TEST(VfsBeauty, PixelRulesUnderAFullMask) {
  constexpr int W = 64, H = 8, s = 4;
  const int levels[][2] = {{57, 0}, {256, 0}, {0, 60}, {256, 60}, {130, 21}, {1, 1}, {2, 2}, {300, 100}};
  for (const auto& l : levels) {
    std::vector<uint8_t> px(W * 2 * H), mask((W / s) * (H / s), 255);
    for (int y = 0; y < H; ++y) {
      for (int p = 0; p < W / 2; ++p) {
        uint8_t* q = &px[y * 2 * W + 4 * p];
        q[0] = static_cast<uint8_t>((p * 74 + y * 91) & 255), q[2] = static_cast<uint8_t>((p * 74 + y * 91 + 37) & 255);
        q[1] = static_cast<uint8_t>((p * 53 + y * 29 + 11) & 255), q[3] = static_cast<uint8_t>((p * 71 + y * 13 + 200) & 255);
      }
    }
    const std::vector<uint8_t> before = px;
    VFS_OFFSCREEN img{};
    img.lWidth = W, img.lHeight = H, img.u32Format = 0x20000013, img.pData = px.data(), img.lPitch = 2 * W;
    ImgMask m{mask.data(), W / s, W / s, H / s, {0, 0, W / s, H / s}};
    ASSERT_EQ(RT31SkinBeautyByMaskEx(nullptr, &img, &img, &m, s, l[0], l[1], 0xABD7EF), 0);
    for (size_t i = 0; i < px.size(); i += 4) {
      const std::string at = std::to_string(l[0]) + "/" + std::to_string(l[1]) + " byte " + std::to_string(i);
      EXPECT_EQ(px[i], ReferenceLuma(before[i], 255, l[0], l[1])) << at;
      EXPECT_EQ(px[i + 2], ReferenceLuma(before[i + 2], 255, l[0], l[1])) << at;
      EXPECT_EQ(px[i + 1], ReferenceChroma(before[i + 1], kTargetU, 255, l[1])) << at;
      EXPECT_EQ(px[i + 3], ReferenceChroma(before[i + 3], kTargetV, 255, l[1])) << at;
    }
  }
}

// A layout outside the pair table (three full planes) is treated pixel by pixel
// with the mask interpolated in Q8 between the cells, the last cell column and
// row interpolating from the cells before them.
TEST(VfsBeauty, PixelByPixelLayoutsInterpolateTheMaskInQ8) {
  constexpr int W = 16, H = 8, s = 4, CW = W / s, CH = H / s;
  const int w = 200, F = 60;
  const uint8_t cells[CH][CW] = {{40, 120, 200, 255}, {10, 90, 160, 230}};
  std::vector<uint8_t> mask(&cells[0][0], &cells[0][0] + CW * CH);
  std::vector<uint8_t> y(W * H), u(W * H), v(W * H);
  for (int i = 0; i < W * H; ++i) y[i] = static_cast<uint8_t>(30 + (i * 37) % 200), u[i] = static_cast<uint8_t>(60 + i % 90), v[i] = static_cast<uint8_t>(100 + (i * 7) % 120);
  const auto y0 = y, u0 = u, v0 = v;
  VFS_OFFSCREEN img{};
  img.lWidth = W, img.lHeight = H, img.u32Format = 0x10000013;
  img.ppu8Plane[0] = y.data(), img.ppu8Plane[1] = u.data(), img.ppu8Plane[2] = v.data();
  img.pi32Pitch[0] = img.pi32Pitch[1] = img.pi32Pitch[2] = W;
  ImgMask m{mask.data(), CW, CW, CH, {0, 0, CW, CH}};
  ASSERT_EQ(RT31SkinBeautyByMaskEx(nullptr, &img, &img, &m, s, w, F, 0xABD7EF), 0);
  for (int py = 0; py < H; ++py) {
    for (int px = 0; px < W; ++px) {
      int cx = px / s, cy = py / s;
      const int fx = (px * 256) / s - cx * 256, fy = (py * 256) / s - cy * 256;
      cx = cx > CW - 2 ? CW - 2 : cx, cy = cy > CH - 2 ? CH - 2 : cy;
      const int a = cells[cy][cx], b = cells[cy][cx + 1], c = cells[cy + 1][cx], d = cells[cy + 1][cx + 1];
      const int mv = a + ((fx * (b - a) + fy * (c - a) + (((a - b + d - c) * (fx * fy)) >> 8)) >> 8);
      const int i = py * W + px;
      const int Y = ReferenceLuma(y0[i], mv, w, F), U = ReferenceChroma(u0[i], kTargetU, mv, F),
                V = ReferenceChroma(v0[i], kTargetV, mv, F);
      EXPECT_EQ(y[i], Y) << px << "," << py << " m " << mv;
      EXPECT_EQ(u[i], U) << px << "," << py << " m " << mv;
      EXPECT_EQ(v[i], V) << px << "," << py << " m " << mv;
    }
  }
}

// 4:2:0 with U V pairs: every luma by its own Q12 mask value (cell weights
// (s - j)(s - i), i (s - j), j (s - i), i j over s x s), the block's chroma once, by
// the pair of its lower row.
TEST(VfsBeauty, FourTwoZeroChromaTakesTheLowerRowsMask) {
  constexpr int W = 16, H = 8, s = 4, CW = 4, CH = 2;
  const int w = 150, F = 80;
  const uint8_t cells[CH][CW] = {{255, 200, 150, 100}, {0, 50, 100, 150}};
  auto mask = [&](int x, int y) {
    int cx = x / s, cy = y / s;
    cx = cx > CW - 2 ? CW - 2 : cx, cy = cy > CH - 2 ? CH - 2 : cy;
    const int i = x % s, j = y % s;
    const int sum = (s - j) * (s - i) * cells[cy][cx] + i * (s - j) * cells[cy][cx + 1] +
                    j * (s - i) * cells[cy + 1][cx] + i * j * cells[cy + 1][cx + 1];
    return ((4096 / (s * s)) * sum) >> 12;
  };
  std::vector<uint8_t> y(W * H), uv(W * H / 2), mk(&cells[0][0], &cells[0][0] + CW * CH);
  for (int i = 0; i < W * H; ++i) y[i] = static_cast<uint8_t>(40 + (i * 29) % 190);
  for (int i = 0; i < W * H / 2; ++i) uv[i] = static_cast<uint8_t>(i % 2 ? 150 + i % 60 : 70 + i % 50);
  const auto y0 = y, uv0 = uv;
  VFS_OFFSCREEN img{};
  img.lWidth = W, img.lHeight = H, img.u32Format = 0x51000013;
  img.ppu8Plane[0] = y.data(), img.ppu8Plane[1] = uv.data(), img.pi32Pitch[0] = img.pi32Pitch[1] = W;
  ImgMask m{mk.data(), CW, CW, CH, {0, 0, CW, CH}};
  ASSERT_EQ(RT31SkinBeautyByMaskEx(nullptr, &img, &img, &m, s, w, F, 0xABD7EF), 0);
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px)
      EXPECT_EQ(y[py * W + px], ReferenceLuma(y0[py * W + px], mask(px, py), w, F)) << px << "," << py;
  for (int r = 0; r < H / 2; ++r) {
    for (int x = 0; x < W; x += 2) {
      const int g = (mask(x, 2 * r + 1) + mask(x + 1, 2 * r + 1)) >> 1;
      EXPECT_EQ(uv[r * W + x], ReferenceChroma(uv0[r * W + x], kTargetU, g, F)) << x << " chroma row " << r;
      EXPECT_EQ(uv[r * W + x + 1], ReferenceChroma(uv0[r * W + x + 1], kTargetV, g, F)) << x << " chroma row " << r;
    }
  }
}

TEST(VfsBeauty, StrengthsAndOffLevels) {
  // Level 30: w = 57; 134 and above: 256. Levels off: nothing changes.
  Frame f(2, 5);
  const auto before = f.bytes;
  ImgMask m{};
  std::vector<uint8_t> full(32 * 24, 255);
  m.pData = full.data(), m.lPitch = 32, m.lWidth = 32, m.lHeight = 24, m.rcMask = {0, 0, 32, 24};
  VFS_OFFSCREEN in;
  LIB(VFS_TransToInteriorImgFmt)(&in, &f.img);
  ASSERT_EQ(RT31SkinBeautyByMaskEx(nullptr, &in, &in, &m, 4, 0, 0, 0xABD7EF), 0);
  EXPECT_EQ(f.bytes, before);
  // A black pixel keeps its luma under full strength.
  f.bytes[0] = 0;
  ASSERT_EQ(RT31SkinBeautyByMaskEx(nullptr, &in, &in, &m, 4, 256, 60, 0xABD7EF), 0);
  EXPECT_EQ(f.bytes[0], 0);
  EXPECT_GT(f.bytes[2 * 64 * 10 + 20], 0);
  Engine en(0x100000);
  VFS_OFFSCREEN other = in;
  other.lWidth = 64;
  EXPECT_EQ(LIB(RT31SkinBeautyByMask)(en.e, &in, &other), -102);
  EXPECT_EQ(LIB(RT31SkinBeautyByMask)(nullptr, &in, &in), -2);
}

}  // namespace
