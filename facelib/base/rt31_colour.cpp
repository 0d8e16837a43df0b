/*
 * Converts images and single values between BGR, RGB, RGB565 and several YUV layouts, and derives
 * hue values from YUV. The image routines walk rows by pitch, many through shared loops that take
 * a byte layout or a chroma callback, while Analyse and YuvToRgb supply the pixel arithmetic.
 * RT31ImgFmtTrans selects a routine for two format codes from a constant table and hands it
 * buffers or planes. Layouts with shared chroma convert whole pixel groups only and leave the
 * remainder of the destination untouched.
 */
#include "rt31_colour.h"

#include <array>

#include "rt31_colour_neon.h"
#include "rt31_colour_pixel.h"
#include "rt31_format.h"
#include "rt31_kernel_mode.h"

namespace {

using rt31_pixel::Clamp255;
// Keeps the low eight bits and does not clamp, so 256 would become 0; the value has to be in range
// beforehand.
inline uint8_t U8(int32_t v) { return static_cast<uint8_t>(v); }

using rt31_pixel::Analyse;
using rt31_pixel::Analysed;
using rt31_pixel::Rgb;
using rt31_pixel::YuvToRgb;

// From BGR bytes in memory order.
Analysed AnalyseBgr(const uint8_t* p) { return Analyse(p[2], p[1], p[0]); }

using rt31_pixel::PixelChroma;
// Averages the chroma of two pixels from their unrounded values. The sum of two Q15 numbers
// shifted by 16 is their mean, 32768 rounds it and 128 recentres it: two values of 327680 (10.0)
// give 10 + 128 = 138.
int32_t PairQ15(int32_t q0, int32_t q1) { return Clamp255(((q0 + q1 + 32768) >> 16) + 128); }
// The mean of four needs two more bits than Q15, hence the shift by 17 and 65536 as the rounding
// half.
int32_t QuadQ15(int32_t a, int32_t b, int32_t c, int32_t d) {
  return Clamp255(((a + b + c + d + 65536) >> 17) + 128);
}

// Y, U and V arrive by value, so d may cover the bytes they were read from.
void StoreBgr(uint8_t* d, int32_t Y, int32_t U, int32_t V) {
  const Rgb c = YuvToRgb(Y, U, V);
  d[0] = U8(c.b);
  d[1] = U8(c.g);
  d[2] = U8(c.r);
}

template <typename T>
T* Row(T* base, int32_t pitch, int32_t y) {
  // The product is formed in pointer width, so on 64-bit targets a large pitch times y does not
  // overflow 32 bits. A negative pitch steps backwards through memory.
  return base + static_cast<intptr_t>(pitch) * y;
}

// Byte offsets of Y0, U, Y1, V within a packed 4:2:2 pixel pair.
struct PairLayout {
  int y0, u, y1, v;
};
// The offsets in a layout must be 0 to 3, each once; a repeated one would leave a byte of the pair
// unwritten.
constexpr PairLayout kYuyv{0, 1, 2, 3};
constexpr PairLayout kUyvy{1, 0, 3, 2};
constexpr PairLayout kYyuv{0, 2, 1, 3};
constexpr PairLayout kY1vy0u{2, 3, 0, 1};

// Six source bytes become four, and both pixels are analysed before anything is stored. Output
// therefore stays behind the input, and source and destination may be the same buffer if the
// destination pitch is not larger than the source pitch.
void BgrToPacked422(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t w,
                    int32_t h, PairLayout l) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(src, sp, y);
    uint8_t* d = Row(dst, dp, y);
    // An odd last pixel has no partner to share chroma with and is skipped: width 13 converts 12
    // pixels.
    for (int32_t x = 0; x + 1 < w; x += 2, s += 6, d += 4) {
      const Analysed a = AnalyseBgr(s), b = AnalyseBgr(s + 3);
      d[l.y0] = U8(a.y);
      d[l.y1] = U8(b.y);
      // Each pixel's chroma is rounded first and the mean of the two is then rounded up at a half:
      // 100 and 101 give 101.
      d[l.u] = U8((PixelChroma(a.qu) + PixelChroma(b.qu) + 1) >> 1);
      d[l.v] = U8((PixelChroma(a.qv) + PixelChroma(b.qv) + 1) >> 1);
    }
  }
}

// Runs from the last row and last pair to the first because four bytes grow to six. In a shared
// buffer whose destination pitch is at least the source pitch, a forward walk would overwrite
// pairs not yet read.
void Packed422ToBgr(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t w,
                    int32_t h, PairLayout l) {
  const int32_t pairs = w / 2;
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* s = Row(src, sp, y);
    uint8_t* d = Row(dst, dp, y);
    for (int32_t p = pairs - 1; p >= 0; --p) {
      const uint8_t* q = s + 4 * p;
      // All four bytes are fetched before the first store, since at p = 0 the six output bytes can
      // lie over this very pair.
      const int32_t Y0 = q[l.y0], Y1 = q[l.y1], U = q[l.u], V = q[l.v];
      StoreBgr(d + 6 * p + 3, Y1, U, V);
      StoreBgr(d + 6 * p, Y0, U, V);
    }
  }
}

