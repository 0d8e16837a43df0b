// Skin-tone effects' shared steps: the entry prologue, the Bezier tone table,
// the bilinear upsampling of the skin mask into strip masks, the band runner on
// the engine's pool, and the foundation colour kernel.
#ifndef FACELIB_RETOUCH_VFS_TONE_H
#define FACELIB_RETOUCH_VFS_TONE_H

#include <stdint.h>

#include "rt31_mask.h"
#include "rt31_threadpool.h"
#include "vfs_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RT31SkinMendByMask(VfsEngine* hEngine, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);
int32_t RT31ReflectorEffect(VfsEngine* hEngine, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);
int32_t RT31SkinMendByMaskEx(MMemMgr mem, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, const ImgMask* mask, int32_t s,
                             int32_t level);
int32_t RT31ReflectorEffectEx(MMemMgr mem, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, const ImgMask* mask, int32_t s,
                              int32_t level);
int32_t _SkinMendByMask_YUYV(MMemMgr mem, uint8_t* pixels, int32_t pitch, const ImgMask* mask, const Rect* cells,
                             int32_t s, int32_t level);
int32_t _ReflectorEffect_YUYV(MMemMgr mem, uint8_t* pixels, int32_t pitch, const ImgMask* mask, const Rect* cells,
                              int32_t s, int32_t level);

int32_t RT31SkinComplexion(VfsEngine* hEngine, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);
int32_t SkinWhitenByMask(VfsEngine* hEngine, VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);
int32_t RT31SkinWhiten_Parallel(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst,
                                const ImgMask* mask, int32_t w, int32_t q);
int32_t RT31SkinBronzer_Parallel(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst,
                                 const ImgMask* mask, int32_t level);
int32_t RT31SkinWhitenByMaskEx(MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, const ImgMask* mask,
                               int32_t w, int32_t q);
int32_t _SkinWhitenByMask_YUV420_VUVU(VFS_OFFSCREEN* img, const uint8_t* mask, int32_t maskPitch, const int32_t* A,
                                      int32_t r);
int32_t RT31SkinBronzerByMaskEx(MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, const ImgMask* mask,
                                int32_t level);
int32_t _EnhanceContrast(int32_t L, uint8_t* C);
void _GetObjNearValue(int32_t o, uint8_t* N);
int32_t RT31SkinBeautyByMask(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);
int32_t RT31SkinBeauty_Parallel(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst,
                                const ImgMask* mask, int32_t s, int32_t w, int32_t F, uint32_t colour);
int32_t RT31SkinBeautyByMaskEx(MMemMgr mem, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, const ImgMask* mask,
                               int32_t s, int32_t w, int32_t F, uint32_t colour);
int32_t _GetBezierCurve(MMemMgr mem, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t* table);
int32_t _UpsampleMaskBilinear(MMemMgr mem, const ImgMask* mask, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t s, ImgMask* out);
int32_t _SkinFoundationByMask_YUYV(MMemMgr mem, uint8_t* pixels, int32_t pitch, const uint8_t* mask,
                                   int32_t maskPitch, int32_t width, int32_t height, int32_t F, uint32_t yuvTarget);
int32_t RT31SkinFoundationByMaskEx(MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst, const ImgMask* mask,
                                   int32_t F, uint32_t colour);
int32_t RT31SkinFoundation_Parallel(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst,
                                    const ImgMask* mask, int32_t F, uint32_t colour);

#ifdef __cplusplus
}
#endif

namespace vfs {

// Foundation strength from its level: (L * L) / 250 + 20, 0 when that is at most 20.
int32_t FoundationStrength(int32_t level);
// The foundation colour word (red in bits 0-7) as packed Y << 16 | U << 8 | V.
uint32_t FoundationTarget(uint32_t colour);

// The effect of a public skin-tone entry on the interior copies of its records.
typedef int32_t (*ToneEffect)(VfsEngine* e, VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst);

// Maps and checks the records, brings the skin mask up to date and runs the
// effect when `active`; no skin (-1001) is success.
int32_t ToneEntry(VfsEngine* e, const VFS_OFFSCREEN* src, const VFS_OFFSCREEN* dst, bool active, ToneEffect effect);

// Band job of a runner: the kernel for one band of rows.
struct ToneBand {
  MMemMgr mem;
  VFS_OFFSCREEN src, dst;
  ImgMask mask;
  int32_t p0;
  uint32_t p1;
  int32_t result;
};
typedef void (*ToneBandProc)(void* job);

// Cuts the strip into the pool's bands (even heights, the last takes the rest),
// each with its own 1 MB memory manager, and runs `proc` on them; the first
// non-zero band result. Runs the bands on the calling thread without a pool.
int32_t RunToneBands(ThreadPool pool, MMemMgr mem, const VFS_OFFSCREEN* src, VFS_OFFSCREEN* dst,
                     const ImgMask* mask, int32_t p0, uint32_t p1, ToneBandProc proc);

// Q12 bilinear value of the low-resolution mask at image pixel (x, y): the four
// cells around it, the last cell column and row continuing the cell before them.
// Cells are addressed from the mask's rcMask corner.
class MaskSampler {
 public:
  MaskSampler(MMemMgr mem, const ImgMask& mask, int32_t s);
  ~MaskSampler();
  MaskSampler(const MaskSampler&) = delete;
  MaskSampler& operator=(const MaskSampler&) = delete;
  bool ok() const { return weights_ != nullptr; }
  int32_t At(int32_t x, int32_t y) const;
  int32_t Cell(int32_t cx, int32_t cy) const;
  // At(x, y) of pixels x0 .. x0 + count - 1 of row y.
  void Row(int32_t x0, int32_t count, int32_t y, int32_t* out) const;

 private:
  MMemMgr mem_;
  const ImgMask& mask_;
  int32_t s_, inv_;
  int32_t* weights_;
};

// The cell rectangle of an image x0 .. x1 - 1, y0 .. y1 - 1 (mask cells) widened to
// whole pixel quads and clipped to the image and mask; false when empty.
bool PixelRect(const VFS_OFFSCREEN& img, const ImgMask& mask, int32_t s, int32_t cx0, int32_t cy0, int32_t cx1,
               int32_t cy1, Rect* pixels);

}  // namespace vfs

#endif
