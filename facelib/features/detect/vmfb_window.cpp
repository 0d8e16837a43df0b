// Face window resampling: the enlarged window around a face scaled into the small
// upright working image of the refinement, keeping the source's layout family, by
// 16.16 fixed-point bilinear sampling with the neighbours held inside the window.
#include "vmfb_locate.h"

#include "rt31_kernel_mode.h"
#include "vmfb_window_neon.h"

namespace {

// One axis of a sample: neighbours i0, i1 (inside [lo, hi]) and the fraction.
struct Tap {
  int32_t i0, i1, f;
};

// Splits a 16.16 position into two neighbours and a weight. Outside the window both neighbours
// become the same edge pixel, so the weight no longer matters: P = -16384 with lo = 0 gives floor
// -1 and f = 49152, and then i0 = i1 = 0.
Tap TapAt(int64_t P, int32_t lo, int32_t hi) {
  Tap t;
  int64_t i0 = P >> 16;  // floor
  // Taken before the clamps, from the unclamped floor, which keeps f within 0 .. 65535 for
  // negative positions too.
  t.f = int32_t(P - i0 * 65536);
  int64_t i1 = i0 + 1;
  if (i0 < lo) i0 = lo;
  if (i0 > hi) i0 = hi;
  if (i1 > hi) i1 = hi;
  if (i1 < lo) i1 = lo;
  t.i0 = int32_t(i0);
  t.i1 = int32_t(i1);
  return t;
}

// Rounds down and stays between a and b: 10 and 20 at f = 32768 give 15. The product is at most
// 65535 * 255, which fits 32 bits.
inline int32_t Lerp(int32_t a, int32_t b, int32_t f) {
  return uint8_t(((a << 16) + f * (b - a)) >> 16);
}
// Blends along the row first and cuts each result to a byte before blending the rows. Another
// order would round differently and break equality with the tuned kernels.
inline int32_t Bilinear(int32_t a00, int32_t a01, int32_t a10, int32_t a11, int32_t fx, int32_t fy) {
  return Lerp(Lerp(a00, a01, fx), Lerp(a10, a11, fx), fy);
}

// The other formats are sampled upright whatever orientation the caller passes.
bool Rotates(uint32_t f) { return f != 0x101 && f != 0x201 && f != 0x701; }

struct Sampler {
  const VSVL_OFFSCREEN* img;
  // R and B are the last column and row inside the window; step is the source distance per working
  // pixel in 16.16, shared by both axes.
  int32_t L, T, R, B, step, orientation;

  // Column and row taps of working pixel (X, Y).
  void At(int32_t X, int32_t Y, Tap* cx, Tap* ry) const {
    int64_t px, py;
    // With the window {10, 20, 49, 79} and a step of one pixel, working pixel (3, 5) reads column
    // 15, row 76 for code 2, column 44, row 23 for code 3, and column 13, row 74 for code 4.
    switch (orientation) {
      case 2: px = int64_t(L) * 65536 + int64_t(Y) * step; py = int64_t(B) * 65536 - int64_t(X) * step; break;
      case 3: px = int64_t(R) * 65536 - int64_t(Y) * step; py = int64_t(T) * 65536 + int64_t(X) * step; break;
      case 4: px = int64_t(L) * 65536 + int64_t(X) * step; py = int64_t(B) * 65536 - int64_t(Y) * step; break;
      default: px = int64_t(L) * 65536 + int64_t(X) * step; py = int64_t(T) * 65536 + int64_t(Y) * step; break;
    }
    *cx = TapAt(px, L, R);
    *ry = TapAt(py, T, B);
  }
  const uint8_t* Row(int32_t plane, int32_t y) const {
    return img->ppu8Plane[plane] + int64_t(y) * img->pi32Pitch[plane];
  }
};

}  // namespace

