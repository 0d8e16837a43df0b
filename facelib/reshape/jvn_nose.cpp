// T-zone highlight. The region's 24 point pairs are the polygons' vertices: in list
// order 0-5 the nose, 6-14 the first side, 15-23 the second side.
#include "jvn_nose.h"

#include <algorithm>

#include "jvn_imgtools.h"
#include "jvn_transform.h"

extern "C" void jvnInitTransformForNose(JvnTransformCtx* ctx, const VSVL_OFFSCREEN* source,
                                        const VSVL_OFFSCREEN* dest, int32_t offsetX, int32_t offsetY, int32_t width,
                                        int32_t height) {
  jvnInitTransform(ctx, source, dest, offsetX, offsetY);
  ctx->sourceWidthQ15 = width * 32768;
  ctx->sourceHeightQ15 = height * 32768;
}

namespace {

// Copies the vertices; false unless the list holds exactly 24.
bool TakeVertices(const JvnExpRegion* region, Point* v) {
  int32_t n = 0;
  for (const JvnRegionPointPair* p = region->points; p; p = p->next) {
    if (n == JVN_TZONE_VERTICES) return false;
    v[n++] = Point{p->sx, p->sy};
  }
  return n == JVN_TZONE_VERTICES;
}

int32_t Highlight(MMemMgr mm, JvnTransformCtx* ctx, const JvnExpRegion* region, int32_t roll, bool rotate) {
  Point v[JVN_TZONE_VERTICES];
  // A list of another length cannot be split into the three polygons: no highlight.
  if (!TakeVertices(region, v)) return 1;
  const int32_t bpp = (jvnIsPlanarFormat(ctx->format) || jvnIsSemiPlanarFormat(ctx->format)) ? 1 : 2;
  int32_t left = region->left, top = region->top;
  const int32_t left0 = left, top0 = top;
  const int32_t right = region->right, bottom = region->bottom;
  if (rotate && roll != 0) {
    int32_t rw = ctx->rotatedWidth, rh = ctx->rotatedHeight;
    jvnRotateFaceFeaturesForNose(ctx->rotatedWidth, ctx->rotatedHeight, nullptr, 0, roll, v, JVN_TZONE_VERTICES, 0,
                                 &rw, &rh);
    const int32_t dx = (rw - (ctx->sourceWidthQ15 >> 15)) / 2, dy = (rh - (ctx->sourceHeightQ15 >> 15)) / 2;
    left -= dx, top -= dy;
    if (left < 1) left = 0;
    if (top < 1) top = 0;
    for (Point& p : v) p.x -= dx, p.y -= dy;
  }
  const int32_t W = right - left, H = bottom - top;
  if (W < 1 || H < 1) return 1;
  const int32_t W4 = (W + 3) & ~3;
  const uint32_t maskBytes = static_cast<uint32_t>(W4 * H);
  auto* a = static_cast<uint8_t*>(MMemAlloc(mm, maskBytes));
  auto* b = static_cast<uint8_t*>(MMemAlloc(mm, maskBytes));
  // One crossing per polygon edge at most: never fewer entries than vertices.
  const int32_t edgeCount = std::max(W + 1, static_cast<int32_t>(JVN_TZONE_VERTICES));
  auto* edges = static_cast<int32_t*>(MMemAlloc(mm, static_cast<uint32_t>(sizeof(int32_t) * edgeCount)));
  auto* table = static_cast<uint8_t*>(MMemAlloc(mm, 256));
  if (!a || !b || !edges || !table) {
    MMemFree(mm, a), MMemFree(mm, b), MMemFree(mm, edges), MMemFree(mm, table);
    return 0;
  }
  MMemSet(a, 0, maskBytes);
  MMemSet(b, 0, maskBytes);
  for (Point& p : v) p.x -= left, p.y -= top;
  struct Polygon {
    int32_t first, count;
    uint8_t* mask;
  } polygons[3] = {{0, 6, a}, {6, 9, b}, {15, 9, b}};
  for (const Polygon& poly : polygons) {
    Rect box;
    vsfPolyBBox(v + poly.first, poly.count, &box);
    box.left = std::max(box.left, 0), box.top = std::max(box.top, 0);
    box.right = std::min(box.right, W), box.bottom = std::min(box.bottom, H);
    // The edge buffer holds one crossing per vertex of the polygon.
    vsfPolyFill(poly.mask, W4, &box, v + poly.first, poly.count, edges, 255, 255);
  }
  const int32_t radius = std::max(ctx->highlightSpan / 3, 3);
  // A region not wider than the blur keeps its masks sharp; a blur that should run
  // but returns 0 ran out of memory, and nothing is drawn.
  const int32_t r = (radius % 2 == 0) ? (radius + 1) / 2 : (radius - 1) / 2;
  if (W > 2 * r && (!vdlGaussianBlurA(mm, a, W, H, W4, 0, a, radius) || !vdlGaussianBlurA(mm, b, W, H, W4, 0, b, radius))) {
    MMemFree(mm, a), MMemFree(mm, b), MMemFree(mm, edges), MMemFree(mm, table);
    return 0;
  }
  // The blend lands at (column + left - left0, row + top - top0) of the region's
  // sub-image; rows and columns outside it are left out.
  const int32_t shiftX = left - left0, shiftY = top - top0;
  const int32_t subW = ctx->destWidth, subH = ctx->destHeight;
  auto blend = [&](const uint8_t* mask, int32_t level) {
    CalcLightTable(level, 0, table);
    for (int32_t y = 0; y < H; ++y) {
      const int32_t dy = y + shiftY;
      if (dy < 0 || dy >= subH) continue;
      uint8_t* row = ctx->destPlane0 + static_cast<int64_t>(ctx->destPitch0) * dy;
      for (int32_t x = 0; x < W; ++x) {
        const int32_t m = mask[y * W4 + x];
        const int32_t dx = x + shiftX;
        if (m == 0 || dx < 0 || dx >= subW) continue;
        uint8_t& luma = row[dx * bpp];
        luma = static_cast<uint8_t>((table[luma] * m + luma * (255 - m)) >> 8);
      }
    }
  };
  blend(a, ctx->highlightIntensity * 40 / 50);
  blend(b, ctx->highlightIntensity * 30 / 50);
  MMemFree(mm, table);
  MMemFree(mm, edges);
  MMemFree(mm, b);
  MMemFree(mm, a);
  return 1;
}

}  // namespace

extern "C" {

int32_t jvnDoNoseHighlightNew(MMemMgr mm, JvnTransformCtx* ctx, const JvnExpRegion* region, int32_t rollAngle) {
  return Highlight(mm, ctx, region, rollAngle, true);
}

int32_t jvnDoNoseHighlight(MMemMgr mm, JvnTransformCtx* ctx, const JvnExpRegion* region) {
  if (!jvnIsAcceptedFormat(ctx->format)) return JVN_ERR_UNSUPPORTED;
  return Highlight(mm, ctx, region, 0, false);
}

}  // extern "C"