// 2x2 blocks of a BGR image: luma of the four pixels into plane 0 and the chroma
// pair into `store`.
template <typename Store>
void BgrToYuv420(const uint8_t* src, int32_t sp, uint8_t* yPlane, int32_t yp, int32_t w,
                 int32_t h, Store store) {
  // A block needs two full rows and two full columns; in a 5 by 5 image row 4 and column 4 are not
  // converted.
  for (int32_t y = 0; y + 1 < h; y += 2) {
    const uint8_t* s0 = Row(src, sp, y);
    const uint8_t* s1 = Row(src, sp, y + 1);
    uint8_t* d0 = Row(yPlane, yp, y);
    uint8_t* d1 = Row(yPlane, yp, y + 1);
    for (int32_t x = 0; x + 1 < w; x += 2) {
      const Analysed a = AnalyseBgr(s0 + 3 * x), b = AnalyseBgr(s0 + 3 * x + 3);
      const Analysed c = AnalyseBgr(s1 + 3 * x), e = AnalyseBgr(s1 + 3 * x + 3);
      d0[x] = U8(a.y);
      d0[x + 1] = U8(b.y);
      d1[x] = U8(c.y);
      d1[x + 1] = U8(e.y);
      // The callback gets the chroma row and column and the four unrounded results, so it decides
      // both placement and rounding. The block at x = 6, y = 4 is reported as row 2, column 3.
      store(y / 2, x / 2, a, b, c, e);
    }
  }
}

template <typename Load>
void Yuv420ToBgr(const uint8_t* yPlane, int32_t yp, uint8_t* dst, int32_t dp, int32_t w,
                 int32_t h, Load chroma) {
  // The counterpart of BgrToYuv420, with the same limit to whole 2x2 blocks. Output is written to
  // two rows at once, so it must not overlap luma or chroma still to be read.
  for (int32_t y = 0; y + 1 < h; y += 2) {
    const uint8_t* s0 = Row(yPlane, yp, y);
    const uint8_t* s1 = Row(yPlane, yp, y + 1);
    uint8_t* d0 = Row(dst, dp, y);
    uint8_t* d1 = Row(dst, dp, y + 1);
    for (int32_t x = 0; x + 1 < w; x += 2) {
      int32_t U, V;
      // One chroma pair is fetched per block and used for all four pixels, without interpolation
      // between blocks.
      chroma(y / 2, x / 2, &U, &V);
      StoreBgr(d0 + 3 * x, s0[x], U, V);
      StoreBgr(d0 + 3 * x + 3, s0[x + 1], U, V);
      StoreBgr(d1 + 3 * x, s1[x], U, V);
      StoreBgr(d1 + 3 * x + 3, s1[x + 1], U, V);
    }
  }
}

// floor(2^25 / i), entry 0 = 0.
constexpr std::array<uint32_t, 256> MakeReciprocals() {
  std::array<uint32_t, 256> t{};
  // Starting at 1 avoids a division by zero; entry 0 keeps the zero from the initialiser.
  for (uint32_t i = 1; i < 256; ++i) t[i] = (1u << 25) / i;
  return t;
}
// Evaluated at compile time, so the table is ready before any code runs and is never written.
constexpr std::array<uint32_t, 256> kReciprocal = MakeReciprocals();

// Approximates 256 * g / r without a division. 255 is returned when green reaches or exceeds red,
// which also covers r = 0, so entry 0 of the table is not used. Red must lie in 0 to 255 to index
// the table.
uint8_t HueByTable(int32_t Y, int32_t U, int32_t V) {
  const Rgb c = YuvToRgb(Y, U, V);
  if (c.g >= c.r) return 255;
  const uint32_t t = kReciprocal[c.r];
  // The added t >> 9 makes up for the truncated reciprocal. For g = 100, r = 200, t is 167772 and
  // the bare product shifts down to 127; with 327 added it gives the exact 128.
  return U8(static_cast<int32_t>((static_cast<uint32_t>(c.g) * t + (t >> 9)) >> 17));
}

// The components must already be 0 to 255, as they are shifted together without masks and an
// excess would spill into the neighbouring field.
uint32_t PackYuv(const Rgb& c) {
  uint32_t yuv;
  RT31RGB2YUV(static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
                  static_cast<uint32_t>(c.b),
              &yuv);
  return yuv;
}

// Takes Y from bits 16 to 23, U from 8 to 15 and V from 0 to 7; higher bits are ignored.
void UnpackYuv(uint32_t yuv, int32_t* Y, int32_t* U, int32_t* V) {
  *Y = (yuv >> 16) & 0xFF;
  *U = (yuv >> 8) & 0xFF;
  *V = yuv & 0xFF;
}

// Hue in degrees and the extremes of the RGB value of a YUV value.
struct HueInfo {
  // h is the hue, mx and mn the largest and smallest component, and d their difference, which is 0
  // for a grey.
  int32_t h, mx, mn, d;
};

