/*
 * Turns a camera frame into a small skin-probability mask and feathers mask edges on request. A
 * frame passes through nearest-neighbour reduction, conversion to YUYV and a table lookup, so
 * colour conversion and lookup cost depend on the mask size, not the frame size. The video path
 * then blends the result with the mask kept in the state, box-filters it and stores that as the
 * next frame's history. The handle owns the state and the state owns the history, so one handle
 * serves one frame sequence; frame number 0 restarts it. Edge feathering works on a finished mask
 * and shares no state with the rest.
 */
#include "veg_lutmask.h"

#include <string.h>

#include "mcv_box.h"
#include "vmsk_skinextract.h"

namespace {

constexpr int32_t kBox = 17;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Rounds up to a multiple of 4, so 5 gives 8 and 8 stays 8.
int32_t Pitch4(int32_t n) { return (n + 3) & ~3; }

// An unknown code becomes 0, for which PlaneCount reports no planes, so Covers refuses the image.
// The BGR and RGB codes are translated but have no plane count either, so they are refused the
// same way.
uint32_t InteriorCode(uint32_t publicCode) {
  switch (publicCode) {
    case 0x501: return VEG_MSK_YUYV;
    case 0x801: return VEG_MSK_NV12;
    case 0x802: return VEG_MSK_NV21;
    case 0x601: return VEG_MSK_I420;
    case 0x201: return VEG_MSK_BGR;
    case 0x401: return VEG_MSK_RGB;
    default: return 0;
  }
}

int32_t PlaneCount(uint32_t code) {
  switch (code) {
    case VEG_MSK_YUYV: return 1;
    case VEG_MSK_NV12:
    case VEG_MSK_NV21: return 2;
    case VEG_MSK_I420: return 3;
    default: return 0;
  }
}

// Bytes per row and rows of plane p of an interior image.
void PlaneShape(uint32_t code, int32_t p, int32_t w, int32_t h, int32_t* rowBytes, int32_t* rows) {
  // Chroma sizes round up, so an odd edge still has its sample: width 5 gives 3 pairs, which is 12
  // bytes per YUYV row or 6 per interleaved chroma row.
  const int32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
  if (code == VEG_MSK_YUYV) *rowBytes = 4 * hw, *rows = h;
  else if (p == 0) *rowBytes = w, *rows = h;
  else if (code == VEG_MSK_I420) *rowBytes = hw, *rows = hh;
  else *rowBytes = 2 * hw, *rows = hh;
}

// Gatekeeper for Reduce, which checks nothing itself. The 32767 limit also keeps the 8-bit left
// shifts there well inside 32 bits. A negative pitch fails the row-size test.
bool Covers(const VSVL_OFFSCREEN& im) {
  const int32_t n = PlaneCount(im.u32PixelFormat);
  if (n == 0 || im.i32Width < 1 || im.i32Height < 1 || im.i32Width > 32767 || im.i32Height > 32767) return false;
  for (int32_t p = 0; p < n; ++p) {
    int32_t rb, rows;
    PlaneShape(im.u32PixelFormat, p, im.i32Width, im.i32Height, &rb, &rows);
    if (!im.ppu8Plane[p] || im.pi32Pitch[p] < rb) return false;
  }
  return true;
}

bool MaskUsable(const VegMaskPlane* m) {
  return m && m->pData && m->lWidth >= 1 && m->lHeight >= 1 && m->lPitch >= m->lWidth;
}

// A temporary image of the code and size, each plane its own block; false (all
// released) when a plane cannot be allocated.
bool TempImage(MMemMgr mem, uint32_t code, int32_t w, int32_t h, VSVL_OFFSCREEN* im) {
  // Clearing first leaves planes not yet allocated null, so the cleanup after a failed allocation
  // never meets a stale pointer.
  memset(im, 0, sizeof(*im));
  im->u32PixelFormat = code, im->i32Width = w, im->i32Height = h;
  for (int32_t p = 0; p < PlaneCount(code); ++p) {
    int32_t rb, rows;
    PlaneShape(code, p, w, h, &rb, &rows);
    im->pi32Pitch[p] = Pitch4(rb);
    const uint32_t bytes = static_cast<uint32_t>(im->pi32Pitch[p]) * static_cast<uint32_t>(rows);
    im->ppu8Plane[p] = static_cast<uint8_t*>(MMemAlloc(mem, bytes));
    if (!im->ppu8Plane[p]) {
      freeTempImg(mem, im);
      return false;
    }
    // With an odd height, 4:2:0 input leaves the last YUYV row unwritten, yet the whole-frame
    // lookup reads it; zeroing gives it defined content.
    memset(im->ppu8Plane[p], 0, bytes);
  }
  return true;
}

uint8_t* Row(const VSVL_OFFSCREEN& im, int32_t p, int32_t y) {
  return im.ppu8Plane[p] + static_cast<intptr_t>(y) * im.pi32Pitch[p];
}

// Nearest-neighbour reduction of the source to w x h in the source's layout.
void Reduce(const VSVL_OFFSCREEN& src, VSVL_OFFSCREEN& dst) {
  const int32_t W = src.i32Width, H = src.i32Height, dw = dst.i32Width, dh = dst.i32Height;
  // Steps are 8.8 fixed point and the 128 is half a pixel. From 1920 to 240 columns the step is
  // 2048, so column 1 reads (128 + 2048) >> 8 = 8. The clamps keep the index inside the source.
  const int32_t sx = (W << 8) / dw, sy = (H << 8) / dh;
  auto col = [&](int32_t i) { return Clamp((128 + i * sx) >> 8, 0, W - 1); };
  auto row = [&](int32_t j) { return Clamp((128 + j * sy) >> 8, 0, H - 1); };
  if (src.u32PixelFormat == VEG_MSK_YUYV) {
    for (int32_t r = 0; r < dh; ++r) {
      const uint8_t* s = Row(src, 0, row(r));
      uint8_t* d = Row(dst, 0, r);
      for (int32_t j = 0; j < dw / 2; ++j) {
        const int32_t c0 = col(2 * j), c1 = col(2 * j + 1);
        // Both output pixels share the chroma of the source pair holding the first sample. Going
        // from 36 to 4 columns, output pair 0 samples luma at columns 0 and 9 but takes U and V
        // from columns 0 and 1.
        const uint8_t* pair = s + 2 * (c0 - (c0 & 1));
        d[4 * j] = s[2 * c0], d[4 * j + 1] = pair[1], d[4 * j + 2] = s[2 * c1], d[4 * j + 3] = pair[3];
      }
    }
    return;
  }
  for (int32_t r = 0; r < dh; ++r) {
    const uint8_t* s = Row(src, 0, row(r));
    uint8_t* d = Row(dst, 0, r);
    for (int32_t i = 0; i < dw; ++i) d[i] = s[col(i)];
  }
  // Chroma planes are halved on both sides, so the luma steps apply unchanged and just the last
  // valid index differs.
  const int32_t crows = (H + 1) / 2 - 1, cpairs = (W + 1) / 2 - 1;
  for (int32_t r = 0; r < dh / 2; ++r) {
    const int32_t sr = Clamp((128 + r * sy) >> 8, 0, crows);
    for (int32_t j = 0; j < dw / 2; ++j) {
      const int32_t sp = Clamp((128 + j * sx) >> 8, 0, cpairs);
      if (src.u32PixelFormat == VEG_MSK_I420) {
        Row(dst, 1, r)[j] = Row(src, 1, sr)[sp];
        Row(dst, 2, r)[j] = Row(src, 2, sr)[sp];
      } else {
        Row(dst, 1, r)[2 * j] = Row(src, 1, sr)[2 * sp];
        Row(dst, 1, r)[2 * j + 1] = Row(src, 1, sr)[2 * sp + 1];
      }
    }
  }
}

// 4:2:0 to YUYV over the complete 2 x 2 cells; (u, v) of the cell from `chroma`.
template <typename Chroma>
void CellsToYuyv(const VSVL_OFFSCREEN& src, VSVL_OFFSCREEN& dst, Chroma chroma) {
  // Each chroma row serves luma rows 2r and 2r + 1. An odd last row or column is not written: 135
  // rows make 67 cells, which end at row 133.
  for (int32_t r = 0; r < src.i32Height / 2; ++r) {
    for (int32_t k = 0; k < 2; ++k) {
      const uint8_t* y = Row(src, 0, 2 * r + k);
      uint8_t* d = Row(dst, 0, 2 * r + k);
      for (int32_t j = 0; j < src.i32Width / 2; ++j) {
        uint8_t u, v;
        chroma(r, j, &u, &v);
        d[4 * j] = y[2 * j], d[4 * j + 1] = u, d[4 * j + 2] = y[2 * j + 1], d[4 * j + 3] = v;
      }
    }
  }
}

// Both images must have the same size, which holds for the two temporaries made from one mask
// size. The default branch is for NV12 and NV21, which differ just in the order of the chroma
// bytes.
void ToYuyv(const VSVL_OFFSCREEN& src, VSVL_OFFSCREEN& dst) {
  switch (src.u32PixelFormat) {
    case VEG_MSK_YUYV:
      for (int32_t r = 0; r < src.i32Height; ++r) memcpy(Row(dst, 0, r), Row(src, 0, r), 4 * (src.i32Width / 2));
      return;
    case VEG_MSK_I420: _I420ImgToYUYV(&src, &dst); return;
    default: {
      const bool vFirst = src.u32PixelFormat == VEG_MSK_NV21;
      CellsToYuyv(src, dst, [&](int32_t r, int32_t j, uint8_t* u, uint8_t* v) {
        const uint8_t* c = Row(src, 1, r) + 2 * j;
        *u = vFirst ? c[1] : c[0], *v = vFirst ? c[0] : c[1];
      });
    }
  }
}

uint8_t At(const VegMaskPlane& m, int32_t x, int32_t y) {
  return m.pData[static_cast<intptr_t>(Clamp(y, 0, m.lHeight - 1)) * m.lPitch + Clamp(x, 0, m.lWidth - 1)];
}
// Unlike At, this does not clamp, so the caller must keep x and y inside the mask.
uint8_t& Ref(VegMaskPlane& m, int32_t x, int32_t y) { return m.pData[static_cast<intptr_t>(y) * m.lPitch + x]; }

}  // namespace

