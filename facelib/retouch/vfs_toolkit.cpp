#include "vfs_toolkit.h"

#include "rt31_mask_region.h"
#include "vfs_blemish_ops.h"
#include "vfs_blobs.h"

namespace {

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Abs(int32_t a) { return a < 0 ? -a : a; }

uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }

// The mask's rectangle kept inside the mask (right and bottom exclusive).
Rect Clipped(const ImgMask& m) {
  const Rect& r = m.rcMask;
  return {Max(r.left, 0), Max(r.top, 0), Min(r.right, m.lWidth), Min(r.bottom, m.lHeight)};
}

// Same sampling as the shine spot helpers: the luma plane holds s x s luma samples per mask pixel.
int32_t LumaAt(const ImgMask& luma, int32_t s, int32_t x, int32_t y) { return *At(luma, x * s, y * s); }
int32_t LumaScale(const ImgMask& luma, const ImgMask& mask) { return mask.lWidth > 0 ? luma.lWidth / mask.lWidth : 1; }

// One eye: the box of its four points, widened by the margin on 4-pixel steps and kept in the face.
Rect EyeBox(const Rect& f, const Point* p, int32_t m) {
  int32_t x0 = f.right, y0 = f.bottom, x1 = f.left, y1 = f.top;
  for (int32_t i = 0; i < 4; ++i) x0 = Min(x0, p[i].x), y0 = Min(y0, p[i].y), x1 = Max(x1, p[i].x), y1 = Max(y1, p[i].y);
  return {Max((x0 & ~3) - m, f.left), Max((y0 & ~3) - m, f.top), Min(((x1 + 3) & ~3) + m, f.right),
          Min(((y1 + 3) & ~3) + m, f.bottom)};
}

}  // namespace

extern "C" {

void RT31SetRtEyeByOutline(const Rect* f, const Point* pts, Rect* e1, Rect* e2) {
  if (!f || !pts || !e1 || !e2) return;
  const int32_t side = Min(f->right - f->left, f->bottom - f->top);
  const int32_t m = Min(32, (side / 32 + 3) & ~3);
  *e1 = EyeBox(*f, pts, m);
  *e2 = EyeBox(*f, pts + 4, m);
}

int32_t RT31VertProject(MMemMgr mem, uint8_t* mask, int32_t pitch, int32_t w, int32_t h) {
  if (!mask || w < 1 || h < 1) return RT31_OK;
  auto* count = static_cast<int32_t*>(MMemAlloc(mem, 8u * static_cast<uint32_t>(w)));
  if (!count) return RT31_ERR_NO_MEMORY;
  int32_t* smooth = count + w;
  for (int32_t x = 0; x < w; ++x) count[x] = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) count[x] += mask[static_cast<intptr_t>(y) * pitch + x] == 255;
  // [1, 2, 1] / 4 rounded, the end columns kept, as the toolkit's Gaussian smoothing does.
  int32_t top = 0;
  for (int32_t x = 0; x < w; ++x) {
    smooth[x] = x == 0 || x == w - 1 ? count[x] : (count[x - 1] + 2 * count[x] + count[x + 1] + 2) / 4;
    top = Max(top, smooth[x]);
  }
  // A cut is a local minimum (not above either neighbour) at most a quarter of the
  // highest column, or empty: the largest count is more than 4 times its count.
  auto cut = [&](int32_t x) {
    const int32_t v = smooth[x];
    const bool minimum = (x == 0 || v <= smooth[x - 1]) && (x == w - 1 || v <= smooth[x + 1]);
    return minimum && (v == 0 || top > 4 * v);
  };
  const int32_t q = w / 4;
  int32_t left = 0, right = w - 1;
  for (int32_t x = 0; x < q; ++x)
    if (cut(x)) left = x;
  for (int32_t x = w - 1; x >= w - q; --x)
    if (cut(x)) right = x;
  MMemFree(mem, count);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = mask + static_cast<intptr_t>(y) * pitch;
    for (int32_t x = 0; x < left; ++x) row[x] = 0;
    for (int32_t x = right + 1; x < w; ++x) row[x] = 0;
  }
  return RT31_OK;
}

