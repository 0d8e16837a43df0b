/*
 * Builds the engine's reduced-size skin mask, in which 0 means no skin, keeps it in the engine and
 * lets a caller read or replace it. VFS_SkinMaskDetect runs Build only while the engine holds no
 * mask; otherwise it hands out the stored one. Build picks the scale, has the face masker fill the
 * plane, then depending on the init flags fades the neck, refines by colour and smooths. The fade
 * derives a chin line for each face and ramps down the connected skin beyond it. VFS_SkinMaskSet
 * stores a caller's mask in the same place, so later detect calls return that.
 */
#include <stdlib.h>

#include <initializer_list>

#include "fmask_facemask.h"
#include "fmask_regions.h"
#include "fmask_skinmask.h"
#include "rt31_mem.h"
#include "vfs_engine.h"
#include "vfs_skinmask.h"

namespace {

constexpr int32_t kMaxMaskPixels = 32768;
constexpr int32_t kSmoothBox = 8;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct Key {
  Point k, j1, j2;
};

// Chin point and jaw points of face i, false when the face has nothing to
// take them from (no outline of a known layout and no rectangle).
bool KeyPoints(const VfsEngine& e, const RT31FaceOutline& o, int32_t i, Key* out) {
  const Point zero{0, 0};
  switch (o.count) {
    case 95: *out = {o.points[9], o.points[75], o.points[81]}; return true;
    case 16: *out = {o.points[14], o.points[8], o.points[10]}; return true;
    // Zero points give a one-point line at row 0 that walks up and leaves the mask at once, so
    // this face gets no fade.
    case 4: *out = {zero, zero, zero}; return true;
    default: break;
  }
  if (!e.prcFace) return false;
  // Here the chin is the middle of one rectangle side and the jaw points are that side's ends.
  // Their order matters: FadeBelowChin reads the walking direction from it, so swapping j1 and j2
  // would fade the face instead of the neck. Without an orientation array the angle is 0, which
  // takes the bottom side.
  const Rect& r = e.prcFace[i];
  const int32_t a = e.plFaceOrient ? e.plFaceOrient[i] : 0;
  const int32_t mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  if (a >= 45 && a <= 134) {
    *out = {{r.right, my}, {r.right, r.bottom}, {r.right, r.top}};
  } else if (a >= 135 && a <= 224) {
    *out = {{mx, r.top}, {r.right, r.top}, {r.left, r.top}};
  } else if (a >= 225 && a <= 314) {
    *out = {{r.left, my}, {r.left, r.top}, {r.left, r.bottom}};
  } else {
    *out = {{mx, r.bottom}, {r.left, r.bottom}, {r.right, r.bottom}};
  }
  return true;
}

struct FadeWalk {
  bool rows;     // walks along rows (a level chin line)
  int32_t dir;   // +1 or -1
  int32_t start; // first line
  int32_t lo, hi; // span on each line (inclusive)
};

// Chin points and search rings can reach past the mask, so pixel accesses through At are guarded
// by this test.
bool Inside(const ImgMask& m, int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < m.lWidth && y < m.lHeight; }

uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }

bool LineHasSkin(const ImgMask& m, const FadeWalk& w, int32_t line) {
  for (int32_t t = w.lo; t <= w.hi; ++t) {
    const int32_t x = w.rows ? t : line, y = w.rows ? line : t;
    if (Inside(m, x, y) && *At(m, x, y) != 0) return true;
  }
  return false;
}

}  // namespace

