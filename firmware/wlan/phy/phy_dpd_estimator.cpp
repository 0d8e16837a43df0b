// The fixed-point predistortion estimator (see phy_dpd_estimator.h).
#include "phy_dpd_estimator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dalsys.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_dpd_tables.h"
#include "wlan_log.h"

namespace {

constexpr const char* kLogSource = "dpd_fxdpnt_SW_ZERLI";
// Angles are radians times 512: pi x 512 = 1608.5, cut to 1608. dpdFx_BinFit multiplies phases by
// 8 to reach 4096 per radian, the scale dpdFx_Format expects.
constexpr int32_t kPi = 1608, kHalfPi = 804, kTwoPi = 3216;
// kPrd is the samples in one period of the captured ramp and kLen the length after resampling.
// kSmooth is smaller than kPrd by 2 because the first and last sample of the period stay out of
// the smoothing.
constexpr uint32_t kPrd = 192, kLen = 384, kSmooth = 190;
// Back-off counts, zero count and check flag in the band's bookkeeping bytes.
constexpr uint32_t kBackoffZero = phy_cal::kDpdBackoff, kBackoffCount = phy_cal::kDpdBackoff + 1;
constexpr uint32_t kCheckFlag = phy_cal::kDpdBackoff + 3;

// Past the table each step is half the one before, since atan(2^-i) is practically 2^-i for such
// small angles.
int32_t angle_step(uint32_t i) { return i < 28 ? dpdCordicAngle[i] : dpdCordicAngle[27] >> (i - 27); }
// comp_k takes the CORDIC's length growth out again; comp_a puts the same growth onto lengths that
// were found without iterating. Both are Q12, so 4096 for zero steps means no change.
int32_t comp_k(uint32_t n) { return n == 0 ? 4096 : dpdCordicK[std::min<uint32_t>(n, 24) - 1]; }
int32_t comp_a(uint32_t n) { return n == 0 ? 4096 : dpdCordicA[std::min<uint32_t>(n, 24) - 1]; }
// The CORDIC's shift, rounded to nearest so that the steps carry no bias.
int64_t shr0(int64_t v, uint32_t i) {
  if (i == 0) return v;
  if (i >= 62) return 0;
  const int64_t h = int64_t{1} << (i - 1);
  // Works on the magnitude so that halves round away from zero for both signs: 3 shifted by 1
  // gives 2 and -3 gives -2. A plain right shift would pull negative values downwards.
  return v >= 0 ? (v + h) >> i : -((-v + h) >> i);
}
int32_t mul12(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 12); }

// Q26 arithmetic of the least squares, with full-width intermediates (the two-column
// systems of the fit are ill-conditioned enough that pre-shifted factors lose the slope).
int64_t qmul(int64_t a, int64_t b) { return static_cast<int64_t>((static_cast<__int128>(a) * b) >> 26); }
int64_t qdiv(int64_t a, int64_t b) {
  // A zero divisor becomes the smallest Q26 step, so the quotient turns very large instead of
  // trapping.
  if (b == 0) b = 1;
  return static_cast<int64_t>((static_cast<__int128>(a) * (int64_t{1} << 26)) / b);
}
// sqrt(v / 2^26) in Q26: the integer square root of v x 2^26.
int64_t qsqrt(int64_t v) {
  if (v <= 0) return 0;
  const __int128 w = static_cast<__int128>(v) << 26;
  // The double holds 53 bits, fewer than w can have, so its root is an estimate. The two loops
  // move it to the exact floor.
  int64_t r = static_cast<int64_t>(__builtin_sqrt(static_cast<double>(w)));
  while (static_cast<__int128>(r) * r > w) --r;
  while (static_cast<__int128>(r + 1) * (r + 1) <= w) ++r;
  return r;
}

int32_t mag12(int32_t i, int32_t q) {
  int32_t m, a;
  dpdCordicVector(i, q, 12, true, &m, &a);
  return m;
}
int32_t ang12(int32_t i, int32_t q) {
  int32_t m, a;
  dpdCordicVector(i, q, 12, true, &m, &a);
  return a;
}
int32_t sat(int32_t v, int32_t lim) { return std::min(std::max(v, -lim), lim); }
// Keeps the low 12 bits and sign-extends them, so overflow goes round as an angle does: 2050
// becomes -2046.
int32_t wrap12(int32_t v) {
  v &= 0xfff;
  return v >= 0x800 ? v - 0x1000 : v;
}

