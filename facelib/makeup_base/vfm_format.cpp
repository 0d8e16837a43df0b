// Conversions between packed BGR and every interior layout. Rows go top to bottom and
// pixels left to right, except the packed 4:2:2 decoders, which walk from the last
// pair of the last row back to the first. Shared chroma is computed once per pair,
// 2 x 2 block or group.
#include "vfm_format.h"

#include "vfm_image.h"

namespace {

// Saturates to the byte range before the callers' casts to uint8_t, which would otherwise wrap: a
// sum of 256 would be stored as 0 instead of 255.
inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Luma and the unrounded chroma terms of one pixel.
struct YuvTerms {
  // Luma is already final here: rounded and within 0 to 255 for byte inputs, so it is stored
  // without a clamp. The two chroma terms below still carry 15 fraction bits.
  int32_t y;
  // Signed chroma with 15 fraction bits and without the +128 bias, so that a pair or block can add
  // the terms up and round once.
  int32_t tU;
  int32_t tV;
  // Adds half a unit (16384), drops the fraction and then adds the bias. Negative terms rely on an
  // arithmetic right shift, which rounds towards minus infinity.
  int32_t u() const { return clamp255(((tU + 16384) >> 15) + 128); }
  int32_t v() const { return clamp255(((tV + 16384) >> 15) + 128); }
};

// Takes the channels in the order b, g, r. Pure red (0, 0, 255) gives s = 2498490, hence y = 76, u
// = 85, and a v of 256 that v() clamps to 255, so the clamp is needed even for ordinary colours.
inline YuvTerms toYuv(int32_t b, int32_t g, int32_t r) {
  // The weights have 15 fraction bits and add up to 32769, one above 1.0. White still gives (255 *
  // 32769 + 16384) >> 15 = 255, so luma cannot leave the byte range.
  const int32_t s = 9798 * r + 19235 * g + 3736 * b;
  // Luma with 7 fraction bits, the same scale as b << 7 and r << 7 below. For a grey pixel of
  // value n this is exactly 128 * n, so both differences are zero and chroma comes out as exactly
  // 128.
  const int32_t l = s >> 8;
  // Each 7-bit-fraction difference times a 15-bit-fraction factor has 22 fraction bits, and the
  // final shift by 7 leaves 15. The products stay near 535 million at most for byte inputs, which
  // fits int32_t; more fraction bits in l would use up that headroom.
  return YuvTerms{(s + 16384) >> 15, (((b << 7) - l) * 18492) >> 7, (((r << 7) - l) * 23372) >> 7};
}

inline YuvTerms toYuvAt(const uint8_t* bgr) { return toYuv(bgr[0], bgr[1], bgr[2]); }

// Chroma of a pair from the unrounded terms (semi-planar 4:2:2 and Y8U4V4).
inline int32_t pairRaw(int32_t t0, int32_t t1) { return clamp255(((t0 + t1 + 32768) >> 16) + 128); }
// Chroma of a 2 x 2 block from the unrounded terms (semi-planar 4:2:0).
inline int32_t blockRaw(int32_t sum) { return clamp255(((sum + 65536) >> 17) + 128); }

// Inverse of toYuv up to rounding, writing blue, green, red. The half unit in yf rounds all three
// channels. The triple 76, 85, 255 that pure red encodes to comes back as (0, 0, 254), so a round
// trip can lose a step.
inline void toBgr(int32_t y, int32_t u, int32_t v, uint8_t* out) {
  const int32_t yf = (y << 15) + 16384;
  u -= 128;
  v -= 128;
  out[0] = static_cast<uint8_t>(clamp255((yf + 58065 * u) >> 15));
  out[1] = static_cast<uint8_t>(clamp255((yf - 23401 * v - 11277 * u) >> 15));
  out[2] = static_cast<uint8_t>(clamp255((yf + 45941 * v) >> 15));
}

// Byte places of Y0, U, Y1 and V within one 4-byte pair of a packed 4:2:2 layout.
struct PairPlaces {
  int y0, u, y1, v;
};
// The initialisers follow the field order y0, u, y1, v, not the byte order in memory. kYYUV{0, 2,
// 1, 3} therefore means the bytes Y0, Y1, U, V, and kY1VY0U{2, 3, 0, 1} means Y1, V, Y0, U.
constexpr PairPlaces kYUYV{0, 1, 2, 3};
constexpr PairPlaces kUYVY{1, 0, 3, 2};
constexpr PairPlaces kYYUV{0, 2, 1, 3};
constexpr PairPlaces kY1VY0U{2, 3, 0, 1};

void bgrToPacked422(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h,
                    PairPlaces p) {
  // Only whole pairs are converted: for w = 7 there are 3 pairs, and the bytes for the seventh
  // pixel are left as they were. The other 4:2:2 and 4:2:0 routines round the width down in the
  // same way.
  const int32_t pairs = w / 2;
  for (int32_t y = 0; y < h; ++y) {
    // The row number is widened before the multiplication, so on a 64-bit platform the byte offset
    // may pass the int32_t range; row 50000 at a pitch of 60000 starts 3000000000 bytes in.
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    for (int32_t k = 0; k < pairs; ++k, s += 6, d += 4) {
      const YuvTerms a = toYuvAt(s), b = toYuvAt(s + 3);
      d[p.y0] = static_cast<uint8_t>(a.y);
      d[p.y1] = static_cast<uint8_t>(b.y);
      // Each pixel's chroma is rounded and clamped first, then the two bytes are averaged with
      // halves rounding up. The result can differ by one from pairRaw, so the two methods are not
      // interchangeable where exact output matters.
      d[p.u] = static_cast<uint8_t>((a.u() + b.u() + 1) >> 1);
      d[p.v] = static_cast<uint8_t>((a.v() + b.v() + 1) >> 1);
    }
  }
}

// Both pixels of a pair get the same U and V; nothing is interpolated between pairs. Source and
// destination need separate buffers: if they started at the same address, the first pixel of pair
// 0 would overwrite bytes that its second pixel still reads.
void packed422ToBgr(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h,
                    PairPlaces p) {
  const int32_t pairs = w / 2;
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* srow = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* drow = dst + static_cast<intptr_t>(y) * dstPitch;
    for (int32_t k = pairs - 1; k >= 0; --k) {
      const uint8_t* s = srow + 4 * k;
      uint8_t* d = drow + 6 * k;
      toBgr(s[p.y0], s[p.u], s[p.v], d);
      toBgr(s[p.y1], s[p.u], s[p.v], d + 3);
    }
  }
}