namespace vfs {

int32_t MaskScale(int32_t w, int32_t h) {
  // For 1920 x 1080, scale 2 gives 518400 pixels and 4 gives 129600, both too many; 8 gives 240 x
  // 135 = 32400 and stops.
  int32_t s = 2;
  while (static_cast<int64_t>(w / s) * (h / s) > kMaxMaskPixels) s *= 2;
  return s;
}

// A missing fill stack skips the face.
int32_t FadeBelowChin(MMemMgr mm, ImgMask& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t W = m.lWidth, H = m.lHeight;
  const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  bool found = false;
  int32_t sx = 0, sy = 0;
  // Looks for a seed near the middle of the chin line. Ring k tests only rows my - k and my + k,
  // over columns mx - k to mx + k, from the left and upper row first. Without skin in W / 2 rings
  // the mask stays as it is.
  for (int32_t k = 0; k < W / 2 && !found; ++k) {
    for (int32_t x = (mx - k > 0 ? mx - k : 0); x <= (mx + k < W - 1 ? mx + k : W - 1) && !found; ++x) {
      for (int32_t y : {my - k, my + k}) {
        if (Inside(m, x, y) && *At(m, x, y) != 0) {
          found = true, sx = x, sy = y;
          break;
        }
      }
    }
  }
  if (!found) return RT31_OK;
  // The visited plane uses the mask's pitch, so one offset addresses the same pixel in both.
  const uint32_t planeBytes = static_cast<uint32_t>(m.lPitch) * static_cast<uint32_t>(H);
  auto* visited = static_cast<uint8_t*>(MMemAlloc(mm, planeBytes));
  if (!visited) return RT31_ERR_NO_MEMORY;
  // A pixel is marked when pushed, not when popped, so it enters the stack at most once and W * H
  // entries of two int16 values are enough.
  const int32_t cap = W * H;
  auto* stack = static_cast<int16_t*>(MMemAlloc(mm, static_cast<uint32_t>(cap) * 4u));
  if (!stack) {
    MMemFree(mm, visited);
    return RT31_OK;
  }
  MMemSet(visited, 0, planeBytes);
  auto seen = [&](int32_t x, int32_t y) -> uint8_t& { return visited[static_cast<intptr_t>(y) * m.lPitch + x]; };
  int32_t top = 0;
  stack[0] = static_cast<int16_t>(sx), stack[1] = static_cast<int16_t>(sy), top = 1;
  seen(sx, sy) = 255;
  int32_t minX = sx, maxX = sx, minY = sy, maxY = sy;
  while (top > 0) {
    --top;
    const int32_t x = stack[2 * top], y = stack[2 * top + 1];
    // The box around the filled region later sets how wide each faded line is.
    minX = x < minX ? x : minX, maxX = x > maxX ? x : maxX;
    minY = y < minY ? y : minY, maxY = y > maxY ? y : maxY;
    const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    for (int n = 0; n < 4; ++n) {
      if (cap - top < 4) break;
      if (!Inside(m, nx[n], ny[n]) || seen(nx[n], ny[n]) || *At(m, nx[n], ny[n]) == 0) continue;
      seen(nx[n], ny[n]) = 255;
      stack[2 * top] = static_cast<int16_t>(nx[n]), stack[2 * top + 1] = static_cast<int16_t>(ny[n]);
      ++top;
    }
  }
  MMemFree(mm, stack);

  FadeWalk w{};
  // A line at least as wide as it is tall is walked by rows, down if x2 > x1 and otherwise up. A
  // steeper one is walked by columns, right if y2 <= y1 and otherwise left. The span is the
  // region's box, stretched to take in the first chin point.
  if (abs(x2 - x1) >= abs(y2 - y1)) {
    w = {true, x2 > x1 ? 1 : -1, y1, minX < x1 ? minX : x1, maxX > x1 ? maxX : x1};
  } else {
    w = {false, y2 <= y1 ? 1 : -1, x1, minY < y1 ? minY : y1, maxY > y1 ? maxY : y1};
  }
  const int32_t lines = w.rows ? H : W;
  int32_t end = w.start;
  for (int32_t line = w.start;; line += w.dir) {
    // This reads the mask and not the visited plane, so unconnected skin within the span also
    // lengthens the fade.
    if (line < 0 || line >= lines || !LineHasSkin(m, w, line)) {
      end = line;
      break;
    }
    if (line + w.dir == 0) {
      end = 0;
      break;
    }
  }
  // D is 0 when the start line has no skin; the loop is then skipped, which also avoids dividing
  // by zero.
  const int32_t D = abs(end - w.start);
  for (int32_t k = 0; D > 0; ++k) {
    // With D = 10, k = 3 gives 256 - 76 = 180 and k = 10 gives 0. At k = 0 the cap is 256, above
    // any byte, so the chin line itself is unchanged.
    const int32_t v = 256 - (256 * k) / D;
    const int32_t line = w.start + k * w.dir;
    if (v < 0 || line < 0 || line >= lines || (line == 0 && k > 0)) break;
    for (int32_t t = w.lo; t <= w.hi; ++t) {
      const int32_t x = w.rows ? t : line, y = w.rows ? line : t;
      if (!Inside(m, x, y) || !seen(x, y)) continue;
      uint8_t* p = At(m, x, y);
      // The ramp is a ceiling, not a factor: 200 stays 200 under a cap of 205 and becomes 180
      // under 180.
      if (*p > v) *p = static_cast<uint8_t>(v);
    }
  }
  MMemFree(mm, visited);
  return RT31_OK;
}

}  // namespace vfs