// A matrix row times a vector without 32-bit overflow: one factor's magnitude split
// into bits 0..11, 12..23 and 24..30.
int32_t split_dot(const int32_t* split, uint32_t stride, const int32_t* other, uint32_t n) {
  int64_t s0 = 0, s1 = 0, s2 = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t v = split[k * stride];
    const int32_t sign = v < 0 ? -1 : 1;
    const int64_t m = std::llabs(static_cast<int64_t>(v));
    // The sign goes back onto each part, so the three sums carry the weights 1, 2^12 and 2^24.
    // After the common shift by 16 these become >> 16, >> 4 and x 256. The mask 0x7f ends at bit
    // 30, so a factor must stay above INT32_MIN.
    s0 += (m & 0xfff) * sign * other[k];
    s1 += (m >> 12 & 0xfff) * sign * other[k];
    s2 += (m >> 24 & 0x7f) * sign * other[k];
  }
  return static_cast<int32_t>((s0 >> 16) + (s1 >> 4) + s2 * 256);
}
// c = (P . v) >> 16 (P rows x n, the matrix element split); out = (E . c) >> 16 (the
// coefficient split).
void smooth(const int32_t* p, const int32_t* e, uint32_t order, const int32_t* v, int32_t* out) {
  // Room for the largest order passed in, 9. Reducing 190 samples to so few coefficients is what
  // smooths the curve; evaluating them on 384 rows of E does the resampling in the same pass. P is
  // laid out coefficient by coefficient, E output point by output point.
  int32_t c[9];
  for (uint32_t j = 0; j < order; ++j) c[j] = split_dot(p + j * kSmooth, 1, v, kSmooth);
  for (uint32_t r = 0; r < kLen; ++r) {
    int64_t s0 = 0, s1 = 0, s2 = 0;
    for (uint32_t j = 0; j < order; ++j) {
      const int32_t sign = c[j] < 0 ? -1 : 1;
      const int64_t m = std::llabs(static_cast<int64_t>(c[j]));
      const int64_t ev = e[r * order + j];
      s0 += (m & 0xfff) * sign * ev;
      s1 += (m >> 12 & 0xfff) * sign * ev;
      s2 += (m >> 24 & 0x7f) * sign * ev;
    }
    out[r] = static_cast<int32_t>((s0 >> 16) + (s1 >> 4) + s2 * 256);
  }
}

// Work memory: 35 buffers per estimation.
struct Work {
  // The destructor frees these, so a Work must not be copied, or both copies would free the same
  // buffers.
  void* buf[35] = {};
  bool ok = true;
  Work() {
    // Sizes are in bytes: 4096 holds 1024 int32 values, ample for the kLen = 384 entries the
    // estimator puts in a buffer.
    static const uint32_t sizes[35] = {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
                                       4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
                                       4096, 4096, 4096, 4096, 4096, 4096, 32,   36,   1536, 1536, 4096};
    // A failed allocation does not end the loop. The slot is set to null and ok cleared, so the
    // destructor can release whatever was obtained.
    for (uint32_t i = 0; i < 35; ++i)
      if (DALSYS_Malloc(sizes[i], &buf[i]) != 0 || !buf[i]) buf[i] = nullptr, ok = false;
  }
  ~Work() {
    for (void* p : buf)
      if (p) DALSYS_Free(p);
  }
  int32_t* a(uint32_t i) { return static_cast<int32_t*>(buf[i]); }
};

// Shared by the whole file, like the fit arrays and dpdModelTable, so two estimations must not
// overlap. mpiBase is the start value without the band's power offset, mpiStart the one with it.
struct EstState {
  int32_t scratch, iter, resultCount, mpiStart, mpiBase, zeroAmp;
} st;

// Fit results.
int32_t fitEdges[DPD_BINS], fitGain[DPD_BINS], fitGainSlope[DPD_BINS], fitPhase[DPD_BINS], fitPhaseSlope[DPD_BINS];

}  // namespace

// Rows are edges, gain slopes, phase slopes, gains, phases, in that order. This differs from the
// a..e order of the out arrays, so dpdFx_Estimate reorders the rows when it copies them.
int32_t dpdModelTable[5][DPD_BINS];

// Bands 1 and 4 share one entry, and a band not listed takes entry 0. With the enable at any value
// but 1 the offset is 0, which leaves mpiStart equal to mpiBase.
int32_t phyCal_GetBandPowerOffset(void) {
  if (phyCal_GetScpcEnable() != 1) return 0;
  switch (phyCal_GetBand()) {
    case 1: case 4: return phyCalBw.powerOffset[1];
    case 2: return phyCalBw.powerOffset[2];
    case 3: return phyCalBw.powerOffset[3];
    default: return phyCalBw.powerOffset[0];
  }
}

void dpdCordicVector(int32_t x, int32_t y, uint32_t n, bool comp, int32_t* mag, int32_t* angle) {
  // For the points on an axis the length is exact already. Without compensation it still has to be
  // scaled up by comp_a, or it would not match the grown lengths the loop returns.
  const auto out = [&](int64_t m, int32_t a) {
    *mag = static_cast<int32_t>(comp ? m : (m * comp_a(n)) >> 12);
    *angle = a;
  };
  if (x == 0 && y == 0) return out(0, 0);
  if (x == 0) return out(std::llabs(static_cast<int64_t>(y)), y > 0 ? kHalfPi : -kHalfPi);
  if (y == 0) return out(std::llabs(static_cast<int64_t>(x)), x > 0 ? 0 : -kPi);
  int32_t base = 0;
  int64_t xi = x, yi = y;
  if (x < 0) {
    // The steps together reach only about 100 degrees, so the left half-plane is first turned by
    // half a turn. For (-1000, 1000) the loop sees (1000, -1000), finds about -402, and the result
    // is 1608 - 402 = 1206, which is 135 degrees.
    base = y > 0 ? kPi : -kPi;
    xi = -xi, yi = -yi;
  }
  int32_t z = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Both shifted values are taken before x or y changes; using the updated x for y would no
    // longer be a rotation.
    const int64_t xs = shr0(xi, i), ys = shr0(yi, i);
    if (yi > 0) {
      xi += ys, yi -= xs, z += angle_step(i);
    } else {
      xi -= ys, yi += xs, z -= angle_step(i);
    }
  }
  *mag = static_cast<int32_t>(comp ? (xi * comp_k(n)) >> 12 : xi);
  *angle = z + base;
}

