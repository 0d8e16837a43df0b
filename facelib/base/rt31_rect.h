// Rectangle helpers of the common imaging layer. Rectangles are {left, top,
// right, bottom} with right and bottom exclusive.
#ifndef FACELIB_BASE_RT31_RECT_H
#define FACELIB_BASE_RT31_RECT_H

#include <stdint.h>

#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Clips each side of *pRect to the bounds in place.
void RT31RectTrim(Rect* pRect, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Smallest rectangle holding both; empty inputs get no special case.
void RT31RectUnion(Rect* pOut, const Rect* pA, const Rect* pB);
// Common part; the result may be empty or inverted and is not tested.
void RT31RectIntersect(Rect* pOut, const Rect* pA, const Rect* pB);

#ifdef __cplusplus
}
#endif

#endif
