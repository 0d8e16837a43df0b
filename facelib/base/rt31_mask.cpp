/*
 * Creates 8-bit masks and combines, resizes, measures, erodes and dilates them. A mask is a pixel
 * buffer plus rcMask, the rectangle that bounds its content; the set operations go by that
 * rectangle, and RT31MaskRange recomputes it from the pixels. A destination may share pixels with
 * a source: union and intersection then update in place, subtraction picks the order of its reads,
 * and the morphology calls work from a temporary copy.
 */
#include "rt31_mask.h"

#include <algorithm>
#include <limits>

#include "rt31_mask_internal.h"
#include "rt31_mem.h"
#include "rt31_rect.h"

using namespace rt31;

namespace {

bool SameSize(const ImgMask* a, const ImgMask* b) {
  return a->lWidth == b->lWidth && a->lHeight == b->lHeight;
}

// The set operations update one mask and read the other: a third destination
// first receives B and is then combined with A; a destination that is A is
// combined with B.
struct SetOperands {
  ImgMask* updated;
  const ImgMask* other;
};

// Either order of operands may be returned because the callers' min and max are symmetric;
// subtraction therefore does not come through here. Callers have already matched the three sizes,
// so the copy of B cannot be refused, and it brings B's rectangle along.
SetOperands SettleOperands(const ImgMask* pA, const ImgMask* pB, ImgMask* pDst) {
  if (!SameMaskPixels(pDst, pA)) {
    if (!SameMaskPixels(pDst, pB)) RT31MaskCpy(pB, pDst);
    return {pDst, pA};
  }
  return {pDst, pB};
}

// updated = combine(updated, other) for every pixel of area.
template <typename Combine>
void CombineInside(const Rect& area, const ImgMask& other, ImgMask* updated, Combine combine) {
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint8_t* out = MaskRow(*updated, y);
    const uint8_t* in = MaskRow(other, y);
    for (int32_t x = area.left; x < area.right; ++x) out[x] = combine(out[x], in[x]);
  }
}

// Copy of src that survives writes to the destination's pixels.
int32_t MakeTemporary(MMemMgr hMemMgr, const ImgMask* src, ImgMask* tmp) {
  const int32_t res = RT31MaskCreate(hMemMgr, tmp, src->lWidth, src->lHeight);
  if (res != RT31_OK) return res;
  RT31MaskCpy(src, tmp);
  return RT31_OK;
}

// Square-window minimum (erode) or maximum (dilate). Dilate treats one row and
// one column fewer at the bottom and right.
int32_t SquareMorph(MMemMgr hMemMgr, const ImgMask* pSrc, ImgMask* pDst, int32_t lSize,
                    bool erode) {
  if (!SameSize(pSrc, pDst)) return RT31_ERR_MASK_SIZE;
  // Half the side, so the window spans 2h + 1 pixels: size 3 gives h = 1 and 3 x 3, size 4 gives h
  // = 2 and 5 x 5. A negative size counts as 0.
  const int32_t h = std::max(lSize / 2, 0);
  // Inclusive limits that keep the window inside: 10 rows with h = 1 give rows 1 to 8 for erode
  // and 1 to 7 for dilate.
  const int32_t lastRow = pSrc->lHeight - h - (erode ? 1 : 2);
  const int32_t lastCol = pSrc->lWidth - h - (erode ? 1 : 2);
  const ImgMask* in = pSrc;
  ImgMask tmp = {};
  if (SameMaskPixels(pSrc, pDst)) {
    if (h > lastRow || h > lastCol) return RT31_OK;
    const int32_t res = MakeTemporary(hMemMgr, pSrc, &tmp);
    if (res != RT31_OK) return res;
    in = &tmp;
  } else {
    // Pixels too close to the border for a full window are not computed; this copy gives them the
    // source's values, which an in-place mask already holds.
    RT31MaskCpy(pSrc, pDst);
  }
  for (int32_t y = h; y <= lastRow; ++y) {
    uint8_t* out = MaskRow(*pDst, y);
    for (int32_t x = h; x <= lastCol; ++x) {
      uint8_t v = erode ? 255 : 0;
      for (int32_t wy = y - h; wy <= y + h; ++wy) {
        const uint8_t* row = MaskRow(*in, wy);
        for (int32_t wx = x - h; wx <= x + h; ++wx) {
          v = erode ? std::min(v, row[wx]) : std::max(v, row[wx]);
        }
      }
      out[x] = v;
    }
  }
  // When no copy was made tmp is still zeroed, and releasing it does nothing.
  RT31MaskRelease(hMemMgr, &tmp);
  return RT31_OK;
}

}  // namespace