int32_t RT31AdjustValidRect(MMemMgr mem, Rect* out, const Rect* face, const ImgMask* fm, ImgMask* work, int32_t W,
                            int32_t H, int32_t minSize) {
  if (!out || !face || !fm || !fm->pData || !work || !work->pData) return RT31_ERR_PARAM;
  // The mask scale and the window at that scale, as the blemish map takes them.
  const int32_t s = Max(W / Max(fm->lWidth, 1), 1);
  Rect win;
  RT31ExtendFaceRect(&win, face, W, H, s);
  const int32_t tw = (win.right - win.left) / s, th = (win.bottom - win.top) / s;
  if (tw > work->lWidth || th > work->lHeight) return RT31_ERR_PARAM;
  const Rect none = {0, 0, 0, 0};
  if (tw < 1 || th < 1) {
    *out = work->rcMask = none;
    return RT31_OK;
  }
  const int32_t cap = tw * th + 8;  // the largest region fits
  auto* list = static_cast<int32_t*>(MMemAlloc(mem, 8u * static_cast<uint32_t>(cap)));
  if (!list) return RT31_ERR_NO_MEMORY;
  uint8_t* p = work->pData;
  const int32_t pitch = work->lPitch;
  for (int32_t y = 0; y < th; ++y) {
    uint8_t* row = p + static_cast<intptr_t>(y) * pitch;
    for (int32_t x = 0; x < tw; ++x) {
      const int32_t mx = win.left / s + x, my = win.top / s + y;
      const bool in = mx < fm->lWidth && my < fm->lHeight;
      row[x] = in && fm->pData[static_cast<intptr_t>(my) * fm->lPitch + mx] > 50 ? 255 : 0;
    }
    // The background reached from either end of the row is not a hole.
    for (int32_t x = 0; x < tw && row[x] == 0; ++x) row[x] = 1;
    for (int32_t x = tw - 1; x >= 0 && row[x] == 0; --x) row[x] = 1;
  }
  // Small holes become 255; the holes kept take 1 (a fill of 0 would have every kept hole
  // grown again from each of its pixels).
  RT31FilterBlob4Con(p, pitch, tw, th, list, cap, minSize, 0, 1);
  MMemFree(mem, list);
  Rect b;
  RT31ExtractValidRC(p, pitch, tw, th, &b, 255);
  if (b.right < b.left) {
    *out = work->rcMask = none;
    return RT31_OK;
  }
  // Back to image pixels, widened to multiples of 4 as the face window is, kept in the face.
  const Rect r = {Max((win.left + b.left * s) & ~3, face->left), Max((win.top + b.top * s) & ~3, face->top),
                  Min((win.left + (b.right + 1) * s + 3) & ~3, face->right),
                  Min((win.top + (b.bottom + 1) * s + 3) & ~3, face->bottom)};
  *out = work->rcMask = r;
  return RT31_OK;
}

int32_t RT31IsReflectAreaByLumin(const ImgMask* m, uint8_t label, const ImgMask* luma) {
  const Rect r = Clipped(*m);
  const int32_t s = LumaScale(*luma, *m);
  int64_t spotSum = 0, spotN = 0, edgeN = 0, lapSum = 0, outSum = 0, outN = 0;
  bool inner = false;
  for (int32_t y = r.top + 1; y < r.bottom - 1; ++y) {
    for (int32_t x = r.left + 1; x < r.right - 1; ++x) {
      if (*At(*m, x, y) != label) continue;
      const int32_t Y = LumaAt(*luma, s, x, y);
      spotSum += Y, ++spotN;
      const int32_t nb[4][2] = {{x, y - 1}, {x - 1, y}, {x + 1, y}, {x, y + 1}};
      int32_t around = 0;
      bool edge = false;
      for (const auto& q : nb) {
        const int32_t v = LumaAt(*luma, s, q[0], q[1]);
        around += v;
        // Every contact with a pixel outside the spot counts once.
        if (*At(*m, q[0], q[1]) != label) edge = true, outSum += v, ++outN;
      }
      if (!edge) {
        inner = true;
        continue;
      }
      ++edgeN;
      lapSum += Abs(4 * Y - around);
    }
  }
  if (!inner) return 1;
  if (lapSum >= 32 * edgeN) return 0;
  // mean outside < mean spot - 6, without divisions.
  return outSum * spotN < (spotSum - 6 * spotN) * outN ? 1 : 0;
}

int32_t RT31ShinkMask(MMemMgr mem, ImgMask* m, uint8_t label, uint8_t newLabel) {
  const Rect r = Clipped(*m);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  if (w < 3 || h < 3) return RT31_OK;
  // The neighbours are judged on the values before the shrink.
  auto* copy = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(w) * static_cast<uint32_t>(h)));
  if (!copy) return RT31_ERR_NO_MEMORY;
  for (int32_t y = 0; y < h; ++y) MMemCpy(copy + y * w, At(*m, r.left, r.top + y), static_cast<uint32_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* c = copy + y * w + x;
      if (*c != label) continue;
      const bool ring = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      if (ring || c[-1] != label || c[1] != label || c[-w] != label || c[w] != label)
        *At(*m, r.left + x, r.top + y) = newLabel;
    }
  }
  MMemFree(mem, copy);
  m->rcMask = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  return RT31_OK;
}

int32_t RT31FillBrightHole(MMemMgr mem, ImgMask* m, const ImgMask* luma, uint8_t newLabel, int32_t thr) {
  const Rect r = Clipped(*m);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  if (w < 1 || h < 1) return RT31_OK;
  const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const uint64_t most = RT31_LABEL_MAX_ENTRIES;
  const int32_t entries = static_cast<int32_t>(n < most ? n : most);
  const uint64_t bytes = 2 * n + sizeof(MaskColorEntry) * static_cast<uint64_t>(entries);
  if (bytes > 0xFFFFFFFFu) return RT31_ERR_NO_MEMORY;
  auto* labels = static_cast<int16_t*>(MMemAlloc(mem, static_cast<uint32_t>(bytes)));
  if (!labels) return RT31_ERR_NO_MEMORY;
  auto* table = reinterpret_cast<MaskColorEntry*>(labels + n);
  // The areas of value 0, labelled as the module labels its masks (no match function, value 0);
  // an area whose link lacks the border bit is enclosed by the rectangle's other values.
  RT31MaskColor(At(*m, r.left, r.top), w, h, m->lPitch, nullptr, 0, labels, table, entries);
  const int32_t s = LumaScale(*luma, *m);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t l = labels[y * w + x];
      if (l <= 0 || static_cast<uint16_t>(table[l - 1].link) > 16383) continue;
      uint8_t* v = At(*m, r.left + x, r.top + y);
      if (LumaAt(*luma, s, r.left + x, r.top + y) > thr && (*v == 0 || *v >= 64)) *v = newLabel;
    }
  }
  MMemFree(mem, labels);
  return RT31_OK;
}

}  // extern "C"