void dpdCordicRotate(int32_t mag, int32_t angle, uint32_t n, bool comp, int32_t* oi, int32_t* oq) {
  while (angle > kPi) angle -= kTwoPi;
  while (angle < -kPi) angle += kTwoPi;
  bool negate = false;
  // Folds the angle into +-90 degrees, where the steps converge, and makes up for the half turn by
  // negating the result. 1206 becomes -402: length 1000 gives about (707, -707), negated to (-707,
  // 707).
  if (angle > kHalfPi) angle -= kPi, negate = true;
  else if (angle < -kHalfPi) angle += kPi, negate = true;
  int64_t x = mag, y = 0;
  int32_t z = angle;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t xs = shr0(x, i), ys = shr0(y, i);
    if (z >= 0) {
      x -= ys, y += xs, z -= angle_step(i);
    } else {
      x += ys, y -= xs, z += angle_step(i);
    }
  }
  if (comp) x = (x * comp_k(n)) >> 12, y = (y * comp_k(n)) >> 12;
  if (negate) x = -x, y = -y;
  *oi = static_cast<int32_t>(x);
  *oq = static_cast<int32_t>(y);
}

// Solves rows x out = b for two unknowns, all in Q26. The limit of 8 rows matches the slots per
// bin in dpdFx_BinFit. out is cleared before the check, so a refused call leaves zeros.
bool dpdLeastSquares2(const int64_t (*rows)[2], const int64_t* b, uint32_t n, int64_t out[2]) {
  out[0] = out[1] = 0;
  if (n < 1 || n > 8) return false;
  // One-sided Jacobi: one rotation makes the two columns orthogonal; their norms are
  // the singular values, the rotation the right singular vectors.
  int64_t al = 0, be = 0, ga = 0;
  for (uint32_t i = 0; i < n; ++i) {
    al += qmul(rows[i][0], rows[i][0]);
    be += qmul(rows[i][1], rows[i][1]);
    ga += qmul(rows[i][0], rows[i][1]);
  }
  const int64_t one = int64_t{1} << 26;
  int64_t c = one, s = 0;
  // With ga 0 the columns are orthogonal already and c = 1, s = 0 stands. For columns of equal
  // norm and positive ga, zeta is 0 and t is 1, a 45 degree rotation.
  if (ga != 0) {
    const int64_t zeta = qdiv(be - al, 2 * ga);
    const int64_t az = std::llabs(zeta);
    // tan = sign / (|zeta| + sqrt(1 + zeta^2)); a huge zeta gives a rotation of ~0.
    int64_t t;
    if (az > (int64_t{1} << 38)) {
      t = 0;
    } else {
      const int64_t den = az + qsqrt(one + qmul(az, az));
      t = qdiv(one, den);
      if (zeta < 0) t = -t;
    }
    c = qdiv(one, qsqrt(one + qmul(t, t)));
    s = qmul(c, t);
  }
  // u1 = c col0 - s col1, u2 = s col0 + c col1; x = sum v_j (u_j . b) / |u_j|^2.
  int64_t n1 = 0, n2 = 0, p1 = 0, p2 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t u1 = qmul(c, rows[i][0]) - qmul(s, rows[i][1]);
    const int64_t u2 = qmul(s, rows[i][0]) + qmul(c, rows[i][1]);
    n1 += qmul(u1, u1), n2 += qmul(u2, u2);
    p1 += qmul(u1, b[i]), p2 += qmul(u2, b[i]);
  }
  // Singular values at the level of the rounding are taken as zero.
  const int64_t floorSq = 16;
  // A column with no length adds nothing, which gives the smallest solution rather than a division
  // by nearly 0. Rows (1, 0), (1, 0) with targets 3 and 5 give out = {4, 0}: the mean, and no
  // slope.
  const int64_t w1 = n1 > floorSq ? qdiv(p1, n1) : 0, w2 = n2 > floorSq ? qdiv(p2, n2) : 0;
  out[0] = qmul(c, w1) + qmul(s, w2);
  out[1] = -qmul(s, w1) + qmul(c, w2);
  return true;
}

// Symmetric ramp from 0 up and back to 0; n must be at least 3, or h is 0 and the division fails.
// The step is a whole number, so the top can stay below peak: n = 192 gives 95 x 43 = 4085, n =
// 384 gives 191 x 21 = 4011. An even n has two equal top samples.
void dpdTriangle(uint32_t n, int32_t peak, int32_t* out) {
  const uint32_t h = (n - 1) / 2;
  const int32_t s = peak / static_cast<int32_t>(h);
  for (uint32_t k = 0; k < n; ++k) out[k] = 0;
  for (uint32_t k = 0; k <= h; ++k) out[k] = out[n - 1 - k] = s * static_cast<int32_t>(k);
}

