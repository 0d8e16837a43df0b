/*
 * Finds 4-connected regions of a target value in an 8-bit plane and repaints them with a fill
 * value or with 255. The region filters scan row by row; the first target pixel met is the seed,
 * the grower paints the region and leaves its offsets in the caller's list, and the filter
 * measures it and hands that list to Erase if it must go. The list is shared scratch that the next
 * growth overwrites. Painting also stops the scan from meeting a region twice, so the fill must
 * differ from the target. The edge fill and the delete from a seed run their own loops instead.
 */
#include "vfs_blobs.h"

#include "rt31_types.h"

namespace {

// Q16 shape score by r = min(20, 20 * short side / long side) of a region's box.
const int32_t kShape[21] = {0,     4171,  8321,  12430, 16480, 20452, 24332, 28107, 31767, 35302, 38708,
                            41980, 45117, 48119, 50987, 53723, 56331, 58815, 61179, 63429, 65503};

// 254 marks a pixel that is in the list but not yet visited, so a second neighbour cannot queue it
// again. The target must therefore not be 254.
constexpr uint8_t kQueued = 254, kErased = 255;

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

uint8_t* At(uint8_t* p, int32_t pitch, int32_t x, int32_t y) { return p + static_cast<intptr_t>(y) * pitch + x; }

struct Region {
  int32_t count;
  int32_t box[4];  // min x, min y, max x, max y relative to the seed
};

Region Grow(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* list, int32_t cap, uint8_t target,
            uint8_t fill, int32_t x, int32_t y) {
  Region g{};
  RT31ExtractBlob_4Con(At(plane, pitch, x, y), pitch, w, h, list, cap, &g.count, target, fill, g.box, x, y);
  return g;
}

// The seed must be the one the list was grown from, as the offsets mean nothing from another
// origin.
void Erase(uint8_t* seed, int32_t pitch, const int32_t* list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) *(seed + static_cast<intptr_t>(list[2 * i + 1]) * pitch + list[2 * i]) = kErased;
}

// Box edges are inclusive, so both sides are at least 1 and the divisions hold. Six pixels in a 4
// x 2 box give r = 10 and, with weights 50 and 50, 50 * 38708 + 50 * 65536 * 6 / 8 = 4393000,
// which reaches threshold 67 (4390912) but not 68.
int64_t ShapeScore(const Region& g, int32_t shapeWeight, int32_t fillWeight) {
  const int32_t bw = g.box[2] - g.box[0] + 1, bh = g.box[3] - g.box[1] + 1;
  const int32_t r = Min(20, 20 * Min(bw, bh) / Max(bw, bh));
  return static_cast<int64_t>(shapeWeight) * kShape[r] +
         static_cast<int64_t>(fillWeight) * 65536 * g.count / (static_cast<int64_t>(bw) * bh);
}

void Zone(int32_t w, int32_t h, int32_t orient, int32_t* z) {
  switch (orient) {
    case 2: RT31BlobZoneRight(w, h, z); break;
    case 3: RT31BlobZoneLeft(w, h, z); break;
    case 4: RT31BlobZoneUpper(w, h, z); break;
    default: RT31BlobZoneLower(w, h, z); break;
  }
}

// All four edges are excluded, so a small plane can have an empty zone: the lower zone of 4 x 4 is
// {1, 2, 3, 3}, with no y between 2 and 3.
bool InZone(const int32_t* z, int32_t x, int32_t y) { return z[0] < x && x < z[2] && z[1] < y && y < z[3]; }

// Visits every region of the target, deciding keep (true) or erase for each.
template <typename Decide>
void FilterRegions(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* list, int32_t cap, uint8_t target,
                   uint8_t fill, Decide keep) {
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (*At(plane, pitch, x, y) != target) continue;
      // If the capacity cuts a growth short, the pixels left over still hold the target, and the
      // scan later grows and judges them as a separate region.
      const Region g = Grow(plane, pitch, w, h, list, cap, target, fill, x, y);
      if (!keep(g, x, y)) Erase(At(plane, pitch, x, y), pitch, list, g.count);
    }
  }
}

}  // namespace

