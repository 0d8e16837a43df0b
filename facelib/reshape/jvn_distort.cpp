// Slender-face and eye-bubble regions and the model runs over them.
#include "jvn_distort.h"

#include <algorithm>

#include "jvn_coords.h"
#include "jvn_math.h"
#include "jvn_sample.h"
#include "jvn_slimface.h"

extern "C" {

// Three straight pieces that meet at 65 (455 / 500 = 0.91) and at 85 (535 / 500 = 1.07), each
// flatter than the one before. At 100 the factor is 1.115, where the first slope would give 1.4.
float jvnSlenderWidthFactor(int32_t i) {
  const float fi = static_cast<float>(i);
  if (i < 66) return 7.0f * fi / 500.0f;
  if (i <= 85) return (4.0f * fi + 195.0f) / 500.0f;
  return (1.5f * fi + 407.5f) / 500.0f;
}

// Grows the face region held in ctx, moves it down and aligns it. With a frame of 640 x 480,
// intensity 50 and a region of 100,100 - 300,340, it grows to 83,79 - 317,368 and ends as 82,108 -
// 314,396. The result replaces the region in ctx, so a second call without setting it anew would
// grow it again.
void jvnGetDistortRegion(int32_t frameWidth, int32_t frameHeight, int32_t intensity, int32_t withEyes,
                         JvnDistortCtx* ctx, int32_t out[12], int32_t* done) {
  const int32_t w = ctx->regionRight - ctx->regionLeft, h = ctx->regionBottom - ctx->regionTop;
  const float f = jvnSlenderWidthFactor(intensity);
  const int32_t dx = static_cast<int32_t>(static_cast<float>(w) * f * 0.125f);
  ctx->regionLeft = std::max(0, ctx->regionLeft - dx);
  ctx->regionRight = std::min(frameWidth, ctx->regionRight + dx);
  const float g = static_cast<float>(h) * (7.0f * static_cast<float>(intensity) / 500.0f);
  ctx->regionTop = std::max(0, ctx->regionTop - static_cast<int32_t>(g * 0.125f));
  ctx->regionBottom = std::min(frameHeight, ctx->regionBottom + static_cast<int32_t>(g / 6.0f));
  const int32_t w2 = ctx->regionRight - ctx->regionLeft, h2 = ctx->regionBottom - ctx->regionTop;
  const int32_t left = ctx->regionLeft + static_cast<int32_t>((int64_t{0} * w2 + 32768) / 65536);
  // 6554 is a tenth in Q16, rounded to nearest. The top moves down by a tenth of the grown height,
  // 29 rows for 289, and the height is kept unless the frame's bottom cuts it.
  const int32_t top = ctx->regionTop + static_cast<int32_t>((int64_t{6554} * h2 + 32768) / 65536);
  // The size is fitted to the frame before the corner is rounded down to even, so the rounded
  // region still ends inside the frame.
  const int32_t width = (left + w2 > frameWidth ? frameWidth - left : w2) & ~3;
  const int32_t height = (top + h2 > frameHeight ? frameHeight - top : h2) & ~3;
  ctx->regionLeft = left & ~1;
  ctx->regionTop = top & ~1;
  ctx->regionRight = ctx->regionLeft + width;
  ctx->regionBottom = ctx->regionTop + height;
  // Entries 4 to 11 are written only with withEyes; otherwise they keep what the caller had there.
  out[0] = ctx->regionLeft, out[1] = ctx->regionTop, out[2] = ctx->regionRight, out[3] = ctx->regionBottom;
  if (withEyes) {
    // Slots 0, 6, 7 and 1 run along the eye line from one outer point to the other. They are
    // copied, because they are made relative to the final region and ctx must keep frame
    // coordinates.
    Point e[4] = {ctx->points[0], ctx->points[6], ctx->points[7], ctx->points[1]};
    for (Point& p : e) p.x -= ctx->regionLeft, p.y -= ctx->regionTop;
    Rect eyes[2];
    jvnCalcBubbleRect(&e[0], &e[1], &e[2], &e[3], intensity, eyes);
    for (int32_t i = 0; i < 2; ++i) {
      const Rect& r = eyes[i];
      const int32_t x0 = std::max(0, r.left), y0 = std::max(0, r.top);
      const int32_t spanX = r.right - r.left, spanY = r.bottom - r.top;
      const int32_t ew = x0 + spanX > width ? width - x0 - 1 : (spanX & ~3);
      const int32_t eh = y0 + spanY > height ? height - y0 - 1 : (spanY & ~3);
      int32_t* o = out + 4 + 4 * i;
      // The boxes were clipped in region coordinates; adding the region's corner brings them back
      // to the frame.
      o[0] = ctx->regionLeft + (x0 & ~1);
      o[1] = ctx->regionTop + (y0 & ~1);
      o[2] = o[0] + ew;
      o[3] = o[1] + eh;
    }
  }
  *done = 1;
  // Makes ModelRgb work from the middle column outwards and mirror each pixel.
  ctx->symmetry = 1;
}

}  // extern "C"

