// Connected-component operations of the deblemish candidates on 8-bit label
// planes: a region grower and filters that visit every region of a target
// value, measure it and keep it (fill value) or erase it (255). The pixel list
// is the caller's buffer of (x, y) pairs relative to the seed.
#ifndef FACELIB_RETOUCH_VFS_BLOBS_H
#define FACELIB_RETOUCH_VFS_BLOBS_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

void RT31ExtractBlob_4Con(uint8_t* pSeed, int32_t lPitch, int32_t lWidth, int32_t lHeight, int32_t* pList,
                          int32_t lCapacity, int32_t* pCount, uint8_t target, uint8_t fill, int32_t* pBox,
                          int32_t lSeedX, int32_t lSeedY);
void RT31FilterBlob(uint8_t* pPlane, int32_t lPitch, int32_t lWidth, int32_t lHeight, int32_t* pList,
                    int32_t lCapacity, uint8_t target, uint8_t fill, int32_t lSizeLimit, int32_t lThreshold,
                    int32_t lOrient);
void RT31FilterBlob8Con(uint8_t* pPlane, int32_t lPitch, int32_t lWidth, int32_t lHeight, int32_t* pList,
                        int32_t lCapacity, uint8_t target, uint8_t fill, int32_t lSizeLimit, int32_t lThreshold,
                        int32_t lOrient);
void RT31FilterBlob4Con(uint8_t* pPlane, int32_t lPitch, int32_t lWidth, int32_t lHeight, int32_t* pList,
                        int32_t lCapacity, int32_t lMinSize, uint8_t target, uint8_t fill);
void RT31FilterConnect2Mask(uint8_t* pPlane, int32_t lPitch, int32_t lGrowW, int32_t lGrowH, const uint8_t* pMask,
                            int32_t lMaskPitch, int32_t lScanW, int32_t lScanH, int32_t lWinX, int32_t lWinY,
                            int32_t* pList, int32_t lCapacity, uint8_t maskValue, uint8_t target, uint8_t fill,
                            int32_t lPercentage);
// pSeeds (or null): [0] the number of listed seeds, then their (x, y) pairs; room
// for lSeedLimit + 1 pairs.
void RT31FilterSimilar(const uint8_t* pImage, int32_t lImagePitch, uint8_t* pPlane, int32_t lPitch, int32_t lWidth,
                       int32_t lHeight, int32_t* pList, int32_t lCapacity, uint8_t target, uint8_t fill,
                       int32_t* pSeeds, int32_t lSeedLimit);
void RT31FilterEdge(uint8_t* pPlane, int32_t lPitch, int32_t lGrowW, int32_t lGrowH, const uint8_t* pMask,
                    int32_t lMaskPitch, int32_t lScanW, int32_t lScanH, int32_t lWinX, int32_t lWinY, int32_t* pStack,
                    int32_t lCapacity, uint8_t maskValue, uint8_t target);
int32_t RT31DeleteBlob4Con(MMemMgr hMemMgr, uint8_t* pPlane, int32_t lPitch, int32_t lWidth, int32_t lHeight,
                           uint8_t target, int32_t lSeedX, int32_t lSeedY);
// Zone of a plane by orientation code: {left, top, right, bottom}.
void RT31BlobZoneRight(int32_t w, int32_t h, int32_t* pZone);
void RT31BlobZoneLeft(int32_t w, int32_t h, int32_t* pZone);
void RT31BlobZoneUpper(int32_t w, int32_t h, int32_t* pZone);
void RT31BlobZoneLower(int32_t w, int32_t h, int32_t* pZone);

#ifdef __cplusplus
}
#endif

#endif