// Goes through RGB and places the hue by the largest component: around 0 for red, 120 for green,
// 240 for blue. On a tie red is preferred, then green. A grey has no hue and gets 0, which also
// keeps d out of the divisor.
HueInfo Hue(uint32_t yuv) {
  int32_t Y, U, V;
  UnpackYuv(yuv, &Y, &U, &V);
  const Rgb c = YuvToRgb(Y, U, V);
  const int32_t mx = c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b);
  const int32_t mn = c.r < c.g ? (c.r < c.b ? c.r : c.b) : (c.g < c.b ? c.g : c.b);
  const int32_t d = mx - mn;
  int32_t h = 0;
  if (d != 0) {
    if (mx == c.r) {
      // More blue than green would make the angle negative, so a full turn is added: (200, 50,
      // 100) gives -50 * 60 / 150 + 360 = 340.
      h = (c.g - c.b) * 60 / d + (c.g < c.b ? 360 : 0);
    } else if (mx == c.g) {
      h = (c.b - c.r) * 60 / d + 120;
    } else {
      h = (c.r - c.g) * 60 / d + 240;
    }
  }
  return {h, mx, mn, d};
}

}  // namespace

// ---- Single values -------------------------------------------------------------

void RT31YUV2RGB(uint32_t yuv, uint32_t* pRgb) {
  int32_t Y, U, V;
  UnpackYuv(yuv, &Y, &U, &V);
  const Rgb c = YuvToRgb(Y, U, V);
  *pRgb = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
          static_cast<uint32_t>(c.b);
}

void RT31RGB2YUV(uint32_t rgb, uint32_t* pYuv) {
  // The input is ordered red, green, blue from bit 16 downwards, unlike the image routines, whose
  // pixels start with blue. Chroma is rounded for this one value.
  const Analysed a = Analyse((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  *pYuv = static_cast<uint32_t>(a.y) << 16 | static_cast<uint32_t>(PixelChroma(a.qu)) << 8 |
          static_cast<uint32_t>(PixelChroma(a.qv));
}

// The weights are in Q15 and 16384 rounds to nearest. They sum to 32769, one above unity, yet
// white still fits a byte: (32769 * 255 + 16384) >> 15 is 255.
void RT31RGB2Y(int32_t R, int32_t G, int32_t B, uint8_t* pY) {
  *pY = U8((9798 * R + 19235 * G + 3736 * B + 16384) >> 15);
}

void RT31YUV2Hue(int32_t Y, int32_t U, int32_t V, uint8_t* pOut) {
  // The r <= g case also catches r = 0, so the division below is defined. With green below red and
  // red at most 255 the quotient cannot exceed 254, which leaves 255 as a distinct mark.
  const Rgb c = YuvToRgb(Y, U, V);
  *pOut = c.r <= c.g ? 255 : U8(c.g * 256 / c.r);
}

// The hue is stored in degrees from bit 16 upwards. It can exceed 255, so a reader must not cut it
// to eight bits.
void RT31YUV2HSL(uint32_t yuv, uint32_t* pHsl) {
  const HueInfo hi = Hue(yuv);
  const int32_t L = (hi.mx + hi.mn) >> 1;
  int32_t S = 0;
  int32_t n = hi.mx + hi.mn;
  if (hi.d != 0 && n != 0) {
    // Saturation is the spread relative to the largest one possible at this lightness, which
    // shrinks again above the middle. Extremes 200 and 100 give n = 300, folded to 210, and S =
    // 100 * 255 / 210 = 121.
    if (n > 255) n = 510 - n;
    S = hi.d * 255 / n;
  }
  *pHsl = static_cast<uint32_t>(hi.h) << 16 | static_cast<uint32_t>(S) << 8 |
          static_cast<uint32_t>(L);
}

void RT31YUV2HSV(uint32_t yuv, uint32_t* pHsv) {
  const HueInfo hi = Hue(yuv);
  // Greys need their own case: with mn equal to mx the formula would give 255 - 256 = -1 and spoil
  // the other fields once shifted in. Extremes 200 and 100 give 255 - 128 = 127.
  const int32_t S = (hi.mx == 0 || hi.d == 0) ? 0 : 255 - (hi.mn * 256) / hi.mx;
  *pHsv = static_cast<uint32_t>(hi.h) << 16 | static_cast<uint32_t>(S) << 8 |
          static_cast<uint32_t>(hi.mx);
}

// Hue is taken here as one byte that spans the full circle, unlike the degrees RT31HSV2YUV takes.
// Each RGB component is the same trapezoid function read at an angle 120 degrees apart.
void RT31HSL2YUV(uint32_t hsl, uint32_t* pYuv) {
  const int32_t H = (hsl >> 16) & 0xFF, S = (hsl >> 8) & 0xFF, L = hsl & 0xFF;
  if (S == 0) {
    *pYuv = PackYuv({L, L, L});
    return;
  }
  // H = 85 becomes 120 degrees. H = 255 becomes 360, which the wrapping below turns into the same
  // angles as 0.
  const int32_t h = 360 * H / 255;
  int32_t hR = h + 120;
  if (hR > 359) hR = h - 240;
  int32_t hG = h, hB = h - 120;
  if (hG > 359) hG -= 360;
  if (hB < 0) hB += 360;
  // m2 and m1 are the upper and lower component levels, both scaled by 255 to postpone rounding.
  // They lie symmetrically about L: for L = 100, S = 255, m2 is 51000 (level 200) and m1 is 0.
  const int32_t m2 = L < 128 ? L * (S + 255) : (S + L) * 255 - L * S;
  const int32_t m1 = 510 * L - m2;
  // Rises from m1 to m2 over the first 60 degrees, stays there up to 180, falls back until 240 and
  // then rests at m1. With the levels 200 and 0, a hue of 120 reads angles 240, 120 and 0 and
  // yields (0, 200, 0).
  auto value = [m1, m2](int32_t a) {
    if (a < 60) return (360 * m1 + 6 * a * (m2 - m1)) / (360 * 255);
    if (a < 180) return m2 / 255;
    if (a < 240) return (360 * m1 + 6 * (240 - a) * (m2 - m1)) / (360 * 255);
    return m1 / 255;
  };
  *pYuv = PackYuv({value(hR), value(hG), value(hB)});
}

// Hue comes in degrees and uses all bits from 16 up. Values of 360 or more match no sector and
// produce black.
void RT31HSV2YUV(uint32_t hsv, uint32_t* pYuv) {
  const int32_t H = static_cast<int32_t>(hsv >> 16), S = (hsv >> 8) & 0xFF, V = hsv & 0xFF;
  const int32_t sector = H / 60;
  // The position within the sector in 256ths: H = 90 is sector 1 with f = 384 - 256 = 128.
  const int32_t f = (H * 256) / 60 - 256 * sector;
  // p is the lowest component, q falls and t rises across the sector. For H = 90, S = 255, V = 200
  // they are p = 0 and q = 100, so sector 1 gives (100, 200, 0).
  const int32_t p = (V * (256 - S)) >> 8;
  const int32_t q = (V * (65536 - S * f)) >> 16;
  const int32_t t = (V * (65536 - S * (256 - f))) >> 16;
  Rgb c{0, 0, 0};
  switch (sector) {
    case 0: c = {V, t, p}; break;
    case 1: c = {q, V, p}; break;
    case 2: c = {p, V, t}; break;
    case 3: c = {p, q, V}; break;
    case 4: c = {t, p, V}; break;
    case 5: c = {V, p, q}; break;
    default: break;
  }
  *pYuv = PackYuv(c);
}

// ---- From BGR ------------------------------------------------------------------

void RT31BGRIMG2YUV(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    // The kernel reports how many leading pixels it converted and the loop below finishes the row;
    // in portable mode the count is 0 and the loop does it all. Here d is passed for two outputs
    // with a null third, the form used for packed output.
    const int32_t done = rt31::KernelsPortable() ? 0 : rt31_neon::BgrToYuvRow(s, d, d, nullptr, lWidth);
    s += 3 * done;
    d += 3 * done;
    for (int32_t x = done; x < lWidth; ++x, s += 3, d += 3) {
      const Analysed a = AnalyseBgr(s);
      d[0] = U8(a.y);
      d[1] = U8(PixelChroma(a.qu));
      d[2] = U8(PixelChroma(a.qv));
    }
  }
}

void RT31BGRIMG2Y(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                  int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    // Two null outputs ask for luma alone. Only s is advanced by the count, because d is indexed
    // with x, which already starts at done.
    const int32_t done = rt31::KernelsPortable() ? 0 : rt31_neon::BgrToYuvRow(s, d, nullptr, nullptr, lWidth);
    s += 3 * done;
    for (int32_t x = done; x < lWidth; ++x, s += 3) RT31RGB2Y(s[2], s[1], s[0], d + x);
  }
}

