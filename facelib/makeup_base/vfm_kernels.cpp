// Tint kernels of the colour-by-mask blend, one per common YUV layout: an optional
// statistics pass (weighted mean luma) and a paint pass in Q8 weights. Also the
// masked box smoothing of YUYV frames and the 16.16 three-point mask warp.
#include "vfm_kernels.h"

#include <cmath>
#include <cstdlib>

#include "vfm_image.h"
#include "vfm_mask.h"
#include "vfm_matrix.h"
#include "vfm_yuv7.h"

using namespace vfm;

namespace {

// Weight and weighted luma over mask values above 1. Packed layouts count the second
// pixel of a pair only when the first counted.
int64_t statistics(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch, int32_t width,
                   int32_t height, bool packed, int64_t* sum) {
  // Both totals are 64-bit: one pixel can add 255 * 255 = 65025 to the luma sum, so 32 signed bits
  // could overflow after about 33000 pixels.
  int64_t weight = 0, s = 0;
  const int32_t step = packed ? 2 : 1;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* m = mask + static_cast<intptr_t>(y) * maskPitch;
    const uint8_t* l = luma + static_cast<intptr_t>(y) * pitch;
    if (!packed) {
      for (int32_t x = 0; x < width; ++x) {
        // Values 0 and 1 carry no statistical weight. The paint passes have no such threshold: a
        // mask value of 1 at intensity 256 still gives a weight of 1 there.
        if (m[x] <= 1) continue;
        weight += m[x];
        s += static_cast<int64_t>(m[x]) * l[x];
      }
      continue;
    }
    // Pairs are counted from the region's left edge, not from the frame's. For the mask 0 3 5 0 1
    // 7 9 only the 5 and the 9 count, because 3 and 7 follow a first pixel of 1 or less.
    for (int32_t x = 0; x < width; x += 2) {
      if (m[x] <= 1) continue;
      weight += m[x];
      s += static_cast<int64_t>(m[x]) * l[step * x];
      // With an odd width the last column has no partner; the bound check comes first so that the
      // mask is not read past the region.
      if (x + 1 < width && m[x + 1] > 1) {
        weight += m[x + 1];
        s += static_cast<int64_t>(m[x + 1]) * l[step * (x + 1)];
      }
    }
  }
  *sum = s;
  return weight;
}

// The parameters of one paint pass. The intensity must already be adapted to the mean luma, since
// mode bit 0 is not looked at here; meanY matters only when bit 2 is set.
struct Tint {
  int32_t cy, cu, cv, mode, intensity, meanY;

  // Blend weight of a pixel, 0 when it is left alone.
  int32_t alpha(int32_t m, int32_t y) const {
    // Mask 128 at intensity 200 gives 128 * 200 / 256 = 100.
    int32_t a = m * intensity / 256;
    // Weighting by luma tints dark pixels less: at luma 64 a weight of 100 falls to 64 * 100 / 256
    // = 25.
    if (mode & 2) a = y * a / 256;
    // A zero or negative weight leaves the pixel alone. The cap at 256 keeps 256 - alpha from
    // going negative in the blends below, which an intensity above 256 could otherwise cause.
    if (a <= 0) return 0;
    return a > 256 ? 256 : a;
  }
  uint8_t luma(int32_t y, int32_t alpha) const {
    // Shift mode moves the luma by the distance from mean to target, so the contrast within the
    // region survives. With y 100, target 150, mean 120 and alpha 128 the result is (25600 + 30 *
    // 128 + 128) / 256 = 115.
    if (mode & 4) {
      const int32_t v = 256 * y + (cy - meanY) * alpha;
      return static_cast<uint8_t>(clamp255(v >= 0 ? (v + 128) / 256 : 0));
    }
    // A plain Q8 mix, with 128 added to round: y 100 towards 200 at alpha 64 gives (12800 + 128 +
    // 19200) >> 8 = 125.
    return static_cast<uint8_t>(clamp255((cy * alpha + 128 + y * (256 - alpha)) >> 8));
  }
  static uint8_t chroma(int32_t c, int32_t target, int32_t alpha) {
    return static_cast<uint8_t>(clamp255((target * alpha + 128 + c * (256 - alpha)) >> 8));
  }
};

