// Eye masks of a face box: skin grown from skin-coloured seeds on the reduced
// box, the non-skin pixels with skin on three sides as eye candidates, refined
// per eye rectangle by a blue-to-red ratio, components around its centre and a
// fall-off around the mask's weighted centre.
#include "fmask_reduce.h"
#include "fmask_regions.h"
#include "fmask_seeds.h"
#include "rt31_arith.h"
#include "rt31_mem.h"
#include "vfs_eyes.h"

namespace {

uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }
int32_t Clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// Pixels are packed as three bytes in the order Y, U, V; the coordinates must lie inside the
// image.
const uint8_t* Pixel(const RT31_OFFSCREEN& img, int32_t x, int32_t y) {
  return img.pData + static_cast<intptr_t>(y) * img.lPitch + 3 * x;
}

// Skin grown from each seed into M (weights 64..255).
int32_t GrowSkin(MMemMgr mem, const RT31_OFFSCREEN& img, const RT31SeedList& seeds, ImgMask& M) {
  const int32_t W = M.lWidth, H = M.lHeight;
  const uint32_t area = static_cast<uint32_t>(W) * static_cast<uint32_t>(H);
  auto* visited = static_cast<uint8_t*>(MMemAlloc(mem, area));
  // Room for one x, y pair of 16-bit values per pixel of the mask.
  auto* stack = static_cast<int16_t*>(MMemAlloc(mem, 4u * area));
  if (!visited || !stack) {
    MMemFree(mem, visited);
    MMemFree(mem, stack);
    return RT31_ERR_NO_MEMORY;
  }
  // Pushing stops this close to the stack's end, so growth on a crowded stack drops neighbours
  // instead of writing past it.
  const int64_t limit = static_cast<int64_t>(area) - 4;
  // Starting at 2 forces the first seed to clear the newly allocated map. Later the clearing is
  // skipped when the previous seed marked at most one pixel.
  int64_t lastVisited = 2;
  for (int32_t i = 0; i < seeds.count; ++i) {
    if (lastVisited > 1) MMemSet(visited, 0, area);
    const int32_t Ys = (seeds.colours[i] >> 16) & 0xFF, Us = (seeds.colours[i] >> 8) & 0xFF, Vs = seeds.colours[i] & 0xFF;
    int64_t n = 1;
    lastVisited = 0;
    stack[0] = seeds.positions[2 * i], stack[1] = seeds.positions[2 * i + 1];
    while (n > 0) {
      --n;
      const int32_t x = stack[2 * n], y = stack[2 * n + 1];
      // Pixels are marked when popped, not when pushed, so the same one can be on the stack
      // several times and must be tested again here.
      if (x < 0 || y < 0 || x >= W || y >= H || visited[y * W + x]) continue;
      uint8_t* m = At(M, x, y);
      // At 220 or more a pixel is settled: later seeds neither rescore it nor grow through it.
      if (*m >= 220) {
        visited[y * W + x] = 255, ++lastVisited;
        continue;
      }
      const uint8_t* p = Pixel(img, x, y);
      const int32_t Y = p[0], U = p[1], V = p[2];
      if (!fmask::SkinCandidate(Y, U, V)) continue;
      // Closeness to the seed colour, with V counting double and luma only 1/32. Differences of 5
      // in V, 3 in U and 40 in Y give 255 - 50 - 9 - 50 = 146.
      const int32_t q = 255 - 2 * (V - Vs) * (V - Vs) - (U - Us) * (U - Us) - (((Y - Ys) * (Y - Ys)) >> 5);
      // A seed may only raise a weight, so the mask keeps the best match and the result is 0 or
      // 64..255. Growth also stops where an earlier seed matched at least as well.
      if (q <= 63 || q <= *m) continue;
      *m = static_cast<uint8_t>(q);
      visited[y * W + x] = 255, ++lastVisited;
      const int32_t nb[4][2] = {{x, y + 1}, {x - 1, y}, {x + 1, y}, {x, y - 1}};
      for (const auto& c : nb) {
        if (c[0] < 0 || c[1] < 0 || c[0] >= W || c[1] >= H || visited[c[1] * W + c[0]] || n >= limit) continue;
        stack[2 * n] = static_cast<int16_t>(c[0]), stack[2 * n + 1] = static_cast<int16_t>(c[1]);
        ++n;
      }
    }
  }
  MMemFree(mem, visited);
  MMemFree(mem, stack);
  return RT31_OK;
}

