// Skin masks from face masks and small-area removal.
#include "fmask_skinmask.h"

#include <string.h>

#include "rt31_colour.h"
#include "rt31_image_check.h"
#include "rt31_types.h"

namespace {

// Learns which colours belong to a face and spreads the face mask over them, counts red, green and
// blue levels in the middle of a rectangle, and erases small isolated regions of a mask. Skin
// learning runs twice: the face mask fills a colour table that widens it, then the widened mask
// teaches skin against background, and both passes only raise the skin mask. Colours enter the
// tables shared among neighbouring bins but are looked up in a single bin. A large face is
// resampled before its RGB levels are counted.
constexpr int32_t kBins = 1024;

uint8_t* At(const ImgMask& m, int32_t x, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch + x; }
bool Usable(const ImgMask* m) { return m && m->pData && m->lWidth > 0 && m->lHeight > 0 && m->lPitch >= m->lWidth; }
// Two bits of Y and four each of U and V give 0 .. 1023: (200, 100, 140) falls in 3 x 256 + 6 x 16
// + 8 = 872.
int32_t Bin(uint32_t c) { return static_cast<int32_t>(((c >> 16 & 0xFF) >> 6) * 256 + ((c >> 8 & 0xFF) >> 4) * 16 + ((c & 0xFF) >> 4)); }

struct Pt {
  int32_t x, y;
};

}  // namespace

