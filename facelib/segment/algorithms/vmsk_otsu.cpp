// Local Otsu thresholds over the region pixels of an image or a rectangle.
#include "vmsk_otsu.h"

#include "vmsk_layout.h"

namespace {

using vmsk::Row;

// Finds the grey level that best splits the pixels marked 255 in a region mask, then writes the
// brighter ones as 255. Both entry points build a histogram in a Tables block, let Search fill the
// cumulative tables behind it and apply the threshold to out. The block is a local object, so
// every return path releases it. The rectangle variant writes out only after its tests on score
// and position, and leaves pixels outside the rectangle alone.
struct Tables {
  MMemMgr mem;
  int32_t* t = nullptr;  // histogram, c0, s0, c1, s1: 5 x 256
  explicit Tables(MMemMgr m) : mem(m) { t = static_cast<int32_t*>(MMemAlloc(mem, 5 * 256 * 4)); }
  ~Tables() { MMemFree(mem, t); }
};

// Threshold search over a histogram: the first best between-class score wins,
// a threshold moves only when the class means differ by more than 5.
int32_t Search(const int32_t* h, int32_t* c0, int32_t* s0, int32_t* c1, int32_t* s1, int32_t* score) {
  int64_t N = 0, S = 0;
  for (int g = 0; g < 256; ++g) N += h[g], S += static_cast<int64_t>(g) * h[g];
  int64_t cc = 0, ss = 0;
  for (int g = 0; g < 256; ++g) {
    cc += h[g];
    ss += static_cast<int64_t>(g) * h[g];
    c0[g] = static_cast<int32_t>(cc);
    s0[g] = static_cast<int32_t>(ss);
    // Slot g of c0 and s0 covers levels 0 to g, slot g of c1 and s1 the levels above. Slot t - 1
    // therefore describes the split into levels below t and levels from t up.
    c1[g] = static_cast<int32_t>(N - cc);
    s1[g] = static_cast<int32_t>(S - ss);
  }
  int32_t T = -1, best = 0, m0 = 0, m1 = 0;
  for (int t = 1; t < 256; ++t) {
    // N must not be zero; both callers return earlier when they counted no region pixel.
    const float w0 = static_cast<float>(c0[t - 1]) / static_cast<float>(N);
    // The means are whole numbers. An empty class keeps its previous mean, which has no effect
    // because w0 is then 0 or 1 and the score 0.
    if (c0[t - 1] > 0) m0 = s0[t - 1] / c0[t - 1];
    if (c1[t - 1] > 0) m1 = s1[t - 1] / c1[t - 1];
    const float d = static_cast<float>(m0 - m1);
    // With half the pixels at 50 and half at 150, w0 is 0.5 and d is -100, so the score is 2500.
    // It is first reached at t = 51, and equal scores up to t = 150 do not move T.
    const float sc = d * (w0 * (1.0f - w0) * d);
    if (sc > static_cast<float>(best)) {
      best = static_cast<int32_t>(sc);
      if (d > 5.0f || d < -5.0f) T = t;
    }
  }
  *score = best;
  return T;
}

bool SameGeometry(const MyImg* grey, const MyImg* region, const MyImg* out) {
  return vmsk::IsByteImage(grey) && vmsk::IsByteImage(region) && vmsk::IsByteImage(out) &&
         vmsk::SameSize(*grey, *region) && vmsk::SameSize(*grey, *out);
}

}  // namespace