int32_t RT31MaskCreate(MMemMgr hMemMgr, ImgMask* pMask, int32_t lWidth, int32_t lHeight) {
  // Cleared before anything can fail, so a caller may release the mask after an error; the other
  // fields are set only on success.
  pMask->pData = nullptr;
  if (lWidth <= 0 || lHeight <= 0) return RT31_ERR_PARAM;
  const uint32_t pitch = RT31JMemLength(static_cast<uint32_t>(lWidth));
  // Multiplied in 64 bits, since 70000 x 70000 is 4.9e9 and would wrap in 32 bits and pass as a
  // smaller block.
  const uint64_t bytes = static_cast<uint64_t>(pitch) * static_cast<uint32_t>(lHeight);
  if (pitch > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
      bytes > std::numeric_limits<uint32_t>::max()) {
    return RT31_ERR_PARAM;
  }
  auto* data = static_cast<uint8_t*>(RT31JMemAlloc(hMemMgr, static_cast<uint32_t>(bytes)));
  if (!data) return RT31_ERR_NO_MEMORY;
  pMask->pData = data;
  pMask->lPitch = static_cast<int32_t>(pitch);
  pMask->lWidth = lWidth;
  pMask->lHeight = lHeight;
  pMask->rcMask = Rect{0, 0, 0, 0};
  return RT31_OK;
}

void RT31MaskRelease(MMemMgr hMemMgr, ImgMask* pMask) {
  if (!pMask || !pMask->pData) return;
  RT31JMemFree(hMemMgr, pMask->pData);
  pMask->pData = nullptr;
}

void RT31MaskSet(ImgMask* pMask, uint8_t value) {
  for (int32_t y = 0; y < pMask->lHeight; ++y) {
    RT31JMemSet(MaskRow(*pMask, y), value, static_cast<uint32_t>(pMask->lWidth));
  }
}

int32_t RT31MaskCpy(const ImgMask* pSrc, ImgMask* pDst) {
  if (!SameSize(pSrc, pDst)) return RT31_ERR_MASK_SIZE;
  if (SameMaskPixels(pSrc, pDst)) return RT31_OK;
  RT31JImgMemCpy(pDst->pData, pDst->lPitch, pSrc->pData, pSrc->lPitch,
                 static_cast<uint32_t>(pSrc->lWidth), pSrc->lHeight);
  pDst->rcMask = pSrc->rcMask;
  return RT31_OK;
}

// Makes a view: pImg shares the mask's pixels, so only one of the two may be released. The plane
// pointers are not written, as the gray layout is read through pData.
void RT31Mask2Img(const ImgMask* pMask, RT31_OFFSCREEN* pImg) {
  pImg->u32Format = RT31_FMT_Y;
  pImg->lWidth = pMask->lWidth;
  pImg->lHeight = pMask->lHeight;
  pImg->lPitch = pMask->lPitch;
  pImg->pData = pMask->pData;
}

int32_t RT31MaskZoomOut(const ImgMask* pSrc, ImgMask* pDst) {
  if (!pSrc || !pDst || !pSrc->pData || !pDst->pData) return RT31_ERR_PARAM;
  if (pDst->lWidth < 1 || pDst->lHeight < 1 || pSrc->lWidth < 1 || pSrc->lHeight < 1) {
    return RT31_ERR_PARAM;
  }
  // 16.16 steps; 64-bit so that wide masks do not overflow.
  const int64_t xstep = (static_cast<int64_t>(pSrc->lWidth) << 16) / pDst->lWidth;
  const int64_t ystep = (static_cast<int64_t>(pSrc->lHeight) << 16) / pDst->lHeight;
  for (int32_t y = 0; y < pDst->lHeight; ++y) {
    const uint8_t* in = MaskRow(*pSrc, static_cast<int32_t>((y * ystep) >> 16));
    uint8_t* out = MaskRow(*pDst, y);
    // Nearest sample, rounded down: 5 columns into 3 give a step of 109226, so outputs 0, 1 and 2
    // read columns 0, 1 and 3. The step is rounded down as well, which keeps the last index below
    // the source width.
    for (int32_t x = 0; x < pDst->lWidth; ++x) out[x] = in[(x * xstep) >> 16];
  }
  return RT31_OK;
}

