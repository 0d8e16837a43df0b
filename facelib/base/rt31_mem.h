// Memory wrappers of the common imaging layer: the only way the layer allocates,
// frees, fills and copies memory. Thin functions over the memory layer (mmem.h),
// plus a row-wise 2-D copy, the pitch rounding rule and a largest-block probe.
#ifndef FACELIB_BASE_RT31_MEM_H
#define FACELIB_BASE_RT31_MEM_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

// (n + 3) & ~3: the row-pitch rounding of the whole layer.
uint32_t RT31JMemLength(uint32_t n);

void* RT31JMemAlloc(MMemMgr hMemMgr, uint32_t size);
void RT31JMemFree(MMemMgr hMemMgr, void* p);
void* RT31JMemSet(void* p, int32_t value, uint32_t n);
void* RT31JMemCpy(void* dst, const void* src, uint32_t n);
MMemMgr RT31JMemMgrCreate(void* buffer, uint32_t size);
void RT31JMemMgrDestroy(MMemMgr hMemMgr);

// Copies `rows` rows of `rowBytes` bytes, each side advancing by its own pitch in
// bytes. Nothing happens when dst equals src or rows is 0.
void RT31JImgMemCpy(void* dst, int32_t dstPitch, const void* src, int32_t srcPitch,
                    uint32_t rowBytes, int32_t rows);

// Largest of 5 MiB, 5 MiB - 256 KiB, ..., 256 KiB, 0 that can be allocated now.
uint32_t RT31JGetMaxAllocMemSize(MMemMgr hMemMgr);

#ifdef __cplusplus
}
#endif

#endif
