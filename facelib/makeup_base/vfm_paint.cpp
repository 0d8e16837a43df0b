// Colour application through masks. The common YUV layouts run whole pixel pairs
// (the two pixels' lumas and their shared chroma); every other layout of the YUV and
// BGR families takes the per-pixel path through the pixel accessors; the tint modes
// of the common layouts go to the per-layout kernels.
#include "vfm_paint.h"

#include <cstdlib>
#include <cstring>

#include "vfm_colorspace.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_kernels.h"
#include "vfm_yuv7.h"

using namespace vfm;

namespace vfm {
// Smoothing for layouts other than YUYV. vfmImgSmoothByMask calls it with a rectangle inside the
// image and a positive radius and level.
void smoothByMaskGeneric(InteriorImg* img, const AreaMask* mask, int32_t radius, int32_t level);
}

namespace {

// Lumas of the even and odd pixel of a pair and its shared chroma, as the pixel
// accessors see them (Y1VY0U keeps the even pixel's luma in byte 2).
struct Pair {
  uint8_t* y0;
  uint8_t* y1;
  uint8_t* u;
  uint8_t* v;
};

// x must be even, because the returned pointers cover x and x + 1 together with the one chroma
// sample they share. The pointers go straight into the frame, so writing through them changes the
// image.
Pair pairAt(const InteriorImg* img, Yuv7 k, int32_t x, int32_t y) {
  if (k == Yuv7::Y1VY0U) {
    uint8_t* g = planeRow(img, 0, y) + 2 * x;
    return {g + 2, g, g + 3, g + 1};
  }
  const YuvPlaces p = yuvPlaces(img, k, x, y);
  // Packed layouts have a chroma byte between two lumas, so the odd pixel's luma is two bytes on;
  // in a luma plane it is the next byte.
  const int32_t step = isPacked(k) ? 2 : 1;
  return {p.y, p.y + step, p.u, p.v};
}

struct Rgb {
  int32_t c[3];  // red, green, blue
};

// Packs the three values into the word 0x00YYUUVV for the converter and splits its 0x00RRGGBB
// result, so that the blends can work on separate channels.
Rgb rgbOf(int32_t y, int32_t u, int32_t v) {
  const uint32_t w = vfmYUV2RGB(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(u) << 8 | static_cast<uint32_t>(v));
  return Rgb{{static_cast<int32_t>((w >> 16) & 0xFF), static_cast<int32_t>((w >> 8) & 0xFF), static_cast<int32_t>(w & 0xFF)}};
}

uint32_t yuvOf(const Rgb& p) {
  return vfmRGB2YUV(static_cast<uint32_t>(p.c[0]) << 16 | static_cast<uint32_t>(p.c[1]) << 8 | static_cast<uint32_t>(p.c[2]));
}

// Colour word 0x00BBGGRR as red, green, blue.
Rgb colourOf(uint32_t bgr) {
  return Rgb{{static_cast<int32_t>(bgr & 0xFF), static_cast<int32_t>((bgr >> 8) & 0xFF), static_cast<int32_t>((bgr >> 16) & 0xFF)}};
}

// Writes two RGB pixels back: own lumas, averaged chroma.
void writeBack(const Pair& p, const Rgb& a, const Rgb& b, bool chroma) {
  const uint32_t ya = yuvOf(a), yb = yuvOf(b);
  *p.y0 = static_cast<uint8_t>(ya >> 16);
  *p.y1 = static_cast<uint8_t>(yb >> 16);
  // On 4:2:0 rows that do not own the chroma write, only the lumas are stored and the shared
  // chroma stays as it was read.
  if (!chroma) return;
  *p.u = static_cast<uint8_t>((((ya >> 8) & 0xFF) + ((yb >> 8) & 0xFF)) >> 1);
  *p.v = static_cast<uint8_t>(((ya & 0xFF) + (yb & 0xFF)) >> 1);
}

// Q15 coefficient rows of the multiply for one colour.
struct Multiply {
  int64_t kYY, kYU, kYV, kUY, kUU, kUV, kVY, kVU, kVV;
  explicit Multiply(const Rgb& c) {
    const int64_t r = c.c[0], g = c.c[1], b = c.c[2];
    kYY = 3735 * b + 19234 * g + 9797 * r;
    kYU = 7590 * b - 7578 * g;
    kYV = 11169 * r - 11175 * g;
    kUY = 14286 * b - 9469 * g - 4816 * r;
    kUU = 29030 * b + 3731 * g;
    kUV = 5502 * g - 5491 * r;
    kVY = 20152 * r - 16875 * g - 3276 * b;
    kVU = 6648 * g - 6658 * b;
    kVV = 22973 * r + 9804 * g;
  }
  // u and v must already be centred on 0. A shift of 23 removes the 15 fraction bits and divides
  // by 256 for the colour's range: white gives kYY 8355330, and luma 200 becomes 199. A shift of
  // 15 leaves the result about 256 times larger, for callers that scale down later.
  int64_t luma(int64_t u, int64_t v, int64_t y, int shift) const { return (u * kYU + v * kYV + y * kYY) >> shift; }
  int64_t cu(int64_t u, int64_t v, int64_t y, int shift) const { return (u * kUU + v * kUV + y * kUY) >> shift; }
  int64_t cv(int64_t u, int64_t v, int64_t y, int shift) const { return (u * kVU + v * kVV + y * kVY) >> shift; }
};

// Mode 16 on one pair; `skip` leaves pairs with both weights at most 1.
void multiplyPair(const Pair& p, const Multiply& k, int32_t m0, int32_t m1, int32_t I, bool chroma, bool skip) {
  if (skip && m0 <= 1 && m1 <= 1) return;
  // All four samples are copied before the first write, so the chroma below is computed from the
  // old lumas although the new ones are stored first.
  const int64_t u = *p.u - 128, v = *p.v - 128, y0 = *p.y0, y1 = *p.y1;
  const int64_t ya = (y0 + y1) >> 1, ma = (m0 + m1) >> 1, A = static_cast<int64_t>(256 - I) * 256;
  const int64_t p0 = k.luma(u, v, y0, 23), p1 = k.luma(u, v, y1, 23);
  *p.y0 = static_cast<uint8_t>(clamp255((y0 * A + I * (y0 * (256 - m0) + m0 * p0)) >> 16));
  *p.y1 = static_cast<uint8_t>(clamp255((y1 * A + I * (y1 * (256 - m1) + m1 * p1)) >> 16));
  if (!chroma) return;
  // These products are still centred on 0, so the 128 is added only after the blend with the
  // equally centred old chroma.
  const int64_t pu = k.cu(u, v, ya, 23), pv = k.cv(u, v, ya, 23);
  *p.u = static_cast<uint8_t>(clamp255(((u * A + I * (u * (256 - ma) + ma * pu)) >> 16) + 128));
  *p.v = static_cast<uint8_t>(clamp255(((v * A + I * (v * (256 - ma) + ma * pv)) >> 16) + 128));
}

// Mode 48 weight and target of one colour.
struct Blend48 {
  Rgb c;
  int32_t a;
  // a is the colour's plain mean, 0 to 255, and steers how strongly the pair's brightness counts
  // in blend48Pair.
  explicit Blend48(uint32_t colour) : c(colourOf(colour)), a((c.c[0] + c.c[1] + c.c[2]) / 3) {}
  // The divisor is at least 1, since a channel is at most 255 and p is not negative. The target
  // may lie on either side of p: channel 128 takes 128 down to 64, while channel 200 takes 100 up
  // to 20000 / 156 = 128.
  int32_t target(int32_t k, int32_t p) const { return c.c[k] * p / (256 - c.c[k] + p); }
};

void blend48Pair(const Pair& p, const Blend48& b, int32_t m0, int32_t m1, int32_t I, bool chroma, bool skip) {
  if (skip && m0 <= 1 && m1 <= 1) return;
  const int32_t y0 = *p.y0;
  Rgb px[2] = {rgbOf(y0, *p.u, *p.v), rgbOf(*p.y1, *p.u, *p.v)};
  // One strength serves both pixels and is taken from the even pixel's luma. With I 256, a 128 and
  // luma 100 it is 42 + 149 = 191. Bright pixels under a light colour can push it past 256 (508
  // for I 256, a 255, luma 255), so a step may overshoot its target and needs the clamp below.
  const int64_t w = static_cast<int64_t>(I) * (255 - b.a) / 765 + ((static_cast<int64_t>(y0) * I * (b.a + 255)) >> 16);
  const int32_t m[2] = {m0, m1};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) {
      const int32_t pk = px[i].c[k];
      // Moves the channel towards its target by m * w / 65536 of the distance. The product is
      // formed in 64 bits because w is 64 bits wide.
      px[i].c[k] = clamp255(pk - (((m[i] * w) * (pk - b.target(k, pk))) >> 16));
    }
  writeBack(p, px[0], px[1], chroma);
}

