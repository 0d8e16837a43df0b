// Inverse-mapping warp of one region. The exact mapping runs on every second column
// of every second row; the positions between are means of their neighbours.
#include "jvn_transform.h"

#include <algorithm>

#include "jvn_math.h"
#include "jvn_sample.h"

// Draws one region by finding, for each output pixel, the place in the source it should be read
// from, then sampling there. jvnInitTransform must fill the context first; callers may narrow its
// rectangle before jvnDoTransform, which converts the region's pairs to Q15 lists, runs the YUV or
// RGB pass by format and frees the lists. Both passes keep two mapped rows plus one averaged row,
// each mapped row filled by jvnWarpPoint through MapRow. Positions are Q15 throughout: one pixel
// is 32768.
static_assert(weightTable[255] == 0, "border weights fade to 0");

namespace {

// Nearer pairs get larger weights, roughly 2^30 / r. With r = 32 d^2 + 128 the table serves
// distances of about 32 to 362 pixels: d = 32 gives 32896 and index 8. Closer and farther pairs
// take the computed reciprocal.
int32_t PairWeight(int32_t r) {
  if (r >= 32768 && r < (1 << 22)) return inverseTable[r >> 12];
  return JVN_Inverse(r);
}

// 32 d^2 + 128 for a distance of d pixels (low 32 bits of the 64-bit sum).
int32_t DistanceTerm(int32_t ddx, int32_t ddy) {
  // Dropping 5 bits leaves 1024 units a pixel, so the square shifted by 15 is 32 d^2: 10 pixels
  // give 3200 + 128. The added 128 keeps the term above zero when a pixel sits exactly on a target
  // point.
  const int64_t ax = ddx >> 5, ay = ddy >> 5;
  return static_cast<int32_t>(static_cast<uint32_t>(((ax * ax) >> 15) + ((ay * ay) >> 15) + 128));
}

// The same scale as DistanceTerm for a distance already measured across a line, so point and line
// weights can be summed together.
int32_t LineTerm(int32_t v) {
  const int64_t a = v >> 5;
  return static_cast<int32_t>(static_cast<uint32_t>(((a * a) >> 15) + 128));
}

// Unit normal and along-line factors of a line of (dx, dy) pixels.
void LineFactors(int32_t dx, int32_t dy, int32_t* uX, int32_t* uY, int32_t* nx, int32_t* ny) {
  const int64_t bx = int64_t{dx} * 4096, by = int64_t{dy} * 4096;
  // q is 512 times the squared length, so it fits 32 bits only for lines under 2048 pixels.
  // Dividing by the squared length makes the along-line position a fraction of the line: for a
  // horizontal line of 40 pixels uX is about 13107, and 20 pixels along it 20 * 13107 >> 4 is
  // about 16384, one half in Q15.
  const int32_t q = static_cast<int32_t>(((bx * bx) >> 15) + ((by * by) >> 15));
  if (uX) *uX = JVN_Divide(dx * 32768, q) >> 2;
  if (uY) *uY = JVN_Divide(dy * 32768, q) >> 2;
  const int32_t len = JVN_LENTH(dx * 32768, dy * 32768);
  *nx = JVN_Divide(-dy * 32768, len);
  *ny = JVN_Divide(dx * 32768, len);
}

}  // namespace

