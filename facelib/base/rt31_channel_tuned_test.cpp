// The tuned forms of the two-sample channel accessors give exactly the results
// of the portable ones, loading and storing, for every row length from 1 to 67.
#include <gtest/gtest.h>

#include <vector>

#include "rt31_channel.h"
#include "rt31_tuned_test_support.h"

namespace {

struct Planes {
  std::vector<uint8_t> image, c1, c2;
  bool operator==(const Planes& o) const { return image == o.image && c1 == o.c1 && c2 == o.c2; }
};

TEST(TunedChannelAccess, PairsAndYuyvLumaEqualPortableBothWays) {
  for (int32_t n = 1; n <= 67; ++n) {
    for (int32_t direction : {1, 0}) {
      const int32_t rows = 3, pitch = 2 * n + n % 5 + 1, plane_pitch = n + n % 3;
      const Planes initial{ExtremeBytes(static_cast<size_t>(pitch) * rows + 2, static_cast<uint32_t>(n)),
                           ExtremeBytes(static_cast<size_t>(plane_pitch) * rows + 1, static_cast<uint32_t>(n + 500)),
                           ExtremeBytes(static_cast<size_t>(plane_pitch) * rows + 1, static_cast<uint32_t>(n + 900))};
      const auto pairs = BothForms(initial, [&](Planes& p) {
        RT31AccessChannel_C1C2_Arm(p.image.data() + 1, pitch, p.c1.data() + 1, plane_pitch, p.c2.data(), plane_pitch,
                                   n, rows, direction);
      });
      EXPECT_TRUE(pairs.first == pairs.second) << "pairs n=" << n << " direction " << direction;
      const auto luma = BothForms(initial, [&](Planes& p) {
        RT31AccessLuminChannel_YUYV_Arm(p.image.data(), pitch, p.c1.data() + 1, plane_pitch, n, rows, direction);
      });
      EXPECT_TRUE(luma.first == luma.second) << "luma n=" << n << " direction " << direction;
    }
  }
}

}  // namespace
