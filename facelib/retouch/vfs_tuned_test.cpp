// The retouch engine's tuned kernels give exactly the bytes of their portable
// forms: the skin mend's YUYV pairs over seeded pixels (luma 0 and 255, every
// chroma) and masks with empty stretches, at every mask scale the engine uses.
#include <gtest/gtest.h>

#include <vector>

#include "rt31_tuned_test_support.h"
#include "vfs_tone.h"

namespace {

TEST(VfsTunedKernels, SkinMendEqualsPortable) {
  const struct {
    int32_t s, cells, rows;
  } grids[] = {{1, 14, 6}, {2, 9, 5}, {3, 12, 4}, {4, 11, 3}, {8, 7, 3}, {8, 70, 2}};
  for (const auto& g : grids) {
    for (int32_t level : {1, 2, 37, 50, 100, 101, 150}) {
      const int32_t mw = g.cells + 2, mh = g.rows + 2;
      std::vector<uint8_t> m = ExtremeBytes(static_cast<size_t>(mw + 3) * mh, static_cast<uint32_t>(mw * level));
      for (size_t i = 0; i < m.size(); i += 7) m[i] = 0;  // empty cells and stretches
      ImgMask mask{m.data(), mw + 3, mw, mh, {0, 0, mw, mh}};
      const Rect cells{1, 1, 1 + g.cells, 1 + g.rows};
      const int32_t w = g.cells * g.s, h = g.rows * g.s, pitch = 2 * w + 6;
      std::vector<uint8_t> px = ExtremeBytes(static_cast<size_t>(pitch) * h, static_cast<uint32_t>(w + level));
      auto out = BothForms(px, [&](std::vector<uint8_t>& p) {
        ASSERT_EQ(_SkinMendByMask_YUYV(nullptr, p.data(), pitch, &mask, &cells, g.s, level), 0);
      });
      EXPECT_TRUE(out.first == out.second) << "scale " << g.s << ", " << g.cells << " cells, level " << level;
      if (level == 50) {
        EXPECT_FALSE(out.second == px) << "scale " << g.s;
      }
    }
  }
}

}  // namespace