// Full-resolution chroma: U and V at their own place per pixel (packed YUV or planes).
void bgrToFull(const uint8_t* src, int32_t srcPitch, uint8_t* dy, int32_t py, uint8_t* du, int32_t pu, uint8_t* dv,
               int32_t pv, int32_t step, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* ry = dy + static_cast<intptr_t>(y) * py;
    uint8_t* ru = du + static_cast<intptr_t>(y) * pu;
    uint8_t* rv = dv + static_cast<intptr_t>(y) * pv;
    // The source moves 3 bytes per pixel while the outputs are indexed by step: 3 when all three
    // pointers lead into one packed buffer, 1 for separate planes. The pixel is fully read into t
    // before anything is stored.
    for (int32_t x = 0; x < w; ++x, s += 3) {
      const YuvTerms t = toYuvAt(s);
      ry[x * step] = static_cast<uint8_t>(t.y);
      ru[x * step] = static_cast<uint8_t>(t.u());
      rv[x * step] = static_cast<uint8_t>(t.v());
    }
  }
}

void fullToBgr(const uint8_t* sy, int32_t py, const uint8_t* su, int32_t pu, const uint8_t* sv, int32_t pv,
               int32_t step, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* ry = sy + static_cast<intptr_t>(y) * py;
    const uint8_t* ru = su + static_cast<intptr_t>(y) * pu;
    const uint8_t* rv = sv + static_cast<intptr_t>(y) * pv;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    // Source samples are step bytes apart, but the BGR output is always 3 bytes per pixel,
    // whatever the source layout.
    for (int32_t x = 0; x < w; ++x) toBgr(ry[x * step], ru[x * step], rv[x * step], d + 3 * x);
  }
}

