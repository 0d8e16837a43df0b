/*
 * Builds and undoes image pyramids: analysis shrinks each level into the next coarser one and
 * keeps the fine samples minus a prediction from it, and synthesis adds the predictions back,
 * starting at the coarsest level. The range kernels at the top define the arithmetic, and the fast
 * forms hand them the borders. A pyramid gets its descriptors and buffers first, then a position,
 * then samples through vsdIPB_UpdateBlock, which also writes the result back. When a band is a
 * view of its level's buffer, analysis replaces that level's samples, so whatever needs them must
 * run earlier.
 */
#include "vsd_pyramid.h"

#include <string.h>

#include "rt31_mem.h"
#include "vsd_channel.h"
#include "vsd_pyramid_internal.h"

namespace vsdpyr {

namespace {

// Taps of one axis: weights of the neighbour before, the centre and the one after.
struct Taps {
  // A weight of 0 means the neighbour must not be read.
  int32_t before, centre, after;
};

// last is -1 when the area does not reach the end of the axis, and then no position matches it.
// The weights sum to 4, 2 or 1, so the product of two axes is a power of two and the division can
// be a shift.
Taps AxisTaps(int32_t pos, int32_t last) {
  Taps t{1, 2, 1};
  const bool first = pos == 0, end = pos == last;
  if (first && end) return {0, 1, 0};
  if (first) return {0, 1, 1};
  if (end) return {1, 1, 0};
  return t;
}

// Smallest s with 1 << s >= v. The divisors passed in are 16, 8, 4, 2 or 1, for which it is exact:
// 16 gives 4, 1 gives 0.
int32_t Log2(int32_t v) {
  int32_t s = 0;
  while ((1 << s) < v) ++s;
  return s;
}

// The four coarse samples around fine (x, y); missing ones repeat the available.
struct Quad {
  // a is the sample at or before (x, y), b its right neighbour, c the one below, d the diagonal.
  int32_t a, b, c, d;
};

Quad QuadAt(const PredictArea& p, int32_t x, int32_t y) {
  const int32_t X = x >> 1, Y = y >> 1;
  // cw and ch count from the origin of the area's coordinates, not from the area's first sample.
  const bool right = X + 1 < p.cw, below = Y + 1 < p.ch;
  const uint8_t* q = CoarseAt(p, X, Y);
  Quad r;
  r.a = q[0];
  r.b = right ? q[1] : r.a;
  r.c = below ? q[p.coarse_pitch] : r.a;
  // Without a right neighbour d equals c, and without a lower one it equals b, so the averages
  // degrade to the one direction that exists. With neither, all four are a.
  r.d = right && below ? q[p.coarse_pitch + 1] : (right ? r.b : r.c);
  return r;
}

// Prediction with truncating averages.
int32_t Predict(const PredictArea& p, int32_t x, int32_t y) {
  const Quad q = QuadAt(p, x, y);
  const bool ox = x & 1, oy = y & 1;
  if (!ox && !oy) return q.a;
  if (!oy) return (q.a + q.b) >> 1;
  if (!ox) return (q.a + q.c) >> 1;
  // Truncates three times, vertical pairs first, to match Predict4 bit for bit. A single sum
  // shifted by 2 can come out one higher.
  return (((q.a + q.c) >> 1) + ((q.b + q.d) >> 1)) >> 1;
}

// Expansion with rounding averages.
int32_t Expand(const PredictArea& p, int32_t x, int32_t y) {
  // Differs from Predict by its rounding, so a band made with one cannot be undone exactly with
  // the other.
  const Quad q = QuadAt(p, x, y);
  const bool ox = x & 1, oy = y & 1;
  if (!ox && !oy) return q.a;
  if (!oy) return (q.a + q.b + 1) >> 1;
  if (!ox) return (q.a + q.c + 1) >> 1;
  return (q.a + q.b + q.c + q.d + 2) >> 2;
}

}  // namespace

// Weighs up to 3 x 3 fine samples around each coarse sample's centre. It accepts any sub-range of
// the area, which lets ReduceFast call it for single rows and columns.
void ReduceRange(const ReduceArea& a, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  for (int32_t Y = ya; Y < yb; ++Y) {
    const Taps ty = AxisTaps(Y, a.last_y);
    // a.fine is the centre belonging to coarse (x0, y0), and one coarse row is two fine rows.
    const uint8_t* centre_row =
        a.fine + static_cast<intptr_t>(2 * (Y - a.y0)) * a.fine_pitch;
    uint8_t* out = a.coarse + static_cast<intptr_t>(Y - a.y0) * a.coarse_pitch;
    for (int32_t X = xa; X < xb; ++X) {
      const Taps tx = AxisTaps(X, a.last_x);
      const uint8_t* c = centre_row + 2 * (X - a.x0);
      const int32_t wy[3] = {ty.before, ty.centre, ty.after};
      const int32_t wx[3] = {tx.before, tx.centre, tx.after};
      int32_t sum = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        // Skipping zero weights is more than a shortcut: the row or column may lie outside the
        // buffer.
        if (wy[dy + 1] == 0) continue;
        const uint8_t* r = c + static_cast<intptr_t>(dy) * a.fine_pitch;
        for (int32_t dx = -1; dx <= 1; ++dx)
          if (wx[dx + 1] != 0) sum += wy[dy + 1] * wx[dx + 1] * r[dx];
      }
      // A corner has weights 1, 1 on both axes, so div is 4 and the result is (sum + 2) >> 2. An
      // inside sample has div 16 and (sum + 8) >> 4. Half of div is added to round to nearest.
      const int32_t div = (ty.before + ty.centre + ty.after) * (tx.before + tx.centre + tx.after);
      out[X - a.x0] = static_cast<uint8_t>((sum + (div >> 1)) >> Log2(div));
    }
  }
}

// Works for any start and parity because each sample looks up its own four neighbours. That makes
// it slower than ExpandPair but usable at every border.
void ExpandRange(const PredictArea& a, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  for (int32_t y = ya; y < yb; ++y)
    for (int32_t x = xa; x < xb; ++x) *FineAt(a, x, y) = static_cast<uint8_t>(Expand(a, x, y));
}

// Replaces each fine sample by its signed difference from the prediction, saturated to -128..127.
void AnalysisRange(const PredictArea& a, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  for (int32_t y = ya; y < yb; ++y) {
    if (y == a.copy_row) {
      // Copies the band values computed for the row above, so that row must be finished first, in
      // this call or an earlier one over the same columns.
      memcpy(FineAt(a, xa, y), FineAt(a, xa, y - 1), static_cast<size_t>(xb - xa));
      continue;
    }
    for (int32_t x = xa; x < xb; ++x) {
      uint8_t* f = FineAt(a, x, y);
      *f = static_cast<uint8_t>(static_cast<int8_t>(Clamp(*f - Predict(a, x, y), -128, 127)));
    }
  }
}