// Modes 32, 64 and 80 of YUYV frames.
void lightPair(const Pair& p, const Rgb& c, int32_t m0, int32_t m1, int32_t I, int32_t mode) {
  // The skip differs by mode: 32 needs both weights at 0, 80 accepts weights up to 1, and 64 skips
  // no pair.
  if (mode == 32 && m0 == 0 && m1 == 0) return;
  if (mode == 80 && m0 <= 1 && m1 <= 1) return;
  Rgb px[2] = {rgbOf(*p.y0, *p.u, *p.v), rgbOf(*p.y1, *p.u, *p.v)};
  const int32_t m[2] = {m0, m1};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) {
      const int32_t pk = px[i].c[k], s = m[i] * c.c[k] / 255;
      // Mode 32 is a screen, 64 a capped sum and 80 a dodge. For pk 100 and s 100 they give 161,
      // 200 and 164.
      int32_t x;
      if (mode == 32)
        x = 255 - (255 - s) * (255 - pk) / 255;
      else if (mode == 64)
        x = pk + s > 255 ? 255 : pk + s;
      else
        x = s == 255 ? pk : (pk * 255 / (255 - s) > 255 ? 255 : pk * 255 / (255 - s));
      px[i].c[k] = clamp255(((256 - I) * pk + I * x) / 256);
    }
  writeBack(p, px[0], px[1], true);
}

// Even-rounded rectangle of the pair-based modes, clipped to the image.
struct PairRect {
  // The ends are exclusive, and all four values are even.
  int32_t xs, ys, xe, ye;
  bool empty() const { return xs >= xe || ys >= ye; }
};