// Converts a fit into the integer units of the table. Values out of range are clipped and the
// conversion goes on; the return value is the code of the last clip, or 0. A wrong n returns 1501
// with nothing written.
int32_t dpdFx_Format(const int32_t* E, const int32_t* GS, const int32_t* PS, const int32_t* G, const int32_t* PH,
                     uint32_t n, int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e) {
  if (n != DPD_BINS) return 1501;
  int32_t err = 0;
  for (uint32_t k = 0; k < n; ++k) {
    int64_t ek = E[k], gs = GS[k], ps = PS[k], g = G[k], ph = PH[k];
    if (ek >= 65126) ek = 65126, err = -1550;
    if (ek < 0) ek = 0, err = -1550;
    if (gs < -130662 || gs > 130661) gs = gs < 0 ? -130662 : 130662, err = -1551;
    if (ps < -130662 || ps > 130661) ps = ps < 0 ? -130662 : 130662, err = -1552;
    if (g < -15974 || g > 15973) g = g < 0 ? -15974 : 15974, err = -1553;
    if (ph < -15974 || ph > 15973) ph = ph < 0 ? -15974 : 15974, err = -1554;
    // 6741 / 4096 = 1.6457 is the growth of a five-step CORDIC, which dpdFx_ApplyModel leaves in
    // its amplitude. Edges therefore carry the factor and slopes are divided by it. An edge of
    // 4096 becomes 6741 >> 4 = 421.
    a[k] = static_cast<int32_t>(((ek * 6741) >> 12) >> 4);
    // Unity gain, 4096 in the fit, becomes 512 in the table.
    b[k] = static_cast<int32_t>(g >> 3);
    c[k] = static_cast<int32_t>(((gs * 4096) / 6741) >> 6);
    // 12867 is pi x 4096, so half a turn comes out as 16384 >> 3 = 2048 and a full turn fills the
    // 12-bit range.
    d[k] = static_cast<int32_t>(((ph * 16384) / 12867) >> 3);
    e[k] = static_cast<int32_t>(((((ps * 4096) / 6741) * 16384) / 12867) >> 6);
  }
  return err;
}

// Fits a straight line per bin to two curves: the gain that takes the output amplitude back to the
// input amplitude, and the phase difference x - y over the input amplitude. Gain, slopes and phase
// leave in Q12.
int32_t dpdFx_BinFit(const int32_t* xI, const int32_t* xQ, const int32_t* yI, const int32_t* yQ, uint32_t n,
                     int32_t* R, int32_t* g, int32_t* gs, int32_t* ph, int32_t* ps) {
  WLAN_LOG(WLAN_MODULE_HAL, 4, "mile stone B1");
  if (n < 256) return -3;
  if (n > 1024) return -5;
  // Static arrays of 1024 entries, which is why a larger n is refused and why the function is not
  // re-entrant.
  static int32_t xm[1024], ym[1024], xa[1024], ya[1024], sorted[1024];
  for (uint32_t k = 0; k < n; ++k) {
    dpdCordicVector(xI[k], xQ[k], 12, true, &xm[k], &xa[k]);
    dpdCordicVector(yI[k], yQ[k], 12, true, &ym[k], &ya[k]);
    sorted[k] = xm[k];
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "xyLng=%d,  xiF=%x,  xqF=%x,  nIntv=%d,rF=%x ", n, xI[0], xQ[0], DPD_BINS, 0);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "mile stone B2");
  WLAN_LOG(WLAN_MODULE_HAL, 4, "xyLng=%d,  yiF=%x,  yqF=%x,  nIntv=%d,rF=%x ", n, yI[0], yQ[0], DPD_BINS, 0);
  std::sort(sorted, sorted + n);
  // Edges are taken from the sorted amplitudes, so bins hold about equal numbers of x samples
  // rather than equal widths. For n = 384 the step is 3 and edge k is sorted[3k - 1].
  const uint32_t step = n / 127;
  R[0] = 0;
  for (uint32_t k = 1; k < DPD_BINS; ++k) {
    const uint32_t i = step * k - 1;
    R[k] = i < n ? sorted[i] : static_cast<int32_t>((4505LL * sorted[n - 1]) >> 12);
  }
  // An amplitude equal to an edge belongs to the bin below it: r = R[5] goes to bin 4 if R[4] is
  // smaller. Anything above the last edge goes to bin 127.
  const auto bin_of = [&](int32_t r) {
    for (uint32_t k = 1; k < DPD_BINS; ++k)
      if (R[k] >= r) return k - 1;
    return DPD_BINS - 1;
  };
  static int64_t rows[DPD_BINS][8][2], tgt[DPD_BINS][8];
  static uint32_t cnt[DPD_BINS];
  const int64_t one14 = int64_t{4096} << 14;
  for (int curve = 0; curve < 2; ++curve) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, curve == 0 ? "mile stone D1" : "mile stone B5");
    std::memset(cnt, 0, sizeof cnt);
    for (uint32_t k = 0; k < n; ++k) {
      const int32_t r = curve == 0 ? ym[k] : xm[k];
      const uint32_t bn = bin_of(r);
      // A bin takes its first 8 samples and drops the rest, the most dpdLeastSquares2 accepts.
      if (cnt[bn] >= 8) continue;
      const uint32_t j = cnt[bn]++;
      if (curve == 0) {
        // The model is x = g y + gs (y - R) y, so the first column is y itself and the second y
        // times its distance from the edge. Shifting Q12 by 14 gives the Q26 of the solver.
        rows[bn][j][0] = int64_t{r} << 14;
        rows[bn][j][1] = ((int64_t{r - R[bn]} * r) >> 12) * 16384;
        tgt[bn][j] = int64_t{xm[k]} << 14;
      } else {
        rows[bn][j][0] = one14;
        rows[bn][j][1] = int64_t{r - R[bn]} * 16384;
        tgt[bn][j] = int64_t{8 * (xa[k] - ya[k])} * 16384;
      }
    }
    int32_t* val = curve == 0 ? g : ph;
    int32_t* slope = curve == 0 ? gs : ps;
    for (uint32_t bn = 0; bn < DPD_BINS; ++bn) {
      if (cnt[bn] >= 2) {
        int64_t sol[2];
        dpdLeastSquares2(rows[bn], tgt[bn], cnt[bn], sol);
        val[bn] = static_cast<int32_t>(sol[0] >> 14);
        slope[bn] = static_cast<int32_t>(sol[1] >> 14);
      } else if (bn == 0) {
        // A line needs two samples. Without them bin 0 falls back to unity gain and zero phase, so
        // later bins have something to copy.
        val[bn] = curve == 0 ? 4096 : 0;
        slope[bn] = 0;
      } else if (curve == 0 && cnt[bn] == 0 && cnt[bn - 1] == 0) {
        // Gain bins are picked by the output amplitude but bounded by input amplitudes, so upper
        // bins stay empty where the output never gets that high. From the second empty bin in a
        // row the gain is set to 3.0; a single gap copies its neighbour.
        val[bn] = 3 * 4096;
        slope[bn] = 0;
      } else {
        val[bn] = val[bn - 1];
        slope[bn] = slope[bn - 1];
      }
    }
  }
  return 0;
}

