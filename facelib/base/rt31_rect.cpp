/*
 * Works out each side of the result on its own by minimum or maximum, without testing for empty
 * rectangles.
 */
#include "rt31_rect.h"

#include <algorithm>

void RT31RectTrim(Rect* pRect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  pRect->left = std::max(pRect->left, left);
  pRect->top = std::max(pRect->top, top);
  pRect->right = std::min(pRect->right, right);
  pRect->bottom = std::min(pRect->bottom, bottom);
}

void RT31RectUnion(Rect* pOut, const Rect* pA, const Rect* pB) {
  // Goes through a local so that pOut may be pA or pB: both inputs are read before it is written.
  const Rect r = {std::min(pA->left, pB->left), std::min(pA->top, pB->top),
                  std::max(pA->right, pB->right), std::max(pA->bottom, pB->bottom)};
  *pOut = r;
}

void RT31RectIntersect(Rect* pOut, const Rect* pA, const Rect* pB) {
  const Rect r = {std::max(pA->left, pB->left), std::max(pA->top, pB->top),
                  std::min(pA->right, pB->right), std::min(pA->bottom, pB->bottom)};
  *pOut = r;
}