// Non-skin pixels with skin on fewer than three sides become 255 (excluded).
int32_t Enclose(MMemMgr mem, ImgMask& M) {
  const int32_t W = M.lWidth, H = M.lHeight;
  auto* E = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(W) * static_cast<uint32_t>(H)));
  if (!E) return RT31_ERR_NO_MEMORY;
  // Copied row by row because the mask has its own pitch while E is packed. Skin starts at 64 or
  // more here and non-skin at 0, which leaves the low values free for counting sides.
  for (int32_t y = 0; y < H; ++y) MMemCpy(E + y * W, At(M, 0, y), static_cast<uint32_t>(W));
  // Adds one to each non-skin pixel that has skin somewhere before it in the scan direction. The
  // flag is raised on leaving skin and carried across the gap: in the row 0 S 0 0 S, the forward
  // scan counts pixels 2 and 3, the reverse scan 3, 2 and 0. The first pixel of a line has nothing
  // before it and is not counted.
  auto scan = [&](int32_t lines, int32_t len, bool rows, bool reverse) {
    for (int32_t l = 0; l < lines; ++l) {
      bool flag = false;
      for (int32_t k = 1; k < len; ++k) {
        const int32_t a = reverse ? len - 1 - k : k, b = reverse ? a + 1 : a - 1;
        const int32_t px = rows ? a : l, py = rows ? l : a, qx = rows ? b : l, qy = rows ? l : b;
        const bool mp = *At(M, px, py) != 0, mq = *At(M, qx, qy) != 0;
        if (mp) {
          flag = mq;
        } else if (mq) {
          flag = true;
        }
        if (flag) ++E[py * W + px];
      }
    }
  };
  // One scan per side. All four read M and write E, so M may change only after the last one;
  // enclosed holes then stay 0.
  scan(H, W, true, false);
  scan(H, W, true, true);
  scan(W, H, false, false);
  scan(W, H, false, true);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (E[y * W + x] < 3) *At(M, x, y) = 255;
  MMemFree(mem, E);
  return RT31_OK;
}

}  // namespace

extern "C" {

// Removes mask pixels along those sides that the mask nearly touches, in bands four pixels wide;
// the caller's rcMask serves as scratch space and is put back.
void RT31EyeClearMaskBorder(ImgMask* m) {
  const Rect keep = m->rcMask;
  RT31MaskRange(m);
  // The range is taken once, before clearing, so emptying one band cannot change the decision for
  // another side.
  const Rect b = m->rcMask;
  const int32_t W = m->lWidth, H = m->lHeight;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const bool clear = (b.left < 3 && x <= 3) || (b.right >= W - 4 && x >= W - 4) || (b.top < 3 && y <= 3) ||
                         (b.bottom >= H - 4 && y >= H - 4);
      if (clear) *At(*m, x, y) = 0;
    }
  }
  m->rcMask = keep;
}

// Collects the 4-connected region of 255 pixels around the seed and repaints it 128. The list is
// both the work queue and the result, and needs room for cap pairs. Without a region the count is
// 0 and the centroid stays unwritten.
void RT31EyeFillRegion(uint8_t* data, int32_t pitch, int32_t w, int32_t h, Point seed, int16_t* list, int32_t cap,
                       int32_t* count, Point* centroid) {
  *count = 0;
  if (seed.x < 0 || seed.y < 0 || seed.x >= w || seed.y >= h || cap < 1) return;
  uint8_t* s = data + static_cast<intptr_t>(seed.y) * pitch + seed.x;
  if (*s != 255) return;
  *s = 128;
  int32_t head = 0, tail = 1;
  list[0] = static_cast<int16_t>(seed.x), list[1] = static_cast<int16_t>(seed.y);
  int64_t sx = 0, sy = 0;
  while (head < tail) {
    const int32_t x = list[2 * head], y = list[2 * head + 1];
    ++head;
    sx += x, sy += y;
    const int32_t nb[4][2] = {{x, y + 1}, {x - 1, y}, {x + 1, y}, {x, y - 1}};
    for (const auto& q : nb) {
      // Once the list is full, further pixels stay 255 and uncollected.
      if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h || tail >= cap) continue;
      uint8_t* v = data + static_cast<intptr_t>(q[1]) * pitch + q[0];
      if (*v != 255) continue;
      *v = 128;
      list[2 * tail] = static_cast<int16_t>(q[0]), list[2 * tail + 1] = static_cast<int16_t>(q[1]);
      ++tail;
    }
  }
  *count = tail;
  // Rounded mean: x values 2 and 3 give (5 + 1) / 2 = 3. The seed is always in the list, so tail
  // is at least 1.
  if (centroid) *centroid = {static_cast<int32_t>((sx + tail / 2) / tail), static_cast<int32_t>((sy + tail / 2) / tail)};
}

