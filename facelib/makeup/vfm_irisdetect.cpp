// Iris detection. Strong horizontal gradients vote along their direction into an
// accumulator; its bright components are the candidate centres, and the circle
// radius with the most edge support around a candidate wins.
#include "vfm_irisdetect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vfm_eyespace.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iris.h"
#include "vfm_iris_refine.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_resample.h"

namespace {

// The C entry points take the engine as an opaque pointer, and the cast is unchecked. A null
// handle stays null, so callers test for it before use.
MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

// Clamps the 64-bit input to what the 32-bit root accepts: zero or less becomes 0, and anything
// above 0xFFFFFFFF becomes 0xFFFFFFFF instead of wrapping to a small number.
int32_t isqrt64(int64_t v) { return vfmLSQRT(v <= 0 ? 0u : (v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v))); }

// One bright accumulator component. The score is its mean accumulator value with 10 fraction bits
// and orders the list. The weight starts as a compactness measure, is later scaled by how central
// the component lies, and multiplies the edge support. The centre is in pixels of the eye region,
// not of the image.
struct Candidate {
  int64_t weight, score;
  int32_t cx, cy;
};

// Allocation of the detector's work buffers, freed on every path.
struct Work {
  MMemMgr mem;
  std::vector<void*> blocks;
  explicit Work(MMemMgr m) : mem(m) {}
  ~Work() {
    for (void* p : blocks) MMemFree(mem, p);
  }
  // Returns a zeroed block of n elements owned by this object, or null when the allocation fails,
  // so callers must test it. Blocks live until the object goes out of scope, which lets the
  // detector return early anywhere without leaking.
  template <typename T>
  T* get(size_t n) {
    void* p = MMemAlloc(mem, static_cast<uint32_t>(n * sizeof(T)));
    if (p) {
      std::memset(p, 0, n * sizeof(T));
      blocks.push_back(p);
    }
    return static_cast<T*>(p);
  }
};

