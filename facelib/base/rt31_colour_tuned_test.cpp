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

}  // namespace
