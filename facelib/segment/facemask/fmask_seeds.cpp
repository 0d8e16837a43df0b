// Skin colour seeds.
#include "fmask_seeds.h"

#include <string.h>

#include "rt31_arith.h"
#include "rt31_colour.h"

namespace {

// Builds a list of skin coloured image samples and trims it against a reference colour.
// RT31GenerateSeeds averages a small pixel block at each accepted grid point and appends position
// and YUV word to the caller's arrays, which need room for RT31_SEED_CAPACITY entries.
// RT31MidColor condenses such words into one colour of the same layout, and RT31FilterSeeds ranks
// the list by distance to a reference and shortens it in place. Index i means the same seed in
// positions, colours and the distance array, so entries move as a whole.
bool RgbCoded(uint32_t f) { return f == RT31_FMT_RGB || f == RT31_FMT_BGR || f == RT31_FMT_RGB565; }

void SwapSeeds(RT31SeedList* s, int32_t* d, int32_t a, int32_t b) {
  const int16_t px = s->positions[2 * a], py = s->positions[2 * a + 1];
  s->positions[2 * a] = s->positions[2 * b];
  s->positions[2 * a + 1] = s->positions[2 * b + 1];
  s->positions[2 * b] = px;
  s->positions[2 * b + 1] = py;
  const uint32_t c = s->colours[a];
  s->colours[a] = s->colours[b];
  s->colours[b] = c;
  const int32_t t = d[a];
  d[a] = d[b];
  d[b] = t;
}

// Copies and leaves the source entry as it was. The compacting loops call it with to <= from, so
// no unread entry is overwritten.
void MoveSeed(RT31SeedList* s, int32_t* d, int32_t to, int32_t from) {
  s->positions[2 * to] = s->positions[2 * from];
  s->positions[2 * to + 1] = s->positions[2 * from + 1];
  s->colours[to] = s->colours[from];
  d[to] = d[from];
}

}  // namespace

