// Mouth mask of a reduced face box: skin-like regions are grown inward from the
// border of the mouth half of the box, and the non-skin region they enclose on
// at least three sides (nearest the mouth points, or the largest) is the mouth.
#include "fmask_regions.h"
#include "rt31_arith.h"
#include "rt31_mem.h"
#include "vfs_teeth.h"

namespace {

uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }

uint8_t RatioAt(const RT31_OFFSCREEN& r, int32_t x, int32_t y) {
  // Reads the first plane when pData is null, so one of the two must be set.
  const uint8_t* base = r.pData ? r.pData : r.ppu8Plane[0];
  return base[static_cast<intptr_t>(y) * r.lPitch + x];
}

// Grows from every position of one border line between its first and last face-mask pixel.
void GrowFromLine(const RT31_OFFSCREEN& ratio, const ImgMask& face, int32_t length, int32_t fixed, bool horizontal,
                  int16_t* stack, int32_t bytes, ImgMask* temp) {
  auto fm = [&](int32_t a) { return horizontal ? *At(face, a, fixed) : *At(face, fixed, a); };
  int32_t first = -1, last = -1;
  for (int32_t a = 0; a < length; ++a) {
    // Zero pixels between the first and last nonzero ones are seeded too. On a line of zeros first
    // stays -1 and nothing grows.
    if (fm(a) == 0) continue;
    if (first < 0) first = a;
    last = a;
  }
  for (int32_t a = first; first >= 0 && a <= last; ++a) {
    const Point seed = horizontal ? Point{a, fixed} : Point{fixed, a};
    RT31TW_GrowRegion(&ratio, seed, temp, stack, bytes);
  }
}

// Grows from the outermost strong face-mask pixels of every inner row (or column).
void GrowFromSides(const RT31_OFFSCREEN& ratio, const ImgMask& face, int32_t w, int32_t h, bool horizontal,
                   int16_t* stack, int32_t bytes, ImgMask* temp) {
  const int32_t lines = horizontal ? h : w, len = horizontal ? w : h;
  for (int32_t l = 1; l < lines - 1; ++l) {
    auto fm = [&](int32_t a) { return horizontal ? *At(face, a, l) : *At(face, l, a); };
    auto seed = [&](int32_t a) { return horizontal ? Point{a, l} : Point{l, a}; };
    // Stopping at len - 2 keeps the seed a + 1 inside the line. The scan from the other end seeds
    // the strong pixel itself.
    for (int32_t a = 0; a <= len - 2; ++a) {
      if (fm(a) >= 220) {
        RT31TW_GrowRegion(&ratio, seed(a + 1), temp, stack, bytes);
        break;
      }
    }
    for (int32_t a = len - 2; a >= 0; --a) {
      if (fm(a) >= 220) {
        RT31TW_GrowRegion(&ratio, seed(a), temp, stack, bytes);
        break;
      }
    }
  }
}

// Background pixels counted once per side on which skin lies within R.
void CountEnclosure(ImgMask& m) {
  // Each of the two scans adds at most 2 to a background pixel, one per side, so counts from 0 end
  // at 4 or less. That stays under the skin test of 64, which lets the second scan read a mask the
  // first has already changed.
  const int32_t W = m.lWidth, H = m.lHeight, R = (W < H ? W : H) / 2;
  auto scan = [&](int32_t lines, int32_t len, auto at) {
    for (int32_t l = 0; l < lines; ++l) {
      for (int32_t a = 1; a < len; ++a) {
        const bool prevSkin = *at(l, a - 1) > 64, skin = *at(l, a) > 64;
        if (!prevSkin && skin) {
          for (int32_t k = a - 1; k >= 0 && k >= a - R && *at(l, k) <= 64; --k) ++*at(l, k);
        } else if (prevSkin && !skin) {
          for (int32_t k = a; k < len && k < a + R && *at(l, k) <= 64; ++k) ++*at(l, k);
        }
      }
    }
  };
  scan(H, W, [&](int32_t y, int32_t x) { return At(m, x, y); });
  scan(W, H, [&](int32_t x, int32_t y) { return At(m, x, y); });
}

}  // namespace