extern "C" {

// Resets the whole context except the two highlight settings. The drawing rectangle, in whole
// pixels, and the border, in Q15, both start as the full source; narrowing the rectangle later
// leaves the border, and so the border weights, where they were.
void jvnInitTransform(JvnTransformCtx* ctx, const VSVL_OFFSCREEN* source, const VSVL_OFFSCREEN* dest,
                      int32_t offsetX, int32_t offsetY) {
  const int32_t w = source->i32Width, h = source->i32Height;
  const uint32_t fmt = source->u32PixelFormat;
  // The highlight settings come from the region computation, not from the images.
  const int32_t intensity = ctx->highlightIntensity, span = ctx->highlightSpan;
  *ctx = JvnTransformCtx{};
  ctx->highlightIntensity = intensity;
  ctx->highlightSpan = span;
  ctx->right = w;
  ctx->bottom = h;
  ctx->borderRight = w * 32768;
  ctx->borderBottom = h * 32768;
  ctx->sourceWidthQ15 = w * 32768;
  ctx->sourceHeightQ15 = h * 32768;
  ctx->format = fmt;
  ctx->offsetX = offsetX;
  ctx->offsetY = offsetY;
  // Without a destination the source planes are also the output planes. Planes a layout does not
  // have stay null with pitch 0 from the reset above.
  const VSVL_OFFSCREEN* d = dest ? dest : source;
  ctx->destWidth = d->i32Width;
  ctx->destHeight = d->i32Height;
  const bool three = jvnIsPlanarFormat(fmt) != 0;
  const bool two = jvnIsSemiPlanarFormat(fmt) != 0;
  ctx->sourcePlane0 = source->ppu8Plane[0];
  ctx->sourcePitch0 = source->pi32Pitch[0];
  ctx->destPlane0 = d->ppu8Plane[0];
  ctx->destPitch0 = d->pi32Pitch[0];
  if (three || two) {
    ctx->sourcePlane1 = source->ppu8Plane[1];
    ctx->sourcePitch1 = source->pi32Pitch[1];
    ctx->destPlane1 = d->ppu8Plane[1];
    ctx->destPitch1 = d->pi32Pitch[1];
  }
  if (three) {
    ctx->sourcePlane2 = source->ppu8Plane[2];
    ctx->sourcePitch2 = source->pi32Pitch[2];
    ctx->destPlane2 = d->ppu8Plane[2];
    ctx->destPitch2 = d->pi32Pitch[2];
  }
}

// Also takes an empty or partly built list. The link is read before the node is freed, and the
// head is cleared so that a second call does nothing.
void jvnDestroyPointPairAA(MMemMgr mm, JvnPointPair** head) {
  for (JvnPointPair* p = *head; p;) {
    JvnPointPair* next = p->next;
    MMemFree(mm, p);
    p = next;
  }
  *head = nullptr;
}

void jvnDestroyLinePairAA(MMemMgr mm, JvnLinePair** head) {
  for (JvnLinePair* p = *head; p;) {
    JvnLinePair* next = p->next;
    MMemFree(mm, p);
    p = next;
  }
  *head = nullptr;
}

}  // extern "C"

// The result is the position plus a weighted mean of the pairs' displacements, each source minus
// target. A lone pair 100 pixels away weighs about 3354; against the constant 2052 and no near
// border, a displacement of 4 pixels moves the position by about 2.5.
void jvnWarpPoint(const JvnTransformCtx* ctx, const JvnPointPair* points, const JvnLinePair* lines,
                  int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  // The sums wrap in 32 bits.
  uint32_t wsum = 0, sx = 0, sy = 0;
  for (const JvnPointPair* p = points; p; p = p->next) {
    const int32_t w = PairWeight(DistanceTerm(x - p->tx, y - p->ty));
    wsum += static_cast<uint32_t>(w);
    sx += static_cast<uint32_t>(w) * static_cast<uint32_t>(p->dx);
    sy += static_cast<uint32_t>(w) * static_cast<uint32_t>(p->dy);
  }
  for (const JvnLinePair* l = lines; l; l = l->next) {
    // Offsets are cut to whole pixels here, so u comes out as a Q15 fraction along the target line
    // and v as a signed Q15 distance across it. Applying u to the source line's full extent
    // stretches content with its length, while v keeps its distance in pixels.
    const int32_t ex = (x - l->b0x) >> 15, ey = (y - l->b0y) >> 15;
    const int32_t u = static_cast<int32_t>((int64_t{l->uX} * ex + int64_t{l->uY} * ey) >> 4);
    const int32_t v = static_cast<int32_t>(int64_t{l->nBx} * ex + int64_t{l->nBy} * ey);
    const int32_t mx = static_cast<int32_t>(l->a0x + int64_t{l->adx} * u + ((int64_t{v} * l->nAx) >> 15));
    const int32_t my = static_cast<int32_t>(l->a0y + int64_t{l->ady} * u + ((int64_t{v} * l->nAy) >> 15));
    int32_t r;
    // Beside the segment the distance across the line counts; before its start or past its end,
    // the distance to that end does. Without the end cases the line would pull along its endless
    // extension.
    if (u < 0) {
      r = DistanceTerm(x - l->b0x, y - l->b0y);
    } else if (u > 32768) {
      r = DistanceTerm(x - l->b1x, y - l->b1y);
    } else {
      r = LineTerm(v);
    }
    const int32_t w = PairWeight(r);
    wsum += static_cast<uint32_t>(w);
    // Point pairs store whole-pixel displacements, so the line's is brought to the same unit; the
    // shift rounds negative values down.
    sx += static_cast<uint32_t>(w) * static_cast<uint32_t>((mx - x) >> 15);
    sy += static_cast<uint32_t>(w) * static_cast<uint32_t>((my - y) >> 15);
  }
  // Weight without displacement, pulling the result towards no movement. It equals four times the
  // 513 that weightTable subtracts from each entry, so a side farther than 255 pixels still counts
  // 513 and the total has no step where the table ends.
  wsum += 2052;
  const int32_t sides[4] = {(x - ctx->borderLeft) >> 15, (ctx->borderRight - x) >> 15,
                            (y - ctx->borderTop) >> 15, (ctx->borderBottom - y) >> 15};
  for (int32_t d : sides) {
    // On the border itself the entry is 7894647, which all but cancels distant pairs, so the image
    // edge hardly moves. Sides the position has already crossed add nothing.
    if (d >= 0 && d < 256) wsum += static_cast<uint32_t>(weightTable[d]);
  }
  // Both quotients share the divisor: JVN_Divide's large-divisor shift and one
  // reciprocal serve them.
  int32_t w = static_cast<int32_t>(wsum), ax = static_cast<int32_t>(sx), ay = static_cast<int32_t>(sy);
  const int32_t top = w >> 24;
  // A top byte of 0 or -1 means the sum fits in 25 signed bits. Otherwise all three values lose 8
  // bits together, which keeps the quotients: 16779268 has top byte 1 and becomes 65544.
  if (top != 0 && top != -1) {
    ax >>= 8, ay >>= 8, w >>= 8;
  }
  const int64_t inv = JVN_Inverse(w);
  *outX = x + static_cast<int32_t>((ax * inv) >> 15);
  *outY = y + static_cast<int32_t>((ay * inv) >> 15);
}

