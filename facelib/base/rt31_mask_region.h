// Connected regions of 8-bit masks: 4-connected labelling with a label table and
// 8-connected regions with their bounding boxes and areas.
#ifndef FACELIB_BASE_RT31_MASK_REGION_H
#define FACELIB_BASE_RT31_MASK_REGION_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_mask.h"

#ifdef __cplusplus
extern "C" {
#endif

// Label table entry. A link >= 0 is the entry's own final label (its index), with
// RT31_LABEL_BORDER set when the region touches the mask border; a negative link
// is the complement of the link of the entry it was merged into.
typedef struct {
  uint16_t area;  // pixel count, saturating at 65535
  int16_t link;
} MaskColorEntry;

enum {
  RT31_LABEL_BORDER = 0x4000,
  RT31_LABEL_INDEX_MASK = 0x3FFF,
  RT31_LABEL_MAX_ENTRIES = 0x4000,  // indexes must stay below the border bit
};

// One 8-connected region; right and bottom inclusive, mask coordinates.
typedef struct {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t area;
} ConnectRgn;

// 4-connected labelling of the object pixels (pfnMatch(pixel, value) non-zero,
// or pixel == value without pfnMatch). pLabels: lWidth x lHeight, row stride
// lWidth; label = table index + 1, 0 for other pixels and for pixels met after
// the table (lMaxLabels entries, at most RT31_LABEL_MAX_ENTRIES used) was full.
void RT31MaskColor(const uint8_t* pData, int32_t lWidth, int32_t lHeight, int32_t lPitch,
                   RT31MaskPixelFn pfnMatch, uint32_t value, int16_t* pLabels,
                   MaskColorEntry* pTable, int32_t lMaxLabels);

// Joins the trees of labels a and b of an equivalence table (table[i] == i for a
// root) and returns the smaller root; both paths end up pointing at it.
uint32_t RT31ConnectUnion(uint32_t* pTable, uint32_t a, uint32_t b);

// 8-connected regions of the pixels different from bg inside rcMask (its first
// row and column count as background). pLabels: rcMask width x height u32, row
// stride the width, passed zeroed; receives region numbers from 1. *ppRegions gets
// an array (free with RT31JMemFree) or null when there is no region. Returns the
// region count, -2, -201, or -1 when the labels outgrow the equivalence table.
int32_t RT31GetAllConnectRgn(MMemMgr hMemMgr, const ImgMask* pMask, uint8_t bg, uint32_t* pLabels,
                             ConnectRgn** ppRegions);

#ifdef __cplusplus
}
#endif

#endif