// 4:2:2 with separate or interleaved chroma: U of pair k at du[k * step], V at dv[k * step].
void bgrTo422(const uint8_t* src, int32_t srcPitch, uint8_t* dy, int32_t py, uint8_t* du, int32_t pu, uint8_t* dv,
              int32_t pv, int32_t step, bool rawChroma, int32_t w, int32_t h) {
  // With step 1, du and dv are separate planes; with step 2 they point at neighbouring bytes of
  // one interleaved row, and whichever is one byte further on decides the U/V order.
  const int32_t pairs = w / 2;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* ry = dy + static_cast<intptr_t>(y) * py;
    uint8_t* ru = du + static_cast<intptr_t>(y) * pu;
    uint8_t* rv = dv + static_cast<intptr_t>(y) * pv;
    for (int32_t k = 0; k < pairs; ++k, s += 6) {
      const YuvTerms a = toYuvAt(s), b = toYuvAt(s + 3);
      ry[2 * k] = static_cast<uint8_t>(a.y);
      ry[2 * k + 1] = static_cast<uint8_t>(b.y);
      // rawChroma selects where the rounding happens: once on the summed terms, or per pixel and
      // again on the average. The callers here pass true for interleaved chroma and false for
      // separate planes, so the same image can yield chroma one apart in the two layouts.
      ru[k * step] = static_cast<uint8_t>(rawChroma ? pairRaw(a.tU, b.tU) : (a.u() + b.u() + 1) >> 1);
      rv[k * step] = static_cast<uint8_t>(rawChroma ? pairRaw(a.tV, b.tV) : (a.v() + b.v() + 1) >> 1);
    }
  }
}

void yuv422ToBgr(const uint8_t* sy, int32_t py, const uint8_t* su, int32_t pu, const uint8_t* sv, int32_t pv,
                 int32_t step, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  const int32_t pairs = w / 2;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* ry = sy + static_cast<intptr_t>(y) * py;
    const uint8_t* ru = su + static_cast<intptr_t>(y) * pu;
    const uint8_t* rv = sv + static_cast<intptr_t>(y) * pv;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    for (int32_t k = 0; k < pairs; ++k) {
      // Pair k covers pixels 2k and 2k + 1 and reuses one chroma sample for both. With step 2 and
      // k = 3, pixels 6 and 7 read ru[6] and rv[6] and go to bytes 18 and 21 of the output row.
      toBgr(ry[2 * k], ru[k * step], rv[k * step], d + 6 * k);
      toBgr(ry[2 * k + 1], ru[k * step], rv[k * step], d + 6 * k + 3);
    }
  }
}

// 4:2:0: chroma row j serves luma rows 2j and 2j + 1.
void bgrTo420(const uint8_t* src, int32_t srcPitch, uint8_t* dy, int32_t py, uint8_t* du, int32_t pu, uint8_t* dv,
              int32_t pv, int32_t step, bool rawChroma, int32_t w, int32_t h) {
  if (h < 2) return;
  const int32_t pairs = w / 2;
  // An odd last row has no partner and is not written, neither luma nor chroma: h = 5 gives two
  // block rows that cover luma rows 0 to 3.
  for (int32_t j = 0; j < h / 2; ++j) {
    const uint8_t* s0 = src + static_cast<intptr_t>(2 * j) * srcPitch;
    const uint8_t* s1 = s0 + srcPitch;
    uint8_t* y0 = dy + static_cast<intptr_t>(2 * j) * py;
    uint8_t* y1 = y0 + py;
    uint8_t* ru = du + static_cast<intptr_t>(j) * pu;
    uint8_t* rv = dv + static_cast<intptr_t>(j) * pv;
    for (int32_t k = 0; k < pairs; ++k) {
      // a and b are the upper two pixels of the block and c and d the lower two. All four are
      // needed before either chroma sample can be formed, which is why two source rows are walked
      // together.
      const YuvTerms a = toYuvAt(s0 + 6 * k), b = toYuvAt(s0 + 6 * k + 3);
      const YuvTerms c = toYuvAt(s1 + 6 * k), d = toYuvAt(s1 + 6 * k + 3);
      y0[2 * k] = static_cast<uint8_t>(a.y);
      y0[2 * k + 1] = static_cast<uint8_t>(b.y);
      y1[2 * k] = static_cast<uint8_t>(c.y);
      y1[2 * k + 1] = static_cast<uint8_t>(d.y);
      if (rawChroma) {
        ru[k * step] = static_cast<uint8_t>(blockRaw(a.tU + b.tU + c.tU + d.tU));
        rv[k * step] = static_cast<uint8_t>(blockRaw(a.tV + b.tV + c.tV + d.tV));
      } else {
        // Averages four already rounded bytes, with 2 as the half. Terms 16384, 16384, 0, 0 become
        // 129, 129, 128, 128 and give 129 here, while blockRaw gives 128 for their sum of 32768.
        ru[k * step] = static_cast<uint8_t>((a.u() + b.u() + c.u() + d.u() + 2) >> 2);
        rv[k * step] = static_cast<uint8_t>((a.v() + b.v() + c.v() + d.v() + 2) >> 2);
      }
    }
  }
}

