// Image core of the feature locators: image and matrix headers, the aligned
// allocator and the bump-allocating memory manager of the base module. Every call
// that allocates takes the caller's memory handle or a manager; nothing here keeps
// global state apart from read-only tables.
#ifndef FACELIB_FEATURES_VF_IMAGE_H
#define FACELIB_FEATURES_VF_IMAGE_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VF_IMAGE_TAG = 28,               // first word of every image header
  VF_MAT_MAGIC = 0x42420000,       // upper 16 bits of a matrix type word
  VF_MAT_MAGIC_MASK = 0xFFFF0000,
  VF_MAT_CONT_FLAG = 0x200,        // rows follow each other without padding
  VF_MAT_TYPE_MASK = 31,
  VF_DEPTH_SIGN = (int32_t)0x80000000,
  VF_ALLOC_MAX = 0x40000000,
};

typedef struct VfSize {
  int32_t width;
  int32_t height;
} VfSize;

typedef struct VfImage {
  int32_t nSize;  // VF_IMAGE_TAG
  int32_t width;
  int32_t height;
  int32_t depth;  // bits per channel; VF_DEPTH_SIGN marks signed integers
  int32_t nChannels;
  int32_t widthStep;  // bytes per row
  uint8_t* imageData;
} VfImage;

typedef struct VfMat {
  uint32_t type;  // magic | continuity flag | element type
  int32_t step;   // 0 for a one-row matrix
  int32_t refcount;
  uint8_t* data;
  int32_t rows;
  int32_t cols;
} VfMat;

typedef struct VfMemManager {
  uint8_t* data;
  MMemMgr hMem;
  uint32_t used;
  uint32_t capacity;
} VfMemManager;

extern const uint8_t ivmfb_vfDepthToType[18];
extern const int32_t ivmfb_vfPixSize[32];

// Element type of an image depth and channel count; a type whose low 3 bits are 7 is
// invalid.
int32_t vfElemTypeOf(int32_t depth, int32_t channels);
// Bytes per row of an image the core creates (rounded up to 4).
int32_t vfImageRowStep(int32_t width, int32_t depth, int32_t channels);

void* vfAlloc(uint32_t size, MMemMgr hMem);
void vfFree(void* pptr, MMemMgr hMem);  // pptr: pointer to the caller's pointer
VfSize vfGetSize(const void* arr);
VfMat* vfGetMat(const void* arr, VfMat* header, int32_t* coi);
VfImage* vfCreateImageHeader(VfSize size, int32_t depth, int32_t channels, void* data,
                             VfMemManager* mgr);
VfImage* vfCreateImage(VfSize size, int32_t depth, int32_t channels, VfMemManager* mgr);
void vfReleaseImage(VfImage** image, MMemMgr hMem);
void vfReleaseImageHeader(VfImage** image, MMemMgr hMem);

void* TWISTKIT_ecl_vfAlloc(uint32_t size, MMemMgr hMem);
void TWISTKIT_ecl_vfFree(void* pptr, MMemMgr hMem);
VfSize TWISTKIT_ecl_vfGetSize(const void* arr);
VfMat* TWISTKIT_ecl_vfInitMatHeader(VfMat* mat, int32_t rows, int32_t cols, int32_t type,
                                    void* data, int32_t step);
VfMat* TWISTKIT_ecl_vfGetMat(const void* arr, VfMat* header, int32_t* coi);
VfMat* TWISTKIT_ecl_vfCreateMatHeader(int32_t rows, int32_t cols, int32_t type, MMemMgr hMem);
VfImage* TWISTKIT_ecl_vfCreateImageHeader(VfSize size, int32_t depth, int32_t channels,
                                          void* data, MMemMgr hMem);
VfImage* TWISTKIT_ecl_vfCreateImage(VfSize size, int32_t depth, int32_t channels,
                                    MMemMgr hMem);
void TWISTKIT_ecl_vfReleaseImage(VfImage** image, MMemMgr hMem);
void TWISTKIT_ecl_vfReleaseImageHeader(VfImage** image, MMemMgr hMem);

// Base-module memory manager: one buffer, bump allocation, freed all at once.
VfMemManager* TWISTKIT_vfCreateMemManager(int32_t capacity, MMemMgr hMem);
void* TWISTKIT_vfAllocMem(uint32_t size, VfMemManager* mgr);
void TWISTKIT_vfRewindMemManager(VfMemManager* mgr);
void TWISTKIT_vfDestroyMemManager(VfMemManager** mgr);

#ifdef __cplusplus
}
#endif

#endif