extern "C" {

int32_t RT31SkinMaskHistoLen(void) { return kBins; }

// Shares one pixel's weight among up to eight bins whose centres surround the colour and returns
// the largest new value. With weights of 0 or more, a caller that keeps the maximum of the returns
// has the table's peak without a second scan.
int32_t RT31SkinHistoSplat(uint32_t colour, int32_t* h, int32_t weight) {
  if (!h) return 0;
  const int32_t Y = colour >> 16 & 0xFF, U = colour >> 8 & 0xFF, V = colour & 0xFF;
  // The nearest centre at or below each component. Y = 200 gives 64 x 3 - 32 = 160, so the upper
  // centre is 224 and the shares are 24 and 40 of 64.
  const int32_t yl = 64 * ((Y + 32) / 64) - 32, ul = 16 * ((U + 8) / 16) - 8, vl = 16 * ((V + 8) / 16) - 8;
  const int32_t yc[2] = {yl, yl + 64}, uc[2] = {ul, ul + 16}, vc[2] = {vl, vl + 16};
  const int32_t wy[2] = {yl + 64 - Y, Y - yl}, wu[2] = {ul + 16 - U, U - ul}, wv[2] = {vl + 16 - V, V - vl};
  int32_t peak = 0;
  for (int a = 0; a < 2; ++a) {
    // Near the ends of the range one centre lies outside: Y = 20 has centres -32 and 32. The outer
    // one has no bin, so its 12 / 64 is dropped, not moved to the other.
    if (yc[a] < 1 || yc[a] > 255) continue;
    for (int b = 0; b < 2; ++b) {
      if (uc[b] < 1 || uc[b] > 255) continue;
      for (int c = 0; c < 2; ++c) {
        if (vc[c] < 1 || vc[c] > 255) continue;
        const int32_t bin = (yc[a] >> 6) * 256 + (uc[b] >> 4) * 16 + (vc[c] >> 4);
        // The bin widths multiply to 64 x 16 x 16 = 2^14, so the shift turns the product back into
        // a part of weight.
        h[bin] += (weight * wy[a] * wu[b] * wv[c]) >> 14;
        if (h[bin] > peak) peak = h[bin];
      }
    }
  }
  return peak;
}

// Counts are added to hist and then summed up in place, so the caller passes 768 zeroed entries.
// An empty inner half returns 0 and leaves hist alone.
int32_t RT31RectRGBHisto(MMemMgr mem, const RT31_OFFSCREEN* image, const Rect* rect, uint32_t* hist) {
  if (!image || !rect || !hist) return RT31_ERR_PARAM;
  const int32_t readable = rt31::CheckImage(*image);
  if (readable != RT31_OK) return readable;
  // The inner half of the rectangle; wide in 64 bits, as a caller's corners may
  // lie anywhere.
  const int64_t qw = (int64_t{rect->right} - rect->left) / 4, qh = (int64_t{rect->bottom} - rect->top) / 4;
  const int64_t l64 = rect->left + qw, t64 = rect->top + qh, r64 = rect->right - qw, b64 = rect->bottom - qh;
  if (l64 < 0 || t64 < 0 || r64 > image->lWidth || b64 > image->lHeight) return RT31_ERR_PARAM;
  if (r64 <= l64 || b64 <= t64) return 0;
  const int32_t l = static_cast<int32_t>(l64), t = static_cast<int32_t>(t64);
  const int32_t r = static_cast<int32_t>(r64), b = static_cast<int32_t>(b64);
  RT31_OFFSCREEN view = *image;
  int32_t rc = RT31ImgOffset(&view, l, t);
  if (rc != RT31_OK) return rc;
  view.lWidth = r - l;
  view.lHeight = b - t;
  RT31_OFFSCREEN bgr{};
  rc = RT31ImgCreate(mem, &bgr, RT31_FMT_BGR, r - l, b - t);
  if (rc != RT31_OK) return rc;
  rc = RT31ImgFmtTrans(&view, &bgr);
  if (rc == RT31_OK) {
    for (int32_t y = 0; y < bgr.lHeight; ++y) {
      const uint8_t* p = bgr.pData + static_cast<intptr_t>(y) * bgr.lPitch;
      for (int32_t x = 0; x < bgr.lWidth; ++x, p += 3) {
        ++hist[p[2]];
        ++hist[256 + p[1]];
        ++hist[512 + p[0]];
      }
    }
    // Each channel is summed on its own: entry k then holds the pixels with a level of k or less,
    // and the last entry all that were counted.
    for (int32_t c = 0; c < 3; ++c) {
      for (int32_t k = 1; k < 256; ++k) hist[256 * c + k] += hist[256 * c + k - 1];
    }
  }
  RT31ImgRelease(mem, &bgr);
  return rc;
}

int32_t RT31GetTheRGBHisto(MMemMgr mem, const RT31_OFFSCREEN* image, const Rect* rect, uint32_t* hist) {
  if (!image || !rect || !hist) return RT31_ERR_PARAM;
  const int32_t readable = rt31::CheckImage(*image);
  if (readable != RT31_OK) return readable;
  const int64_t w = int64_t{rect->right} - rect->left, h = int64_t{rect->bottom} - rect->top;
  if (w <= 0 || h <= 0) return 0;
  const int32_t cols = static_cast<int32_t>(w <= 128 ? w : 128), rows = static_cast<int32_t>(h <= 128 ? h : 128);
  // Steps are in 1/256 pixel; 2 w is w x 256 / 128. A width of 640 gives 1280, five pixels, and
  // the last sample lies at 127 x 5 = 635, inside the rectangle.
  const int64_t stepX = w <= 128 ? 256 : 2 * w, stepY = h <= 128 ? 256 : 2 * h;
  RT31_OFFSCREEN bgr{};
  int32_t rc = RT31ImgCreate(mem, &bgr, RT31_FMT_BGR, cols, rows);
  if (rc != RT31_OK) return rc;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* d = bgr.pData + static_cast<intptr_t>(r) * bgr.lPitch;
    const int64_t y = rect->top + ((r * stepY) >> 8);
    for (int32_t c = 0; c < cols; ++c, d += 3) {
      const int64_t x = rect->left + ((c * stepX) >> 8);
      // A sample off the frame stays 0 and is counted as black, so the number of samples does not
      // depend on where the face lies.
      uint32_t rgb = 0;
      if (x >= 0 && y >= 0 && x < image->lWidth && y < image->lHeight) {
        RT31YUV2RGB(RT31ImgGetPixel(image, static_cast<int32_t>(x), static_cast<int32_t>(y)), &rgb);
      }
      d[0] = static_cast<uint8_t>(rgb);
      d[1] = static_cast<uint8_t>(rgb >> 8);
      d[2] = static_cast<uint8_t>(rgb >> 16);
    }
  }
  const Rect all{0, 0, cols, rows};
  rc = RT31RectRGBHisto(mem, &bgr, &all, hist);
  RT31ImgRelease(mem, &bgr);
  return rc;
}

