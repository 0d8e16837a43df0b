/*
 * Creates, configures and tears down the engine record that the retouch effects read. VFS_Init
 * allocates it zeroed, stores default levels and starts the optional extractor and the thread
 * pool; VFS_UnInit gives these back together with the face data. In between, VFS_ResetFacesInImage
 * swaps in a new image record and deep copies of the caller's face arrays, while the setters
 * overwrite single levels. The image record is copied without its pixels, so its planes still
 * point at the caller's memory.
 */
#include "vfs_engine.h"

#include "rt31_mem.h"
#include "vmsk_engine.h"

namespace {

const ModuleVersion kRotessaVersion = {3,
                                       1,
                                       0,
                                       1060708,
                                       "Velmora_Rotessa_3.1.0.1060708",
                                       "03/16/2015",
                                       "Velmora retouch engine"};

// Interior code of each retouch format index; 11 has no layout and keeps its word.
const uint32_t kInteriorCodes[16] = {
    RT31_FMT_Y,         RT31_FMT_Y1VY0U,        RT31_FMT_YUYV,         RT31_FMT_YUV420LP,
    RT31_FMT_YUV420VU,  RT31_FMT_YUV420PLANAR,  RT31_FMT_YUV422PLANAR, RT31_FMT_YYUV,
    RT31_FMT_UYVY,      RT31_FMT_YUV422LP,      RT31_FMT_YUV444PLANAR, 11u,
    RT31_FMT_YUV,       RT31_FMT_Y8U4V4,        RT31_FMT_BGR,          RT31_FMT_RGB,
};

// The loop needs the lFaceNum that belongs to the stored outlines, so a new count may only be
// written after this call. The skin mask and face histogram go with the copies; plSkinHisto is
// left alone.
void FreeFaceSet(VfsEngine* e) {
  MMemMgr mm = e->hMemMgr;
  RT31MaskRelease(mm, &e->mskSkin);
  MMemFree(mm, e->plFaceHisto);
  MMemFree(mm, e->prcFace);
  MMemFree(mm, e->plFaceOrient);
  if (e->pFaceOutline) {
    for (int32_t i = 0; i < e->lFaceNum; ++i) MMemFree(mm, e->pFaceOutline[i].pPoint);
  }
  MMemFree(mm, e->pFaceOutline);
  // The engine lives on after a reset: an array that the next face set omits must read as null,
  // and the next call must not free an old block again.
  e->plFaceHisto = nullptr;
  e->prcFace = nullptr;
  e->plFaceOrient = nullptr;
  e->pFaceOutline = nullptr;
}

// A face set whose counts could not be copied safely: a negative or huge face
// count, or an outline with more points than an outline holds.
bool FaceSetValid(const VFS_FACEINFO& f) {
  // Checked before the outlines, because this count bounds the loop that reads them.
  if (f.lFaceNum < 0 || f.lFaceNum > VFS_MAX_FACES) return false;
  if (f.pFaceOutline) {
    for (int32_t i = 0; i < f.lFaceNum; ++i) {
      const VFS_OUTLINE& o = f.pFaceOutline[i];
      if (o.lPointNum < 0 || o.lPointNum > VFS_MAX_OUTLINE_POINTS) return false;
      if (o.lPointNum > 0 && !o.pPoint) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

VFS_OFFSCREEN* VFS_TransToInteriorImgFmt(VFS_OFFSCREEN* pDst, const VFS_OFFSCREEN* pSrc) {
  if (!pDst || !pSrc) return pDst;
  VFS_OFFSCREEN copy;
  MMemCpy(&copy, pSrc, sizeof(copy));  // the records may overlap
  // Codes of 16 and above pass through, so mapping twice does no harm: index 4 becomes 0x52800013,
  // and that word then stays as it is.
  if (copy.u32Format < 16) copy.u32Format = kInteriorCodes[copy.u32Format];
  MMemCpy(pDst, &copy, sizeof(copy));
  return pDst;
}

int32_t VFS_Init(MMemMgr hMemMgr, uint32_t u32Flags, VfsEngine** phEngine) {
  if (!phEngine) return RT31_ERR_PARAM;
  auto* e = static_cast<VfsEngine*>(MMemAlloc(hMemMgr, sizeof(VfsEngine)));
  if (!e) {
    *phEngine = nullptr;
    return RT31_ERR_NO_MEMORY;
  }
  // Zeroing gives null arrays and a face count of 0, which lets VFS_UnInit run on an engine that
  // never received faces. Levels not set below start at 0.
  MMemSet(e, 0, sizeof(VfsEngine));
  e->hMemMgr = hMemMgr;
  e->lInitFlags = u32Flags;
  e->bMultiThread = 1;
  e->lDepouchLevel = 100;
  e->lTeethWhiteningLevel = 50;
  e->lSkinComplexionLevel = 30;
  e->lEyeBrightLevel = 50;
  e->lSoftenModel = 0x103;
  e->lSoftenLevel = 50;
  e->lSkinComplexionLevel2 = 50;
  // Red is the low byte, here 0xEF.
  e->u32SkinComplexionColor = 0xABD7EF;
  e->lAntishineLevel = 50;
  e->lAntishineArea = 50;
  if (u32Flags & VFS_FLAG_KEEP_EXTRACTOR) {
    const int32_t r = VSE_Create(hMemMgr, &e->hSkinExtractor);
    if (r != 0) {
      // Handed back without a pool: its effects run on the calling thread.
      e->hSkinExtractor = nullptr;
      *phEngine = e;
      return r;
    }
  }
  const int32_t r = RT31Thread_Init(hMemMgr, &e->hThreadPool);
  if (r != 0) {
    // A pool that could not start all its workers is released: the engine runs single-threaded.
    RT31Thread_UnInit(e->hThreadPool);
    e->hThreadPool = nullptr;
  }
  *phEngine = e;
  // A non-zero result can still come with an engine in *phEngine, which the caller then has to end
  // with VFS_UnInit.
  return r;
}

void VFS_UnInit(VfsEngine* hEngine) {
  if (!hEngine) return;
  // The extractor is released only under the flag that made VFS_Init create it.
  if ((hEngine->lInitFlags & VFS_FLAG_KEEP_EXTRACTOR) && hEngine->hSkinExtractor) {
    VSE_Release(hEngine->hSkinExtractor);
  }
  if (hEngine->hThreadPool) RT31Thread_UnInit(hEngine->hThreadPool);
  FreeFaceSet(hEngine);
  MMemFree(hEngine->hMemMgr, hEngine->plSkinHisto);
  // Freed last, because the calls above take the memory manager and the pointers from this record.
  MMemFree(hEngine->hMemMgr, hEngine);
}

int32_t VFS_EnableMultiThread(VfsEngine* hEngine, int32_t bEnable) {
  if (!hEngine) return RT31_ERR_PARAM;
  hEngine->bMultiThread = bEnable;
  return RT31_OK;
}

int32_t VFS_ResetFacesInImage(VfsEngine* hEngine, const VFS_OFFSCREEN* pImage, const VFS_FACEINFO* pFaces) {
  if (!hEngine || !pImage || !pFaces) return RT31_ERR_PARAM;
  // Checked before anything is written, so a refused set leaves the previous image and faces in
  // place.
  if (!FaceSetValid(*pFaces)) return RT31_ERR_PARAM;
  VFS_TransToInteriorImgFmt(&hEngine->imgInput, pImage);
  FreeFaceSet(hEngine);
  MMemMgr mm = hEngine->hMemMgr;
  const int32_t n = pFaces->lFaceNum;
  hEngine->lFaceNum = n;
  if (n < 1) return RT31_OK;
  if (pFaces->prcFace) {
    hEngine->prcFace = static_cast<Rect*>(MMemAlloc(mm, sizeof(Rect) * n));
    // What was copied so far stays attached to the engine, and the next reset or VFS_UnInit frees
    // it.
    if (!hEngine->prcFace) return RT31_ERR_NO_MEMORY;
    MMemCpy(hEngine->prcFace, pFaces->prcFace, sizeof(Rect) * n);
  }
  if (pFaces->plFaceOrient) {
    hEngine->plFaceOrient = static_cast<int32_t*>(MMemAlloc(mm, sizeof(int32_t) * n));
    if (!hEngine->plFaceOrient) return RT31_ERR_NO_MEMORY;
    MMemCpy(hEngine->plFaceOrient, pFaces->plFaceOrient, sizeof(int32_t) * n);
  }
  if (pFaces->pFaceOutline) {
    hEngine->pFaceOutline = static_cast<VFS_OUTLINE*>(MMemAlloc(mm, sizeof(VFS_OUTLINE) * n));
    if (!hEngine->pFaceOutline) return RT31_ERR_NO_MEMORY;
    // FreeFaceSet walks all n entries. If n is 3 and the points of entry 1 cannot be allocated,
    // entries 1 and 2 must already hold null.
    MMemSet(hEngine->pFaceOutline, 0, sizeof(VFS_OUTLINE) * n);
    for (int32_t i = 0; i < n; ++i) {
      const VFS_OUTLINE& src = pFaces->pFaceOutline[i];
      VFS_OUTLINE& dst = hEngine->pFaceOutline[i];
      dst.lPointNum = src.lPointNum;
      if (src.lPointNum < 1) continue;
      dst.pPoint = static_cast<Point*>(MMemAlloc(mm, sizeof(Point) * src.lPointNum));
      if (!dst.pPoint) return RT31_ERR_NO_MEMORY;
      MMemCpy(dst.pPoint, src.pPoint, sizeof(Point) * src.lPointNum);
    }
  }
  return RT31_OK;
}

const ModuleVersion* VFS_GetRotessaVersion(void) { return &kRotessaVersion; }

const ModuleVersion* VFS_GetSkinMaskVersion(void) { return VSE_GetVersion(); }

void* VFS_SaveSkinMask(void* p) { return p; }

}  // extern "C"

extern "C" {

int32_t VFS_SetSoftenLevel(VfsEngine* hEngine, int32_t lLevel) {
  if (!hEngine) return RT31_ERR_PARAM;
  const int32_t old = hEngine->lSoftenLevel;
  hEngine->lSoftenLevel = lLevel;
  return old;
}

int32_t VFS_SetSkinWhiteLevel(VfsEngine* hEngine, int32_t lLevel, int32_t lParam) {
  if (!hEngine) return RT31_ERR_PARAM;
  const int32_t old = hEngine->lSkinWhiteLevel;
  hEngine->lSkinWhiteParam = lParam;
  hEngine->lSkinWhiteLevel = lLevel;
  return old;
}

// Returns a status, not the previous level as VFS_SetSkinWhiteLevel does.
int32_t VFS_SetSkinBlackLevel(VfsEngine* hEngine, int32_t lLevel) {
  if (!hEngine) return RT31_ERR_PARAM;
  hEngine->lSkinBlackLevel = lLevel;
  return RT31_OK;
}

int32_t VFS_SetSoftenModel(VfsEngine* hEngine, uint32_t u32Model) {
  if (!hEngine) return RT31_ERR_PARAM;
  const uint32_t old = hEngine->lSoftenModel;
  hEngine->lSoftenModel = u32Model;
  return static_cast<int32_t>(old);
}

}  // extern "C"
