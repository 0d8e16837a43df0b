// The preview engine's tuned kernels give exactly the bytes of their portable
// forms: the pyramid's 2x and 4x residual and synthesis rows and its 4:1 and 2:1 reductions,
// the block filter and the chroma stretch, on seeded planes with samples at 0 and 255, every coarse width
// from 1 to 67, odd heights, pitches beyond the width and unaligned rows; and the
// whole preview soften on rendered frames of each layout.
#include <gtest/gtest.h>

#include <vector>

#include "rt31_tuned_test_support.h"
#include "synth_face_renderer.h"
#include "veg_engine.h"
#include "veg_nlfilter.h"
#include "veg_nlfilter_neon.h"
#include "veg_pyramid.h"

namespace {

// A gray plane over seeded extreme bytes, starting `offset` bytes into its buffer
// and with `border` readable samples around it.
struct Gray {
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN v{};
  Gray(int32_t w, int32_t h, int32_t pitch, int32_t offset, uint32_t seed, int32_t border = 0)
      : bytes(ExtremeBytes(static_cast<size_t>(pitch) * (h + 2 * border) + offset + 2 * border, seed)) {
    v.i32Width = w, v.i32Height = h, v.pi32Pitch[0] = pitch;
    v.ppu8Plane[0] = bytes.data() + offset + border * pitch + border;
  }
  Gray(const Gray& o) : bytes(o.bytes), v(o.v) { v.ppu8Plane[0] = bytes.data() + (o.v.ppu8Plane[0] - o.bytes.data()); }
  Gray& operator=(const Gray&) = delete;
  bool operator==(const Gray& o) const { return bytes == o.bytes; }
};

TEST(VegTunedKernels, PyramidStepsEqualPortable) {
  int failures = 0;
  for (int32_t cw = 1; cw <= 67; ++cw) {
    for (int32_t step : {2, 4}) {
      // Fine widths filling the last cell, cutting it, and ending cells early.
      for (int32_t fw : {step * cw, step * cw - step + 1, step * cw - 2 * step - 1}) {
        if (fw < 1) continue;
        for (int32_t ch : {1, 2, 5}) {
          for (int32_t fh : {step * ch, step * ch - 1}) {
            const uint32_t seed = static_cast<uint32_t>(cw * 1000 + fw * 10 + ch);
            const Gray coarse(cw, ch, cw + 5, cw % 3, seed);
            const Gray fine(fw, fh, fw + 7, 1 + fw % 5, seed + 1);
            // Synthesis of the fine residuals from the coarse level.
            auto synth = BothForms(fine, [&](Gray& f) {
              if (step == 4) SynthesisSkipFirstLayer(nullptr, &coarse.v, &f.v);
              if (step == 2) Synthesis(nullptr, &coarse.v, &f.v);
            });
            // Analysis: 3 levels take the 4x step alone (level 0 against level 2); with 4
            // levels the 2x step follows (level 2 against level 3; level 0 is left 1 x 1).
            auto analysis = BothForms(fine, [&](Gray& f) {
              VSVL_OFFSCREEN views[4] = {f.v, {}, coarse.v, {}};
              if (step == 2) views[2] = f.v, views[3] = coarse.v, views[0].i32Width = views[0].i32Height = 1;
              upSampleMin(nullptr, views, views, step == 4 ? 3 : 4);
            });
            if (!(synth.first == synth.second) || !(analysis.first == analysis.second)) {
              ADD_FAILURE() << step << "x step, coarse " << cw << " x " << ch << ", fine " << fw << " x " << fh;
              if (++failures > 5) return;
            }
          }
        }
      }
    }
  }
}

TEST(VegTunedKernels, ReductionsEqualPortable) {
  for (int32_t w = 2; w <= 160; w += 2) {
    for (int32_t h : {2, 6, 10}) {
      const Gray src(w, h, w + 3, w % 7, static_cast<uint32_t>(w * h));
      const int32_t ow = ((w + 1) / 2 + 1) / 2, oh = ((h + 1) / 2 + 1) / 2;
      const Gray dst(ow, oh, ow + 2, 1, 5);
      auto out = BothForms(dst, [&](Gray& d) {
        Reduce2DGray2Times(nullptr, src.v.ppu8Plane[0], d.v.ppu8Plane[0], w, h, src.v.pi32Pitch[0], d.v.pi32Pitch[0]);
      });
      EXPECT_TRUE(out.first == out.second) << "4:1, " << w << " x " << h;
      // The 2:1 step (the coarser levels of four-level pyramids), even and odd widths.
      for (int32_t sw : {w, w + 1}) {
        const Gray half(sw / 2, h / 2, sw / 2 + 3, 2, 7);
        auto out2 = BothForms(half, [&](Gray& d) {
          Reduce2DGray(nullptr, src.v.ppu8Plane[0], d.v.ppu8Plane[0], sw, h, src.v.pi32Pitch[0], d.v.pi32Pitch[0]);
        });
        EXPECT_TRUE(out2.first == out2.second) << "2:1, " << sw << " x " << h;
      }
    }
  }
}

// The tuned sum of absolute differences of two 8 x 8 blocks, alone and over a list of offsets,
// equals the portable sum on extreme bytes at every pitch from 8 to 23.
TEST(VegTunedKernels, BlockDifferenceSumsEqualPortable) {
  for (int32_t pitch = 8; pitch <= 23; ++pitch) {
    const std::vector<uint8_t> px = ExtremeBytes(static_cast<size_t>(pitch) * 40, static_cast<uint32_t>(pitch));
    const uint8_t* a = px.data() + 16 * pitch + 8;
    const int32_t offsets[5] = {0, 1, -pitch, 3 * pitch - 2, -8 * pitch + 5};
    uint32_t out[5];
    veg_nl_neon::Sad8x8Offsets(a, pitch, offsets, 5, out);
    for (int i = 0; i < 5; ++i) {
      const uint32_t want = sad8x8(a, a + offsets[i], pitch);
      EXPECT_EQ(veg_nl_neon::Sad8x8(a, a + offsets[i], pitch), want) << "pitch " << pitch << " offset " << offsets[i];
      EXPECT_EQ(out[i], want) << "pitch " << pitch << " offset " << offsets[i];
    }
  }
}

TEST(VegTunedKernels, BlockFilterEqualsPortable) {
  // 16 e^(-i/16) and a table with weights above 16 (the portable loop serves those).
  const int32_t* engineWeights = g_pNLWeightTable;
  std::vector<int32_t> heavy(64);
  for (int i = 0; i < 64; ++i) heavy[i] = 40 - i / 2;
  for (const int32_t* W : {engineWeights, static_cast<const int32_t*>(heavy.data())}) {
    for (int32_t search : {3, 5, 7}) {
      for (int32_t w : {8, 13, 40, 67}) {
        for (int32_t h : {7, 8, 17}) {
          for (bool bright : {false, true}) {
            // Noise 0 .. 255: copied blocks (<= 1) and every strength.
            std::vector<uint8_t> n =
                ExtremeBytes(static_cast<size_t>(w) * h, static_cast<uint32_t>(w * h + search));
            const VegMask noise{n.data(), w, h, w, 1};
            // Gentle texture (neighbours match: weights of every size) with a few extremes.
            // Patches of 8 x 8 samples at every block (also the short ones at the bottom and
            // right) and their search offsets read up to 16 samples past the plane: its border.
            Gray src(w, h, w + 40, 3, static_cast<uint32_t>(w + h), 16);
            // Bright: sums that only the wide accumulation of the portable loop holds under
            // the heavy weights.
            for (size_t i = 0; i < src.bytes.size(); ++i) {
              if (i % 16 != 0) {
                src.bytes[i] = static_cast<uint8_t>(bright ? 250 - (i * 7) % 5 : 120 + (i * 7) % 23);
              }
            }
            const Gray dst(w, h, w + 11, 5, 99);
            auto out =
                BothForms(dst, [&](Gray& d) { fltImgNL(&src.v, &d.v, 8, 8, search, 1, &noise, 10240, W); });
            EXPECT_TRUE(out.first == out.second) << "search " << search << ", " << w << " x " << h
                                                 << (W == engineWeights ? "" : ", heavy weights")
                                                 << (bright ? ", bright" : "");
          }
        }
      }
    }
  }
}

TEST(VegTunedKernels, ChromaStretchEqualsPortable) {
  VegEngine e{};
  e.pNlState = flt_nl_init(&e);
  ASSERT_NE(e.pNlState, nullptr);
  void (*const stretch[3])(const VegEngine*, VSVL_OFFSCREEN*, const VegMask*) = {UVStretchNV12, UVStretchNV21,
                                                                                 UVStretchI420};
  for (uint32_t chroma : {1u, 60u, 100u}) {
    paramUpdateNL(e.pNlState, 200, 200, chroma);
    for (int32_t scale : {1, 2, 4, 8}) {
      for (int32_t w = 1; w <= 67; w += 3) {
        const int32_t h = 5, pairs = (w + 1) / 2;
        // A mask a little narrower than the frame at its scale: the last columns clamp.
        const int32_t mw = (w + scale - 1) / scale - (w > 40 ? 1 : 0), mh = (h + scale - 1) / scale;
        std::vector<uint8_t> m = ExtremeBytes(static_cast<size_t>(mw + 3) * mh, static_cast<uint32_t>(w * scale));
        const VegMask mask{m.data(), mw, mh, mw + 3, scale};
        for (int layout = 0; layout < 3; ++layout) {
          const int32_t rowBytes = layout == 2 ? pairs : 2 * pairs;
          Gray uv(rowBytes, (h + 1) / 2, rowBytes + 3, 1, static_cast<uint32_t>(w + layout));
          auto out = BothForms(uv, [&](Gray& c) {
            VSVL_OFFSCREEN img{};
            img.i32Width = w, img.i32Height = h;
            img.ppu8Plane[1] = c.v.ppu8Plane[0], img.pi32Pitch[1] = c.v.pi32Pitch[0];
            stretch[layout](&e, &img, &mask);
          });
          EXPECT_TRUE(out.first == out.second) << "layout " << layout << ", scale " << scale << ", width " << w;
        }
      }
    }
  }
  flt_nl_unInit(e.pNlState);
}

TEST(VegTunedKernels, PreviewSoftenEqualsPortable) {
  const struct {
    uint32_t format;
    int32_t w, h;
  } frames[] = {{synthface::kNv21, 1280, 720}, {synthface::kNv12, 1000, 706}, {synthface::kYuyv, 642, 482}};
  for (const auto& f : frames) {
    synthface::RenderOptions opt;
    opt.width = f.w, opt.height = f.h, opt.format = f.format, opt.seed = 11;
    const synthface::Frame frame = synthface::Render(synthface::FrontalShape(f.w / 2.0f, f.h / 2.0f, f.h * 0.5f), opt);
    auto out = BothForms(frame.bytes, [&](std::vector<uint8_t>& bytes) {
      VSVL_OFFSCREEN img = frame.offscreen;
      for (int p = 0; p < 3; ++p) {
        if (img.ppu8Plane[p]) img.ppu8Plane[p] = bytes.data() + (frame.offscreen.ppu8Plane[p] - frame.bytes.data());
      }
      VegEngine* e = VEG_SkinSoften_Init(nullptr);
      ASSERT_NE(e, nullptr);
      for (int rep = 0; rep < 3; ++rep) {
        VegParams p{40, 60, 80, 1, 0, 0};
        EXPECT_EQ(VEG_SkinSoften(e, &img, nullptr, nullptr, &p), 0);
      }
      VEG_SkinSoften_UnInit(e);
    });
    EXPECT_TRUE(out.first == out.second) << f.w << " x " << f.h;
    EXPECT_FALSE(out.second == frame.bytes);
  }
}

}  // namespace
