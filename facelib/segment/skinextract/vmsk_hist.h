// Three-dimensional colour histograms of a region and its surroundings, by plain
// counting or by trilinear spreading.
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_HIST_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_HIST_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfvideomskd_HistCreate(MMemMgr mem, ColorHist* hist);
void vfvideomskd_HistRelease(MMemMgr mem, ColorHist* hist);

// All fills clear both histograms first and return -4002 when their bin counts
// differ or the label image does not have the image's size.
int32_t vfvideomskd_CalcHistogram(const InteriorImg* img, const MyImg* labels, int32_t foreLabel,
                                  int32_t backLabel, ColorHist* fore, ColorHist* back);
int32_t vfvideomskd_Histo_BGR(const InteriorImg* img, const MyImg* labels, int32_t foreLabel,
                              int32_t backLabel, ColorHist* fore, ColorHist* back);
int32_t vfvideomskd_Hist_YUYV(const InteriorImg* img, const MyImg* labels, int32_t foreLabel,
                              int32_t backLabel, ColorHist* fore, ColorHist* back);
int32_t vfvideomskd_Histo_TriLinear_BGR(const InteriorImg* img, const MyImg* weights,
                                        ColorHist* fore, ColorHist* back);
int32_t vfvideomskd_Hist_TriLinear_YUYV(const InteriorImg* img, const MyImg* weights,
                                        ColorHist* fore, ColorHist* back);
int32_t vfvideomskd_Histo_BGR_TriLinear(const InteriorImg* img, const MyImg* labels,
                                        int32_t foreLabel, int32_t backLabel, ColorHist* fore,
                                        ColorHist* back);
int32_t vfvideomskd_Hist_YUYV_TriLinear(const InteriorImg* img, const MyImg* labels,
                                        int32_t foreLabel, int32_t backLabel, ColorHist* fore,
                                        ColorHist* back);
// Spreads one pixel (c0 << 16 | c1 << 8 | c2) with weight w over the eight bins
// around it; returns the largest counter it updated.
int32_t _HistAdd_TriLinear(uint32_t colour, int32_t* counters, int32_t weight, const int32_t* bins);

#ifdef __cplusplus
}
#endif

#endif
