// Structuring elements, erosion and dilation of 8-bit images through the filter
// state's row ring (replicated borders, in place allowed).
#include <math.h>
#include <string.h>

#include "vf_imgproc.h"
#include "vf_strip.h"

namespace {

using vf_strip::Clamp;

// Takes the minimum (erode) or maximum (dilate) over a full kernel_width by kernel_height
// rectangle. It works in two passes: the first lambda reduces each source row horizontally into a
// buffered row, the second reduces kernel_height buffered rows vertically. The extreme of the row
// extremes equals the extreme of the rectangle, so the cost per pixel grows with width plus
// height, not their product. st->kernel is never read here, so every cell counts.
template <bool kErode>
void RectStrip(const uint8_t* src, int32_t sstep, uint8_t* dst, int32_t dstep, VfSize* roi,
               VfFilterState* st, int32_t stage) {
  // The row loops index by pixel with no channel stride, so only one-channel states are accepted;
  // others leave dst untouched.
  if (!st || st->channels != 1) return;
  vf_strip::RunStrip(
      src, sstep, dst, dstep, roi, st, stage,
      [st](const uint8_t* s, uint8_t* buf) {
        const int32_t w = st->width, kw = st->kernel_width, ax = st->anchor_x;
        for (int32_t x = 0; x < w; ++x) {
          // Clamping the index replicates the border. With w = 5, kw = 3 and ax = 1, output 0
          // reads source columns 0, 0, 1 and output 4 reads 3, 4, 4.
          uint8_t m = s[Clamp(x - ax, 0, w - 1)];
          for (int32_t k = 1; k < kw; ++k) {
            const uint8_t v = s[Clamp(x - ax + k, 0, w - 1)];
            m = kErode ? (v < m ? v : m) : (v > m ? v : m);
          }
          buf[x] = m;
        }
      },
      [st](const uint8_t** taps, uint8_t* out) {
        for (int32_t x = 0; x < st->width; ++x) {
          uint8_t m = taps[0][x];
          for (int32_t k = 1; k < st->kernel_height; ++k) {
            const uint8_t v = taps[k][x];
            m = kErode ? (v < m ? v : m) : (v > m ? v : m);
          }
          out[x] = m;
        }
      });
}

// Element-shaped strip: every member cell of the element is visited for every output.
template <bool kErode>
void ShapedStrip(const uint8_t* src, int32_t sstep, uint8_t* dst, int32_t dstep, VfSize* roi,
                 VfFilterState* st, int32_t stage) {
  if (!st || !st->kernel || (st->channels != 1 && st->channels != 3 && st->channels != 4)) return;
  vf_strip::RunStrip(
      src, sstep, dst, dstep, roi, st, stage,
      [st](const uint8_t* s, uint8_t* buf) {
        // The buffered row is the source row extended by replicated border pixels.
        const int32_t w = st->width, cn = st->channels, ax = st->anchor_x;
        // The buffered row holds width + kernel_width - 1 pixels, so the column pass needs no
        // clamping: entry x + j is source column x + j - anchor_x. The ring rows must have room
        // for that many pixels times the channel count.
        for (int32_t x = 0; x < w + st->kernel_width - 1; ++x)
          for (int32_t c = 0; c < cn; ++c) buf[x * cn + c] = s[Clamp(x - ax, 0, w - 1) * cn + c];
      },
      [st](const uint8_t** taps, uint8_t* out) {
        const int32_t kw = st->kernel_width, kh = st->kernel_height, cn = st->channels;
        const uint8_t* member = st->kernel;
        // The kernel buffer holds two byte planes of kw * kh each: dilation reads the first,
        // erosion the second.
        const uint8_t* other = st->kernel + kw * kh;
        for (int32_t x = 0; x < st->width; ++x)
          for (int32_t c = 0; c < cn; ++c) {
            // Starts from the neutral value of the operation, so a pixel for which no cell
            // contributes comes out as 255 in erosion and 0 in dilation.
            uint8_t m = kErode ? 255 : 0;
            for (int32_t i = 0; i < kh; ++i)
              for (int32_t j = 0; j < kw; ++j) {
                const uint8_t p = taps[i][(x + j) * cn + c];
                if (kErode) {
                  // Masking replaces a branch per cell. A 255 in the second plane forces v to 255,
                  // which can never lower m, while 0 lets the pixel through unchanged.
                  const uint8_t v = p | other[i * kw + j];
                  if (v < m) m = v;
                } else {
                  // The mirror case: a 0 in the first plane gives v = 0, which can never raise m,
                  // and 255 passes the pixel.
                  const uint8_t v = p & member[i * kw + j];
                  if (v > m) m = v;
                }
              }
            out[x * cn + c] = m;
          }
      });
}

// Runs whole-image passes with one filter state shared by all iterations. Bad arguments,
// mismatched sizes or a failed state allocation end the call silently, with dst unwritten. A null
// element means a 3x3 kernel anchored at its centre.
template <bool kErode>
void Morph(MMemMgr hMem, const void* src, void* dst, const VfStructuringElement* element,
           int32_t iterations) {
  if (!src || !dst || iterations < 1) return;
  VfMat hs, hd;
  const VfMat* s = vfGetMat(src, &hs, nullptr);
  VfMat* d = vfGetMat(dst, &hd, nullptr);
  if (!s || !d || (s->type & VF_MAT_TYPE_MASK) != 0 || (d->type & VF_MAT_TYPE_MASK) != 0) return;
  if (s->rows != d->rows || s->cols != d->cols) return;
  static const int32_t kRect3[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  const int32_t cols = element ? element->nCols : 3, rows = element ? element->nRows : 3;
  const int32_t ax = element ? element->anchorX : 1, ay = element ? element->anchorY : 1;
  VfFilterState* st = nullptr;
  TWISTKIT_ivfFilterInitAlloc(hMem, s->cols, VF_FILTER_DT_8U, 1, cols, rows, ax, ay,
                              element ? element->values : kRect3, VF_KERNEL_MASK, &st);
  if (!st) return;
  // A step of 0 is taken as tightly packed rows, where one byte per pixel makes the stride equal
  // to cols.
  const int32_t sstep = s->step ? s->step : s->cols, dstep = d->step ? d->step : d->cols;
  const uint8_t* from = s->data;
  int32_t from_step = sstep;
  for (int32_t it = 0; it < iterations; ++it) {
    VfSize roi = {s->cols, s->rows};
    RectStrip<kErode>(from, from_step, d->data, dstep, &roi, st, VF_STRIP_WHOLE);
    // From the second pass on, dst is both input and output, which relies on the row ring keeping
    // the source rows still needed. src itself is read only by the first pass.
    from = d->data;
    from_step = dstep;
  }
  ivfMorphologyFree(&st, hMem);
}

}  // namespace

extern "C" {

VfStructuringElement* TWISTKIT_vfCreateStructuringElementEx(MMemMgr hMem, int32_t cols,
                                                            int32_t rows, int32_t ax, int32_t ay,
                                                            int32_t shape, const int32_t* values) {
  if (cols < 1 || rows < 1 || ax < 0 || ax >= cols || ay < 0 || ay >= rows) return nullptr;
  // The product is tested in 64 bits before the 32-bit multiplication below. The cap of 0x1000000
  // cells also keeps 4 * n within uint32_t.
  if (int64_t(cols) * rows > 0x1000000) return nullptr;
  if (shape != VF_SHAPE_RECT && shape != VF_SHAPE_CROSS && shape != VF_SHAPE_ELLIPSE &&
      shape != VF_SHAPE_CUSTOM)
    return nullptr;
  const uint32_t n = static_cast<uint32_t>(cols * rows);
  // Header and values share one block, so a single free releases both. Rounding the header up to a
  // multiple of 8 (36 would become 40) keeps the int32_t array aligned.
  const uint32_t header = (sizeof(VfStructuringElement) + 7) & ~uint32_t(7);
  uint8_t* block = static_cast<uint8_t*>(vfAlloc(header + 4 * n, hMem));
  if (!block) return nullptr;
  VfStructuringElement* e = reinterpret_cast<VfStructuringElement*>(block);
  e->nCols = cols;
  e->nRows = rows;
  e->anchorX = ax;
  e->anchorY = ay;
  e->values = reinterpret_cast<int32_t*>(block + header);
  e->nShiftR = shape == VF_SHAPE_RECT ? 0 : shape == VF_SHAPE_CROSS ? 1 : 100;
  int32_t* v = e->values;
  switch (shape) {
    case VF_SHAPE_RECT:
      for (uint32_t i = 0; i < n; ++i) v[i] = -1;
      break;
    case VF_SHAPE_CROSS:
      // Sets the anchor's row and column, so an off-centre anchor moves the arms of the cross with
      // it.
      for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) v[i * cols + j] = (i == ay || j == ax) ? -1 : 0;
      break;
    case VF_SHAPE_ELLIPSE: {
      memset(v, 0, 4 * n);
      const int32_t r = (rows + 1) / 2, c = cols / 2;
      for (int32_t i = 0; i < r; ++i) {
        // y is the row's distance from the centre, running from r down to 1, and dx is the rounded
        // half-width there. For 5x5, r = 3 and c = 2, so dx is 0, 1, 2 for rows 0 to 2, giving row
        // widths 1, 3, 5, 3, 1 after mirroring.
        const int32_t y = r - i;
        const int32_t dx = static_cast<int32_t>(
            c * sqrt(double(r * r - y * y) / double(r * r)) + 0.5);
        // The span is clipped to the row because an even width has no middle column: with cols =
        // 4, c = 2 and dx = 2, c + dx + 1 is 5 and is cut to 4.
        const int32_t x1 = c - dx > 0 ? c - dx : 0;
        const int32_t x2 = c + dx + 1 < cols ? c + dx + 1 : cols;
        // Each row is written together with its vertical mirror; with an odd row count the middle
        // row is its own mirror.
        for (int32_t x = x1; x < x2; ++x) v[i * cols + x] = v[(rows - 1 - i) * cols + x] = -1;
      }
      break;
    }
    default:
      // Only the custom shape gets here, as others were rejected before allocation. values is read
      // row by row and must hold cols * rows entries; any nonzero entry becomes -1, and a null
      // pointer selects every cell.
      for (uint32_t i = 0; i < n; ++i) v[i] = (!values || values[i]) ? -1 : 0;
      break;
  }
  return e;
}

void TWISTKIT_vfReleaseStructuringElement(VfStructuringElement** element, MMemMgr hMem) {
  if (element) vfFree(element, hMem);
}

void TWISTKIT_vfErode(MMemMgr hMem, const void* src, void* dst, const VfStructuringElement* e,
                      int32_t iterations) {
  Morph<true>(hMem, src, dst, e, iterations);
}
void vfDilate(MMemMgr hMem, const void* src, void* dst, const VfStructuringElement* e,
              int32_t iterations) {
  Morph<false>(hMem, src, dst, e, iterations);
}

// The strip entry points use a state and stage supplied by the caller, who keeps ownership of the
// state. The Rect pair ignores st->kernel, while the other pair does nothing when it is null.
void ivfErodeStrip_Rect_8u_C1R(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, VfSize* roi,
                               VfFilterState* st, int32_t stage) {
  RectStrip<true>(s, ss, d, ds, roi, st, stage);
}
void ivfDilateStrip_Rect_8u_C1R(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, VfSize* roi,
                                VfFilterState* st, int32_t stage) {
  RectStrip<false>(s, ss, d, ds, roi, st, stage);
}
void ivfErodeStrip_8u_C1R(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, VfSize* roi,
                          VfFilterState* st, int32_t stage) {
  ShapedStrip<true>(s, ss, d, ds, roi, st, stage);
}
void ivfDilateStrip_8u_C1R(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, VfSize* roi,
                           VfFilterState* st, int32_t stage) {
  ShapedStrip<false>(s, ss, d, ds, roi, st, stage);
}

}  // extern "C"