extern "C" {

// Integer division rounds down: 37 x 23 gives {18, 5, 27, 17}.
void RT31BlobZoneRight(int32_t w, int32_t h, int32_t* z) { z[0] = w / 2, z[1] = h / 4, z[2] = 3 * w / 4, z[3] = 3 * h / 4; }
void RT31BlobZoneLeft(int32_t w, int32_t h, int32_t* z) { z[0] = w / 4, z[1] = h / 4, z[2] = w / 2, z[3] = 3 * h / 4; }
void RT31BlobZoneUpper(int32_t w, int32_t h, int32_t* z) { z[0] = w / 4, z[1] = h / 4, z[2] = 3 * w / 4, z[3] = h / 2; }
void RT31BlobZoneLower(int32_t w, int32_t h, int32_t* z) { z[0] = w / 4, z[1] = h / 2, z[2] = 3 * w / 4, z[3] = 3 * h / 4; }

// Breadth-first growth in which the list is both queue and result: entries before head are
// visited, those up to tail are waiting. sx and sy serve only the bounds test, since pixels are
// addressed from the seed pointer.
void RT31ExtractBlob_4Con(uint8_t* seed, int32_t pitch, int32_t w, int32_t h, int32_t* list, int32_t cap,
                          int32_t* pCount, uint8_t target, uint8_t fill, int32_t* pBox, int32_t sx, int32_t sy) {
  int32_t box[4] = {0, 0, 0, 0};
  int32_t head = 0, tail = 0, count = 0;
  if (cap >= 1) list[0] = 0, list[1] = 0, tail = 1;
  while (head < tail) {
    const int32_t dx = list[2 * head], dy = list[2 * head + 1];
    ++head;
    *(seed + static_cast<intptr_t>(dy) * pitch + dx) = fill;
    ++count;
    box[0] = Min(box[0], dx), box[1] = Min(box[1], dy), box[2] = Max(box[2], dx), box[3] = Max(box[3], dy);
    // Checked once per pixel, leaving room for all four neighbours. With cap 10 queueing goes on
    // while tail is at most 5, so at most 9 pixels are taken. Pixels already queued are still
    // visited, so no 254 stays behind.
    if (tail + 4 >= cap) continue;
    const int32_t nb[4][2] = {{dx, dy - 1}, {dx - 1, dy}, {dx + 1, dy}, {dx, dy + 1}};
    for (const auto& q : nb) {
      const int32_t ax = sx + q[0], ay = sy + q[1];
      if (ax < 0 || ay < 0 || ax >= w || ay >= h) continue;
      uint8_t* p = seed + static_cast<intptr_t>(q[1]) * pitch + q[0];
      if (*p != target) continue;
      *p = kQueued;
      list[2 * tail] = q[0], list[2 * tail + 1] = q[1];
      ++tail;
    }
  }
  if (pCount) *pCount = count;
  if (pBox)
    for (int32_t i = 0; i < 4; ++i) pBox[i] = box[i];
}

void RT31FilterBlob(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* list, int32_t cap, uint8_t target,
                    uint8_t fill, int32_t sizeLimit, int32_t thr, int32_t orient) {
  int32_t z[4];
  Zone(w, h, orient, z);
  FilterRegions(plane, pitch, w, h, list, cap, target, fill, [&](const Region& g, int32_t x, int32_t y) {
    // Only the seed's position decides the zone, not the rest of the region. The halving rounds
    // down, so a limit of 7 becomes 3.
    const int32_t limit = InZone(z, x, y) ? sizeLimit / 2 : sizeLimit;
    if (g.count <= 2 || g.count > limit) return false;
    if (g.box[2] - g.box[0] + 1 > 9 || g.box[3] - g.box[1] + 1 > 9) return false;
    return static_cast<int64_t>(thr) * 65536 <= ShapeScore(g, 50, 50);
  });
}

void RT31FilterBlob8Con(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* list, int32_t cap,
                        uint8_t target, uint8_t fill, int32_t sizeLimit, int32_t thr, int32_t orient) {
  int32_t z[4];
  Zone(w, h, orient, z);
  FilterRegions(plane, pitch, w, h, list, cap, target, fill, [&](const Region& g, int32_t x, int32_t y) {
    const bool in = InZone(z, x, y);
    const int32_t limit = in ? sizeLimit / 2 : sizeLimit;
    // Inside the zone the threshold grows by about a tenth: 50 becomes 14100 >> 8 = 55.
    const int64_t T = static_cast<int64_t>(in ? (282 * thr) >> 8 : thr) * 65536;
    if (g.count < limit) return false;
    if (g.box[2] - g.box[0] + 1 > 14 || g.box[3] - g.box[1] + 1 > 14) return true;
    // The test runs opposite to RT31FilterBlob: here a high score erases the region, and small
    // regions were erased above.
    return T >= ShapeScore(g, 40, 60);
  });
}

void RT31FilterBlob4Con(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* list, int32_t cap,
                        int32_t minSize, uint8_t target, uint8_t fill) {
  FilterRegions(plane, pitch, w, h, list, cap, target, fill,
                [&](const Region& g, int32_t, int32_t) { return g.count >= minSize; });
}

void RT31FilterConnect2Mask(uint8_t* plane, int32_t pitch, int32_t growW, int32_t growH, const uint8_t* mask,
                            int32_t mpitch, int32_t scanW, int32_t scanH, int32_t winX, int32_t winY, int32_t* list,
                            int32_t cap, uint8_t maskValue, uint8_t target, uint8_t fill, int32_t pct) {
  // Seeds come from the scan area, but regions may spread over the whole growW x growH area. The
  // mask is indexed from the window origin, so it must cover that larger area.
  uint8_t* win = At(plane, pitch, winX, winY);
  for (int32_t y = 0; y < scanH; ++y) {
    for (int32_t x = 0; x < scanW; ++x) {
      if (*At(win, pitch, x, y) != target) continue;
      const Region g = Grow(win, pitch, growW, growH, list, cap, target, fill, x, y);
      int64_t n = 0;
      for (int32_t i = 0; i < g.count; ++i)
        n += mask[static_cast<intptr_t>(y + list[2 * i + 1]) * mpitch + x + list[2 * i]] == maskValue;
      // The comparison is strict: at pct 50, a region of 10 pixels survives 5 matches and is
      // erased at 6. At pct 100 nothing is erased.
      if (100 * n > static_cast<int64_t>(g.count) * pct) Erase(At(win, pitch, x, y), pitch, list, g.count);
    }
  }
}

void RT31FilterSimilar(const uint8_t* img, int32_t ipitch, uint8_t* plane, int32_t pitch, int32_t w, int32_t h,
                       int32_t* list, int32_t cap, uint8_t target, uint8_t fill, int32_t* seeds, int32_t limit) {
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = *At(plane, pitch, x, y);
      if (v != target && v != 64) continue;
      // With a seed list, a full list also ends the growing. Pixels of value 64 take up entries
      // but are never grown.
      if (seeds) {
        // seeds[0] counts the listed positions, pairs follow.
        if (seeds[0] > limit) continue;
        // The count is not reset here, so the caller must set seeds[0] before the call.
        seeds[1 + 2 * seeds[0]] = x, seeds[2 + 2 * seeds[0]] = y, ++seeds[0];
      }
      if (v == 64) continue;
      const Region g = Grow(plane, pitch, w, h, list, cap, target, fill, x, y);
      int64_t s1 = 0;
      for (int32_t i = 0; i < g.count; ++i)
        s1 += img[static_cast<intptr_t>(y + list[2 * i + 1]) * ipitch + x + list[2 * i]];
      const int64_t m1 = g.count ? s1 / g.count : 0;
      int32_t x0 = x + g.box[0], y0 = y + g.box[1], x1 = x + g.box[2], y1 = y + g.box[3];
      // Each side moves out by 2 or not at all: x0 = 1 stays at 1 rather than going to 0.
      if (x0 - 2 >= 0) x0 -= 2;
      if (y0 - 2 >= 0) y0 -= 2;
      if (x1 + 2 < w) x1 += 2;
      if (y1 + 2 < h) y1 += 2;
      int64_t s2 = 0, n2 = 0;
      // Only pixels already at 255 count as surroundings. Regions erased earlier in the scan are
      // among them, so the result depends on scan order.
      for (int32_t yy = y0; yy <= y1; ++yy)
        for (int32_t xx = x0; xx <= x1; ++xx)
          if (*At(plane, pitch, xx, yy) == kErased) s2 += img[static_cast<intptr_t>(yy) * ipitch + xx], ++n2;
      // With no 255 pixel in the box the mean is 0, so only a region with a mean of at most 5 is
      // erased.
      const int64_t m2 = n2 ? s2 / n2 : 0;
      if (m1 - m2 >= -5 && m1 - m2 <= 5) Erase(At(plane, pitch, x, y), pitch, list, g.count);
    }
  }
}

