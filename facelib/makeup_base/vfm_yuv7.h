// The seven common YUV layouts of preview and capture frames, with the places of a
// pixel's luma and of the chroma samples that serve it. Shared by the painting loops,
// the per-layout kernels and the eye samplers.
#ifndef FACELIB_MAKEUP_BASE_VFM_YUV7_H
#define FACELIB_MAKEUP_BASE_VFM_YUV7_H

#include "vfm_types.h"

namespace vfm {

enum class Yuv7 { YUYV, Y1VY0U, P422, LP422, P420, LP420, VU420, None };

inline Yuv7 yuv7Of(uint32_t code) {
  switch (code) {
    case VFM_IMG_YUYV: return Yuv7::YUYV;
    case VFM_IMG_Y1VY0U: return Yuv7::Y1VY0U;
    case VFM_IMG_YUV422PLANAR: return Yuv7::P422;
    case VFM_IMG_YUV422LP: return Yuv7::LP422;
    case VFM_IMG_YUV420PLANAR: return Yuv7::P420;
    case VFM_IMG_YUV420LP: return Yuv7::LP420;
    case VFM_IMG_YUV420VU: return Yuv7::VU420;
    default: return Yuv7::None;
  }
}

inline bool isPacked(Yuv7 k) { return k == Yuv7::YUYV || k == Yuv7::Y1VY0U; }
inline bool is420(Yuv7 k) { return k == Yuv7::P420 || k == Yuv7::LP420 || k == Yuv7::VU420; }
// Colour family of an interior code (bits 20-23): 1 gray, 2 YUV, 6 RGB, 7 BGR.
inline uint32_t colourFamily(uint32_t code) { return (code >> 20) & 0xF; }

inline uint8_t* planeRow(const InteriorImg* img, int plane, int32_t y) {
  return img->ppu8Plane[plane] + static_cast<intptr_t>(y) * img->pi32Pitch[plane];
}

// Places of pixel (x, y) of a frame of one of the seven layouts. The packed layouts
// keep the luma of pixel x at byte 2x of its row (memory order).
struct YuvPlaces {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
};

inline YuvPlaces yuvPlaces(const InteriorImg* img, Yuv7 k, int32_t x, int32_t y) {
  const int32_t hx = x / 2;
  switch (k) {
    case Yuv7::YUYV: {
      uint8_t* g = planeRow(img, 0, y) + 4 * hx;
      return {planeRow(img, 0, y) + 2 * x, g + 1, g + 3};
    }
    case Yuv7::Y1VY0U: {
      uint8_t* g = planeRow(img, 0, y) + 4 * hx;
      return {planeRow(img, 0, y) + 2 * x, g + 3, g + 1};
    }
    case Yuv7::P422:
      return {planeRow(img, 0, y) + x, planeRow(img, 1, y) + hx, planeRow(img, 2, y) + hx};
    case Yuv7::LP422: {
      uint8_t* c = planeRow(img, 1, y) + 2 * hx;
      return {planeRow(img, 0, y) + x, c, c + 1};
    }
    case Yuv7::P420:
      return {planeRow(img, 0, y) + x, planeRow(img, 1, y / 2) + hx, planeRow(img, 2, y / 2) + hx};
    case Yuv7::LP420: {
      uint8_t* c = planeRow(img, 1, y / 2) + 2 * hx;
      return {planeRow(img, 0, y) + x, c, c + 1};
    }
    case Yuv7::VU420: {
      uint8_t* c = planeRow(img, 1, y / 2) + 2 * hx;
      return {planeRow(img, 0, y) + x, c + 1, c};
    }
    default:
      return {nullptr, nullptr, nullptr};
  }
}

inline int32_t clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int32_t>(v); }

}  // namespace vfm

#endif