// The face mask is both input and work area: once a first peak is found, it is overwritten with
// the widened mask, from which the second pass learns. Mask pixel (x, y) stands for image pixel (x
// sx, y sy). The pointer comparisons allow both masks to share one buffer.
int32_t RT31SkinMaskFromFaceMask(MMemMgr mem, const RT31_OFFSCREEN* image, ImgMask* faceMask,
                                 int32_t* skinHistogramOut, ImgMask* skinMask, int32_t sx, int32_t sy) {
  if (!Usable(faceMask) || !Usable(skinMask) || !image) return RT31_ERR_PARAM;
  if (image->u32Format == RT31_FMT_YUV420VU) return RT31_ERR_FORMAT;
  const int32_t readable = rt31::CheckImage(*image);
  if (readable != RT31_OK) return readable;
  if (faceMask->lWidth != skinMask->lWidth || faceMask->lHeight != skinMask->lHeight || sx < 1 || sy < 1 ||
      static_cast<int64_t>(faceMask->lWidth - 1) * sx >= image->lWidth ||
      static_cast<int64_t>(faceMask->lHeight - 1) * sy >= image->lHeight) {
    return RT31_ERR_PARAM;
  }
  int32_t* S = static_cast<int32_t*>(MMemAlloc(mem, kBins * sizeof(int32_t)));
  int32_t* N = S ? static_cast<int32_t*>(MMemAlloc(mem, kBins * sizeof(int32_t))) : nullptr;
  if (!S || !N) {
    MMemFree(mem, S);
    return -201;
  }
  memset(S, 0, kBins * sizeof(int32_t));
  memset(N, 0, kBins * sizeof(int32_t));
  const int32_t W = faceMask->lWidth, H = faceMask->lHeight;
  if (skinMask->pData != faceMask->pData) RT31MaskCpy(faceMask, skinMask);
  auto colour = [&](int32_t x, int32_t y) { return RT31ImgGetPixel(image, x * sx, y * sy); };
  int32_t peak = 0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t m = *At(*faceMask, x, y);
      if (m > 0) {
        const int32_t p = RT31SkinHistoSplat(colour(x, y), S, m);
        if (p > peak) peak = p;
      }
    }
  }
  if (peak > 0) {
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        // Scaled so that the strongest bin gives 255. With a peak of 200, a bin of 50 gives 63 and
        // is ignored, while one of 60 gives 76 and can raise the mask.
        const int64_t v = static_cast<int64_t>(S[Bin(colour(x, y))]) * 255 / peak;
        uint8_t* o = At(*skinMask, x, y);
        if (v >= 65 && v > *o) *o = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
    if (skinMask->pData != faceMask->pData) RT31MaskCpy(skinMask, faceMask);
    memset(S, 0, kBins * sizeof(int32_t));
    int32_t peakS = 0, peakN = 0;
    int64_t sumS = 0, sumN = 0;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t m = *At(*faceMask, x, y);
        const uint32_t c = colour(x, y);
        const int32_t ps = RT31SkinHistoSplat(c, S, m), pn = RT31SkinHistoSplat(c, N, 255 - m);
        if (ps > peakS) peakS = ps;
        if (pn > peakN) peakN = pn;
        sumS += m;
        sumN += 255 - m;
      }
    }
    if (peakS > 0 && peakN > 0 && (sumS >> 8) > 0 && sumN >= 256) {
      // Evens out unequal areas and peaks, times 256. Shifted sums of 100 and 300 with peaks of
      // 3000 (skin) and 6000 (background) give 1/3 x 2 x 256, cut to 170; a bin with S = 300 and N
      // = 200 then yields 170 x 300 / 200 = 255.
      const float g = static_cast<float>(static_cast<int32_t>(
          (static_cast<float>(sumS >> 8) / static_cast<float>(sumN >> 8)) *
          (static_cast<float>(peakN) / static_cast<float>(peakS)) * 256.0f));
      for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          const int32_t bin = Bin(colour(x, y));
          uint8_t* o = At(*skinMask, x, y);
          // A zero N leaves no ratio to take; such a pixel is raised to at least 180, and a higher
          // value stays.
          if (N[bin] != 0) {
            const int64_t v = static_cast<int64_t>(g * static_cast<float>(S[bin])) / N[bin];
            if (v > *o) *o = static_cast<uint8_t>(v > 255 ? 255 : v);
          } else if (*o < 180) {
            *o = 180;
          }
        }
      }
      skinMask->rcMask = Rect{0, 0, W, H};
      if (skinHistogramOut) memcpy(skinHistogramOut, S, kBins * sizeof(int32_t));
    }
  }
  MMemFree(mem, S);
  MMemFree(mem, N);
  return 0;
}

