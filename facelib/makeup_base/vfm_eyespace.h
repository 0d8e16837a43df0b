// Eye space of the makeup effects: point and rectangle mappings between the image
// and the eye-aligned mask space, the two eye rectangles, and the per-layout samplers
// that turn an eye region into packed RGB words.
#ifndef FACELIB_MAKEUP_VFM_EYESPACE_H
#define FACELIB_MAKEUP_VFM_EYESPACE_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void vfmPos_Img2Mask(Point* out, int32_t x, int32_t y, const VfmEyeTransform* xf);
void vfmPos_Mask2Img(Point* out, int32_t x, int32_t y, const VfmEyeTransform* xf);
void vfmRect_Mask2Img(Rect* out, const Rect* rect, const VfmEyeTransform* xf);
void vfmRect_Img2Mask(Rect* out, const Rect* rect, const VfmEyeTransform* xf);
// Angle of the line from A to B in [0, 2 pi).
float vfmGetEyeRoll(const Point* a, const Point* b);
// Eye-space scale (16.16) that keeps an eye rectangle within 8192 pixels.
int32_t vfmGetEyeZoom(const Point* a, const Point* b);
void vfmSetMinMaxRadius(const Rect* a, const Rect* b, int32_t* minR, int32_t* maxR);
int32_t vfmGetBothEyeRect(const Point* centreA, const Point* centreB, Rect* rectA, Rect* rectB);

// Samplers: every eye-space pixel of `rect`, row by row, as 0x00RRGGBB in `out`
// (rows of the rectangle's width); `hist` (3 x 256 counters: blue, green, red) or null.
// Positions outside the frame are clamped into it (the packed forms know only the
// row length, from the pitch, and clamp the row index at 0).
void vfmEyeImgToRGB_YUYV(const uint8_t* plane, int32_t pitch, const Rect* rect, uint32_t* out, uint32_t* hist,
                         const VfmEyeTransform* xf);
void vfmEyeImgToRGB_Y1VY0U(const uint8_t* plane, int32_t pitch, const Rect* rect, uint32_t* out, uint32_t* hist,
                           const VfmEyeTransform* xf);
void vfmEyeImgToRGB_YUV422(const InteriorImg* img, const Rect* rect, uint32_t* out, uint32_t* hist,
                           const VfmEyeTransform* xf);
void vfmEyeImgToRGB_YUV422LP(const InteriorImg* img, const Rect* rect, uint32_t* out, uint32_t* hist,
                             const VfmEyeTransform* xf);
void vfmEyeImgToRGB_YUV420(const InteriorImg* img, const Rect* rect, uint32_t* out, uint32_t* hist,
                           const VfmEyeTransform* xf);
void vfmEyeImgToRGB_YUV420LP(const InteriorImg* img, const Rect* rect, uint32_t* out, uint32_t* hist,
                             const VfmEyeTransform* xf);
void vfmEyeImgToRGB_YUV420_VUVU(const InteriorImg* img, const Rect* rect, uint32_t* out, uint32_t* hist,
                                const VfmEyeTransform* xf);

#ifdef __cplusplus
}
#endif

#endif
