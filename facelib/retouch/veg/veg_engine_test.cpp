// The preview soften engine through the shared library: the band cut, what a
// processing call changes and leaves, its argument checks and its mask sequence.
#include <string.h>

#include <algorithm>
#include <vector>

#include "outline95.h"
#include "retouch_lib.h"
#include "synth_face_renderer.h"
#include "veg_engine.h"

namespace {

struct Engine {
  VegEngine* e = LIB(VEG_SkinSoften_Init)(nullptr);
  ~Engine() { LIB(VEG_SkinSoften_UnInit)(e); }
};

synthface::Frame Face(uint32_t format, int32_t w = 1920, int32_t h = 1080, bool flat = false) {
  synthface::RenderOptions opt;
  opt.width = w, opt.height = h, opt.format = format, opt.flat = flat, opt.seed = 5;
  return synthface::Render(synthface::FrontalShape(w / 2.0f, h / 2.0f, h * 0.5f), opt);
}

TEST(VegEngine, BandCutOfA1080pFrame) {
  Engine en;
  ASSERT_NE(en.e, nullptr);
  const struct {
    int32_t dstRow, dstRows, maskRow, noiseRow;
  } expect[4] = {{0, 288, 0, 0}, {288, 320, 24, 48}, {608, 256, 64, 112}, {864, 216, 96, 168}};
  for (int k = 0; k < 4; ++k) {
    const VegBand& b = en.e->bands[k];
    EXPECT_EQ(b.lDstRow, expect[k].dstRow) << k;
    EXPECT_EQ(b.lDstRows, expect[k].dstRows) << k;
    EXPECT_EQ(b.mask.pData - en.e->mask.pData, expect[k].maskRow * en.e->mask.lPitch) << k;
    EXPECT_EQ(b.noise.pData - en.e->noise.pData, expect[k].noiseRow * en.e->noise.lPitch) << k;
    EXPECT_EQ(b.lPosition, k == 0 ? 0 : k == 3 ? 2 : 1);
  }
  EXPECT_EQ(en.e->mask.lWidth, 240);
  EXPECT_EQ(en.e->mask.lHeight, 135);
  EXPECT_EQ(en.e->padded[0].i32Width, 1984);
  EXPECT_EQ(en.e->padded[3].i32Height, 144);
  EXPECT_EQ(en.e->interior[0].i32Height, 1088);
  EXPECT_EQ(en.e->lFrame, -1);
}

TEST(VegEngine, SoftensSkinAndStretchesOnlyU) {
  Engine en;
  synthface::Frame f = Face(synthface::kNv12);
  const std::vector<uint8_t> before = f.bytes;
  VegParams p{18, 18, 40, 1, 0, 0};
  ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &f.offscreen, nullptr, nullptr, &p), 0);
  EXPECT_EQ(p.lWhiteLevel, 18);
  EXPECT_EQ(p.lSoftenLevel, 40);
  const size_t luma = 1920 * 1080;
  int64_t changedY = 0, changedU = 0, changedV = 0;
  for (size_t i = 0; i < luma; ++i) changedY += f.bytes[i] != before[i];
  for (size_t i = luma; i < f.bytes.size(); i += 2) changedU += f.bytes[i] != before[i], changedV += f.bytes[i + 1] != before[i + 1];
  printf("changed: %lld luma, %lld U, %lld V\n", (long long)changedY, (long long)changedU, (long long)changedV);
  EXPECT_GT(changedY, 10000);
  EXPECT_GT(changedU, 1000);
  EXPECT_EQ(changedV, 0);
  // Skin luma variance falls (a flat patch of the cheek), the mean rises.
  auto stats = [&](const std::vector<uint8_t>& b, double* mean, double* var) {
    double s = 0, s2 = 0;
    int n = 0;
    for (int y = 560; y < 600; ++y) {
      for (int x = 880; x < 920; ++x) s += b[y * 1920 + x], s2 += b[y * 1920 + x] * b[y * 1920 + x], ++n;
    }
    *mean = s / n, *var = s2 / n - (s / n) * (s / n);
  };
  double m0, v0, m1, v1;
  stats(before, &m0, &v0);
  stats(f.bytes, &m1, &v1);
  printf("skin patch: mean %.2f -> %.2f, variance %.2f -> %.2f\n", m0, m1, v0, v1);
  EXPECT_LT(v1, v0);
  EXPECT_GT(m1, m0);
}