extern "C" {

// Scales by 4/5 until the area is at most 40000, or by 5/4 until it reaches 400. For 400 x 400 the
// side goes 320, 256, 204, 163, then 162 when made even, with step 161817.
void vmfb_WorkingSize(int32_t w, int32_t h, int32_t orientation, int32_t* dw_out, int32_t* dh_out,
                      int32_t* step_out) {
  int64_t sx = int64_t(w) << 16, sy = int64_t(h) << 16;
  while ((sx >> 16) * (sy >> 16) > 40000) {
    sx = (sx / 5) * 4;
    sy = (sy / 5) * 4;
  }
  // A zero side would never grow, so the sign tests are what end the loop for an empty window.
  while (sx > 0 && sy > 0 && (sx >> 16) * (sy >> 16) < 400) {
    sx = (sx >> 2) * 5;
    sy = (sy >> 2) * 5;
  }
  int32_t dw = int32_t(sx >> 16), dh = int32_t(sy >> 16);
  // Even sizes keep chroma pairs whole in a working row, also after the swap for turned faces.
  dw -= dw & 1;
  dh -= dh & 1;
  // The step comes from the width alone and the height is then derived from it, so one step serves
  // both axes. A width that drops to 0 gives step 0, which also guards the division below.
  const int32_t step = dw > 0 ? int32_t((int64_t(w) << 16) / dw) : 0;
  if (step != 0) {
    dh = int32_t((int64_t(h) << 16) / step);
    dh -= dh & 1;
  }
  const bool turned = orientation == 2 || orientation == 3;
  *dw_out = turned ? dh : dw;
  *dh_out = turned ? dw : dh;
  *step_out = step;
}

int32_t vmfb_WorkingBits(uint32_t f) {
  switch (f) {
    case 0x701: return 8;
    case 0x101: case 0x501: case 0x502: case 0x503: case 0x504: case 0x801: case 0x802:
    case 0x803: return 16;
    case 0x201: return 24;
    default: return 0;
  }
}

void vmfb_ResampleWindow(const VSVL_OFFSCREEN* img, const int32_t* win, int32_t step, int32_t dw,
                         int32_t dh, int32_t orientation, uint8_t* dst, int32_t dst_step) {
  const uint32_t f = img->u32PixelFormat;
  // An unsupported format leaves dst untouched.
  if (vmfb_WorkingBits(f) == 0) return;
  const Sampler s = {img, win[0], win[1], win[2], win[3], step, Rotates(f) ? orientation : 1};
  // The tuned branches cover every format that passes the check above, so the loop below runs only
  // in portable mode and serves as their reference.
  if ((f == 0x701 || f == 0x801 || f == 0x802 || f == 0x803) && !rt31::KernelsPortable()) {
    vmfb_neon::ResampleGreySemiPlanar(img, f, win, step, dw, dh, s.orientation, dst, dst_step);
    return;
  }
  if (f >= 0x501 && f <= 0x504 && !rt31::KernelsPortable()) {
    vmfb_neon::ResampleYuyv(img, f, win, step, dw, dh, s.orientation, dst, dst_step);
    return;
  }
  if (f == 0x101 && !rt31::KernelsPortable()) {
    vmfb_neon::Resample565(img, win, step, dw, dh, dst, dst_step);
    return;
  }
  if (f == 0x201 && !rt31::KernelsPortable()) {
    vmfb_neon::ResampleBgr(img, win, step, dw, dh, dst, dst_step);
    return;
  }
  // These two cases take the upper row without blending. Codes 0 and 5 map like 1 but still blend
  // rows.
  const bool row_only = f == 0x803 && (s.orientation == 1 || s.orientation == 3);
  for (int32_t Y = 0; Y < dh; ++Y) {
    uint8_t* out = dst + int64_t(Y) * dst_step;
    for (int32_t X = 0; X < dw; ++X) {
      Tap c, r;
      s.At(X, Y, &c, &r);
      const int32_t odd = X & 1;
      switch (f) {
        case 0x701: {
          const uint8_t *a = s.Row(0, r.i0), *b = s.Row(0, r.i1);
          out[X] = uint8_t(Bilinear(a[c.i0], a[c.i1], b[c.i0], b[c.i1], c.f, r.f));
          break;
        }
        case 0x201: {
          const uint8_t *a = s.Row(0, r.i0), *b = s.Row(0, r.i1);
          for (int32_t k = 0; k < 3; ++k)
            out[3 * X + k] = uint8_t(Bilinear(a[3 * c.i0 + k], a[3 * c.i1 + k], b[3 * c.i0 + k],
                                              b[3 * c.i1 + k], c.f, r.f));
          break;
        }
        case 0x101: {
          const uint8_t *a = s.Row(0, r.i0), *b = s.Row(0, r.i1);
          auto px = [](const uint8_t* row, int32_t i) { return uint32_t(row[2 * i] | (row[2 * i + 1] << 8)); };
          const uint32_t p[4] = {px(a, c.i0), px(a, c.i1), px(b, c.i0), px(b, c.i1)};
          int32_t lo[4], mid[4], hi[4];
          for (int32_t k = 0; k < 4; ++k) {
            // Each field is widened to the top of a byte with zeros below, so 0xFFFF gives 248,
            // 252 and 248.
            lo[k] = int32_t((p[k] << 3) & 0xFF);
            mid[k] = int32_t((p[k] >> 3) & 0xFC);
            hi[k] = int32_t((p[k] >> 8) & 0xF8);
          }
          const int32_t vl = Bilinear(lo[0], lo[1], lo[2], lo[3], c.f, r.f);
          const int32_t vm = Bilinear(mid[0], mid[1], mid[2], mid[3], c.f, r.f);
          const int32_t vh = Bilinear(hi[0], hi[1], hi[2], hi[3], c.f, r.f);
          // The low and high fields change places: a uniform source of 0x001F comes out as 0xF800.
          const uint32_t q = ((vl << 8) & 0xF800) + ((vm << 3) & 0x7E0) + (vh >> 3);
          out[2 * X] = uint8_t(q);
          out[2 * X + 1] = uint8_t(q >> 8);
          break;
        }
        case 0x501: case 0x502: case 0x503: case 0x504: {
          const bool yfirst = f == 0x501 || f == 0x502;
          const int32_t yb = yfirst ? 0 : 1;
          // Chroma byte of the source group this working pixel takes.
          int32_t cbyte = yfirst ? (odd ? 3 : 1) : (odd ? 2 : 0);
          // Takes the pair's chroma bytes in reverse, so 0x502 produces the same working image as
          // 0x501.
          if (f == 0x502) cbyte = odd ? 1 : 3;
          const uint8_t *a = s.Row(0, r.i0), *b = s.Row(0, r.i1);
          const int32_t y = Bilinear(a[2 * c.i0 + yb], a[2 * c.i1 + yb], b[2 * c.i0 + yb],
                                     b[2 * c.i1 + yb], c.f, r.f);
          // Chroma belongs to pairs of columns: neighbours 5 and 6 with cbyte 1 read bytes 9 and
          // 13. Two neighbours in one pair read the same byte, so no blend along the row takes
          // place.
          const int32_t g0 = 4 * (c.i0 >> 1) + cbyte, g1 = 4 * (c.i1 >> 1) + cbyte;
          const int32_t ch = Bilinear(a[g0], a[g1], b[g0], b[g1], c.f, r.f);
          out[2 * X + (yfirst ? 0 : 1)] = uint8_t(y);
          out[2 * X + (yfirst ? 1 : 0)] = uint8_t(ch);
          break;
        }
        default: {  // 0x801, 0x802, 0x803
          const uint8_t *a = s.Row(0, r.i0), *b = s.Row(0, r.i1);
          const int32_t up = Lerp(a[c.i0], a[c.i1], c.f);
          const int32_t y = row_only ? up : Lerp(up, Lerp(b[c.i0], b[c.i1], c.f), r.f);
          const int32_t which = (f == 0x802) ? 1 - odd : odd;
          // 0x803 has a chroma row for each luma row, the other two share one between two rows.
          auto crow = [&](int32_t sy) { return f == 0x803 ? sy : sy >> 1; };
          const uint8_t* ca = s.Row(1, crow(r.i0));
          const uint8_t* cb = row_only ? ca : s.Row(1, crow(r.i1));
          // Two samples only: the left pair on the upper row and the right pair on the lower,
          // weighted by the row fraction. The column fraction plays no part.
          const int32_t ch = Lerp(ca[(c.i0 & ~1) + which], cb[(c.i1 & ~1) + which], r.f);
          out[2 * X] = uint8_t(y);
          out[2 * X + 1] = uint8_t(ch);
          break;
        }
      }
    }
  }
}

}  // extern "C"