// Reads each byte as a signed band value, adds the prediction and clamps to 0..255.
void SynthesisRange(const PredictArea& a, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  for (int32_t y = ya; y < yb; ++y) {
    if (y == a.copy_row) {
      // Here the row above is already rebuilt, so the copied row ends up equal to it and its own
      // band values are not used.
      memcpy(FineAt(a, xa, y), FineAt(a, xa, y - 1), static_cast<size_t>(xb - xa));
      continue;
    }
    for (int32_t x = xa; x < xb; ++x) {
      uint8_t* f = FineAt(a, x, y);
      *f = static_cast<uint8_t>(Clamp(static_cast<int8_t>(*f) + Predict(a, x, y), 0, 255));
    }
  }
}

// src and dst are plane origins and the ranges are coarse coordinates, so the matching fine sample
// is at twice the position.
ReduceArea MakeReduceArea(const uint8_t* src, int32_t src_pitch, int32_t src_width,
                          int32_t src_height, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                          uint8_t* dst, int32_t dst_pitch) {
  ReduceArea a;
  a.fine = src + 2 * x0 + static_cast<intptr_t>(2 * y0) * src_pitch;
  a.fine_pitch = src_pitch;
  a.coarse = dst + x0 + static_cast<intptr_t>(y0) * dst_pitch;
  a.coarse_pitch = dst_pitch;
  a.x0 = x0;
  a.y0 = y0;
  // Marks the last column as an edge when the area reaches the image's end. With x1 = 4, widths 7
  // and 8 both give last_x = 3. Width 9 gives -1, because more columns follow.
  a.last_x = src_width <= 2 * x1 ? x1 - 1 : -1;
  a.last_y = src_height <= 2 * y1 ? y1 - 1 : -1;
  return a;
}

// fine_area already points at (x0, y0), while coarse_origin points at coarse (0, 0). cw and ch are
// the size of the whole coarse plane, not of the area.
PredictArea MakePredictArea(uint8_t* fine_area, int32_t fine_pitch, int32_t x0, int32_t x1,
                            int32_t y0, int32_t y1, const uint8_t* coarse_origin,
                            int32_t coarse_pitch, int32_t cw, int32_t ch) {
  PredictArea a;
  a.fine = fine_area;
  a.fine_pitch = fine_pitch;
  a.coarse = coarse_origin + (x0 >> 1) + static_cast<intptr_t>(y0 >> 1) * coarse_pitch;
  a.coarse_pitch = coarse_pitch;
  a.x0 = x0;
  a.y0 = y0;
  a.cw = cw;
  a.ch = ch;
  // Fine row 2 * ch - 1 has no coarse row below it. With ch = 5, an area of rows 0..9 gives
  // copy_row = 9, and rows 0..8 give -1. An area of that single row also gives -1, since the row
  // above is not part of it.
  a.copy_row = (y1 == 2 * ch && y1 - 1 > y0) ? y1 - 1 : -1;
  (void)x1;
  return a;
}

}  // namespace vsdpyr

using vsdpyr::PredictArea;
using vsdpyr::ReduceArea;

