// Mask thresholds and unions, areas and bounds, rectangle moves, block exchange
// with 4:2:0 frames and face-record preparation.
#include "vmsk_maskops.h"

#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_math.h"

namespace {

// Widening y before the multiply keeps the offset from overflowing 32 bits on 64-bit targets.
inline uint8_t* MaskRow(const ImgMask& m, int32_t y) {
  return m.pData + static_cast<intptr_t>(y) * m.lPitch;
}

// Gate for the ImgMask operations below: with the pitch at least the width, a loop over lWidth
// stays inside its row. Zero sizes pass, and the loops then do nothing.
bool MaskUsable(const ImgMask* m) {
  return m && m->pData && m->lWidth >= 0 && m->lHeight >= 0 && m->lPitch >= m->lWidth;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Roll of the line between two points or midpoints in whole degrees, counterclockwise although
// image y points down. From e1 (10, 20) to e2 (30, 10), dx is 20 and dy is 10, so the result is
// about 26.
int32_t RollAngle(const Point* p, int32_t n, int32_t fallback) {
  Point e1, e2;
  if (n == 4) {
    e1 = p[0];
    e2 = p[1];
  } else if (n == 16) {
    e1 = Point{(p[0].x + p[3].x) / 2, (p[0].y + p[3].y) / 2};
    e2 = Point{(p[4].x + p[7].x) / 2, (p[4].y + p[7].y) / 2};
  } else if (n == 95) {
    e1 = Point{(p[39].x + p[45].x) / 2, (p[39].y + p[45].y) / 2};
    e2 = Point{(p[51].x + p[57].x) / 2, (p[51].y + p[57].y) / 2};
  } else {
    return fallback;  // other list lengths keep the face's angle
  }
  const int32_t dx = e2.x - e1.x, dy = e1.y - e2.y;
  // A vertical line has no finite slope, so it is settled before the division. Coincident points
  // also end here and give 270.
  if (dx == 0) return dy >= 1 ? 90 : 270;
  if (dy == 0) return dx >= 1 ? 0 : 180;
  const float a = FATAN(static_cast<float>(dy) / static_cast<float>(dx));
  const int32_t d = static_cast<int32_t>(a * 180.0f / 3.1415927f);
  // The slope alone cannot tell opposite directions apart. A leftward line is turned by 180; a
  // rightward one pointing down has a negative angle and is lifted by 360, for example from -26 to
  // 334.
  if (dx < 0) return d + 180;
  if (dy < 0) return d + 360;
  return d;
}

}  // namespace

extern "C" {

int32_t vfvideomskd_Thres_Msk(ImgMask* msk, int32_t threshold) {
  if (!MaskUsable(msk)) return VMSK_ERR_NULL;
  for (int32_t y = 0; y < msk->lHeight; ++y) {
    uint8_t* row = MaskRow(*msk, y);
    // A pixel equal to the threshold becomes 0: with 127, a 127 turns to 0 and a 128 to 255. Row
    // padding is left as it was.
    for (int32_t x = 0; x < msk->lWidth; ++x) row[x] = row[x] <= threshold ? 0 : 255;
  }
  return VMSK_OK;
}

int32_t vfvideomskd_UnionMask(const ImgMask* src, ImgMask* dst) {
  if (!MaskUsable(src) || !MaskUsable(dst)) return VMSK_ERR_NULL;
  // Sizes must agree before anything is written, so a refused call leaves dst unchanged.
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight) return VMSK_ERR_BAD_VALUE;
  for (int32_t y = 0; y < src->lHeight; ++y) {
    const uint8_t* s = MaskRow(*src, y);
    uint8_t* d = MaskRow(*dst, y);
    for (int32_t x = 0; x < src->lWidth; ++x) {
      if (s[x] != 0 && s[x] > d[x]) d[x] = s[x];
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_GetMskArear(const MyImg* img, int32_t value) {
  if (!vmsk::IsByteImage(img)) return 0;
  int32_t n = 0;
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* row = vmsk::Row(*img, y);
    for (int32_t x = 0; x < img->width; ++x) n += row[x] == value;
  }
  return n;
}

int32_t vfvideomskd_MskBound(const ImgMask* msk, int32_t value, Rect* rect) {
  if (!MaskUsable(msk) || !rect) return VMSK_ERR_NULL;
  // Because the rectangle starts inverted, the first match sets all four edges, and a right edge
  // still at -1 means nothing matched. Matches at (3, 2) and (5, 7) give (3, 2, 5, 7).
  Rect r{msk->lWidth, msk->lHeight, -1, -1};
  for (int32_t y = 0; y < msk->lHeight; ++y) {
    const uint8_t* row = MaskRow(*msk, y);
    for (int32_t x = 0; x < msk->lWidth; ++x) {
      if (row[x] != value) continue;
      if (x < r.left) r.left = x;
      if (x > r.right) r.right = x;
      if (y < r.top) r.top = y;
      // Rows are visited top down, so the latest match is the lowest.
      r.bottom = y;
    }
  }
  *rect = r.right < 0 ? Rect{0, 0, 0, 0} : r;
  return VMSK_OK;
}

MyImg* vfvideomskd_MskAbstract(MMemMgr hMem, const MyImg* a, const MyImg* b) {
  if (!vmsk::IsByteImage(a) || !vmsk::IsByteImage(b) || !vmsk::SameSize(*a, *b)) return nullptr;
  // The caller owns the returned copy; a and b are not modified.
  MyImg* out = vfvideomskd_CopyImg(hMem, a);
  if (!out) return nullptr;
  for (int32_t y = 0; y < a->height; ++y) {
    const uint8_t* pb = vmsk::Row(*b, y);
    uint8_t* po = vmsk::Row(*out, y);
    for (int32_t x = 0; x < a->width; ++x) {
      if (po[x] == 255 && pb[x] == 255) po[x] = 0;
    }
  }
  return out;
}

// Maps a rectangle into a grid with origin (x0, y0) and step scale, truncating toward zero. With
// x0 10, scale 4 and width 64, left 50 gives 10 and right 300 gives 72, cut to 64. in and out may
// be the same record, since all four edges are computed before the first write.
int32_t vfvideomskd_TransformRect(const Rect* in, Rect* out, int32_t width, int32_t height,
                                  int32_t x0, int32_t y0, int32_t scale) {
  if (!in || !out || scale <= 0) return VMSK_ERR_NULL;
  const int64_t l = (static_cast<int64_t>(in->left) - x0) / scale;
  const int64_t t = (static_cast<int64_t>(in->top) - y0) / scale;
  const int64_t r = (static_cast<int64_t>(in->right) - x0) / scale;
  const int64_t b = (static_cast<int64_t>(in->bottom) - y0) / scale;
  auto clamp = [](int64_t v, int64_t hi) { return static_cast<int32_t>(v < 0 ? 0 : (v > hi ? hi : v)); };
  // Left and top stop at the last pixel, while right and bottom may reach the size itself.
  out->left = clamp(l, width - 1);
  out->top = clamp(t, height - 1);
  out->right = clamp(r, width);
  out->bottom = clamp(b, height);
  return VMSK_OK;
}

int32_t vfvideomskd_UpdateBlock(InteriorImg* img, ImgBlock* block, int32_t channel, int32_t toBlock) {
  if (!img || !block) return VMSK_ERR_NULL;
  // Other formats return success with nothing copied.
  if (img->u32PixelFormat != VMSK_NV21 && img->u32PixelFormat != VMSK_NV12) return VMSK_OK;
  if (channel > 2) return VMSK_ERR_BAD_VALUE;
  if (channel < 0) return VMSK_OK;
  const Rect& r = block->rect;
  // Chroma rectangles are counted in chroma samples, so their limits are half the frame size,
  // rounded down.
  const int32_t W = channel == 0 ? img->i32Width : img->i32Width / 2;
  const int32_t H = channel == 0 ? img->i32Height : img->i32Height / 2;
  if (block->width != r.right - r.left || block->height != r.bottom - r.top || r.left < 0 ||
      r.left >= W || r.top < 0 || r.top >= H || r.right < 0 || r.right > W || r.bottom < 0 ||
      r.bottom > H) {
    return VMSK_ERR_EMPTY_REGION;
  }
  if (block->height < 1) return VMSK_OK;
  const int p = channel == 0 ? 0 : 1;
  if (!block->data || !img->ppu8Plane[p] || block->pitch < block->width) return VMSK_ERR_NULL;
  for (int32_t y = 0; y < block->height; ++y) {
    uint8_t* b = block->data + static_cast<intptr_t>(y) * block->pitch;
    uint8_t* f = img->ppu8Plane[p] + static_cast<intptr_t>(r.top + y) * img->pi32Pitch[p];
    const int32_t step = channel == 0 ? 1 : 2;
    // Plane 1 interleaves two channels: with r.left 5, channel 2 starts at byte 11 and continues
    // at 13.
    f += channel == 0 ? r.left : 2 * r.left + (channel - 1);
    for (int32_t x = 0; x < block->width; ++x) {
      if (toBlock) {
        b[x] = f[x * step];
      } else {
        f[x * step] = b[x];
      }
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_BlockZoomOut_Simple(const ImgBlock* src, ImgBlock* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (src->width <= 0 || src->height <= 0 || dst->width <= 0 || dst->height <= 0 ||
      src->width / dst->width != src->height / dst->height) {
    return VMSK_ERR_BAD_VALUE;
  }
  if (!src->data || !dst->data) return VMSK_ERR_NULL;
  // Steps carry 8 fraction bits, and adding 128 rounds to the nearest source pixel. Enlarging 2
  // pixels to 4 gives step 128, so j = 3 reaches column 2, which the clamp brings back to 1.
  const int64_t sx = (static_cast<int64_t>(src->width) << 8) / dst->width;
  const int64_t sy = (static_cast<int64_t>(src->height) << 8) / dst->height;
  for (int32_t k = 0; k < dst->height; ++k) {
    int64_t r = (128 + k * sy) >> 8;
    if (r > src->height - 1) r = src->height - 1;
    const uint8_t* s = src->data + r * src->pitch;
    uint8_t* d = dst->data + static_cast<intptr_t>(k) * dst->pitch;
    for (int32_t j = 0; j < dst->width; ++j) {
      int64_t c = (128 + j * sx) >> 8;
      if (c > src->width - 1) c = src->width - 1;
      d[j] = s[c];
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_FaceinfoAdjust(FaceInfo* info, int32_t width, int32_t height) {
  if (!info) return VMSK_ERR_NULL;
  if (info->lFaceNumber < 1 || !info->prtFace) return VMSK_OK;
  for (int32_t i = 0; i < info->lFaceNumber; ++i) {
    Rect& f = info->prtFace[i];
    f.left = Clamp(f.left, 0, width - 1);
    f.right = Clamp(f.right, 0, width - 1);
    f.top = Clamp(f.top, 0, height - 1);
    f.bottom = Clamp(f.bottom, 0, height - 1);
    if (!info->psFeature || !info->psFeature[i].pptPoint) continue;
    FeaturePts& list = info->psFeature[i];
    for (int32_t k = 0; k < list.lPtsNum; ++k) {
      list.pptPoint[k].x = Clamp(list.pptPoint[k].x, 0, width - 1);
      list.pptPoint[k].y = Clamp(list.pptPoint[k].y, 0, height - 1);
    }
    // The angle is taken from the clamped points; a face without a point list has already been
    // skipped and keeps its stored angle.
    if (info->plAngle) {
      info->plAngle[i] = RollAngle(list.pptPoint, list.lPtsNum, info->plAngle[i]);
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_FaceinfoResize(MMemMgr hMem, float sx, float sy, const FaceInfo* src,
                                   FaceInfo* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (!(sx > 0.0f) || !(sy > 0.0f)) return VMSK_ERR_BAD_VALUE;
  // dst is wiped without freeing, so buffers it held must be released beforehand. After a later
  // failure, the buffers made so far stay attached to dst for the caller to release.
  MMemSet(dst, 0, sizeof(FaceInfo));
  const int32_t n = src->lFaceNumber;
  dst->lFaceNumber = n;
  if (n < 1) return VMSK_OK;
  if (!src->prtFace) return VMSK_ERR_NO_RECT;
  if (n > 0x7FFFFFF) return VMSK_ERR_BAD_VALUE;
  // The factors hold 1/scale with 10 fraction bits, and both steps round down: scale 3 gives 341,
  // so 300 becomes 102300 >> 10 = 99. A scale above 1024 gives factor 0.
  const int64_t kx = static_cast<int64_t>(1024 / sx), ky = static_cast<int64_t>(1024 / sy);
  auto X = [&](int32_t v) { return static_cast<int32_t>((v * kx) >> 10); };
  auto Y = [&](int32_t v) { return static_cast<int32_t>((v * ky) >> 10); };
  dst->prtFace = static_cast<Rect*>(MMemAlloc(hMem, static_cast<uint32_t>(sizeof(Rect) * n)));
  if (!dst->prtFace) return VMSK_ERR_NO_MEMORY;
  for (int32_t i = 0; i < n; ++i) {
    const Rect& r = src->prtFace[i];
    dst->prtFace[i] = Rect{X(r.left), Y(r.top), X(r.right), Y(r.bottom)};
  }
  dst->plAngle = static_cast<int32_t*>(MMemAlloc(hMem, static_cast<uint32_t>(sizeof(int32_t) * n)));
  if (!dst->plAngle) return VMSK_ERR_NO_MEMORY;
  for (int32_t i = 0; i < n; ++i) dst->plAngle[i] = src->plAngle ? src->plAngle[i] : 0;
  if (!src->psFeature) return VMSK_OK;
  dst->psFeature =
      static_cast<FeaturePts*>(MMemAlloc(hMem, static_cast<uint32_t>(sizeof(FeaturePts) * n)));
  if (!dst->psFeature) return VMSK_ERR_NO_MEMORY;
  // Faces skipped below must end with a null list and count 0, and so must those not reached when
  // a later allocation fails.
  MMemSet(dst->psFeature, 0, static_cast<uint32_t>(sizeof(FeaturePts) * n));
  for (int32_t i = 0; i < n; ++i) {
    const FeaturePts& s = src->psFeature[i];
    if (s.lPtsNum < 1 || !s.pptPoint) continue;
    if (s.lPtsNum > 0x7FFFFFF) return VMSK_ERR_BAD_VALUE;
    Point* pts = static_cast<Point*>(MMemAlloc(hMem, static_cast<uint32_t>(sizeof(Point) * s.lPtsNum)));
    if (!pts) return VMSK_ERR_NO_MEMORY;
    dst->psFeature[i].pptPoint = pts;
    dst->psFeature[i].lPtsNum = s.lPtsNum;
    for (int32_t k = 0; k < s.lPtsNum; ++k) pts[k] = Point{X(s.pptPoint[k].x), Y(s.pptPoint[k].y)};
  }
  return VMSK_OK;
}

}  // extern "C"
