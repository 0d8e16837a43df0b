// Colour application through masks: the colour-by-mask blend in every mode, its
// model-image form, the hue and saturation transfer from colour planes, and the
// masked box smoothing. Colours are words with blue in bits 16-23 and red in 0-7.
#ifndef FACELIB_MAKEUP_BASE_VFM_PAINT_H
#define FACELIB_MAKEUP_BASE_VFM_PAINT_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Modes: 16 multiply, 32 screen, 48 colour blend, 64 add, 80 colour dodge, any other
// value a tint with option bits 0 (adaptive intensity), 1 (luma weight), 2 (luma shift).
void vfmImgColorByMask(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity, int32_t mode);
// The model's top-left pixel lies on image pixel (x, y): a gray model is the mask, a
// BGR model gives a colour per pixel (mode 16 only).
void vfmImgColorByMaskEx(InteriorImg* img, const InteriorImg* model, int32_t x, int32_t y, int32_t intensity,
                         uint32_t colour, int32_t mode);
// Model set: four area masks of one rectangle (eyeliner, mode 2: blue, green, red,
// weight; lipstick, mode 0: weight, blue, green, red); levels: two words.
int32_t vfmImgClrBy_BGR_Mask(MMemMgr hMem, InteriorImg* img, const AreaMask* models, const int32_t* levels,
                             int32_t mode);
int32_t _TransImgBy_BGRMask_YUYV_Eyeline(MMemMgr hMem, InteriorImg* img, uint8_t* first, int32_t pitch,
                                         const AreaMask* models, int32_t width, int32_t height, const int32_t* levels);
int32_t _TransImgBy_BGRMask_YUYV_Lipstick(MMemMgr hMem, InteriorImg* img, uint8_t* first, int32_t pitch,
                                          const AreaMask* models, int32_t width, int32_t height, const int32_t* levels);
int32_t _AdjustYChannelContrast(MMemMgr hMem, InteriorImg* img, const AreaMask* mask);
int32_t vfmImgSmoothByMask(MMemMgr hMem, InteriorImg* img, const AreaMask* mask, int32_t radius, int32_t level);

// Per-layout loops of the blend: (image, first even column, first even row, mask
// byte of that pixel, mask pitch, width, height in whole pairs and row pairs, colour,
// intensity).
void ImgColorByMask48_YUV422(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                             int32_t width, int32_t height, uint32_t colour, int32_t intensity);
void ImgColorByMask48_YUV422LP(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                               int32_t width, int32_t height, uint32_t colour, int32_t intensity);
void ImgColorByMask48_YUV420(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                             int32_t width, int32_t height, uint32_t colour, int32_t intensity);
void ImgColorByMask48_YUV420LP(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                               int32_t width, int32_t height, uint32_t colour, int32_t intensity);
void ImgColorByMask48_YUV420_VUVU(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                                  int32_t width, int32_t height, uint32_t colour, int32_t intensity);
void ImgColorByMask48_Generic(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                              int32_t width, int32_t height, uint32_t colour, int32_t intensity);
void ImgColorByMask16_YUV420_VUVU(InteriorImg* img, int32_t x, int32_t y, const uint8_t* mask, int32_t maskPitch,
                                  int32_t width, int32_t height, uint32_t colour, int32_t intensity);

#ifdef __cplusplus
}
#endif

#endif
