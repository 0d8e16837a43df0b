// Tuned working-window resampler. An upright or upside-down window's row taps are
// the same along a working row, a turned window's column taps are; a row takes
// those once and goes four pixels at a time: the other taps and the source
// samples per lane, the three blends of a sample in vector lanes.
#include "vmfb_window_neon.h"

#include "rt31_neon.h"

namespace vmfb_neon {

namespace {

using rt31_neon::Blend16;

constexpr int32_t kLanes = 4;

struct Tap {
  int32_t i0, i1, f;
};

// The neighbours of 16.16 position P held inside [lo, hi], and its fraction.
inline Tap TapAt(int64_t P, int32_t lo, int32_t hi) {
  int64_t i0 = P >> 16;
  const int32_t f = int32_t(P - i0 * 65536);
  int64_t i1 = i0 + 1;
  i0 = i0 < lo ? lo : i0 > hi ? hi : i0;
  i1 = i1 > hi ? hi : i1 < lo ? lo : i1;
  return {int32_t(i0), int32_t(i1), f};
}


// Four values set lane by lane (a vector load of values just stored one by one
// waits for the stores on many processors).
struct Lanes {
  int32x4_t v = vdupq_n_s32(0);
  void Set(int32_t l, int32_t value) {
    switch (l) {
      case 0: v = vsetq_lane_s32(value, v, 0); break;
      case 1: v = vsetq_lane_s32(value, v, 1); break;
      case 2: v = vsetq_lane_s32(value, v, 2); break;
      default: v = vsetq_lane_s32(value, v, 3); break;
    }
  }
};

// The four lanes' low bytes at out[0], out[apart], ...
inline void Put(int32x4_t v, int32_t apart, uint8_t* out) {
  out[0] = uint8_t(vgetq_lane_s32(v, 0));
  out[apart] = uint8_t(vgetq_lane_s32(v, 1));
  out[2 * apart] = uint8_t(vgetq_lane_s32(v, 2));
  out[3 * apart] = uint8_t(vgetq_lane_s32(v, 3));
}

inline int32_t Lerp1(int32_t a, int32_t b, int32_t f) { return uint8_t(((a << 16) + f * (b - a)) >> 16); }

}  // namespace

namespace {

// 16.16 source positions of a window's working pixels: along a working row (x)
// and down the working rows (y), by orientation.
struct WindowTaps {
  int32_t L, T, R, B, step, orientation;
  Tap Along(int32_t X) const {
    switch (orientation) {
      case 2: return TapAt(int64_t(B) * 65536 - int64_t(X) * step, T, B);
      case 3: return TapAt(int64_t(T) * 65536 + int64_t(X) * step, T, B);
      default: return TapAt(int64_t(L) * 65536 + int64_t(X) * step, L, R);
    }
  }
  Tap Down(int32_t Y) const {
    switch (orientation) {
      case 2: return TapAt(int64_t(L) * 65536 + int64_t(Y) * step, L, R);
      case 3: return TapAt(int64_t(R) * 65536 - int64_t(Y) * step, L, R);
      case 4: return TapAt(int64_t(B) * 65536 - int64_t(Y) * step, T, B);
      default: return TapAt(int64_t(T) * 65536 + int64_t(Y) * step, T, B);
    }
  }
};

// One working window. Upright and upside-down windows (orientations 1 and 4) take
// one source row pair per working row and a column pair per pixel; the turned ones
// (2 and 3) one column pair per working row and a row pair per pixel. The per-pixel
// taps are the same for every working row, so they are worked out once for a run
// of columns, which is then resampled down all the rows.
constexpr int32_t kRun = 256;

template <bool kRowsPerLane>
void ResampleRows(const VSVL_OFFSCREEN* img, uint32_t f, const int32_t* win, int32_t step, int32_t dw,
                  int32_t dh, int32_t orientation, uint8_t* dst, int32_t dst_step) {
  const bool grey = f == 0x701, row_only = f == 0x803 && (orientation == 1 || orientation == 3);
  const uint8_t* p0 = img->ppu8Plane[0];
  const uint8_t* p1 = img->ppu8Plane[1];
  const int64_t pitch0 = img->pi32Pitch[0], pitch1 = img->pi32Pitch[1];
  auto crow = [f](int32_t sy) { return f == 0x803 ? sy : sy >> 1; };
  const WindowTaps pos = {win[0], win[1], win[2], win[3], step, orientation};
  // Per pixel of a run: luma offsets of the two neighbours on the pixel's own axis
  // (columns, or rows times the pitch), the fraction, and the chroma offsets
  // (column bytes, or chroma rows times the pitch) with the chroma byte taken.
  int64_t o0[kRun], o1[kRun], q0[kRun], q1[kRun];
  int32_t frac[kRun], which[kRun];
  for (int32_t X0 = 0; X0 < dw; X0 += kRun) {
    const int32_t n = dw - X0 < kRun ? dw - X0 : kRun;
    for (int32_t i = 0; i < n; ++i) {
      const Tap t = pos.Along(X0 + i);
      const int32_t odd = (X0 + i) & 1;
      which[i] = f == 0x802 ? 1 - odd : odd;
      frac[i] = t.f;
      if (kRowsPerLane) {
        o0[i] = t.i0 * pitch0;
        o1[i] = t.i1 * pitch0;
        q0[i] = crow(t.i0) * pitch1 + which[i];
        q1[i] = (row_only ? crow(t.i0) : crow(t.i1)) * pitch1 + which[i];
      } else {
        o0[i] = t.i0;
        o1[i] = t.i1;
        q0[i] = (t.i0 & ~1) + which[i];
        q1[i] = (t.i1 & ~1) + which[i];
      }
    }
    for (int32_t Y = 0; Y < dh; ++Y) {
      uint8_t* out = dst + int64_t(Y) * dst_step;
      const Tap fixed = pos.Down(Y);
      // Luma samples at a + o, b + o and chroma samples at ca + q, cb + q; the
      // fraction shared by the run is fixed.f.
      const uint8_t *a, *b, *ca = nullptr, *cb = nullptr;
      if (kRowsPerLane) {
        a = p0 + fixed.i0;
        b = p0 + fixed.i1;
        if (!grey) {
          ca = p1 + (fixed.i0 & ~1);
          cb = p1 + (fixed.i1 & ~1);
        }
      } else {
        a = p0 + fixed.i0 * pitch0;
        b = p0 + fixed.i1 * pitch0;
        if (!grey) {
          ca = p1 + crow(fixed.i0) * pitch1;
          cb = row_only ? ca : p1 + crow(fixed.i1) * pitch1;
        }
      }
      const int32x4_t shared = vdupq_n_s32(fixed.f);
      int32_t i = 0;
      for (; i + kLanes <= n; i += kLanes) {
        Lanes a0, a1, b0, b1, c0, c1;
        for (int32_t l = 0; l < kLanes; ++l) {
          // Turned: a and b are the two columns, o the rows; upright: the other way.
          a0.Set(l, a[o0[i + l]]);
          a1.Set(l, kRowsPerLane ? b[o0[i + l]] : a[o1[i + l]]);
          b0.Set(l, kRowsPerLane ? a[o1[i + l]] : b[o0[i + l]]);
          b1.Set(l, b[o1[i + l]]);
          if (!grey) {
            c0.Set(l, ca[q0[i + l]]);
            c1.Set(l, cb[q1[i + l]]);
          }
        }
        const int32x4_t own = vld1q_s32(frac + i);
        const int32x4_t cf = kRowsPerLane ? shared : own, rf = kRowsPerLane ? own : shared;
        const int32x4_t up = Blend16(a0.v, a1.v, cf);
        const int32x4_t y = row_only ? up : Blend16(up, Blend16(b0.v, b1.v, cf), rf);
        const int32_t X = X0 + i;
        if (grey) {
          Put(y, 1, out + X);
          continue;
        }
        Put(y, 2, out + 2 * X);
        Put(Blend16(c0.v, c1.v, rf), 2, out + 2 * X + 1);
      }
      for (; i < n; ++i) {
        const int32_t cf = kRowsPerLane ? fixed.f : frac[i], rf = kRowsPerLane ? frac[i] : fixed.f;
        const int32_t s00 = a[o0[i]];
        const int32_t s01 = kRowsPerLane ? b[o0[i]] : a[o1[i]];
        const int32_t s10 = kRowsPerLane ? a[o1[i]] : b[o0[i]];
        const int32_t s11 = b[o1[i]];
        const int32_t up = Lerp1(s00, s01, cf);
        const int32_t y = row_only ? up : Lerp1(up, Lerp1(s10, s11, cf), rf);
        const int32_t X = X0 + i;
        if (grey) {
          out[X] = uint8_t(y);
          continue;
        }
        out[2 * X] = uint8_t(y);
        out[2 * X + 1] = uint8_t(Lerp1(ca[q0[i]], cb[q1[i]], rf));
      }
    }
  }
}

// An upright window of packed pixels of `bpp` bytes: the column taps of a run
// (byte offsets of the two neighbours, the fraction) worked out once, then
// row(out, a, b, row fraction, n, o0, o1, frac) for every working row, a and b its
// two source rows and out the run's first output pixel.
template <typename Row>
void UprightRuns(const VSVL_OFFSCREEN* img, const int32_t* win, int32_t step, int32_t dw, int32_t dh, int32_t bpp,
                 uint8_t* dst, int32_t dst_step, Row row) {
  const int32_t L = win[0], T = win[1], R = win[2], B = win[3];
  const uint8_t* p0 = img->ppu8Plane[0];
  const int64_t pitch0 = img->pi32Pitch[0];
  int64_t o0[kRun], o1[kRun];
  int32_t frac[kRun];
  for (int32_t X0 = 0; X0 < dw; X0 += kRun) {
    const int32_t n = dw - X0 < kRun ? dw - X0 : kRun;
    for (int32_t i = 0; i < n; ++i) {
      const Tap t = TapAt(int64_t(L) * 65536 + int64_t(X0 + i) * step, L, R);
      o0[i] = bpp * int64_t(t.i0);
      o1[i] = bpp * int64_t(t.i1);
      frac[i] = t.f;
    }
    for (int32_t Y = 0; Y < dh; ++Y) {
      const Tap r = TapAt(int64_t(T) * 65536 + int64_t(Y) * step, T, B);
      row(dst + int64_t(Y) * dst_step + bpp * int64_t(X0), p0 + r.i0 * pitch0, p0 + r.i1 * pitch0, r.f, n,
          o0, o1, frac);
    }
  }
}

// An upright BGR window: each of a pixel's three bytes blended from the same
// taps.
void ResampleBgrRows(const VSVL_OFFSCREEN* img, const int32_t* win, int32_t step, int32_t dw, int32_t dh,
                     uint8_t* dst, int32_t dst_step) {
  UprightRuns(img, win, step, dw, dh, 3, dst, dst_step,
              [](uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t row_f, int32_t n, const int64_t* o0,
                 const int64_t* o1, const int32_t* frac) {
                const int32x4_t rf = vdupq_n_s32(row_f);
                int32_t i = 0;
                for (; i + kLanes <= n; i += kLanes) {
                  const int32x4_t cf = vld1q_s32(frac + i);
                  for (int32_t k = 0; k < 3; ++k) {
                    Lanes a0, a1, b0, b1;
                    for (int32_t l = 0; l < kLanes; ++l) {
                      a0.Set(l, a[o0[i + l] + k]);
                      a1.Set(l, a[o1[i + l] + k]);
                      b0.Set(l, b[o0[i + l] + k]);
                      b1.Set(l, b[o1[i + l] + k]);
                    }
                    Put(Blend16(Blend16(a0.v, a1.v, cf), Blend16(b0.v, b1.v, cf), rf), 3, out + 3 * i + k);
                  }
                }
                for (; i < n; ++i)
                  for (int32_t k = 0; k < 3; ++k)
                    out[3 * i + k] = uint8_t(Lerp1(Lerp1(a[o0[i] + k], a[o1[i] + k], frac[i]),
                                                   Lerp1(b[o0[i] + k], b[o1[i] + k], frac[i]), row_f));
              });
}

// An upright 5-6-5 window (0x101): each pixel's three channels widened to bytes,
// blended from the same taps and packed again.
void Resample565Rows(const VSVL_OFFSCREEN* img, const int32_t* win, int32_t step, int32_t dw, int32_t dh,
                     uint8_t* dst, int32_t dst_step) {
  UprightRuns(img, win, step, dw, dh, 2, dst, dst_step,
              [](uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t row_f, int32_t n, const int64_t* o0,
                 const int64_t* o1, const int32_t* frac) {
                auto px = [](const uint8_t* at) { return int32_t(at[0] | (at[1] << 8)); };
                const int32x4_t rf = vdupq_n_s32(row_f);
                const int32x4_t lo_mask = vdupq_n_s32(0xFF), mid_mask = vdupq_n_s32(0xFC),
                                hi_mask = vdupq_n_s32(0xF8);
                int32_t i = 0;
                for (; i + kLanes <= n; i += kLanes) {
                  const int32x4_t cf = vld1q_s32(frac + i);
                  Lanes a0, a1, b0, b1;
                  for (int32_t l = 0; l < kLanes; ++l) {
                    a0.Set(l, px(a + o0[i + l]));
                    a1.Set(l, px(a + o1[i + l]));
                    b0.Set(l, px(b + o0[i + l]));
                    b1.Set(l, px(b + o1[i + l]));
                  }
                  // The channel of the four corner pixels selected by shift and mask, blended.
                  auto blend = [&](int32x4_t mask, auto pick) {
                    return Blend16(Blend16(vandq_s32(pick(a0.v), mask), vandq_s32(pick(a1.v), mask), cf),
                                   Blend16(vandq_s32(pick(b0.v), mask), vandq_s32(pick(b1.v), mask), cf), rf);
                  };
                  const int32x4_t vl = blend(lo_mask, [](int32x4_t v) { return vshlq_n_s32(v, 3); });
                  const int32x4_t vm = blend(mid_mask, [](int32x4_t v) { return vshrq_n_s32(v, 3); });
                  const int32x4_t vh = blend(hi_mask, [](int32x4_t v) { return vshrq_n_s32(v, 8); });
                  const int32x4_t q = vaddq_s32(vaddq_s32(vandq_s32(vshlq_n_s32(vl, 8), vdupq_n_s32(0xF800)),
                                                          vandq_s32(vshlq_n_s32(vm, 3), vdupq_n_s32(0x7E0))),
                                                vshrq_n_s32(vh, 3));
                  Put(q, 2, out + 2 * i);
                  Put(vshrq_n_s32(q, 8), 2, out + 2 * i + 1);
                }
                for (; i < n; ++i) {
                  const int32_t p[4] = {px(a + o0[i]), px(a + o1[i]), px(b + o0[i]), px(b + o1[i])};
                  // Each channel of the four corners widened to a byte, blended.
                  auto blend = [&](int32_t shift_left, int32_t shift_right, int32_t mask) {
                    int32_t c[4];
                    for (int32_t k = 0; k < 4; ++k) c[k] = ((p[k] << shift_left) >> shift_right) & mask;
                    return Lerp1(Lerp1(c[0], c[1], frac[i]), Lerp1(c[2], c[3], frac[i]), row_f);
                  };
                  const int32_t vl = blend(3, 0, 0xFF), vm = blend(0, 3, 0xFC), vh = blend(0, 8, 0xF8);
                  const int32_t q = ((vl << 8) & 0xF800) + ((vm << 3) & 0x7E0) + (vh >> 3);
                  out[2 * i] = uint8_t(q);
                  out[2 * i + 1] = uint8_t(q >> 8);
                }
              });
}

// A YUYV window (0x501 to 0x504) in any orientation: luma and chroma both blended
// from the two source rows, the chroma byte of the group the tap falls in, by
// the working pixel's parity. The taps along a run are worked out once for all
// rows, as above.
template <bool kRowsPerLane>
void ResampleYuyvRows(const VSVL_OFFSCREEN* img, uint32_t f, const int32_t* win, int32_t step, int32_t dw,
                      int32_t dh, int32_t orientation, uint8_t* dst, int32_t dst_step) {
  const bool yfirst = f == 0x501 || f == 0x502;
  const int32_t yb = yfirst ? 0 : 1;
  auto cbyte = [&](int32_t X) {
    const int32_t odd = X & 1;
    if (f == 0x502) return odd ? 1 : 3;
    return yfirst ? (odd ? 3 : 1) : (odd ? 2 : 0);
  };
  const uint8_t* p0 = img->ppu8Plane[0];
  const int64_t pitch0 = img->pi32Pitch[0];
  const WindowTaps pos = {win[0], win[1], win[2], win[3], step, orientation};
  // Per pixel of a run: upright, the luma and chroma byte offsets of the two
  // columns; turned, the offsets of the two rows and the chroma byte.
  int64_t o0[kRun], o1[kRun], g0[kRun], g1[kRun];
  int32_t frac[kRun], cb[kRun];
  for (int32_t X0 = 0; X0 < dw; X0 += kRun) {
    const int32_t n = dw - X0 < kRun ? dw - X0 : kRun;
    for (int32_t i = 0; i < n; ++i) {
      const Tap t = pos.Along(X0 + i);
      frac[i] = t.f;
      cb[i] = cbyte(X0 + i);
      if (kRowsPerLane) {
        o0[i] = t.i0 * pitch0;
        o1[i] = t.i1 * pitch0;
      } else {
        o0[i] = 2 * int64_t(t.i0) + yb;
        o1[i] = 2 * int64_t(t.i1) + yb;
        g0[i] = 4 * int64_t(t.i0 >> 1) + cb[i];
        g1[i] = 4 * int64_t(t.i1 >> 1) + cb[i];
      }
    }
    for (int32_t Y = 0; Y < dh; ++Y) {
      uint8_t* out = dst + int64_t(Y) * dst_step + 2 * int64_t(X0);
      const Tap fixed = pos.Down(Y);
      // The samples of pixel i: luma at (ra, y0), (ra, y1), (rb, y0), (rb, y1) and
      // chroma likewise at c0, c1.
      struct Where {
        const uint8_t *ra, *rb;
        int64_t y0, y1, c0, c1;
      };
      auto where = [&](int32_t i) {
        if (kRowsPerLane)
          return Where{p0 + o0[i], p0 + o1[i], 2 * int64_t(fixed.i0) + yb, 2 * int64_t(fixed.i1) + yb,
                       4 * int64_t(fixed.i0 >> 1) + cb[i], 4 * int64_t(fixed.i1 >> 1) + cb[i]};
        return Where{p0 + fixed.i0 * pitch0, p0 + fixed.i1 * pitch0, o0[i], o1[i], g0[i], g1[i]};
      };
      auto pixel = [&](int32_t i, int32_t* smp) {
        const Where w = where(i);
        smp[0] = w.ra[w.y0], smp[1] = w.ra[w.y1], smp[2] = w.rb[w.y0], smp[3] = w.rb[w.y1];
        smp[4] = w.ra[w.c0], smp[5] = w.ra[w.c1], smp[6] = w.rb[w.c0], smp[7] = w.rb[w.c1];
      };
      const int32x4_t shared = vdupq_n_s32(fixed.f);
      int32_t i = 0;
      for (; i + kLanes <= n; i += kLanes) {
        const Where w[4] = {where(i), where(i + 1), where(i + 2), where(i + 3)};
        // Sample (row, offset) of every lane into its lane.
#define MCV_GATHER(row, off)                                        \
  vsetq_lane_s32(w[3].row[w[3].off],                                \
                 vsetq_lane_s32(w[2].row[w[2].off],                 \
                                vsetq_lane_s32(w[1].row[w[1].off], vdupq_n_s32(w[0].row[w[0].off]), 1), 2), 3)
        const int32x4_t own = vld1q_s32(frac + i);
        const int32x4_t cf = kRowsPerLane ? shared : own, rf = kRowsPerLane ? own : shared;
        const int32x4_t y = Blend16(Blend16(MCV_GATHER(ra, y0), MCV_GATHER(ra, y1), cf),
                                    Blend16(MCV_GATHER(rb, y0), MCV_GATHER(rb, y1), cf), rf);
        const int32x4_t ch = Blend16(Blend16(MCV_GATHER(ra, c0), MCV_GATHER(ra, c1), cf),
                                     Blend16(MCV_GATHER(rb, c0), MCV_GATHER(rb, c1), cf), rf);
#undef MCV_GATHER
        Put(y, 2, out + 2 * i + (yfirst ? 0 : 1));
        Put(ch, 2, out + 2 * i + (yfirst ? 1 : 0));
      }
      for (; i < n; ++i) {
        int32_t smp[8];
        pixel(i, smp);
        const int32_t cf = kRowsPerLane ? fixed.f : frac[i], rf = kRowsPerLane ? frac[i] : fixed.f;
        out[2 * i + (yfirst ? 0 : 1)] = uint8_t(Lerp1(Lerp1(smp[0], smp[1], cf), Lerp1(smp[2], smp[3], cf), rf));
        out[2 * i + (yfirst ? 1 : 0)] = uint8_t(Lerp1(Lerp1(smp[4], smp[5], cf), Lerp1(smp[6], smp[7], cf), rf));
      }
    }
  }
}

}  // namespace

void ResampleBgr(const VSVL_OFFSCREEN* img, const int32_t* win, int32_t step, int32_t dw, int32_t dh, uint8_t* dst,
                 int32_t dst_step) {
  ResampleBgrRows(img, win, step, dw, dh, dst, dst_step);
}

void Resample565(const VSVL_OFFSCREEN* img, const int32_t* win, int32_t step, int32_t dw, int32_t dh, uint8_t* dst,
                 int32_t dst_step) {
  Resample565Rows(img, win, step, dw, dh, dst, dst_step);
}

void ResampleYuyv(const VSVL_OFFSCREEN* img, uint32_t f, const int32_t* win, int32_t step, int32_t dw, int32_t dh,
                  int32_t orientation, uint8_t* dst, int32_t dst_step) {
  if (orientation == 2 || orientation == 3) {
    ResampleYuyvRows<true>(img, f, win, step, dw, dh, orientation, dst, dst_step);
  } else {
    ResampleYuyvRows<false>(img, f, win, step, dw, dh, orientation, dst, dst_step);
  }
}

void ResampleGreySemiPlanar(const VSVL_OFFSCREEN* img, uint32_t f, const int32_t* win, int32_t step, int32_t dw,
                            int32_t dh, int32_t orientation, uint8_t* dst, int32_t dst_step) {
  if (orientation == 2 || orientation == 3) {
    ResampleRows<true>(img, f, win, step, dw, dh, orientation, dst, dst_step);
  } else {
    ResampleRows<false>(img, f, win, step, dw, dh, orientation, dst, dst_step);
  }
}

}  // namespace vmfb_neon
