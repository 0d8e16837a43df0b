// Masks, feature points and face information of the current frame: skin masks in
// and out of the retouch engines, the makeup engines' curves and masks, and the face
// information a video caller carries between frames and contexts.
#include <string.h>

#include <initializer_list>

#include "vff_context.h"
#include "vff_image.h"
#include "vff_outline.h"
#include "vff_update.h"
#include "vfm_engine.h"
#include "vfm_irisdetect.h"

namespace {

// Bit of eModel that makes one mask serve all the faces: it is held by retouch engine 0, and the
// skin mask calls then accept only a negative face. Mode 0x101380 has it, 0x100380 does not.
constexpr uint32_t kAllFaces = 0x1000;

bool AllFaces(const VffContext* h) { return (h->eModel & kAllFaces) != 0; }

// Rounds a row width up to a multiple of 4: 62 gives 64, and 640 stays 640.
int32_t Align4(int32_t n) { return (n + 3) & ~3; }

// Wraps the bytes in an engine image without copying them here. The result code goes to the log
// only, so callers do not learn of a refusal.
void SetMask(VfsEngine* e, uint8_t* bytes, int32_t w, int32_t hgt, int32_t pitch, int32_t face) {
  VFS_OFFSCREEN m{};
  m.lWidth = w;
  m.lHeight = hgt;
  m.lPitch = pitch;
  m.pData = bytes;
  const int32_t r = VFS_SkinMaskSet(e, &m);
  if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "VFS_SkinMaskSet", r);
  vffJPrintf("VFS_SkinMaskSet Face=%d OK\n", face);
}

// Copies the connected non-zero region of `src` around (sx, sy) into `dst` (cleared).
int32_t FloodFill(MMemMgr mem, const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w,
                  int32_t hgt, int32_t sx, int32_t sy) {
  // A seed outside the area is not an error: nothing is filled and dst stays as the caller cleared
  // it.
  if (sx < 0 || sy < 0 || sx >= w || sy >= hgt) return 0;
  // A point takes two int32 values, 8 bytes. As push accepts a point at most once, w * hgt entries
  // are enough and the stack needs no bounds check.
  auto* stack = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(w) * static_cast<uint32_t>(hgt) * 8u));
  if (!stack) return VFF_ERR_NO_MEMORY;
  int64_t top = 0;
  auto push = [&](int32_t x, int32_t y) {
    uint8_t& d = dst[static_cast<intptr_t>(y) * dstPitch + x];
    const uint8_t s = src[static_cast<intptr_t>(y) * srcPitch + x];
    // A non-zero dst byte doubles as the "visited" mark, which is why dst must arrive cleared. A
    // zero source byte ends the region, so a seed on one yields an empty mask.
    if (d != 0 || s == 0) return;
    d = s;  // taken when pushed: every point enters the stack once
    stack[2 * top] = x;
    stack[2 * top + 1] = y;
    ++top;
  };
  push(sx, sy);
  while (top > 0) {
    --top;
    const int32_t x = stack[2 * top], y = stack[2 * top + 1];
    // Four neighbours only: pixels that touch just at a corner belong to different regions. The
    // tests keep push inside the area.
    if (x > 0) push(x - 1, y);
    if (x + 1 < w) push(x + 1, y);
    if (y > 0) push(x, y - 1);
    if (y + 1 < hgt) push(x, y + 1);
  }
  MMemFree(mem, stack);
  return 0;
}

}  // namespace

