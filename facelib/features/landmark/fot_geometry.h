// Geometry of the landmark tracker: the face crop cut and scaled into the
// normalised square, quarter turns of images and shapes, the roll of a shape and
// the rotation that removes it, the similarity fit of one shape to another and
// the crop square derived from it, and image <-> normalised point conversions.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_GEOMETRY_H
#define FACELIB_FEATURES_LANDMARK_FOT_GEOMETRY_H

#include <stdint.h>

#include "fot_image.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result of norm_face for a crop whose side is below one pixel.
#define FOT_ZERO_CROP 5

// norm_face in two steps, so that the crop's pixels can be made where they are
// read: the plan (crop, scale and bounds as norm_face gives them, and what the
// pixels need), then the pixels x in [xa, xb), y in [ya, yb) exactly as norm_face
// makes them (0 outside the bounds and where the frame has no 3 x 3 neighbourhood).
typedef struct FotCropPlan {
  const FotFrame* frame;
  int32_t reader;
  int32_t x0, y0, xLast, yLast;  // the pixels the frame covers
  int64_t fx0, fy0, stepX, stepY;  // 16.16 frame positions of (x0, y0) and the steps
} FotCropPlan;
int32_t norm_face_plan(const FotImage* gray, const FotFrame* frame, int32_t left, int32_t top, int32_t width,
                       int32_t height, int32_t* crop, float* scale, int32_t tracking, int32_t orientation,
                       int32_t* bounds, FotCropPlan* plan);
void norm_face_fill(FotImage* gray, const FotCropPlan* plan, int32_t xa, int32_t xb, int32_t ya, int32_t yb);
int32_t norm_face(FotImage* gray, const FotFrame* frame, int32_t left, int32_t top, int32_t width,
                  int32_t height, int32_t S, int32_t* crop, float* scale, int32_t tracking,
                  int32_t orientation, int32_t* bounds);
// False for a frame in a readable format whose size is not positive or whose pitch
// (bytes per row) is shorter than a row of its pixels or negative: the frame carries
// no buffer size, so such rows would be read outside the caller's image. Frames of
// other formats are left to the crop, which refuses them.
bool frame_rows_fit(const FotFrame* frame);
int32_t rota_img(FotImage* dst, const FotImage* src, int32_t code);
int32_t affine_image(FotImage* dst, const FotImage* src, const float* matrix);
// affine_image of the pixels x in [xa, xb), y in [ya, yb) of dst only, and the source
// pixels those read: box = {x from, x to, y from, y to} (ends excluded, not clamped).
int32_t affine_image_span(FotImage* dst, const FotImage* src, const float* matrix, int32_t xa, int32_t xb,
                          int32_t ya, int32_t yb);
void affine_image_source(const float* matrix, int32_t xa, int32_t xb, int32_t ya, int32_t yb, int32_t* box);
int32_t get_rotagl(const float* shape, int32_t n, float* angle);
int32_t get_rotamat(float angle, int32_t width, int32_t height, float* matrix);
int32_t affine_shape(float* dst, const float* src, int32_t n, const float* matrix);
int32_t rota_shape(float* dst, const float* src, int32_t n, int32_t W, int32_t H, int32_t code);
void GetAffine4Param_fot(const float* shapeA, const float* shapeB, const float* weights,
                         const int32_t* mask, float* params, int32_t first, int32_t last);
int32_t get_rect(const float* shape, const float* reference, int32_t n, int32_t W, int32_t H, int32_t* box);
int32_t norm_points(const float* src, float* dst, int32_t n, float x0, float y0, float scale);
int32_t norm_pointsback(const float* src, float* dst, int32_t n, float x0, float y0, float scale);
void init_points(float* dst, const float* src, int32_t n);
int32_t get_shape_bound(const float* shape, int32_t n, int32_t* box);
int32_t bound_output(int32_t* points, int32_t n, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);

#ifdef __cplusplus
}
#endif

#endif