// One worker, no pool at all (the one-core seam) and the pool made again give the
// bytes of four workers, over two frames (the mask sequence carries across frames).
TEST(VegEngine, EveryWorkerSetGivesTheBytesOfFour) {
  Engine four, one, none, again;
  mcvParallelUninit(one.e->pPool);
  one.e->pPool = mcvParallelInit(nullptr, 1);
  ASSERT_NE(one.e->pPool, nullptr);
  ASSERT_EQ(VEG_SkinSoften_EnableMultiThread(none.e, 0), 0);
  EXPECT_EQ(none.e->pPool, nullptr);
  ASSERT_EQ(VEG_SkinSoften_EnableMultiThread(again.e, 0), 0);
  ASSERT_EQ(VEG_SkinSoften_EnableMultiThread(again.e, 1), 0);
  EXPECT_NE(again.e->pPool, nullptr);
  EXPECT_EQ(VEG_SkinSoften_EnableMultiThread(nullptr, 0), -1);
  for (int frame = 0; frame < 2; ++frame) {
    synthface::Frame ref = Face(synthface::kNv21);
    VegParams p{18, 18, 40, 1, 0, 0};
    ASSERT_EQ(LIB(VEG_SkinSoften)(four.e, &ref.offscreen, nullptr, nullptr, &p), 0);
    for (Engine* en : {&one, &none, &again}) {
      synthface::Frame f = Face(synthface::kNv21);
      VegParams q{18, 18, 40, 1, 0, 0};
      ASSERT_EQ(LIB(VEG_SkinSoften)(en->e, &f.offscreen, nullptr, nullptr, &q), 0);
      EXPECT_EQ(f.bytes, ref.bytes) << "frame " << frame;
    }
  }
}

TEST(VegEngine, LevelsOffLeaveTheFrameAndClampsAreWrittenBack) {
  Engine en;
  synthface::Frame f = Face(synthface::kNv21, 640, 480);
  const std::vector<uint8_t> before = f.bytes;
  VegParams off{0, 50, 0, 1, 0, 0};
  ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &f.offscreen, nullptr, nullptr, &off), 0);
  EXPECT_EQ(f.bytes, before);
  EXPECT_EQ(en.e->lFrame, -1);
  VegParams loud{150, 0, 0, 1, 0, 0};
  ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &f.offscreen, nullptr, nullptr, &loud), 0);
  EXPECT_EQ(loud.lWhiteLevel, 100);
  EXPECT_EQ(en.e->lFrame, 0);
  // Bad arguments: -1 and nothing written.
  synthface::Frame g = Face(synthface::kNv21, 640, 480);
  const std::vector<uint8_t> gb = g.bytes;
  const VegParams bad[] = {{10, 0, 10, 2, 0, 0}, {10, 0, 10, 1, 2, 0}, {10, 0, 10, 1, 0, 2}};
  for (VegParams b : bad) EXPECT_EQ(LIB(VEG_SkinSoften)(en.e, &g.offscreen, nullptr, nullptr, &b), -1);
  for (int32_t scale : {1, 2, 6, 16}) {
    std::vector<uint8_t> mk(80 * 60, 255);
    VegMask m{mk.data(), 80, 60, 80, scale};
    VegParams q{10, 0, 10, 1, 0, 0};
    EXPECT_EQ(LIB(VEG_SkinSoften)(en.e, &g.offscreen, nullptr, &m, &q), -1) << scale;
  }
  VSVL_OFFSCREEN noPlane = g.offscreen;
  noPlane.ppu8Plane[1] = nullptr;
  VegParams q{10, 0, 10, 1, 0, 0};
  EXPECT_EQ(LIB(VEG_SkinSoften)(en.e, &noPlane, nullptr, nullptr, &q), -1);
  EXPECT_EQ(LIB(VEG_SkinSoften)(nullptr, &g.offscreen, nullptr, nullptr, &q), -1);
  EXPECT_EQ(g.bytes, gb);
}