namespace {

// Eye bubble on a YUV region: the middle of the disc is scaled uniformly, the ring
// from r^2 = 0.7 to 1 blends to no change. Chroma is taken, not interpolated.
void BubbleYuv(const JvnDistortCtx* ctx, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst) {
  // Pixels outside the disc are not written, so dst keeps what it held there. src must not share
  // pixels with dst: sampling reaches towards the centre, where results are already stored.
  const uint32_t fmt = src->u32PixelFormat;
  const int32_t w = src->i32Width, h = src->i32Height;
  const int32_t k = ctx->strength, stepX = ctx->stepX, stepY = ctx->stepY;
  JvnYuvView view;
  view.FromImage(src);
  const bool packed = view.Packed();
  const bool is422 = fmt == VSVL_PAF_YUV422PLANAR || fmt == VSVL_PAF_YUV422LP;
  const int32_t chromaRows = packed ? h : jvnChromaRows(fmt, h);
  const int32_t lastRow = packed ? h - 1 : h - 2;
  uint8_t* d0 = dst->ppu8Plane[0];
  auto putLuma = [&](int32_t x, int32_t y, int32_t v) {
    d0[static_cast<int64_t>(y) * dst->pi32Pitch[0] + (packed ? JvnPackedLumaOffset(fmt, x) : x)] =
        static_cast<uint8_t>(v);
  };
  auto chroma = [&](int32_t c, int32_t r, int32_t sx, int32_t sy) {
    sx = std::clamp(sx, 0, w - 1), sy = std::clamp(sy, 0, h - 1);
    if (packed) {
      // Both pixels of a pair share bytes 1 and 3, so the pair is written once, at its odd column:
      // c = 7 writes bytes 13 and 15 of the row.
      if (!(c & 1)) return;
      const uint8_t* s = src->ppu8Plane[0] + static_cast<int64_t>(sy) * src->pi32Pitch[0];
      uint8_t* d = d0 + static_cast<int64_t>(r) * dst->pi32Pitch[0] + (c & ~1) * 2;
      // Odd source pixel: the byte after its luma from its pair, the other from the
      // following pair.
      const int32_t pair = (sx & ~1) * 2;
      // The last pair has no follower and uses itself: with w = 8 and sx = 7, pair is 12 and next
      // is held at 12 instead of 16.
      const int32_t next = std::min(pair + 4, ((w & ~1) - 2) * 2);
      if (sx & 1) {
        d[3] = s[pair + 3];
        d[1] = s[next + 1];
      } else {
        d[1] = s[pair + 1];
        d[3] = s[pair + 3];
      }
      return;
    }
    // One odd row serves two luma rows. For r = 5, 4:2:2 fills chroma rows 4 and 5 with the same
    // sample, while the other layouts fill row 2, twice with the same value.
    if (!(r & 1)) return;
    const int32_t cx = std::min(sx >> 1, (w - 1) >> 1);
    // 4:2:2 has a chroma row for each luma row, so sy is halved only for the other layouts.
    const int32_t srow = std::min(is422 ? sy : sy >> 1, chromaRows - 1);
    if (jvnIsPlanarFormat(fmt)) {
      const int32_t rows[2] = {is422 ? r - 1 : r >> 1, is422 ? r : r >> 1};
      for (int32_t p = 1; p <= 2; ++p) {
        const uint8_t v = src->ppu8Plane[p][srow * src->pi32Pitch[p] + cx];
        for (int32_t dr : rows) dst->ppu8Plane[p][dr * dst->pi32Pitch[p] + (c >> 1)] = v;
      }
    } else {
      const uint8_t* s = src->ppu8Plane[1] + srow * src->pi32Pitch[1] + cx * 2;
      const int32_t rows[2] = {is422 ? r - 1 : r >> 1, is422 ? r : r >> 1};
      for (int32_t dr : rows) {
        uint8_t* d = dst->ppu8Plane[1] + dr * dst->pi32Pitch[1] + (c >> 1) * 2;
        d[0] = s[0], d[1] = s[1];
      }
    }
  };
  JvnBubbleCoords co;
  for (int32_t r = 0; r <= lastRow; ++r) {
    const int32_t yn = -32768 + r * stepY;
    constexpr int32_t kStep = 8;  // short blocks: rows leave the disc early
    // Only the right half is walked; the left is written as its mirror, column w - c. With an even
    // w the middle column is its own mirror and keeps the second value.
    for (int32_t c0 = w / 2; c0 < w - 1; c0 += kStep) {
      const int32_t n = std::min(kStep, w - 1 - c0);
      JvnBubbleColumnCoords(w, c0, n, yn, k, stepX, ctx->halfWidth, ctx->halfHeight, &co);
      int32_t i = 0;
      // r^2 grows with each column away from the middle, so the first one at 1 or more ends the
      // row. A row wholly outside the disc stops at its first column.
      for (; i < n && co.r2[i] < 32768; ++i) {
        const int32_t c = c0 + i, qx = co.qx[i], qy = co.qy[i];
        int32_t sx, fx, sy, fy;
        JvnClampQ15(qx, w, &sx, &fx);
        JvnClampQ15(qy, h, &sy, &fy);
        putLuma(c, r, view.BilinearLuma(sx, sy, fx, fy));
        chroma(c, r, sx, sy);
        // The mirrored pixel samples the mirrored position: column w minus the source column.
        int32_t mx, mfx;
        JvnClampQ15(w * 32768 - qx, w, &mx, &mfx);
        putLuma(w - c, r, view.BilinearLuma(mx, sy, mfx, fy));
        chroma(w - c, r, mx, sy);
      }
      if (i < n) break;  // the row left the disc
    }
  }
}

// RGB layouts: the model's update operation per pixel, bilinear sampling.
int32_t ModelRgb(const JvnDistortCtx* ctx, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst) {
  if (!dst || !dst->ppu8Plane[0] || !ctx->update) return JVN_ERR_PARAM;
  const int32_t w = src->i32Width, h = src->i32Height;
  const JvnRgbView view{src->u32PixelFormat, src->ppu8Plane[0], src->pi32Pitch[0], w * 32768, h * 32768};
  const int32_t bpp = view.BytesPerPixel();
  // Symmetry 1 mirrors columns; otherwise bit 2 mirrors rows, and without either the whole region
  // is walked. Both are never mirrored together.
  const bool mirrorX = ctx->symmetry == 1, mirrorY = !mirrorX && (ctx->symmetry & 2);
  const int32_t c0 = mirrorX ? w / 2 : 0, r0 = mirrorY ? h / 2 : 0;
  // A mirrored axis starts half a step from the middle, an unmirrored one at -1. The same start is
  // subtracted again below, so a point that update leaves alone maps back to its own pixel.
  const int32_t xn0 = mirrorX ? ctx->stepX / 2 : -32768, yn0 = mirrorY ? ctx->stepY / 2 : -32768;
  auto put = [&](int32_t x, int32_t y, int32_t qx, int32_t qy) {
    // A mirror can fall outside a tiny region: with w = 1 the mirror of column 0 is column 1.
    if (x < 0 || x >= w || y < 0 || y >= h) return;
    // Pixel-centre sampling of the view adds the half pixel it removes.
    view.SampleInto(qx + (1 << 14), qy + (1 << 14),
                    dst->ppu8Plane[0] + static_cast<int64_t>(y) * dst->pi32Pitch[0] + x * bpp);
  };
  for (int32_t r = r0, yn = yn0; r < h; ++r, yn += ctx->stepY) {
    for (int32_t c = c0, xn = xn0; c < w; ++c, xn += ctx->stepX) {
      const int32_t xx = JvnMulQ15(xn, xn), yy = JvnMulQ15(yn, yn);
      if (xx + yy >= 32768) continue;
      // Inside r^2 = 0.5 update gets the same value everywhere, which keeps the middle even.
      int32_t r2 = std::max(xx + yy, 16384);
      // The band lies wholly under that floor, as xx + yy stays below 11577. The raise is largest
      // at yy = 0, xx = 6555: 1747 * 3275 gives 174 in Q15, half of it 87, so r2 is at most 16471.
      if (yy < 1747 && xx >= 6555 && xx < 9830) r2 += JvnMulQ15(1747 - yy, 9830 - xx) >> 1;
      int32_t ux = xn, uy = yn;
      ctx->update(r2, &ux, &uy, ctx);
      const int32_t qx = c0 * 32768 + JvnMulQ15(ux - xn0, ctx->halfWidth);
      const int32_t qy = r0 * 32768 + JvnMulQ15(uy - yn0, ctx->halfHeight);
      // Bilinear sampling also needs the next column and row. A target whose source lies too near
      // the edge is skipped, with its mirror, and keeps its old value.
      if (qx < 0 || qx >= (w - 1) * 32768 || qy < 0 || qy >= (h - 1) * 32768) continue;
      put(c, r, qx, qy);
      if (mirrorX) put(w - c, r, w * 32768 - qx, qy);
      if (mirrorY) put(c, h - r, qx, h * 32768 - qy);
    }
  }
  return JVN_OK;
}

}  // namespace

