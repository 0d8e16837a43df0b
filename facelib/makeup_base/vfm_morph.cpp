// Separable min and max filters over square windows clipped at the borders, and the
// ramp that lowers mask values next to the edges of their runs.
#include "vfm_morph.h"

#include <algorithm>
#include <cstring>

namespace {

// One pass of a clipped (2r + 1)-tap window along rows (dx = 1) or columns.
template <bool kMin>
void windowPass(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h,
                int32_t r, bool alongRows) {
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t pos = alongRows ? x : y, limit = alongRows ? w : h;
      // Near a border the window shrinks instead of reading outside; at pos 1 with r 3 it covers 0
      // to 4.
      const int32_t lo = std::max(pos - r, 0), hi = std::min(pos + r, limit - 1);
      // The start value is the neutral element, 255 for min and 0 for max, so the first sample
      // replaces it or equals it.
      uint8_t v = kMin ? 255 : 0;
      for (int32_t i = lo; i <= hi; ++i) {
        const uint8_t s = alongRows ? src[static_cast<intptr_t>(y) * srcPitch + i] : src[static_cast<intptr_t>(i) * srcPitch + x];
        v = kMin ? std::min(v, s) : std::max(v, s);
      }
      dst[static_cast<intptr_t>(y) * dstPitch + x] = v;
    }
  }
}

// Column x of the input becomes row x of the output, so dstPitch must be at least h. Running it
// twice filters both directions and restores the orientation.
void rowMin7Transposed(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = src + static_cast<intptr_t>(y) * srcPitch;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t v = 255;
      for (int32_t i = std::max(x - 3, 0); i <= std::min(x + 3, w - 1); ++i) v = std::min(v, row[i]);
      dst[static_cast<intptr_t>(x) * dstPitch + y] = v;
    }
  }
}

template <bool kMin>
int32_t morph(MMemMgr hMem, uint8_t* data, int32_t pitch, int32_t w, int32_t h, int32_t r) {
  if (w <= 0 || h <= 0 || r <= 0) return VFM_OK;
  // The transposed plane needs w rows of h bytes and the other path h rows of `pitch` bytes; the
  // larger of pitch and w covers both.
  const uint32_t bytes = static_cast<uint32_t>(std::max(pitch, w)) * static_cast<uint32_t>(h);
  auto* work = static_cast<uint8_t*>(MMemAlloc(hMem, bytes));
  // Nothing has been written yet, so a failed allocation leaves the image as it was.
  if (work == nullptr) return VFM_ERR_NOMEM;
  if (kMin && r == 3) {
    // Rows of the image become columns of the work plane and back again.
    rowMin7Transposed(data, pitch, work, h, w, h);
    rowMin7Transposed(work, h, data, pitch, h, w);
  } else {
    // The minimum or maximum over a square is that of its row results, so two line passes suffice.
    // The second writes back into `data`, since neither pass can run in place.
    windowPass<kMin>(data, pitch, work, pitch, w, h, r, true);
    windowPass<kMin>(work, pitch, data, pitch, w, h, r, false);
  }
  MMemFree(hMem, work);
  return VFM_OK;
}

// The drop is taken from the copied value and the lower result wins, so overlapping ramps do not
// add up: 200 with drops of 100 and 50 ends at 100, not 50.
inline void lowerTo(uint8_t* p, int32_t copyValue, int32_t drop) {
  const int32_t v = std::max(copyValue - drop, 0);
  if (v < *p) *p = static_cast<uint8_t>(v);
}

}  // namespace

extern "C" {

int32_t vfmErose_Gray(MMemMgr hMem, uint8_t* data, int32_t pitch, int32_t width, int32_t height, int32_t radius) {
  return morph<true>(hMem, data, pitch, width, height, radius);
}

int32_t vfmDilate_Gray(MMemMgr hMem, uint8_t* data, int32_t pitch, int32_t width, int32_t height, int32_t radius) {
  return morph<false>(hMem, data, pitch, width, height, radius);
}

void Erose_Gray_H_3_EX(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t width, int32_t height) {
  rowMin7Transposed(src, srcPitch, dst, height, width, height);
}

int32_t vfmSmoothEdge_U8(MMemMgr hMem, uint8_t* data, int32_t pitch, int32_t width, int32_t height, int32_t step,
                         int32_t length) {
  if (width <= 0 || height <= 0) return VFM_OK;
  const uint32_t bytes = static_cast<uint32_t>(pitch) * static_cast<uint32_t>(height);
  auto* copy = static_cast<uint8_t*>(MMemAlloc(hMem, bytes));
  if (copy == nullptr) return VFM_ERR_NOMEM;
  // Runs are found in this snapshot; pixels that a ramp lowers to 0 in `data` would otherwise look
  // like new run ends.
  std::memcpy(copy, data, bytes);
  auto at = [pitch](uint8_t* p, int32_t x, int32_t y) { return p + static_cast<intptr_t>(y) * pitch + x; };
  for (int32_t y = 0; y < height; ++y) {
    bool inRun = false;
    // The scan ends at width - 2, so a run that starts in the last column, or is ended by a zero
    // there, gets no row ramp from that edge.
    for (int32_t x = 0; x <= width - 2; ++x) {
      const bool set = *at(copy, x, y) != 0;
      if (set && !inRun) {
        for (int32_t k = 0; k < length && x + k < width; ++k)
          lowerTo(at(data, x + k, y), *at(copy, x + k, y), (length - k) * step);
      } else if (!set && inRun) {
        // With step 50 and length 2 the last two pixels of the run lose 100 and 50.
        for (int32_t j = 1; j <= length && x - j >= 0; ++j)
          lowerTo(at(data, x - j, y), *at(copy, x - j, y), (length - j + 1) * step);
      }
      inRun = set;
    }
  }
  for (int32_t x = 0; x < width; ++x) {
    bool inRun = false;
    for (int32_t y = 0; y <= height - 1; ++y) {
      const bool set = *at(copy, x, y) != 0;
      if (set && !inRun) {
        for (int32_t k = 0; k < length && y + k < height; ++k)
          lowerTo(at(data, x, y + k), *at(copy, x, y + k), (length - k) * step);
      } else if (!set && inRun) {
        // The column pass is one step gentler at a run's end than the row pass: with step 50 and
        // length 2 the last pixel loses 50 and the one above it nothing.
        for (int32_t j = 1; j <= length && y - j >= 0; ++j)
          lowerTo(at(data, x, y - j), *at(copy, x, y - j), (length - j) * step);
      }
      inRun = set;
    }
  }
  MMemFree(hMem, copy);
  return VFM_OK;
}

}  // extern "C"