void yuv420ToBgr(const uint8_t* sy, int32_t py, const uint8_t* su, int32_t pu, const uint8_t* sv, int32_t pv,
                 int32_t step, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  if (h < 2) return;
  const int32_t pairs = w / 2;
  for (int32_t j = 0; j < h / 2; ++j) {
    const uint8_t* ru = su + static_cast<intptr_t>(j) * pu;
    const uint8_t* rv = sv + static_cast<intptr_t>(j) * pv;
    // Both luma rows of the block read the same chroma row j, so ru and rv are set up once outside
    // this loop.
    for (int32_t r = 0; r < 2; ++r) {
      const uint8_t* ry = sy + static_cast<intptr_t>(2 * j + r) * py;
      uint8_t* d = dst + static_cast<intptr_t>(2 * j + r) * dstPitch;
      for (int32_t k = 0; k < pairs; ++k) {
        toBgr(ry[2 * k], ru[k * step], rv[k * step], d + 6 * k);
        toBgr(ry[2 * k + 1], ru[k * step], rv[k * step], d + 6 * k + 3);
      }
    }
  }
}

void swapOuterBytes(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    for (int32_t x = 0; x < w; ++x, s += 3, d += 3) {
      // All three bytes are read before any is written, so the swap also works in place when
      // source and destination share address and pitch. Swapping twice restores the input, which
      // is why one routine serves both directions between BGR and RGB.
      const uint8_t b0 = s[0], b1 = s[1], b2 = s[2];
      d[0] = b2;
      d[1] = b1;
      d[2] = b0;
    }
  }
}

struct CodePair {
  uint32_t publicCode;
  uint32_t interiorCode;
};

// Searched from the front; the public codes are all different, so at most one entry matches. An
// entry only translates a code and does not promise a conversion: VFM_IMG_RGB16 and
// VFM_IMG_BGR_PLANE, for example, are listed here but get 0 from convertiblePlanes.
constexpr CodePair kPublicToInterior[] = {
    {0x11, VFM_IMG_GRAY},          {0x12, VFM_IMG_PLANES2},       {0x13, VFM_IMG_PLANES3},
    {0x14, VFM_IMG_PLANES4},       {0x23, VFM_IMG_YUYV},          {0x33, VFM_IMG_BGR},
    {0x34, VFM_IMG_BGR_PLANE},     {0x123, VFM_IMG_Y1VY0U},       {0x133, VFM_IMG_RGB},
    {0x223, VFM_IMG_YUV420LP},     {0x233, VFM_IMG_RGB16},        {0x323, VFM_IMG_YUV420VU},
    {0x423, VFM_IMG_YUV420PLANAR}, {0x523, VFM_IMG_YUV422PLANAR}, {0x623, VFM_IMG_YYUV},
    {0x723, VFM_IMG_UYVY},         {0x823, VFM_IMG_YUV},          {0x923, VFM_IMG_Y8U4V4},
    {0xa23, VFM_IMG_YUV422LP},     {0xb23, VFM_IMG_YUV444PLANAR},
};