// The branches go by format, while BubbleYuv and ModelRgb read the format from the source image,
// so the two must agree. Width and height must not be 0, as the steps divide by them.
extern "C" int32_t jvnCallForModel(MMemMgr mm, JvnDistortCtx* ctx, const Rect*, const VSVL_OFFSCREEN* source,
                                   VSVL_OFFSCREEN* dest, int32_t model, int32_t flag, uint32_t format) {
  const int32_t w = source->i32Width, h = source->i32Height;
  // Normalised coordinates span 65536 across the region. The added 1 makes w steps cover that span
  // despite the cut division: w = 232 gives 283, and 232 * 283 = 65656.
  ctx->stepX = 65536 / w + 1;
  ctx->stepY = 65536 / h + 1;
  ctx->halfWidth = JVN_Inverse(ctx->stepX);
  ctx->halfHeight = JVN_Inverse(ctx->stepY);
  const bool yuv = jvnIsAcceptedFormat(format) != 0;
  if (!yuv && (format == JVN_FMT_RGB565 || format == JVN_FMT_RGB565B || format == JVN_FMT_BGR24 ||
               format == JVN_FMT_RGB24)) {
    // Comes before the test of model: RGB images run ctx->update whatever model is asked for, and
    // without a destination they fail.
    return ModelRgb(ctx, source, dest);
  }
  if (model == JVN_MODEL_BUBBLE) {
    // A missing destination is an error even for a format that the next line would pass over.
    if (!dest) return JVN_ERR_PARAM;
    if (!yuv) return JVN_OK;
    BubbleYuv(ctx, source, dest);
    return JVN_OK;
  }
  const bool hasDest = dest != nullptr;
  if (jvnIsPlanarFormat(format)) {
    // Each plane with its own pitch: U and V need not share one.
    const VSVL_OFFSCREEN* to = hasDest ? dest : source;
    // Without a destination the target planes are the source's own, so the planar kernel works in
    // place. The semi-planar and packed kernels get null pointers and zero pitches instead.
    const JvnSlimImage img{format,
                           w,
                           h,
                           {source->ppu8Plane[0], source->ppu8Plane[1], source->ppu8Plane[2]},
                           {source->pi32Pitch[0], source->pi32Pitch[1], source->pi32Pitch[2]},
                           {to->ppu8Plane[0], to->ppu8Plane[1], to->ppu8Plane[2]},
                           {to->pi32Pitch[0], to->pi32Pitch[1], to->pi32Pitch[2]}};
    return jvnDistortSlimfacePlanarImage(ctx, &img, ctx->orientation, nullptr, nullptr, 0);
  }
  if (jvnIsSemiPlanarFormat(format)) {
    return jvnDistortSlimface_YUV_LP(mm, ctx, nullptr, source->ppu8Plane[0], source->pi32Pitch[0],
                                     source->ppu8Plane[1], source->pi32Pitch[1], w, h, format,
                                     hasDest ? dest->ppu8Plane[0] : nullptr, hasDest ? dest->pi32Pitch[0] : 0,
                                     hasDest ? dest->ppu8Plane[1] : nullptr, hasDest ? dest->pi32Pitch[1] : 0,
                                     ctx->orientation, flag);
  }
  if (format == VSVL_PAF_YUYV || format == VSVL_PAF_Y1VY0U) {
    return jvnDistortSlimface_YUVChunky(mm, ctx, source->ppu8Plane[0], w, h, source->pi32Pitch[0],
                                        hasDest ? dest->ppu8Plane[0] : nullptr, hasDest ? dest->pi32Pitch[0] : 0,
                                        ctx->orientation, format == VSVL_PAF_Y1VY0U, nullptr, nullptr, 0);
  }
  // A format that no branch takes counts as success with no pixel written.
  return JVN_OK;
}
