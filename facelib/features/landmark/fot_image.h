// Landmark tracker image type and its small image helpers: one block holds the
// header and the pixels; resizers, a separable integer filter, smoothing,
// colour-to-grey, clipping and clean-up of 32-bit gradient images.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_IMAGE_H
#define FACELIB_FEATURES_LANDMARK_FOT_IMAGE_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

// Pixels follow the header in the same block, pitch = width elements.
typedef struct FotImage {
  int32_t width;
  int32_t height;
  void* data;
} FotImage;

// The frame the tracker reads; only the first plane is used.
typedef struct FotFrame {
  uint32_t format;
  uint8_t* plane;
  int32_t width;
  int32_t height;
  int32_t pitch;
} FotFrame;

// Creation kinds: 0 (and any kind above 3) u8, 1 u16, 2 and 3 32-bit.
enum { FOT_IMAGE_U8 = 0, FOT_IMAGE_U16 = 1, FOT_IMAGE_I32 = 2, FOT_IMAGE_F32 = 3 };

FotImage* CreateImage(MMemMgr mem, int32_t width, int32_t height, int32_t kind);
void ReleaseImage(MMemMgr mem, FotImage* image);
void ReleaseImageChar(MMemMgr mem, FotImage** image);
void setImage(FotImage** image, void* buffer, int32_t width, int32_t height);
void setImageChar(FotImage** image, void* buffer, int32_t width, int32_t height);

int32_t ResizeImageBili(FotImage* dst, const FotImage* src);
int32_t ResizeImageChar(FotImage* dst, const FotImage* src);
void Filter1D(FotImage* dst, const FotImage* src, const int32_t* kernel, int32_t n, int32_t vertical);
void GaussBlur(FotImage* dst, const FotImage* src, const int32_t* kernel, int32_t n);
int32_t smooth_img(FotImage* dst, FotImage* src, int32_t mode);
int32_t bgr2gray(FotImage* dst, const FotFrame* frame);
void ClipImageROI(FotImage* dst, const FotImage* src, int32_t x0, int32_t y0);

int32_t smooth_grad_y(FotImage* image, int32_t y0);
int32_t smooth_grad_x(FotImage* image, int32_t x0, int32_t x1);
int32_t smooth_grad_xy(FotImage* image, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
int32_t set_line(FotImage* image, float x0, float y0, float x1, float y1);
int32_t zero2edge(FotImage* image, const float* quad);
int32_t locate_bin(int32_t v, const int32_t* edges, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