// Planes a layout needs: 1 packed, 2 semi-planar, 3 three-plane; 0 when the layout
// has no conversion to or from BGR.
int32_t convertiblePlanes(uint32_t code) {
  // VFM_IMG_GRAY and VFM_IMG_BGR fall to the default on purpose of the caller's logic:
  // vfmImgFmtTrans handles grey itself as a target of BGR, and handles equal formats before it
  // asks here.
  switch (code) {
    case VFM_IMG_YUV:
    case VFM_IMG_RGB:
    case VFM_IMG_YUYV:
    case VFM_IMG_UYVY:
    case VFM_IMG_Y8U4V4:
    case VFM_IMG_YYUV:
    case VFM_IMG_Y1VY0U:
      return 1;
    case VFM_IMG_YUV422LP:
    case VFM_IMG_YUV420LP:
    case VFM_IMG_YUV420VU:
      return 2;
    case VFM_IMG_YUV422PLANAR:
    case VFM_IMG_YUV444PLANAR:
    case VFM_IMG_YUV420PLANAR:
      return 3;
    default:
      return 0;
  }
}

bool hasPlanes(const InteriorImg* img, int32_t count) {
  // Checks just the first count pointers, so unused plane entries may be null. Pitches and plane
  // sizes are not examined.
  for (int32_t i = 0; i < count; ++i)
    if (img->ppu8Plane[i] == nullptr) return false;
  return true;
}

}  // namespace