void RT31BGRIMG2YUV444Planar(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                             RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* dy = Row(ppDst[0], pDstPitch[0], y);
    uint8_t* du = Row(ppDst[1], pDstPitch[1], y);
    uint8_t* dv = Row(ppDst[2], pDstPitch[2], y);
    // With three separate planes x indexes the outputs directly, so again only the source pointer
    // has to skip the finished pixels.
    const int32_t done = rt31::KernelsPortable() ? 0 : rt31_neon::BgrToYuvRow(s, dy, du, dv, lWidth);
    s += 3 * done;
    for (int32_t x = done; x < lWidth; ++x, s += 3) {
      const Analysed a = AnalyseBgr(s);
      dy[x] = U8(a.y);
      du[x] = U8(PixelChroma(a.qu));
      dv[x] = U8(PixelChroma(a.qv));
    }
  }
}

void RT31BGRIMG2YUYV(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight) {
  BgrToPacked422(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, kYuyv);
}
void RT31BGRIMG2UYVY(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight) {
  BgrToPacked422(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, kUyvy);
}
void RT31BGRIMG2YYUV(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight) {
  BgrToPacked422(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, kYyuv);
}
void RT31BGRIMG2Y1VY0U(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight) {
  BgrToPacked422(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, kY1vy0u);
}

