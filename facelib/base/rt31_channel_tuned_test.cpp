// The tuned forms of the two-sample and 4:2:2 channel accessors give exactly the
// results of the portable ones, loading and storing, for every row length from 1
// to 67 (pixel pairs from 1 to 67 for the 4:2:2 layouts, odd widths among them).
#include <gtest/gtest.h>

#include <vector>

#include "rt31_channel.h"
#include "rt31_tuned_test_support.h"

namespace {

// Buffers one call may touch. Comparing them whole, padding included, also exposes writes outside
// the rows.
struct Planes {
  std::vector<uint8_t> image, c1, c2;
  bool operator==(const Planes& o) const { return image == o.image && c1 == o.c1 && c2 == o.c2; }
};

// Lengths below 16 exercise only the scalar loops, multiples of 16 can leave no tail, and 67 runs
// four vector steps with three elements over.
TEST(TunedChannelAccess, PairsAndYuyvLumaEqualPortableBothWays) {
  for (int32_t n = 1; n <= 67; ++n) {
    for (int32_t direction : {1, 0}) {
      // The pitches vary with n, so rows are sometimes packed tightly and sometimes padded: n = 3
      // gives a plane pitch of 3, n = 4 gives 5.
      const int32_t rows = 3, pitch = 2 * n + n % 5 + 1, plane_pitch = n + n % 3;
      // The extra bytes leave room for starting one byte into a buffer, which makes the addresses
      // unaligned.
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

// The 4:2:2 counterpart of Planes, with luma in a plane of its own.
struct Planes422 {
  std::vector<uint8_t> image, y, u, v;
  bool operator==(const Planes422& o) const { return image == o.image && y == o.y && u == o.u && v == o.v; }
};

TEST(TunedChannelAccess, FourBytePairLayoutsEqualPortableBothWays) {
  for (int32_t n = 1; n <= 67; ++n) {
    for (int32_t direction : {1, 0}) {
      // An odd n yields an odd width: n = 3 gives width 7, thus three pairs and one pixel that
      // both forms must treat alike.
      const int32_t rows = 3, width = 2 * n + n % 2, pitch = 2 * width + n % 5 + 1, y_pitch = width + n % 3,
                    c_pitch = n + 1;
      const Planes422 initial{ExtremeBytes(static_cast<size_t>(pitch) * rows + 2, static_cast<uint32_t>(n)),
                              ExtremeBytes(static_cast<size_t>(y_pitch) * rows + 1, static_cast<uint32_t>(n + 300)),
                              ExtremeBytes(static_cast<size_t>(c_pitch) * rows + 1, static_cast<uint32_t>(n + 600)),
                              ExtremeBytes(static_cast<size_t>(c_pitch) * rows + 1, static_cast<uint32_t>(n + 900))};
      for (bool luma_first : {true, false}) {
        const auto out = BothForms(initial, [&](Planes422& p) {
          // Both accessors share one signature, so a single call covers either byte order.
          auto* access = luma_first ? RT31AccessChannel_YC1YC2_Arm : RT31AccessChannel_C1YC2Y_Arm;
          // Image, y and v start at odd offsets while u does not, mixing alignments within one
          // call.
          access(p.image.data() + 1, pitch, p.y.data() + 1, y_pitch, p.u.data(), c_pitch, p.v.data() + 1, c_pitch,
                 width, rows, direction);
        });
        EXPECT_TRUE(out.first == out.second) << (luma_first ? "YC1YC2" : "C1YC2Y") << " n=" << n << " direction "
                                             << direction;
      }
    }
  }
}

}  // namespace