extern "C" {

// Copies the whole descriptor and then replaces its format code. The assignment copies pointers,
// not the pixels behind them. A code that is not in the table stays as it was, and no error is
// reported.
struct __tag_VSVL_OFFSCREEN* VFM_TransToInteriorImgFmt(struct __tag_VSVL_OFFSCREEN* out,
                                                       const struct __tag_VSVL_OFFSCREEN* in) {
  *out = *in;
  for (const CodePair& p : kPublicToInterior) {
    if (p.publicCode == in->u32PixelFormat) {
      out->u32PixelFormat = p.interiorCode;
      // Stopping here also keeps the call correct when out and in are the same object, because
      // in's code has just been replaced and must not be looked up again.
      break;
    }
  }
  return out;
}

// Expects Y in bits 16 to 23, U in 8 to 15 and V in 0 to 7, and returns R, G, B in the same
// places. The top byte is ignored on input and zero on output: 0x4C55FF gives 0xFE0000.
uint32_t vfmYUV2RGB(uint32_t yuv) {
  uint8_t bgr[3];
  toBgr((yuv >> 16) & 0xFF, (yuv >> 8) & 0xFF, yuv & 0xFF, bgr);
  return static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
}

uint32_t vfmRGB2YUV(uint32_t rgb) {
  const YuvTerms t = toYuv(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return static_cast<uint32_t>(t.y) << 16 | static_cast<uint32_t>(t.u()) << 8 | static_cast<uint32_t>(t.v());
}

// Differs from vfmRGB2YUV only in which end holds blue: here blue is in bits 16 to 23, so red is
// 0x0000FF and gives 0x4C55FF.
uint32_t vfmBGR2YUV(uint32_t bgr) {
  const YuvTerms t = toYuv((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
  return static_cast<uint32_t>(t.y) << 16 | static_cast<uint32_t>(t.u()) << 8 | static_cast<uint32_t>(t.v());
}

// Must keep the same weights and rounding as toYuv, so that a grey image equals the Y samples of
// the YUV layouts. The result is not clamped; it stays within 0 to 255 only for inputs in that
// range.
int32_t vfmRGB2Y(int32_t r, int32_t g, int32_t b) { return (9798 * r + 16384 + 19235 * g + 3736 * b) >> 15; }

void vfmBGRIMG2Y(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    for (int32_t x = 0; x < w; ++x, s += 3) d[x] = static_cast<uint8_t>(vfmRGB2Y(s[2], s[1], s[0]));
  }
}

void vfmBGRIMG2YUV(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  bgrToFull(src, srcPitch, dst, dstPitch, dst + 1, dstPitch, dst + 2, dstPitch, 3, w, h);
}

void vfmBGRIMG2RGB(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  swapOuterBytes(src, srcPitch, dst, dstPitch, w, h);
}

void vfmBGRIMG2YUYV(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  bgrToPacked422(src, srcPitch, dst, dstPitch, w, h, kYUYV);
}

void vfmBGRIMG2UYVY(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  bgrToPacked422(src, srcPitch, dst, dstPitch, w, h, kUYVY);
}

void vfmBGRIMG2YYUV(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  bgrToPacked422(src, srcPitch, dst, dstPitch, w, h, kYYUV);
}

void vfmBGRIMG2Y1VY0U(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  bgrToPacked422(src, srcPitch, dst, dstPitch, w, h, kY1VY0U);
}

void vfmBGRIMG2Y8U4V4(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  // Works on whole groups of 8 pixels, 24 bytes in and 16 out: eight Y, then four U, then four V.
  // For w = 20 two groups are written and the last 4 pixels are skipped.
  const int32_t groups = w / 8;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    for (int32_t g = 0; g < groups; ++g, s += 24, d += 16) {
      for (int32_t k = 0; k < 4; ++k) {
        const YuvTerms a = toYuvAt(s + 6 * k), b = toYuvAt(s + 6 * k + 3);
        d[2 * k] = static_cast<uint8_t>(a.y);
        d[2 * k + 1] = static_cast<uint8_t>(b.y);
        d[8 + k] = static_cast<uint8_t>(pairRaw(a.tU, b.tU));
        d[12 + k] = static_cast<uint8_t>(pairRaw(a.tV, b.tV));
      }
    }
  }
}

void vfmBGRIMG2YUV422LP(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstUV,
                        int32_t pitchUV, int32_t w, int32_t h) {
  bgrTo422(src, srcPitch, dstY, pitchY, dstUV, pitchUV, dstUV + 1, pitchUV, 2, true, w, h);
}

void vfmBGRIMG2YUV422Planar(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstU,
                            int32_t pitchU, uint8_t* dstV, int32_t pitchV, int32_t w, int32_t h) {
  bgrTo422(src, srcPitch, dstY, pitchY, dstU, pitchU, dstV, pitchV, 1, false, w, h);
}

void vfmBGRIMG2YUV444Planar(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstU,
                            int32_t pitchU, uint8_t* dstV, int32_t pitchV, int32_t w, int32_t h) {
  bgrToFull(src, srcPitch, dstY, pitchY, dstU, pitchU, dstV, pitchV, 1, w, h);
}

void vfmBGRIMG2YUV420LP(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstUV,
                        int32_t pitchUV, int32_t w, int32_t h) {
  bgrTo420(src, srcPitch, dstY, pitchY, dstUV, pitchUV, dstUV + 1, pitchUV, 2, true, w, h);
}

// Same routine as the LP variant with the chroma pointers exchanged: V takes the even bytes of the
// interleaved row and U the odd ones.
void vfmBGRIMG2YUV420VU(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstVU,
                        int32_t pitchVU, int32_t w, int32_t h) {
  bgrTo420(src, srcPitch, dstY, pitchY, dstVU + 1, pitchVU, dstVU, pitchVU, 2, true, w, h);
}

void vfmBGRIMG2YUV420Planar(const uint8_t* src, int32_t srcPitch, uint8_t* dstY, int32_t pitchY, uint8_t* dstU,
                            int32_t pitchU, uint8_t* dstV, int32_t pitchV, int32_t w, int32_t h) {
  bgrTo420(src, srcPitch, dstY, pitchY, dstU, pitchU, dstV, pitchV, 1, false, w, h);
}

void vfmYUVIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  fullToBgr(src, srcPitch, src + 1, srcPitch, src + 2, srcPitch, 3, dst, dstPitch, w, h);
}

void vfmRGBIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  swapOuterBytes(src, srcPitch, dst, dstPitch, w, h);
}

void vfmYUYVIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  packed422ToBgr(src, srcPitch, dst, dstPitch, w, h, kYUYV);
}

void vfmUYVYIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  packed422ToBgr(src, srcPitch, dst, dstPitch, w, h, kUYVY);
}

void vfmYYUVIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  packed422ToBgr(src, srcPitch, dst, dstPitch, w, h, kYYUV);
}

void vfmY1VY0UIMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  packed422ToBgr(src, srcPitch, dst, dstPitch, w, h, kY1VY0U);
}

void vfmY8U4V4IMG2BGR(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  const int32_t groups = w / 8;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    for (int32_t g = 0; g < groups; ++g, s += 16, d += 24) {
      // Halving i maps two neighbouring pixels to one chroma sample: pixel 5 reads luma s[5], U at
      // s[10] and V at s[14], and is written at byte 15 of the output group.
      for (int32_t i = 0; i < 8; ++i) toBgr(s[i], s[8 + i / 2], s[12 + i / 2], d + 3 * i);
    }
  }
}