bool emptyRect(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

Point centreOf(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The zoom is 16.16 fixed point and adding 32768 rounds to the nearest pixel: radius 11 at zoom
// 98304 (1.5) gives 16.5 and becomes 17. The product is 64-bit so that large radii do not
// overflow.
int32_t radiusToEye(int32_t r, const VfmEyeTransform& xf) { return static_cast<int32_t>((static_cast<int64_t>(r) * xf.zoom + 32768) >> 16); }
int32_t radiusToImg(int32_t r, const VfmEyeTransform& xf) { return static_cast<int32_t>((static_cast<int64_t>(r) * xf.invZoom + 32768) >> 16); }

// Frees the pixel buffers first, then the array that holds them. Clearing the pointer matters
// because the detection functions read null as "masks still to be built".
void freeMasks(MakeupEngine* e) {
  if (e->pBothIrisMask == nullptr) return;
  ReleaseBothIrisMask(e->memMgr, e->pBothIrisMask);
  MMemFree(e->memMgr, e->pBothIrisMask);
  e->pBothIrisMask = nullptr;
}

// The post-processing closes each mask to a solid disc, which reaches over the lids where
// they cover the iris: the masks are weighed by the eye masks the eye data carries, so
// the iris effects leave the lids their colour (a mask pixel off its eye region is 0).
void clipIrisMasksToEyes(MakeupEngine* e) {
  // The weighting is applied in place and is not repeatable, since a second pass would darken
  // partly covered pixels again. Both callers therefore run it once, right after building the
  // masks.
  if (e->pBothIrisMask == nullptr || e->pBothEyeData == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    const VfmIrisMask& m = e->pBothIrisMask[i];
    const VfmEyeData& d = e->pBothEyeData[i];
    if (m.pData == nullptr || d.pEyeMask == nullptr) continue;
    // Mask rows are padded to a multiple of 4 bytes, so a mask 10 pixels wide has rows of 12
    // bytes. The rectangles of the two masks differ, so each needs its own pitch.
    const int32_t mw = m.rc.right - m.rc.left, mp = (mw + 3) & ~3, ew = d.rcEye.right - d.rcEye.left, ep = (ew + 3) & ~3;
    for (int32_t y = m.rc.top; y < m.rc.bottom; ++y)
      for (int32_t x = m.rc.left; x < m.rc.right; ++x) {
        uint8_t* v = m.pData + static_cast<intptr_t>(y - m.rc.top) * mp + (x - m.rc.left);
        const bool in = x >= d.rcEye.left && x < d.rcEye.right && y >= d.rcEye.top && y < d.rcEye.bottom;
        // The eye mask acts as a weight out of 255: an iris value of 200 under an eye value of 128
        // becomes 200 * 128 / 255 = 100.
        const int32_t w = in ? d.pEyeMask[static_cast<intptr_t>(y - d.rcEye.top) * ep + (x - d.rcEye.left)] : 0;
        *v = static_cast<uint8_t>(*v * w / 255);
      }
  }
}

// Supplies a plausible circle per eye when none was found: the middle of the eye rectangle and a
// radius just above the middle of the permitted range. Limits of 10 and 21 give 15 + 1 = 16.
void fallback(const MakeupEngine* e, VfmIrisCircle* out) {
  int32_t minR, maxR;
  vfmSetMinMaxRadius(&e->eyeRect[0], &e->eyeRect[1], &minR, &maxR);
  for (int i = 0; i < 2; ++i) {
    const Point c = centreOf(e->eyeRect[i]);
    out[i] = VfmIrisCircle{c.x, c.y, (minR + maxR) / 2 + 1};
  }
}

}  // namespace

extern "C" {

// Adds the weight to each pixel from s to t, both ends included. There is no bounds test, so the
// caller must pass end points that lie inside the accumulator.
void vfmVoteLine(uint8_t* acc, int32_t pitch, Point s, Point t, int32_t weight) {
  if (weight == 0) return;
  const int32_t dx = t.x - s.x, dy = t.y - s.y, n = std::max(std::abs(dx), std::abs(dy));
  // Votes saturate at 255, because a wrapped byte would turn the most supported spot into a dark
  // one.
  auto add = [&](int32_t x, int32_t y) {
    uint8_t* p = acc + static_cast<intptr_t>(y) * pitch + x;
    *p = static_cast<uint8_t>(std::min(255, *p + weight));
  };
  if (n == 0) {
    add(s.x, s.y);
    return;
  }
  // One pixel per step along the longer axis, the other with a 10-bit fraction.
  const int64_t step = static_cast<int64_t>(std::abs(dx) >= std::abs(dy) ? dy : dx) * 1024 / n;
  // The half added to the start makes the later shift round to the nearest pixel. From (2,3) to
  // (6,5) the step is 512 and f runs 3584, 4096, 4608, 5120, 5632, so y takes the values 3, 4, 4,
  // 5, 5.
  int64_t f = static_cast<int64_t>(std::abs(dx) >= std::abs(dy) ? s.y : s.x) * 1024 + 512;
  for (int32_t k = 0; k <= n; ++k, f += step) {
    if (std::abs(dx) >= std::abs(dy))
      add(s.x + (dx > 0 ? k : -k), static_cast<int32_t>(f >> 10));
    else
      add(static_cast<int32_t>(f >> 10), s.y + (dy > 0 ? k : -k));
  }
}

// Works in pixels of the eye region and adds the region's origin only when it writes the circle.
// The stages depend on each other in order: edge map and votes, smoothing, threshold, components,
// then the radius search around at most four candidates. The circle is zeroed first, so an early
// failure leaves radius 0.
int32_t vfmDetectIrisOneEye(MMemMgr hMem, const VfmEyeData* d, int32_t minR, int32_t maxR, VfmIrisCircle* out) {
  *out = VfmIrisCircle{0, 0, 0};
  const int32_t w = d->rcEye.right - d->rcEye.left, h = d->rcEye.bottom - d->rcEye.top;
  if (w < 5 || h < 5 || d->pRGB == nullptr || maxR <= minR) return VFM_ERR_NO_IRIS;
  // Edge map, accumulator and eye mask use rows padded to 4 bytes, while the RGB pixels are packed
  // at w per row. Mixing the two strides would shear the picture.
  const int32_t pitch = (w + 3) & ~3;
  Work work(hMem);
  uint8_t* edge = work.get<uint8_t>(static_cast<size_t>(pitch) * h);
  uint8_t* acc = work.get<uint8_t>(static_cast<size_t>(pitch) * h);
  if (edge == nullptr || acc == nullptr) return VFM_ERR_NOMEM;
  const bool nearForm = minR < 7;
  // Small irises are differenced over one pixel and larger ones over two, so the gradient kernel
  // grows with the expected circle.
  const int32_t g = nearForm ? 1 : 2;
  // Rows skipped at top and bottom, about an eighth of the height each. The minimum of 1 or 2 for
  // low regions keeps the gradient taps inside the image.
  int32_t k = h / 8;
  if (nearForm && h < 16) k = 1;
  if (!nearForm && h < 24) k = 2;
  const uint32_t* rgb = d->pRGB;
  // Reads one channel for a 1-2-1 gradient kernel; the centre tap counts double. For green and red
  // the doubling comes from a shift one bit shorter, so the lowest bit is the top bit of the
  // channel beneath: 0x80FF yields 257 for green.
  auto tap = [&](int32_t x, int32_t y, int c, bool centre) -> int32_t {
    const uint32_t p = rgb[static_cast<intptr_t>(y) * w + x];
    if (!centre) return static_cast<int32_t>((p >> (8 * c)) & 0xFF);
    if (c == 0) return static_cast<int32_t>(2 * (p & 0xFF));
    return c == 1 ? static_cast<int32_t>((p & 0xFFFF) >> 7) : static_cast<int32_t>((p & 0xFFFFFF) >> 15);
  };
  for (int32_t y = std::max(k, g); y <= std::min(h - k - 1, h - 1 - g); ++y)
    for (int32_t x = g; x <= w - 1 - g; ++x) {
      if (d->pEyeMask && d->pEyeMask[static_cast<intptr_t>(y) * pitch + x] == 0) continue;  // rows of `pitch` bytes
      int32_t bx = 0, by = 0;
      for (int c = 0; c < 3; ++c) {  // blue, green, red: the later channel wins ties
        // Left minus right, and below it top minus bottom, so the vector (bx, by) points from the
        // bright side to the dark side. On the iris rim that is inwards, which is why votes are
        // cast along it without a sign change.
        const int32_t gx = (tap(x - g, y - g, c, false) + tap(x - g, y, c, true) + tap(x - g, y + g, c, false)) -
                           (tap(x + g, y - g, c, false) + tap(x + g, y, c, true) + tap(x + g, y + g, c, false));
        const int32_t gy = (tap(x - g, y - g, c, false) + tap(x, y - g, c, true) + tap(x + g, y - g, c, false)) -
                           (tap(x - g, y + g, c, false) + tap(x, y + g, c, true) + tap(x + g, y + g, c, false));
        if (std::abs(gx) >= std::abs(bx)) bx = gx;
        if (std::abs(gy) >= std::abs(by)) by = gy;
      }
      // Brings the kernel sum, about 1020 at most, back to byte scale. The shift rounds negative
      // values down, so the magnitude can reach 256 and has to be capped before it is stored.
      bx >>= 2;
      by >>= 2;
      const int32_t m = std::max(std::abs(bx), std::abs(by));
      const int32_t sum = std::abs(bx) + std::abs(by);
      // Requiring the horizontal part to dominate keeps the sides of the iris and drops mostly
      // horizontal edges such as lid lines. The limit is stricter for small irises.
      const bool votes = (nearForm ? sum > 40 : sum >= 19) && std::abs(by) < std::abs(bx);
      if (votes && m > 0) {
        // Dividing by m makes the longer axis advance exactly minR at s and maxR at t. With bx =
        // 40, by = -20 and radii 8 to 16, the line runs from (x+8, y-4) to (x+16, y-8), covering
        // the centres this edge could belong to.
        const Point s{x + minR * bx / m, y + minR * by / m};
        Point t{x + maxR * bx / m, y + maxR * by / m};
        // A line that starts outside the region, or on its border, is dropped. One that only ends
        // outside has its end clamped, which keeps vfmVoteLine within the buffer.
        if (s.x > 0 && s.x < w - 1 && s.y > 0 && s.y < h - 1) {
          t.x = std::clamp(t.x, 0, w - 1);
          t.y = std::clamp(t.y, 0, h - 1);
          // The weight is a whole number, so a gradient below 24 adds nothing to the accumulator,
          // although its pixel is still marked as voting in the edge map.
          vfmVoteLine(acc, pitch, s, t, m / 24);
        }
      }
      // The lowest bit of the edge byte records whether the pixel qualified as a voter: odd for
      // yes, even for no. The radius search reads the bit back and counts such pixels double, so
      // any change to this encoding must be made there too.
      edge[static_cast<intptr_t>(y) * pitch + x] = static_cast<uint8_t>(votes ? (std::min(m, 255) | 1) : (std::min(m, 254) & ~1));
    }
  // Smoothing in place merges votes that missed each other by a pixel. All thresholds below are
  // taken from the smoothed values.
  int32_t rc = vfmSmoothBlock(hMem, acc, pitch, 16, acc, pitch, 16, w, h, 2);
  if (rc != 0) return rc;
  int32_t hist[256] = {0}, nonzero = 0, vmin = 255, vmax = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = acc[static_cast<intptr_t>(y) * pitch + x];
      vmin = std::min(vmin, v);
      vmax = std::max(vmax, v);
      if (v) {
        ++hist[v];
        ++nonzero;
      }
    }
  // Finds the largest value t at which fewer than 80% of the nonzero pixels are at or below it, so
  // more than a fifth of them stay above. With 100 such pixels, 50 at 1, 25 at 2 and 10 at 3, the
  // running counts are 50, 75 and 85, and t is 2.
  int32_t t = 0, below = 0;
  for (int32_t v = 1; v < 256; ++v) {
    below += hist[v];
    if (below * 10 < 8 * nonzero) t = v;
  }
  // A second, stricter level at 9/16 of the value span, used only for the compactness measure.
  // Values from 0 to 160 give 90.
  const int32_t sThr = (vmax - vmin) * 9 / 16;
  // Components of the accumulator above t, four-connected; a pixel is marked when queued.
  uint8_t* label = work.get<uint8_t>(static_cast<size_t>(w) * h);
  // Room for w * h points is enough because a pixel is labelled when it is queued and so enters
  // the queue at most once.
  Point* queue = work.get<Point>(static_cast<size_t>(w) * h);
  if (label == nullptr || queue == nullptr) return VFM_ERR_NOMEM;
  // Holds the best four components in descending order of score.
  Candidate list[4];
  int32_t listed = 0, comps = 0;
  std::vector<Point> pix;
  for (int32_t y0 = 0; y0 < h && comps < 255; ++y0)
    for (int32_t x0 = 0; x0 < w && comps < 255; ++x0) {
      if (label[y0 * w + x0] || acc[static_cast<intptr_t>(y0) * pitch + x0] <= t) continue;
      ++comps;
      int32_t head = 0, tail = 0;
      queue[tail++] = Point{x0, y0};
      label[y0 * w + x0] = 1;
      int64_t count = 0, sum = 0;
      pix.clear();
      while (head < tail) {
        const Point p = queue[head++];
        pix.push_back(p);
        ++count;
        sum += acc[static_cast<intptr_t>(p.y) * pitch + p.x];
        const Point nb[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
        for (const Point& q : nb) {
          if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h || label[q.y * w + q.x]) continue;
          if (acc[static_cast<intptr_t>(q.y) * pitch + q.x] <= t) continue;
          // Marking here instead of when the pixel is taken out stops two neighbours from queuing
          // it twice, which would overrun the queue and count its votes double.
          label[q.y * w + q.x] = 1;
          queue[tail++] = q;
        }
      }
      // The centre is the vote-weighted centroid of the pixels above the component's own mean, so
      // a faint tail on one side does not pull it away from the peak.
      const int64_t mean = sum / count;
      int64_t wsum = 0, sx = 0, sy = 0;
      for (const Point& p : pix) {
        const int64_t v = acc[static_cast<intptr_t>(p.y) * pitch + p.x];
        if (v > mean) {
          wsum += v;
          sx += v * p.x;
          sy += v * p.y;
        }
      }
      // No pixel exceeds the mean when all are equal, for example in a component of one pixel.
      // Such a component is skipped, which also avoids dividing by zero.
      if (wsum == 0) continue;
      const int32_t cx = static_cast<int32_t>(sx / wsum), cy = static_cast<int32_t>(sy / wsum);
      // Measures how tightly the strong votes gather round the centre. Each adds maxR squared less
      // its squared offset, separately per axis and never below 0. With maxR 20 and all votes on
      // the centre, the result is the root of 400 + 400, which is 28; a wide smear scores lower.
      int64_t V = 0, ax = 0, ay = 0;
      const int64_t R2 = static_cast<int64_t>(maxR) * maxR;
      for (const Point& p : pix) {
        const int64_t v = acc[static_cast<intptr_t>(p.y) * pitch + p.x];
        if (v <= sThr) continue;
        V += v;
        ay += v * std::max<int64_t>(R2 - static_cast<int64_t>(p.y - cy) * (p.y - cy), 0);
        ax += v * std::max<int64_t>(R2 - static_cast<int64_t>(p.x - cx) * (p.x - cx), 0);
      }
      if (V == 0) continue;
      // The shift by 10 keeps a fraction in the mean, so components with close averages can still
      // be ranked.
      const Candidate c{isqrt64(ay / V + ax / V), (sum << 10) / count, cx, cy};
      // Insertion into the sorted list. Equal scores go behind the earlier entry, and a component
      // that would land in fifth place is discarded.
      int32_t at = listed;
      for (int32_t i = 0; i < listed; ++i)
        if (list[i].score < c.score) {
          at = i;
          break;
        }
      if (at >= 4) continue;
      // Shifts from the end so that no entry is overwritten before it has moved. With a full list
      // the last entry drops out.
      for (int32_t i = std::min(listed, 3); i > at; --i) list[i] = list[i - 1];
      list[at] = c;
      listed = std::min(listed + 1, 4);
    }
  for (int32_t i = 0; i < listed; ++i) {
    Candidate& c = list[i];
    // Candidates away from the middle lose weight, from the full value at the centre to about 3/8
    // at the border on each axis. For h = 40 and cy = 10 the factor is (160 - 50) / 160, or about
    // 0.69.
    const int64_t fy = std::max<int64_t>(4ll * h - 5ll * std::abs(c.cy - h / 2), 0);
    const int64_t fx = std::max<int64_t>(4ll * w - 5ll * std::abs(c.cx - w / 2), 0);
    c.weight = c.weight * fy / 4 * fx / 4 / (static_cast<int64_t>(w) * h);
  }
  // Only the strongest component is tested. Its mean vote has to exceed w * h / 2048, so a 64 by
  // 32 region needs more than 1.
  if (listed == 0 || list[0].score * 16 <= 8ll * w * h || list[0].cx <= 0) return VFM_ERR_NO_IRIS;
  // One bin per whole radius from minR up to maxR - 1.
  const int32_t bins = maxR - minR;
  int64_t* hb = work.get<int64_t>(static_cast<size_t>(bins));
  if (hb == nullptr) return VFM_ERR_NOMEM;
  int64_t best = 0;
  // Neighbouring centres are tried only from minR 32 upwards; below that the reach is 0 and the
  // centroid alone is searched.
  const int32_t reach = minR / 32;
  for (int32_t i = 0; i < listed; ++i) {
    const Candidate& c = list[i];
    if (c.weight == 0 || c.cx <= 0 || c.cy <= 0) continue;
    // A shifted centre must have at least this many votes, the larger of the value at the centroid
    // and the component's mean, to be worth the costly ring scan.
    const int32_t base = std::max<int32_t>(acc[static_cast<intptr_t>(c.cy) * pitch + c.cx], static_cast<int32_t>(c.score >> 10));
    for (int32_t dy = -reach; dy <= reach; ++dy)
      for (int32_t dx = -reach; dx <= reach; ++dx) {
        const int32_t px = c.cx + dx, py = c.cy + dy;
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        if ((dx || dy) && acc[static_cast<intptr_t>(py) * pitch + px] < base) continue;
        std::fill_n(hb, bins, 0);
        for (int32_t y = std::max(0, py - maxR); y <= std::min(h - 1, py + maxR); ++y)
          for (int32_t x = std::max(0, px - maxR); x <= std::min(w - 1, px + maxR); ++x) {
            const int64_t e = edge[static_cast<intptr_t>(y) * pitch + x];
            if (e == 0) continue;
            const int64_t d2 = static_cast<int64_t>(x - px) * (x - px) + static_cast<int64_t>(y - py) * (y - py);
            // Squared distances discard pixels outside the ring before the root is taken. The
            // check on rr after it guards the bin index.
            if (d2 <= static_cast<int64_t>(minR) * minR || d2 >= static_cast<int64_t>(maxR) * maxR) continue;
            const int32_t rr = isqrt64(d2);
            if (rr < minR || rr >= maxR) continue;
            // Support is the edge strength times the candidate's weight, doubled for pixels that
            // voted. The radius term favours larger circles slightly: with maxR 16 it is 23 at
            // radius 8 and 29 at radius 15.
            hb[rr - minR] += ((maxR + (7 * rr) / 8) * e * c.weight * 4 * (1 + (e & 1))) / maxR;
          }
        // The best bin is kept across all centres and candidates. The comparison is strict, so on
        // a tie the higher-ranked candidate and the smaller radius stay.
        for (int32_t b = 0; b < bins; ++b)
          if (hb[b] > best) {
            best = hb[b];
            *out = VfmIrisCircle{px + d->rcEye.left, py + d->rcEye.top, minR + b};
          }
      }
  }
  return VFM_OK;
}

int32_t vfmDetectBothIris(MMemMgr hMem, const VfmEyeData* data, VfmIrisCircle* circles) {
  if (emptyRect(data[0].rcEye) || emptyRect(data[1].rcEye)) return VFM_ERR_EYE_REGION;
  int32_t minR, maxR;
  // One radius range is derived from both rectangles, so the two eyes are searched for irises of
  // comparable size.
  vfmSetMinMaxRadius(&data[0].rcEye, &data[1].rcEye, &minR, &maxR);
  // The first failing eye's code is the result.
  const int32_t a = vfmDetectIrisOneEye(hMem, &data[0], minR, maxR, &circles[0]);
  // The second eye is searched even when the first has failed, so both circles are written in
  // either case.
  const int32_t b = vfmDetectIrisOneEye(hMem, &data[1], minR, maxR, &circles[1]);
  return a != 0 ? a : b;
}

// Returns 1 when the circle and the mask are each darker on average than 7/8 of the whole eye
// region. With a region mean of 120, a mean of 104 passes (840 > 832) and 105 does not. If any of
// the three sets is empty the answer is 0. The circle and both rectangles must share eye
// coordinates.
int32_t vfmIrisDarkCheck(const VfmEyeData* d, const VfmIrisCircle* c, const VfmIrisMask* m) {
  const int32_t w = d->rcEye.right - d->rcEye.left, h = d->rcEye.bottom - d->rcEye.top;
  const int32_t mp = (m->rc.right - m->rc.left + 3) & ~3;
  int64_t all = 0, nAll = 0, circ = 0, nCirc = 0, msk = 0, nMsk = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = d->pRGB[static_cast<intptr_t>(y) * w + x];
      const int64_t Y = vfmRGB2Y((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      all += Y;
      ++nAll;
      const int64_t ex = d->rcEye.left + x - c->x, ey = d->rcEye.top + y - c->y;
      if (ex * ex + ey * ey < static_cast<int64_t>(c->r) * c->r) {
        circ += Y;
        ++nCirc;
      }
      const int32_t mx = d->rcEye.left + x - m->rc.left, my = d->rcEye.top + y - m->rc.top;
      // The mask rectangle may extend past the eye region or miss part of it, hence the bounds
      // test. Values of 20 or less are treated as outside the mask.
      if (m->pData && mx >= 0 && my >= 0 && mx < m->rc.right - m->rc.left && my < m->rc.bottom - m->rc.top &&
          m->pData[static_cast<intptr_t>(my) * mp + mx] > 20) {
        msk += Y;
        ++nMsk;
      }
    }
  if (nAll == 0 || nCirc == 0 || nMsk == 0) return 0;
  return 7 * (all / nAll) > 8 * (circ / nCirc) && 7 * (all / nAll) > 8 * (msk / nMsk) ? 1 : 0;
}

// Samples the input image under each nonzero mask pixel and returns 1 when more than 8/9 of them
// have skin colour, so 81 of 90 is enough and 80 is not. An unsupported pixel format, a missing
// mask or a zoom below 1 gives 0, meaning "not skin".
int32_t vfmIrisSkinCheck(const InteriorImg* img, const VfmIrisMask* m, const VfmEyeTransform* xf) {
  if (((img->u32PixelFormat >> 20) & 0xF) != 2 || m->pData == nullptr || xf->zoom < 1) return 0;
  // Inverse zoom with 15 fraction bits: a zoom of 131072 (2.0) gives 16384, or one half. The test
  // above has already excluded division by zero.
  const int64_t s = 0x80000000u / static_cast<uint32_t>(xf->zoom);
  const int32_t mw = m->rc.right - m->rc.left, mh = m->rc.bottom - m->rc.top, mp = (mw + 3) & ~3;
  int64_t skin = 0, total = 0;
  for (int32_t j = 0; j < mh; ++j)
    for (int32_t i = 0; i < mw; ++i) {
      if (m->pData[static_cast<intptr_t>(j) * mp + i] == 0) continue;
      const int64_t x = m->rc.left + i, y = m->rc.top + j, px = (x * s) >> 15, py = (y * s) >> 15;
      // After the zoom is undone the point is rotated into image coordinates; 32768 rounds, and
      // clamping makes mask pixels beyond the image reuse its border.
      const int32_t X = std::clamp(static_cast<int32_t>((32768 - xf->sin * py + xf->cos * px) >> 16), 0, img->i32Width - 1);
      const int32_t Y = std::clamp(static_cast<int32_t>((xf->cos * py + 32768 + xf->sin * px) >> 16), 0, img->i32Height - 1);
      const uint32_t p = vfmImgGetPixel(img, X, Y);
      const int64_t L = (p >> 16) & 0xFF, U = (p >> 8) & 0xFF, V = p & 0xFF;
      ++total;
      const bool notSkin = L < 101 || U * 1816 > V * 1437 + 48512 || V * 1437 + U * 587 < 259072 || U < 85 || U > 134 ||
                           V < 135 || V > 179;
      if (!notSkin) ++skin;
    }
  return skin * 9 > total * 8 ? 1 : 0;
}

// Rotates about the image centre with 16.16 sine and cosine, keeping the size. Each target pixel
// is looked up in the source, which leaves no holes; positions that map outside get the fill
// value. It draws into a copy because the source must stay intact until the last pixel is read.
int32_t vfmRotateImg(MMemMgr hMem, InteriorImg* img, int32_t sn, int32_t cs, uint32_t fill) {
  InteriorImg copy{};
  int32_t rc = vfmImgCreate(hMem, &copy, img->u32PixelFormat, img->i32Width, img->i32Height);
  if (rc != 0) return rc;
  const int32_t w = img->i32Width, h = img->i32Height;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int64_t dx = x - w / 2, dy = y - h / 2;
      const int32_t sx = static_cast<int32_t>(w / 2 + ((dx * cs + dy * sn) >> 16));
      const int32_t sy = static_cast<int32_t>(h / 2 + ((-dx * sn + dy * cs) >> 16));
      vfmImgSetPixel(&copy, x, y, sx >= 0 && sy >= 0 && sx < w && sy < h ? vfmImgGetPixel(img, sx, sy) : fill);
    }
  rc = vfmImgCpy(&copy, img);
  vfmImgRelease(hMem, &copy);
  return rc;
}

// Here sc[0] is the sine and sc[1] the cosine, both 16.16. The output grows to the bounding box of
// the turned mask: 40 by 20 at a quarter turn becomes 20 by 40.
int32_t vfmRotateMask(MMemMgr hMem, const ImgMask* src, const int32_t* sc, ImgMask* dst) {
  const double s = sc[0] / 65536.0, c = sc[1] / 65536.0, w = src->lWidth, h = src->lHeight;
  const int32_t ow = static_cast<int32_t>(std::max(std::abs(w * c + h * s), std::abs(w * c - h * s)) + 0.5);
  const int32_t oh = static_cast<int32_t>(std::max(std::abs(w * s - h * c), std::abs(w * s + h * c)) + 0.5);
  ImgMask out{};
  if (vfmMaskCreate(hMem, &out, ow, oh) != 0) return VFM_ERR_NOMEM;
  vfmMaskSet(&out, 0);
  for (int32_t y = 0; y < oh; ++y)
    for (int32_t x = 0; x < ow; ++x) {
      const double dx = x - ow / 2.0, dy = y - oh / 2.0;
      const double X = w / 2.0 + dx * c + dy * s, Y = h / 2.0 - dx * s + dy * c;
      // Interpolation reads the pixel to the right and the row below, so positions near the far
      // edges are left at 0.
      if (X < 0 || Y < 0 || X >= w - 2 || Y >= h - 2) continue;
      const int32_t ix = static_cast<int32_t>(X), iy = static_cast<int32_t>(Y);
      const int32_t fx = static_cast<int32_t>((X - ix) * 256), fy = static_cast<int32_t>((Y - iy) * 256);
      auto p = [&](int32_t xx, int32_t yy) { return static_cast<int32_t>(src->pData[static_cast<intptr_t>(yy) * src->lPitch + xx]); };
      // The weights of the four neighbours add up to 65536, so the shift by 16 returns a value
      // within 0 to 255.
      out.pData[static_cast<intptr_t>(y) * out.lPitch + x] = static_cast<uint8_t>(
          ((256 - fy) * ((256 - fx) * p(ix, iy) + fx * p(ix + 1, iy)) + fy * ((256 - fx) * p(ix, iy + 1) + fx * p(ix + 1, iy + 1))) >> 16);
    }
  // The result is complete before the source is released, which permits rotating a mask in place.
  // A separate dst is simply overwritten, so it should not own a buffer when passed in.
  if (dst == src) vfmMaskRelease(hMem, dst);
  *dst = out;
  return VFM_OK;
}

// Only stores the rectangles. An empty one is accepted here and refused later by VFM_IrisDetect.
int32_t VFM_SetInputEyeRect(void* h, const Rect* a, const Rect* b) {
  if (h == nullptr || a == nullptr || b == nullptr) return VFM_ERR_ARG;
  eng(h)->eyeRect[0] = *a;
  eng(h)->eyeRect[1] = *b;
  return VFM_OK;
}

// Copies both masks into buffers owned by the engine. While they are present, VFM_IrisDetect and
// VFM_IrisMaskDetect build none of their own. Source rows must be padded to 4 bytes, as the copy
// takes whole padded rows.
int32_t VFM_SetInputIrisMask(void* h, const VfmIrisMask* a, const VfmIrisMask* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || a == nullptr || b == nullptr) return VFM_ERR_ARG;
  if (e->pBothIrisMask == nullptr) {
    e->pBothIrisMask = static_cast<VfmIrisMask*>(MMemAlloc(e->memMgr, 2 * sizeof(VfmIrisMask)));
    if (e->pBothIrisMask == nullptr) return VFM_ERR_NOMEM;
    std::memset(e->pBothIrisMask, 0, 2 * sizeof(VfmIrisMask));
  }
  const VfmIrisMask* in[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    VfmIrisMask& m = e->pBothIrisMask[i];
    if (m.pData) MMemFree(e->memMgr, m.pData);
    m = VfmIrisMask{in[i]->flag, nullptr, in[i]->rc};
    const int32_t w = m.rc.right - m.rc.left, hh = m.rc.bottom - m.rc.top, p = (w + 3) & ~3;
    // An empty rectangle or missing pixels still count as input: flag and rectangle are kept and
    // pData stays null, which the later loops test for.
    if (w <= 0 || hh <= 0 || in[i]->pData == nullptr) continue;
    m.pData = static_cast<uint8_t*>(MMemAlloc(e->memMgr, static_cast<uint32_t>(p) * static_cast<uint32_t>(hh)));
    if (m.pData == nullptr) return VFM_ERR_NOMEM;
    std::memcpy(m.pData, in[i]->pData, static_cast<size_t>(p) * hh);
  }
  return VFM_OK;
}