TEST(VegEngine, SeparateDestinationAndYuyv) {
  Engine en;
  synthface::Frame src = Face(synthface::kNv21, 640, 480), dst = Face(synthface::kNv21, 640, 480);
  std::fill(dst.bytes.begin(), dst.bytes.end(), 0);
  const std::vector<uint8_t> srcBefore = src.bytes;
  VegParams p{30, 60, 50, 1, 0, 0};
  ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &src.offscreen, &dst.offscreen, nullptr, &p), 0);
  EXPECT_EQ(src.bytes, srcBefore);
  const size_t luma = 640 * 480;
  int64_t uChanged = 0;
  for (size_t i = luma; i < dst.bytes.size(); i += 2) {
    ASSERT_EQ(dst.bytes[i], srcBefore[i]) << "V byte " << i;  // V first: copied, not stretched
    uChanged += dst.bytes[i + 1] != srcBefore[i + 1];
  }
  EXPECT_GT(uChanged, 100);
  // YUYV: only the Y bytes change.
  synthface::Frame y = Face(synthface::kYuyv, 640, 480);
  const std::vector<uint8_t> yb = y.bytes;
  ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &y.offscreen, nullptr, nullptr, &p), 0);
  int64_t lumaChanged = 0;
  for (size_t i = 0; i < yb.size(); i += 2) {
    ASSERT_EQ(y.bytes[i + 1], yb[i + 1]) << i;
    lumaChanged += y.bytes[i] != yb[i];
  }
  EXPECT_GT(lumaChanged, 1000);
}

// A separate destination ends as the same call in place leaves the frame, in every format: the
// planes the effect does not rewrite are copied from the source (the chroma planes of I420 both).
TEST(VegEngine, SeparateDestinationEqualsTheCallInPlace) {
  struct Image {
    std::vector<uint8_t> bytes;
    VSVL_OFFSCREEN o{};
  };
  // I420 from the NV12 rendering: the interleaved U, V bytes split into two planes.
  auto i420 = [](const synthface::Frame& nv12, int32_t w, int32_t h) {
    Image im;
    im.bytes.resize(static_cast<size_t>(w) * h * 3 / 2);
    std::copy(nv12.bytes.begin(), nv12.bytes.begin() + w * h, im.bytes.begin());
    uint8_t* u = im.bytes.data() + w * h;
    uint8_t* v = u + (w / 2) * (h / 2);
    for (int32_t i = 0; i < (w / 2) * (h / 2); ++i) u[i] = nv12.bytes[w * h + 2 * i], v[i] = nv12.bytes[w * h + 2 * i + 1];
    im.o.u32PixelFormat = 0x601, im.o.i32Width = w, im.o.i32Height = h;
    im.o.ppu8Plane[0] = im.bytes.data(), im.o.ppu8Plane[1] = u, im.o.ppu8Plane[2] = v;
    im.o.pi32Pitch[0] = w, im.o.pi32Pitch[1] = w / 2, im.o.pi32Pitch[2] = w / 2;
    return im;
  };
  auto same = [](const Image& from) {
    Image im = from;
    for (int p = 0; p < 3; ++p)
      if (from.o.ppu8Plane[p]) im.o.ppu8Plane[p] = im.bytes.data() + (from.o.ppu8Plane[p] - from.bytes.data());
    return im;
  };
  for (const uint32_t format : {0x601u, uint32_t{synthface::kNv12}, uint32_t{synthface::kNv21}, uint32_t{synthface::kYuyv}}) {
    const synthface::Frame f = Face(format == 0x601 ? synthface::kNv12 : format, 320, 240);
    Image src;
    if (format == 0x601) {
      src = i420(f, 320, 240);
    } else {
      src.bytes = f.bytes, src.o = f.offscreen;
      for (int p = 0; p < 3; ++p)
        if (f.offscreen.ppu8Plane[p]) src.o.ppu8Plane[p] = src.bytes.data() + (f.offscreen.ppu8Plane[p] - f.bytes.data());
    }
    Image inPlace = same(src), dst = same(src);
    std::fill(dst.bytes.begin(), dst.bytes.end(), 7);
    const VegParams p{30, 60, 50, 1, 0, 0};
    VegParams p1 = p, p2 = p;
    Engine a, b;
    ASSERT_EQ(LIB(VEG_SkinSoften)(a.e, &inPlace.o, nullptr, nullptr, &p1), 0) << std::hex << format;
    ASSERT_EQ(LIB(VEG_SkinSoften)(b.e, &src.o, &dst.o, nullptr, &p2), 0) << std::hex << format;
    EXPECT_NE(inPlace.bytes, src.bytes) << std::hex << format;
    EXPECT_EQ(dst.bytes, inPlace.bytes) << std::hex << format;
  }
}