namespace {

struct Pos {
  int32_t x, y;
};

// The sum must fit 32 bits, which holds for positions below 32768 pixels. The shift rounds down,
// also for negative positions.
Pos Mean(Pos a, Pos b) { return Pos{(a.x + b.x) >> 1, (a.y + b.y) >> 1}; }

// Each node is linked as soon as it is allocated, so after a failure the lists hold everything
// obtained so far and the caller frees them. Prepending reverses the order, which does not matter
// because jvnWarpPoint only adds the pairs up.
bool PreparePairs(MMemMgr mm, const JvnExpRegion* region, JvnPointPair** points, JvnLinePair** lines) {
  for (const JvnRegionPointPair* rp = region->points; rp; rp = rp->next) {
    auto* p = static_cast<JvnPointPair*>(MMemAlloc(mm, sizeof(JvnPointPair)));
    if (!p) return false;
    *p = JvnPointPair{rp->sx * 32768, rp->sy * 32768, rp->tx * 32768, rp->ty * 32768,
                      rp->sx - rp->tx,  rp->sy - rp->ty, *points};
    *points = p;
  }
  for (const JvnRegionLinePair* rl = region->lines; rl; rl = rl->next) {
    auto* l = static_cast<JvnLinePair*>(MMemAlloc(mm, sizeof(JvnLinePair)));
    if (!l) return false;
    *l = JvnLinePair{};
    l->a0x = rl->s[0] * 32768, l->a0y = rl->s[1] * 32768, l->a1x = rl->s[2] * 32768, l->a1y = rl->s[3] * 32768;
    l->b0x = rl->t[0] * 32768, l->b0y = rl->t[1] * 32768, l->b1x = rl->t[2] * 32768, l->b1y = rl->t[3] * 32768;
    l->adx = rl->s[2] - rl->s[0];
    l->ady = rl->s[3] - rl->s[1];
    // Positions are measured along the target line only, so the source line needs just its normal.
    // Both normals turn the same way from their line, which keeps a pixel on the same side after
    // mapping.
    LineFactors(rl->t[2] - rl->t[0], rl->t[3] - rl->t[1], &l->uX, &l->uY, &l->nBx, &l->nBy);
    LineFactors(l->adx, l->ady, nullptr, nullptr, &l->nAx, &l->nAy);
    l->next = *lines;
    *lines = l;
  }
  return true;
}

// Positions of one mapped row: evaluated on every second column from `first`, the
// columns between as means. `count` evaluated columns; `out` holds 2 count - 1.
void MapRow(const JvnTransformCtx* ctx, const JvnPointPair* pp, const JvnLinePair* lp, int32_t first,
            int32_t count, int32_t row, int32_t centre, Pos* out) {
  for (int32_t i = 0; i < count; ++i) {
    // The centre argument is 0 for the YUV pass and half a pixel for the RGB pass.
    const int32_t x = (first + 2 * i) * 32768 + centre, y = row * 32768 + centre;
    jvnWarpPoint(ctx, pp, lp, x, y, &out[2 * i].x, &out[2 * i].y);
    // An in-between column can be filled only once its right neighbour is known. Three evaluated
    // columns fill entries 0 to 4.
    if (i > 0) out[2 * i - 1] = Mean(out[2 * i - 2], out[2 * i]);
  }
}

struct YuvWriter {
  const JvnTransformCtx* ctx;
  JvnYuvView src;
  int32_t c0, c1;

