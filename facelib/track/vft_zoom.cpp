// Per-format nearest-neighbour zooms into planar YUV 4:2:0. Destination index
// k reads source index (512 + k * step) >> 10; positions advance by addition.
#include "vft_zoom.h"

namespace {

// Channels are signed 32-bit so that the differences c.b - y and c.r - y in the chroma formulas
// can go negative and be multiplied by their weights without overflow.
struct Rgb {
  int32_t r, g, b;
};

// Source pixel readers of the RGB layouts; 16-bit channels are widened without
// replicating bits.
struct ReadRGB24 {
  static constexpr int kBytes = 3;
  static Rgb At(const uint8_t* p) { return {p[0], p[1], p[2]}; }
};
struct ReadBGR24 {
  static constexpr int kBytes = 3;
  static Rgb At(const uint8_t* p) { return {p[2], p[1], p[0]}; }
};
// The fourth byte of a pixel is never read; it only widens kBytes, the distance from one pixel to
// the next.
struct ReadBGRA32 {
  static constexpr int kBytes = 4;
  static Rgb At(const uint8_t* p) { return {p[2], p[1], p[0]}; }
};
// The word is put together byte by byte, so p needs no alignment and the host's byte order does
// not matter. White stops short of 255: 0xFFFF gives (248, 252, 248), whose luma is 256356 >> 10 =
// 250.
struct ReadR5G6B5 {
  static constexpr int kBytes = 2;
  static Rgb At(const uint8_t* p) {
    const uint32_t w = (uint32_t)p[0] | (uint32_t)p[1] << 8;
    return {(int32_t)((w >> 11) << 3), (int32_t)(((w >> 5) & 63) << 2), (int32_t)((w & 31) << 3)};
  }
};
struct ReadB5G6R5 {
  static constexpr int kBytes = 2;
  static Rgb At(const uint8_t* p) {
    const uint32_t w = (uint32_t)p[0] | (uint32_t)p[1] << 8;
    return {(int32_t)((w & 31) << 3), (int32_t)(((w >> 5) & 63) << 2), (int32_t)((w >> 11) << 3)};
  }
};

// Chroma of the 24/32-bit layouts.
struct Chroma24 {
  // 131072 is 128 << 10. Added before the shift, it centres the result on 128 and keeps the sum
  // positive for 8-bit channels, so the byte cast loses nothing. Pure blue (0, 0, 255) has y = 29,
  // hence U = (226 * 578 + 131072) >> 10 = 255 and V = (-29 * 730 + 131072) >> 10 = 107.
  static void Of(Rgb c, int32_t y, uint8_t* u, uint8_t* v) {
    *u = (uint8_t)(((c.b - y) * 578 + 131072) >> 10);
    *v = (uint8_t)(((c.r - y) * 730 + 131072) >> 10);
  }
};
struct ChromaR5G6B5 {
  // 289 with a shift of 9 is the same ratio as 578 with a shift of 10. Adding 128 after an
  // arithmetic right shift gives the same bytes as Chroma24: a difference of -2 becomes -578 >> 9
  // = -2, so U is 126 either way.
  static void Of(Rgb c, int32_t y, uint8_t* u, uint8_t* v) {
    *u = (uint8_t)((((c.b - y) * 289) >> 9) + 128);
    *v = (uint8_t)((((c.r - y) * 730) >> 10) + 128);
  }
};
struct ChromaB5G6R5 {
  // Works from the channels alone; the unnamed luma parameter is there so that the call in ZoomRgb
  // fits this type too. The rounding differs from ChromaR5G6B5: white (248, 252, 248) gives U, V =
  // 127, 126 here but 126, 126 there.
  static void Of(Rgb c, int32_t, uint8_t* u, uint8_t* v) {
    *u = (uint8_t)((-172 * c.r - 338 * c.g + 512 * c.b + 131072) >> 10);
    *v = (uint8_t)((512 * c.r - 428 * c.g - 82 * c.b + 131072) >> 10);
  }
};

// The three weights add up to 1024, so a grey pixel keeps its value and 8-bit channels give a luma
// of 0 to 255 that fits the byte casts below.
inline int32_t Luma(Rgb c) { return vftLuma(c.r, c.g, c.b); }

// One RGB zoom. Chroma rows are the odd destination rows (chroma_on_even
// false) or the even ones; chroma sample k comes from the pixel of luma 2k + 1.
template <class Read, class Chroma>
void ZoomRgb(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t chroma_stride, int32_t src_stride,
             uint32_t step, int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h,
             bool chroma_on_even) {
  // Source row position in Q10, starting half a row in. With step 1536 the rows read are 0, 2, 3,
  // 5. Nothing is clamped here, so the caller has to pick step, w and h such that the last
  // position still lies inside the source.
  uint32_t ay = 512;
  for (int32_t i = 0; i < h; i++, ay += step) {
    // The cast comes before the multiplication: uint32_t times int32_t would be unsigned, and a
    // negative stride would turn into a huge offset.
    const uint8_t* row = src + (ptrdiff_t)(ay >> 10) * src_stride;
    uint8_t* out = dst + (ptrdiff_t)i * dst_stride;
    // Both cases store chroma at row i >> 1, but they fill a different number of rows when h is
    // odd. For h = 5 the odd rows 1 and 3 fill two chroma rows, while the even rows 0, 2 and 4
    // fill three, so the planes need (h + 1) / 2 rows in the even case.
    const bool chroma = ((i & 1) == 0) == chroma_on_even;
    uint32_t ax = 512;
    if (!chroma) {
      for (int32_t x = 0; x < w; x++, ax += step) out[x] = (uint8_t)Luma(Read::At(row + Read::kBytes * (ax >> 10)));
      continue;
    }
    uint8_t* urow = u + (ptrdiff_t)(i >> 1) * chroma_stride;
    uint8_t* vrow = v + (ptrdiff_t)(i >> 1) * chroma_stride;
    for (int32_t k = 0; k < w / 2; k++) {
      out[2 * k] = (uint8_t)Luma(Read::At(row + Read::kBytes * (ax >> 10)));
      ax += step;
      // The second pixel of the pair supplies U and V unaveraged. Its luma is kept in y because
      // the difference-based chroma formulas need the same truncated value that is stored.
      const Rgb c = Read::At(row + Read::kBytes * (ax >> 10));
      ax += step;
      const int32_t y = Luma(c);
      out[2 * k + 1] = (uint8_t)y;
      Chroma::Of(c, y, urow + k, vrow + k);
    }
  }
}

// Packed U Y0 V Y1 pixel pairs; invert gives the byte-inverted layout.
void ZoomUyvy(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t src_stride, uint32_t step,
              int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h, bool invert) {
  // XOR with 255 turns a byte b into 255 - b and XOR with 0 leaves it alone, so one loop serves
  // both layouts.
  const uint8_t flip = invert ? 255 : 0;
  const int32_t cs = dst_stride >> 1;
  uint32_t ay = 512;
  for (int32_t i = 0; i < h; i++, ay += step) {
    const uint8_t* row = src + (ptrdiff_t)(ay >> 10) * src_stride;
    uint8_t* out = dst + (ptrdiff_t)i * dst_stride;
    uint32_t ax = 512;
    if ((i & 1) == 0) {
      for (int32_t x = 0; x < w; x++, ax += step) out[x] = row[2 * (ax >> 10) + 1] ^ flip;
      continue;
    }
    for (int32_t k = 0; k < w / 2; k++) {
      out[2 * k] = row[2 * (ax >> 10) + 1] ^ flip;
      ax += step;
      out[2 * k + 1] = row[2 * (ax >> 10) + 1] ^ flip;
      ax += step;
    }
    uint8_t* urow = u + (ptrdiff_t)(i >> 1) * cs;
    uint8_t* vrow = v + (ptrdiff_t)(i >> 1) * cs;
    // Chroma steps over whole 4-byte pairs: ag advances by one step per sample and ag >> 10 is a
    // pair index, not a pixel index. With step 1536, sample 1 reads pair 2, whereas ZoomYUV_YUV422
    // finds pair 1 for the same sample.
    uint32_t ag = 512;
    for (int32_t m = 0; m < w / 2; m++, ag += step) {
      const uint8_t* g = row + 4 * (ag >> 10);
      urow[m] = g[0] ^ flip;
      vrow[m] = g[2] ^ flip;
    }
  }
}

// Luma plus chroma at a source row chosen by row_of(j); the pair layouts give
// the U and V byte of a chroma pair.
// su_stride and sv_stride: each source plane's own row stride (the same for the pair
// layouts).
template <int kPairBytes, int kU, int kV>
void ZoomChroma(uint8_t* u, uint8_t* v, uint32_t step, int32_t dst_stride, const uint8_t* su,
                const uint8_t* sv, int32_t cw, int32_t ch, int32_t su_stride, int32_t sv_stride,
                int row_kind) {
  for (int32_t j = 0; j < ch; j++) {
    uint32_t r;
    // The extra bit in >> 11 matches a step that is twice the luma step. At 1:1 (step 2048)
    // destination row 3 reads source row 3 for kind 0, row 7 for kind 1 and row 6 for any other
    // kind; the last two suit sources with one chroma row per luma row.
    if (row_kind == 0) r = (512 + (uint32_t)j * step) >> 11;
    else if (row_kind == 1) r = (512 + (uint32_t)(2 * j + 1) * step) >> 11;
    else r = (512 + (uint32_t)(2 * j) * step) >> 11;
    const uint8_t* ru = su + (ptrdiff_t)r * su_stride;
    const uint8_t* rv = sv + (ptrdiff_t)r * sv_stride;
    uint8_t* du = u + (ptrdiff_t)j * dst_stride;
    uint8_t* dv = v + (ptrdiff_t)j * dst_stride;
    uint32_t ax = 512;
    for (int32_t k = 0; k < cw; k++, ax += step) {
      // Column of a chroma sample, not of a byte; kPairBytes scales it afterwards. At step 2048
      // column k reads sample k.
      const uint32_t c = ax >> 11;
      du[k] = ru[kPairBytes * c + kU];
      dv[k] = rv[kPairBytes * c + kV];
    }
  }
}

}  // namespace