PairRect pairRect(const Rect& rc, int32_t width, int32_t height) {
  const int32_t x0 = rc.left > 0 ? rc.left : 0, y0 = rc.top > 0 ? rc.top : 0;
  const int32_t x1 = rc.right < width ? rc.right : width, y1 = rc.bottom < height ? rc.bottom : height;
  // Starts round up and ends round down, so the result stays inside the clipped rectangle: columns
  // 3 to 9 become 4 to 8. An even xs is what pairAt needs, and an even ys lets the loops tell
  // chroma rows by their offset from the top. A rectangle one pixel wide can end up empty, so
  // callers test empty() first.
  return PairRect{(x0 + 1) & ~1, (y0 + 1) & ~1, x1 & ~1, y1 & ~1};
}

// Runs `op`(pair, m0, m1, chroma) over whole pairs of a common layout.
template <typename Op>
void forPairs(InteriorImg* img, Yuv7 k, int32_t xs, int32_t ys, const uint8_t* mask, int32_t maskPitch,
              int32_t width, int32_t height, Op op) {
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* m = mask + static_cast<intptr_t>(r) * maskPitch;
    // In 4:2:0 two rows share one chroma row. It is written with the second of them, so the first
    // still reads the old chroma; this relies on ys being even and on rows running downwards.
    const bool chroma = !is420(k) || (r & 1) != 0;
    for (int32_t c = 0; c + 1 < width; c += 2) op(pairAt(img, k, xs + c, ys + r), m[c], m[c + 1], chroma, c);
  }
}

void multiplyLoop(InteriorImg* img, Yuv7 k, int32_t xs, int32_t ys, const uint8_t* mask, int32_t maskPitch,
                  int32_t width, int32_t height, uint32_t colour, int32_t I, bool skip) {
  // The coefficients depend on the colour alone and are worked out once for the whole rectangle.
  const Multiply coeff(colourOf(colour));
  forPairs(img, k, xs, ys, mask, maskPitch, width, height,
           [&](const Pair& p, int32_t m0, int32_t m1, bool chroma, int32_t) {
             multiplyPair(p, coeff, m0, m1, I, chroma, skip);
           });
}

void blend48Loop(InteriorImg* img, Yuv7 k, int32_t xs, int32_t ys, const uint8_t* mask, int32_t maskPitch,
                 int32_t width, int32_t height, uint32_t colour, int32_t I) {
  const Blend48 b(colour);
  forPairs(img, k, xs, ys, mask, maskPitch, width, height,
           [&](const Pair& p, int32_t m0, int32_t m1, bool chroma, int32_t) { blend48Pair(p, b, m0, m1, I, chroma, true); });
}

// Generic per-pixel path: channels in the order the pixel word holds them after the
// YUV pixels have been turned into RGB; the colour aligned to that order.
template <typename Op>
void forPixels(InteriorImg* img, int32_t xs, int32_t ys, const uint8_t* mask, int32_t maskPitch, int32_t width,
               int32_t height, uint32_t colour, Op op) {
  const bool yuv = colourFamily(img->u32PixelFormat) == 2;
  const Rgb cc = colourOf(colour);
  // YUV pixels arrive here as red, green, blue after conversion, whereas the other family's words
  // hold blue in the high byte. Swapping the colour's ends lets op combine p[k] with c[k] without
  // knowing the layout.
  const int32_t c[3] = {yuv ? cc.c[0] : cc.c[2], cc.c[1], yuv ? cc.c[2] : cc.c[0]};
  for (int32_t r = 0; r < height; ++r)
    for (int32_t col = 0; col < width; ++col) {
      const int32_t x = xs + col, y = ys + r;
      const uint32_t read = vfmImgGetPixel(img, x, y);
      const uint32_t word = yuv ? vfmYUV2RGB(read) : read;
      int32_t p[3] = {static_cast<int32_t>((word >> 16) & 0xFF), static_cast<int32_t>((word >> 8) & 0xFF),
                      static_cast<int32_t>(word & 0xFF)};
      // op changes p in place. Its last argument is the high byte of the word as read, before
      // conversion: the luma for YUV layouts, the first channel otherwise.
      op(p, c, static_cast<int32_t>(mask[static_cast<intptr_t>(r) * maskPitch + col]), static_cast<int32_t>((read >> 16) & 0xFF));
      const uint32_t out = static_cast<uint32_t>(clamp255(p[0])) << 16 | static_cast<uint32_t>(clamp255(p[1])) << 8 |
                           static_cast<uint32_t>(clamp255(p[2]));
      vfmImgSetPixel(img, x, y, yuv ? vfmRGB2YUV(out) : out);
    }
}

void genericLight(InteriorImg* img, const PairRect& pr, const uint8_t* mask, int32_t maskPitch, uint32_t colour,
                  int32_t I, int32_t mode) {
  // Capping at 256 keeps the old pixel's share, 256 - Ic, from going negative.
  const int32_t Ic = I > 256 ? 256 : I;
  forPixels(img, pr.xs, pr.ys, mask, maskPitch, pr.xe - pr.xs, pr.ye - pr.ys, colour,
            [&](int32_t* p, const int32_t* c, int32_t m, int32_t) {
              for (int k = 0; k < 3; ++k) {
                int32_t q;
                if (mode == 16) {
                  // The mask fades the colour from white, which leaves the pixel alone, towards
                  // its full value. Weight 0 gives t 255 and q equal to p; weight 128 with channel
                  // 0 gives t 127 and turns 200 into 99.
                  const int32_t t = ((256 - m) * 255 + m * c[k]) >> 8;
                  q = t * p[k] / 255;
                } else if (mode == 32) {
                  const int32_t s = m * c[k] / 255;
                  q = 255 - (255 - s) * (255 - p[k]) / 255;
                } else {
                  // Only mode 64 gets here, since mode 80 is routed to this path for no layout.
                  const int32_t s = (m * c[k]) >> 8;
                  q = p[k] + s > 255 ? 255 : p[k] + s;
                }
                p[k] = ((256 - Ic) * p[k] + Ic * q) / 256;
              }
            });
}