extern "C" {

int32_t RT31GenerateSeeds(const RT31_OFFSCREEN* image, const Rect* rect, RT31SeedList* seeds,
                          int32_t margin) {
  if (!image || !rect || !seeds || !seeds->positions || !seeds->colours) return RT31_ERR_PARAM;
  seeds->count = 0;
  const int32_t W = image->lWidth, H = image->lHeight;
  const int32_t L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
  // Rounds up: an extent of 48 gives step 63 / 16 = 3, and margin 2 then pulls each side in by 6.
  const int32_t stepX = (R - L + 15) / 16, m = stepX * margin;
  const int32_t xa = L + m, xb = R - m, cx = (xa + xb) / 2, a = xb - cx;
  int32_t yb = B - m;
  const int32_t stepY = (B - T + 15) / 16, ya = T + stepY * margin;
  const int32_t cy = (ya + yb) / 2, b = yb - cy;
  // Must come before the divisions below and the loops: a zero half-axis would divide by zero, a
  // zero step would never advance.
  if (a <= 0 || stepX <= 0 || b <= 0 || stepY <= 0) return 0;
  // Inverse squares scaled by 2^30 spare a division per point. For a = 4, ia is 2^26, so dx = 4
  // reaches exactly 2^30 and still passes.
  const int64_t ia = (int64_t{1} << 30) / (int64_t{a} * a), ib = (int64_t{1} << 30) / (int64_t{b} * b);
  // Clamped only after cy and b are fixed, so a face running past the bottom keeps its ellipse
  // shape.
  if (yb >= H) yb = H - 1;
  if (yb < ya) return -1001;
  const bool rgb = RgbCoded(image->u32Format);
  for (int32_t y = ya; y <= yb; y += stepY) {
    if (y <= 1 || y + 1 >= H || xa >= xb) continue;
    for (int32_t x = xa; x < xb; x += stepX) {
      if (x < 2 || x + 1 >= W) continue;
      const int64_t dx = x - cx, dy = y - cy;
      if (ib * dy * dy + ia * dx * dx > (int64_t{1} << 30)) continue;
      uint32_t lane[3] = {0, 0, 0};
      for (int32_t by = y - 2; by <= y + 1; ++by) {
        for (int32_t bx = x - 2; bx <= x + 1; ++bx) {
          const uint32_t p = RT31ImgGetPixel(image, bx, by);
          lane[0] += (p >> 16) & 0xFF;
          lane[1] += (p >> 8) & 0xFF;
          lane[2] += p & 0xFF;
        }
      }
      // A lane mean is at most (4080 + 8) >> 4 = 255, so rounding cannot carry into the next lane.
      uint32_t word = ((lane[0] + 8) >> 4) << 16 | ((lane[1] + 8) >> 4) << 8 | ((lane[2] + 8) >> 4);
      if (rgb) {
        if (image->u32Format == RT31_FMT_BGR) word = (word & 0xFF) << 16 | (word & 0xFF00) | (word >> 16);
        uint32_t yuv;
        RT31RGB2YUV(word, &yuv);
        word = yuv;
      }
      const int32_t Y = (word >> 16) & 0xFF, U = (word >> 8) & 0xFF, V = word & 0xFF;
      // Once the list is full, later points in row order are dropped.
      if (!fmask::SkinCandidate(Y, U, V) || seeds->count >= RT31_SEED_CAPACITY) continue;
      seeds->positions[2 * seeds->count] = static_cast<int16_t>(x);
      seeds->positions[2 * seeds->count + 1] = static_cast<int16_t>(y);
      seeds->colours[seeds->count] = word;
      ++seeds->count;
    }
  }
  return seeds->count > 0 ? 0 : -1001;
}

// Selection sort. A swap can carry an entry past its equals: distances 4, 4, 0 send the first
// entry to the end.
void RT31SortSeeds(RT31SeedList* seeds, int32_t* distances) {
  if (!seeds || !distances) return;
  for (int32_t i = 0; i < seeds->count; ++i) {
    int32_t best = i;
    for (int32_t j = i + 1; j < seeds->count; ++j) {
      if (distances[j] < distances[best]) best = j;
    }
    if (best != i) SwapSeeds(seeds, distances, i, best);
  }
}

int32_t RT31FilterSeeds(MMemMgr mem, uint32_t reference, RT31SeedList* seeds, int32_t spacing) {
  if (!seeds) return RT31_ERR_PARAM;
  if (seeds->count <= 0) return 0;
  if (seeds->count > RT31_SEED_CAPACITY) seeds->count = RT31_SEED_CAPACITY;
  const int32_t n = seeds->count;
  int32_t* d = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(n * sizeof(int32_t))));
  if (!d) return -201;
  for (int32_t i = 0; i < n; ++i) d[i] = fmask::ColourDistance(seeds->colours[i], reference);
  RT31SortSeeds(seeds, d);
  int32_t count = (9 * n) / 10;
  if (spacing > 0) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      // The threshold grows with each kept entry: spacing 10 over 0, 4, 12, 25 keeps 0, 12 (>= 10)
      // and 25 (>= 20).
      if (kept == 0 || d[i] >= spacing * kept) MoveSeed(seeds, d, kept++, i);
    }
    count = kept;
  }
  if (count == 0) {
    seeds->count = 1;
  } else {
    int32_t p = 0;
    for (int32_t i = count - 1; i >= 0; --i) {
      if (d[i] <= 512) {
        p = i;
        break;
      }
    }
    int32_t k = 0;
    for (int32_t i = p; i < count; ++i) {
      if (((seeds->colours[i] >> 16) & 0xFF) > 240) MoveSeed(seeds, d, p + k++, i);
    }
    // Stays within n, since p + k <= count and count is below n after the 90 % cut.
    seeds->count = p + k + 1;
  }
  MMemFree(mem, d);
  return 0;
}

uint32_t RT31MidColor(MMemMgr mem, const uint32_t* colours, int32_t count) {
  uint8_t* work = static_cast<uint8_t*>(MMemAlloc(mem, 512));
  if (!work) return 0;
  if (!colours || count < 0) count = 0;
  // The work space holds 512 luma values.
  if (count > 512) count = 512;
  uint32_t Y = 0;
  if (count > 0) {
    for (int32_t i = 0; i < count; ++i) work[i] = static_cast<uint8_t>((colours[i] >> 16) & 0xFF);
    Y = RT31FindMidian(work, count, RT31_TYPE_U8) & 0xFF;
  }
  uint16_t hu[64], hv[64];
  memset(hu, 0, sizeof(hu));
  memset(hv, 0, sizeof(hv));
  for (int32_t i = 0; i < count; ++i) {
    ++hu[((colours[i] >> 8) & 0xFF) >> 2];
    ++hv[(colours[i] & 0xFF) >> 2];
  }
  // Takes the middle of a four-value bin: U 101 falls in bin 25 and gives 102. The top bin gives
  // 254, so the result still fits its byte.
  const uint32_t U = 4 * RT31FindMaxIndex(hu, 64, RT31_TYPE_U16) + 2;
  const uint32_t V = 4 * RT31FindMaxIndex(hv, 64, RT31_TYPE_U16) + 2;
  MMemFree(mem, work);
  return Y << 16 | U << 8 | V;
}

}  // extern "C"
