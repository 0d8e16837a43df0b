// HSV in fixed point through the reciprocal table (a full hue turn is 256), HSI in
// single precision through the makeup maths (a full turn is 255), and the red-ratio
// hue G/R of YUV pixels.
#include "vfm_colorspace.h"

#include <algorithm>

#include "vfm_math.h"

namespace {

constexpr float kPi = 3.1415927f;

inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Hue starts from the largest channel: the difference of the other two, offset by 2 or 4 deltas
// for green or blue, is multiplied by a reciprocal in 4096ths. For r 200, g 100, b 50 delta is
// 150: saturation is 5222 x 150, rounded and shifted to 191, and hue is 1165 x 50, likewise 14.
uint32_t hsvFromChannels(int32_t r, int32_t g, int32_t b) {
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const int32_t delta = mx - mn;
  // Grey and black leave here with hue and saturation 0, so table entries 0 and 256, whose
  // divisors are zero, are not read below.
  if (delta == 0) return static_cast<uint32_t>(mx);
  const int32_t s = (g_vfmHsvTable[mx] * delta + 2048) >> 12;
  int32_t num;
  if (r == mx) {
    num = g - b;
  } else if (g == mx) {
    num = b - r + 2 * delta;
  } else {
    num = r - g + 4 * delta;
  }
  const int32_t hv = g_vfmHsvTable[256 + delta] * num + 2048;
  int32_t hue = hv >> 12;
  // Hues just below red wrap to the top of the turn. The rounded value is tested, not num: num -1
  // with delta 255 rounds to hue 0, and adding 256 there would spill out of the hue byte.
  if (hv < 0) hue += 256;
  return static_cast<uint32_t>(hue) << 16 | static_cast<uint32_t>(s) << 8 | static_cast<uint32_t>(mx);
}

// Blue, green and red of a packed HSV word.
void hsvToChannels(uint32_t hsv, int32_t out[3]) {
  const int32_t H = (hsv >> 16) & 0xFF, S = (hsv >> 8) & 0xFF, V = hsv & 0xFF;
  const int32_t a = 360 * H;
  // a >> 8 is the hue in whole degrees and f the place within its 60 degree sector in 256ths. Hue
  // 64 gives 90 degrees, sector 1 and f = 384 - 256 = 128. Hue 255 gives 358 degrees, so sector
  // ends at 5 and the table rows at word 529.
  const int32_t sector = (a >> 8) / 60;
  const int32_t f = (a & ~0xFF) / 60 - 256 * sector;
  const int32_t values[4] = {V, (V * (256 - S)) >> 8, (V * (65536 - S * f)) >> 16, (V * (S * (f - 256) + 65536)) >> 16};
  const int32_t* row = g_vfmHsvTable + 512 + 3 * sector;
  for (int i = 0; i < 3; ++i) out[i] = values[row[i]];
}

uint32_t hsiFromChannels(int32_t r, int32_t g, int32_t b) {
  const int32_t sum = r + g + b;
  if (sum == 0) return 0;
  int32_t hue = 0;  // grey: the hue quotient is 0 / 0, its hue is 0
  // With unequal channels the root's argument is half the sum of the squared channel differences,
  // so den is above 0.
  if (!(r == g && g == b)) {
    const float den = 2.0f * vfmFSQRT(static_cast<float>((r - g) * (r - g) + (r - b) * (g - b)));
    const float theta = vfmFACOS(static_cast<float>(2 * r - g - b) / den);
    hue = static_cast<int32_t>(theta * 127.5f / kPi);
    // The arc cosine covers only half a turn; a colour with more blue than green lies in the other
    // half and is mirrored.
    if (b > g) hue = 255 - hue;
  }
  const int32_t s = (sum - 3 * std::min({r, g, b})) * 255 / sum;
  const int32_t i = (sum + 1) / 3;
  return static_cast<uint32_t>(clamp255(hue)) << 16 | static_cast<uint32_t>(clamp255(s)) << 8 |
         static_cast<uint32_t>(clamp255(i));
}

int32_t redRatioHue(int32_t y, int32_t u, int32_t v) {
  const int32_t yf = (y << 15) | 0x4000;
  const int32_t r = clamp255((yf + 45941 * (v - 128)) >> 15);
  const int32_t g = clamp255((yf - 11277 * (u - 128) - 23401 * (v - 128)) >> 15);
  // 255 marks pixels whose red does not exceed green; the quotient below stays at 254 or less. Y
  // 128, U 128, V 160 gives r 173, g 105 and hue 155.
  if (r == 0 || g >= r) return 255;
  return 256 * g / r;
}

// Packed 4:2:2 hue image; `y0`, `u`, `y1`, `v` are the byte places within a pair.
void pairsToHue(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, int y0,
                int u, int y1, int v) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    // Both pixels of a pair share one U and V. An odd w leaves the last column of dst unwritten.
    for (int32_t k = 0; k < w / 2; ++k, s += 4) {
      d[2 * k] = static_cast<uint8_t>(redRatioHue(s[y0], s[u], s[v]));
      d[2 * k + 1] = static_cast<uint8_t>(redRatioHue(s[y1], s[u], s[v]));
    }
  }
}

}  // namespace