namespace {

int32_t NeckFade(VfsEngine& e, const RT31FaceOutline* table, int32_t imgW, int32_t imgH, int32_t s) {
  for (int32_t i = 0; i < e.lFaceNum; ++i) {
    Key key;
    if (!KeyPoints(e, table[i], i, &key)) continue;
    // Shifts the jaw line so that its middle lies on the chin point, keeping its slope. Jaw points
    // (100, 200) and (180, 200) with chin (140, 240) give dy = 40, and at scale 2 the line (50,
    // 120) to (90, 120). Points off the image are clamped to its edge before scaling.
    const int32_t dx = key.k.x - (key.j1.x + key.j2.x) / 2, dy = key.k.y - (key.j1.y + key.j2.y) / 2;
    const int32_t x1 = Clamp(key.j1.x + dx, 0, imgW - 1) / s, y1 = Clamp(key.j1.y + dy, 0, imgH - 1) / s;
    const int32_t x2 = Clamp(key.j2.x + dx, 0, imgW - 1) / s, y2 = Clamp(key.j2.y + dy, 0, imgH - 1) / s;
    const int32_t r = vfs::FadeBelowChin(e.hMemMgr, e.mskSkin, x1, y1, x2, y2);
    if (r != 0) return r;
  }
  return RT31_OK;
}

// Passes out the engine's own buffer, not a copy, so the record is good only while the engine
// keeps this mask.
void HandOut(const VfsEngine& e, VFS_OFFSCREEN* out) {
  if (!out) return;
  out->lWidth = e.mskSkin.lWidth;
  out->lHeight = e.mskSkin.lHeight;
  out->u32Format = 0;
  out->lPitch = e.mskSkin.lPitch;
  out->pData = e.mskSkin.pData;
}

// The outline table is returned through tableOut as soon as it exists, so the caller can free it
// on every exit, including the error returns.
int32_t Build(VfsEngine& e, const VFS_OFFSCREEN& img, RT31FaceOutline** tableOut) {
  MMemMgr mm = e.hMemMgr;
  const int32_t n = e.lFaceNum;
  RT31FaceOutline* table = nullptr;
  if (e.pFaceOutline && n >= 1) {
    const uint32_t bytes = sizeof(RT31FaceOutline) * static_cast<uint32_t>(n);
    table = static_cast<RT31FaceOutline*>(MMemAlloc(mm, bytes));
    if (!table) return RT31_ERR_NO_MEMORY;
    MMemSet(table, 0, bytes);
    *tableOut = table;
    for (int32_t i = 0; i < n; ++i) {
      const VFS_OUTLINE& o = e.pFaceOutline[i];
      const int32_t count = o.lPointNum < VFS_MAX_OUTLINE_POINTS ? o.lPointNum : VFS_MAX_OUTLINE_POINTS;
      if (o.pPoint && count > 0) MMemCpy(table[i].points, o.pPoint, sizeof(Point) * count);
      // The caller's count is stored unclipped because KeyPoints chooses the layout by it; a count
      // it doesn't know, such as 0, falls back to the face rectangle.
      table[i].count = o.lPointNum;
    }
  }
  const int32_t s = vfs::MaskScale(img.lWidth, img.lHeight);
  e.lMaskScale = s;
  int32_t r = RT31MaskCreate(mm, &e.mskSkin, img.lWidth / s, img.lHeight / s);
  if (r != 0) return r;
  MMemFree(mm, e.plFaceHisto);
  // Cleared before the new allocation, so a failure there leaves no pointer to freed memory.
  e.plFaceHisto = nullptr;
  if (n >= 1) {
    const uint32_t bytes = sizeof(uint32_t) * 768u * static_cast<uint32_t>(n);
    e.plFaceHisto = static_cast<uint32_t*>(MMemAlloc(mm, bytes));
    if (!e.plFaceHisto) return RT31_ERR_NO_MEMORY;
    MMemSet(e.plFaceHisto, 0, bytes);
  } else {
    RT31MaskSet(&e.mskSkin, 0);
    if (!e.plSkinHisto) e.mskSkin.rcMask = {0, 0, e.mskSkin.lWidth, e.mskSkin.lHeight};
  }
  r = RT31FaceMaskFromFaceRectEx(mm, e.hSkinExtractor, &img, e.prcFace, n,
                                 reinterpret_cast<const uint32_t*>(e.plFaceOrient), table, s, s, &e.mskSkin,
                                 e.plFaceHisto, e.lInitFlags);
  if (r != 0) return r;
  // The fade has to come before the smoothing: its fill relies on zero pixels to separate regions,
  // and the box would blur narrow gaps shut.
  if (table && !(e.lInitFlags & VFS_FLAG_ONE_MASK) && n >= 1) {
    r = NeckFade(e, table, img.lWidth, img.lHeight, s);
    if (r != 0) return r;
  }
  // True only with the one-mask flag set and the extractor-method flag clear. The histogram block
  // is allocated once and reused by later builds; it is passed on only with the keep flag, and
  // without that flag small areas are removed instead.
  if ((e.lInitFlags & (VFS_FLAG_EXTRACTOR_METHOD | VFS_FLAG_ONE_MASK)) == VFS_FLAG_ONE_MASK) {
    if (!e.plSkinHisto) {
      const uint32_t bytes = sizeof(uint32_t) * static_cast<uint32_t>(RT31SkinMaskHistoLen());
      e.plSkinHisto = static_cast<uint32_t*>(MMemAlloc(mm, bytes));
      if (!e.plSkinHisto) return RT31_ERR_NO_MEMORY;
      MMemSet(e.plSkinHisto, 0, bytes);
    }
    const bool keep = (e.lInitFlags & VFS_FLAG_KEEP_EXTRACTOR) != 0;
    r = RT31SkinMaskFromFaceMask(mm, &img, n < 1 ? nullptr : &e.mskSkin,
                                 keep ? reinterpret_cast<int32_t*>(e.plSkinHisto) : nullptr, &e.mskSkin, s, s);
    if (r != 0) return r;
    if (!keep) {
      r = RT31RemoveSmallAreaMask(mm, &e.mskSkin);
      if (r != 0) return r;
    }
  }
  // A build without faces is smoothed only when both flags are set.
  const uint32_t both = VFS_FLAG_ONE_MASK | VFS_FLAG_EXTRACTOR_METHOD;
  if (n >= 1 || (e.lInitFlags & both) == both) return RT31SmoothMask(mm, &e.mskSkin, &e.mskSkin, kSmoothBox);
  return RT31_OK;
}

}  // namespace