extern "C" {

// For images from TempImage, where each plane is its own block. Pointers are nulled so that a
// repeated call does not release a block twice.
void freeTempImg(MMemMgr mem, VSVL_OFFSCREEN* img) {
  if (!img) return;
  for (auto& p : img->ppu8Plane) {
    MMemFree(mem, p);
    p = nullptr;
  }
}

int32_t _ZoomOut_I420_Simple(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst) {
  if (!src || !dst || src->u32PixelFormat != VEG_MSK_I420 || dst->u32PixelFormat != VEG_MSK_I420) {
    return VEG_MSK_BAD_ARG;
  }
  if (!Covers(*src) || !Covers(*dst)) return VEG_MSK_BAD_ARG;
  Reduce(*src, *dst);
  return VEG_MSK_OK;
}

int32_t _I420ImgToYUYV(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst) {
  if (!src || !dst || src->u32PixelFormat != VEG_MSK_I420 || dst->u32PixelFormat != VEG_MSK_YUYV) {
    return VEG_MSK_BAD_ARG;
  }
  if (src->i32Width != dst->i32Width || src->i32Height != dst->i32Height) return VEG_MSK_BAD_ARG;
  CellsToYuyv(*src, *dst, [&](int32_t r, int32_t j, uint8_t* u, uint8_t* v) {
    *u = Row(*src, 1, r)[j], *v = Row(*src, 2, r)[j];
  });
  return VEG_MSK_OK;
}

int32_t lutSkinYUYV(const VSVL_OFFSCREEN* yuyv, VegMaskPlane* mask, const Rect* rect) {
  if (!yuyv || !MaskUsable(mask) || yuyv->u32PixelFormat != VEG_MSK_YUYV) return VEG_MSK_BAD_ARG;
  if (yuyv->i32Width != mask->lWidth || yuyv->i32Height != mask->lHeight) return VEG_MSK_BAD_ARG;
  int32_t top = 0, bottom = mask->lHeight, left = 0, pairs = mask->lWidth / 2;
  if (rect) {
    // The right and bottom edges are exclusive, and an inverted rectangle yields no rows or no
    // pairs, leaving the mask untouched.
    top = Clamp(rect->top, 0, mask->lHeight), bottom = Clamp(rect->bottom, top, mask->lHeight);
    left = Clamp(rect->left, 0, mask->lWidth);
    pairs = Clamp((rect->right - rect->left) / 2, 0, (mask->lWidth - left) / 2);
  }
  for (int32_t y = top; y < bottom; ++y) {
    const uint8_t* s = Row(*yuyv, 0, y) + 2 * left;
    uint8_t* m = mask->pData + static_cast<intptr_t>(y) * mask->lPitch + left;
    for (int32_t p = 0; p < pairs; ++p) {
      // The table index holds 4 bits of Y, 7 of U and 7 of V. For Y 128, U 100, V 168 it is 8 *
      // 16384 + 50 * 128 + 84 = 137556.
      const int32_t uv = (s[4 * p + 1] >> 1) * 128 + (s[4 * p + 3] >> 1);
      m[2 * p] = g_pSkinLutTable[(s[4 * p] >> 4) * 16384 + uv];
      m[2 * p + 1] = g_pSkinLutTable[(s[4 * p + 2] >> 4) * 16384 + uv];
    }
  }
  return VEG_MSK_OK;
}

// Works without a state, in which case allocations use a null manager. Refused arguments leave the
// mask as it was; after the checks it is cleared, so a later failure leaves zeros.
int32_t VSE_Image_AllSkinExtract_LoopupTable(VseLutState* state, const VSVL_OFFSCREEN* image, VegMaskPlane* mask,
                                             const VegFaceList* faces) {
  if (!image || !MaskUsable(mask) || !Covers(*image)) return VEG_MSK_BAD_ARG;
  MMemMgr mem = state ? state->hMemMgr : nullptr;
  // Pixels outside the face box keep this zero. The padding is cleared too, so the buffer must
  // hold lPitch * lHeight bytes.
  for (int32_t y = 0; y < mask->lHeight; ++y) memset(mask->pData + static_cast<intptr_t>(y) * mask->lPitch, 0, mask->lPitch);
  const int32_t dw = mask->lWidth, dh = mask->lHeight;
  VSVL_OFFSCREEN reduced, yuyv;
  if (!TempImage(mem, image->u32PixelFormat, dw, dh, &reduced)) return VEG_MSK_NO_MEMORY;
  if (!TempImage(mem, VEG_MSK_YUYV, dw, dh, &yuyv)) {
    freeTempImg(mem, &reduced);
    return VEG_MSK_NO_MEMORY;
  }
  Reduce(*image, reduced);
  ToYuyv(reduced, yuyv);
  Rect box{0, 0, 0, 0};
  const Rect* rect = nullptr;
  // A null list means the whole frame, whereas an empty one keeps the zero box and gives an
  // all-zero mask.
  if (faces) {
    for (int32_t i = 0; i < faces->lCount && faces->pRects; ++i) {
      const Rect& f = faces->pRects[i];
      box = i == 0 ? f : Rect{f.left < box.left ? f.left : box.left, f.top < box.top ? f.top : box.top,
                              f.right > box.right ? f.right : box.right, f.bottom > box.bottom ? f.bottom : box.bottom};
    }
    // Faces come in frame pixels and the mask is taken as one eighth of the frame. Faces (16, 16,
    // 32, 24) and (24, 8, 40, 40) join to (16, 8, 40, 40), then become (2, 1, 5, 5), whose width
    // of 3 holds one pair: columns 2 and 3.
    box = {box.left / 8, box.top / 8, box.right / 8, box.bottom / 8};
    rect = &box;
  }
  const int32_t r = lutSkinYUYV(&yuyv, mask, rect);
  // With a box, pixels outside it must stay 0, so the edges are filled for whole frames only. The
  // column goes first so that the copied row already has its last pixel. YUYV needs no row copy
  // because all its rows were converted.
  if (r == 0 && !rect) {
    // Pixels the pairs and the 2 x 2 cells leave out take the nearest looked-up value.
    if ((dw & 1) && dw >= 2) {
      for (int32_t y = 0; y < dh; ++y) Ref(*mask, dw - 1, y) = Ref(*mask, dw - 2, y);
    }
    if ((dh & 1) && dh >= 2 && image->u32PixelFormat != VEG_MSK_YUYV) {
      memcpy(mask->pData + static_cast<intptr_t>(dh - 1) * mask->lPitch,
             mask->pData + static_cast<intptr_t>(dh - 2) * mask->lPitch, static_cast<size_t>(dw));
    }
  }
  freeTempImg(mem, &yuyv);
  freeTempImg(mem, &reduced);
  return r == 0 ? VEG_MSK_OK : VEG_MSK_FAILED;
}

// The new mask is built before the history is touched, so a frame that fails there leaves the
// previous mask usable for the next one.
int32_t VSE_Video_AllSkinExtract_LoopupTable(VseLutState* state, const VSVL_OFFSCREEN* image, VegMaskPlane* mask,
                                             const VegFaceList* faces) {
  if (!state || !image || !MaskUsable(mask)) return VEG_MSK_BAD_ARG;
  if (VSE_Image_AllSkinExtract_LoopupTable(state, image, mask, faces) != 0) return VEG_MSK_FAILED;
  MMemMgr mem = state->hMemMgr;
  VegMaskPlane* prev = state->pPrevMask;
  // The pitch counts as geometry because the history is copied as one block, padding included.
  if (prev && (prev->lWidth != mask->lWidth || prev->lHeight != mask->lHeight || prev->lPitch != mask->lPitch)) {
    // A mask of another geometry starts over.
    MMemFree(mem, prev->pData);
    MMemFree(mem, prev);
    prev = state->pPrevMask = nullptr;
  }
  const uint32_t bytes = static_cast<uint32_t>(mask->lPitch) * static_cast<uint32_t>(mask->lHeight);
  if (prev) {
    // The flag is consumed only when a history exists. On a fresh state, frame 0 stores its mask
    // and leaves the flag set, frame 1 clears it unblended, and blending starts with frame 2. On a
    // later restart, frame 0 itself clears the flag and the next frame blends.
    if (!state->bNewSequence) {
      for (int32_t y = 0; y < mask->lHeight; ++y) {
        uint8_t* p = prev->pData + static_cast<intptr_t>(y) * prev->lPitch;
        uint8_t* m = mask->pData + static_cast<intptr_t>(y) * mask->lPitch;
        for (int32_t x = 0; x < mask->lWidth; ++x) p[x] = m[x] = static_cast<uint8_t>((p[x] + m[x]) >> 1);
      }
    } else {
      state->bNewSequence = 0;
    }
  } else {
    prev = static_cast<VegMaskPlane*>(MMemAlloc(mem, sizeof(VegMaskPlane)));
    uint8_t* data = prev ? static_cast<uint8_t*>(MMemAlloc(mem, bytes)) : nullptr;
    if (!data) {
      MMemFree(mem, prev);
      return VEG_MSK_NO_MEMORY;
    }
    *prev = {data, mask->lPitch, mask->lWidth, mask->lHeight};
    state->pPrevMask = prev;
  }
  // Smoothing is optional: without the work buffer the unsmoothed mask is kept and the call still
  // succeeds.
  void* work = MMemAlloc(mem, 38u * static_cast<uint32_t>(mask->lWidth));
  if (work) mcvFilterBoxu8(mask->pData, mask->pData, work, kBox, mask->lWidth, mask->lHeight, mask->lPitch);
  MMemFree(mem, work);
  // History is taken after the filter, so older frames fade by about half each time: a stored 126
  // followed by a skinless 0 gives 63 before filtering.
  memcpy(prev->pData, mask->pData, bytes);
  return VEG_MSK_OK;
}

int32_t VSE_Create_LoopupTable(MMemMgr mem, VseLutState** state) {
  if (!state) return VEG_MSK_BAD_ARG;
  auto* s = static_cast<VseLutState*>(MMemAlloc(mem, sizeof(VseLutState)));
  *state = s;
  if (!s) return VEG_MSK_NO_MEMORY;
  *s = {mem, nullptr, 0};
  return VEG_MSK_OK;
}

// The state goes last because its memory manager is needed to release the mask it owns.
void VSE_Release_LoopupTable(VseLutState* state) {
  if (!state) return;
  if (state->pPrevMask) MMemFree(state->hMemMgr, state->pPrevMask->pData);
  MMemFree(state->hMemMgr, state->pPrevMask);
  MMemFree(state->hMemMgr, state);
}

// Keeps the stored mask, whose buffer is reused; just the next blend is skipped.
void resetToFirstFrame(VseLutState* state) {
  if (state) state->bNewSequence = 1;
}

// The two sizes are ignored, since buffers follow the mask passed with each frame.
SoftenMaskHandle* velmora_skinsoften_msk_init(MMemMgr mem, int32_t, int32_t) {
  auto* h = static_cast<SoftenMaskHandle*>(MMemAlloc(mem, sizeof(SoftenMaskHandle)));
  if (!h) return nullptr;
  h->hMemMgr = mem;
  if (VSE_Create_LoopupTable(mem, &h->pLut) != 0) {
    MMemFree(mem, h);
    return nullptr;
  }
  return h;
}

int32_t velmora_skinsoften_msk_uninit(SoftenMaskHandle* handle) {
  if (!handle) return VEG_MSK_BAD_ARG;
  VSE_Release_LoopupTable(handle->pLut);
  MMemFree(handle->hMemMgr, handle);
  return VEG_MSK_OK;
}

int32_t velmora_skinsoften_msk_process_all_img(SoftenMaskHandle* handle, const VSVL_OFFSCREEN* image, VegMaskPlane* mask,
                                               int32_t frame) {
  if (!handle || !image || !mask) return VEG_MSK_BAD_ARG;
  // The record is copied so that the caller's format code stays unchanged; the pixels are shared.
  // An unreadable layout returns VEG_MSK_FAILED.
  VSVL_OFFSCREEN interior = *image;
  interior.u32PixelFormat = InteriorCode(image->u32PixelFormat);
  if (frame == 0) resetToFirstFrame(handle->pLut);
  return VSE_Video_AllSkinExtract_LoopupTable(handle->pLut, &interior, mask, nullptr);
}

// The four sides run in a fixed order, above, left, right, below, and later ones read what earlier
// ones wrote, so reordering them changes the corners.
int32_t smoothMskEdge(VegMaskPlane* mask, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!MaskUsable(mask)) return 0;
  VegMaskPlane& m = *mask;
  const int32_t W = m.lWidth, H = m.lHeight;
  left = Clamp(left, 0, W), right = Clamp(right, left, W);
  top = Clamp(top, 0, H), bottom = Clamp(bottom, top, H);
  // Columns are the outer loop on purpose of the result: the left neighbour below is already
  // smoothed and the right one is not, so swapping the loops gives other values. The row at top is
  // rewritten as well.
  for (int32_t x = left; x < right; ++x) {
    for (int32_t y = top, n = 0; n < (top < 64 ? top : 64) && y >= 0; --y, ++n) {
      if (y + 1 >= H) continue;
      Ref(m, x, y) = static_cast<uint8_t>((At(m, x - 1, y + 1) + 2 * At(m, x, y + 1) + At(m, x + 1, y + 1) + 3) >> 2);
    }
  }
  if (left < W) {
    for (int32_t y = 0; y < H; ++y) {
      const int32_t v = Ref(m, left, y);
      // The ramp falls by 4 per pixel and stops before 0, leaving pixels further out as they were.
      // With left 3 and a value of 40, columns 2 and 1 get 36 and 32, and column 0 is not reached.
      const int32_t cols = (left < 64 ? left : 64) - 1;
      for (int32_t k = 1; k <= cols; ++k) {
        if (v - 4 * k <= 0) break;
        Ref(m, left - k, y) = static_cast<uint8_t>(v - 4 * k);
      }
    }
  }
  const int32_t rcols = W - right < 64 ? W - right : 64;
  for (int32_t x = right; x < right + rcols; ++x) {
    // Column 0 has no column to its left to smooth from. Going rightwards matters, as each column
    // reads the finished one before it.
    if (x == 0) continue;
    for (int32_t y = 0; y < H; ++y) {
      Ref(m, x, y) = static_cast<uint8_t>((At(m, x - 1, y - 1) + 2 * At(m, x - 1, y) + At(m, x - 1, y + 1) + 3) >> 2);
    }
  }
  const int32_t rows = H - bottom < 64 ? H - bottom : 64;
  if (bottom >= 1) {
    for (int32_t x = left; x < right; ++x) {
      const int32_t v = Ref(m, x, bottom - 1);
      // The first row below repeats the edge value and the fall starts after it: 40 gives 40, 36,
      // 32, 28 over four rows.
      for (int32_t k = 0; k < rows; ++k) {
        const int32_t val = v - 4 * k;
        if (k > 0 && val <= 0) break;
        Ref(m, x, bottom + k) = static_cast<uint8_t>(val < 0 ? 0 : val);
      }
    }
  }
  return rows;
}

}  // extern "C"