// Splits the packed colour from the top byte down: 0x3366CC becomes Y 51, U 102, V 204.
Tint makeTint(uint32_t colour, int32_t mode, int32_t intensity, int32_t meanY) {
  return Tint{static_cast<int32_t>((colour >> 16) & 0xFF), static_cast<int32_t>((colour >> 8) & 0xFF),
              static_cast<int32_t>(colour & 0xFF), mode, intensity, meanY};
}

// Packed paint: luma at every second byte from `luma`; `firstOdd` tells whether the
// first pixel is the second of its pair. Both pixels blend the shared chroma in turn.
void paintPacked(const uint8_t* mask, int32_t maskPitch, uint8_t* luma, int32_t pitch, int32_t width, int32_t height,
                 const Tint& t, bool vFirst, bool firstOdd) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* m = mask + static_cast<intptr_t>(y) * maskPitch;
    uint8_t* row = luma + static_cast<intptr_t>(y) * pitch;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* py = row + 2 * x;
      // The weight is taken from the luma before the pixel is painted; in the luma-weighted mode,
      // computing it after the write would give another value.
      const int32_t a = t.alpha(m[x], *py);
      if (a == 0) continue;
      // An odd pixel's luma sits at byte 2 of its four-byte group and an even one's at byte 0.
      // Hence an odd first pixel reaches one byte to the left of the region, and a wrong phase
      // would hit the neighbouring group's chroma.
      const bool odd = ((x + (firstOdd ? 1 : 0)) & 1) != 0;
      uint8_t* c1 = odd ? py - 1 : py + 1;  // byte 1 of the group
      uint8_t* c3 = odd ? py + 1 : py + 3;  // byte 3 of the group
      // When both pixels of a pair have weight, the second blends the first one's result: chroma 0
      // towards 200 at alpha 128 twice goes to 100, then to 150.
      uint8_t* pu = vFirst ? c3 : c1;
      uint8_t* pv = vFirst ? c1 : c3;
      *py = t.luma(*py, a);
      *pu = Tint::chroma(*pu, t.cu, a);
      *pv = Tint::chroma(*pv, t.cv, a);
    }
  }
}

// Planar and semi-planar paint from an even (left, top): chroma at odd columns, and
// for 4:2:0 only on odd rows.
void paintPlanar(const uint8_t* mask, int32_t maskPitch, InteriorImg* img, Yuv7 kind, int32_t top, int32_t left,
                 int32_t width, int32_t height, const Tint& t) {
  for (int32_t r = 0; r < height; ++r) {
    const int32_t y = top + r;
    const uint8_t* m = mask + static_cast<intptr_t>(r) * maskPitch;
    // Parity is taken from frame coordinates, not from the region's own row count, so an odd top
    // would still select the right chroma rows.
    const bool chromaRow = !is420(kind) || (y & 1) != 0;
    for (int32_t c = 0; c < width; ++c) {
      const int32_t x = left + c;
      const YuvPlaces p = yuvPlaces(img, kind, x, y);
      // Each pixel's weight comes from its own mask value and luma. Chroma therefore follows the
      // odd pixel alone: if that one has weight 0 its chroma stays, even where the even neighbour
      // was tinted.
      const int32_t a = t.alpha(m[c], *p.y);
      if (a == 0) continue;
      *p.y = t.luma(*p.y, a);
      if (!chromaRow || (x & 1) == 0) continue;
      *p.u = Tint::chroma(*p.u, t.cu, a);
      *p.v = Tint::chroma(*p.v, t.cv, a);
    }
  }
}

