// The blush's face-mask weighting, run by the preview on every frame, against the
// weighting written pixel by pixel: each mask pixel inside a face-mask cell scaled by
// the bilinear blend of the cell's four corners. Kept with the framework's tests, which
// link the makeup library (the makeup folder's own tests belong to its look).
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vfm_blush.h"

namespace {

// The weighting as stated: every pixel (x, y) of the mask's rectangle in a whole cell
// (i, j) of the face mask whose right and lower neighbours exist: a nonzero mask value
// m becomes m * w >> 8, w the corners' blend over c * c scaled to 2^19 / (c * c).
void Reference(const std::vector<uint8_t>& face, int32_t fw, int32_t fh, int32_t W, const Rect& r,
               std::vector<uint8_t>& mask, int32_t pitch) {
  const int32_t c = W / fw;
  const int64_t k = (1ll << 19) / (static_cast<int64_t>(c) * c);
  for (int32_t y = std::max(r.top, 0); y < r.bottom; ++y)
    for (int32_t x = std::max(r.left, 0); x < r.right; ++x) {
      const int32_t i = x / c, j = y / c;
      // Cells that start before the rectangle (or the frame), or end at or past its
      // last whole cell or the face mask's last column or row, are not weighted.
      if (i * c < std::max(r.left, 0) || j * c < std::max(r.top, 0)) continue;
      if (i >= r.right / c || i >= fw - 1 || j >= r.bottom / c || j >= fh - 1) continue;
      uint8_t& m = mask[static_cast<size_t>((y - r.top) * pitch + (x - r.left))];
      if (m == 0) continue;
      const int64_t dx = x - i * c, dy = y - j * c;
      auto f = [&](int32_t a, int32_t b) { return static_cast<int64_t>(face[static_cast<size_t>(b * fw + a)]); };
      const int64_t sum = f(i, j) * (c - dx) * (c - dy) + f(i + 1, j) * dx * (c - dy) +
                          f(i, j + 1) * (c - dx) * dy + f(i + 1, j + 1) * dx * dy;
      m = static_cast<uint8_t>((m * ((sum * k) >> 19)) >> 8);
    }
}

TEST(BlushWeight, EveryPixelIsItsCellsBilinearBlend) {
  struct Case {
    const char* name;
    int32_t W, fw, fh;  // frame width, face-mask size (scale W / fw)
    Rect r;             // the warped blush rectangle
  };
  const Case cases[] = {
      {"scale 8, inside", 320, 40, 30, {37, 45, 141, 130}},
      {"scale 4, cell-aligned", 160, 40, 30, {8, 12, 96, 80}},
      {"scale 3, odd cells", 120, 40, 30, {5, 7, 70, 61}},
      {"scale 1", 40, 40, 30, {3, 2, 33, 25}},
      {"past the face mask's right and lower edges", 320, 40, 30, {250, 180, 330, 250}},
      {"above and left of the frame", 320, 40, 30, {-21, -13, 60, 50}},
  };
  std::mt19937 rng(140);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> face(static_cast<size_t>(c.fw * c.fh));
    for (uint8_t& v : face) v = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng() % 256);
    const int32_t w = c.r.right - c.r.left, h = c.r.bottom - c.r.top, pitch = (w + 3) & ~3;
    std::vector<uint8_t> mask(static_cast<size_t>(pitch * h));
    for (uint8_t& v : mask) v = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 256);
    std::vector<uint8_t> want = mask;
    Reference(face, c.fw, c.fh, c.W, c.r, want, pitch);
    ImgMask f{face.data(), c.fw, c.fw, c.fh};  // pitch, width, height
    AreaMask o{mask.data(), pitch, c.r};
    ASSERT_EQ(vfmBlushWeightByMap(&f, c.W, 0, &o), 0);
    EXPECT_TRUE(mask == want);
    EXPECT_NE(mask, std::vector<uint8_t>(mask.size(), 0)) << "the case weights some pixels";
  }
}

}  // namespace
