// Tuned forms of the feature locators' Haar kernels. The windows of one scan row
// share every rectangle offset, so the cascade runs four of them at once, one
// per lane: the corner sums are gathered per lane, the weighted rectangle sums,
// the contrast-scaled thresholds and the leaf choices are vector operations, and
// a stage ends the windows whose sum falls short while the others go on.
#include "vmfb_haar_neon.h"

#include <math.h>

#include "rt31_neon.h"

namespace vmfb_neon {

namespace {

using rt31_neon::MulLo32;

constexpr int32_t kLanes = 4;

// p[j[0]] .. p[j[3]]: the corner of one rectangle for the four windows.
// (Read into their lanes one by one: a vector load of values just stored one by
// one waits for the stores on many processors.)
inline uint32x4_t Gather(const int32_t* p, const int32_t* j) {
  uint32x4_t v = vdupq_n_u32(uint32_t(p[j[0]]));
  v = vsetq_lane_u32(uint32_t(p[j[1]]), v, 1);
  v = vsetq_lane_u32(uint32_t(p[j[2]]), v, 2);
  return vsetq_lane_u32(uint32_t(p[j[3]]), v, 3);
}

inline uint32x4_t RectSum(const VfHidFeatureRect& r, const int32_t* j) {
  return vaddq_u32(vsubq_u32(vsubq_u32(Gather(r.p0, j), Gather(r.p1, j)), Gather(r.p2, j)), Gather(r.p3, j));
}

// Stages first .. count - 1 of up to four windows at the sum offsets j with
// contrasts sigma; the lanes in `alive` are evaluated, their results stored.
void Stages(const VfHidCascade* c, const int32_t* j, const int32_t* sigma, uint32_t alive, int32_t first,
            int32_t* res) {
  const int32x4_t sig = vld1q_s32(sigma);
  const int32x2_t sig_lo = vget_low_s32(sig), sig_hi = vget_high_s32(sig);
  for (int32_t s = first; s < c->count && alive; ++s) {
    const VfHidStage& st = c->stages[s];
    int64x2_t sum_lo = vdupq_n_s64(0), sum_hi = vdupq_n_s64(0);
    for (int32_t k = 0; k < st.count; ++k) {
      const VfHidClassifier& cl = st.classifier[k];
      const VfHidFeature& f = *cl.feature;
      uint32x4_t v = vaddq_u32(MulLo32(vdupq_n_u32(uint32_t(f.rect[1].weight)), RectSum(f.rect[1], j)),
                               MulLo32(vdupq_n_u32(uint32_t(f.rect[0].weight)), RectSum(f.rect[0], j)));
      if (!st.two_rects && f.rect[2].p0)
        v = vaddq_u32(v, MulLo32(vdupq_n_u32(uint32_t(f.rect[2].weight)), RectSum(f.rect[2], j)));
      // (threshold * sigma) >> 31, truncated to 32 bits as the one-window form does.
      const int32x2_t thr = vdup_n_s32(cl.threshold[0]);
      const int32x4_t T = vcombine_s32(vshrn_n_s64(vmull_s32(sig_lo, thr), 31), vshrn_n_s64(vmull_s32(sig_hi, thr), 31));
      const int32x4_t below = vreinterpretq_s32_u32(vcltq_s32(vreinterpretq_s32_u32(v), T));
      const int64x2_t left = vdupq_n_s64(cl.leaf[0]), right = vdupq_n_s64(cl.leaf[1]);
      sum_lo = vaddq_s64(sum_lo, vbslq_s64(vreinterpretq_u64_s64(vmovl_s32(vget_low_s32(below))), left, right));
      sum_hi = vaddq_s64(sum_hi, vbslq_s64(vreinterpretq_u64_s64(vmovl_s32(vget_high_s32(below))), left, right));
    }
    int64_t sums[kLanes];
    vst1q_s64(sums, sum_lo);
    vst1q_s64(sums + 2, sum_hi);
    for (int32_t l = 0; l < kLanes; ++l)
      if ((alive >> l & 1u) && sums[l] < st.threshold + vmfb::kStagePassBias) {
        res[l] = -s;
        alive &= ~(1u << l);
      }
  }
  for (int32_t l = 0; l < kLanes; ++l)
    if (alive >> l & 1u) res[l] = 1;
}

}  // namespace

uint32_t Sqrt64(uint64_t v) {
  // The double nearest v has a root within one of the exact one.
  uint64_t r = static_cast<uint64_t>(sqrt(static_cast<double>(v)));
  if (r > 0xFFFFFFFFu) r = 0xFFFFFFFFu;
  while (r * r > v) --r;
  while (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= v) ++r;
  return static_cast<uint32_t>(r);
}

void HidCascadeRow(const VfHidCascade* c, const int32_t* xs, int32_t n, int32_t y, int32_t first,
                   int32_t* results) {
  const int32_t row = y * (c->sum.step / 4);
  for (int32_t k0 = 0; k0 < n; k0 += kLanes) {
    const int32_t lanes = n - k0 < kLanes ? n - k0 : kLanes;
    // Lanes past the last window repeat it and are dropped.
    int32_t j[kLanes], sigma[kLanes] = {0, 0, 0, 0}, res[kLanes];
    uint32_t alive = 0;
    for (int32_t l = 0; l < kLanes; ++l) {
      const int32_t x = xs[k0 + (l < lanes ? l : lanes - 1)];
      j[l] = row + x;
      res[l] = -1;
      if (l < lanes && vmfb::WindowSigma(c, x, y, &sigma[l])) alive |= 1u << l;
    }
    if (alive) Stages(c, j, sigma, alive, first, res);
    for (int32_t l = 0; l < lanes; ++l) results[k0 + l] = res[l];
  }
}

uint32_t FaceCellTests(const int32_t* sum, int64_t words, const int32_t xs[4], int32_t y, const int32_t cols[4],
                       const int32_t rows[3]) {
  // v[r][c]: the integral at row y + rows[r], column x + cols[c], one lane a window.
  int32x4_t v[3][4];
  for (int32_t r = 0; r < 3; ++r) {
    const int32_t* row = sum + int64_t(y + rows[r]) * words;
    for (int32_t c = 0; c < 4; ++c) {
      const int32_t* at = row + cols[c];
      int32x4_t lanes = vdupq_n_s32(at[xs[0]]);
      lanes = vsetq_lane_s32(at[xs[1]], lanes, 1);
      lanes = vsetq_lane_s32(at[xs[2]], lanes, 2);
      v[r][c] = vsetq_lane_s32(at[xs[3]], lanes, 3);
    }
  }
  auto cell = [&](int32_t r, int32_t c) {
    return vaddq_s32(vsubq_s32(v[r][c], v[r][c + 1]), vsubq_s32(v[r + 1][c + 1], v[r + 1][c]));
  };
  const int32x4_t tl = cell(0, 0), tr = cell(0, 2), bl = cell(1, 0), br = cell(1, 2);
  const int32x4_t mid = vaddq_s32(cell(0, 1), cell(1, 1));
  const int32x4_t sides = vaddq_s32(vaddq_s32(tl, tr), vaddq_s32(bl, br));
  const uint32x4_t darker_top = vcltq_s32(vsubq_s32(vaddq_s32(tl, tr), vaddq_s32(bl, br)), vdupq_n_s32(0));
  const uint32x4_t bright_mid = vcgtq_s32(vmulq_n_s32(mid, 9), vshlq_n_s32(sides, 2));
  static const uint32_t kBits[4] = {1, 2, 4, 8};
  const uint32x4_t pass = vandq_u32(vandq_u32(darker_top, bright_mid), vld1q_u32(kBits));
  return vgetq_lane_u32(pass, 0) | vgetq_lane_u32(pass, 1) | vgetq_lane_u32(pass, 2) | vgetq_lane_u32(pass, 3);
}

}  // namespace vmfb_neon