// Circles are given in image coordinates. A null pointer or a zero radius on either side withdraws
// both, and the next VFM_IrisDetect searches by itself.
int32_t VFM_SetInputIrisCircle(void* h, const VfmIrisCircle* a, const VfmIrisCircle* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (a == nullptr || b == nullptr || a->r == 0 || b->r == 0) {
    if (e->pIrisCircles) MMemFree(e->memMgr, e->pIrisCircles);
    e->pIrisCircles = nullptr;
    e->irisCirclesFromCaller = 0;
    return VFM_OK;
  }
  if (e->pIrisCircles == nullptr) {
    e->pIrisCircles = static_cast<VfmIrisCircle*>(MMemAlloc(e->memMgr, 2 * sizeof(VfmIrisCircle)));
    if (e->pIrisCircles == nullptr) return VFM_ERR_NOMEM;
    std::memset(e->pIrisCircles, 0, 2 * sizeof(VfmIrisCircle));
  }
  const VfmIrisCircle* in[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const VfmIrisCircle& o = e->pIrisCircles[i];
    // Masks belong to the circles they were made for, so a changed circle discards them, including
    // masks set by the caller. Newly allocated circles are zeroed and therefore always differ.
    // Masks to be used with new circles must be set after them.
    if (o.x != in[i]->x || o.y != in[i]->y || o.r != in[i]->r) freeMasks(e);
  }
  e->pIrisCircles[0] = *a;
  e->pIrisCircles[1] = *b;
  e->irisCirclesFromCaller = 1;
  return VFM_OK;
}