  // Writes destination row `row` of columns c0..c1-1 from positions pos[0..]. The
  // context's words and the source view are read once into locals: pixel stores
  // could alias them, which would reload them for every pixel.
  void WriteRow(int32_t row, const Pos* pos) const {
    const uint32_t fmt = ctx->format;
    const int32_t dy = row - ctx->offsetY;
    if (dy < 0 || dy >= ctx->destHeight) return;
    const JvnYuvView view = src;
    const int32_t offsetX = ctx->offsetX, destWidth = ctx->destWidth, first = c0, end = c1;
    uint8_t* const plane1 = ctx->destPlane1;
    uint8_t* const plane2 = ctx->destPlane2;
    const int32_t pitch1 = ctx->destPitch1, pitch2 = ctx->destPitch2;
    uint8_t* d0 = ctx->destPlane0 + static_cast<int64_t>(dy) * ctx->destPitch0;
    if (fmt == VSVL_PAF_YUV420LP || fmt == VSVL_PAF_YUV420VU) {
      WriteSemi420(view, pos, d0, plane1 + static_cast<int64_t>(dy >> 1) * pitch1);
      return;
    }
    for (int32_t c = first; c < end; ++c) {
      // Chroma pairing below goes by the destination column and row, not the region's, so an odd
      // offset changes which region pixels supply chroma.
      const int32_t dx = c - offsetX;
      if (dx < 0 || dx >= destWidth) continue;
      // Chroma comes from the odd pixel of a pair (planar 4:2:0: on odd rows only).
      const bool chroma = (dx & 1) && !((fmt == VSVL_PAF_YUV420PLANAR || fmt == JVN_FMT_YUV420PLANAR_B) && !(dy & 1));
      const JvnSample s = view.Sample(pos[c - first].x, pos[c - first].y, chroma);
      if (fmt == VSVL_PAF_YUYV || fmt == VSVL_PAF_Y1VY0U) {
        d0[JvnPackedLumaOffset(fmt, dx)] = s.y;
        if (dx & 1) {
          // The two pixels of a pair share four bytes: for dx = 5 the pair starts at byte 8 and
          // its chroma lands in bytes 9 and 11.
          uint8_t* pair = d0 + (dx & ~1) * 2;
          pair[1] = s.u;
          pair[3] = s.v;
        }
        continue;
      }
      d0[dx] = s.y;
      if (!(dx & 1)) continue;
      const int32_t cx = dx >> 1;
      if (fmt == VSVL_PAF_YUV420PLANAR || fmt == JVN_FMT_YUV420PLANAR_B) {
        // One chroma sample covers two columns and two rows, so dx = 7, dy = 5 writes column 3 of
        // chroma row 2.
        if (dy & 1) {
          plane1[(dy >> 1) * pitch1 + cx] = s.u;
          plane2[(dy >> 1) * pitch2 + cx] = s.v;
        }
      } else if (fmt == VSVL_PAF_YUV422PLANAR) {
        plane1[dy * pitch1 + cx] = s.u;
        plane2[dy * pitch2 + cx] = s.v;
      } else {
        const int32_t crow = fmt == VSVL_PAF_YUV422LP ? dy : dy >> 1;
        uint8_t* uv = plane1 + crow * pitch1 + cx * 2;
        uv[0] = s.u;
        uv[1] = s.v;
      }
    }
  }

