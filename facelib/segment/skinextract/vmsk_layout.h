// Plane layout of the video-mask format codes (private to the segmentation folders).
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_LAYOUT_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_LAYOUT_H

#include <stdint.h>

#include "vmsk_types.h"

namespace vmsk {

inline int32_t Align4(int32_t n) { return (n + 3) & ~3; }

struct PlaneShape {
  int32_t pitch;
  int32_t rows;
  int32_t rowBytes;  // bytes of pixel data in one row
};

// Number of planes of a code; 0 for a code the video-mask code does not know.
int32_t PlaneCount(uint32_t format);
// Pitch, row count and used bytes of plane p (p < PlaneCount).
PlaneShape PlaneOf(uint32_t format, int32_t width, int32_t height, int32_t p);

inline uint8_t* Row(const MyImg& img, int32_t y) {
  return img.data + static_cast<intptr_t>(y) * img.rowBytes;
}
inline int32_t* Row32(const MyImg& img, int32_t y) {
  return reinterpret_cast<int32_t*>(Row(img, y));
}
inline bool SameSize(const MyImg& a, const MyImg& b) {
  return a.width == b.width && a.height == b.height;
}
// A usable 8-bit one-channel image: data present, rows within rowBytes.
inline bool IsByteImage(const MyImg* img) {
  return img && img->data && img->width >= 0 && img->height >= 0 &&
         img->rowBytes >= img->width * (img->channels > 0 ? img->channels : 1);
}
inline bool IsInt32Image(const MyImg* img) {
  return img && img->data && img->width >= 0 && img->height >= 0 &&
         img->rowBytes >= 4 * img->width;
}

}  // namespace vmsk

#endif