// Integer model of the table lookup: amplitude to bin, gain and phase interpolated within the bin,
// then scaling and rotation. It reads dpdModelTable, which must be filled first.
void dpdFx_ApplyModel(int32_t i, int32_t q, int32_t* oi, int32_t* oq) {
  const int32_t* a = dpdModelTable[0];
  const int32_t* c = dpdModelTable[1];
  const int32_t* e = dpdModelTable[2];
  const int32_t* b = dpdModelTable[3];
  const int32_t* d = dpdModelTable[4];
  i = sat(i, 2047), q = sat(q, 2047);
  // Scales the larger component into 1024..2047 so that five CORDIC steps do not lose small inputs
  // to rounding. For i = q = 100, lg is 6 and h is 4, so the CORDIC sees 1600; its 3722 goes back
  // to 232, and r is 116.
  const int32_t big = std::max(std::abs(i), std::abs(q));
  int32_t lg = 0;
  for (int32_t v = big; v >= 2; v >>= 1) ++lg;
  const int32_t h = std::max(10 - lg, 0);
  int32_t m, ang;
  dpdCordicVector(i * (1 << h), q * (1 << h), 5, false, &m, &ang);
  const int32_t r = std::min(std::max(((m >> h) * 512) >> 10, 0), 4095);
  uint32_t k = 0;
  while (k < 127 && r >= a[k + 1]) ++k;
  // The distance from the bin's lower edge, with bin 0 starting at 0 whatever a[0] holds. The
  // slopes are applied to it with the shift by 5 that matches dpdFx_Format's scaling.
  const int32_t delta = r - (k == 0 ? 0 : a[k]);
  int32_t gain = sat(b[k] + sat((delta * c[k]) >> 5, 2047), 2047);
  gain = std::min(std::max(gain, 0), 2047);
  // Phase wraps while gain saturates, because an angle past half a turn is still valid. The mask
  // below then maps -1 to index 4095 of the sine and cosine tables.
  const int32_t phase = wrap12(d[k] + wrap12((delta * e[k]) >> 5));
  const int32_t A = sat((gain * i) >> 9, 2047), B = sat((gain * q) >> 9, 2047);
  const uint32_t p = static_cast<uint32_t>(phase) & 0xfff;
  *oi = sat(static_cast<int32_t>((int64_t{A} * dpdCos[p] - int64_t{B} * dpdSin[p]) >> 9), 2047);
  *oq = sat(static_cast<int32_t>((int64_t{B} * dpdCos[p] + int64_t{A} * dpdSin[p]) >> 9), 2047);
}

// Scales the measured amplitudes so that they meet the reference ramp at the back-off point, and
// derives the band's start value from the level distance between that point and near-saturation. A
// is changed in place.
void DpdLutProc_alignPsatBoT(uint32_t n, int32_t bo, const int32_t* xI, const int32_t* xQ, int32_t* A, int32_t*) {
  const uint32_t band = phyCal_GetBand();
  int32_t M = 0;
  for (uint32_t k = 0; k < n; ++k) M = std::max(M, A[k]);
  const int32_t th1 = static_cast<int32_t>((int64_t{M} * dpdBackoffGain[std::min(std::max(bo + 128, 0), 255)]) >> 11);
  // 4002 / 4096 is 0.977, about 0.2 dB below the peak, so the point found lies just before the
  // flat top.
  const int32_t th2 = static_cast<int32_t>((int64_t{M} * 4002) >> 12);
  uint32_t k1 = 0, k2 = 0;
  int32_t b1 = INT32_MAX, b2 = INT32_MAX;
  // Only the rising half is searched. The strict comparison keeps the first of equally near
  // samples.
  for (uint32_t k = 0; k < n / 2; ++k) {
    if (std::abs(A[k] - th1) < b1) b1 = std::abs(A[k] - th1), k1 = k;
    if (std::abs(A[k] - th2) < b2) b2 = std::abs(A[k] - th2), k2 = k;
  }
  const int32_t D = dpdLevel[k2] - dpdLevel[k1];
  int32_t base = 248 - D;
  if (phyRfConfig.scpcEnhancementEnable) {
    WLAN_LOG(WLAN_MODULE_HAL, 4, "band=%d, psat=%d, base=%d, D=%d", band, 1000 * th2, base, D);
    base += 40;
  } else {
    if (phyRfConfig.tempCmpTFuseEnable) base += 40;
    // On band 0 this replaces the sum formed above, so D and the added 40 no longer count there.
    if (band == 0 && phyRfConfig.tempCmpTFuseEnable) base = 193;
  }
  st.mpiBase = base;
  st.mpiStart = base + 4 * phyCal_GetBandPowerOffset();
  std::memcpy(calTable[band] + phy_cal::kMpiStart, &st.mpiStart, 4);
  uint8_t* e = calTable[band];
  if (A[k1] == 0) {
    // f is divided by this amplitude below, so a zero is raised to 1. The case has its own counter
    // byte in the band's bookkeeping.
    A[k1] = 1;
    st.zeroAmp = 1;
    ++e[kBackoffZero];
    phyRegTrace("DpdLutProc_alignPsatBoT", 4994);
  } else {
    ++e[kBackoffCount];
  }
  // f is Q12: a reference of 1000 against a measured 500 gives 8192, and all amplitudes double. k1
  // and k2 were found before this scaling, which does not move them.
  const int64_t f = (int64_t{mag12(xI[k1], xQ[k1])} << 12) / A[k1];
  for (uint32_t k = 0; k < n; ++k) A[k] = static_cast<int32_t>((f * A[k]) >> 12);
}