// Tint of the layouts without a kernel: the rectangle clipped, not rounded.
void genericTint(InteriorImg* img, const AreaMask* mask, uint32_t colourYuv, int32_t I, int32_t mode) {
  if (I == 0 || colourFamily(img->u32PixelFormat) != 2) return;
  const Rect rc = mask->rcMask;
  const int32_t x0 = rc.left > 0 ? rc.left : 0, y0 = rc.top > 0 ? rc.top : 0;
  const int32_t x1 = rc.right < img->i32Width ? rc.right : img->i32Width;
  const int32_t y1 = rc.bottom < img->i32Height ? rc.bottom : img->i32Height;
  if (x0 >= x1 || y0 >= y1) return;
  auto weight = [&](int32_t x, int32_t y) {
    // Mask offsets count from the unclipped corner. With rc.left at -3, image column 0 reads mask
    // column 3.
    return static_cast<int32_t>(mask->pData[static_cast<intptr_t>(y - rc.top) * mask->lPitch + (x - rc.left)]);
  };
  const int32_t yc = (colourYuv >> 16) & 0xFF, uc = (colourYuv >> 8) & 0xFF, vc = colourYuv & 0xFF;
  int32_t mean = 0;
  if (mode & 5) {
    double sum = 0, total = 0;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) {
        const int32_t m = weight(x, y);
        // Weights of 0 and 1 stay out of the mean. If nothing heavier is left, total is 0 and the
        // function returns before dividing by it.
        if (m <= 1) continue;
        sum += static_cast<double>(m) * ((vfmImgGetPixel(img, x, y) >> 16) & 0xFF);
        total += m;
      }
    if (total == 0) return;
    mean = static_cast<int32_t>(sum / total + 0.5);
  }
  // The closer the mean is to the colour's luma, the stronger the tint. For mean 128 and I 256, yc
  // 128 gives 384 and yc 32 gives 96. The added 32 keeps the divisor above zero.
  if (mode & 1)
    I = static_cast<int32_t>((static_cast<int64_t>(mean + 64) * (static_cast<int64_t>(I) * 64)) /
                             ((static_cast<int64_t>(std::abs(mean - yc)) + 32) * 256));
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      int32_t w = weight(x, y) * I / 256;
      if (w <= 0) continue;
      const uint32_t p = vfmImgGetPixel(img, x, y);
      int32_t Y = (p >> 16) & 0xFF;
      const int32_t U = (p >> 8) & 0xFF, V = p & 0xFF;
      if (mode & 2) w = (w * Y) >> 8;
      if (w > 256) w = 256;
      if (mode & 4) {
        // Adding the same offset to equally weighted pixels keeps their differences, and so the
        // skin or lip texture. Y 100 with yc 160, mean 120 and w 128 gives 30720 / 256 = 120.
        // Negative sums are rounded on their magnitude.
        const int32_t n = Y * 256 + (yc - mean) * w;
        Y = clamp255(n >= 0 ? (n + 128) / 256 : -((-n + 128) / 256));
      } else {
        Y = (yc * w + 128 + Y * (256 - w)) >> 8;
      }
      const int32_t u = (uc * w + 128 + U * (256 - w)) >> 8, v = (vc * w + 128 + V * (256 - w)) >> 8;
      vfmImgSetPixel(img, x, y, static_cast<uint32_t>(clamp255(Y)) << 16 | static_cast<uint32_t>(clamp255(u)) << 8 |
                                    static_cast<uint32_t>(clamp255(v)));
    }
}

// Selects the tint routine by layout. Layouts outside the listed ones go to genericTint, which
// returns without painting unless the format belongs to the YUV family.
void kernelFor(Yuv7 k, InteriorImg* img, const AreaMask* mask, uint32_t colourYuv, int32_t I, int32_t mode) {
  switch (k) {
    case Yuv7::YUYV: vfmImgColorByMask_YUYV_Arm(img, mask, colourYuv, I, mode); break;
    case Yuv7::Y1VY0U: vfmImgColorByMask_Y1VY0U_Arm(img, mask, colourYuv, I, mode); break;
    case Yuv7::P422: vfmImgColorByMask_YUV422_Arm(img, mask, colourYuv, I, mode); break;
    case Yuv7::LP422: vfmImgColorByMask_YUV422LP_Arm(img, mask, colourYuv, I, mode); break;
    case Yuv7::P420: vfmImgColorByMask_YUV420_Arm(img, mask, colourYuv, I, mode); break;
    case Yuv7::LP420: vfmImgColorByMask_YUV420LP_Arm(img, mask, colourYuv, I, mode); break;
    case Yuv7::VU420: vfmImgColorByMask_YUV420_VUVU_Arm(img, mask, colourYuv, I, mode); break;
    default: genericTint(img, mask, colourYuv, I, mode); break;
  }
}