// 4:2:2 with separate or interleaved chroma; an odd last column is not converted.
static void BgrToYuv422Planes(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                              RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight,
                              bool interleaved) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* dy = Row(ppDst[0], pDstPitch[0], y);
    uint8_t* du = Row(ppDst[1], pDstPitch[1], y);
    // With interleaved chroma V sits one byte after U in plane 1, and entry 2 of the planes and
    // pitches is not read. Pair 3 then lies at bytes 6 and 7 of the chroma row.
    uint8_t* dv = interleaved ? du + 1 : Row(ppDst[2], pDstPitch[2], y);
    const int32_t step = interleaved ? 2 : 1;
    for (int32_t x = 0; x + 1 < lWidth; x += 2, s += 6) {
      const Analysed a = AnalyseBgr(s), b = AnalyseBgr(s + 3);
      dy[x] = U8(a.y);
      dy[x + 1] = U8(b.y);
      du[(x / 2) * step] = U8((PixelChroma(a.qu) + PixelChroma(b.qu) + 1) >> 1);
      dv[(x / 2) * step] = U8((PixelChroma(a.qv) + PixelChroma(b.qv) + 1) >> 1);
    }
  }
}

void RT31BGRIMG2YUV422LP(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                         RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight) {
  BgrToYuv422Planes(pSrc, lSrcPitch, ppDst, pDstPitch, lWidth, lHeight, true);
}

void RT31BGRIMG2YUV422Planar(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                             RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight) {
  BgrToYuv422Planes(pSrc, lSrcPitch, ppDst, pDstPitch, lWidth, lHeight, false);
}

void RT31BGRIMG2Y8U4V4(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight) {
  // Eight pixels fill 16 bytes: eight luma, four U, four V. A width that is not a multiple of 8
  // loses its remainder; 13 converts only the first eight pixels.
  const int32_t groups = lWidth / 8;
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t g = 0; g < groups; ++g, s += 24, d += 16) {
      for (int32_t k = 0; k < 4; ++k) {
        const Analysed a = AnalyseBgr(s + 6 * k), b = AnalyseBgr(s + 6 * k + 3);
        d[2 * k] = U8(a.y);
        d[2 * k + 1] = U8(b.y);
        // Rounds once from the unrounded chroma, unlike the other 4:2:2 writers here, which round
        // each pixel before averaging; results can therefore differ slightly.
        d[8 + k] = U8(PairQ15(a.qu, b.qu));
        d[12 + k] = U8(PairQ15(a.qv, b.qv));
      }
    }
  }
}

// uOffset is the position of U in the chroma pair, 0 or 1, and V takes the other byte.
static void BgrToYuv420Interleaved(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                                   RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight,
                                   int uOffset) {
  uint8_t* c = ppDst[1];
  const int32_t cp = pDstPitch[1];
  BgrToYuv420(pSrc, lSrcPitch, ppDst[0], pDstPitch[0], lWidth, lHeight,
              [=](int32_t cy, int32_t cx, const Analysed& a, const Analysed& b,
                  const Analysed& d, const Analysed& e) {
                // Each chroma row serves two luma rows and each pair two columns, so cx is doubled
                // to reach its byte position.
                uint8_t* pair = Row(c, cp, cy) + 2 * cx;
                pair[uOffset] = U8(QuadQ15(a.qu, b.qu, d.qu, e.qu));
                pair[1 - uOffset] = U8(QuadQ15(a.qv, b.qv, d.qv, e.qv));
              });
}

void RT31BGRIMG2YUV420LP(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                         RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight) {
  BgrToYuv420Interleaved(pSrc, lSrcPitch, ppDst, pDstPitch, lWidth, lHeight, 0);
}

void RT31BGRIMG2YUV420VU(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                         RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight) {
  BgrToYuv420Interleaved(pSrc, lSrcPitch, ppDst, pDstPitch, lWidth, lHeight, 1);
}

void RT31BGRIMG2YUV420Planar(const uint8_t* pSrc, int32_t lSrcPitch, RT31Planes ppDst,
                             RT31Pitches pDstPitch, int32_t lWidth, int32_t lHeight) {
  uint8_t* pu = ppDst[1];
  uint8_t* pv = ppDst[2];
  const int32_t up = pDstPitch[1], vp = pDstPitch[2];
  BgrToYuv420(pSrc, lSrcPitch, ppDst[0], pDstPitch[0], lWidth, lHeight,
              [=](int32_t cy, int32_t cx, const Analysed& a, const Analysed& b,
                  const Analysed& d, const Analysed& e) {
                // Averages four chroma values that were already rounded, with 2 added for rounding
                // to nearest. The interleaved writer instead sums the unrounded values in QuadQ15,
                // so the two layouts need not agree bit for bit.
                Row(pu, up, cy)[cx] = U8((PixelChroma(a.qu) + PixelChroma(b.qu) +
                                          PixelChroma(d.qu) + PixelChroma(e.qu) + 2) >> 2);
                Row(pv, vp, cy)[cx] = U8((PixelChroma(a.qv) + PixelChroma(b.qv) +
                                          PixelChroma(d.qv) + PixelChroma(e.qv) + 2) >> 2);
              });
}