// Floods four-connected non-zero pixels inside the clipped rcMask and weighs a region by the sum
// of its values, so soft pixels count for less than full ones.
int32_t RT31RemoveSmallAreaMask(MMemMgr mem, ImgMask* mask) {
  if (!Usable(mask)) return RT31_ERR_PARAM;
  Rect rc = mask->rcMask;
  if (rc.left < 0) rc.left = 0;
  if (rc.top < 0) rc.top = 0;
  if (rc.right > mask->lWidth) rc.right = mask->lWidth;
  if (rc.bottom > mask->lHeight) rc.bottom = mask->lHeight;
  if (rc.right <= rc.left || rc.bottom <= rc.top) return 0;
  const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
  const int32_t sp = (w + 3) & ~3;
  uint8_t* state = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(sp * h)));
  Pt* stack = state ? static_cast<Pt*>(MMemAlloc(mem, static_cast<uint32_t>(static_cast<int64_t>(w) * h * sizeof(Pt)))) : nullptr;
  if (!state || !stack) {
    MMemFree(mem, state);
    return -201;
  }
  memset(state, 0, static_cast<size_t>(sp * h));
  const int64_t cap = static_cast<int64_t>(w) * h;
  auto M = [&](int32_t x, int32_t y) { return At(*mask, rc.left + x, rc.top + y); };
  auto St = [&](int32_t x, int32_t y) { return &state[y * sp + x]; };
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (*M(x, y) == 0 || *St(x, y) != 0) continue;
      int64_t sum = 0, n = 0;
      int32_t bx0 = x, by0 = y, bx1 = x, by1 = y;
      stack[n++] = Pt{x, y};
      while (n > 0) {
        const Pt p = stack[--n];
        // A pixel can be pushed by several neighbours before it is popped; this second look keeps
        // its value from entering sum twice.
        if (*M(p.x, p.y) == 0 || *St(p.x, p.y) != 0) continue;
        sum += *M(p.x, p.y);
        if (p.x < bx0) bx0 = p.x;
        if (p.x > bx1) bx1 = p.x;
        if (p.y < by0) by0 = p.y;
        if (p.y > by1) by1 = p.y;
        *St(p.x, p.y) = 255;
        const Pt next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
        for (const Pt& q : next) {
          if (n >= cap - 2) break;
          if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
          if (*M(q.x, q.y) != 0 && *St(q.x, q.y) == 0) stack[n++] = q;
        }
      }
      for (int32_t yy = by0; yy <= by1; ++yy) {
        for (int32_t xx = bx0; xx <= bx1; ++xx) {
          // State 255 marks only the region just flooded, since earlier ones were turned to 128,
          // so a neighbour whose box overlaps this one is not erased with it.
          if (*St(xx, yy) == 255 && sum < 2040) *M(xx, yy) = 0;
          *St(xx, yy) = 128;
        }
      }
    }
  }
  MMemFree(mem, stack);
  MMemFree(mem, state);
  return 0;
}

}  // extern "C"