namespace {

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// col is a byte offset, so this fits buffers of one byte per sample.
uint8_t* BufAt(const vsdB& b, int32_t col, int32_t row) {
  return b.pData + static_cast<intptr_t>(row) * b.lPitch + col;
}

// Image column of buffer column 0, and row of buffer row 0.
int32_t StartX(const vsdCB& cb) { return cb.x - cb.e.lLeft; }
int32_t StartY(const vsdCB& cb) { return cb.y - cb.e.lTop; }

// Grows each side to at least m's and never shrinks one.
void RaiseEdges(Rect* e, const Rect& m) {
  e->left = Max(e->left, m.left);
  e->top = Max(e->top, m.top);
  e->right = Max(e->right, m.right);
  e->bottom = Max(e->bottom, m.bottom);
}

// Reduces the fine block into the coarse one over the coarse samples whose
// centres lie in the fine buffer and the coarse buffer, inside the image; the
// area is returned in coarse buffer coordinates (empty when nothing is reduced).
Rect ReduceLevel(const vsdCB& fine, vsdCB* coarse) {
  // Starts and ends are image coordinates. A start is negative when the margin hangs over the left
  // or top of the image.
  const int32_t fsx = StartX(fine), fsy = StartY(fine);
  const int32_t csx = StartX(*coarse), csy = StartY(*coarse);
  const int32_t fex = Min(fsx + fine.e.b.lWidth, fine.lImgWidth);
  const int32_t fey = Min(fsy + fine.e.b.lHeight, fine.lImgHeight);
  // Rounds up so that centre 2 * xs is inside the fine buffer: a buffer starting at column 5 gives
  // xs = 3, whose centre is column 6.
  const int32_t xs = Max(Max(csx, 0), (fsx + 1) >> 1), ys = Max(Max(csy, 0), (fsy + 1) >> 1);
  // The last centre, 2 * (xe - 1), must be below fex. fex = 9 allows xe = 5 with centre 8, and fex
  // = 8 allows xe = 4 with centre 6.
  const int32_t xe = Min(Min(csx + coarse->e.b.lWidth, coarse->lImgWidth), (fex + 1) >> 1);
  const int32_t ye = Min(Min(csy + coarse->e.b.lHeight, coarse->lImgHeight), (fey + 1) >> 1);
  if (xs >= xe || ys >= ye) return {0, 0, 0, 0};
  const int32_t nx = xe - xs, ny = ye - ys;
  // Fine samples from the first centre to the end of the usable buffer. They decide below whether
  // the last coarse column still has a right neighbour.
  const int32_t fine_w = fex - 2 * xs, fine_h = fey - 2 * ys;
  ReduceArea a;
  a.fine = BufAt(fine.e.b, 2 * xs - fsx, 2 * ys - fsy);
  a.fine_pitch = fine.e.b.lPitch;
  a.coarse = BufAt(coarse->e.b, xs - csx, ys - csy);
  a.coarse_pitch = coarse->e.b.lPitch;
  // The area is its own coordinate origin, so its first row and column take the edge weights even
  // when the block lies in the middle of the image.
  a.x0 = 0;
  a.y0 = 0;
  a.last_x = fine_w <= 2 * nx ? nx - 1 : -1;
  a.last_y = fine_h <= 2 * ny ? ny - 1 : -1;
  vsdpyr::ReduceFast(a, 0, nx, 0, ny);
  return {xs - csx, ys - csy, xe - csx, ye - csy};
}

// The band area of one level in the frame whose origin is the coarse buffer's
// first sample (doubled for the fine level); false when empty.
struct BandFrame {
  uint8_t* fine_origin;  // fine sample at frame (x0, y0), in the fine buffer
  int32_t x0, x1, y0, y1;
};

// Intersects the band's buffer with twice the coarse buffer. A band at -2 of width 68 and a coarse
// buffer at -4 of width 40 overlap in -2..66, which is 6..74 in the frame. The frame starts at an
// even image column, so parity is preserved.
bool BandArea(const vsdCB& fine_buf, const vsdCB& band, const vsdCB& coarse, BandFrame* f) {
  const int32_t cx = StartX(coarse), cy = StartY(coarse);
  const int32_t bx = StartX(band), by = StartY(band);
  const int32_t x0 = Max(bx, 2 * cx), x1 = Min(bx + band.e.b.lWidth, 2 * (cx + coarse.e.b.lWidth));
  const int32_t y0 = Max(by, 2 * cy), y1 = Min(by + band.e.b.lHeight, 2 * (cy + coarse.e.b.lHeight));
  if (x0 >= x1 || y0 >= y1) return false;
  f->x0 = x0 - 2 * cx;
  f->x1 = x1 - 2 * cx;
  f->y0 = y0 - 2 * cy;
  f->y1 = y1 - 2 * cy;
  // Not checked against fine_buf's size: that buffer has to cover the band's whole area.
  f->fine_origin = BufAt(fine_buf.e.b, x0 - StartX(fine_buf), y0 - StartY(fine_buf));
  return true;
}

// Compares the first valid samples, because a view's pData starts later than its level's when the
// level has wider margins.
bool SharesBuffer(const vsdCB& low, const vsdCB& band) {
  return low.e.b.pData != nullptr &&
         BufAt(low.e.b, low.e.lLeft, low.e.lTop) == BufAt(band.e.b, band.e.lLeft, band.e.lTop);
}

// band = fine - prediction (analysis) or fine = band + prediction (synthesis)
// over band's area; in place when the band shares the fine level's buffer, else
// through the rounding expansion and a plane subtraction or addition.
int32_t BandStep(MMemMgr mem, vsdCB* low, vsdCB* band, const vsdCB& coarse, bool analysis) {
  // Other sample types count as success and leave the data untouched.
  if (low->e.b.u32Type != VSD_TYPE_U8) return VSD_OK;
  // The choice also selects the arithmetic: truncating in place, rounding otherwise. Analysis and
  // synthesis of one pyramid therefore need the same buffer arrangement.
  const bool in_place = SharesBuffer(*low, *band);
  BandFrame f;
  if (!BandArea(*low, *band, coarse, &f)) return VSD_OK;
  // The prediction sees the coarse buffer with its margins, so neighbours are repeated only at the
  // buffer's end, not at the image's. The margins must be filled before this step.
  const uint8_t* c = coarse.e.b.pData;
  const int32_t cp = coarse.e.b.lPitch, cw = coarse.e.b.lWidth, ch = coarse.e.b.lHeight;
  const int32_t w = f.x1 - f.x0, h = f.y1 - f.y0;
  if (in_place) {
    const PredictArea a = vsdpyr::MakePredictArea(f.fine_origin, low->e.b.lPitch, f.x0, f.x1, f.y0,
                                                  f.y1, c, cp, cw, ch);
    if (analysis) {
      vsdpyr::AnalysisFast(a, f.x0, f.x1, f.y0, f.y1);
    } else {
      vsdpyr::SynthesisFast(a, f.x0, f.x1, f.y0, f.y1);
    }
    return VSD_OK;
  }
  const int32_t pitch = static_cast<int32_t>(RT31JMemLength(static_cast<uint32_t>(w)));
  uint8_t* tmp = static_cast<uint8_t*>(RT31JMemAlloc(mem, static_cast<uint32_t>(pitch) * h));
  if (tmp == nullptr) return VSD_ERR_NO_MEMORY;
  const PredictArea e = vsdpyr::MakePredictArea(tmp, pitch, f.x0, f.x1, f.y0, f.y1, c, cp, cw, ch);
  vsdpyr::ExpandFast(e, f.x0, f.x1, f.y0, f.y1);
  BandFrame fb;
  // Same band and coarse as in the call above, so the area is the same and cannot be empty. Only
  // the origin differs: it now points into the band's own buffer.
  BandArea(*band, *band, coarse, &fb);
  int32_t r;
  if (analysis) {
    r = vsdImgSubtract(f.fine_origin, low->e.b.lPitch, VSD_TYPE_U8, tmp, pitch, VSD_TYPE_U8,
                       reinterpret_cast<int8_t*>(fb.fine_origin), band->e.b.lPitch, VSD_TYPE_I8, w, h);
  } else {
    r = vsdImgAdd(tmp, pitch, VSD_TYPE_U8, reinterpret_cast<const int8_t*>(fb.fine_origin),
                  band->e.b.lPitch, VSD_TYPE_I8, f.fine_origin, low->e.b.lPitch, VSD_TYPE_U8, w, h);
  }
  // Reached after a failed subtraction or addition too, so the temporary plane is freed on both
  // outcomes.
  RT31JMemFree(mem, tmp);
  return r;
}

// Copies from the first sample of each buffer, margins included, and no more than the smaller
// size. A guide without a buffer is skipped.
void CopyToGuide(const vsdCB& low, vsdCB* guide) {
  if (guide->e.b.pData == nullptr || low.e.b.pData == nullptr) return;
  RT31JImgMemCpy(guide->e.b.pData, guide->e.b.lPitch, low.e.b.pData, low.e.b.lPitch,
                 static_cast<uint32_t>(Min(guide->e.b.lWidth, low.e.b.lWidth)),
                 Min(guide->e.b.lHeight, low.e.b.lHeight));
}

// Chroma geometry of a channel from the format code.
void ChromaGeometry(uint32_t code, int32_t* iw, int32_t* ih, vsdSize* size, Rect* edges) {
  const uint32_t layout = VSD_FMT_LAYOUT(code);
  // Codes below this bound keep the luma geometry.
  if (code < 0x20000000u) return;
  // Decides between halving both axes and halving only the width. The halving truncates, so a
  // 101-column image has 50 chroma columns, whereas the pyramid levels round up.
  const bool both = layout == VSD_LAYOUT_YC1YC2 || (layout & 0xe0000000u) == 0x40000000u;
  const bool across = (layout & 0xe0000000u) == 0x20000000u;
  if (!both && !across) return;
  *iw /= 2;
  size->w /= 2;
  edges->left /= 2;
  edges->right /= 2;
  if (both) {
    *ih /= 2;
    size->h /= 2;
    edges->top /= 2;
    edges->bottom /= 2;
  }
}

// What a block's level 0 moves: its first sample, pitch and image rectangle.
struct Part {
  // First sample to move, inside the block's buffer, not the image.
  uint8_t* data;
  int32_t pitch;
  int32_t x, y, w, h;
};

// When loading, the part runs on into the right and bottom margins as far as the image has
// samples, so those margins get real neighbours instead of mirrored ones.
Part LoadPart(const vsdCB& cb) {
  vsdCB v;
  GetValidBlock(&v, &cb);
  Part p;
  p.x = v.x;
  p.y = v.y;
  p.w = Min(v.x + v.e.b.lWidth - v.e.lLeft, v.lImgWidth) - v.x;
  p.h = Min(v.y + v.e.b.lHeight - v.e.lTop, v.lImgHeight) - v.y;
  p.data = BufAt(v.e.b, v.e.lLeft, v.e.lTop);
  p.pitch = v.e.b.lPitch;
  return p;
}

// When storing, all margins are left out. A buffer 72 wide with margins 4 and 4, at column 960 of
// a 1000-column image, writes Min(64, 40) = 40 columns.
Part StorePart(const vsdCB& cb) {
  Part p;
  p.x = cb.x;
  p.y = cb.y;
  p.w = Min(cb.e.b.lWidth - cb.e.lLeft - cb.e.lRight, cb.lImgWidth - cb.x);
  p.h = Min(cb.e.b.lHeight - cb.e.lTop - cb.e.lBottom, cb.lImgHeight - cb.y);
  p.data = BufAt(cb.e.b, cb.e.lLeft, cb.e.lTop);
  p.pitch = cb.e.b.lPitch;
  return p;
}

// Keeps empty or negative rectangles from reaching the channel accessors.
bool Usable(const Part& p) { return p.w > 0 && p.h > 0 && p.x >= 0 && p.y >= 0; }

// x is in bytes, so callers multiply the column by the bytes per pixel of the layout.
uint8_t* ImageAt(uint8_t* plane, int32_t pitch, int32_t x_bytes, int32_t y) {
  return plane + static_cast<intptr_t>(y) * pitch + x_bytes;
}

}  // namespace