void RT31BGRIMG2RGB(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t x = 0; x < lWidth; ++x, s += 3, d += 3) {
      // All three bytes are held before the first store, which lets source and destination be the
      // same buffer; otherwise d[0] would destroy the byte needed for d[2].
      const uint8_t b0 = s[0], b1 = s[1], b2 = s[2];
      d[0] = b2;
      d[1] = b1;
      d[2] = b0;
    }
  }
}

// rIndex is the position of red, 0 or 2; blue is found at 2 - rIndex and green is in the middle
// either way.
static void ThreeByteTo565(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst,
                           int32_t lDstPitch, int32_t lWidth, int32_t lHeight, int rIndex) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t x = 0; x < lWidth; ++x, s += 3, d += 2) {
      const uint32_t R = s[rIndex], G = s[1], B = s[2 - rIndex];
      // The low bits are cut off, not rounded: red 255, green 128, blue 64 pack to 0xFC08. The low
      // byte is stored first, whatever the byte order of the machine.
      const uint32_t w = (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3);
      d[0] = static_cast<uint8_t>(w);
      d[1] = static_cast<uint8_t>(w >> 8);
    }
  }
}

void RT31BGRIMG2RGB565(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight) {
  ThreeByteTo565(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, 2);
}

void RT31RGBIMG2RGB565(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight) {
  ThreeByteTo565(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, 0);
}

// ---- To BGR --------------------------------------------------------------------

void RT31YUVIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    // Three bytes replace three and are read before the store, so a row can be converted in place.
    for (int32_t x = 0; x < lWidth; ++x, s += 3, d += 3) StoreBgr(d, s[0], s[1], s[2]);
  }
}

void RT31YUV444PlanarIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                             int32_t lDstPitch, int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* sy = Row(ppSrc[0], pSrcPitch[0], y);
    const uint8_t* su = Row(ppSrc[1], pSrcPitch[1], y);
    const uint8_t* sv = Row(ppSrc[2], pSrcPitch[2], y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    // Each plane has its own pitch, while one x serves all three because chroma is at full
    // resolution.
    for (int32_t x = 0; x < lWidth; ++x) StoreBgr(d + 3 * x, sy[x], su[x], sv[x]);
  }
}

void RT31YUYVIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight) {
  Packed422ToBgr(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, kYuyv);
}
void RT31UYVYIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight) {
  Packed422ToBgr(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, kUyvy);
}
void RT31YYUVIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight) {
  Packed422ToBgr(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, kYyuv);
}
void RT31Y1VY0UIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight) {
  Packed422ToBgr(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight, kY1vy0u);
}

// Reads what BgrToYuv422Planes writes. Entry 2 of the planes and pitches is used only for separate
// chroma, and an odd last column stays unconverted.
static void Yuv422PlanesToBgr(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                              int32_t lDstPitch, int32_t lWidth, int32_t lHeight,
                              bool interleaved) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* sy = Row(ppSrc[0], pSrcPitch[0], y);
    const uint8_t* su = Row(ppSrc[1], pSrcPitch[1], y);
    const uint8_t* sv = interleaved ? su + 1 : Row(ppSrc[2], pSrcPitch[2], y);
    const int32_t step = interleaved ? 2 : 1;
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t x = 0; x + 1 < lWidth; x += 2) {
      // Halving x gives the pair index, so both pixels of a pair receive the same U and V.
      const int32_t U = su[(x / 2) * step], V = sv[(x / 2) * step];
      StoreBgr(d + 3 * x, sy[x], U, V);
      StoreBgr(d + 3 * x + 3, sy[x + 1], U, V);
    }
  }
}

void RT31YUV422LPIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                         int32_t lDstPitch, int32_t lWidth, int32_t lHeight) {
  Yuv422PlanesToBgr(ppSrc, pSrcPitch, pDst, lDstPitch, lWidth, lHeight, true);
}

void RT31YUV422PlanarIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                             int32_t lDstPitch, int32_t lWidth, int32_t lHeight) {
  Yuv422PlanesToBgr(ppSrc, pSrcPitch, pDst, lDstPitch, lWidth, lHeight, false);
}

// Each group grows from 16 to 24 bytes while the walk goes forward, so the destination must not
// share memory with the source.
void RT31Y8U4V4IMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight) {
  const int32_t groups = lWidth / 8;
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t g = 0; g < groups; ++g, s += 16, d += 24) {
      // k / 2 lets two neighbouring pixels share chroma: pixel 5 uses bytes 10 and 14 of the
      // group.
      for (int32_t k = 0; k < 8; ++k) StoreBgr(d + 3 * k, s[k], s[8 + k / 2], s[12 + k / 2]);
    }
  }
}

void RT31YUV420LPIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                         int32_t lDstPitch, int32_t lWidth, int32_t lHeight) {
  const uint8_t* c = ppSrc[1];
  const int32_t cp = pSrcPitch[1];
  // Supplies the chroma lookup for the shared 2x2 loop; the pair for column cx starts at byte 2 *
  // cx.
  Yuv420ToBgr(ppSrc[0], pSrcPitch[0], pDst, lDstPitch, lWidth, lHeight,
              [=](int32_t cy, int32_t cx, int32_t* U, int32_t* V) {
                const uint8_t* pair = Row(c, cp, cy) + 2 * cx;
                *U = pair[0];
                *V = pair[1];
              });
}