// Turns the skin mask under one eye rectangle into eye weights: invert, compare colour with the
// surroundings, keep or score components, fade by distance, smooth. The size comes from out, so
// only the rectangle's left and top are read.
int32_t RT31SingleEyeMask(MMemMgr mem, const RT31_OFFSCREEN* red, const ImgMask* M, const Rect* eye, ImgMask* out,
                          int32_t r, int32_t) {
  const int32_t W = out->lWidth, H = out->lHeight, x0 = eye->left, y0 = eye->top;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const int32_t mx = x0 + x, my = y0 + y;
      // An enclosed hole (0) becomes 255 and excluded pixels (255) become 0. Weak skin survives up
      // to a weight of 145, since 255 - 145 = 110; places outside the skin mask count as no eye.
      const int32_t v = (mx >= 0 && my >= 0 && mx < M->lWidth && my < M->lHeight) ? 255 - *At(*M, mx, my) : 0;
      *At(*out, x, y) = static_cast<uint8_t>(v > 109 ? v : 0);
    }
  }
  out->rcMask = {0, 0, W, H};
  RT31EyeClearMaskBorder(out);
  const uint32_t area = static_cast<uint32_t>(W) * static_cast<uint32_t>(H);
  auto* ratio = static_cast<uint8_t*>(MMemAlloc(mem, area));
  auto* I = static_cast<uint32_t*>(MMemAlloc(mem, 4u * static_cast<uint32_t>((W + 1) * (H + 1))));
  auto* list = static_cast<int16_t*>(MMemAlloc(mem, 4u * area));
  ImgMask comp = {};
  int32_t rc = ratio && I && list ? RT31MaskCreate(mem, &comp, W, H) : RT31_ERR_NO_MEMORY;
  if (rc == 0) {
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        // The rectangle may reach past the reduced image, so the nearest edge pixel is used there.
        const int32_t px = Min(Max(x0 + x, 0), red->lWidth - 1), py = Min(Max(y0 + y, 0), red->lHeight - 1);
        const uint8_t* p = Pixel(*red, px, py);
        // Blue and red by the full-range BT.601 factors 1.772 and 1.402 in 15-bit fixed point,
        // rounded and clamped.
        const int32_t B = Clamp255((p[0] * 32768 + 16384 + 58065 * (p[1] - 128)) >> 15);
        const int32_t R = Clamp255((p[0] * 32768 + 16384 + 45941 * (p[2] - 128)) >> 15);
        // Y 140, U 107, V 150 gives B = 103 and R = 171, hence 154; bluish pixels saturate at 255.
        // The test for R = 0 also prevents a division by zero, and B < R keeps the quotient below
        // 256.
        ratio[y * W + x] = static_cast<uint8_t>(R == 0 || R <= B ? 255 : (256 * B) / R);
      }
    }
    // The sums are taken before the loop below overwrites out, so every window still averages the
    // original values.
    RT31Integral_UINT32(out->pData, out->lPitch, 0x10, I, nullptr, W + 1, W, H);
    for (int32_t y = 0; y < H; ++y) {
      const int32_t ya = Max(y - 30, 0), yb = Min(y + 30, H - 1);
      for (int32_t x = 0; x < W; ++x) {
        const int32_t xa = Max(x - 30, 0), xb = Min(x + 30, W - 1);
        // The sum covers columns xa to xb - 1 and rows ya to yb - 1, which is why the area has no
        // + 1. A mask one pixel wide or high has no area and keeps its values.
        const int64_t a = static_cast<int64_t>(xb - xa) * (yb - ya);
        if (a <= 0) continue;
        const int64_t sum = static_cast<int64_t>(I[yb * (W + 1) + xb]) - I[ya * (W + 1) + xb] - I[yb * (W + 1) + xa] +
                            I[ya * (W + 1) + xa];
        uint8_t* o = At(*out, x, y);
        *o = static_cast<uint8_t>(*o >= 180 ? Clamp255(ratio[y * W + x] - sum / a) : 0);
      }
    }
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) *At(comp, x, y) = *At(*out, x, y) >= 16 ? 255 : 0;
    comp.rcMask = {0, 0, W, H};
    // Dilation joins fragments, so an eye broken up by highlights can be filled as one component.
    rc = RT31MaskDilate(mem, &comp, &comp, 3);
  }
  if (rc == 0) {
    int32_t c = 0;
    const int32_t cap = static_cast<int32_t>(area);
    RT31EyeFillRegion(comp.pData, comp.lPitch, W, H, {(W + 1) / 2, (H + 1) / 2}, list, cap, &c, nullptr);
    // A central component above 5 percent of the rectangle is taken as the eye and everything else
    // is dropped. For 64 x 40 the limit is 128 pixels; above 512, or 20 percent, it is also
    // eroded.
    if (c > (5 * static_cast<int64_t>(W) * H + 50) / 100) {
      for (int32_t y = 0; y < H; ++y) MMemSet(At(*out, 0, y), 0, static_cast<uint32_t>(W));
      for (int32_t i = 0; i < c; ++i) *At(*out, list[2 * i], list[2 * i + 1]) = 220;
      if (c > (20 * static_cast<int64_t>(W) * H + 50) / 100) rc = RT31MaskErode(mem, out, out, 2);
    } else {
      // Squared distance from the centre at which a component's score reaches 0. It is 0 for a
      // side of one pixel, and the loop condition then avoids dividing by it.
      const int64_t A = static_cast<int64_t>((W + 1) / 3) * ((H + 1) / 3);
      for (int32_t y = 0; y < H && A > 0; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          // Filling repaints a component to 128, so each is scored once. A small central component
          // was already repainted above and keeps its values from the colour step.
          if (*At(comp, x, y) != 255) continue;
          int32_t n = 0;
          Point ct;
          RT31EyeFillRegion(comp.pData, comp.lPitch, W, H, {x, y}, list, cap, &n, &ct);
          const int64_t dx = ct.x - (W + 1) / 2, dy = ct.y - (H + 1) / 2, d2 = dx * dx + dy * dy;
          // Falls linearly with the squared distance: for 64 x 40, A = 21 * 13 = 273, and d2 = 100
          // gives 255 - 93 = 162.
          const int32_t v = d2 > A ? 0 : static_cast<int32_t>(255 - (255 * d2 + A / 2) / A);
          for (int32_t i = 0; i < n; ++i) *At(*out, list[2 * i], list[2 * i + 1]) = static_cast<uint8_t>(v);
        }
      }
    }
  }
  if (rc == 0) {
    double sw = 0, sx = 0, sy = 0, sq = 0;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const double w = *At(*out, x, y);
        sw += w, sx += w * x, sy += w * y, sq += w * (static_cast<double>(x) * x + static_cast<double>(y) * y);
      }
    }
    // An empty mask has no centre, so the fall-off is skipped and nothing is divided by zero.
    if (sw > 0) {
      const double mx = sx / sw, my = sy / sw;
      const int32_t cx = static_cast<int32_t>(mx + 0.5), cy = static_cast<int32_t>(my + 0.5);
      if (cx > 0 && cy > 0) {
        const int64_t r0 = (Min(W, H) + 4) >> 3;
        // Weighted variance of the positions, x and y together: the mask's own spread sets the
        // fall-off radius, with about an eighth of the shorter side as its minimum.
        const int64_t v = static_cast<int64_t>(sq / sw - (mx * mx + my * my) + 0.5);
        const int64_t R2 = v > r0 * r0 ? v : r0 * r0;
        for (int32_t y = 0; y < H && R2 > 0; ++y) {
          for (int32_t x = 0; x < W; ++x) {
            uint8_t* o = At(*out, x, y);
            if (!*o) continue;
            const int64_t d2 = static_cast<int64_t>(x - cx) * (x - cx) + static_cast<int64_t>(y - cy) * (y - cy);
            // With R2 = 100, squared distances above 200 get 64 and those from 151 to 200 get 128.
            // The values are set, not scaled.
            if (d2 > 2 * R2) {
              *o = 64;
            } else if (d2 > (3 * R2 + 1) >> 1) {
              *o = 128;
            }
          }
        }
      }
    }
    out->rcMask = {0, 0, W, H};
    // The smoothing size follows the ratio: 4 below 3, 6 from 3 to 7, 10 above.
    rc = RT31SmoothMask(mem, out, out, r < 3 ? 4 : (r > 7 ? 10 : 6));
    // Cleared a second time because smoothing can spread weights back into the border bands.
    RT31EyeClearMaskBorder(out);
  }
  RT31MaskRelease(mem, &comp);
  MMemFree(mem, ratio);
  MMemFree(mem, I);
  MMemFree(mem, list);
  return rc;
}