extern "C" {

int32_t vsdPB_CreateFrame(MMemMgr mem, vsdPB* pb, int32_t levels) {
  // An existing frame is kept as it is, lLevels included, so it must already have room for the
  // levels wanted.
  if (pb->low != nullptr) return VSD_OK;
  if (levels > 0) {
    // One block holds all low-pass descriptors followed by the bands. The coarsest level has no
    // band, so 4 levels need 4 + 3 = 7 entries.
    const uint32_t bytes = static_cast<uint32_t>(2 * levels - 1) * sizeof(vsdCB);
    pb->low = static_cast<vsdCB*>(RT31JMemAlloc(mem, bytes));
    if (pb->low == nullptr) return VSD_ERR_NO_MEMORY;
    // Zeroed descriptors have null data pointers, which marks them as having no buffer yet.
    RT31JMemSet(pb->low, 0, bytes);
    pb->band = pb->low + levels;
  }
  pb->lLevels = levels;
  return VSD_OK;
}

int32_t vsdIPB_CreateFrame(MMemMgr mem, vsdIPB* ipb, int32_t channels, int32_t luma_levels,
                           int32_t chroma_levels) {
  if (ipb->pb != nullptr) return VSD_OK;
  const uint32_t bytes = static_cast<uint32_t>(channels) * sizeof(vsdPB);
  ipb->pb = static_cast<vsdPB*>(RT31JMemAlloc(mem, bytes));
  if (ipb->pb == nullptr) return VSD_ERR_NO_MEMORY;
  RT31JMemSet(ipb->pb, 0, bytes);
  // Set before the loop, so that a release after a failed channel still visits every one.
  ipb->lChannels = channels;
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t r = vsdPB_CreateFrame(mem, &ipb->pb[c], c == 0 ? luma_levels : chroma_levels);
    if (r != VSD_OK) return r;
  }
  return VSD_OK;
}

// Frees the descriptors only, so sample buffers must be released earlier. band points into the
// same block and needs no free of its own.
void vsdPB_ReleaseFrame(MMemMgr mem, vsdPB* pb) {
  RT31JMemFree(mem, pb->low);
  pb->low = pb->band = nullptr;
  pb->lLevels = 0;
}

void vsdIPB_ReleaseFrame(MMemMgr mem, vsdIPB* ipb) {
  // The channels' frames go before the array that holds their pointers.
  if (ipb->pb != nullptr)
    for (int32_t c = ipb->lChannels - 1; c >= 0; --c) vsdPB_ReleaseFrame(mem, &ipb->pb[c]);
  RT31JMemFree(mem, ipb->pb);
  ipb->pb = nullptr;
  ipb->lChannels = 0;
}