void RT31FilterEdge(uint8_t* plane, int32_t pitch, int32_t growW, int32_t growH, const uint8_t* mask, int32_t mpitch,
                    int32_t scanW, int32_t scanH, int32_t winX, int32_t winY, int32_t* stack, int32_t cap,
                    uint8_t maskValue, uint8_t target) {
  uint8_t* win = At(plane, pitch, winX, winY);
  for (int32_t y = 0; y < scanH; ++y) {
    for (int32_t x = 0; x < scanW; ++x) {
      // The mask is tested for the starting pixel only; the fill then spreads whatever the mask
      // holds.
      if (*At(win, pitch, x, y) != target || mask[static_cast<intptr_t>(y) * mpitch + x] != maskValue) continue;
      int32_t n = 1;
      stack[0] = x, stack[1] = y;
      while (n > 0) {
        --n;
        const int32_t px = stack[2 * n], py = stack[2 * n + 1];
        uint8_t* p = At(win, pitch, px, py);
        // Pixels are marked when popped, not when pushed, so one can be on the stack twice; the
        // second copy is dropped here. The target must not be 127, or neighbours would keep
        // pushing one another.
        if (*p != target) continue;
        *p = 127;
        const int32_t nb[4][2] = {{px, py + 1}, {px - 1, py}, {px + 1, py}, {px, py - 1}};
        for (const auto& q : nb) {
          if (n >= cap - 4) break;
          if (q[0] < 0 || q[1] < 0 || q[0] >= growW || q[1] >= growH || *At(win, pitch, q[0], q[1]) != target) continue;
          stack[2 * n] = q[0], stack[2 * n + 1] = q[1];
          ++n;
        }
      }
    }
  }
}