extern "C" {

uint32_t vfmRGB2HSV(uint32_t rgb) { return hsvFromChannels((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
uint32_t vfmBGR2HSV(uint32_t bgr) { return hsvFromChannels(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

uint32_t vfmHSV2RGB(uint32_t hsv) {
  int32_t c[3];
  hsvToChannels(hsv, c);
  return static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[0]);
}

uint32_t vfmHSV2BGR(uint32_t hsv) {
  int32_t c[3];
  hsvToChannels(hsv, c);
  return static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]);
}

uint32_t vfmRGB2HSI(uint32_t rgb) { return hsiFromChannels((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
uint32_t vfmBGR2HSI(uint32_t bgr) { return hsiFromChannels(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

uint32_t vfmHSI2RGB(uint32_t hsi) {
  const int32_t H = (hsi >> 16) & 0xFF, S = (hsi >> 8) & 0xFF, I = hsi & 0xFF;
  float angle = 2.0f * H * kPi / 255.0f;
  const float s = S / 255.0f, i = static_cast<float>(I);
  const float third = 2.0f * kPi / 3.0f;
  int sector = 0;
  if (angle >= 2.0f * third) {
    sector = 2;
    angle -= 2.0f * third;
  } else if (angle >= third) {
    sector = 1;
    angle -= third;
  }
  const int32_t low = static_cast<int32_t>(i * (1.0f - s));
  // The angle is now within 0 to 120 degrees, so the divisor's cosine is taken within 60 degrees
  // of zero and stays at about 0.5 or more.
  const int32_t cosTerm = static_cast<int32_t>(i * (1.0f + s * vfmFCOS(angle) / vfmFCOS(kPi / 3.0f - angle)));
  // The third channel takes what is left of 3 x I, which preserves the intensity until the clamps
  // cut channels above 255.
  const int32_t rest = 3 * I - low - cosTerm;
  int32_t r, g, b;
  if (sector == 0) {
    b = low, r = cosTerm, g = rest;
  } else if (sector == 1) {
    r = low, g = cosTerm, b = rest;
  } else {
    g = low, b = cosTerm, r = rest;
  }
  return static_cast<uint32_t>(clamp255(r)) << 16 | static_cast<uint32_t>(clamp255(g)) << 8 |
         static_cast<uint32_t>(clamp255(b));
}

int32_t vfmYUV2Hue(int32_t y, int32_t u, int32_t v) { return redRatioHue(y, u, v); }

void vfmYUYVIMG2Hue(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  pairsToHue(src, srcPitch, dst, dstPitch, w, h, 0, 1, 2, 3);
}

void vfmY1VY0UIMG2Hue(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  pairsToHue(src, srcPitch, dst, dstPitch, w, h, 2, 3, 0, 1);
}

void vfmYUVIMG2Hue(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<intptr_t>(y) * srcPitch;
    uint8_t* d = dst + static_cast<intptr_t>(y) * dstPitch;
    for (int32_t x = 0; x < w; ++x, s += 3) d[x] = static_cast<uint8_t>(redRatioHue(s[0], s[1], s[2]));
  }
}

}  // extern "C"