// Hue and saturation transfer of one YUYV pair set.
template <bool kEyeliner>
int32_t transfer(uint8_t* first, int32_t pitch, const AreaMask* models, int32_t width, int32_t height,
                 const int32_t* levels) {
  // The two uses order their four planes differently: the eyeliner has blue, green, red and then
  // the weights, the lipstick has the weights first.
  const AreaMask& weightPlane = kEyeliner ? models[3] : models[0];
  const AreaMask* colour = kEyeliner ? models : models + 1;  // blue, green, red
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = first + static_cast<intptr_t>(r) * pitch;
    const uint8_t* wm = weightPlane.pData + static_cast<intptr_t>(r) * weightPlane.lPitch;
    // One offset serves all three colour planes, so they must share the pitch of models[0]. The
    // weight plane is stepped by its own pitch.
    const intptr_t cOff = static_cast<intptr_t>(r) * models[0].lPitch;
    for (int32_t c = 0; c + 1 < width; c += 2) {
      const int32_t m[2] = {wm[c], wm[c + 1]};
      if (m[0] == 0 && m[1] == 0) continue;
      const Pair p{row + 2 * c, row + 2 * c + 2, row + 2 * c + 1, row + 2 * c + 3};
      Rgb px[2] = {rgbOf(*p.y0, *p.u, *p.v), rgbOf(*p.y1, *p.u, *p.v)};
      for (int i = 0; i < 2; ++i) {
        // The colour planes hold inverted values, so a stored 0 means full intensity of that
        // channel.
        const int32_t b = 255 - colour[0].pData[cOff + c + i], g = 255 - colour[1].pData[cOff + c + i],
                      rd = 255 - colour[2].pData[cOff + c + i];
        const uint32_t modelHsv = vfmRGB2HSV(static_cast<uint32_t>(rd) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b));
        const uint32_t pixHsv = vfmRGB2HSV(static_cast<uint32_t>(px[i].c[0]) << 16 | static_cast<uint32_t>(px[i].c[1]) << 8 |
                                           static_cast<uint32_t>(px[i].c[2]));
        int32_t w;
        uint32_t hsv;
        if (kEyeliner) {
          w = levels[i] * m[i] / 128;
          // The eyeliner takes only the hue from the model and raises the pixel's own saturation:
          // 50 becomes 130, while 120 would give 270 and is held at 255.
          const float s = 2.0f * static_cast<float>((pixHsv >> 8) & 0xFF) + 30.0f;
          const uint32_t sat = static_cast<uint32_t>(s > 255.0f ? 255.0f : s);
          hsv = (modelHsv & 0xFF0000) | sat << 8 | (pixHsv & 0xFF);
        } else {
          w = levels[i] * m[i] / 256;
          // The lipstick takes hue and saturation from the model. In both cases the pixel keeps
          // its own value byte, so light and shadow of the face survive the recolouring.
          hsv = (modelHsv & 0xFFFF00) | (pixHsv & 0xFF);
        }
        const uint32_t n = vfmHSV2RGB(hsv);
        const int32_t nc[3] = {static_cast<int32_t>((n >> 16) & 0xFF), static_cast<int32_t>((n >> 8) & 0xFF),
                               static_cast<int32_t>(n & 0xFF)};
        for (int k = 0; k < 3; ++k) px[i].c[k] = clamp255((w * nc[k] + (256 - w) * px[i].c[k]) >> 8);
      }
      writeBack(p, px[0], px[1], true);
    }
  }
  return VFM_OK;
}

// Clipped rectangle of a mask on an image, or false when nothing remains.
bool clipToImage(const InteriorImg* img, const Rect& rc, Rect* out) {
  *out = Rect{rc.left > 0 ? rc.left : 0, rc.top > 0 ? rc.top : 0, rc.right < img->i32Width ? rc.right : img->i32Width,
              rc.bottom < img->i32Height ? rc.bottom : img->i32Height};
  // out is filled in either case; after a false result its edges may be crossed and must not be
  // used for a loop.
  return out->left < out->right && out->top < out->bottom;
}

}  // namespace

extern "C" {

// Generates one exported entry per layout around blend48Loop. x and y must be even, as pairRect
// delivers them, because the loop works on pairs and counts chroma rows from y.
#define VFM_BLEND48(name, kind)                                                                                   \
  void name(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch, int32_t width,         \
            int32_t height, uint32_t colour, int32_t intensity) {                                                  \
    blend48Loop(img, kind, x, y, mask, maskPitch, width, height, colour, intensity);                               \
  }
VFM_BLEND48(ImgColorByMask48_YUV422, Yuv7::P422)
VFM_BLEND48(ImgColorByMask48_YUV422LP, Yuv7::LP422)
VFM_BLEND48(ImgColorByMask48_YUV420, Yuv7::P420)
VFM_BLEND48(ImgColorByMask48_YUV420LP, Yuv7::LP420)
#undef VFM_BLEND48

void ImgColorByMask48_YUV420_VUVU(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                                  int32_t width, int32_t height, uint32_t colour, int32_t intensity) {
  // Blocks of four pairs are skipped only when all eight weights are at most 1; the
  // remaining pairs one by one. The quotients are exact in both.
  const Blend48 b(colour);
  // For width 22 there are 11 pairs and blockEnd is 16: columns 0 to 15 are judged in blocks of
  // eight, columns 16 to 21 pair by pair.
  const int32_t pairs = width / 2, blockEnd = 2 * (pairs - pairs % 4);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* m = mask + static_cast<intptr_t>(r) * maskPitch;
    const bool chroma = (r & 1) != 0;
    for (int32_t c = 0; c + 1 < width; c += 2) {
      bool skip = true;
      if (c < blockEnd) {
        const int32_t block = c - c % 8;
        bool any = false;
        for (int32_t i = block; i < block + 8; ++i) any = any || m[i] > 1;
        if (!any) continue;
        // One heavier weight in the block sends all its pairs through the blend, including those
        // that blend48Pair would skip by itself.
        skip = false;
      }
      blend48Pair(pairAt(img, Yuv7::VU420, x + c, y + r), b, m[c], m[c + 1], intensity, chroma, skip);
    }
  }
}