TEST(VegEngine, SmallFramesAndRefusalsBeforeAnyWrite) {
  Engine en;
  // Heights whose cut would start a band above the mask stay inside the frame.
  for (int32_t h : {8, 16, 40, 100, 152, 240}) {
    synthface::Frame f = Face(synthface::kNv21, 64, h);
    VegParams p{30, 30, 60, 1, 0, 0};
    EXPECT_EQ(LIB(VEG_SkinSoften)(en.e, &f.offscreen, nullptr, nullptr, &p), 0) << h;
  }
  // Sides of 8 .. 16384 pixels are taken: 8 x 16384 runs, 8 x 16385 and 16385 x 8 are refused.
  for (const auto& wh : {std::pair<int32_t, int32_t>{8, 16384}, {8, 16385}, {16385, 8}}) {
    std::vector<uint8_t> px(static_cast<size_t>(wh.first) * wh.second * 3 / 2 + 16, 128);
    VSVL_OFFSCREEN im{};
    im.u32PixelFormat = synthface::kNv21, im.i32Width = wh.first, im.i32Height = wh.second;
    im.ppu8Plane[0] = px.data(), im.ppu8Plane[1] = px.data() + static_cast<size_t>(wh.first) * wh.second;
    im.pi32Pitch[0] = im.pi32Pitch[1] = wh.first;
    VegParams p{30, 30, 60, 1, 0, 0};
    EXPECT_EQ(LIB(VEG_SkinSoften)(en.e, &im, nullptr, nullptr, &p), wh.first * wh.second == 8 * 16384 ? 0 : -1)
        << wh.first << " x " << wh.second;
  }
  // A bad caller mask with a separate destination: -1 before the destination is touched.
  synthface::Frame src = Face(synthface::kNv21, 640, 480), dst = Face(synthface::kNv21, 640, 480);
  std::fill(dst.bytes.begin(), dst.bytes.end(), 7);
  std::vector<uint8_t> mk(80 * 60, 255);
  VegMask bad{mk.data(), 80, 60, 80, 16};
  VegParams p{30, 30, 60, 1, 0, 0};
  EXPECT_EQ(LIB(VEG_SkinSoften)(en.e, &src.offscreen, &dst.offscreen, &bad, &p), -1);
  EXPECT_EQ(dst.bytes, std::vector<uint8_t>(dst.bytes.size(), 7));
  // A destination of another size or format: -1, nothing written to it.
  synthface::Frame smaller = Face(synthface::kNv21, 320, 240), packed = Face(synthface::kYuyv, 640, 480);
  for (synthface::Frame* other : {&smaller, &packed}) {
    const std::vector<uint8_t> ob = other->bytes;
    VegParams q{30, 30, 60, 1, 0, 0};
    EXPECT_EQ(LIB(VEG_SkinSoften)(en.e, &src.offscreen, &other->offscreen, nullptr, &q), -1);
    EXPECT_EQ(other->bytes, ob);
  }
  // The same mask at its scale 8 is used: the luma path follows it too.
  VegMask good{mk.data(), 80, 60, 80, 8};
  EXPECT_EQ(LIB(VEG_SkinSoften)(en.e, &src.offscreen, &dst.offscreen, &good, &p), 0);
  EXPECT_NE(dst.bytes, std::vector<uint8_t>(dst.bytes.size(), 7));
}

