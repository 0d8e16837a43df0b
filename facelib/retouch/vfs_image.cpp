/*
 * Checks caller-supplied image descriptors and offers pixel access, copying, format conversion,
 * creation and release on top of the RT31 image routines. InteriorImage translates the caller's
 * format code into the interior one on a local copy and validates that copy, so the caller's
 * descriptor keeps its own code. EffectImages applies this to an effect's source and destination
 * and requires them to match. A buffer made by VFS_ImgCreate belongs to the caller, who hands it
 * back through VFS_ImgRelease with the same memory manager.
 */
#include "rt31_colour.h"
#include "rt31_image_check.h"
#include "rt31_mem.h"
#include "vfs_engine.h"

using rt31::PlaneRowBytes;

namespace {

constexpr int32_t kMaxSide = rt31::kMaxFrameSide;

}  // namespace

namespace vfs {

bool ImageCovers(const VFS_OFFSCREEN& interior) { return rt31::CheckImage(interior) == RT31_OK; }

int32_t InteriorImage(const VFS_OFFSCREEN* pImage, VFS_OFFSCREEN* pOut) {
  if (!pImage) return RT31_ERR_PARAM;
  VFS_TransToInteriorImgFmt(pOut, pImage);
  // The row sizes are discarded. The call serves to tell an unknown format from a bad size or
  // plane, which gives RT31_ERR_PARAM below.
  int32_t rows[3];
  if (!PlaneRowBytes(pOut->u32Format, 1, rows)) return RT31_ERR_FORMAT;
  return ImageCovers(*pOut) ? RT31_OK : RT31_ERR_PARAM;
}

int32_t EffectImages(const VfsEngine* e, const VFS_OFFSCREEN* pSrc, const VFS_OFFSCREEN* pDst, VFS_OFFSCREEN* s,
                     VFS_OFFSCREEN* d) {
  int32_t r = InteriorImage(pSrc, s);
  if (r == 0) r = InteriorImage(pDst, d);
  // Tested ahead of r, so a null engine gives RT31_ERR_PARAM even when an image has a format
  // error.
  if (!e) return RT31_ERR_PARAM;
  if (r != 0) return r;
  if (s->lWidth != d->lWidth || s->lHeight != d->lHeight) return RT31_ERR_MASK_SIZE;
  return s->u32Format != d->u32Format ? RT31_ERR_FORMAT : RT31_OK;
}

}  // namespace vfs

extern "C" {

void VFS_SetPixel(const VFS_OFFSCREEN* pImage, int32_t x, int32_t y, uint32_t value) {
  VFS_OFFSCREEN img;
  if (vfs::InteriorImage(pImage, &img) != 0) return;
  if (x < 0 || y < 0 || x >= img.lWidth || y >= img.lHeight) return;
  RT31ImgSetPixel(&img, x, y, value);
}

uint32_t VFS_GetPixel(const VFS_OFFSCREEN* pImage, int32_t x, int32_t y) {
  VFS_OFFSCREEN img;
  // 0 is also a possible pixel value, so callers cannot tell a rejected read from it.
  if (vfs::InteriorImage(pImage, &img) != 0) return 0;
  if (x < 0 || y < 0 || x >= img.lWidth || y >= img.lHeight) return 0;
  return RT31ImgGetPixel(&img, x, y);
}

VFS_OFFSCREEN* VFS_ImgOffSet(VFS_OFFSCREEN* pOut, const VFS_OFFSCREEN* pImage, int32_t x, int32_t y) {
  if (!pOut || !pImage) return pOut;
  const uint32_t index = pImage->u32Format;
  // Working on a local lets pOut and pImage be the same descriptor.
  VFS_OFFSCREEN img;
  VFS_TransToInteriorImgFmt(&img, pImage);
  RT31ImgChunky2Plannar(&img);
  RT31ImgOffset(&img, x, y);
  img.u32Format = index;
  *pOut = img;
  return pOut;
}

int32_t VFS_Cpy(const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst) {
  VFS_OFFSCREEN s, d;
  int32_t r = vfs::InteriorImage(pSrc, &s);
  if (r == 0) r = vfs::InteriorImage(pDst, &d);
  if (r != 0) return r;
  if (s.u32Format != d.u32Format) return RT31_ERR_FORMAT;
  // The source may be smaller than the destination, but not larger.
  if (s.lWidth > d.lWidth || s.lHeight > d.lHeight) return RT31_ERR_MASK_SIZE;
  return RT31ImgCpy(&s, &d);
}

int32_t VFS_ImgFmtTrans(const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst) {
  VFS_OFFSCREEN s, d;
  int32_t r = vfs::InteriorImage(pSrc, &s);
  if (r == 0) r = vfs::InteriorImage(pDst, &d);
  if (r != 0) return r;
  if (s.lWidth != d.lWidth || s.lHeight != d.lHeight) return RT31_ERR_MASK_SIZE;
  return RT31ImgFmtTrans(&s, &d);
}

void VFS_ImgRelease(MMemMgr hMemMgr, VFS_OFFSCREEN* pImage) {
  if (!pImage) return;
  // Frees the pixels and leaves the descriptor unchanged, so pData must not be used or released
  // again.
  MMemFree(hMemMgr, pImage->pData);
}

int32_t VFS_ImgCreate(MMemMgr hMemMgr, VFS_OFFSCREEN* pImage, int32_t lWidth, int32_t lHeight, uint32_t u32Format) {
  if (!pImage) return RT31_ERR_PARAM;
  if (lWidth < 1 || lHeight < 1 || lWidth > kMaxSide || lHeight > kMaxSide) return RT31_ERR_PARAM;
  VFS_OFFSCREEN idx{};
  idx.u32Format = u32Format;
  VFS_TransToInteriorImgFmt(&idx, &idx);
  int32_t rows[3];
  if (!PlaneRowBytes(idx.u32Format, 1, rows)) return RT31_ERR_FORMAT;
  // Created in a local, so a failure leaves the caller's descriptor untouched.
  VFS_OFFSCREEN img{};
  const int32_t r = RT31ImgCreate(hMemMgr, &img, idx.u32Format, lWidth, lHeight);
  if (r != 0) return r;
  MMemSet(pImage, 0, sizeof(*pImage));
  pImage->lWidth = lWidth;
  pImage->lHeight = lHeight;
  // Stores the caller's format code, not the interior one used for the allocation.
  pImage->u32Format = u32Format;
  pImage->lPitch = img.lPitch;
  pImage->pData = img.pData;
  return RT31_OK;
}

}  // extern "C"