void ImgColorByMask16_YUV420_VUVU(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                                  int32_t width, int32_t height, uint32_t colour, int32_t intensity) {
  // A pair whose two weights are 0 comes back as it was (the blend's two terms sum
  // to the pixel times 65536, for luma and chroma alike), so runs of eight zero
  // weights, most of a cheek's or a liner's rectangle, are passed over whole.
  const Multiply coeff(colourOf(colour));
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* m = mask + static_cast<intptr_t>(r) * maskPitch;
    const bool chroma = (r & 1) != 0;
    for (int32_t c = 0; c + 1 < width; c += 2) {
      if ((c & 7) == 0 && c + 8 <= width) {
        uint64_t eight;
        // Copying the bytes reads eight weights at once without requiring m + c to be aligned. The
        // width test above keeps the read inside the row.
        std::memcpy(&eight, m + c, sizeof eight);
        if (eight == 0) {
          // The loop adds another 2, so the scan goes on eight columns further.
          c += 6;
          continue;
        }
      }
      if ((m[c] | m[c + 1]) == 0) continue;
      // skip is false, so pairs with weight 1 are still painted here, while multiplyLoop as called
      // by vfmImgColorByMask leaves them out.
      multiplyPair(pairAt(img, Yuv7::VU420, x + c, y + r), coeff, m[c], m[c + 1], intensity, chroma, false);
    }
  }
}

void ImgColorByMask48_Generic(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                              int32_t width, int32_t height, uint32_t colour, int32_t intensity) {
  const Blend48 b(colour);
  forPixels(img, x, y, mask, maskPitch, width, height, colour, [&](int32_t* p, const int32_t* c, int32_t m, int32_t L) {
    const int64_t w = static_cast<int64_t>(intensity) * (255 - b.a) / 765 +
                      static_cast<int64_t>(intensity) * (b.a + 255) * L / 65025;
    for (int k = 0; k < 3; ++k) {
      const int32_t f = c[k] * p[k] / (256 - c[k] + p[k]);
      // The factors 256 - m and m - 1 sum to 255. Weight 1 therefore returns the pixel itself, and
      // weight 255 is 254 parts target to one part pixel.
      const int64_t q = ((256 - m) * p[k] + (m - 1) * f) / 255;
      p[k] = clamp255(((256 - w) * p[k] + w * q) / 256);
    }
  });
}

// Converts the colour for YUV frames and then splits by mode. Tint modes hand the whole mask to
// kernelFor; light modes first cut the rectangle to even bounds and run on the pair or per-pixel
// loops. Null arguments and formats of other families leave the image unchanged.
void vfmImgColorByMask(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity, int32_t mode) {
  if (img == nullptr || mask == nullptr || mask->pData == nullptr) return;
  const uint32_t family = colourFamily(img->u32PixelFormat);
  if (family != 2 && family != 7) return;
  const uint32_t colourYuv = family == 2 ? vfmBGR2YUV(colour) : colour;
  const Yuv7 k = yuv7Of(img->u32PixelFormat);
  const PairRect pr = pairRect(mask->rcMask, img->i32Width, img->i32Height);
  // Mode 80 counts as a light mode only for YUYV. Elsewhere it goes to kernelFor, and since it has
  // none of the bits 1, 2 and 4 set, genericTint treats it as a plain blend.
  const bool lightMode = mode == 16 || mode == 32 || mode == 48 || mode == 64 || (mode == 80 && k == Yuv7::YUYV);
  if (!lightMode) {
    kernelFor(k, img, mask, colourYuv, intensity, mode);
    return;
  }
  if (pr.empty()) return;
  // Clipping and rounding may have moved the start, so the mask pointer moves along: a left edge
  // of -3 starts at mask column 3, a left edge of 5 at column 1, under image column 6.
  const uint8_t* m = mask->pData + static_cast<intptr_t>(pr.ys - mask->rcMask.top) * mask->lPitch +
                     (pr.xs - mask->rcMask.left);
  const int32_t w = pr.xe - pr.xs, h = pr.ye - pr.ys;
  if (mode == 16) {
    if (k == Yuv7::VU420)
      ImgColorByMask16_YUV420_VUVU(img, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity);
    else if (k != Yuv7::None)
      multiplyLoop(img, k, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity, true);
    else
      genericLight(img, pr, m, mask->lPitch, colour, intensity, mode);
    return;
  }
  if (mode == 48) {
    switch (k) {
      case Yuv7::YUYV:
      case Yuv7::Y1VY0U: blend48Loop(img, k, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity); break;
      case Yuv7::P422: ImgColorByMask48_YUV422(img, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity); break;
      case Yuv7::LP422: ImgColorByMask48_YUV422LP(img, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity); break;
      case Yuv7::P420: ImgColorByMask48_YUV420(img, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity); break;
      case Yuv7::LP420: ImgColorByMask48_YUV420LP(img, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity); break;
      case Yuv7::VU420: ImgColorByMask48_YUV420_VUVU(img, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity); break;
      default: ImgColorByMask48_Generic(img, pr.xs, pr.ys, m, mask->lPitch, w, h, colour, intensity); break;
    }
    return;
  }
  // Modes 32, 64 and 80 remain at this point.
  if (k == Yuv7::YUYV) {
    const Rgb c = colourOf(colour);
    forPairs(img, k, pr.xs, pr.ys, m, mask->lPitch, w, h,
             [&](const Pair& p, int32_t m0, int32_t m1, bool, int32_t) { lightPair(p, c, m0, m1, intensity, mode); });
  } else if (k == Yuv7::None) {
    genericLight(img, pr, m, mask->lPitch, colour, intensity, mode);
  }
}