void colourByMask(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity, int32_t mode,
                  Yuv7 kind) {
  // A frame of another layout is left untouched without any report, because the entry points
  // return nothing.
  if (intensity == 0 || img == nullptr || mask == nullptr || yuv7Of(img->u32PixelFormat) != kind) return;
  const Rect rc = mask->rcMask;
  const bool packed = isPacked(kind);
  int32_t left = rc.left < 0 ? 0 : rc.left, top = rc.top < 0 ? 0 : rc.top;
  int32_t right = rc.right < img->i32Width ? rc.right : img->i32Width;
  const int32_t bottom = rc.bottom < img->i32Height ? rc.bottom : img->i32Height;
  if (packed) {
    // A packed frame of odd width has no pair for its last column.
    const int32_t evenWidth = img->i32Width & ~1;
    if (right > evenWidth) right = evenWidth;
  } else {
    // Rounding up drops the first column or row at an odd edge: a mask starting at 3 is painted
    // from 4, and column 3 keeps its luma as well.
    left = (left + 1) & ~1;
    top = (top + 1) & ~1;
  }
  const int32_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return;
  // The offset is measured from the unclipped rectangle, so mask and frame stay aligned: with
  // rc.left = -1 and left = 0, reading starts at mask column 1.
  const uint8_t* m = mask->pData + static_cast<intptr_t>(top - rc.top) * mask->lPitch + (left - rc.left);
  uint8_t* luma = packed ? planeRow(img, 0, top) + 2 * left : planeRow(img, 0, top) + left;
  const int32_t lumaPitch = img->pi32Pitch[0];
  const int32_t cy = static_cast<int32_t>((colour >> 16) & 0xFF);
  int32_t meanY = 0;
  // Bits 0 and 2 are the ones that need the mean luma; with neither set the statistics pass is
  // skipped and meanY stays 0.
  if (mode & 5) {
    int64_t sum = 0;
    const int64_t weight = statistics(m, mask->lPitch, luma, lumaPitch, w, h, packed, &sum);
    // Without any counted weight there is no mean, so nothing is painted in these modes, although
    // the other modes would still paint mask values of 1.
    if (weight == 0) return;
    // Rounds to nearest: sum 204 over weight 14 gives (204 + 7) / 14 = 15.
    meanY = static_cast<int32_t>((sum + weight / 2) / weight);
  }
  // Strengthens the tint on bright regions and weakens it as mean and target move apart. With mean
  // 128 and intensity 256, a target of 128 gives 192 * 256 * 64 / (32 * 256) = 384, a target of 64
  // gives 128. The added 32 keeps the divisor above zero. This must come before makeTint, which
  // copies the intensity.
  if (mode & 1)
    intensity = static_cast<int32_t>((static_cast<int64_t>(meanY + 64) * intensity * 64) /
                                     ((static_cast<int64_t>(std::abs(meanY - cy)) + 32) * 256));
  const Tint t = makeTint(colour, mode, intensity, meanY);
  if (packed)
    paintPacked(m, mask->lPitch, luma, lumaPitch, w, h, t, kind == Yuv7::Y1VY0U, (left & 1) != 0);
  else
    paintPlanar(m, mask->lPitch, img, kind, top, left, w, h, t);
}

// Recovers the pair phase from the address alone: in a row that starts on a multiple of 4, first
// pixels lie at offset 0 of their group and second pixels at offset 2, so bit 1 separates them.
bool firstOddOf(const uint8_t* luma) { return (reinterpret_cast<uintptr_t>(luma) & 2) != 0; }

