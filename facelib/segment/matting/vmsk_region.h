// Colour statistics of masked and labelled regions (diagonal Gaussians and
// coarse histograms), hole filling and a disc closing of one label.
#ifndef FACELIB_SEGMENT_MATTING_VMSK_REGION_H
#define FACELIB_SEGMENT_MATTING_VMSK_REGION_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RegionHist {
  int32_t lBins;  // bins per channel
  int32_t lCount;
  uint32_t* plHist;  // lBins^3 counters, freed by the caller
} RegionHist;

typedef struct RGBHistPair {
  uint32_t* plFirst;   // 4096 counters
  uint32_t* plSecond;  // 4096 counters
} RGBHistPair;

// out: three channel means, then the three variances.
int32_t vfvideomskd_Regn_Gauss(const InteriorImg* img, const MyImg* mask, int32_t* out);
int32_t vfvideomskd_Regn_Gauss_3Chnls(const InteriorImg* img, const MyImg* mask, int32_t* out);
int32_t vfvideomskd_Regn_Gauss_YUYV(const InteriorImg* img, const MyImg* mask, int32_t* out);
int32_t vfvideomskd_Region_Gaussian_BGR(const MyImg* img, const MyImg* labels, int32_t label,
                                        int32_t* out);
int32_t vfvideomskd_ColorGauss(const MyImg* img, int32_t* out);
// -4000 when no pixel of the label lies in the rectangle.
int32_t vfvideomskd_Region_Colorgaussian_Local(const MyImg* img, const MyImg* labels,
                                               int32_t label, int32_t* out, const Rect* rect);
// -4002 for lBins below 1 or above 256.
int32_t vfvideomskd_Region_Histgram(MMemMgr mem, const MyImg* img, const MyImg* labels,
                                    int32_t label, RegionHist* hist);
int32_t vfvideomskd_Create_RGBHist(MMemMgr mem, RGBHistPair* pair);
int32_t vfvideomskd_Release_RGBHist(MMemMgr mem, RGBHistPair* pair);
int32_t vfvideomskd_Region_Filling(MMemMgr mem, MyImg* mask, int32_t value);
int32_t vfvideomskd_Fill_FaceRegion(MMemMgr mem, MyImg* mask, int32_t value, const MyImg* guide);
int32_t vfvideomskd_Region_Contact(MMemMgr mem, MyImg* labels, int32_t label);

#ifdef __cplusplus
}
#endif

#endif
