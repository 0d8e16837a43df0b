// Table-driven maths of the makeup library, its random generator and the 2-D block
// copy. None keeps state; all may be called from any thread.
#ifndef FACELIB_MAKEUP_BASE_VFM_MATH_H
#define FACELIB_MAKEUP_BASE_VFM_MATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint16_t g_wSin1024[361];   // floor(1024 sin(i/4 degrees))
extern const uint16_t g_wCOS1024[361];   // floor(1024 cos(i/4 degrees))
extern const double g_pLOG[4097];        // ln(1 + i/4096), 6 decimals
extern const double g_pLOGFine[1025];    // ln(1 + i/2^22), 6 decimals
extern const double g_pExpTable[4097];   // e^(i/4096), 6 decimals
extern const double g_pEXPPowTable[89];  // e^i, 7 significant digits
extern const double g_pErrExp[257];      // e^(i/2^20), 6 decimals

int32_t vfmLSQRT(uint32_t n);
float vfmFSQRT(float x);
float vfmFSIN(float angle);
float vfmFCOS(float angle);
float vfmFACOS(float x);
float vfmFATAN(float x);
float vfmLLOG(int32_t n);
float vfmFLOG(float x);
float vfmFEXP(float x);
float vfmFPOW(float x, float y);
uint32_t vfmRANDOM(uint32_t* seed);
void vfmJImgMemCpy(void* dst, int32_t dstPitch, const void* src, int32_t srcPitch, int32_t rowBytes,
                   int32_t rows);

#ifdef __cplusplus
}
#endif

#endif