// Window mean of the masked smoothing; the window is clipped to the mask rectangle.
template <typename Get, typename Set>
void smoothByMask(const AreaMask* mask, int32_t radius, int32_t level, Get get, Set set) {
  const Rect rc = mask->rcMask;
  // The smoothing works in place: windows further right and further down read pixels that were
  // already smoothed, so the scan order is part of the result.
  for (int32_t y = rc.top; y < rc.bottom; ++y) {
    for (int32_t x = rc.left; x < rc.right; ++x) {
      const int32_t m = mask->pData[static_cast<intptr_t>(y - rc.top) * mask->lPitch + (x - rc.left)];
      // Five eighths of the mask value, scaled by the level. A full mask of 255 at level 256 gives
      // 159, so 97/256 of the old pixel always remains there; mask 2 gives 1 and is skipped.
      const int32_t w = (level * ((m * 5) >> 3)) >> 8;
      if (w <= 1) continue;
      // Both ends are inclusive, hence the - 1 on the right and bottom limits and the + 1 in the
      // count below. A corner pixel at radius 1 averages 4 pixels.
      const int32_t x0 = x - radius < rc.left ? rc.left : x - radius, x1 = x + radius >= rc.right ? rc.right - 1 : x + radius;
      const int32_t y0 = y - radius < rc.top ? rc.top : y - radius, y1 = y + radius >= rc.bottom ? rc.bottom - 1 : y + radius;
      int64_t sum[3] = {0, 0, 0};
      const int64_t n = static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1);
      for (int32_t yy = y0; yy <= y1; ++yy)
        for (int32_t xx = x0; xx <= x1; ++xx) {
          const uint32_t p = get(xx, yy);
          sum[0] += (p >> 16) & 0xFF;
          sum[1] += (p >> 8) & 0xFF;
          sum[2] += p & 0xFF;
        }
      const uint32_t p = get(x, y);
      uint32_t out = 0;
      for (int k = 0; k < 3; ++k) {
        const int64_t mean = (sum[k] + n / 2) / n;
        const int64_t cur = (p >> (16 - 8 * k)) & 0xFF;
        // The three channels are mixed separately and packed back in the same order. With w 159,
        // an old value of 0 and a mean of 227 the result is (36093 + 128) / 256 = 141.
        out |= static_cast<uint32_t>(clamp255(((256 - w) * cur + w * mean + 128) / 256)) << (16 - 8 * k);
      }
      set(x, y, out);
    }
  }
}

}  // namespace

namespace vfm {
// Shared with the colour-application module for the other layouts.
void smoothByMaskGeneric(InteriorImg* img, const AreaMask* mask, int32_t radius, int32_t level) {
  smoothByMask(
      mask, radius, level, [&](int32_t x, int32_t y) { return vfmImgGetPixel(img, x, y); },
      [&](int32_t x, int32_t y, uint32_t p) { vfmImgSetPixel(img, x, y, p); });
}
}  // namespace vfm

namespace {

// The bilinear warp of vfmDeformByThreePts_Arm over the destination rectangle with
// 16.16 coefficients k, each pixel combined by `op`(old, sample). The source
// position advances by k[0], k[3] along a row (the same sums as k * x).
template <typename Op>
void warpRows(const AreaMask* src, const int64_t* k, AreaMask* dst, Op op) {
  const Rect& s = src->rcMask;
  const Rect& d = dst->rcMask;
  for (int32_t y = d.top; y < d.bottom; ++y) {
    // Shifted back by d.left so that the row is indexed with destination coordinates, the same x
    // that feeds the map.
    uint8_t* row = dst->pData + static_cast<intptr_t>(y - d.top) * dst->lPitch - d.left;
    // A coefficient may be almost 2^31 in 16.16, so its product with a coordinate needs 64 bits.
    int64_t sx = k[0] * d.left + k[1] * y + k[2], sy = k[3] * d.left + k[4] * y + k[5];
    for (int32_t x = d.left; x < d.right; ++x, sx += k[0], sy += k[3]) {
      const int64_t ix = sx >> 16, iy = sy >> 16;
      // The bilinear sample also reads the right and lower neighbours, so the source's last column
      // and row cannot be a base point. Destination pixels that map outside keep their old value.
      if (ix < s.left || ix >= s.right - 1 || iy < s.top || iy >= s.bottom - 1) continue;
      const int32_t fx = static_cast<int32_t>(sx & 0xFFFF), fy = static_cast<int32_t>(sy & 0xFFFF);
      const uint8_t* p0 = src->pData + static_cast<intptr_t>(iy - s.top) * src->lPitch + (ix - s.left);
      const uint8_t* p1 = p0 + src->lPitch;
      // Interpolates along the upper, then the lower source row, and last between the two: values
      // 10 and 20 at fx 32768 (one half) give 15.
      const int32_t top = p0[0] + ((fx * (p0[1] - p0[0])) >> 16);
      const int32_t bot = p1[0] + ((fx * (p1[1] - p1[0])) >> 16);
      row[x] = op(row[x], static_cast<uint32_t>(top + ((fy * (bot - top)) >> 16)));
    }
  }
}

}  // namespace