extern "C" {

int32_t vfvideomskd_Otsu_Local(MMemMgr mem, const MyImg* grey, const MyImg* region, MyImg* out,
                               int32_t* score) {
  if (!grey || !region || !out || !SameGeometry(grey, region, out)) return VMSK_ERR_BAD_VALUE;
  Tables tab(mem);
  if (!tab.t) return VMSK_ERR_NO_MEMORY;
  int32_t* h = tab.t;
  for (int g = 0; g < 256; ++g) h[g] = 0;
  int64_t n = 0;
  // Only the first channel of each grey pixel is used.
  const int32_t gc = grey->channels > 0 ? grey->channels : 1;
  for (int32_t y = 0; y < grey->height; ++y) {
    const uint8_t* g = Row(*grey, y);
    const uint8_t* r = Row(*region, y);
    for (int32_t x = 0; x < grey->width; ++x) {
      if (r[x] == 255) ++h[g[x * gc]], ++n;
    }
  }
  if (n == 0) return VMSK_ERR_PARAM;
  int32_t best = 0;
  const int32_t T = Search(h, h + 256, h + 512, h + 768, h + 1024, &best);
  if (score) *score = best;
  for (int32_t y = 0; y < grey->height; ++y) {
    const uint8_t* g = Row(*grey, y);
    const uint8_t* r = Row(*region, y);
    uint8_t* o = Row(*out, y);
    // When T is -1 every region pixel passes the comparison and becomes 255.
    for (int32_t x = 0; x < grey->width; ++x) o[x] = (r[x] == 255 && g[x * gc] > T) ? 255 : 0;
  }
  return T;
}

int32_t vfvideomskd_Otsu_Local_Rect(MMemMgr mem, const MyImg* grey, const MyImg* region, const Rect* rect,
                                    int32_t sideBySide, MyImg* out, int32_t* score) {
  if (!grey || !region || !out || !rect || !SameGeometry(grey, region, out)) return VMSK_ERR_PARAM;
  const Rect& rc = *rect;
  // Right and bottom may be at most width - 2 and height - 2. A rectangle with left beyond right
  // gets through here but counts nothing and ends at the N == 0 test.
  if (rc.left < 0 || rc.top < 0 || rc.right >= grey->width - 1 || rc.bottom >= grey->height - 1) {
    return VMSK_ERR_PARAM;
  }
  Tables tab(mem);
  if (!tab.t) return VMSK_ERR_NO_MEMORY;
  int32_t* h = tab.t;
  for (int g = 0; g < 256; ++g) h[g] = 0;
  int64_t N = 0;
  const int32_t gc = grey->channels > 0 ? grey->channels : 1;
  for (int32_t y = rc.top; y <= rc.bottom; ++y) {
    for (int32_t x = rc.left; x <= rc.right; ++x) {
      if (Row(*region, y)[x] == 255) ++h[Row(*grey, y)[x * gc]], ++N;
    }
  }
  if (N == 0) return VMSK_ERR_PARAM;
  int32_t best = 0;
  const int32_t T = Search(h, h + 256, h + 512, h + 768, h + 1024, &best);
  if (score) *score = best;
  // A weak split leaves out untouched. From 200 up T is a real split: means at most 5 apart score
  // no more than 0.25 * 25 = 6.25.
  if (best < 200) return T;
  const int32_t Tp = T - 8;
  int64_t F = 0, fx = 0, fy = 0, ox = 0, oy = 0;
  // Looks only at the pixel asked for, so the final loop also works when out and region are the
  // same image.
  auto fore = [&](int32_t x, int32_t y) { return Row(*region, y)[x] == 255 && Row(*grey, y)[x * gc] > Tp; };
  for (int32_t y = rc.top; y <= rc.bottom; ++y) {
    for (int32_t x = rc.left; x <= rc.right; ++x) {
      if (fore(x, y)) {
        ++F, fx += x, fy += y;
      } else {
        ox += x, oy += y;
      }
    }
  }
  // Keeps the divisors F and N - F below from being zero.
  if (F == 0 || F == N) return Tp;
  if (sideBySide == 0) {
    const int64_t xF = fx / F, yF = fy / F, xB = ox / (N - F), yB = oy / (N - F);
    if (xB == xF) return Tp;
    // The quotient is truncated: 19 / 10 counts as 1 and goes on, 20 / 10 is 2 and leaves out
    // unchanged. Equal columns returned before the division.
    const int64_t slope = (yB - yF) / (xB - xF);
    if (slope > 1 || slope < -1) return Tp;
  }
  for (int32_t y = rc.top; y <= rc.bottom; ++y) {
    for (int32_t x = rc.left; x <= rc.right; ++x) Row(*out, y)[x] = fore(x, y) ? 255 : 0;
  }
  return Tp;
}

}  // extern "C"