extern "C" {

// Flood fill with an explicit stack of (x, y) pairs. Each pixel is compared with the seed's ratio
// rather than its neighbour's, so slow drift cannot carry the region away. The low bit of temp
// marks visited pixels. The result counts pushes, including the seed and repeats, not the pixels
// accepted.
int32_t RT31TW_GrowRegion(const RT31_OFFSCREEN* ratio, Point seed, ImgMask* temp, int16_t* stack, int32_t bytes) {
  const int32_t vw = temp->lWidth, vh = temp->lHeight;
  const int32_t sv = RatioAt(*ratio, seed.x, seed.y);
  // An entry takes 4 bytes, so 400 bytes allow 96 entries. Neighbours beyond that are dropped,
  // which can shorten the region but never overruns the stack.
  const int32_t limit = bytes / 4 - 4;
  Rect box = {vw, vh, 0, 0};
  int32_t n = 0, pushed = 1;
  stack[0] = static_cast<int16_t>(seed.x), stack[1] = static_cast<int16_t>(seed.y), n = 1;
  while (n > 0) {
    --n;
    const int32_t x = stack[2 * n], y = stack[2 * n + 1];
    uint8_t* p = At(*temp, x, y);
    // Two neighbours can push the same pixel before it is visited, so the mark has to be tested
    // again here.
    if (*p & 1) continue;
    const int32_t m = *p | 1;
    *p = static_cast<uint8_t>(m);
    // A pixel that is already strong keeps its value and does not spread further.
    if (m >= 220) continue;
    const int32_t d = sv - RatioAt(*ratio, x, y);
    // Similarity falls with the squared difference: d = 10 gives 255 - 125 = 130, d = 12 gives 75,
    // and d = 13 gives 44, which is rejected. A pixel already holding more than q keeps its value.
    const int32_t q = 255 - ((5 * d * d) >> 2);
    if (q < 64 || m > q) continue;
    *p = static_cast<uint8_t>(q | 1);
    if (x < box.left) {
      box.left = x;
    } else if (x > box.right) {
      box.right = x;
    }
    if (y < box.top) {
      box.top = y;
    } else if (y > box.bottom) {
      box.bottom = y;
    }
    const int32_t next[4][2] = {{x, y + 1}, {x - 1, y}, {x + 1, y}, {x, y - 1}};
    for (const auto& q2 : next) {
      if (q2[0] < 0 || q2[1] < 0 || q2[0] >= vw || q2[1] >= vh) continue;
      if (*At(*temp, q2[0], q2[1]) & 1) continue;
      if (n >= limit) continue;
      stack[2 * n] = static_cast<int16_t>(q2[0]), stack[2 * n + 1] = static_cast<int16_t>(q2[1]);
      ++n, ++pushed;
    }
  }
  temp->rcMask = box;
  if (pushed > 1) RT31ClearMaskFlag(temp);
  return pushed;
}

int32_t RT31TW_GetMouthMask(MMemMgr mem, const RT31_OFFSCREEN* ratio, const ImgMask* face, int32_t o,
                            const Point* pts, int32_t npts, ImgMask* mouth) {
  // The output is cleared first, row by row because of the pitch, so an early error return or a
  // search without a result leaves an empty mask.
  const int32_t W = mouth->lWidth, H = mouth->lHeight;
  for (int32_t y = 0; y < H; ++y) MMemSet(At(*mouth, 0, y), 0, static_cast<uint32_t>(W));
  mouth->rcMask = {0, 0, 0, 0};
  ImgMask temp = {};
  int32_t r = RT31MaskCreate(mem, &temp, W, H);
  if (r != 0) return r;
  RT31MaskSet(&temp, 0);
  Rect b = face->rcMask;
  b.left = b.left < 0 ? 0 : b.left, b.top = b.top < 0 ? 0 : b.top;
  b.right = b.right > W ? W : b.right, b.bottom = b.bottom > H ? H : b.bottom;
  // The value of o selects which half of the box is kept and whether seeds come from rows or
  // columns. With o = 1, top 20 and bottom 100 become 60 and 100. A value outside 1 .. 12 keeps
  // the whole box and uses columns.
  const bool vertical = o == 1 || o == 4 || o == 5 || o == 8 || o == 9 || o == 12;
  if (o == 1 || o == 5 || o == 12) b.top = (b.top + b.bottom) / 2;
  if (o == 4 || o == 8 || o == 9) b.bottom = (b.top + b.bottom) / 2;
  if (o == 3 || o == 10 || o == 11) b.right = (b.left + b.right) / 2;
  if (o == 2 || o == 6 || o == 7) b.left = (b.left + b.right) / 2;
  const int32_t w = b.right - b.left, h = b.bottom - b.top;
  int16_t* stack = nullptr;
  if (w > 0 && h > 0) {
    const uint32_t bytes = 4u * static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    stack = static_cast<int16_t*>(MMemAlloc(mem, bytes));
    if (!stack) {
      RT31MaskRelease(mem, &temp);
      return RT31_ERR_NO_MEMORY;
    }
    // The views shift each origin to the half box, so the grow functions count from 0 and cannot
    // leave it. Both ratio pointers move because RatioAt may use either one, and tv writes
    // straight into temp's pixels.
    RT31_OFFSCREEN rv = *ratio;
    const intptr_t off = static_cast<intptr_t>(b.top) * ratio->lPitch + b.left;
    if (rv.pData) rv.pData += off;
    if (rv.ppu8Plane[0]) rv.ppu8Plane[0] += off;
    rv.lWidth = w, rv.lHeight = h;
    ImgMask fv = *face, tv = temp;
    fv.pData = At(*face, b.left, b.top), fv.lWidth = w, fv.lHeight = h;
    tv.pData = At(temp, b.left, b.top), tv.lWidth = w, tv.lHeight = h;
    const int32_t sb = static_cast<int32_t>(bytes);
    if (vertical) {
      GrowFromLine(rv, fv, w, 0, true, stack, sb, &tv);
      GrowFromLine(rv, fv, w, h - 1, true, stack, sb, &tv);
      GrowFromSides(rv, fv, w, h, true, stack, sb, &tv);
    } else {
      GrowFromLine(rv, fv, h, 0, false, stack, sb, &tv);
      GrowFromLine(rv, fv, h, w - 1, false, stack, sb, &tv);
      GrowFromSides(rv, fv, w, h, false, stack, sb, &tv);
    }
    MMemFree(mem, stack);
  }
  RT31ImgThresh(temp.pData, temp.lPitch, temp.pData, temp.lPitch, W, H, 64, 0);
  CountEnclosure(temp);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = At(temp, 0, y);
    // Keeps counts of 3 and 4: a pixel starting at 0 with skin in reach to its left, right and top
    // ends at 3. A value of 255 becomes 0.
    for (int32_t x = 0; x < W; ++x) row[x] = (row[x] >= 3 && row[x] <= 254) ? 255 : 0;
  }
  // Components of 255: the one nearest the mouth points' mean, or the largest.
  const uint32_t area = static_cast<uint32_t>(W) * static_cast<uint32_t>(H);
  auto* labels = static_cast<uint16_t*>(MMemAlloc(mem, 2u * area));
  auto* cstack = static_cast<int16_t*>(MMemAlloc(mem, 4u * area));
  if (!labels || !cstack) r = RT31_ERR_NO_MEMORY;
  if (r == 0) {
    MMemSet(labels, 0, 2u * area);
    int64_t mx = 0, my = 0;
    for (int32_t i = 0; i < npts; ++i) mx += pts[i].x, my += pts[i].y;
    if (npts > 0) mx /= npts, my /= npts;
    int32_t best = 0;
    int64_t bestScore = 0;
    uint16_t next = 0;
    const int64_t limit = static_cast<int64_t>(area) - 4;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        // Labels are 16-bit: components past the last label are not considered.
        if (*At(temp, x, y) != 255 || labels[y * W + x] || next == 0xFFFF) continue;
        const uint16_t lab = ++next;
        int64_t n = 1, count = 0, sx = 0, sy = 0;
        // Pixels are labelled when pushed, not when popped, so each enters the stack once and
        // count is exact.
        labels[y * W + x] = lab;
        cstack[0] = static_cast<int16_t>(x), cstack[1] = static_cast<int16_t>(y);
        while (n > 0) {
          --n;
          const int32_t px = cstack[2 * n], py = cstack[2 * n + 1];
          ++count, sx += px, sy += py;
          const int32_t nb[4][2] = {{px, py + 1}, {px - 1, py}, {px + 1, py}, {px, py - 1}};
          for (const auto& q : nb) {
            if (q[0] < 0 || q[1] < 0 || q[0] >= W || q[1] >= H || n >= limit) continue;
            if (*At(temp, q[0], q[1]) != 255 || labels[q[1] * W + q[0]]) continue;
            labels[q[1] * W + q[0]] = lab;
            cstack[2 * n] = static_cast<int16_t>(q[0]), cstack[2 * n + 1] = static_cast<int16_t>(q[1]);
            ++n;
          }
        }
        // Drops specks: in a 160 x 120 mask a component needs more than 150 pixels.
        if (count <= area / 128) continue;
        const int64_t dx = sx / count - mx, dy = sy / count - my;
        // With points the lowest score wins, otherwise the highest. A mean of (40, 60) and a
        // centre of (43, 64) score 9 + 16 + 1 = 26. The strict comparison keeps the component
        // found first on a tie.
        const int64_t score = npts > 0 ? dx * dx + dy * dy + 1 : count;
        if (best == 0 || (npts > 0 ? score < bestScore : score > bestScore)) best = lab, bestScore = score;
      }
    }
    if (best) {
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) *At(*mouth, x, y) = labels[y * W + x] == best ? 255 : 0;
    }
    RT31MaskRange(mouth);
  }
  // Failed allocations also come through here, so temp is released and r carries the error.
  MMemFree(mem, labels);
  MMemFree(mem, cstack);
  RT31MaskRelease(mem, &temp);
  return r;
}

}  // extern "C"
