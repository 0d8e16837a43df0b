// Tuned colour-conversion rows against their portable forms: BGR to interleaved
// and planar YUV 4:4:4 and to luma on every width 1 to 67, odd heights, pitches
// beyond the row, unaligned starts and bytes at 0 and 255 (where chroma saturates).
#include <gtest/gtest.h>

#include <vector>

#include "rt31_colour.h"
#include "rt31_tuned_test_support.h"

namespace {

struct Planes {
  std::vector<uint8_t> src, a, b, c;
  bool operator==(const Planes& o) const { return a == o.a && b == o.b && c == o.c; }
};

TEST(Rt31ColourTuned, ConversionsEqualThePortableForms) {
  enum Kind { kToYuv, kToY, kTo444 };
  uint32_t seed = 1;
  for (int kind = kToYuv; kind <= kTo444; kind++)
    for (int32_t w = 1; w <= 67; w++)
      for (int32_t h : {1, 3}) {
        const int32_t sp = 3 * w + 5, dp = 3 * w + 2, pp = w + 3;
        Planes init;
        init.src = ExtremeBytes((size_t)sp * h + 1, seed++);
        init.a.assign((size_t)dp * h + 1, 0x5A);
        init.b.assign((size_t)pp * h + 1, 0x5A);
        init.c.assign((size_t)pp * h + 1, 0x5A);
        auto run = [&](Planes& p) {
          const uint8_t* s = p.src.data() + 1;
          switch (kind) {
            case kToYuv: RT31BGRIMG2YUV(s, sp, p.a.data() + 1, dp, w, h); break;
            case kToY: RT31BGRIMG2Y(s, sp, p.a.data() + 1, dp, w, h); break;
            default: {
              uint8_t* planes[3] = {p.a.data() + 1, p.b.data() + 1, p.c.data() + 1};
              int32_t pitches[3] = {dp, pp, pp};
              RT31BGRIMG2YUV444Planar(s, sp, planes, pitches, w, h);
              break;
            }
          }
        };
        const auto both = BothForms(init, run);
        ASSERT_TRUE(both.first == both.second) << "kind " << kind << " w " << w << " h " << h;
      }
}

// The tuned rows work in 16-bit lanes where the portable pixel works in 32 bits,
// so every one of the 2^24 colours is converted by both (a 4096 x 4096 picture).
TEST(Rt31ColourTuned, EveryColourConvertsAsThePortableForm) {
  constexpr int32_t kSide = 4096;
  Planes init;
  init.src.resize((size_t)3 * kSide * kSide);
  for (uint32_t i = 0; i < (uint32_t)kSide * kSide; i++) {
    init.src[3 * (size_t)i] = (uint8_t)i;
    init.src[3 * (size_t)i + 1] = (uint8_t)(i >> 8);
    init.src[3 * (size_t)i + 2] = (uint8_t)(i >> 16);
  }
  init.a.assign(init.src.size(), 0);
  init.b.assign((size_t)kSide * kSide, 0);
  init.c.assign((size_t)kSide * kSide, 0);
  const auto interleaved = BothForms(init, [](Planes& p) {
    RT31BGRIMG2YUV(p.src.data(), 3 * kSide, p.a.data(), 3 * kSide, kSide, kSide);
  });
  EXPECT_TRUE(interleaved.first == interleaved.second);
  const auto planar = BothForms(init, [](Planes& p) {
    uint8_t* planes[3] = {p.a.data(), p.b.data(), p.c.data()};
    int32_t pitches[3] = {kSide, kSide, kSide};
    RT31BGRIMG2YUV444Planar(p.src.data(), 3 * kSide, planes, pitches, kSide, kSide);
  });
  EXPECT_TRUE(planar.first == planar.second);
  // A few colours with their known bytes: black, white, pure blue and pure red
  // (where the chroma saturates).
  const auto& y = interleaved.second.a;
  auto yuv_of = [&](uint32_t b, uint32_t g, uint32_t r) {
    const size_t i = 3 * (size_t)(b | g << 8 | r << 16);
    return std::vector<int>{y[i], y[i + 1], y[i + 2]};
  };
  EXPECT_EQ(yuv_of(0, 0, 0), (std::vector<int>{0, 128, 128}));
  EXPECT_EQ(yuv_of(255, 255, 255), (std::vector<int>{255, 128, 128}));
  EXPECT_EQ(yuv_of(255, 0, 0)[1], 255);
  EXPECT_EQ(yuv_of(0, 0, 255)[2], 255);
}

}  // namespace