void RT31YUV420VUIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                         int32_t lDstPitch, int32_t lWidth, int32_t lHeight) {
  const uint8_t* c = ppSrc[1];
  const int32_t cp = pSrcPitch[1];
  Yuv420ToBgr(ppSrc[0], pSrcPitch[0], pDst, lDstPitch, lWidth, lHeight,
              [=](int32_t cy, int32_t cx, int32_t* U, int32_t* V) {
                // Differs from the LP form only in the byte order of the pair, where V comes
                // first.
                const uint8_t* pair = Row(c, cp, cy) + 2 * cx;
                *V = pair[0];
                *U = pair[1];
              });
}

void RT31YUV420PlanarIMG2BGR(RT31Planes ppSrc, RT31Pitches pSrcPitch, uint8_t* pDst,
                             int32_t lDstPitch, int32_t lWidth, int32_t lHeight) {
  const uint8_t* pu = ppSrc[1];
  const uint8_t* pv = ppSrc[2];
  const int32_t up = pSrcPitch[1], vp = pSrcPitch[2];
  // Here U and V come from two planes with separate pitches, each indexed by the block column
  // without doubling.
  Yuv420ToBgr(ppSrc[0], pSrcPitch[0], pDst, lDstPitch, lWidth, lHeight,
              [=](int32_t cy, int32_t cx, int32_t* U, int32_t* V) {
                *U = Row(pu, up, cy)[cx];
                *V = Row(pv, vp, cy)[cx];
              });
}

void RT31RGBIMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight) {
  // Exchanging the first and third byte is its own inverse, so the same routine serves both
  // directions.
  RT31BGRIMG2RGB(pSrc, lSrcPitch, pDst, lDstPitch, lWidth, lHeight);
}

void RT31RGB565IMG2BGR(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                       int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t x = 0; x < lWidth; ++x, s += 2, d += 3) {
      // The word is put together low byte first, matching what ThreeByteTo565 stores.
      const uint32_t w = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8;
      // Fields are only shifted up, leaving their low bits zero, so a full red of 31 becomes 248
      // and not 255. The mask removes the green and red bits above the blue field.
      d[0] = static_cast<uint8_t>((w << 3) & 0xFF);
      d[1] = static_cast<uint8_t>(((w >> 5) << 2) & 0xFF);
      d[2] = static_cast<uint8_t>((w >> 11) << 3);
    }
  }
}

// ---- Hue ratio planes ----------------------------------------------------------

void RT31YUVIMG2Hue(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                    int32_t lWidth, int32_t lHeight) {
  if (lWidth < 1 || lHeight < 1) return;
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    // One output byte is written per three-byte pixel, so d is indexed by x while s moves by
    // itself.
    for (int32_t x = 0; x < lWidth; ++x, s += 3) d[x] = HueByTable(s[0], s[1], s[2]);
  }
}

void RT31YUYVIMG2Hue(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                     int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t x = 0; x + 1 < lWidth; x += 2, s += 4) {
      // Both pixels use the pair's single U and V, at bytes 1 and 3; only the luma differs.
      d[x] = HueByTable(s[0], s[1], s[3]);
      d[x + 1] = HueByTable(s[2], s[1], s[3]);
    }
  }
}

void RT31Y1VY0UIMG2Hue(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst,
                       int32_t lDstPitch, int32_t lWidth, int32_t lHeight) {
  for (int32_t y = 0; y < lHeight; ++y) {
    const uint8_t* s = Row(pSrc, lSrcPitch, y);
    uint8_t* d = Row(pDst, lDstPitch, y);
    for (int32_t x = 0; x + 1 < lWidth; x += 2, s += 4) {
      // Bytes come as Y1, V, Y0, U, so the first pixel takes its luma from byte 2. This routine
      // divides through RT31YUV2Hue instead of using the reciprocal table.
      RT31YUV2Hue(s[2], s[3], s[1], d + x);
      RT31YUV2Hue(s[0], s[3], s[1], d + x + 1);
    }
  }
}

// ---- Dispatcher ----------------------------------------------------------------