extern "C" {

// Each entry differs only in the layout it passes on; colourByMask compares that with the frame's
// own format.
#define VFM_KERNEL_ENTRY(name, kind) \
  void name(InteriorImg* img, const AreaMask* mask, uint32_t colour, int32_t intensity, int32_t mode) { \
    colourByMask(img, mask, colour, intensity, mode, kind);                                          \
  }
VFM_KERNEL_ENTRY(vfmImgColorByMask_YUYV_Arm, Yuv7::YUYV)
VFM_KERNEL_ENTRY(vfmImgColorByMask_Y1VY0U_Arm, Yuv7::Y1VY0U)
VFM_KERNEL_ENTRY(vfmImgColorByMask_YUV422_Arm, Yuv7::P422)
VFM_KERNEL_ENTRY(vfmImgColorByMask_YUV422LP_Arm, Yuv7::LP422)
VFM_KERNEL_ENTRY(vfmImgColorByMask_YUV420_Arm, Yuv7::P420)
VFM_KERNEL_ENTRY(vfmImgColorByMask_YUV420LP_Arm, Yuv7::LP420)
VFM_KERNEL_ENTRY(vfmImgColorByMask_YUV420_VUVU_Arm, Yuv7::VU420)
#undef VFM_KERNEL_ENTRY

#define VFM_STAT_PASS(name, packed)                                                                            \
  int64_t name(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t pitch, int32_t width,        \
               int32_t height, int64_t* sum) {                                                                  \
    return statistics(mask, maskPitch, luma, pitch, width, height, packed, sum);                                \
  }
VFM_STAT_PASS(ImgColorByMask_YUYV_Arm_1, true)
VFM_STAT_PASS(ImgColorByMask_Y1VY0U_Arm_1, true)
VFM_STAT_PASS(ImgColorByMask_YUV422_Arm_1, false)
VFM_STAT_PASS(ImgColorByMask_YUV422LP_Arm_1, false)
VFM_STAT_PASS(ImgColorByMask_YUV420_Arm_1, false)
VFM_STAT_PASS(ImgColorByMask_YUV420LP_Arm_1, false)
VFM_STAT_PASS(ImgColorByMask_YUV420_VUVU_Arm_1, false)
#undef VFM_STAT_PASS

void ImgColorByMask_YUYV_Arm_2(const uint8_t* mask, int32_t maskPitch, uint8_t* luma, int32_t pitch, int32_t width,
                               int32_t height, uint32_t colour, int32_t mode, int32_t intensity, int32_t meanY) {
  // The paint passes take mode before intensity, the reverse of the full entries, and use
  // intensity and meanY as given: the caller has to run the statistics and any adaptation first.
  paintPacked(mask, maskPitch, luma, pitch, width, height, makeTint(colour, mode, intensity, meanY), false,
              firstOddOf(luma));
}

void ImgColorByMask_Y1VY0U_Arm_2(const uint8_t* mask, int32_t maskPitch, uint8_t* luma, int32_t pitch,
                                 int32_t width, int32_t height, uint32_t colour, int32_t mode, int32_t intensity,
                                 int32_t meanY) {
  paintPacked(mask, maskPitch, luma, pitch, width, height, makeTint(colour, mode, intensity, meanY), true,
              firstOddOf(luma));
}

#define VFM_PAINT_PASS(name, kind)                                                                               \
  void name(const uint8_t* mask, int32_t maskPitch, InteriorImg* img, int32_t top, int32_t left, int32_t width,    \
            int32_t height, uint32_t colour, int32_t mode, int32_t intensity, int32_t meanY) {                     \
    paintPlanar(mask, maskPitch, img, kind, top, left, width, height, makeTint(colour, mode, intensity, meanY));  \
  }
VFM_PAINT_PASS(ImgColorByMask_YUV422_Arm_2, Yuv7::P422)
VFM_PAINT_PASS(ImgColorByMask_YUV422LP_Arm_2, Yuv7::LP422)
VFM_PAINT_PASS(ImgColorByMask_YUV420_Arm_2, Yuv7::P420)
VFM_PAINT_PASS(ImgColorByMask_YUV420LP_Arm_2, Yuv7::LP420)
VFM_PAINT_PASS(ImgColorByMask_YUV420_VUVU_Arm_2, Yuv7::VU420)
#undef VFM_PAINT_PASS

int32_t vfmImgSmoothByMask_YUYV_Arm(MMemMgr /*unused*/, InteriorImg* img, const AreaMask* mask, int32_t radius,
                                    int32_t intensity) {
  // The format is checked first, so a wrong frame is reported even when radius or intensity would
  // make the call a no-op.
  if (img->u32PixelFormat != VFM_IMG_YUYV) return VFM_ERR_FORMAT;
  if (radius < 1 || intensity < 1) return VFM_OK;
  smoothByMask(
      mask, radius, intensity, [&](int32_t x, int32_t y) { return vfmImgGetPixel_YUYV(img, x, y); },
      [&](int32_t x, int32_t y, uint32_t p) { vfmImgSetPixel_YUYV(img, x, y, p); });
  return VFM_OK;
}

void vfmDeformByThreePts_Arm(const AreaMask* src, const Point* srcPts, const Point* dstPts, AreaMask* dst,
                             VfmTestFunc combine) {
  // The points form the columns of the matrix, with x, y and 1 as its rows.
  const float p[9] = {static_cast<float>(dstPts[0].x), static_cast<float>(dstPts[1].x), static_cast<float>(dstPts[2].x),
                      static_cast<float>(dstPts[0].y), static_cast<float>(dstPts[1].y), static_cast<float>(dstPts[2].y),
                      1.0f, 1.0f, 1.0f};
  float inv[9];
  // The NaN fill makes it visible below when the inverse has not been written.
  for (float& f : inv) f = NAN;
  vfmMatrixInverse(p, inv, 3);
  if (std::isnan(inv[0])) return;  // collinear destination points: no map
  const float q[6] = {static_cast<float>(srcPts[0].x), static_cast<float>(srcPts[1].x), static_cast<float>(srcPts[2].x),
                      static_cast<float>(srcPts[0].y), static_cast<float>(srcPts[1].y), static_cast<float>(srcPts[2].y)};
  float a[6];
  // The product maps destination to source. The warp can so visit every destination pixel once and
  // fetch its sample, which leaves no holes when the mask is enlarged.
  vfmMatrixMulti(q, 2, 3, inv, 3, 3, a);
  int64_t k[6];
  for (int i = 0; i < 6; ++i) {
    // Coefficients that are not finite or too large for 16.16 cancel the warp before anything is
    // written; a usable 0.5 becomes 32768.
    if (!std::isfinite(a[i]) || std::fabs(a[i]) > 32767.0f) return;
    k[i] = static_cast<int64_t>(a[i] * 65536.0f);
  }
  // A null combine overwrites the old value. vfmfunMax and vfmfunSub are recognised by address and
  // run as inline lambdas, so a change to either function does not reach this path; other
  // functions are called once per pixel.
  if (combine == nullptr)
    warpRows(src, k, dst, [](uint8_t, uint32_t v) { return static_cast<uint8_t>(v); });
  else if (combine == vfmfunMax)
    warpRows(src, k, dst, [](uint8_t o, uint32_t v) { return o > v ? o : static_cast<uint8_t>(v); });
  else if (combine == vfmfunSub)
    warpRows(src, k, dst, [](uint8_t o, uint32_t v) { return o > v ? static_cast<uint8_t>(o - v) : uint8_t{0}; });
  else
    warpRows(src, k, dst, [combine](uint8_t o, uint32_t v) { return static_cast<uint8_t>(combine(o, v)); });
}

// Coordinates are compared exactly, and a count of 0 or less yields 1.
int32_t vfmIsSameFeaturePts(const Point* a, const Point* b, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return 0;
  return 1;
}

}  // extern "C"
