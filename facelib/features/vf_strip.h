// Row-ring driver shared by the filter and morphology strips (private to the image
// core).
#ifndef FACELIB_FEATURES_VF_STRIP_H
#define FACELIB_FEATURES_VF_STRIP_H

#include "vf_imgproc.h"

namespace vf_strip {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Drives one strip call: feeds the strip's source rows through `row` into the ring
// and emits every destination row whose source rows are all buffered through `out`.
template <class RowFn, class OutFn>
void RunStrip(const uint8_t* src, int32_t sstep, uint8_t* dst, int32_t dstep, VfSize* roi,
              VfFilterState* st, int32_t stage, RowFn row, OutFn out) {
  if (!roi || !st) return;
  const bool start = stage == VF_STRIP_WHOLE || stage == VF_STRIP_START;
  const bool end = stage == VF_STRIP_WHOLE || stage == VF_STRIP_END;
  if (start) {
    st->fed_rows = 0;
    st->out_rows = 0;
    st->width = roi->width;
  }
  int32_t written = 0;
  if (st->width < 1 || st->width > st->max_width || roi->width != st->width) {
    roi->height = 0;
    return;
  }
  // The last buffered row is scratch space for the row functions.
  const int32_t kh = st->kernel_height, ay = st->anchor_y, ring = st->ring_rows - 1;
  const uint8_t** taps = const_cast<const uint8_t**>(st->rows + st->ring_rows);
  auto emit = [&]() {
    const int32_t y = st->out_rows;
    for (int32_t k = 0; k < kh; ++k)
      taps[k] = st->rows[Clamp(y - ay + k, 0, st->fed_rows - 1) % ring];
    out(taps, dst + int64_t(written) * dstep);
    ++written;
    ++st->out_rows;
  };
  for (int32_t r = 0; r < roi->height; ++r) {
    row(src + int64_t(r) * sstep, st->rows[st->fed_rows % ring]);
    ++st->fed_rows;
    while (st->out_rows - ay + kh - 1 <= st->fed_rows - 1) emit();
  }
  if (end)
    while (st->out_rows < st->fed_rows) emit();
  roi->height = written;
}

}  // namespace vf_strip

#endif
