// Colour-box marking of 3-byte and YUYV images.
#include "vmsk_colorbox.h"

#include "vmsk_layout.h"

namespace {

// Clips the rectangle to the image and the mask; false when nothing remains.
bool Clip(const InteriorImg* image, const MyImg* mask, int32_t bpp, Rect* r) {
  // The smaller of both sizes bounds the rectangle, so the marking loops can index image and mask
  // with the same x and y.
  const int32_t w = image->i32Width < mask->width ? image->i32Width : mask->width;
  const int32_t h = image->i32Height < mask->height ? image->i32Height : mask->height;
  if (r->left < 0) r->left = 0;
  if (r->top < 0) r->top = 0;
  if (r->right > w) r->right = w;
  if (r->bottom > h) r->bottom = h;
  if (r->top >= r->bottom || r->left >= r->right) return false;
  // A missing buffer or a short pitch also gives false, which both callers turn into VMSK_OK with
  // the mask unchanged.
  return image->ppu8Plane[0] && mask->data && image->pi32Pitch[0] >= bpp * w &&
         mask->rowBytes >= w;
}

// Squares in 64 bits because the reference comes from the caller: a difference of 50000 gives
// 2500000000, past int32_t.
int64_t Sq(int32_t d) { return static_cast<int64_t>(d) * d; }

}  // namespace

extern "C" {

int32_t vfvideomskd_MarkColorBox(const InteriorImg* image, const Rect* rect, const int32_t* box,
                                 MyImg* mask) {
  if (!image || !rect || !box || !mask) return VMSK_ERR_NULL;
  if (image->u32PixelFormat != VMSK_YUV444 && image->u32PixelFormat != VMSK_BGR) {
    return VMSK_ERR_IMAGE_CODE;
  }
  Rect r = *rect;
  if (!Clip(image, mask, 3, &r)) return VMSK_OK;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* p = image->ppu8Plane[0] + static_cast<intptr_t>(y) * image->pi32Pitch[0];
    uint8_t* m = vmsk::Row(*mask, y);
    for (int32_t x = r.left; x < r.right; ++x) {
      if (m[x] == 255) continue;
      const uint8_t* c = p + 3 * x;
      // The comparison is strict: a tolerance of 100 accepts a difference of 9 but not 10, and 0
      // accepts nothing.
      if (Sq(c[0] - box[0]) < box[3] && Sq(c[1] - box[1]) < box[4] && Sq(c[2] - box[2]) < box[5]) {
        m[x] = 255;
      }
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_MarkColorBox_YUYV(const InteriorImg* image, const Rect* rect,
                                      const int32_t* box, MyImg* mask) {
  if (!image || !rect || !box || !mask) return VMSK_ERR_NULL;
  if (image->u32PixelFormat != VMSK_YUYV) return VMSK_ERR_IMAGE_CODE;
  Rect r = *rect;
  // Each row must start on a whole four-byte group, so an odd left edge moves outwards: 5 becomes
  // 4.
  r.left &= ~1;
  if (r.left < 0) r.left = 0;
  if (r.right > (image->i32Width & ~1)) r.right = image->i32Width & ~1;
  if (!Clip(image, mask, 2, &r)) return VMSK_OK;
  // An odd right edge loses its last pixel: 4 to 9 gives 2 pairs, pixels 4 to 7.
  const int32_t pairs = (r.right - r.left) / 2;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* p = image->ppu8Plane[0] + static_cast<intptr_t>(y) * image->pi32Pitch[0] + 2 * r.left;
    uint8_t* m = vmsk::Row(*mask, y) + r.left;
    for (int32_t j = 0; j < pairs; ++j, p += 4, m += 2) {
      if (m[0] == 255 && m[1] == 255) continue;
      // Both pixels share this chroma, so a miss rules out the pair; a difference equal to the
      // tolerance passes here.
      const int64_t du = Sq(p[1] - box[1]), dv = Sq(p[3] - box[2]);
      if (du > box[4] || dv > box[5]) continue;
      for (int k = 0; k < 2; ++k) {
        const uint8_t luma = p[2 * k];
        if (m[k] < 255 && luma > 15 && Sq(luma - box[0]) <= box[3]) m[k] = 255;
      }
    }
  }
  return VMSK_OK;
}

}  // extern "C"