// Sets up every level with its position-independent geometry. After an error the levels already
// made stay in place for vsdPB_Release.
int32_t vsdPB_Init_Ex(MMemMgr mem, vsdPB* pb, uint32_t type, int32_t img_width, int32_t img_height,
                      const vsdSize* size, const Rect* edges, const Rect* min_edges, int32_t levels,
                      int32_t in_place) {
  if (levels < 1) return VSD_OK;
  int32_t r = vsdPB_CreateFrame(mem, pb, levels);
  if (r != VSD_OK) return r;
  const Rect m = min_edges ? *min_edges : Rect{0, 0, 0, 0};
  Rect e = edges ? *edges : Rect{0, 0, 0, 0};
  // Makes each low-pass margin at least as wide as the band's. The view offset below would be
  // negative otherwise.
  RaiseEdges(&e, m);
  int32_t iw = img_width, ih = img_height;
  vsdSize s = size ? *size : vsdSize{img_width, img_height};
  for (int32_t i = 0; i < levels; ++i) {
    vsdCB* low = &pb->low[i];
    r = vsdCB_Init_Ex(mem, low, type, &e, s, iw, ih);
    if (r != VSD_OK) return r;
    if (i < levels - 1) {
      vsdCB* band = &pb->band[i];
      if (in_place) {
        // Places the view so that both valid areas start at the same sample. With margins 8 and 2
        // the band begins 6 columns into the level's buffer. Pointer and pitch are set before the
        // init call, which receives the descriptor with them.
        band->e.b.pData = BufAt(low->e.b, e.left - m.left, e.top - m.top);
        band->e.b.lPitch = low->e.b.lPitch;
      }
      r = vsdCB_Init_Ex(mem, band, type | VSD_TYPE_SIGNED, &m, s, iw, ih);
      if (r != VSD_OK) return r;
    }
    // Sizes round up so that an odd last column keeps a coarse sample: 101, 51, 26, 13.
    iw = (iw + 1) >> 1;
    ih = (ih + 1) >> 1;
    s.w = (s.w + 1) >> 1;
    s.h = (s.h + 1) >> 1;
    // Left and top round down, right and bottom round up: margins of 5 become 2 and 3. They are
    // then raised to the minimum again.
    e = {e.left / 2, e.top / 2, (e.right + 1) / 2, (e.bottom + 1) / 2};
    RaiseEdges(&e, m);
  }
  return VSD_OK;
}

int32_t vsdPB_Create(MMemMgr mem, vsdPB* pb, uint32_t type, int32_t img_width, int32_t img_height,
                     const vsdSize* size, const Rect* edges, const Rect* min_edges, int32_t levels,
                     int32_t in_place) {
  return vsdPB_Init_Ex(mem, pb, type, img_width, img_height, size, edges, min_edges, levels,
                       in_place);
}

int32_t vsdIPB_Init_Ex(MMemMgr mem, vsdIPB* ipb, uint32_t format, int32_t img_width,
                       int32_t img_height, const vsdSize* size, const Rect* edges,
                       const Rect* min_edges, int32_t luma_levels, int32_t chroma_levels,
                       int32_t in_place) {
  // Without chroma levels only the luma channel is built, whatever the format.
  const int32_t channels = chroma_levels < 1 ? 1 : VSD_FMT_CHANNELS(format);
  int32_t r;
  if (ipb->pb == nullptr) {
    r = vsdIPB_CreateFrame(mem, ipb, channels, luma_levels, chroma_levels);
    if (r != VSD_OK) return r;
  } else {
    // vsdPB_CreateFrame leaves an existing frame alone, so the new level counts are written here.
    // Neither the channel array nor the frames grow, which limits a second init to the counts of
    // the first.
    for (int32_t c = 0; c < ipb->lChannels; ++c)
      ipb->pb[c].lLevels = c == 0 ? luma_levels : chroma_levels;
  }
  ipb->lChannels = channels;
  const uint32_t type = format & 0xfff0u;
  r = vsdPB_Init_Ex(mem, &ipb->pb[0], type, img_width, img_height, size, edges, min_edges,
                    luma_levels, in_place);
  for (int32_t c = 1; c < channels && r == VSD_OK; ++c) {
    int32_t iw = img_width, ih = img_height;
    vsdSize s = size ? *size : vsdSize{img_width, img_height};
    Rect e = edges ? *edges : Rect{0, 0, 0, 0};
    // Halves size and margins as the format asks. min_edges is passed on unhalved, so it can lift
    // a chroma margin back up.
    ChromaGeometry(format, &iw, &ih, &s, &e);
    r = vsdPB_Init_Ex(mem, &ipb->pb[c], type, iw, ih, &s, &e, min_edges, chroma_levels, in_place);
  }
  return r;
}

int32_t vsdIPB_Create(MMemMgr mem, vsdIPB* ipb, uint32_t format, int32_t img_width,
                      int32_t img_height, const vsdSize* size, const Rect* edges,
                      const Rect* min_edges, int32_t luma_levels, int32_t chroma_levels,
                      int32_t in_place) {
  return vsdIPB_Init_Ex(mem, ipb, format, img_width, img_height, size, edges, min_edges,
                        luma_levels, chroma_levels, in_place);
}

// Releases sample buffers from the coarsest level down and keeps the descriptors, which
// vsdIPB_Release frees afterwards.
void vsdPB_Release(MMemMgr mem, vsdPB* pb) {
  const int32_t levels = pb->lLevels;
  if (pb->low == nullptr || levels < 1) return;
  vsdCB_Release(mem, &pb->low[levels - 1]);
  for (int32_t i = levels - 2; i >= 0; --i) {
    // A band view shares its low-pass level's buffer and valid origin.
    const bool view = SharesBuffer(pb->low[i], pb->band[i]);
    // The view test has to come before this call, because it reads the level's data pointer.
    vsdCB_Release(mem, &pb->low[i]);
    if (view) {
      // The buffer went with its level. Clearing the pointer keeps it from being released a second
      // time.
      pb->band[i].e.b.pData = nullptr;
    } else {
      vsdCB_Release(mem, &pb->band[i]);
    }
  }
}

void vsdIPB_Release(MMemMgr mem, vsdIPB* ipb) {
  if (ipb->pb != nullptr)
    for (int32_t c = ipb->lChannels - 1; c >= 0; --c) vsdPB_Release(mem, &ipb->pb[c]);
  vsdIPB_ReleaseFrame(mem, ipb);
}

// Computes each size afresh from w and h, so a block cut at the image border regains its full size
// at the next position.
void vsdPB_SetPosEx(vsdPB* pb, int32_t x, int32_t y, int32_t w, int32_t h, int32_t img_width,
                    int32_t img_height) {
  int32_t iw = img_width, ih = img_height;
  for (int32_t i = 0; i < pb->lLevels; ++i) {
    const int32_t xi = x >> i, yi = y >> i, wi = w >> i, hi = h >> i;
    // The coarsest level has a low-pass block but no band.
    const int32_t n = i < pb->lLevels - 1 ? 2 : 1;
    for (int32_t k = 0; k < n; ++k) {
      vsdCB* cb = k == 0 ? &pb->low[i] : &pb->band[i];
      cb->x = xi;
      cb->y = yi;
      cb->lImgWidth = iw;
      cb->lImgHeight = ih;
      // Takes off what would hang over the image's right end. At x = 96 with w = 64, margins 4 and
      // 4 and 150 columns, 10 are cut and the width is 62. One level down, 80 - 75 = 5 are cut and
      // it is 35.
      cb->e.b.lWidth = cb->e.lLeft + cb->e.lRight + wi - Max(0, xi + wi - iw);
      cb->e.b.lHeight = cb->e.lTop + cb->e.lBottom + hi - Max(0, yi + hi - ih);
    }
    iw = (iw + 1) >> 1;
    ih = (ih + 1) >> 1;
  }
}