TEST(VegEngine, MaskSequenceAndReconfiguration) {
  Engine en;
  synthface::Frame f = Face(synthface::kNv12, 640, 480);
  VegParams p{20, 0, 40, 1, 0, 0};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &f.offscreen, nullptr, nullptr, &p), 0);
    EXPECT_EQ(en.e->lFrame, k);
  }
  synthface::Frame g = Face(synthface::kNv12, 320, 240);
  ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &g.offscreen, nullptr, nullptr, &p), 0);
  EXPECT_EQ(en.e->lFrame, 0);  // the new size restarts the sequence
  EXPECT_EQ(en.e->lWidth, 320);
  // A frame without skin-coloured pixels keeps its luma within the pyramid round trip.
  synthface::Frame flat = Face(synthface::kNv12, 640, 480, true);
  const std::vector<uint8_t> fb = flat.bytes;
  ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &flat.offscreen, nullptr, nullptr, &p), 0);
  int maxd = 0;
  for (size_t i = 0; i < 640 * 480; ++i) maxd = std::max(maxd, abs(flat.bytes[i] - fb[i]));
  printf("no skin: largest luma change %d\n", maxd);
  EXPECT_LE(maxd, 2);
}

// The engine's frames pinned by digest (64-bit FNV-1a of every byte, three frames in
// sequence, in place and into a separate destination), recorded from the engine that
// rebuilt and copied back every row of every band: rewrites of the band pipeline that
// claim the same pictures are held to them, in both kernel forms (the suite also runs
// with the portable kernels).
TEST(VegEngine, FramesKeepTheirDigests) {
  struct Case {
    uint32_t format;
    int32_t w, h;
    bool separate;
    uint64_t digest;
  };
  const Case cases[] = {
      {synthface::kNv21, 1920, 1080, false, 0x7762ad35ed0c2f48ull},
      {synthface::kNv21, 1920, 1080, true, 0x7762ad35ed0c2f48ull},
      {synthface::kNv12, 1000, 706, false, 0x0c8115c47da98139ull},
      {synthface::kNv12, 642, 250, true, 0x50999ee22882db85ull},
      {synthface::kYuyv, 642, 482, false, 0x1563bbc3f3f45862ull},
      {synthface::kNv21, 328, 97, false, 0x7dc836241cd65a88ull},
  };
  for (const Case& c : cases) {
    Engine en;
    ASSERT_EQ(VEG_SkinSoften_EnableMultiThread(en.e, 0), 0);
    uint64_t h = 14695981039346656037ull;
    for (int frame = 0; frame < 3; ++frame) {
      synthface::Frame src = Face(c.format, c.w, c.h), dst = src;
      std::fill(dst.bytes.begin(), dst.bytes.end(), 0x5A);
      VegParams p{30 + 10 * frame, 40, 60, 1, 0, 0};
      ASSERT_EQ(LIB(VEG_SkinSoften)(en.e, &src.offscreen, c.separate ? &dst.offscreen : nullptr, nullptr, &p), 0);
      for (uint8_t b : c.separate ? dst.bytes : src.bytes) h = (h ^ b) * 1099511628211ull;
    }
    EXPECT_EQ(h, c.digest) << c.w << " x " << c.h << " format " << c.format << (c.separate ? " separate" : "");
  }
}

}  // namespace
