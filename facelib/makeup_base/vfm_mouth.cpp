// Mouth gap tracing and the centre seed of the lip fill. Lip pixels are above 64.
#include "vfm_mouth.h"

namespace {

constexpr uint8_t kLipThreshold = 64;

}  // namespace

extern "C" {

// Scans each column downwards for lip, gap and lip again and stores the middle of the gap, then
// fills the columns outside the first and last traced ones along straight lines to the mouth
// corners.
void _TraceMouthLine(int32_t* line, const AreaMask* mask, const Point* keys) {
  const int32_t W = mask->rcMask.right - mask->rcMask.left;
  const int32_t H = mask->rcMask.bottom - mask->rcMask.top;
  int32_t first = -1, last = -1;
  for (int32_t c = 0; c < W; ++c) {
    auto at = [&](int32_t r) { return mask->pData[static_cast<intptr_t>(r) * mask->lPitch + c]; };
    int32_t r1 = 0;
    while (r1 < H && at(r1) <= kLipThreshold) ++r1;
    if (r1 >= H) continue;
    int32_t g0 = r1 + 1;
    while (g0 < H && at(g0) > kLipThreshold) ++g0;
    if (g0 >= H) continue;
    int32_t g1 = g0 + 1;
    while (g1 < H && at(g1) <= kLipThreshold) ++g1;
    // A gap open to the mask's bottom has no lower lip, so the column does not count as traced.
    if (g1 >= H) continue;
    line[c] = (g0 + g1) >> 1;
    if (first < 0) first = c;
    last = c;
  }
  if (first < 0) return;
  const int32_t xl = keys[0].x - mask->rcMask.left;
  // With the corner on the first traced column the slope below would divide by zero. When first is
  // 0 that loop has no steps.
  if (xl == first && first >= 1) {
    for (int32_t k = 0; k < first; ++k) line[k] = line[first];
  } else {
    for (int32_t k = 0; k < first; ++k)
      line[k] = line[first] + ((keys[0].y - line[first]) * (k - first)) / (xl - first);
  }
  const int32_t xr = keys[2].x - mask->rcMask.left;
  if (xr == last) {
    for (int32_t k = last + 1; k < W; ++k) line[k] = line[last];
  } else {
    for (int32_t k = last + 1; k < W; ++k)
      line[k] = line[last] + ((k - last) * (keys[2].y - line[last])) / (xr - last);
  }
}

Point* _FindSeedNearCentre(Point* out, const uint8_t* plane, int32_t pitch, int32_t width, int32_t height) {
  const int32_t n = (width < height ? width : height) / 2;
  if (n < 1) {
    *out = Point{0, 0};
    return out;
  }
  const int32_t cx = width / 2, cy = height / 2;
  // The smaller squares held no zero, so a hit lies on the new ring. r stays below n, which keeps
  // both coordinates inside the plane.
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t y = cy - r; y <= cy + r; ++y) {
      for (int32_t x = cx - r; x <= cx + r; ++x) {
        if (plane[static_cast<intptr_t>(y) * pitch + x] == 0) {
          *out = Point{x, y};
          return out;
        }
      }
    }
  }
  *out = Point{cx + n, cy + n};
  return out;
}

}  // extern "C"