extern "C" {

int32_t VFS_SkinMaskDetect(VfsEngine* hEngine, uint32_t u32Tag, const VFS_OFFSCREEN* pImage,
                           VFS_OFFSCREEN* pMaskOut) {
  if (!hEngine) return RT31_ERR_PARAM;
  VfsEngine& e = *hEngine;
  const uint32_t anyMask = VFS_FLAG_ONE_MASK | VFS_FLAG_KEEP_EXTRACTOR | VFS_FLAG_EXTRACTOR_METHOD;
  // This return comes before HandOut, so the caller's record is left untouched.
  if (e.lFaceNum < 1 && !(e.lInitFlags & anyMask)) return VFS_ERR_NO_FACE;
  if (u32Tag != 0) e.u32Tag = u32Tag;
  int32_t r = RT31_OK;
  // Once a mask is stored, pImage is neither checked nor used. A null pImage selects the engine's
  // input image.
  if (!e.mskSkin.pData) {
    VFS_OFFSCREEN img;
    r = pImage ? vfs::InteriorImage(pImage, &img) : (vfs::ImageCovers(e.imgInput) ? 0 : RT31_ERR_PARAM);
    if (!pImage) img = e.imgInput;
    RT31FaceOutline* table = nullptr;
    if (r == 0) r = Build(e, img, &table);
    MMemFree(e.hMemMgr, table);
  }
  // Runs after a failed build too, so the record means something only when the result is 0.
  HandOut(e, pMaskOut);
  return r;
}

int32_t VFS_SkinMaskSet(VfsEngine* hEngine, const VFS_OFFSCREEN* pMask) {
  if (!hEngine) return RT31_ERR_PARAM;
  if (!pMask) return RT31_OK;
  VfsEngine& e = *hEngine;
  const int32_t w = pMask->lWidth, h = pMask->lHeight, pitch = pMask->lPitch;
  // The mask stands for the current image: every mask pixel must cover image pixels.
  if (w < 1 || h < 1 || pitch < w || !pMask->pData) return RT31_ERR_PARAM;
  // The scale comes from the widths alone and the height must then fit it: on 640 x 480, a
  // 160-wide mask gives 4, a 641-wide one gives 0 and is refused, and 320 x 300 gives 2 but needs
  // 600 rows.
  const int32_t s = e.imgInput.lWidth / w;
  if (s < 1 || static_cast<int64_t>(h) * s > e.imgInput.lHeight) return RT31_ERR_PARAM;
  // The last row needs only w bytes, hence pitch * (h - 1) + w. Taking over a smaller geometry
  // also makes it the limit for the next such call.
  if (pMask->pData == e.mskSkin.pData) {
    // The engine's own buffer: only a geometry that fits inside it.
    if (static_cast<int64_t>(pitch) * (h - 1) + w > static_cast<int64_t>(e.mskSkin.lPitch) * e.mskSkin.lHeight) {
      return RT31_ERR_PARAM;
    }
    e.mskSkin.lWidth = w;
    e.mskSkin.lHeight = h;
    e.mskSkin.lPitch = pitch;
  } else {
    // The old mask is released first, so a failed creation does not bring it back.
    RT31MaskRelease(e.hMemMgr, &e.mskSkin);
    const int32_t r = RT31MaskCreate(e.hMemMgr, &e.mskSkin, w, h);
    if (r != 0) return r;
    RT31JImgMemCpy(e.mskSkin.pData, e.mskSkin.lPitch, pMask->pData, pitch, static_cast<uint32_t>(w), h);
  }
  e.mskSkin.rcMask = {0, 0, w, h};
  e.lMaskScale = s;
  return RT31_OK;
}

}  // extern "C"