extern "C" {

// Hands a skin mask to the retouch engines. A face number sends it whole to that face's engine; a
// negative face splits it into one connected region per face, or, in all-faces mode, passes it
// whole to engine 0.
int32_t VFF_SetSkinMask(VffContext* h, int32_t face, const AreaMask* mask) {
  vffJPrintf("\n=============VFF_SetSkinMask============\n");
  vffJPrintf("lFaceCur=%d\n", face);
  if (!h || face >= h->lFaceNum || face >= VFF_MAX_FACES || !mask || !mask->pData) return VFF_ERR_PARAM;
  const Rect& rc = mask->rcMask;
  const int32_t ew = rc.right - rc.left, eh = rc.bottom - rc.top;
  if (ew < 1 || eh < 1) return VFF_ERR_PARAM;
  // Rows 0..bottom - 1 of right bytes each are read.
  const VSVL_OFFSCREEN rows{0x701, rc.right, rc.bottom, {mask->pData}, {mask->lPitch}};
  if (rc.left < 0 || rc.top < 0 || vffCheckFrame(&rows) != 0) return VFF_ERR_PARAM;
  if (AllFaces(h) || face >= 0) {
    if (AllFaces(h) && face >= 0) return VFF_ERR_FIRST_FACE;
    const int32_t k = AllFaces(h) ? 0 : face;
    SetMask(h->hRetouch[k], mask->pData, rc.right, rc.bottom, mask->lPitch, k);
    return 0;
  }
  // One mask per face: the connected region around each face centre.
  const int32_t scale = h->imgCurrent.i32Height / eh;
  const int32_t pitch = Align4(rc.right);
  auto* faceMask = static_cast<uint8_t*>(MMemAlloc(h->hMem, static_cast<uint32_t>(pitch) * static_cast<uint32_t>(rc.bottom)));
  if (!faceMask) return VFF_ERR_NO_MEMORY;
  for (int32_t k = 0; k < h->lFaceNum && k < VFF_MAX_FACES; ++k) {
    Rect f = h->rcFace[k];
    if (scale > 0) f = Rect{f.left / scale, f.top / scale, f.right / scale, f.bottom / scale};
    const int32_t cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
    int32_t sx = -1, sy = cy, lastX = cx;
    // Looks for a seed at growing distance d from the centre. Each step scans rows cy - d and cy +
    // d over columns cx - d to cx + d, clipped to the mask, going column by column with the upper
    // row first. The first non-zero byte wins, so the order decides which of several regions the
    // face gets.
    for (int32_t d = 0; d < ew / 2 && sx < 0; ++d) {
      const int32_t x0 = cx - d > 0 ? cx - d : 0, x1 = cx + d + 1 < ew ? cx + d + 1 : ew;
      for (int32_t x = x0; x < x1 && sx < 0; ++x) {
        lastX = x;
        for (int32_t y : {cy - d, cy + d}) {
          if (y < 0 || y >= eh) continue;
          if (mask->pData[static_cast<intptr_t>(y) * mask->lPitch + x] != 0) {
            sx = x;
            sy = y;
            break;
          }
        }
      }
    }
    // With no hit the seed falls back to the last scanned column in the centre row. If the byte
    // there is zero as well, the fill takes nothing and the face gets an empty mask.
    if (sx < 0) sx = lastX;
    // The buffer is reused for each face. Bytes left from the face before would count as visited
    // in FloodFill and would also show up in this face's mask.
    memset(faceMask, 0, static_cast<size_t>(pitch) * static_cast<size_t>(rc.bottom));
    const int32_t r = FloodFill(h->hMem, mask->pData, mask->lPitch, faceMask, pitch, ew < rc.right ? ew : rc.right,
                                eh < rc.bottom ? eh : rc.bottom, sx, sy);
    // The faces before k have already received their new masks when this returns.
    if (r != 0) {
      MMemFree(h->hMem, faceMask);
      return r;
    }
    SetMask(h->hRetouch[k], faceMask, rc.right, rc.bottom, pitch, k);
  }
  MMemFree(h->hMem, faceMask);
  return 0;
}

int32_t VFF_GetSkinMask(VffContext* h, int32_t face, AreaMask* out) {
  vffJPrintf("\n=============VFF_GetSkinMask============\n");
  if (!h || !out || face >= h->lFaceNum || face >= VFF_MAX_FACES) return VFF_ERR_PARAM;
  // A failure is only logged. The descriptor starts zeroed, so if the engine leaves it untouched,
  // the checks for an empty mask further down catch it.
  auto detect = [&](int32_t k, VFS_OFFSCREEN* m) {
    const int32_t r = VFS_SkinMaskDetect(h->hRetouch[k], 0, nullptr, m);
    if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "VFS_SkinMaskDetect", r);
  };
  VFS_OFFSCREEN m{};
  if (AllFaces(h)) {
    if (face >= 0) return VFF_ERR_FIRST_FACE;
    detect(0, &m);
    vffJPrintf("VFS_SkinMaskDetect all face OK!\n");
  } else if (face >= 0) {
    detect(face, &m);
    vffJPrintf("VFS_SkinMaskDetect face %d OK!\n", face);
  } else {
    detect(0, &m);
    vffJPrintf("VFS_SkinMaskDetect face 0 OK!\n");
    if (h->lFaceNum > 1 && m.pData && m.lWidth > 0 && m.lHeight > 0) {
      // The merged mask belongs to the context and lives until the next merge frees it here, so a
      // pointer handed out by an earlier merge must not be used after that. Storing the new
      // pointer before the null test keeps a failed allocation from leaving the freed one behind.
      if (h->pResetScratch) MMemFree(h->hMem, h->pResetScratch);
      const int32_t pitch = Align4(m.lWidth);
      auto* merged = static_cast<uint8_t*>(MMemAlloc(h->hMem, static_cast<uint32_t>(pitch) * static_cast<uint32_t>(m.lHeight)));
      h->pResetScratch = merged;
      if (!merged) return VFF_ERR_NO_MEMORY;
      // Face 0's mask is the base and fixes the size of the result; the other masks are then
      // merged in by taking the larger byte, so 60 and 135 give 135.
      for (int32_t y = 0; y < m.lHeight; ++y)
        memcpy(merged + static_cast<intptr_t>(y) * pitch, m.pData + static_cast<intptr_t>(y) * m.lPitch,
               static_cast<size_t>(m.lWidth));
      for (int32_t k = 1; k < h->lFaceNum && k < VFF_MAX_FACES; ++k) {
        VFS_OFFSCREEN fk{};
        detect(k, &fk);
        vffJPrintf("VFS_SkinMaskDetect face %d OK!\n", k);
        if (!fk.pData) continue;
        // Over the rectangle both masks cover.
        const int32_t w = fk.lWidth < m.lWidth ? fk.lWidth : m.lWidth, hh = fk.lHeight < m.lHeight ? fk.lHeight : m.lHeight;
        for (int32_t y = 0; y < hh; ++y) {
          uint8_t* d = merged + static_cast<intptr_t>(y) * pitch;
          const uint8_t* s = fk.pData + static_cast<intptr_t>(y) * fk.lPitch;
          for (int32_t x = 0; x < w; ++x)
            if (s[x] > d[x]) d[x] = s[x];
        }
      }
      m.pData = merged;
      m.lPitch = pitch;
    }
  }
  // Without a merge this is the engine's own buffer and pitch, not a copy.
  out->pData = m.pData;
  out->lPitch = m.lPitch;
  out->rcMask = Rect{0, 0, m.lWidth, m.lHeight};
  return m.lWidth < 1 || m.lHeight < 1 || !m.pData ? -1003 : 0;
}