// A grey model acts as a weight mask for the single colour given. A BGR model brings its own
// colour for each pixel, ignores the colour argument and is applied in mode 16 to the pair layouts
// only.
void vfmImgColorByMaskEx(InteriorImg* img, const InteriorImg* model, int32_t x, int32_t y, int32_t intensity,
                         uint32_t colour, int32_t mode) {
  if (img == nullptr || model == nullptr) return;
  if (intensity > 256) intensity = 256;
  const Rect place{x, y, x + model->i32Width, y + model->i32Height};
  if (model->u32PixelFormat == VFM_IMG_GRAY) {
    // The view borrows the model's first plane without copying it, and it lives only for the call
    // below.
    const AreaMask view{model->ppu8Plane[0], model->pi32Pitch[0], place};
    vfmImgColorByMask(img, &view, colour, intensity, mode);
    return;
  }
  const Yuv7 k = yuv7Of(img->u32PixelFormat);
  if (model->u32PixelFormat != VFM_IMG_BGR || mode != 16 || k == Yuv7::None) return;
  const PairRect pr = pairRect(place, img->i32Width, img->i32Height);
  if (pr.empty()) return;
  const int32_t I = intensity;
  for (int32_t yy = pr.ys; yy < pr.ye; ++yy) {
    const uint8_t* mrow = planeRow(model, 0, yy - y);
    const bool chroma = !is420(k) || ((yy - pr.ys) & 1) != 0;
    for (int32_t xx = pr.xs; xx + 1 < pr.xe; xx += 2) {
      const uint8_t* c0 = mrow + 3 * (xx - x);
      // A nearly white model pixel would hardly change anything under a multiply, so the pair is
      // passed over. The even pixel decides for both.
      if (c0[0] >= 254 && c0[1] >= 254 && c0[2] >= 254) continue;
      const Pair p = pairAt(img, k, xx, yy);
      const int64_t u = *p.u - 128, v = *p.v - 128;
      // The mean luma has to be taken before the loop below overwrites both lumas, since the
      // chroma needs the old ones.
      const int64_t ya = (static_cast<int64_t>(*p.y0) + *p.y1) >> 1;
      const uint8_t* models[2] = {c0, c0 + 3};
      uint8_t* lumas[2] = {p.y0, p.y1};
      for (int i = 0; i < 2; ++i) {
        // Each luma gets the coefficients of its own model pixel. With shift 15 the product stays
        // about 256 times too large, which matches the factor 256 on the old value, and the final
        // shift by 16 removes both scales. Grey 128 on luma 200 at I 256 gives 25598 * 256 >> 16 =
        // 99.
        const Multiply coeff(Rgb{{models[i][2], models[i][1], models[i][0]}});
        const int64_t yi = *lumas[i];
        *lumas[i] = static_cast<uint8_t>(clamp255((coeff.luma(u, v, yi, 15) * I + yi * (256 - I) * 256) >> 16));
      }
      if (!chroma) continue;
      // The shared chroma follows the even pixel's model colour alone.
      const Multiply coeff(Rgb{{c0[2], c0[1], c0[0]}});
      const int64_t pu = coeff.cu(u, v, ya, 15), pv = coeff.cv(u, v, ya, 15);
      *p.u = static_cast<uint8_t>(clamp255(((pu * I + u * (256 - I) * 256) >> 16) + 128));
      *p.v = static_cast<uint8_t>(clamp255(((pv * I + v * (256 - I) * 256) >> 16) + 128));
    }
  }
}

