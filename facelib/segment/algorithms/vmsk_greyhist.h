// Grey conversion, inversion, grey and joint colour histograms, and the
// foreground/background colour model of a face.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_GREYHIST_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_GREYHIST_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FgBgHist {
  int32_t lBins;
  int32_t lFgTotal;
  int32_t lBgTotal;
  uint32_t* plFgHist;  // lBins^3 counters, freed by the caller with MMemFree
  uint32_t* plBgHist;
} FgBgHist;

int32_t vfvideomskd_RGB2Grey(const MyImg* bgr, MyImg* grey);
int32_t vfvideomskd_ReverseImgClr(const MyImg* src, MyImg* dst);
int32_t vfvideomskd_Histgram_Grey(MMemMgr mem, const MyImg* img, uint32_t* hist);
int32_t vfvideomskd_Histgram_Grey_Local(MMemMgr mem, const MyImg* img, const MyImg* region,
                                        uint32_t* hist);
// -4002 for a bin width of 0 or above 256.
int32_t vfvideomskd_Histgram_RBG(const MyImg* img, int32_t binWidth, uint32_t* hist);
int32_t vfvideomskd_GetHistgram(MMemMgr mem, const InteriorImg* frame, const MyImg* labels,
                                int32_t foreLabel, int32_t backLabel, FgBgHist* model);
int32_t vfvideomskd_Histo_YUYV(MMemMgr mem, const InteriorImg* frame, const MyImg* labels,
                               int32_t foreLabel, int32_t backLabel, FgBgHist* model);
int32_t vfvideomskd_Histgram_3Chnls(MMemMgr mem, const InteriorImg* frame, const MyImg* labels,
                                    int32_t foreLabel, int32_t backLabel, FgBgHist* model);

#ifdef __cplusplus
}
#endif

#endif