// Averages the captured periods, aligns and smooths the ramp, then fits twice: first gain alone,
// then gain and phase with the phases looked up at the amplitudes the first fit produces.
// out[0..4] receive the table fields a..e, out[5..9] the unformatted edges, gain, gain slope,
// phase and phase slope.
uint32_t dpdFx_Estimate(int32_t xFxdBO, int32_t xNum, int32_t xPrd, int32_t yUniBO, int32_t yNum, int32_t yPrd,
                        const int16_t* y, uint32_t n, int32_t* out[10]) {
  Work w;
  if (!w.ok) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "dpdFx_Estimate: no work memory");
    return DPD_RESULT_NO_DATA;
  }
  // An identity table: gain 512 is 1.0. It is set before the parameters are checked, so a refused
  // call leaves this and not the previous model.
  for (uint32_t k = 0; k < DPD_BINS; ++k) {
    dpdModelTable[0][k] = dpdModelTable[1][k] = dpdModelTable[2][k] = dpdModelTable[4][k] = 0;
    dpdModelTable[3][k] = 512;
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "xFxdBO=%d, xNum=%d, xPrd=%d, yUniBO=%d, yNum=%d, yPrd=%d", xFxdBO, xNum, xPrd, yUniBO,
           yNum, yPrd);
  if (yPrd != static_cast<int32_t>(kPrd) || n != kLen) return yPrd != static_cast<int32_t>(kPrd) ? 50000 : 50002;
  int32_t *accI = w.a(0), *accQ = w.a(1), *ref = w.a(2), *refm = w.a(3), *accm = w.a(4);
  int32_t *alI = w.a(5), *alQ = w.a(6), *amp = w.a(7), *phs = w.a(8);
  int32_t *ampS = w.a(9), *phsS = w.a(10), *xI = w.a(11), *xQ = w.a(12), *yI = w.a(13), *yQ = w.a(14);
  int32_t *xm = w.a(15), *ymg = w.a(16), *moI = w.a(17), *moQ = w.a(18), *fyI = w.a(19), *fyQ = w.a(20);
  int32_t *zeros = w.a(21), *tri = w.a(22);
  // 1. Period average.
  const int32_t P = (yNum - 400) / yPrd;
  for (uint32_t j = 0; j < kPrd; ++j) accI[j] = accQ[j] = 0;
  for (int32_t j = 0; j < P * yPrd; ++j) {
    accI[j % yPrd] += y[2 * (200 + j)];
    accQ[j % yPrd] += y[2 * (200 + j) + 1];
  }
  for (uint32_t j = 0; j < kPrd; ++j) accI[j] /= P, accQ[j] /= P;
  // 2. Alignment with a triangle of the period.
  dpdTriangle(kPrd, 4096, ref);
  ref[0] = ref[kPrd - 1] = 1;
  for (uint32_t k = 0; k < kPrd; ++k) refm[k] = std::abs(ref[k]), accm[k] = mag12(accI[k], accQ[k]);
  int64_t best = -1;
  uint32_t shift = 0;
  // Circular correlation over every start position. It compares magnitudes, so the phase of the
  // loop-back does not affect where the ramp is found.
  for (uint32_t l = 0; l < kPrd; ++l) {
    int64_t c = 0;
    for (uint32_t k = 0; k < kPrd; ++k) c += (int64_t{refm[k]} * accm[(l + k) % kPrd]) >> 12;
    if (c > best) best = c, shift = l;
  }
  for (uint32_t k = 0; k < kPrd; ++k) alI[k] = accI[(shift + k) % kPrd], alQ[k] = accQ[(shift + k) % kPrd];
  // The ramp starts at zero amplitude, so whatever the first aligned sample holds is offset. It
  // has to go before the angles are taken, since near zero it would dominate them.
  const int32_t i0 = alI[0], q0 = alQ[0];
  for (uint32_t k = 0; k < kPrd; ++k) {
    alI[k] -= i0, alQ[k] -= q0;
    dpdCordicVector(alI[k], alQ[k], 12, true, &amp[k], &phs[k]);
  }
  // 5. Phase: remove the mean, wrap, extrapolate both ends.
  int32_t m = 0;
  // Samples 20..171, which are 152 = kPrd - 40. The ends are left out because the angle of a very
  // small vector is mostly noise.
  for (uint32_t k = 20; k <= kPrd - 21; ++k) m += phs[k];
  m /= static_cast<int32_t>(kPrd - 40);
  for (uint32_t k = 0; k < kPrd; ++k) {
    phs[k] -= m;
    // One correction is enough: the angle and the mean each lie within +-kPi, so their difference
    // is within +-kTwoPi.
    if (phs[k] > kPi) phs[k] -= kTwoPi;
    if (phs[k] < -kPi) phs[k] += kTwoPi;
  }
  int32_t sL = 0, sR = 0;
  for (uint32_t j = 0; j < 20; ++j) sL += phs[16 + j] - phs[15 + j], sR += phs[kPrd - 34 + j] - phs[kPrd - 35 + j];
  sL /= 19, sR /= 19;
  // The outer samples get a straight line continued from sample 15, and from sample 177 at the far
  // end, so their noise does not bend the smoothing fit.
  for (int32_t j = 0; j < 15; ++j) phs[j] = phs[15] + sL * (j - 15);
  for (int32_t j = 0; j < 15; ++j) phs[kPrd - 15 + j] = phs[kPrd - 15] + j * sR;
  // 6-7. Samples 1..190, smoothed and resampled to 384 points.
  smooth(dpdP8, dpdE8, 8, amp + 1, ampS);
  smooth(dpdP9, dpdE9, 9, phs + 1, phsS);
  phsS[0] = phsS[1];
  phsS[kLen - 1] = phsS[kLen - 2];
  // 8. The reference ramp.
  dpdTriangle(kLen, 4096, tri);
  const int32_t gbo = dpdBackoffGain[std::min(std::max(xFxdBO + 128, 0), 255)];
  for (uint32_t k = 0; k < kLen; ++k) xI[k] = xQ[k] = static_cast<int32_t>((int64_t{tri[k]} * gbo) >> 11);
  xI[0] = xQ[0] = xI[kLen - 1] = xQ[kLen - 1] = 1;
  DpdLutProc_alignPsatBoT(kLen, yUniBO, xI, xQ, ampS, phsS);
  // Has to follow the alignment, which rescales ampS. The start point is then subtracted again,
  // because smoothing need not leave it at zero.
  for (uint32_t k = 0; k < kLen; ++k) dpdCordicRotate(ampS[k], phsS[k], 12, true, &yI[k], &yQ[k]);
  const int32_t yi0 = yI[0], yq0 = yQ[0];
  for (uint32_t k = 0; k < kLen; ++k) yI[k] -= yi0, yQ[k] -= yq0;
  // Core estimation.
  int32_t dummy;
  for (uint32_t k = 0; k < kLen; ++k) {
    dpdCordicVector(xI[k], xQ[k], 20, true, &xm[k], &dummy);
    dpdCordicVector(yI[k], yQ[k], 20, true, &ymg[k], &dummy);
    zeros[k] = 0;
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "mile stone B");
  // With both Q inputs zero the angles are 0, so this pass yields a gain correction with no phase.
  dpdFx_BinFit(xm, zeros, ymg, zeros, kLen, fitEdges, fitGain, fitGainSlope, fitPhase, fitPhaseSlope);
  dpdFx_Format(fitEdges, fitGainSlope, fitPhaseSlope, fitGain, fitPhase, DPD_BINS, dpdModelTable[0], dpdModelTable[3],
               dpdModelTable[1], dpdModelTable[4], dpdModelTable[2]);
  for (uint32_t k = 0; k < kLen; ++k) {
    // The model works on 12-bit samples while the ramp is Q12, hence the 3 bits taken off here and
    // put back after it.
    dpdFx_ApplyModel(xI[k] >> 3, xQ[k] >> 3, &moI[k], &moQ[k]);
    moI[k] *= 8, moQ[k] *= 8;
  }
  WLAN_LOG(WLAN_MODULE_HAL, 4, "mile stone F5: youtLng=%d", kLen);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "mile stone H");
  int32_t M = 0;
  for (uint32_t k = 0; k < kLen; ++k) M = std::max(M, xm[k]);
  for (uint32_t i = 0; i < kLen; ++i) {
    // The corrected amplitude is limited to the largest one measured, so the search below never
    // looks for a phase beyond the ramp. Each sample then keeps its own amplitude and takes the
    // phase measured where the ramp came nearest to r.
    const int32_t r = std::min(mag12(moI[i], moQ[i]), M);
    uint32_t j = 0;
    int32_t bd = INT32_MAX;
    for (uint32_t k = 0; k < kLen; ++k)
      if (std::abs(xm[k] - r) < bd) bd = std::abs(xm[k] - r), j = k;
    dpdCordicRotate(ymg[i], ang12(yI[j], yQ[j]), 20, true, &fyI[i], &fyQ[i]);
  }
  dpdFx_BinFit(xm, zeros, fyI, fyQ, kLen, fitEdges, fitGain, fitGainSlope, fitPhase, fitPhaseSlope);
  int32_t *R = fitEdges, *g = fitGain, *gs = fitGainSlope, *ph = fitPhase, *ps = fitPhaseSlope;
  for (uint32_t k = 0; k < DPD_BINS; ++k) R[k] = (R[k] * 1024) >> 9;
  // The lowest two bins hold the smallest amplitudes, so their fit is replaced by unity gain.
  g[0] = g[1] = 4096;
  gs[0] = gs[1] = 0;
  WLAN_LOG(WLAN_MODULE_HAL, 4, "mile stone L");
  for (uint32_t k = 1; k < DPD_BINS; ++k)
    if (std::abs(gs[k]) > 0x1e000) g[k] = g[k - 1], gs[k] = 0;
  for (uint32_t j = 0; j < DPD_BINS; ++j)
    if (R[j] > 0 && ((int64_t{R[j]} * g[j]) >> 12) > 9947) g[j] = static_cast<int32_t>((int64_t{9947} << 12) / R[j]);
  for (uint32_t k = 1; k < DPD_BINS; ++k) {
    // Recursive smoothing: 1228 + 2868 = 4096, so 0.3 of the already smoothed neighbour and 0.7 of
    // the bin's own gain. Slopes are then recomputed to join the smoothed points; edges 15 or less
    // apart get slope 0 to avoid a huge quotient.
    g[k] = mul12(1228, g[k - 1]) + mul12(2868, g[k]);
    const int32_t dr = R[k] - R[k - 1];
    gs[k - 1] = dr > 15 ? static_cast<int32_t>((int64_t{g[k] - g[k - 1]} * 4096) / dr) : 0;
  }
  ph[0] = ph[1] = ph[2];
  for (uint32_t k = 121; k < DPD_BINS; ++k) ph[k] = ph[120];
  // The phase is smoothed harder than the gain, with about 0.8 of the neighbour and 0.2 of its own
  // value. Both ends were flattened first, so the recursion starts from a settled value.
  for (uint32_t k = 1; k < DPD_BINS; ++k) ph[k] = mul12(3276, ph[k - 1]) + mul12(820, ph[k]);
  for (uint32_t k = 0; k + 1 < DPD_BINS; ++k) {
    const int32_t dr = R[k + 1] - R[k];
    ps[k] = dr > 15 ? static_cast<int32_t>((int64_t{ph[k + 1] - ph[k]} * 4096) / dr) : 0;
  }
  ps[DPD_BINS - 1] = ps[DPD_BINS - 2];
  WLAN_LOG(WLAN_MODULE_HAL, 4, "mile stone O");
  dpdFx_Format(R, gs, ps, g, ph, DPD_BINS, out[0], out[1], out[2], out[3], out[4]);
  for (uint32_t k = 0; k < DPD_BINS; ++k) {
    dpdModelTable[0][k] = out[0][k], dpdModelTable[1][k] = out[2][k], dpdModelTable[2][k] = out[4][k];
    dpdModelTable[3][k] = out[1][k], dpdModelTable[4][k] = out[3][k];
    out[5][k] = R[k], out[6][k] = g[k], out[7][k] = gs[k], out[8][k] = ph[k], out[9][k] = ps[k];
  }
  return 0;
}

