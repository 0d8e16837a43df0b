// Table-driven maths of the video-mask code (angles in radians).
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_MATH_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_MATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t LSQRT(uint32_t x);  // floor of the square root
float FSQRT(float x);        // x >= 0
float FSIN(float x);
float FCOS(float x);
float FACOS(float c);  // c in -1 .. 1, result 0 .. pi
float FATAN(float t);  // result -pi/2 .. pi/2
float LLOG(int32_t n);  // ln n, 0 for n < 2
float FEXP(float x);    // 0 below -88, +infinity from 89

#ifdef __cplusplus
}
#endif

#endif
