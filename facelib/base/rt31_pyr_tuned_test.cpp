// The tuned block-pyramid kernels (reduce, analysis, synthesis, expansion) give
// exactly the results of the portable ones: fine blocks of every width from 1 to
// 67 and two wider ones (whose interiors hold several vector steps), odd heights,
// aligned (the interior's vector road) and not, extreme samples.
#include <gtest/gtest.h>

#include <vector>

#include "rt31_pyr_kernels.h"
#include "rt31_tuned_test_support.h"

namespace {

TEST(TunedPyramidKernels, ReduceAnalysisSynthesisAndExpansionEqualPortable) {
  for (int32_t fw : WidthsUpTo(67, {100, 133})) {
    for (int32_t fh : {1, 5, 8, 9}) {
      for (int32_t x0 : {0, 1}) {
        const int32_t pitch = (fw + 7) & ~3, cw = (fw + 1) / 2, ch = (fh + 1) / 2, cpitch = (cw + 4) & ~3;
        using State = std::vector<uint8_t>;
        const State fine = ExtremeBytes(static_cast<size_t>(pitch) * (fh + 1) + 32, static_cast<uint32_t>(fw * 3 + fh));
        const State coarse = ExtremeBytes(static_cast<size_t>(cpitch) * (ch + 1) + 32, static_cast<uint32_t>(fw + 31 * fh));
        const auto both = BothForms(fine, [&](State& f) {
          State reduced(static_cast<size_t>(cpitch) * (ch + 1) + 32, 0x5A);
          RT31ReduceBlock_U8_Arm(f.data(), pitch, fw, fh, x0, cw, 0, ch, reduced.data(), cpitch);
          RT31AnalysisBlock_U8_Arm(f.data(), pitch, x0, fw, 0, fh, coarse.data(), cpitch, cw, ch);
          State rebuilt = f;
          RT31SynthesisBlock_U8_Arm(rebuilt.data(), pitch, x0, fw, 0, fh, coarse.data(), cpitch, cw, ch);
          f.insert(f.end(), rebuilt.begin(), rebuilt.end());
          f.insert(f.end(), reduced.begin(), reduced.end());
          State expanded(static_cast<size_t>(pitch) * (fh + 1) + 32, 0x5A);
          RT31ExpandBlock_U8_Arm(expanded.data(), pitch, x0, fw, 0, fh, coarse.data(), cpitch, cw, ch);
          f.insert(f.end(), expanded.begin(), expanded.end());
        });
        EXPECT_EQ(both.first, both.second) << fw << "x" << fh << " from column " << x0;
      }
    }
  }
}

}  // namespace