// Requires 1024 samples and uses exactly that many, however large yNum is. The return value is the
// verdict of dpdFx_CheckResult, or DPD_RESULT_NO_DATA.
uint32_t dpdFx_Calibrate(int32_t xFxdBO, int32_t xNum, int32_t xPrd, int32_t yUniBO, int32_t yNum, int32_t yPrd,
                         const int16_t* y, uint32_t n, int32_t* out[10]) {
  const uint32_t band = phyCal_GetBand();
  st.resultCount = 0;
  if (yNum < 1024) return DPD_RESULT_NO_DATA;
  const uint32_t r = dpdFx_Estimate(xFxdBO, xNum, xPrd, yUniBO, 1024, yPrd, y, n, out);
  if (r == DPD_RESULT_NO_DATA) return r;
  uint8_t* e = calTable[band];
  // Keeps the first 20 gain slopes, the values the check judges. They are stored before it runs,
  // so a repair does not show in them.
  for (uint32_t k = 0; k < 20; ++k) std::memcpy(e + phy_cal::kDpdWords + 4 * k, &out[2][k], 4);
  return dpdFx_CheckResult(out);
}

uint32_t dpdFx_CheckResult(int32_t* out[10]) {
  const uint32_t band = phyCal_GetBand();
  uint8_t* e = calTable[band];
  // The largest gain slope accepted in the first 20 entries, in the table's units.
  const int32_t limit = band == 2 ? 200 : band == 3 ? 150 : 275;
  uint32_t result = 0;
  if (phyCalStatus.dpdRepairMode) {
    // Searching downwards finds the highest bad entry, and the inner loop then carries the entry
    // above it down to 0. If entry 7 is the highest bad one, entries 0..7 all take the values of
    // entry 8; the edges in out[0] stay. The result remains 0 in this mode.
    for (int32_t k = 19; k >= 1; --k)
      if (std::abs(out[2][k]) > limit) {
        for (int32_t j = k; j >= 0; --j)
          for (uint32_t f : {1u, 2u, 3u, 4u}) out[f][j] = out[f][j + 1];
        break;
      }
  } else {
    for (uint32_t k = 0; k < 20; ++k)
      if (std::abs(out[2][k]) > limit) result = 1;
  }
  st.resultCount = static_cast<int32_t>(result);
  e[kCheckFlag] = static_cast<uint8_t>(result);
  return result;
}