extern "C" {

void ZoomYUV_R8G8B8(uint8_t* dst, VfImage* u, VfImage* v, int32_t src_stride, uint32_t step,
                    int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h) {
  ZoomRgb<ReadRGB24, Chroma24>(dst, u->imageData, v->imageData, u->widthStep, src_stride, step,
                               dst_stride, src, w, h, false);
}
void ZoomYUV_B8G8R8(uint8_t* dst, VfImage* u, VfImage* v, int32_t src_stride, uint32_t step,
                    int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h) {
  ZoomRgb<ReadBGR24, Chroma24>(dst, u->imageData, v->imageData, u->widthStep, src_stride, step,
                               dst_stride, src, w, h, false);
}
void ZoomYUV_B8G8R8A8(uint8_t* dst, VfImage* u, VfImage* v, int32_t src_stride, uint32_t step,
                      int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h) {
  ZoomRgb<ReadBGRA32, Chroma24>(dst, u->imageData, v->imageData, u->widthStep, src_stride, step,
                                dst_stride, src, w, h, false);
}
void ZoomYUV_R8G8B8_still(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t cs, int32_t src_stride,
                          uint32_t step, int32_t dst_stride, const uint8_t* src, int32_t w,
                          int32_t h) {
  ZoomRgb<ReadRGB24, Chroma24>(dst, u, v, cs, src_stride, step, dst_stride, src, w, h, false);
}
void ZoomYUV_B8G8R8_still(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t cs, int32_t src_stride,
                          uint32_t step, int32_t dst_stride, const uint8_t* src, int32_t w,
                          int32_t h) {
  ZoomRgb<ReadBGR24, Chroma24>(dst, u, v, cs, src_stride, step, dst_stride, src, w, h, false);
}
void ZoomYUV_B8G8R8A8_still(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t cs, int32_t src_stride,
                            uint32_t step, int32_t dst_stride, const uint8_t* src, int32_t w,
                            int32_t h) {
  ZoomRgb<ReadBGRA32, Chroma24>(dst, u, v, cs, src_stride, step, dst_stride, src, w, h, false);
}

// The 16-bit layouts take their chroma from even destination rows, unlike the 24/32-bit ones
// above, hence the final true.
void ZoomR5G6B5_YUV(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                    int32_t cs, const uint8_t* src, int32_t w, int32_t h, uint8_t* u, uint8_t* v) {
  ZoomRgb<ReadR5G6B5, ChromaR5G6B5>(dst, u, v, cs, src_stride, step, dst_stride, src, w, h, true);
}
void vftZoom16Inline(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                     int32_t cs, const uint8_t* src, int32_t w, int32_t h, uint8_t* u, uint8_t* v,
                     int32_t blue_in_top_bits) {
  // Only the reader follows the bit order. Blue-in-top words therefore give slightly different
  // chroma here than in ZoomB5G6R5_YUV, and the two are not interchangeable where exact bytes
  // matter.
  if (blue_in_top_bits)
    ZoomRgb<ReadB5G6R5, ChromaR5G6B5>(dst, u, v, cs, src_stride, step, dst_stride, src, w, h, true);
  else
    ZoomRgb<ReadR5G6B5, ChromaR5G6B5>(dst, u, v, cs, src_stride, step, dst_stride, src, w, h, true);
}
void ZoomB5G6R5_YUV(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                    int32_t cs, const uint8_t* src, int32_t w, int32_t h, uint8_t* u, uint8_t* v) {
  ZoomRgb<ReadB5G6R5, ChromaB5G6R5>(dst, u, v, cs, src_stride, step, dst_stride, src, w, h, true);
}

void ZoomYUV_YUV422(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t src_stride, uint32_t step,
                    int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h) {
  const int32_t cs = dst_stride >> 1;
  uint32_t ay = 512;
  for (int32_t i = 0; i < h; i++, ay += step) {
    const uint8_t* row = src + (ptrdiff_t)(ay >> 10) * src_stride;
    uint8_t* out = dst + (ptrdiff_t)i * dst_stride;
    uint32_t ax = 512;
    for (int32_t x = 0; x < w; x++, ax += step) out[x] = row[2 * (ax >> 10)];
    // Luma is done for this row; only odd rows go on to chroma, so rows 1, 3, 5 fill chroma rows
    // 0, 1, 2.
    if ((i & 1) == 0) continue;
    uint8_t* urow = u + (ptrdiff_t)(i >> 1) * cs;
    uint8_t* vrow = v + (ptrdiff_t)(i >> 1) * cs;
    uint32_t aq = 512;
    for (int32_t m = 0; m < w / 2; m++, aq += 2 * step) {
      // aq >> 10 is the source pixel that luma column 2m reads, and halving it gives the pair
      // holding that pixel. With step 1536, m = 1 gives pixel 3, pair 1, whose U and V are bytes 5
      // and 7 of the row.
      const uint8_t* g = row + 4 * ((aq >> 10) >> 1);
      urow[m] = g[1];
      vrow[m] = g[3];
    }
  }
}
void ZoomYUV_UYV422(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t src_stride, uint32_t step,
                    int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h) {
  ZoomUyvy(dst, u, v, src_stride, step, dst_stride, src, w, h, false);
}
// The alias attribute takes a linker symbol defined in this same source file; the plain name works
// because extern "C" leaves it unmangled. Being the same code, this entry writes U and V from the
// source as well.
void ZoomYUV_MONOUYV422(uint8_t*, uint8_t*, uint8_t*, int32_t, uint32_t, int32_t, const uint8_t*,
                        int32_t, int32_t) __attribute__((alias("ZoomYUV_UYV422")));
void ZoomYUV_NEGUYV422(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t src_stride, uint32_t step,
                       int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h) {
  ZoomUyvy(dst, u, v, src_stride, step, dst_stride, src, w, h, true);
}

void ZoomYUV420Y(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                 const uint8_t* src, int32_t w, int32_t h) {
  uint32_t ay = 512;
  for (int32_t i = 0; i < h; i++, ay += step) {
    const uint8_t* row = src + (ptrdiff_t)(ay >> 10) * src_stride;
    uint8_t* out = dst + (ptrdiff_t)i * dst_stride;
    uint32_t ax = 512;
    for (int32_t x = 0; x < w; x++, ax += step) out[x] = row[ax >> 10];
  }
}
// The planar and semi-planar codes share one luma kernel.
#define VFT_SAME_KERNEL(name, target)                                                         \
  void name(uint8_t*, int32_t, uint32_t, int32_t, const uint8_t*, int32_t, int32_t)         \
      __attribute__((alias(#target)));
VFT_SAME_KERNEL(ZoomYUV422HY, ZoomYUV420Y)
VFT_SAME_KERNEL(ZoomLPYIUV420Y, ZoomYUV420Y)
VFT_SAME_KERNEL(ZoomLPYUV420Y, ZoomYUV420Y)
VFT_SAME_KERNEL(ZoomLPYIUV422Y, ZoomYUV420Y)
#undef VFT_SAME_KERNEL

void vftZoomPlanarUV(uint8_t* u, uint8_t* v, uint32_t step, int32_t ds, const uint8_t* su,
                     int32_t su_stride, const uint8_t* sv, int32_t sv_stride, int32_t cw, int32_t ch,
                     int32_t full_rows) {
  // Each plane holds one component, so a sample is one byte wide and both offsets are 0.
  ZoomChroma<1, 0, 0>(u, v, step, ds, su, sv, cw, ch, su_stride, sv_stride, full_rows ? 1 : 0);
}
void ZoomYUV420UV(uint8_t* u, uint8_t* v, uint32_t step, int32_t ds, const uint8_t* su,
                  const uint8_t* sv, int32_t cw, int32_t ch, int32_t ss) {
  vftZoomPlanarUV(u, v, step, ds, su, ss, sv, ss, cw, ch, 0);
}
void ZoomYUV422HUV(uint8_t* u, uint8_t* v, uint32_t step, int32_t ds, const uint8_t* su,
                   const uint8_t* sv, int32_t cw, int32_t ch, int32_t ss) {
  vftZoomPlanarUV(u, v, step, ds, su, ss, sv, ss, cw, ch, 1);
}
void ZoomLPYIUV420UV(uint8_t* u, uint8_t* v, uint32_t step, int32_t ds, const uint8_t* s,
                     int32_t cw, int32_t ch, int32_t ss) {
  // Both source pointers are the one interleaved plane; the offsets 0 and 1 pick U first, then V.
  // ZoomLPYUV420UV swaps them for V first.
  ZoomChroma<2, 0, 1>(u, v, step, ds, s, s, cw, ch, ss, ss, 0);
}
void ZoomLPYUV420UV(uint8_t* u, uint8_t* v, uint32_t step, int32_t ds, const uint8_t* s,
                    int32_t cw, int32_t ch, int32_t ss) {
  ZoomChroma<2, 1, 0>(u, v, step, ds, s, s, cw, ch, ss, ss, 0);
}
void ZoomLPYIUV422UV(uint8_t* u, uint8_t* v, uint32_t step, int32_t ds, const uint8_t* s,
                     int32_t cw, int32_t ch, int32_t ss) {
  // Kind 2 takes the even source row 2j at 1:1, while the planar 4:2:2 entry takes the odd row 2j
  // + 1.
  ZoomChroma<2, 0, 1>(u, v, step, ds, s, s, cw, ch, ss, ss, 2);
}

}  // extern "C"