// Skin is found once for the whole face box and shared by both eyes. On failure a mask already
// created stays in m1 or m2, so the caller releases both whatever the result.
int32_t RT31DoubleEyeMask(MMemMgr mem, const VFS_OFFSCREEN* src, const Rect* face, int32_t, int32_t r,
                          const Rect* e1, const Rect* e2, ImgMask* m1, ImgMask* m2) {
  VFS_OFFSCREEN box = *src;
  int32_t rc = RT31ImgChunky2Plannar(&box);
  if (rc == 0) rc = RT31ImgOffset(&box, face->left, face->top);
  if (rc != 0) return rc;
  box.lWidth = face->right - face->left, box.lHeight = face->bottom - face->top;
  const int32_t W = box.lWidth / r, H = box.lHeight / r;
  // Checked before the first allocation, so returning here leaves nothing to free.
  if (W < 1 || H < 1) return RT31_ERR_PARAM;
  RT31_OFFSCREEN red = {};
  ImgMask M = {};
  RT31SeedList seeds = {};
  seeds.positions = static_cast<int16_t*>(MMemAlloc(mem, 4u * RT31_SEED_CAPACITY));
  seeds.colours = static_cast<uint32_t*>(MMemAlloc(mem, 4u * RT31_SEED_CAPACITY));
  rc = seeds.positions && seeds.colours ? RT31ImgCreate(mem, &red, 0x13, W, H) : RT31_ERR_NO_MEMORY;
  if (rc == 0) rc = RT31MaskCreate(mem, &M, W, H);
  if (rc == 0) {
    // Growth compares each new weight with the stored one, so the mask must start at 0.
    RT31MaskSet(&M, 0);
    RT31ReduceImage(&box, &red, r, r);
    const Rect whole = {0, 0, W, H};
    rc = RT31GenerateSeeds(&red, &whole, &seeds, 2);
  }
  if (rc == 0) {
    // Seed colours are skin colours, never 0: a 0 means the colour's work space was refused.
    const uint32_t mid = RT31MidColor(mem, seeds.colours, seeds.count);
    rc = mid == 0 ? RT31_ERR_NO_MEMORY : RT31FilterSeeds(mem, mid, &seeds, 0);
    if (rc == 0 && seeds.count < 1) rc = VFS_ERR_NO_SKIN;
  }
  if (rc == 0) rc = GrowSkin(mem, red, seeds, M);
  if (rc == 0) rc = Enclose(mem, M);
  const Rect* eyes[2] = {e1, e2};
  ImgMask* masks[2] = {m1, m2};
  for (int32_t i = 0; i < 2 && rc == 0; ++i) {
    const Rect& e = *eyes[i];
    // Position in reduced pixels relative to the face box, the coordinates shared by the reduced
    // image and the skin mask.
    const Rect er = {(e.left - face->left) / r, (e.top - face->top) / r, 0, 0};
    const int32_t ew = (e.right - e.left) / r, eh = (e.bottom - e.top) / r;
    // An eye smaller than one reduced pixel gets no mask, and the other eye is still handled.
    if (ew < 1 || eh < 1) continue;
    rc = RT31MaskCreate(mem, masks[i], ew, eh);
    if (rc != 0) break;
    RT31MaskSet(masks[i], 0);
    masks[i]->rcMask = {0, 0, ew, eh};
    rc = RT31SingleEyeMask(mem, &red, &M, &er, masks[i], r, i == 0 ? 1 : 0);
  }
  RT31MaskRelease(mem, &M);
  RT31ImgRelease(mem, &red);
  MMemFree(mem, seeds.positions);
  MMemFree(mem, seeds.colours);
  return rc;
}

}  // extern "C"