int32_t vsdIPB_SetPosEx(vsdIPB* ipb, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t img_width, int32_t img_height) {
  // Read before the loop, whose first pass overwrites the luma level's image size. Each chroma
  // channel is thus compared with the luma size of the same earlier setup.
  const int32_t lw = ipb->pb[0].low ? ipb->pb[0].low[0].lImgWidth : img_width;
  const int32_t lh = ipb->pb[0].low ? ipb->pb[0].low[0].lImgHeight : img_height;
  for (int32_t c = 0; c < ipb->lChannels; ++c) {
    vsdPB* pb = &ipb->pb[c];
    if (pb->lLevels < 1 || pb->low == nullptr) continue;
    // The subsampling factor comes from the stored sizes: 4000 / 2000 = 2, and 101 / 50 is 2 as
    // well. The inner Max avoids a division by zero, the outer one keeps the factor usable as a
    // divisor.
    const int32_t sx = Max(1, lw / Max(1, pb->low[0].lImgWidth));
    const int32_t sy = Max(1, lh / Max(1, pb->low[0].lImgHeight));
    vsdPB_SetPosEx(pb, x / sx, y / sy, w / sx, h / sy, img_width / sx, img_height / sy);
  }
  return 1;
}

// Moves the blocks but keeps their sizes, apart from the cut at the image border.
void vsdPB_SetPos(vsdPB* pb, int32_t x, int32_t y) {
  for (int32_t i = 0; i < pb->lLevels; ++i) {
    const int32_t n = i < pb->lLevels - 1 ? 2 : 1;
    for (int32_t k = 0; k < n; ++k) {
      vsdCB* cb = k == 0 ? &pb->low[i] : &pb->band[i];
      cb->x = x >> i;
      cb->y = y >> i;
      const int32_t vw = cb->e.b.lWidth - cb->e.lLeft - cb->e.lRight;
      const int32_t vh = cb->e.b.lHeight - cb->e.lTop - cb->e.lBottom;
      // Works on the current width, so it can only shrink: a block cut from 64 to 54 columns stays
      // at 54 when moved back. vsdPB_SetPosEx restores the full size.
      cb->e.b.lWidth -= Max(0, cb->x + vw - cb->lImgWidth);
      cb->e.b.lHeight -= Max(0, cb->y + vh - cb->lImgHeight);
    }
  }
}

void vsdIPB_SetPos(vsdIPB* ipb, int32_t x, int32_t y) {
  for (int32_t c = 0; c < ipb->lChannels; ++c) {
    vsdPB* pb = &ipb->pb[c];
    if (pb->lLevels < 1 || pb->low == nullptr) continue;
    // Chroma counts as halved when twice its width fits in the luma width, as 50 does in 101.
    // Channel 0 is never halved, and its level 0 must exist once a later channel has levels.
    const bool half_w = c > 0 && pb->low[0].lImgWidth * 2 <= ipb->pb[0].low[0].lImgWidth;
    const bool half_h = c > 0 && pb->low[0].lImgHeight * 2 <= ipb->pb[0].low[0].lImgHeight;
    vsdPB_SetPos(pb, half_w ? x / 2 : x, half_h ? y / 2 : y);
  }
}

