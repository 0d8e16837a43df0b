#include "vfm_mouth.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Columns of a 6-row mask, top to bottom; 200 is lip, 0 is gap.
std::vector<uint8_t> maskFromColumns(const std::vector<std::vector<uint8_t>>& cols, int32_t pitch) {
  std::vector<uint8_t> data(static_cast<size_t>(pitch) * 6, 0);
  for (size_t c = 0; c < cols.size(); ++c)
    for (size_t r = 0; r < 6; ++r) data[r * pitch + c] = cols[c][r];
  return data;
}

TEST(VfmMouth, TracesTheGapAndContinuesToTheCorners) {
  const std::vector<uint8_t> open = {0, 200, 0, 0, 200, 0};   // gap rows 2..3, lower lip at 4: (2 + 4) / 2
  const std::vector<uint8_t> solid = {200, 200, 200, 200, 200, 200};
  const std::vector<uint8_t> toBottom = {200, 0, 0, 0, 0, 0};  // gap reaches the bottom
  std::vector<uint8_t> data = maskFromColumns({solid, open, open, toBottom, solid, solid}, 8);
  const AreaMask mask{data.data(), 8, Rect{10, 20, 16, 26}};
  std::vector<int32_t> line(6, -7);
  const Point keys[3] = {{10, 5}, {0, 0}, {15, 1}};
  _TraceMouthLine(line.data(), &mask, keys);
  // Traced columns 1 and 2 give 3; column 0 lies on the line to the left corner
  // (x 0, y 5); columns 3..5 on the line to the right corner (x 5, y 1).
  EXPECT_EQ(line, (std::vector<int32_t>{5, 3, 3, 3 + (1 * (1 - 3)) / 3, 3 + (2 * (1 - 3)) / 3, 1}));

  // First traced column on column 0 with the corner there: nothing changes at the left.
  data = maskFromColumns({open, solid, solid}, 4);
  const AreaMask m2{data.data(), 4, Rect{0, 0, 3, 6}};
  std::vector<int32_t> line2(3, -7);
  const Point keys2[3] = {{0, 4}, {0, 0}, {0, 4}};
  _TraceMouthLine(line2.data(), &m2, keys2);
  EXPECT_EQ(line2, (std::vector<int32_t>{3, 3, 3}));  // right end repeats: corner on the last traced column

  // Nothing traced: nothing written.
  data = maskFromColumns({solid, toBottom}, 4);
  const AreaMask m3{data.data(), 4, Rect{0, 0, 2, 6}};
  std::vector<int32_t> line3(2, -7);
  _TraceMouthLine(line3.data(), &m3, keys2);
  EXPECT_EQ(line3, (std::vector<int32_t>{-7, -7}));
}

TEST(VfmMouth, SeedNearTheCentre) {
  Point p{};
  const uint8_t one = 0;
  EXPECT_EQ(_FindSeedNearCentre(&p, &one, 1, 1, 1), &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);

  std::vector<uint8_t> plane(7 * 5, 255);
  _FindSeedNearCentre(&p, plane.data(), 7, 7, 5);
  EXPECT_EQ(p.x, 3 + 2);
  EXPECT_EQ(p.y, 2 + 2);
  plane[2 * 7 + 3] = 0;
  _FindSeedNearCentre(&p, plane.data(), 7, 7, 5);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 2);
  plane[2 * 7 + 3] = 255;
  plane[3 * 7 + 2] = 0;  // ring 1, found after scanning row 1 of the square
  plane[3 * 7 + 4] = 0;
  _FindSeedNearCentre(&p, plane.data(), 7, 7, 5);
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, 3);
}

}  // namespace
