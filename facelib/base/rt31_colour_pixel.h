// The colour conversions of one pixel (Q15 fixed point), inline for the pixel
// loops of the conversions and of the effects that convert per pixel.
#ifndef FACELIB_BASE_RT31_COLOUR_PIXEL_H
#define FACELIB_BASE_RT31_COLOUR_PIXEL_H

#include <stdint.h>

namespace rt31_pixel {

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct Rgb {
  int32_t r, g, b;
};

inline Rgb YuvToRgb(int32_t Y, int32_t U, int32_t V) {
  const int32_t y = Y * 32768 + 16384;
  const int32_t u = U - 128, v = V - 128;
  return {Clamp255((y + 45941 * v) >> 15), Clamp255((y - 11277 * u - 23401 * v) >> 15),
          Clamp255((y + 58065 * u) >> 15)};
}

// Luma and the Q15 chroma differences of one pixel.
struct Analysed {
  int32_t y, qu, qv;
};

inline Analysed Analyse(int32_t R, int32_t G, int32_t B) {
  const int32_t S = 9798 * R + 19235 * G + 3736 * B;
  const int32_t s = S >> 8;
  return {(S + 16384) >> 15, ((B * 128 - s) * 18492) >> 7, ((R * 128 - s) * 23372) >> 7};
}

// A chroma byte from its Q15 difference.
inline int32_t PixelChroma(int32_t q) { return Clamp255(((q + 16384) >> 15) + 128); }

}  // namespace rt31_pixel

#endif