// A nonzero dir loads image samples into level 0 of each channel, and zero writes them back. There
// is no return value: a missing buffer or an unsupported layout ends the call quietly.
void vsdIPB_UpdateBlock(vsdIPB* ipb, const vsdImg* img, int32_t dir) {
  if (ipb == nullptr || ipb->lChannels < 1 || ipb->pb == nullptr) return;
  for (int32_t c = 0; c < ipb->lChannels; ++c)
    if (ipb->pb[c].lLevels < 1 || ipb->pb[c].low == nullptr || ipb->pb[c].low[0].e.b.pData == nullptr)
      return;
  // The conversion works on a copy of the descriptor, so the caller's stays as it was.
  vsdImg s = *img;
  if (vsdImgChunky2Plannar(&s) != VSD_OK) return;
  const uint32_t code = s.u32Format, layout = VSD_FMT_LAYOUT(code);
  const uint32_t type = code & 0xfff0u;
  const uint32_t d = dir ? 1u : 0u;
  vsdCB* y = &ipb->pb[0].low[0];
  const bool planar = VSD_FMT_PLANAR(code);

  // Moves luma alone when either side has a single channel. Chroma blocks of a colour pyramid keep
  // their contents then.
  if (ipb->lChannels == 1 || VSD_FMT_CHANNELS(code) == 1) {
    if (planar) {
      _vsdCB_UpdateBlock(y, d, s.pPlane[0], s.lPitch[0], type, 1, 0);
    } else if (layout == VSD_LAYOUT_PIXEL3) {
      _vsdCB_UpdateBlock(y, d, s.pData, s.lPitch[0], type, 3, 0);
    } else if (layout == VSD_LAYOUT_YC1YC2) {
      _vsdCB_UpdateBlock(y, d, s.pData, s.lPitch[0], type, 2, 0);
    } else if (layout == VSD_LAYOUT_C1YC2Y) {
      // Same call as for the layout above except for the last argument, as luma is the second byte
      // of each pair here.
      _vsdCB_UpdateBlock(y, d, s.pData, s.lPitch[0], type, 2, 1);
    } else if (layout == VSD_LAYOUT_Y8C44 || layout == VSD_LAYOUT_Y2C11 || layout == VSD_LAYOUT_Y1VY0U) {
      const Part p = d ? LoadPart(*y) : StorePart(*y);
      if (!Usable(p)) return;
      // These layouts take two bytes per pixel, hence 2 * p.x.
      uint8_t* area = ImageAt(s.pData, s.lPitch[0], 2 * p.x, p.y);
      if (layout == VSD_LAYOUT_Y8C44) {
        vsdAccessLuminChannel_Y8C44(area, s.lPitch[0], p.data, p.pitch, p.w, p.h, d);
      } else if (layout == VSD_LAYOUT_Y2C11) {
        vsdAccessLuminChannel_Y2C11(area, s.lPitch[0], p.data, p.pitch, p.w, p.h, d);
      } else {
        vsdAccessLuminChannel_Y1VY0U(area, s.lPitch[0], p.data, p.pitch, p.w, p.h, d);
      }
      // Only a load leaves margins to fill, since a store changes the image and not the block.
      if (d) vsdCB_AutoMirrorFill(y, 0, 0);
    }
    return;
  }
  if (ipb->lChannels != VSD_FMT_CHANNELS(code)) return;
  vsdCB* c1 = &ipb->pb[1].low[0];
  vsdCB* c2 = &ipb->pb[2].low[0];
  if (planar) {
    if (layout == VSD_LAYOUT_420_C1C2 || layout == VSD_LAYOUT_420_C2C1) {
      _vsdCB_UpdateBlock(y, d, s.pPlane[0], s.lPitch[0], type, 1, 0);
      const Part u = d ? LoadPart(*c1) : StorePart(*c1);
      const Part v = d ? LoadPart(*c2) : StorePart(*c2);
      // Luma has already been moved at this point. Only the first chroma rectangle is tested, and
      // its size serves both channels, which share one geometry.
      if (!Usable(u)) return;
      vsdAccessChannel_C1C2(ImageAt(s.pPlane[1], s.lPitch[1], 2 * u.x, u.y), s.lPitch[1], u.data,
                            u.pitch, v.data, v.pitch, u.w, u.h, d);
      if (d) {
        vsdCB_AutoMirrorFill(c1, 0, 0);
        vsdCB_AutoMirrorFill(c2, 0, 0);
      }
    } else {
      for (int32_t k = 0; k < 3; ++k)
        _vsdCB_UpdateBlock(&ipb->pb[k].low[0], d, s.pPlane[k], s.lPitch[k], type, 1, 0);
    }
    return;
  }
  // These two layouts are handled for luma only, in the branch above.
  if (layout == VSD_LAYOUT_Y2C11 || layout == VSD_LAYOUT_Y1VY0U) return;
  const Part py = d ? LoadPart(*y) : StorePart(*y);
  const Part pu = d ? LoadPart(*c1) : StorePart(*c1);
  const Part pv = d ? LoadPart(*c2) : StorePart(*c2);
  // The luma rectangle alone is tested, and its size is what the accessors below receive for all
  // three channels.
  if (!Usable(py)) return;
  const int32_t pitch = s.lPitch[0];
  switch (layout) {
    case VSD_LAYOUT_PIXEL3:
      vsdAccessChannel_YC1C2(ImageAt(s.pData, pitch, 3 * py.x, py.y), pitch, type, py.data,
                             py.pitch, pu.data, pu.pitch, pv.data, pv.pitch, py.w, py.h,
                             y->e.b.u32Type, d);
      break;
    case VSD_LAYOUT_YC1YC2:
      vsdAccessChannel_YC1YC2(ImageAt(s.pData, pitch, 2 * py.x, py.y), pitch, py.data, py.pitch,
                              pu.data, pu.pitch, pv.data, pv.pitch, py.w, py.h, d);
      break;
    case VSD_LAYOUT_C1YC2Y:
      vsdAccessChannel_C1YC2Y(ImageAt(s.pData, pitch, 2 * py.x, py.y), pitch, py.data, py.pitch,
                              pu.data, pu.pitch, pv.data, pv.pitch, py.w, py.h, d);
      break;
    case VSD_LAYOUT_Y8C44:
      vsdAccessChannel_Y8C44(ImageAt(s.pData, pitch, 2 * py.x, py.y), pitch, py.data, py.pitch,
                             pu.data, pu.pitch, pv.data, pv.pitch, py.w, py.h, d);
      break;
    default:
      return;
  }
  if (d) {
    vsdCB_AutoMirrorFill(y, 0, 0);
    vsdCB_AutoMirrorFill(c1, 0, 0);
    vsdCB_AutoMirrorFill(c2, 0, 0);
  }
}

// Works from fine to coarse. A guide, when given, needs one entry per level and receives the
// low-pass samples that in-place bands would overwrite. With a single level nothing happens and
// the guide stays untouched.
int32_t vsdPB_Analysis(MMemMgr mem, vsdPB* pb, vsdCB* guide) {
  for (int32_t i = 0; i + 1 < pb->lLevels; ++i) {
    vsdCB* fine = &pb->low[i];
    vsdCB* coarse = &pb->low[i + 1];
    if (guide != nullptr) {
      // Taken before BandStep can turn level 0 into its band. The later levels are copied right
      // after they are computed.
      if (i == 0) CopyToGuide(*fine, &guide[0]);
    }
    if (fine->e.b.u32Type == VSD_TYPE_U8) {
      const Rect done = ReduceLevel(*fine, coarse);
      // Everything the reduce could not reach, inside the image or not, is
      // mirrored from what it computed, so no border sample stays undefined.
      vsdMirrorFill(coarse->e.b.pData, coarse->e.b.lWidth, coarse->e.b.lHeight,
                    coarse->e.b.lPitch, coarse->e.b.u32Type, done);
    }
    if (guide != nullptr) CopyToGuide(*coarse, &guide[i + 1]);
    // Must follow the reduction: with a shared buffer this overwrites the fine samples that
    // ReduceLevel reads.
    const int32_t r = BandStep(mem, fine, &pb->band[i], *coarse, true);
    if (r != VSD_OK) return r;
    vsdCB_AutoMirrorFill(&pb->band[i], 0, 0);
  }
  return VSD_OK;
}

// Stops at the first error, which leaves earlier channels transformed and later ones not.
int32_t vsdIPB_Analysis(MMemMgr mem, vsdIPB* ipb) {
  for (int32_t c = 0; c < ipb->lChannels; ++c) {
    const int32_t r = vsdPB_Analysis(mem, &ipb->pb[c], nullptr);
    if (r != VSD_OK) return r;
  }
  return VSD_OK;
}

int32_t vsdCB_Synthesis(MMemMgr mem, vsdCB* low, vsdCB* band, vsdCB* coarse) {
  const int32_t r = BandStep(mem, low, band, *coarse, false);
  if (r != VSD_OK) return r;
  // The next finer level predicts from this buffer with its margins, so they are refilled from the
  // rebuilt samples.
  vsdCB_AutoMirrorFill(low, 0, 0);
  return VSD_OK;
}

int32_t vsdPB_Synthesis(MMemMgr mem, vsdPB* pb) {
  // Starts one above the coarsest level, which has no band, and goes down in index, because each
  // level is predicted from the finished one below it in size.
  for (int32_t i = pb->lLevels - 2; i >= 0; --i) {
    const int32_t r = vsdCB_Synthesis(mem, &pb->low[i], &pb->band[i], &pb->low[i + 1]);
    if (r != VSD_OK) return r;
  }
  return VSD_OK;
}