int32_t RT31DeleteBlob4Con(MMemMgr mem, uint8_t* plane, int32_t pitch, int32_t w, int32_t h, uint8_t target,
                           int32_t sx, int32_t sy) {
  auto* q = static_cast<int32_t*>(MMemAlloc(mem, 2u * 1024u * sizeof(int32_t)));
  if (!q) return RT31_ERR_NO_MEMORY;
  int32_t head = 0, tail = 1;
  q[0] = sx, q[1] = sy;
  // The seed is erased whatever value it holds. A seed outside the plane skips the loop, and the
  // call still returns RT31_OK.
  if (sx >= 0 && sy >= 0 && sx < w && sy < h) *At(plane, pitch, sx, sy) = kErased;
  while (head < tail && sx >= 0 && sy >= 0 && sx < w && sy < h) {
    const int32_t x = q[2 * head], y = q[2 * head + 1];
    ++head;
    const int32_t nb[4][2] = {{x, y - 1}, {x - 1, y}, {x + 1, y}, {x, y + 1}};
    for (const auto& c : nb) {
      // At most 1020 pixels are erased per call, within the 1024 pairs allocated; the rest of a
      // larger region keeps the target value.
      if (tail >= 1020) break;
      if (c[0] < 0 || c[1] < 0 || c[0] >= w || c[1] >= h || *At(plane, pitch, c[0], c[1]) != target) continue;
      *At(plane, pitch, c[0], c[1]) = kErased;
      q[2 * tail] = c[0], q[2 * tail + 1] = c[1];
      ++tail;
    }
  }
  MMemFree(mem, q);
  return RT31_OK;
}

}  // extern "C"