// Spreads the lumas under the mask around their mean. The first pass must finish before anything
// is written, because the mean has to come from unchanged pixels. Other layouts, an empty
// rectangle and an all-zero mask return VFM_OK with the image untouched.
int32_t _AdjustYChannelContrast(MMemMgr /*hMem*/, InteriorImg* img, const AreaMask* mask) {
  if (img->u32PixelFormat != VFM_IMG_YUYV) return VFM_OK;
  Rect r;
  if (!clipToImage(img, mask->rcMask, &r)) return VFM_OK;
  auto weight = [&](int32_t x, int32_t y) {
    return static_cast<int32_t>(mask->pData[static_cast<intptr_t>(y - mask->rcMask.top) * mask->lPitch + (x - mask->rcMask.left)]);
  };
  int64_t sum = 0, n = 0;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (weight(x, y) != 0) {
        sum += planeRow(img, 0, y)[2 * x];
        ++n;
      }
  if (n == 0) return VFM_OK;
  const int32_t mean = static_cast<int32_t>(sum / n);
  uint8_t table[256];
  for (int32_t i = 0; i < 256; ++i) {
    // Distances from the mean grow by 1.75. With mean 100, luma 120 maps to 135, while 40 would
    // give -5 and 200 would give 275, which the clamp turns into 0 and 255.
    const float t = static_cast<float>(mean) + 1.75f * static_cast<float>(i - mean);
    const int32_t ti = static_cast<int32_t>(t);
    table[i] = static_cast<uint8_t>(clamp255(ti));
  }
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      const int32_t m = weight(x, y);
      if (m == 0) continue;
      uint8_t* py = planeRow(img, 0, y) + 2 * x;
      *py = static_cast<uint8_t>((table[*py] * m + *py * (256 - m)) / 256);
    }
  return VFM_OK;
}

int32_t _TransImgBy_BGRMask_YUYV_Eyeline(MMemMgr /*hMem*/, InteriorImg* /*img*/, uint8_t* first, int32_t pitch,
                                         const AreaMask* models, int32_t width, int32_t height, const int32_t* levels) {
  return transfer<true>(first, pitch, models, width, height, levels);
}

// The contrast step has to run first, because transfer keeps the value of the pixels it reads and
// so carries the stretched lumas into the result.
int32_t _TransImgBy_BGRMask_YUYV_Lipstick(MMemMgr hMem, InteriorImg* img, uint8_t* first, int32_t pitch,
                                          const AreaMask* models, int32_t width, int32_t height, const int32_t* levels) {
  _AdjustYChannelContrast(hMem, img, &models[3]);
  return transfer<false>(first, pitch, models, width, height, levels);
}

// Cuts the four planes to one even-aligned rectangle inside the image and passes them on: mode 2
// to the eyeliner, mode 0 to the lipstick.
int32_t vfmImgClrBy_BGR_Mask(MMemMgr hMem, InteriorImg* img, const AreaMask* models, const int32_t* levels,
                             int32_t mode) {
  const Rect rc = models[0].rcMask;
  int32_t left = (rc.left + 1) & ~1, top = rc.top;
  int32_t right = (rc.right < img->i32Width ? rc.right : img->i32Width) & ~1;
  int32_t bottom = rc.bottom;
  // A rectangle already empty here is an argument error, reported before layout and mode are
  // looked at. One that becomes empty only through the clipping further down, such as rows 500 to
  // 520 of a 480-row image, returns VFM_OK.
  if (left >= right || top >= bottom) return VFM_ERR_ARG;
  if (img->u32PixelFormat != VFM_IMG_YUYV || (mode != 0 && mode != 2)) return VFM_OK;
  // The rows and columns are kept inside the image.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (bottom > img->i32Height) bottom = img->i32Height;
  if (left >= right || top >= bottom) return VFM_OK;
  AreaMask trimmed[4];
  for (int i = 0; i < 4; ++i) {
    trimmed[i] = models[i];
    // The offset comes from models[0].rcMask for all four planes, so they must cover the same
    // rectangle. Pointer and rectangle are moved together because _AdjustYChannelContrast finds
    // its weights relative to rcMask.
    trimmed[i].pData = models[i].pData + static_cast<intptr_t>(top - rc.top) * models[i].lPitch + (left - rc.left);
    trimmed[i].rcMask = Rect{left, top, right, bottom};
  }
  // left is even, so this is the first byte of a YUYV group, as the pair steps in transfer
  // require.
  uint8_t* first = planeRow(img, 0, top) + 2 * left;
  if (mode == 2)
    return _TransImgBy_BGRMask_YUYV_Eyeline(hMem, img, first, img->pi32Pitch[0], trimmed, right - left, bottom - top,
                                           levels);
  return _TransImgBy_BGRMask_YUYV_Lipstick(hMem, img, first, img->pi32Pitch[0], trimmed, right - left, bottom - top,
                                           levels);
}

int32_t vfmImgSmoothByMask(MMemMgr hMem, InteriorImg* img, const AreaMask* mask, int32_t radius, int32_t level) {
  const Rect rc = mask->rcMask;
  // Unlike the colour functions, a rectangle reaching outside the image is refused and not
  // clipped.
  if (rc.left < 0 || rc.top < 0 || rc.right > img->i32Width || rc.bottom > img->i32Height) return -1004;
  if (img->u32PixelFormat == VFM_IMG_YUYV) return vfmImgSmoothByMask_YUYV_Arm(hMem, img, mask, radius, level);
  // This check comes after the YUYV branch, so the YUYV kernel receives radius and level as the
  // caller gave them.
  if (radius <= 0 || level <= 0 || rc.bottom <= rc.top) return VFM_OK;
  smoothByMaskGeneric(img, mask, radius, level);
  return VFM_OK;
}

}  // extern "C"