// Overwrites the fine block with the rounding expansion of the coarse one, over the area both
// cover. The margins outside it are not filled.
int32_t vsdCB_Expand(vsdCB* fine, const vsdCB* coarse, int32_t) {
  if (fine->e.b.u32Type != VSD_TYPE_U8) return VSD_OK;
  BandFrame f;
  if (!BandArea(*fine, *fine, *coarse, &f)) return VSD_OK;
  const PredictArea a = vsdpyr::MakePredictArea(f.fine_origin, fine->e.b.lPitch, f.x0, f.x1, f.y0,
                                                f.y1, coarse->e.b.pData, coarse->e.b.lPitch,
                                                coarse->e.b.lWidth, coarse->e.b.lHeight);
  vsdpyr::ExpandFast(a, f.x0, f.x1, f.y0, f.y1);
  return VSD_OK;
}

// Drops the rectangle ReduceLevel returns and does no mirroring, so coarse samples outside it keep
// their old values.
int32_t vsdCB_Reduce(MMemMgr, const vsdCB* fine, vsdCB* coarse, int32_t) {
  if (fine->e.b.u32Type == VSD_TYPE_U8) ReduceLevel(*fine, coarse);
  return VSD_OK;
}

// The ranges are coarse coordinates. A type other than VSD_TYPE_U8 writes nothing and still
// returns VSD_OK, as in the three functions that follow.
int32_t vsdReduceBlock(MMemMgr, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                       int32_t src_height, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                       uint8_t* dst, int32_t dst_pitch, uint32_t type) {
  if (type == VSD_TYPE_U8)
    vsdReduceBlock_U8_Arm(src, src_pitch, src_width, src_height, x0, x1, y0, y1, dst, dst_pitch);
  return VSD_OK;
}

int32_t vsdExpandBlock(uint8_t* dst, int32_t dst_pitch, int32_t x0, int32_t x1, int32_t y0,
                       int32_t y1, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                       int32_t src_height, uint32_t type) {
  if (type == VSD_TYPE_U8)
    vsdExpandBlock_U8_Arm(dst, dst_pitch, x0, x1, y0, y1, src, src_pitch, src_width, src_height);
  return VSD_OK;
}

int32_t vsdAnalysisBlock(MMemMgr, uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1,
                         int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                         int32_t coarse_width, int32_t coarse_height, uint32_t type) {
  if (type == VSD_TYPE_U8)
    vsdAnalysisBlock_U8_Arm(fine, pitch, x0, x1, y0, y1, coarse, coarse_pitch, coarse_width,
                            coarse_height);
  return VSD_OK;
}

int32_t vsdSynthesisBlock(MMemMgr, uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1,
                          int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                          int32_t coarse_width, int32_t coarse_height, uint32_t type) {
  if (type == VSD_TYPE_U8)
    vsdSynthesisBlock_U8_Arm(fine, pitch, x0, x1, y0, y1, coarse, coarse_pitch, coarse_width,
                             coarse_height);
  return VSD_OK;
}

// right and bottom are exclusive, since they become x1 and y1.
int32_t vsdReduceRect(MMemMgr mem, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                      int32_t src_height, const Rect* coarse_rect, uint8_t* dst, int32_t dst_pitch,
                      uint32_t type) {
  return vsdReduceBlock(mem, src, src_pitch, src_width, src_height, coarse_rect->left,
                        coarse_rect->right, coarse_rect->top, coarse_rect->bottom, dst, dst_pitch,
                        type);
}

int32_t vsdExpandRect(uint8_t* dst, int32_t dst_pitch, const Rect* fine_rect, const uint8_t* src,
                      int32_t src_pitch, int32_t src_width, int32_t src_height, uint32_t type) {
  return vsdExpandBlock(dst, dst_pitch, fine_rect->left, fine_rect->right, fine_rect->top,
                        fine_rect->bottom, src, src_pitch, src_width, src_height, type);
}

// Runs the range kernel over the whole area, borders and inside alike. The scalar loops of the
// fast form follow the same arithmetic, so a change to either has to be made in both.
void vsdReduceBlock_U8_C(const uint8_t* src, int32_t src_pitch, int32_t src_width,
                         int32_t src_height, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                         uint8_t* dst, int32_t dst_pitch) {
  if (x0 >= x1 || y0 >= y1) return;
  vsdpyr::ReduceRange(vsdpyr::MakeReduceArea(src, src_pitch, src_width, src_height, x0, x1, y0, y1,
                                             dst, dst_pitch),
                      x0, x1, y0, y1);
}

void vsdExpandBlock_U8_C(uint8_t* dst, int32_t dst_pitch, int32_t x0, int32_t x1, int32_t y0,
                         int32_t y1, const uint8_t* src, int32_t src_pitch, int32_t src_width,
                         int32_t src_height) {
  if (x0 >= x1 || y0 >= y1) return;
  const PredictArea a = vsdpyr::MakePredictArea(dst + x0 + static_cast<intptr_t>(y0) * dst_pitch,
                                                dst_pitch, x0, x1, y0, y1, src, src_pitch,
                                                src_width, src_height);
  vsdpyr::ExpandRange(a, x0, x1, y0, y1);
}

// Works in place: the fine plane holds the band afterwards, and vsdSynthesisBlock_U8_C over the
// same ranges turns it back. The coarse plane must be unchanged in between.
void vsdAnalysisBlock_U8_C(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                           int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                           int32_t coarse_width, int32_t coarse_height) {
  if (x0 >= x1 || y0 >= y1) return;
  const PredictArea a = vsdpyr::MakePredictArea(fine + x0 + static_cast<intptr_t>(y0) * pitch, pitch,
                                                x0, x1, y0, y1, coarse, coarse_pitch,
                                                coarse_width, coarse_height);
  vsdpyr::AnalysisRange(a, x0, x1, y0, y1);
}

void vsdSynthesisBlock_U8_C(uint8_t* fine, int32_t pitch, int32_t x0, int32_t x1, int32_t y0,
                            int32_t y1, const uint8_t* coarse, int32_t coarse_pitch,
                            int32_t coarse_width, int32_t coarse_height) {
  if (x0 >= x1 || y0 >= y1) return;
  const PredictArea a = vsdpyr::MakePredictArea(fine + x0 + static_cast<intptr_t>(y0) * pitch, pitch,
                                                x0, x1, y0, y1, coarse, coarse_pitch,
                                                coarse_width, coarse_height);
  vsdpyr::SynthesisRange(a, x0, x1, y0, y1);
}

}  // extern "C"