// Bad arguments leave the outputs untouched. Each output may be null, so a caller can ask for the
// count first and then pass a buffer with room for that many points.
void VFF_GetFeaturePoints(VffContext* h, int32_t face, Point* points, int32_t* count, Rect* rect) {
  if (!h || face < 0 || face >= VFF_MAX_FACES) return;
  const VffOutline& o = h->outline[face];
  if (count) *count = o.lPointNum;
  if (points && o.lPointNum > 0) memcpy(points, o.pt, sizeof(Point) * static_cast<size_t>(o.lPointNum));
  if (rect) *rect = h->rcFace[face];
}

// Common start of the makeup queries: checks the face, then loads its current outline into the
// engine, so that the query that follows works on this face's latest points. When the check fails,
// *engine is not written.
static int32_t FaceEngine(VffContext* h, int32_t face, void** engine) {
  if (!h || face < 0 || face >= h->lFaceNum || face >= VFF_MAX_FACES) return VFF_ERR_PARAM;
  *engine = h->hMakeup[face];
  const int32_t r = VFM_SetInputFaceOutline(*engine, h->outline[face].pt, h->outline[face].lPointNum);
  if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "VFM_SetInputFaceOutline", r);
  return 0;
}

int32_t VFF_GetBrowCurve(VffContext* h, int32_t face, FeatureCurve* out1, FeatureCurve* out2) {
  void* e = nullptr;
  if (int32_t r = FaceEngine(h, face, &e)) return r;
  return VFM_GetEyebrowCurve(e, out1, out2);
}

int32_t VFF_GetLipMask(VffContext* h, int32_t face, AreaMask* out) {
  vffJPrintf("\n=============VFF_GetLipMask============\n");
  void* e = nullptr;
  if (int32_t r = FaceEngine(h, face, &e)) return r;
  return VFM_GetLipMask(e, out);
}

int32_t VFF_GetEyeMask(VffContext* h, int32_t face, AreaMask* out1, AreaMask* out2) {
  vffJPrintf("\n=============VFF_GetEyeMask============\n");
  void* e = nullptr;
  if (int32_t r = FaceEngine(h, face, &e)) return r;
  return VFM_GetEyeMask(e, out1, out2);
}

// Copies rolls and rectangles for the whole arrays, but outlines only below the source's face
// count; later outline slots in dst keep what they held. lFaceNumOut is not copied.
int32_t VFF_CopyInfo(VffContext* dst, const VffContext* src, int32_t /*flags*/) {
  if (!dst || !src) return VFF_ERR_PARAM;
  vffJPrintf("\n=============VFF_CopyInfo ============\n");
  memcpy(dst->lRoll, src->lRoll, sizeof dst->lRoll);
  memcpy(dst->rcFace, src->rcFace, sizeof dst->rcFace);
  dst->lFaceNum = src->lFaceNum;
  for (int32_t i = 0; i < src->lFaceNum && i < VFF_MAX_FACES; ++i) dst->outline[i] = src->outline[i];
  dst->imgPrevious = src->imgPrevious;
  return 0;
}

