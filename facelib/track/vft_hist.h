// Colour models of tracked faces: rectangle histograms in normal, dark-scene
// and monochrome bins, the per-frame maintenance of each face's probability
// histogram against a ring around it, the tone mappings for dark faces and
// the compaction of the face list.
#ifndef FACELIB_TRACK_VFT_HIST_H
#define FACELIB_TRACK_VFT_HIST_H

#include <stdint.h>

#include "vfd_storage.h"
#include "vft_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t fpvf_vfLogTab[256];  // floor(2^20 ln(i + 1))
extern const uint8_t sigmoidTable[256];

// Bin of a colour in the three variants.
int32_t vftColourBin(int32_t y, int32_t u, int32_t v);
int32_t vftDarkBin(int32_t y, int32_t u, int32_t v);
static inline int32_t vftMonoBin(int32_t y) { return y >> 2; }

// Add the pixels of an inclusive rectangle of Y (chroma at half resolution)
// to hist; the rectangle is clipped to Y.
void fpvf_vfGetRectHistogram(const TrackRect* rect, uint32_t* hist, const VfImage* y,
                             const VfImage* u, const VfImage* v);
void fpvf_vfGetRectHistogram_Darkmode(const TrackRect* rect, uint32_t* hist, const VfImage* y,
                                      const VfImage* u, const VfImage* v);
void fpvf_vfGetRectHistogram_MONOmode(const TrackRect* rect, uint32_t* hist, const VfImage* y,
                                      const VfImage* u, const VfImage* v);

int32_t UpdateHistogramNor(int32_t n, int32_t ratio, uint32_t* b, const uint32_t* h);
void UpdateHistogramPro(int32_t scale, int32_t n, int32_t ignored, uint32_t* a, uint32_t* p,
                        int32_t average);
int32_t HistogramMaintenance(TrackState* st, TrackFaceList* list);
int32_t GetHistMode(const TrackState* st, int32_t x, int32_t y, int32_t size);
void LogTransform(const VfImage* src, VfImage* dst, int32_t* table, int32_t mode);
void fpvf_PostProcessDarkMode(TrackFaceList* list, TrackState* st);
void CompactFaceList(TrackFaceList* list, int32_t n);

// Inner rectangle of a face's colour model by pose and orientation, each side
// moved by a multiple of q.
TrackRect vftInnerRect(const TrackRect& r, int32_t q, int32_t pose, int32_t orientation);
// The images and bins a face's colour model reads in this frame: the working
// planes or the grey view with its coarse chroma, with a log-stretched luma
// for faces found in enhanced frames or marked dark.
typedef struct VftImageSet {
  const VfImage *y, *u, *v;
} VftImageSet;
typedef enum VftBins { VFT_BINS_NORMAL, VFT_BINS_DARK, VFT_BINS_MONO } VftBins;
VftImageSet vftHistImages(TrackState* st, const TrackFaceList* list, int32_t face,
                          int32_t first_build);
VftBins vftHistBins(const TrackState* st, const TrackFaceList* list, int32_t face);
void vftRectHistogram(VftBins kind, const TrackRect* rect, uint32_t* hist, const VfImage* y,
                      const VfImage* u, const VfImage* v);

// Frees a face's histogram slot and clears its markers.
void vftFreeSlot(TrackFaceList* list, int32_t i);

#ifdef __cplusplus
}
#endif

#endif
