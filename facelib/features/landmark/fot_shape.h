// Shape routines of the landmark tracker: yaw estimate, the axis-wise start-shape
// fit, temporal smoothing, inner-lip repair and point-set helpers.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_SHAPE_H
#define FACELIB_FEATURES_LANDMARK_FOT_SHAPE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The step gathers this many x, y pairs from the previous upright shape, so the array passed to
// the yaw estimate holds 48 floats.
#define FOT_YAW_POINTS 24

float predict_yaw(const float* points, int32_t n);
// Takes one weight per point; the 39-point step gives its first seven points weight 0.
int32_t affine_pnts_xy(float* shape, const float* target, int32_t n, const int32_t* weights);
// The step passes one array as both current and dst, so smoothing has to work in place.
int32_t avg2pnts(const float* previous, const float* current, int32_t n, float* dst, float f,
                 int32_t orientation, int32_t reserved);
int32_t check_mouth_pnt(float* shape, int32_t n);
int32_t check_pnts_in(const int32_t* points, int32_t n);
int32_t get_pnts_ratio(const float* points, int32_t n, float* centre, float* width, float* height);
int32_t predict_cheek(const float* src, float* dst, int32_t n, int32_t m, const float* coefficients);
int32_t change_pnts(const int32_t* src, int32_t* dst, int32_t n);
int32_t change_large(int32_t* points, const float* reference5, const float* shape39);
int32_t affine_bound(float* quad, const float* matrix, const int32_t* rect);

#ifdef __cplusplus
}
#endif

#endif