int32_t VFF_UpdateFaceInfo(VffContext* h, VSVL_OFFSCREEN* image, const VffFaceRects* faceRects,
                           const VffFaceInfo* faceInfo, const VffParam* newParam, VffParam* paramOut,
                           VffFaceRects* faceRectsOut) {
  vffJPrintf("\n=============VFF_UpdateFaceInfo============\n");
  if (!h) return 0;
  if (image && vffCheckFrame(image) != 0) return VFF_ERR_PARAM;
  // These comparisons only log and never change the result or the context. Of the rectangles, just
  // the first is compared.
  if (faceRects) {
    if (faceRects->lFaceNum != h->lFaceNum) {
      vffJPrintf("The face number is not equal to the number in VFF_ResetFaceInImage\n");
    } else if (memcmp(&faceRects->rcFace[0], &h->rcFace[0], sizeof(Rect)) != 0) {
      vffJPrintf("Don't support for face zoom or tuned\n");
    }
  }
  if (faceInfo) {
    if (!faceInfo->pFeaturePoints) return VFF_ERR_NO_KEYPOINTS;
    const int32_t first = faceInfo->lFirstFace, n = faceInfo->lFaceNum;
    // An empty range is valid, even right after the last face: with two faces, first 2 and count 0
    // pass, while first 1 and count 2 fail.
    if (first < 0 || n < 0 || first + n > h->lFaceNum) return VFF_ERR_ORIENTATION;
    // Detects both irises and stores them whatever the result, so a failed detection also replaces
    // the old record. The order changes on the way: both centres first, then both radii.
    auto iris = [&](int32_t i) {
      const uint32_t t0 = vffJGetCurrentTime();
      VfmIrisCircle c0{}, c1{};
      const int32_t r = VFM_IrisDetect(h->hMakeup[i], &c0, &c1);
      if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "VFM_IrisDetect", r);
      h->pIris[i] = VffIris{c0.x, c0.y, c1.x, c1.y, c0.r, c1.r};
      vffJPrintf("Face(%d) IrisDetect OK! time=%dms\n", i, static_cast<int32_t>(vffJGetCurrentTime() - t0));
      return r;
    };
    for (int32_t i = first; i < first + n; ++i) {
      // Records are indexed by face number, not counted from lFirstFace.
      const VffFeaturePoints& rec = faceInfo->pFeaturePoints[i];
      const Point* p = rec.group[0].pPoints;
      // A usable record has at least two points in its first group, and the first two differ: (7,
      // 7) and (7, 8) pass, (7, 7) twice does not.
      const bool valid = p && rec.group[0].lPointNum >= 2 && (p[0].x != p[1].x || p[0].y != p[1].y);
      if (valid) {
        // The outline must be rebuilt before the engine reset, which is given a pointer to these
        // same points.
        _VFFPointsToOutline(&rec, &h->outline[i]);
        if (image) {
          VFS_OFFSCREEN img;
          _VFFImg2VFSImg(&img, image);
          VFS_OUTLINE outline{h->outline[i].pt, h->outline[i].lPointNum};
          VFS_FACEINFO info{&h->rcFace[i], &h->lRoll[i], &outline, 1, 0};
          const int32_t r = VFS_ResetFacesInImage(h->hRetouch[i], &img, &info);
          if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "VFS_SetInputImage", r);
          iris(i);
        }
      } else {
        // Must come before the count is cleared, because the marking depends on the old number of
        // points.
        vffMarkFaceQuality(&h->param, i, h->outline[i].lPointNum, h->fpFlags[i]);
        h->outline[i].lPointNum = 0;
      }
    }
    // Runs after all outlines are settled, and also for faces whose outline was dropped. A
    // supplied iris record overrides one detected in the loop above.
    for (int32_t i = first; i < first + n; ++i) {
      if (faceInfo->pIris) {
        h->pIris[i] = faceInfo->pIris[i];
      } else {
        vffJPrintf(iris(i) == 0 ? "----Found Iris ! \n" : "----No Iris Detect! \n");
      }
    }
  }
  if (newParam) {
    const int32_t r = _ParamUpdate(&h->param, newParam, 0, h->lFaceNum);
    if (r != 0) vffJPrintf("Error: %s=%d!!!\n", "_ParamUpdate", r);
  }
  // Read after the merge, so the caller gets the parameters now in force.
  if (paramOut) *paramOut = h->param;
  if (faceRectsOut) {
    // Limits the count to the array size: -3 gives 0 and 40 gives VFF_MAX_FACES. Entries past n in
    // the caller's arrays are left alone.
    const int32_t n = h->lFaceNumOut < 0 ? 0 : h->lFaceNumOut > VFF_MAX_FACES ? VFF_MAX_FACES : h->lFaceNumOut;
    faceRectsOut->lFaceNum = n;
    memcpy(faceRectsOut->rcFace, h->rcFace, sizeof(Rect) * static_cast<size_t>(n));
    memcpy(faceRectsOut->lRoll, h->lRoll, sizeof(int32_t) * static_cast<size_t>(n));
  }
  return 0;
}

}  // extern "C"
