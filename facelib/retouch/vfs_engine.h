// The retouch engine record every VFS_ effect reads, and the checks the
// engine applies to the caller's image records.
#ifndef FACELIB_RETOUCH_VFS_ENGINE_H
#define FACELIB_RETOUCH_VFS_ENGINE_H

#include <stdint.h>

#include "rt31_mask.h"
#include "rt31_threadpool.h"
#include "vfs_api.h"

#ifdef __cplusplus
extern "C" {
#endif

struct VfsEngine {
  MMemMgr hMemMgr;
  void* hSkinExtractor;
  ThreadPool hThreadPool;
  uint32_t lInitFlags;
  VFS_OFFSCREEN imgInput;  // format word holds the interior code
  int32_t bMultiThread;
  int32_t lFaceNum;
  int32_t* plFaceOrient;
  Rect* prcFace;
  VFS_OUTLINE* pFaceOutline;
  uint32_t* plSkinHisto;  // RT31SkinMaskHistoLen() entries
  ImgMask mskSkin;
  int32_t lMaskScale;
  int32_t lDepouchLevel;
  int32_t lTeethWhiteningLevel;
  int32_t lSkinComplexionLevel;
  int32_t lSkinRuddyLevel;
  int32_t lSkinBronzerLevel;
  int32_t lSkinWhiteLevel;
  int32_t lSkinWhiteParam;
  int32_t lSkinBlackLevel;
  int32_t lEyeBrightLevel;
  uint32_t lSoftenModel;
  int32_t lSoftenLevel;
  int32_t lSkinMendLevel;
  int32_t lReflectorLevel;
  int32_t lSkinComplexionLevel2;
  uint32_t u32SkinComplexionColor;  // red in bits 0-7
  int32_t lAntishineLevel;
  int32_t lAntishineArea;
  uint32_t* plFaceHisto;  // lFaceNum x 3 x 256
  uint32_t u32Tag;        // the caller's word of the last mask detection; never read
};

#ifdef __cplusplus
}
#endif

namespace vfs {

// True when the interior image's planes and pitches cover its width and height:
// a known interior code, sizes 1..32767, every plane it reads present, every
// pitch at least a row of that plane.
bool ImageCovers(const VFS_OFFSCREEN& interior);

// The caller's record mapped to its interior code and checked: 0, -2 for a
// null record or one whose planes do not cover it, -101 for an index without
// a layout.
int32_t InteriorImage(const VFS_OFFSCREEN* pImage, VFS_OFFSCREEN* pOut);

// The prologue of an effect with a source and a destination: both records
// mapped and checked (-2 also for a null engine), then -102 for other sizes and
// -101 for other interior codes.
int32_t EffectImages(const VfsEngine* e, const VFS_OFFSCREEN* pSrc, const VFS_OFFSCREEN* pDst, VFS_OFFSCREEN* pS,
                     VFS_OFFSCREEN* pD);

}  // namespace vfs

#endif