// Works from what the engine already holds: stored eye data, circles and masks are reused, and
// only missing ones are built. Circles are kept in image coordinates, whereas detection and mask
// building use the rotated and zoomed eye space, so each crossing goes through the transform.
int32_t VFM_IrisDetect(void* h, VfmIrisCircle* outA, VfmIrisCircle* outB) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (emptyRect(e->eyeRect[0]) || emptyRect(e->eyeRect[1])) return VFM_ERR_EYE_RECT;
  if (e->pInputImg == nullptr) return VFM_ERR_ARG;
  int32_t rc = VFM_OK;
  const Point cA = centreOf(e->eyeRect[0]), cB = centreOf(e->eyeRect[1]);
  const float roll = vfmGetEyeRoll(&cA, &cB);
  VfmEyeTransform& xf = e->eyeXform;
  xf.sin = static_cast<int32_t>(vfmFSIN(roll) * 65536.0f);
  xf.cos = static_cast<int32_t>(vfmFCOS(roll) * 65536.0f);
  xf.zoom = vfmGetEyeZoom(&cA, &cB);
  // Reciprocal of a 16.16 number, again in 16.16: a zoom of 131072 (2.0) gives 32768 (0.5).
  xf.invZoom = static_cast<int32_t>(4294967296.0f / static_cast<float>(xf.zoom) + 0.5f);
  Point eA, eB;
  vfmPos_Img2Mask(&eA, cA.x, cA.y, &xf);
  vfmPos_Img2Mask(&eB, cB.x, cB.y, &xf);
  VfmIrisCircle eye[2] = {};
  if (e->eyePtsValid) rc = VFM_GetEyeMask(h, nullptr, nullptr);
  if (rc == 0 && e->pBothEyeData == nullptr) {
    e->pBothEyeData = static_cast<VfmEyeData*>(MMemAlloc(e->memMgr, 2 * sizeof(VfmEyeData)));
    if (e->pBothEyeData == nullptr) {
      rc = VFM_ERR_NOMEM;
    } else {
      std::memset(e->pBothEyeData, 0, 2 * sizeof(VfmEyeData));
      rc = vfmCreateBothEyeData(e->memMgr, e->pBothEyeData, e->pInputImg, &e->eyeMask[0], &e->eyeMask[1], &eA, &eB, &xf);
      if (rc != 0) {
        // A partly built pair is released and the pointer cleared; otherwise the next call would
        // take it for finished eye data.
        ReleaseBothEyeData(e->memMgr, e->pBothEyeData);
        MMemFree(e->memMgr, e->pBothEyeData);
        e->pBothEyeData = nullptr;
      }
    }
  }
  if (rc == 0) {
    if (e->pIrisCircles) {
      for (int i = 0; i < 2; ++i) {
        Point p;
        vfmPos_Img2Mask(&p, e->pIrisCircles[i].x, e->pIrisCircles[i].y, &xf);
        eye[i] = VfmIrisCircle{p.x, p.y, radiusToEye(e->pIrisCircles[i].r, xf)};
      }
    } else {
      rc = vfmDetectBothIris(e->memMgr, e->pBothEyeData, eye);
      if (rc == 0) {
        e->pIrisCircles = static_cast<VfmIrisCircle*>(MMemAlloc(e->memMgr, 2 * sizeof(VfmIrisCircle)));
        if (e->pIrisCircles == nullptr) rc = VFM_ERR_NOMEM;
      }
      if (rc == 0)
        for (int i = 0; i < 2; ++i) {
          Point p;
          vfmPos_Mask2Img(&p, eye[i].x, eye[i].y, &xf);
          e->pIrisCircles[i] = VfmIrisCircle{p.x, p.y, radiusToImg(eye[i].r, xf)};
        }
    }
  }
  // Masks are built here only for circles the engine found itself. For circles from the caller
  // this is left to VFM_IrisMaskDetect, so asking for circles alone stays cheap.
  if (rc == 0 && e->pBothIrisMask == nullptr && !e->irisCirclesFromCaller) {
    e->pBothIrisMask = static_cast<VfmIrisMask*>(MMemAlloc(e->memMgr, 2 * sizeof(VfmIrisMask)));
    if (e->pBothIrisMask == nullptr) {
      rc = VFM_ERR_NOMEM;
    } else {
      std::memset(e->pBothIrisMask, 0, 2 * sizeof(VfmIrisMask));
      rc = CreateBothIrisMask(e->memMgr, e->pInputImg, e->pBothEyeData, eye, e->pBothIrisMask, &xf);
      if (rc == 0) rc = UpdateBothIrisAndMask(e->memMgr, e->pBothIrisMask, eye);
      if (rc == 0) rc = PostProcessMask(e->memMgr, eye, e->pBothIrisMask);
      if (rc != 0) {
        freeMasks(e);
      } else {
        for (int i = 0; i < 2; ++i) {
          Point p;
          vfmPos_Mask2Img(&p, eye[i].x, eye[i].y, &xf);
          // The circles are stored a second time because the mask steps received eye after the
          // first conversion.
          e->pIrisCircles[i] = VfmIrisCircle{p.x, p.y, radiusToImg(eye[i].r, xf)};
          const VfmIrisMask& m = e->pBothIrisMask[i];
          const int32_t mw = m.rc.right - m.rc.left, mh = m.rc.bottom - m.rc.top, mp = (mw + 3) & ~3;
          int64_t sum = 0;
          for (int32_t y = 0; m.pData && y < mh; ++y)
            for (int32_t x = 0; x < mw; ++x) sum += m.pData[static_cast<intptr_t>(y) * mp + x];
          // A nonzero flag on the mask stands in for the darkness test.
          const bool dark = m.flag != 0 || vfmIrisDarkCheck(&e->pBothEyeData[i], &eye[i], &m) == 1;
          // The mask must hold about a fifth of a full disc. For radius 10 the sum has to exceed
          // 17066, which is some 67 pixels at 255 out of roughly 314.
          const bool covers = sum * 6 > 1024ll * eye[i].r * eye[i].r;
          const bool skin = vfmIrisSkinCheck(e->pInputImg, &m, &xf) != 0;
          if (!dark || !covers || skin) rc = VFM_ERR_IRIS_CHECK;
        }
        // Clipping comes after the checks, since it lowers the mask sum and would make
        // half-covered irises fail the coverage test.
        clipIrisMasksToEyes(e);
      }
    }
  }
  VfmIrisCircle out[2];
  if (e->pIrisCircles) {
    out[0] = e->pIrisCircles[0];
    out[1] = e->pIrisCircles[1];
  } else {
    // Beyond the argument checks the outputs are filled even on failure, so a caller must look at
    // the return code to tell an estimate from a detection.
    fallback(e, out);
  }
  if (outA) *outA = out[0];
  if (outB) *outB = out[1];
  return rc;
}