// Packs a half-open range: the first hit in the low 16 bits, one past the last hit in the high 16.
// For {0, 5, 0, 7} and threshold 1 it returns 0x00040001; with no hit, first is lCount and end is
// 0. lCount must not exceed 65535, or the halves cannot hold it.
uint32_t RT31MaskLineRange(const uint8_t* pRow, int32_t lCount, int32_t lThresh) {
  int32_t first = lCount;
  int32_t end = 0;
  for (int32_t i = 0; i < lCount; ++i) {
    if (pRow[i] >= lThresh) {
      if (first == lCount) first = i;
      end = i + 1;
    }
  }
  return (static_cast<uint32_t>(first) & 0xFFFFu) | (static_cast<uint32_t>(end) << 16);
}

void RT31MaskRange(ImgMask* pMask) {
  if (!pMask) return;
  Rect box = {pMask->lWidth, pMask->lHeight, 0, 0};
  bool any = false;
  for (int32_t y = 0; y < pMask->lHeight; ++y) {
    const uint32_t span = RT31MaskLineRange(MaskRow(*pMask, y), pMask->lWidth, 1);
    const int32_t end = static_cast<int32_t>(span >> 16);
    if (end == 0) continue;
    any = true;
    box.left = std::min(box.left, static_cast<int32_t>(span & 0xFFFFu));
    box.right = std::max(box.right, end);
    box.top = std::min(box.top, y);
    box.bottom = y + 1;
  }
  if (!any) {
    pMask->rcMask = Rect{0, 0, 0, 0};
    return;
  }
  if (box.right == pMask->lWidth) box.right = pMask->lWidth - 1;
  if (box.bottom == pMask->lHeight) box.bottom = pMask->lHeight - 1;
  pMask->rcMask = box;
}

void RT31MaskValidRect(Rect* pOut, const ImgMask* pMask, uint8_t bg) {
  int32_t firstCol = pMask->lWidth, lastCol = -1, firstRow = -1, lastRow = -1;
  for (int32_t y = 0; y < pMask->lHeight; ++y) {
    const uint8_t* row = MaskRow(*pMask, y);
    for (int32_t x = 0; x < pMask->lWidth; ++x) {
      if (row[x] == bg) continue;
      if (firstRow < 0) firstRow = y;
      lastRow = y;
      firstCol = std::min(firstCol, x);
      lastCol = std::max(lastCol, x);
    }
  }
  // The scan gives positions within the buffer and rcMask's corner shifts them: corner (10, 20)
  // with columns 2 to 5 and rows 1 to 3 gives {12, 21, 16, 24}.
  const int32_t ox = pMask->rcMask.left, oy = pMask->rcMask.top;
  if (firstRow < 0) {
    *pOut = Rect{ox + 1, oy + pMask->lHeight, ox + 1, oy + pMask->lHeight};
    return;
  }
  *pOut = Rect{ox + firstCol, oy + firstRow, ox + lastCol + 1, oy + lastRow + 1};
}

int32_t RT31MaskIntersect(const ImgMask* pA, const ImgMask* pB, ImgMask* pDst) {
  if (!SameSize(pA, pB) || !SameSize(pA, pDst)) return RT31_ERR_MASK_SIZE;
  const SetOperands op = SettleOperands(pA, pB, pDst);
  ImgMask& upd = *op.updated;
  if (RectIsEmpty(upd.rcMask)) return RT31_OK;
  Rect common;
  RT31RectIntersect(&common, &upd.rcMask, &op.other->rcMask);
  if (RectIsEmpty(op.other->rcMask) || RectIsEmpty(common)) {
    // Nothing of the other mask lies in the updated one's rectangle.
    RT31MaskSet(&upd, 0);
    if (!RectIsEmpty(op.other->rcMask)) upd.rcMask = Rect{0, 0, 0, 0};
    return RT31_OK;
  }
  upd.rcMask = common;
  // Pixels outside the new rectangle keep their old values; only rcMask tells that they are not
  // part of the result.
  CombineInside(WorkArea(upd), *op.other, &upd,
                [](uint8_t u, uint8_t o) { return std::min(u, o); });
  return RT31_OK;
}