void vfmYUV422LPIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcUV, int32_t pitchUV, uint8_t* dst,
                        int32_t dstPitch, int32_t w, int32_t h) {
  yuv422ToBgr(srcY, pitchY, srcUV, pitchUV, srcUV + 1, pitchUV, 2, dst, dstPitch, w, h);
}

void vfmYUV422PlanarIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcU, int32_t pitchU,
                            const uint8_t* srcV, int32_t pitchV, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  yuv422ToBgr(srcY, pitchY, srcU, pitchU, srcV, pitchV, 1, dst, dstPitch, w, h);
}

void vfmYUV444PlanarIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcU, int32_t pitchU,
                            const uint8_t* srcV, int32_t pitchV, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  fullToBgr(srcY, pitchY, srcU, pitchU, srcV, pitchV, 1, dst, dstPitch, w, h);
}

void vfmYUV420LPIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcUV, int32_t pitchUV, uint8_t* dst,
                        int32_t dstPitch, int32_t w, int32_t h) {
  yuv420ToBgr(srcY, pitchY, srcUV, pitchUV, srcUV + 1, pitchUV, 2, dst, dstPitch, w, h);
}

void vfmYUV420VUIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcVU, int32_t pitchVU, uint8_t* dst,
                        int32_t dstPitch, int32_t w, int32_t h) {
  yuv420ToBgr(srcY, pitchY, srcVU + 1, pitchVU, srcVU, pitchVU, 2, dst, dstPitch, w, h);
}

void vfmYUV420PlanarIMG2BGR(const uint8_t* srcY, int32_t pitchY, const uint8_t* srcU, int32_t pitchU,
                            const uint8_t* srcV, int32_t pitchV, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  yuv420ToBgr(srcY, pitchY, srcU, pitchU, srcV, pitchV, 1, dst, dstPitch, w, h);
}