// Runs VFM_IrisDetect first and stops on its error code. Success guarantees that the eye data, the
// circles and the transform are in place for the steps below.
int32_t VFM_IrisMaskDetect(void* h, VfmIrisMask* outA, VfmIrisMask* outB) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  int32_t rc = VFM_IrisDetect(h, nullptr, nullptr);
  if (rc != 0) return rc;
  // Still null when the circles came from the caller. The masks are then built round those circles
  // without UpdateBothIrisAndMask, and the stored circles stay as given.
  if (e->pBothIrisMask == nullptr) {
    const VfmEyeTransform& xf = e->eyeXform;
    VfmIrisCircle eye[2];
    for (int i = 0; i < 2; ++i) {
      Point p;
      vfmPos_Img2Mask(&p, e->pIrisCircles[i].x, e->pIrisCircles[i].y, &xf);
      eye[i] = VfmIrisCircle{p.x, p.y, radiusToEye(e->pIrisCircles[i].r, xf)};
    }
    e->pBothIrisMask = static_cast<VfmIrisMask*>(MMemAlloc(e->memMgr, 2 * sizeof(VfmIrisMask)));
    if (e->pBothIrisMask == nullptr) return VFM_ERR_NOMEM;
    std::memset(e->pBothIrisMask, 0, 2 * sizeof(VfmIrisMask));
    rc = CreateBothIrisMask(e->memMgr, e->pInputImg, e->pBothEyeData, eye, e->pBothIrisMask, &xf);
    if (rc == 0) rc = PostProcessMask(e->memMgr, eye, e->pBothIrisMask);
    if (rc != 0) {
      freeMasks(e);
      return rc;
    }
    clipIrisMasksToEyes(e);
  }
  if (outA) {
    // The caller receives the engine's own buffer, not a copy. It must not free it, and the
    // pointer is dead once the masks are replaced or discarded. The flag field is left untouched.
    outA->pData = e->pBothIrisMask[0].pData;
    outA->rc = e->pBothIrisMask[0].rc;
  }
  if (outB) {
    outB->pData = e->pBothIrisMask[1].pData;
    outB->rc = e->pBothIrisMask[1].rc;
  }
  return VFM_OK;
}

}  // extern "C"