  // The same for the semi-planar 4:2:0 layouts (the preview's): the clip to the
  // destination is taken once, and every odd pixel of the row, on even and odd rows
  // alike, stores its source pixel's chroma pair in the row's chroma pair.
  void WriteSemi420(const JvnYuvView& view, const Pos* pos, uint8_t* d0, uint8_t* uvRow) const {
    const int32_t offsetX = ctx->offsetX;
    const int32_t from = std::max(c0, offsetX), to = std::min(c1, offsetX + ctx->destWidth);
    for (int32_t c = from; c < to; ++c) {
      const int32_t dx = c - offsetX;
      const Pos p = pos[c - c0];
      int32_t sx, sy, fx, fy;
      // The bilinear read below also touches column sx + 1 and row sy + 1, so the clamped indices
      // have to leave room for both.
      JvnClampQ15(p.x, view.width, &sx, &fx);
      JvnClampQ15(p.y, view.height, &sy, &fy);
      const uint8_t* r0 = view.p0 + static_cast<int64_t>(sy) * view.pitch0 + sx;
      const uint8_t* r1 = r0 + view.pitch0;
      d0[dx] = static_cast<uint8_t>(JvnBilinear(r0[0], r0[1], r1[0], r1[1], fx, fy));
      if (!(dx & 1)) continue;
      // Chroma is copied from the pair holding the source pixel, not interpolated: sx = 7, sy = 5
      // reads bytes 6 and 7 of chroma row 2.
      const uint8_t* uv = view.p1 + static_cast<int64_t>(sy >> 1) * view.pitch1 + (sx >> 1) * 2;
      uint8_t* out = uvRow + (dx >> 1) * 2;
      // Rows arrive from top to bottom, so where both rows of a chroma row are drawn, the lower
      // one leaves the final value.
      out[0] = uv[0];
      out[1] = uv[1];
    }
  }
};

// Returns false only when the row buffers cannot be allocated; a rectangle too small to draw
// counts as success.
bool YuvPass(const JvnTransformCtx* ctx, MMemMgr mm, const JvnPointPair* pp, const JvnLinePair* lp) {
  const int32_t firstRow = ctx->top + 3;
  if (firstRow > ctx->bottom - 3) return true;
  // Mapped rows step by two from top + 3. For a rectangle of 0 to 100 they are 3, 5, ..., 97.
  const int32_t lastRow = firstRow + ((ctx->bottom - 6 - ctx->top) & ~1);
  // Both ends are rounded down to even columns. For 0 to 100 they are 2 and 96: 48 columns are
  // evaluated, 95 positions held, and columns 2 to 95 written, column 96 serving only as right
  // neighbour.
  const int32_t c0 = (ctx->left + 3) & ~1, c1 = (ctx->right - 3) & ~1;
  if (c1 <= c0) return true;  // too narrow: nothing to write
  const int32_t count = (c1 - c0) / 2 + 1, span = c1 - c0 + 1;
  auto* buf = static_cast<Pos*>(MMemAlloc(mm, static_cast<uint32_t>(sizeof(Pos) * span * 3)));
  if (!buf) return false;
  Pos* up = buf;
  Pos* down = buf + span;
  Pos* mid = buf + 2 * span;
  JvnYuvView src;
  src.FromPlanes(ctx->format, ctx->sourcePlane0, ctx->sourcePitch0, ctx->sourcePlane1, ctx->sourcePitch1,
                 ctx->sourcePlane2, ctx->sourcePitch2, ctx->sourceWidthQ15 >> 15, ctx->sourceHeightQ15 >> 15);
  const YuvWriter writer{ctx, src, c0, c1};
  const bool packed = ctx->format == VSVL_PAF_YUYV || ctx->format == VSVL_PAF_Y1VY0U;
  MapRow(ctx, pp, lp, c0, count, firstRow, 0, up);
  if (packed) writer.WriteRow(firstRow, up);
  for (int32_t row = firstRow + 2; row <= lastRow; row += 2) {
    MapRow(ctx, pp, lp, c0, count, row, 0, down);
    for (int32_t i = 0; i < span; ++i) mid[i] = Mean(up[i], down[i]);
    if (packed) {
      writer.WriteRow(row - 1, mid);
      writer.WriteRow(row, down);
    } else {
      // Planar rows are written one mapped row behind: the last mapped row only
      // serves as the lower neighbour.
      writer.WriteRow(row - 2, up);
      writer.WriteRow(row - 1, mid);
    }
    // The lower mapped row becomes the next upper one, so each is computed once. Planar output
    // must write the upper row before this, as its buffer is then overwritten.
    std::swap(up, down);
  }
  MMemFree(mm, buf);
  return true;
}

bool RgbPass(const JvnTransformCtx* ctx, MMemMgr mm, const JvnPointPair* pp, const JvnLinePair* lp) {
  const int32_t firstRow = ctx->top + 3;
  if (firstRow > ctx->bottom - 3) return true;
  const int32_t lastRow = firstRow + ((ctx->bottom - 6 - ctx->top) & ~1);
  // Columns start at left + 3 without rounding to even. A rectangle 6 pixels wide gives one
  // column, one of 5 gives none.
  const int32_t n = ((ctx->right - 3) - (ctx->left + 3) + 2) >> 1;
  if (n <= 0) return true;
  const int32_t first = ctx->left + 3, span = 2 * n - 1;
  auto* buf = static_cast<Pos*>(MMemAlloc(mm, static_cast<uint32_t>(sizeof(Pos) * span * 3)));
  if (!buf) return false;
  Pos* up = buf;
  Pos* down = buf + span;
  Pos* mid = buf + 2 * span;
  const JvnRgbView src{ctx->format, ctx->sourcePlane0, ctx->sourcePitch0, ctx->sourceWidthQ15,
                       ctx->sourceHeightQ15};
  auto write = [&](int32_t row, const Pos* pos) {
    const int32_t dy = row - ctx->offsetY;
    if (dy < 0 || dy >= ctx->destHeight) return;
    for (int32_t i = 0; i < span; ++i) {
      const int32_t dx = first + i - ctx->offsetX;
      if (dx < 0 || dx >= ctx->destWidth) continue;
      src.SampleInto(pos[i].x, pos[i].y, ctx->destPlane0 + static_cast<int64_t>(dy) * ctx->destPitch0 +
                                             dx * src.BytesPerPixel());
    }
  };
  MapRow(ctx, pp, lp, first, n, firstRow, 1 << 14, up);
  write(firstRow, up);
  for (int32_t row = firstRow + 2; row <= lastRow; row += 2) {
    MapRow(ctx, pp, lp, first, n, row, 1 << 14, down);
    // The sum of four positions stays within 32 bits for positions below 16384 pixels.
    for (int32_t i = 0; i < span; ++i) {
      // Centres between four evaluated points take the mean of the four corners.
      mid[i] = (i & 1) ? Pos{(up[i - 1].x + up[i + 1].x + down[i - 1].x + down[i + 1].x) >> 2,
                             (up[i - 1].y + up[i + 1].y + down[i - 1].y + down[i + 1].y) >> 2}
                       : Mean(up[i], down[i]);
    }
    write(row - 1, mid);
    write(row, down);
    std::swap(up, down);
  }
  MMemFree(mm, buf);
  return true;
}

}  // namespace

// Only the region's pair lists are read; the rectangle drawn is the context's. Returns 0 when
// memory runs out and 1 otherwise, even if the rectangle was too small to draw anything.
extern "C" int32_t jvnDoTransform(MMemMgr mm, JvnTransformCtx* ctx, const JvnExpRegion* region) {
  JvnPointPair* points = nullptr;
  JvnLinePair* lines = nullptr;
  if (!PreparePairs(mm, region, &points, &lines)) {
    jvnDestroyPointPairAA(mm, &points);
    jvnDestroyLinePairAA(mm, &lines);
    return 0;
  }
  // Row buffers that cannot be had are reported like the pairs: nothing was drawn.
  const bool drawn = jvnIsAcceptedFormat(ctx->format) ? YuvPass(ctx, mm, points, lines)
                                                      : RgbPass(ctx, mm, points, lines);
  jvnDestroyPointPairAA(mm, &points);
  jvnDestroyLinePairAA(mm, &lines);
  return drawn ? 1 : 0;
}
