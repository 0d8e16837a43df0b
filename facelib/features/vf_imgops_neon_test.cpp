// The feature locators' 32-bit integral image with the tuned rows against its
// portable form: every width 1 to 67, odd heights, pitches beyond the row, an
// unaligned source and bytes at 0 and 255, with and without squared sums.
#include <gtest/gtest.h>

#include <vector>

#include "rt31_tuned_test_support.h"
#include "vf_imgproc.h"

namespace {

TEST(FeatureTunedKernels, IntegralImageEqualsThePortableForm) {
  uint32_t seed = 3;
  for (int32_t w = 1; w <= 67; w++)
    for (int32_t h : {1, 3, 9})
      for (bool squares : {false, true}) {
        struct State {
          std::vector<uint8_t> src;
          std::vector<int32_t> sum, sq;
          bool operator==(const State& o) const { return sum == o.sum && sq == o.sq; }
        } init;
        const int32_t src_step = w + 3, ss = w + 1 + w % 4, qs = w + 2;
        init.src = ExtremeBytes((size_t)src_step * h + 1, seed++);
        init.sum.assign((size_t)ss * (h + 1), 0x11111111);
        init.sq.assign((size_t)qs * (h + 1), 0x22222222);
        auto run = [&](State& s) {
          ivfIntegralImage_8u32s_C1R(s.src.data() + 1, src_step, s.sum.data(), 4 * ss,
                                     squares ? s.sq.data() : nullptr, 4 * qs, w, h);
        };
        const auto both = BothForms(init, run);
        ASSERT_TRUE(both.first == both.second) << "w " << w << " h " << h << " squares " << squares;
      }
}

}  // namespace
