// The five-point system over the unknowns of a clone mask (4 on the diagonal, -1
// between horizontal neighbours of a run and between vertically adjacent
// unknowns): its record built from the row runs, the product with a vector and
// the two-dimensional right-hand side.
// The clone's line solve does not use it.
#ifndef FACELIB_RETOUCH_CLONE_SYSTEM_H
#define FACELIB_RETOUCH_CLONE_SYSTEM_H

#include <stdint.h>

#include "clone_solver.h"

#ifdef __cplusplus
extern "C" {
#endif

// One row of unknowns: its count, runs - 1, and the cumulative unknown index at
// which each run but the last ends (null for fewer than two runs).
typedef struct {
  int16_t nUnknowns;
  int16_t nBreaks;
  uint16_t* pEnds;
} RT31CGLine;

// Vertical adjacency of two consecutive rows: per segment the pair (index in this
// row's vector, index in the other row's vector) and the segment's length.
typedef struct {
  uint16_t nThis;
  uint16_t nOther;
  int32_t lSegments;
  uint16_t* pIndex;
  uint16_t* pLength;
} RT31CGCouple;

typedef struct {
  int32_t lLines;         // last run row - first run row + 1
  uint16_t* pUnknowns;    // per line
  RT31CGLine* pLine;      // per line
  RT31CGCouple* pDown;    // lLines - 1 entries: line l seen from above, coupled to line l + 1
  RT31CGCouple* pUp;      // lLines - 1 entries: line l + 1 coupled to line l (indices swapped)
} RT31CGMatrix;

int32_t RT31CreateCGMatrix(MMemMgr hMemMgr, RT31CGMatrix* pRec, const RT31MskAnalyse* pRows);
void RT31ReleaseCGMatrix(MMemMgr hMemMgr, RT31CGMatrix* pRec);
// ppX, ppY: per line a vector of that line's unknowns (lines without unknowns may be null).
void RT31MatrixLineProduct(const RT31CGLine* pLine, const int32_t* pX, int32_t* pY);
void RT31MatrixCoupleLines(const RT31CGCouple* pCouple, const int32_t* pOther, int32_t* pY);
// The two-dimensional right-hand side of every unknown of the mask (inside rcMask) into the
// per-line vectors: over the four neighbours q of p, (s * (p - q)) >> 7 for an unknown q,
// else q (neighbours outside rcMask count as known). The view is the 8-bit clone view
// with its one-sample margin; line 0 is the first row with an unknown.
void RT31SetDirection(const RT31Block* pView, const ImgMask* pMask, const RT31CGMatrix* pRec, int32_t s,
                      int16_t* const* ppRhs);
void RT31Matrix_Multi_Vector(const RT31CGMatrix* pRec, const int32_t* const* ppX, int32_t* const* ppY);

#ifdef __cplusplus
}
#endif

#endif