// Converts only when one side is BGR, so going between two other layouts takes two calls with a
// BGR image in between. Format and plane checks come before any conversion, so these errors leave
// the pixels of dst untouched.
int32_t vfmImgFmtTrans(const InteriorImg* src, InteriorImg* dst) {
  const uint32_t sf = src->u32PixelFormat, df = dst->u32PixelFormat;
  if (sf == df) return vfmImgCpy(src, dst);
  // The size comes from src alone and is not compared with dst's on the conversion paths, so the
  // planes and pitches of dst must have room for an image of src's size.
  const int32_t w = src->i32Width, h = src->i32Height;
  uint8_t* const* d = dst->ppu8Plane;
  const int32_t* dp = dst->pi32Pitch;
  uint8_t* const* s = src->ppu8Plane;
  const int32_t* sp = src->pi32Pitch;
  if (sf == VFM_IMG_BGR) {
    // Grey needs a single plane and is accepted only in this direction; a grey source ends in
    // VFM_ERR_FORMAT further down because it has no entry in convertiblePlanes.
    const int32_t need = df == VFM_IMG_GRAY ? 1 : convertiblePlanes(df);
    if (need == 0) return VFM_ERR_FORMAT;
    if (!hasPlanes(src, 1) || !hasPlanes(dst, need)) return VFM_ERR_PLANE;
    switch (df) {
      case VFM_IMG_GRAY: vfmBGRIMG2Y(s[0], sp[0], d[0], dp[0], w, h); break;
      case VFM_IMG_YUV: vfmBGRIMG2YUV(s[0], sp[0], d[0], dp[0], w, h); break;
      case VFM_IMG_RGB: vfmBGRIMG2RGB(s[0], sp[0], d[0], dp[0], w, h); break;
      case VFM_IMG_YUYV: vfmBGRIMG2YUYV(s[0], sp[0], d[0], dp[0], w, h); break;
      case VFM_IMG_UYVY: vfmBGRIMG2UYVY(s[0], sp[0], d[0], dp[0], w, h); break;
      case VFM_IMG_Y8U4V4: vfmBGRIMG2Y8U4V4(s[0], sp[0], d[0], dp[0], w, h); break;
      case VFM_IMG_YYUV: vfmBGRIMG2YYUV(s[0], sp[0], d[0], dp[0], w, h); break;
      case VFM_IMG_Y1VY0U: vfmBGRIMG2Y1VY0U(s[0], sp[0], d[0], dp[0], w, h); break;
      case VFM_IMG_YUV422LP: vfmBGRIMG2YUV422LP(s[0], sp[0], d[0], dp[0], d[1], dp[1], w, h); break;
      case VFM_IMG_YUV422PLANAR:
        vfmBGRIMG2YUV422Planar(s[0], sp[0], d[0], dp[0], d[1], dp[1], d[2], dp[2], w, h);
        break;
      case VFM_IMG_YUV444PLANAR:
        vfmBGRIMG2YUV444Planar(s[0], sp[0], d[0], dp[0], d[1], dp[1], d[2], dp[2], w, h);
        break;
      case VFM_IMG_YUV420LP: vfmBGRIMG2YUV420LP(s[0], sp[0], d[0], dp[0], d[1], dp[1], w, h); break;
      case VFM_IMG_YUV420VU: vfmBGRIMG2YUV420VU(s[0], sp[0], d[0], dp[0], d[1], dp[1], w, h); break;
      case VFM_IMG_YUV420PLANAR:
        vfmBGRIMG2YUV420Planar(s[0], sp[0], d[0], dp[0], d[1], dp[1], d[2], dp[2], w, h);
        break;
      // Reached only if convertiblePlanes lists a layout that has no case here. A new layout
      // therefore needs an entry there and a case in both switches of this function.
      default: return VFM_ERR_FORMAT;
    }
    return VFM_OK;
  }
  if (df != VFM_IMG_BGR) return VFM_ERR_FORMAT;
  const int32_t need = convertiblePlanes(sf);
  if (need == 0) return VFM_ERR_FORMAT;
  if (!hasPlanes(src, need) || !hasPlanes(dst, 1)) return VFM_ERR_PLANE;
  switch (sf) {
    case VFM_IMG_YUV: vfmYUVIMG2BGR(s[0], sp[0], d[0], dp[0], w, h); break;
    case VFM_IMG_RGB: vfmRGBIMG2BGR(s[0], sp[0], d[0], dp[0], w, h); break;
    case VFM_IMG_YUYV: vfmYUYVIMG2BGR(s[0], sp[0], d[0], dp[0], w, h); break;
    case VFM_IMG_UYVY: vfmUYVYIMG2BGR(s[0], sp[0], d[0], dp[0], w, h); break;
    case VFM_IMG_Y8U4V4: vfmY8U4V4IMG2BGR(s[0], sp[0], d[0], dp[0], w, h); break;
    case VFM_IMG_YYUV: vfmYYUVIMG2BGR(s[0], sp[0], d[0], dp[0], w, h); break;
    case VFM_IMG_Y1VY0U: vfmY1VY0UIMG2BGR(s[0], sp[0], d[0], dp[0], w, h); break;
    case VFM_IMG_YUV422LP: vfmYUV422LPIMG2BGR(s[0], sp[0], s[1], sp[1], d[0], dp[0], w, h); break;
    case VFM_IMG_YUV422PLANAR:
      vfmYUV422PlanarIMG2BGR(s[0], sp[0], s[1], sp[1], s[2], sp[2], d[0], dp[0], w, h);
      break;
    case VFM_IMG_YUV444PLANAR:
      vfmYUV444PlanarIMG2BGR(s[0], sp[0], s[1], sp[1], s[2], sp[2], d[0], dp[0], w, h);
      break;
    case VFM_IMG_YUV420LP: vfmYUV420LPIMG2BGR(s[0], sp[0], s[1], sp[1], d[0], dp[0], w, h); break;
    case VFM_IMG_YUV420VU: vfmYUV420VUIMG2BGR(s[0], sp[0], s[1], sp[1], d[0], dp[0], w, h); break;
    case VFM_IMG_YUV420PLANAR:
      vfmYUV420PlanarIMG2BGR(s[0], sp[0], s[1], sp[1], s[2], sp[2], d[0], dp[0], w, h);
      break;
    default: return VFM_ERR_FORMAT;
  }
  return VFM_OK;
}

}  // extern "C"
