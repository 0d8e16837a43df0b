// Guided-interpolation solver of the seamless clone: the runs of unknown mask
// pixels along rows and columns, the one-dimensional Poisson solves along each
// run (each unknown takes the rounded mean of its row and column solutions), the
// two-level scheme for large regions, and the five-point system toolkit.
//
// Views are 8-bit RT31Block records with a margin of exactly one sample: mask
// pixel (x, y) is view sample (x + 1, y + 1). A mask value v is unknown when
// 65 <= v <= 192.
#ifndef FACELIB_RETOUCH_CLONE_SOLVER_H
#define FACELIB_RETOUCH_CLONE_SOLVER_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_block.h"
#include "rt31_mask.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RT31_ERR_NOTHING_TO_SOLVE = -1201 };

typedef struct {
  int16_t* pRuns;   // pairs (start, end), end exclusive, along the direction
  int16_t* pLines;  // the row (row runs) or column (column runs) of each run
  int32_t lCount;
} RT31MskAnalyse;

typedef struct {
  RT31MskAnalyse stRow;
  RT31MskAnalyse stCol;
  const ImgMask* pMask;
} RT31CGThomasMsk;

typedef struct {
  RT31CGThomasMsk stCoarse;
  RT31CGThomasMsk stFine;
  ImgMask mskCoarse;
  ImgMask mskRing;
  ImgMask mskCell;
  int32_t lKx, lKy;
  const ImgMask* pMask;
} RT31SampleCloneMsk;

int32_t RT31RowSectNum(const ImgMask* pMask);
int32_t RT31ColSectNum(const ImgMask* pMask);
int32_t RT31CreateMskAnalyse(MMemMgr hMemMgr, RT31MskAnalyse* pRec, int32_t n);
void RT31ReleaseMskAnalyse(MMemMgr hMemMgr, RT31MskAnalyse* pRec);
void RT31AnalyseMsk_Row(const ImgMask* pMask, RT31MskAnalyse* pRec);
void RT31AnalyseMsk_Col(const ImgMask* pMask, RT31MskAnalyse* pRec);
int32_t RT31SumLength(const int16_t* pRuns, int32_t n);
void RT31SumLengthbyLine(const int16_t* pRuns, const int16_t* pLines, int32_t n, uint16_t* pOut);
int32_t RT31CreateCGThomasMsk(MMemMgr hMemMgr, RT31CGThomasMsk* pRec, const ImgMask* pMask);
void RT31ReleaseCGThomasMsk(MMemMgr hMemMgr, RT31CGThomasMsk* pRec);
void RT31SetDirection_Row(const RT31Block* pView, const RT31MskAnalyse* pRuns, int32_t s, int16_t* pRhs);
void RT31SetDirection_Col(const RT31Block* pView, const RT31MskAnalyse* pRuns, int32_t s, int16_t* pRhs);
int32_t RT31Thomas_I(MMemMgr hMemMgr, RT31Block* pOut, const RT31MskAnalyse* pRows, const int16_t* pRowRhs,
                     const RT31MskAnalyse* pCols, const int16_t* pColRhs);
int32_t RT31CGUsingThomas_I(MMemMgr hMemMgr, const RT31Block* pIn, const RT31CGThomasMsk* pRec, int32_t lSkip,
                            RT31Block* pOut);
int32_t RT31CGUsingThomas(MMemMgr hMemMgr, const RT31Block* pIn, const ImgMask* pMask, int32_t lSkip,
                          RT31Block* pOut);
int32_t RT31Thomas(MMemMgr hMemMgr, const RT31Block* pIn, const ImgMask* pMask, RT31Block* pOut);

int32_t RT31CreateSampleCloneMsk(MMemMgr hMemMgr, RT31SampleCloneMsk* pRec, const ImgMask* pMask, int32_t kx,
                                 int32_t ky);
void RT31ReleaseSampleCloneMsk(MMemMgr hMemMgr, RT31SampleCloneMsk* pRec);
int32_t RT31SampleClone_I(MMemMgr hMemMgr, RT31Block* pOut, const RT31Block* pIn, const RT31SampleCloneMsk* pRec,
                          int32_t lSkip);
int32_t RT31SampleClone(MMemMgr hMemMgr, RT31Block* pOut, const RT31Block* pIn, const ImgMask* pMask, int32_t kx,
                        int32_t ky, int32_t lSkip);
void RT31BlkDownSample(const RT31Block* pFine, RT31Block* pCoarse);
void RT31MskDownSample(const ImgMask* pMask, ImgMask* pCoarse);
void RT31SetUpsampleBoundary(const ImgMask* pMask, ImgMask* pRing, ImgMask* pCell);
void RT31UpSampleInMask(const RT31Block* pCoarse, const RT31Block* pFineIn, const ImgMask* pCell, RT31Block* pFineOut);

#ifdef __cplusplus
}
#endif

#endif