int32_t RT31MaskUnion(const ImgMask* pA, const ImgMask* pB, ImgMask* pDst) {
  if (!SameSize(pA, pB) || !SameSize(pA, pDst)) return RT31_ERR_MASK_SIZE;
  const SetOperands op = SettleOperands(pA, pB, pDst);
  ImgMask& upd = *op.updated;
  if (RectIsEmpty(op.other->rcMask)) return RT31_OK;
  // Pixels under an empty rectangle may be stale, and a maximum would let them into the result, so
  // the other mask replaces them.
  if (RectIsEmpty(upd.rcMask)) return RT31MaskCpy(op.other, &upd);
  RT31RectUnion(&upd.rcMask, &upd.rcMask, &op.other->rcMask);
  CombineInside(WorkArea(*op.other), *op.other, &upd,
                [](uint8_t u, uint8_t o) { return std::max(u, o); });
  return RT31_OK;
}

int32_t RT31MaskSub(const ImgMask* pA, const ImgMask* pB, ImgMask* pDst) {
  if (!SameSize(pA, pB) || !SameSize(pA, pDst)) return RT31_ERR_MASK_SIZE;
  // Only A's rectangle decides where to subtract; B's is not consulted, so B's pixels count
  // wherever that area reaches.
  const Rect area = WorkArea(*pA);
  auto sub = [](uint8_t a, uint8_t b) -> uint8_t {
    if (b == 0) return a;
    return b < a ? static_cast<uint8_t>(a - b) : 0;
  };
  if (SameMaskPixels(pDst, pB) && !SameMaskPixels(pDst, pA)) {
    // Copying A first would overwrite B: combine pixel by pixel instead.
    for (int32_t y = 0; y < pA->lHeight; ++y) {
      const uint8_t* a = MaskRow(*pA, y);
      uint8_t* out = MaskRow(*pDst, y);
      const bool rowInside = y >= area.top && y < area.bottom;
      for (int32_t x = 0; x < pA->lWidth; ++x) {
        const bool inside = rowInside && x >= area.left && x < area.right;
        out[x] = inside ? sub(a[x], out[x]) : a[x];
      }
    }
    pDst->rcMask = pA->rcMask;
    return RT31_OK;
  }
  RT31MaskCpy(pA, pDst);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint8_t* out = MaskRow(*pDst, y);
    const uint8_t* b = MaskRow(*pB, y);
    for (int32_t x = area.left; x < area.right; ++x) out[x] = sub(out[x], b[x]);
  }
  return RT31_OK;
}

int32_t RT31MaskErode(MMemMgr hMemMgr, const ImgMask* pSrc, ImgMask* pDst, int32_t lSize) {
  return SquareMorph(hMemMgr, pSrc, pDst, lSize, true);
}

int32_t RT31MaskDilate(MMemMgr hMemMgr, const ImgMask* pSrc, ImgMask* pDst, int32_t lSize) {
  return SquareMorph(hMemMgr, pSrc, pDst, lSize, false);
}

// The window is a cross of one column and one row, each 2r + 1 long, so r = 1 has the reach of
// lSize = 3 in the square form. Pixels within r of an edge become 0 here, where the square form
// keeps them.
int32_t RT31MaskErod_Cross(MMemMgr hMemMgr, const ImgMask* pSrc, ImgMask* pDst, int32_t r) {
  if (!pSrc || !pDst || r < 0) return RT31_ERR_PARAM;
  if (!SameSize(pSrc, pDst)) return RT31_ERR_MASK_SIZE;
  const int32_t w = pSrc->lWidth, h = pSrc->lHeight;
  // A cross that fits nowhere is not an error, and pDst is left unwritten; 64 bits keep 2r from
  // overflowing.
  if (2 * static_cast<int64_t>(r) >= w || 2 * static_cast<int64_t>(r) >= h) return RT31_OK;
  const ImgMask* in = pSrc;
  ImgMask tmp = {};
  if (SameMaskPixels(pSrc, pDst)) {
    const int32_t res = MakeTemporary(hMemMgr, pSrc, &tmp);
    if (res != RT31_OK) return res;
    in = &tmp;
  }
  // Must follow the temporary copy, or an in-place call would erase its own source.
  RT31MaskSet(pDst, 0);
  for (int32_t y = r; y < h - r; ++y) {
    uint8_t* out = MaskRow(*pDst, y);
    const uint8_t* row = MaskRow(*in, y);
    for (int32_t x = r; x < w - r; ++x) {
      uint8_t v = 255;
      for (int32_t wy = y - r; wy <= y + r; ++wy) v = std::min(v, MaskRow(*in, wy)[x]);
      if (v > 0) {
        for (int32_t wx = x - r; wx <= x + r; ++wx) v = std::min(v, row[wx]);
      }
      out[x] = v;
    }
  }
  RT31MaskRelease(hMemMgr, &tmp);
  return RT31_OK;
}
