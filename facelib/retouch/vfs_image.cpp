#include "rt31_colour.h"
#include "rt31_mem.h"
#include "vfs_engine.h"

namespace {

constexpr int32_t kMaxSide = 32767;

// Bytes per row of each plane the code reads (0 terminates); false for a code
// without a layout.
bool PlaneRows(uint32_t code, int32_t w, int32_t rows[3]) {
  const int32_t half = (w + 1) / 2;
  rows[0] = rows[1] = rows[2] = 0;
  switch (code) {
    case RT31_FMT_Y: rows[0] = w; return true;
    case RT31_FMT_YUYV:
    case RT31_FMT_UYVY:
    case RT31_FMT_YYUV:
    case RT31_FMT_Y1VY0U:
    case RT31_FMT_Y8U4V4: rows[0] = 2 * (2 * half); return true;
        case RT31_FMT_YUV:
    case RT31_FMT_RGB:
    case RT31_FMT_BGR: rows[0] = 3 * w; return true;
    case RT31_FMT_YUV444PLANAR: rows[0] = rows[1] = rows[2] = w; return true;
    case RT31_FMT_YUV422PLANAR:
    case RT31_FMT_YUV420PLANAR: rows[0] = w, rows[1] = rows[2] = half; return true;
    case RT31_FMT_YUV422LP:
    case RT31_FMT_YUV420LP:
    case RT31_FMT_YUV420VU: rows[0] = w, rows[1] = 2 * half; return true;
    default: return false;
  }
}

bool Packed(uint32_t code) { return (code & 0x10000000u) == 0; }

}  // namespace

namespace vfs {

bool ImageCovers(const VFS_OFFSCREEN& interior) {
  const int32_t w = interior.lWidth, h = interior.lHeight;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  int32_t rows[3];
  if (!PlaneRows(interior.u32Format, w, rows)) return false;
  if (Packed(interior.u32Format) || interior.u32Format == RT31_FMT_Y) {
    return interior.pData && interior.lPitch >= rows[0];
  }
  VFS_OFFSCREEN spread = interior;
  if (!spread.ppu8Plane[0]) {
    if (!spread.pData || spread.lPitch < rows[0]) return false;
    if (RT31ImgChunky2Plannar(&spread) != 0) return false;
  }
  for (int p = 0; p < 3 && rows[p] > 0; ++p) {
    if (!spread.ppu8Plane[p] || spread.pi32Pitch[p] < rows[p]) return false;
  }
  return true;
}

int32_t InteriorImage(const VFS_OFFSCREEN* pImage, VFS_OFFSCREEN* pOut) {
  if (!pImage) return RT31_ERR_PARAM;
  VFS_TransToInteriorImgFmt(pOut, pImage);
  int32_t rows[3];
  if (!PlaneRows(pOut->u32Format, 1, rows)) return RT31_ERR_FORMAT;
  return ImageCovers(*pOut) ? RT31_OK : RT31_ERR_PARAM;
}

int32_t EffectImages(const VfsEngine* e, const VFS_OFFSCREEN* pSrc, const VFS_OFFSCREEN* pDst, VFS_OFFSCREEN* s,
                     VFS_OFFSCREEN* d) {
  int32_t r = InteriorImage(pSrc, s);
  if (r == 0) r = InteriorImage(pDst, d);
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
  if (vfs::InteriorImage(pImage, &img) != 0) return 0;
  if (x < 0 || y < 0 || x >= img.lWidth || y >= img.lHeight) return 0;
  return RT31ImgGetPixel(&img, x, y);
}

VFS_OFFSCREEN* VFS_ImgOffSet(VFS_OFFSCREEN* pOut, const VFS_OFFSCREEN* pImage, int32_t x, int32_t y) {
  if (!pOut || !pImage) return pOut;
  const uint32_t index = pImage->u32Format;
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
  MMemFree(hMemMgr, pImage->pData);
}

int32_t VFS_ImgCreate(MMemMgr hMemMgr, VFS_OFFSCREEN* pImage, int32_t lWidth, int32_t lHeight, uint32_t u32Format) {
  if (!pImage) return RT31_ERR_PARAM;
  if (lWidth < 1 || lHeight < 1 || lWidth > kMaxSide || lHeight > kMaxSide) return RT31_ERR_PARAM;
  VFS_OFFSCREEN idx{};
  idx.u32Format = u32Format;
  VFS_TransToInteriorImgFmt(&idx, &idx);
  int32_t rows[3];
  if (!PlaneRows(idx.u32Format, 1, rows)) return RT31_ERR_FORMAT;
  VFS_OFFSCREEN img{};
  const int32_t r = RT31ImgCreate(hMemMgr, &img, idx.u32Format, lWidth, lHeight);
  if (r != 0) return r;
  MMemSet(pImage, 0, sizeof(*pImage));
  pImage->lWidth = lWidth;
  pImage->lHeight = lHeight;
  pImage->u32Format = u32Format;
  pImage->lPitch = img.lPitch;
  pImage->pData = img.pData;
  return RT31_OK;
}

}  // extern "C"