namespace {

using PackedFn = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
using ToPlanesFn = void (*)(const uint8_t*, int32_t, RT31Planes, RT31Pitches, int32_t, int32_t);
using FromPlanesFn = void (*)(RT31Planes, RT31Pitches, uint8_t*, int32_t, int32_t, int32_t);

// One conversion for a source and destination code. Exactly one of the three pointers is set, and
// which one tells how the buffers have to be passed.
struct Route {
  uint32_t src, dst;
  PackedFn packed;
  ToPlanesFn toPlanes;
  FromPlanesFn fromPlanes;
};

// Each source and destination pair is listed once. Apart from RGB to RGB565, every route has BGR
// at one end, and routes are not chained: going from YUYV to RGB takes two calls with a BGR image
// between them. The gray code occurs only as a destination.
constexpr Route kRoutes[] = {
    {RT31_FMT_YUV, RT31_FMT_BGR, RT31YUVIMG2BGR, nullptr, nullptr},
    {RT31_FMT_YUYV, RT31_FMT_BGR, RT31YUYVIMG2BGR, nullptr, nullptr},
    {RT31_FMT_UYVY, RT31_FMT_BGR, RT31UYVYIMG2BGR, nullptr, nullptr},
    {RT31_FMT_Y8U4V4, RT31_FMT_BGR, RT31Y8U4V4IMG2BGR, nullptr, nullptr},
    {RT31_FMT_YYUV, RT31_FMT_BGR, RT31YYUVIMG2BGR, nullptr, nullptr},
    {RT31_FMT_Y1VY0U, RT31_FMT_BGR, RT31Y1VY0UIMG2BGR, nullptr, nullptr},
    {RT31_FMT_YUV444PLANAR, RT31_FMT_BGR, nullptr, nullptr, RT31YUV444PlanarIMG2BGR},
    {RT31_FMT_YUV422PLANAR, RT31_FMT_BGR, nullptr, nullptr, RT31YUV422PlanarIMG2BGR},
    {RT31_FMT_YUV422LP, RT31_FMT_BGR, nullptr, nullptr, RT31YUV422LPIMG2BGR},
    {RT31_FMT_YUV420PLANAR, RT31_FMT_BGR, nullptr, nullptr, RT31YUV420PlanarIMG2BGR},
    {RT31_FMT_YUV420LP, RT31_FMT_BGR, nullptr, nullptr, RT31YUV420LPIMG2BGR},
    {RT31_FMT_YUV420VU, RT31_FMT_BGR, nullptr, nullptr, RT31YUV420VUIMG2BGR},
    {RT31_FMT_RGB, RT31_FMT_BGR, RT31RGBIMG2BGR, nullptr, nullptr},
    {RT31_FMT_RGB, RT31_FMT_RGB565, RT31RGBIMG2RGB565, nullptr, nullptr},
    {RT31_FMT_RGB565, RT31_FMT_BGR, RT31RGB565IMG2BGR, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YUV, RT31BGRIMG2YUV, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_Y, RT31BGRIMG2Y, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YUYV, RT31BGRIMG2YUYV, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_UYVY, RT31BGRIMG2UYVY, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_Y8U4V4, RT31BGRIMG2Y8U4V4, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YYUV, RT31BGRIMG2YYUV, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_Y1VY0U, RT31BGRIMG2Y1VY0U, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YUV444PLANAR, nullptr, RT31BGRIMG2YUV444Planar, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YUV422PLANAR, nullptr, RT31BGRIMG2YUV422Planar, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YUV422LP, nullptr, RT31BGRIMG2YUV422LP, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YUV420PLANAR, nullptr, RT31BGRIMG2YUV420Planar, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YUV420LP, nullptr, RT31BGRIMG2YUV420LP, nullptr},
    {RT31_FMT_BGR, RT31_FMT_YUV420VU, nullptr, RT31BGRIMG2YUV420VU, nullptr},
    {RT31_FMT_BGR, RT31_FMT_RGB, RT31BGRIMG2RGB, nullptr, nullptr},
    {RT31_FMT_BGR, RT31_FMT_RGB565, RT31BGRIMG2RGB565, nullptr, nullptr},
};

// Packed codes and the gray code are addressed through lPitch and pData.
bool ByBuffer(uint32_t code) { return !rt31::IsPlanar(code) || code == RT31_FMT_Y; }

}  // namespace

int32_t RT31ImgFmtTrans(const RT31_OFFSCREEN* pSrc, RT31_OFFSCREEN* pDst) {
  // Equal codes are handled before the lookup because the table has no route from a format to
  // itself.
  if (pSrc->u32Format == pDst->u32Format) {
    RT31ImgCpy(pSrc, pDst);
    return RT31_OK;
  }
  const Route* route = nullptr;
  for (const Route& r : kRoutes) {
    if (r.src == pSrc->u32Format && r.dst == pDst->u32Format) route = &r;
  }
  // An unlisted pair is refused before anything has been written to the destination.
  if (!route) return RT31_ERR_FORMAT;
  // The plane setup below works on local descriptors, so the fields of the caller's structures are
  // not assigned here; the pixel memory they point to is still the caller's.
  RT31_OFFSCREEN s = *pSrc, d = *pDst;
  RT31ImgChunky2Plannar(&s);
  RT31ImgChunky2Plannar(&d);
  // The size comes from the source alone, so the destination must have room for that many pixels
  // in its own format.
  const int32_t w = s.lWidth, h = s.lHeight;
  if (route->packed) {
    // A packed routine takes a single destination pointer. The gray code goes through pData like
    // the packed ones; a planar code in such a route would use plane 0.
    route->packed(s.pData, s.lPitch, ByBuffer(d.u32Format) ? d.pData : d.ppu8Plane[0],
                  d.lPitch, w, h);
  } else if (route->toPlanes) {
    route->toPlanes(s.pData, s.lPitch, d.ppu8Plane, d.pi32Pitch, w, h);
  } else {
    route->fromPlanes(s.ppu8Plane, s.pi32Pitch, d.pData, d.lPitch, w, h);
  }
  return RT31_OK;
}
