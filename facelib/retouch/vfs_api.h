// Retouch API of the face library: the engine behind every VFS_ handle, its face
// set and low-resolution skin mask, the image records it takes, and the image
// helpers. The effects take the engine as their first argument.
#ifndef FACELIB_RETOUCH_VFS_API_H
#define FACELIB_RETOUCH_VFS_API_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_image.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The retouch image record: the interior image layout; on the API the format
// word holds a format index 0..15, inside the engine the interior code.
typedef RT31_OFFSCREEN VFS_OFFSCREEN;

typedef struct {
  Point* pPoint;  // image pixels
  int32_t lPointNum;
} VFS_OUTLINE;

typedef struct {
  Rect* prcFace;          // one per face, may be null
  int32_t* plFaceOrient;  // roll angles in degrees, may be null
  VFS_OUTLINE* pFaceOutline;
  int32_t lFaceNum;
  uint32_t lTag;  // opaque to the engine
} VFS_FACEINFO;

typedef struct VfsEngine VfsEngine;

// Flag bits of VFS_Init.
enum {
  VFS_FLAG_ONE_MASK = 0x10,
  VFS_FLAG_KEEP_EXTRACTOR = 0x10000,
  VFS_FLAG_EXTRACTOR_METHOD = 0x100000,
};

// Result codes beyond the imaging layer's.
enum {
  VFS_ERR_NO_WORKER = -1,
  VFS_ERR_NO_FACE = -905,
  VFS_ERR_NO_SKIN = -1001,
};

// An outline holds at most this many points.
#define VFS_MAX_OUTLINE_POINTS 95
// Faces a face set may carry (the framework keeps at most 32 engines).
#define VFS_MAX_FACES 256

int32_t VFS_Init(MMemMgr hMemMgr, uint32_t u32Flags, VfsEngine** phEngine);
void VFS_UnInit(VfsEngine* hEngine);
int32_t VFS_EnableMultiThread(VfsEngine* hEngine, int32_t bEnable);
int32_t VFS_ResetFacesInImage(VfsEngine* hEngine, const VFS_OFFSCREEN* pImage, const VFS_FACEINFO* pFaces);
VFS_OFFSCREEN* VFS_TransToInteriorImgFmt(VFS_OFFSCREEN* pDst, const VFS_OFFSCREEN* pSrc);
const ModuleVersion* VFS_GetRotessaVersion(void);
const ModuleVersion* VFS_GetSkinMaskVersion(void);
void* VFS_SaveSkinMask(void* p);

int32_t VFS_SkinMaskDetect(VfsEngine* hEngine, uint32_t u32Tag, const VFS_OFFSCREEN* pImage,
                           VFS_OFFSCREEN* pMaskOut);
int32_t VFS_SkinMaskSet(VfsEngine* hEngine, const VFS_OFFSCREEN* pMask);

// Levels of the skin-soften effect: the setters return the previous value.
int32_t VFS_SetSoftenLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_SetSkinWhiteLevel(VfsEngine* hEngine, int32_t lLevel, int32_t lParam);
int32_t VFS_SetSkinBlackLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_SetSoftenModel(VfsEngine* hEngine, uint32_t u32Model);
// Softens the skin of the engine's face set; source and destination may be the same image.
int32_t VFS_SkinSoften(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t reserved);
const ModuleVersion* VFS_GetSkinSoftenVersion(void);

// Skin tone: levels (-1 leaves a field as it is) and versions, the mend and the reflector.
int32_t VFS_SetSkinComplexionLevel(VfsEngine* hEngine, int32_t lLevel, int32_t lLevel2);
int32_t VFS_SetSkinRuddyLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_SetSkinComplexionColor(VfsEngine* hEngine, uint32_t u32Color);
int32_t VFS_SetSkinMendLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_SetReflectorLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_SetSkinBronzerLevel(VfsEngine* hEngine, int32_t lLevel);
const ModuleVersion* VFS_GetSkinBrightVersion(void);
const ModuleVersion* VFS_GetSkinBronzerVersion(void);
const ModuleVersion* VFS_GetFoundationVersion(void);
const ModuleVersion* VFS_GetSkinMendVersion(void);
int32_t VFS_SkinComplexion(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t reserved);
int32_t VFS_SkinMend(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t reserved);
int32_t VFS_ReflectorEffect(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);

void VFS_SetPixel(const VFS_OFFSCREEN* pImage, int32_t x, int32_t y, uint32_t value);
uint32_t VFS_GetPixel(const VFS_OFFSCREEN* pImage, int32_t x, int32_t y);
VFS_OFFSCREEN* VFS_ImgOffSet(VFS_OFFSCREEN* pOut, const VFS_OFFSCREEN* pImage, int32_t x, int32_t y);
int32_t VFS_Cpy(const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);
int32_t VFS_ImgFmtTrans(const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);
void VFS_ImgRelease(MMemMgr hMemMgr, VFS_OFFSCREEN* pImage);
int32_t VFS_ImgCreate(MMemMgr hMemMgr, VFS_OFFSCREEN* pImage, int32_t lWidth, int32_t lHeight, uint32_t u32Format);

#ifdef __cplusplus
}
#endif

#endif
