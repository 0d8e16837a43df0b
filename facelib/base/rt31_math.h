// Maths helpers of the common imaging layer: table-driven single-precision square
// root, arccosine, arctangent, exponential, logarithm and power, and 64-bit
// integers built from 32-bit words.
#ifndef FACELIB_BASE_RT31_MATH_H
#define FACELIB_BASE_RT31_MATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// floor(1024 * cos(k * 0.25 degrees)), k = 0 .. 360.
extern const uint16_t g_RT_wCOS1024[361];

float RT31FSQRT(float x);
float RT31FACOS(float x);
float RT31FATAN(float x);
float RT31FEXP(float x);
float RT31FLOG(float x);
float RT31FPOW(float x, float y);

// A signed 64-bit value in two's complement.
typedef struct {
  uint32_t low;
  int32_t high;
} RT31BigNum;

void RT31BigNum_InitFrom32(int32_t v, RT31BigNum* pOut);
// Arithmetic shift right by 0 to 63 (64 and more fill with the sign).
void RT31BigNum_Shr(const RT31BigNum* pIn, int32_t shift, RT31BigNum* pOut);
// Both return the sign of the result: -1, 0 or 1.
int32_t RT31BigNumAdd(uint32_t aLow, int32_t aHigh, uint32_t bLow, int32_t bHigh, RT31BigNum* pOut);
int32_t RT31BigNumSub(uint32_t aLow, int32_t aHigh, uint32_t bLow, int32_t bHigh, RT31BigNum* pOut);
// Return 10 (RT31_BIGNUM_OK).
int32_t RT31BigNumUMul32(uint32_t a, uint32_t b, RT31BigNum* pOut);
int32_t RT31BigNumAbs(uint32_t low, int32_t high, RT31BigNum* pOut);
// 10, or -10 with nothing written when the product does not fit 64 signed bits.
int32_t RT31BigNumsignedMul(uint32_t aLow, int32_t aHigh, uint32_t bLow, int32_t bHigh,
                            RT31BigNum* pOut);

#ifdef __cplusplus
}
#endif

#endif
