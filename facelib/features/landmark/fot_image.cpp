/*
 * Creates and processes small images whose pixels are stored row by row with no padding. The
 * header records no element type, so each routine casts the pixels to the type it works on, and
 * the caller must pass an image created with a matching kind. Creation and buffer set-up share one
 * layout helper, the blur and one smoothing mode are built on the one-dimensional filter, and the
 * gradient clean-up routines share the clearing helpers. Bad arguments give a non-zero code or a
 * null image, while the void filter and clipping routines return early, some after printing a
 * message.
 */
#include "fot_image.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>

namespace {

// GBK texts of the filter diagnostics.
const char kBadFilter[] =
    "\xca\xe4\xc8\xeb\xb5\xc4\xc2\xcb\xb2\xa8\xc6\xf7\xd3\xd0\xce\xf3\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9\x21";
const char kBadInput[] =
    "\xca\xe4\xc8\xeb\xcd\xbc\xcf\xf1\xd3\xd0\xce\xf3\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9\x21";
const char kBadOutput[] =
    "\xca\xe4\xb3\xf6\xcd\xbc\xcf\xf1\xd3\xd0\xce\xf3\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9\x21";

uint32_t ElementBytes(int32_t kind) {
  if (kind == FOT_IMAGE_U16) return 2;
  if (kind == FOT_IMAGE_I32 || kind == FOT_IMAGE_F32) return 4;
  return 1;
}

inline uint8_t* Px8(const FotImage* im) { return static_cast<uint8_t*>(im->data); }
inline int32_t* Px32(const FotImage* im) { return static_cast<int32_t*>(im->data); }

bool Usable(const FotImage* im) { return im && im->data && im->width >= 1 && im->height >= 1; }

// Places the header at the start of buffer and the pixels right behind it, so buffer must hold
// both. Nothing is allocated or cleared here, and the dimensions are stored unchecked.
void LayHeader(FotImage** image, void* buffer, int32_t width, int32_t height) {
  if (!image || !buffer) return;
  auto* header = static_cast<FotImage*>(buffer);
  header->width = width;
  header->height = height;
  header->data = header + 1;
  *image = header;
}

// Clears the 7-pixel band across one column or row of a 32-bit image.
void ClearBandRows(FotImage* im, int32_t x, int32_t y) {
  // The band is lopsided, two rows before y and four after. There is no bounds check here;
  // set_line passes only y in 7..height - 7, which keeps the rows within 5..height - 3.
  for (int32_t r = y - 2; r <= y + 4; ++r) Px32(im)[r * im->width + x] = 0;
}
void ClearBandCols(FotImage* im, int32_t x, int32_t y) {
  for (int32_t c = x - 2; c <= x + 4; ++c) Px32(im)[y * im->width + c] = 0;
}

// Both ranges are half-open, so x1 and y1 are not touched and an empty or reversed range clears
// nothing. Values equal to limit and negative values stay.
void ClearAbove(FotImage* im, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t limit) {
  for (int32_t y = y0; y < y1; ++y) {
    int32_t* row = Px32(im) + y * im->width;
    for (int32_t x = x0; x < x1; ++x) {
      if (row[x] > limit) row[x] = 0;
    }
  }
}

}  // namespace

extern "C" {

FotImage* CreateImage(MMemMgr mem, int32_t width, int32_t height, int32_t kind) {
  if (width < 1 || height < 1 || kind < 0) return nullptr;
  // The size is computed in 64 bits so that a large width times height cannot wrap before the
  // check against the 32-bit size MMemAlloc is given.
  const uint64_t bytes = sizeof(FotImage) + uint64_t(width) * uint64_t(height) * ElementBytes(kind);
  if (bytes > 0xFFFFFFFFull) return nullptr;
  void* block = MMemAlloc(mem, static_cast<uint32_t>(bytes));
  if (!block) return nullptr;
  MMemSet(block, 0, static_cast<uint32_t>(bytes));
  FotImage* image = nullptr;
  LayHeader(&image, block, width, height);
  return image;
}

void ReleaseImage(MMemMgr mem, FotImage* image) {
  // Header and pixels are one block, so a single free releases both. The caller's pointer is left
  // as it was, unlike in ReleaseImageChar.
  if (image) MMemFree(mem, image);
}

void ReleaseImageChar(MMemMgr mem, FotImage** image) {
  if (image && *image) {
    MMemFree(mem, *image);
    *image = nullptr;
  }
}

void setImage(FotImage** image, void* buffer, int32_t width, int32_t height) {
  LayHeader(image, buffer, width, height);
}

void setImageChar(FotImage** image, void* buffer, int32_t width, int32_t height) {
  LayHeader(image, buffer, width, height);
}

// Both images must hold 32-bit floats. Each output pixel maps to r * sy, c * sx in src and blends
// the four pixels around that point.
int32_t ResizeImageBili(FotImage* dst, const FotImage* src) {
  if (!Usable(dst) || !Usable(src)) return -1;
  const float sx = float(src->width) / float(dst->width);
  const float sy = float(src->height) / float(dst->height);
  const float* s = static_cast<const float*>(src->data);
  float* d = static_cast<float*>(dst->data);
  for (int32_t r = 0; r < dst->height; ++r) {
    const float fy = float(r) * sy;
    const int32_t y0 = int32_t(floorf(fy));
    const double dy = double(fy) - y0;
    const int32_t y1 = std::min(y0 + 1, src->height - 1);
    for (int32_t c = 0; c < dst->width; ++c) {
      const float fx = float(c) * sx;
      const int32_t x0 = int32_t(floorf(fx));
      const double dx = double(fx) - x0;
      // The right neighbour is capped at the last column, which repeats the edge. Going from width
      // 2 to 4, c = 3 gives fx = 1.5, so x0 = 1 and x1 = 1 rather than 2.
      const int32_t x1 = std::min(x0 + 1, src->width - 1);
      // In these names the first digit is the x step and the second the y step.
      const double p00 = s[y0 * src->width + x0], p01 = s[y1 * src->width + x0];
      const double p10 = s[y0 * src->width + x1], p11 = s[y1 * src->width + x1];
      d[r * dst->width + c] =
          float((1 - dx) * ((1 - dy) * p00 + dy * p01) + dx * ((1 - dy) * p10 + dy * p11));
    }
  }
  return 0;
}

int32_t ResizeImageChar(FotImage* dst, const FotImage* src) {
  if (!Usable(dst) || !Usable(src)) return -1;
  const float sx = float(src->width) / float(dst->width);
  const float sy = float(src->height) / float(dst->height);
  for (int32_t r = 0; r < dst->height; ++r) {
    // Adding 0.5 picks the nearest source row, and the cap is needed when upscaling: from 2 rows
    // to 10, r = 9 gives floor(1.8 + 0.5) = 2, cut to 1.
    const int32_t y = std::min(int32_t(floorf(float(r) * sy + 0.5f)), src->height - 1);
    for (int32_t c = 0; c < dst->width; ++c) {
      const int32_t x = std::min(int32_t(floorf(float(c) * sx + 0.5f)), src->width - 1);
      Px8(dst)[r * dst->width + c] = Px8(src)[y * src->width + x];
    }
  }
  return 0;
}

// Filters 8-bit pixels along rows, or along columns when vertical is non-zero. dst needs pixels of
// its own, because it is cleared before src is read. A refused call, including one with a zero
// kernel sum, leaves dst untouched.
void Filter1D(FotImage* dst, const FotImage* src, const int32_t* kernel, int32_t n, int32_t vertical) {
  if (!kernel || n < 0 || !Usable(src) || !dst || !dst->data || dst->width < 1 || dst->height < 1)
    return;
  if (dst->width != src->width || dst->height != src->height) return;
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += kernel[i];
  if (sum == 0) return;  // nothing sensible to normalise by
  const int32_t w = src->width, h = src->height;
  memset(dst->data, 0, size_t(w) * size_t(h));
  const int32_t half = (n - 1) / 2;
  // Last position whose window stays inside the line: width - half - 1 for odd n.
  if (!vertical) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = Px8(src) + y * w;
      // Positions whose window would leave the row are skipped and stay 0. With kernel {1, 2, 1}
      // and row 10, 20, 60 only x = 1 is written: (10 + 40 + 60) / 4 = 27.
      for (int32_t x = half; x <= w - n + half; ++x) {
        int32_t acc = 0;
        for (int32_t i = 0; i < n; ++i) acc += kernel[i] * row[x - half + i];
        Px8(dst)[y * w + x] = uint8_t(acc / sum);
      }
    }
  } else {
    for (int32_t y = half; y <= h - n + half; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        int32_t acc = 0;
        for (int32_t i = 0; i < n; ++i) acc += kernel[i] * Px8(src)[(y - half + i) * w + x];
        Px8(dst)[y * w + x] = uint8_t(acc / sum);
      }
    }
  }
}

void GaussBlur(FotImage* dst, const FotImage* src, const int32_t* kernel, int32_t n) {
  if (!kernel || n < 0) {
    puts(kBadFilter);
    return;
  }
  if (!Usable(src)) {
    puts(kBadInput);
    return;
  }
  if (!dst || dst->width < 1 || dst->width != src->width || dst->height != src->height) {
    puts(kBadOutput);
    return;
  }
  // The row pass goes into a scratch image, so dst may be the same image as src. If the allocation
  // fails, dst is left unchanged.
  FotImage* scratch = CreateImage(nullptr, src->width, src->height, FOT_IMAGE_U8);
  if (!scratch) return;
  Filter1D(scratch, src, kernel, n, 0);
  Filter1D(dst, scratch, kernel, n, 1);
  ReleaseImage(nullptr, scratch);
}

// Modes 1 (mean) and 2 (median) write the inner pixels of dst and leave its one-pixel border
// alone. Mode 3 also overwrites src, and any other mode changes nothing yet returns 0.
int32_t smooth_img(FotImage* dst, FotImage* src, int32_t mode) {
  if (!Usable(dst) || !Usable(src) || dst->width != src->width || dst->height != src->height)
    return 7;
  const int32_t w = src->width, h = src->height;
  if (mode == 1 || mode == 2) {
    for (int32_t y = 1; y < h - 1; ++y) {
      for (int32_t x = 1; x < w - 1; ++x) {
        uint8_t v[9];
        int32_t k = 0, sum = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) sum += v[k++] = Px8(src)[(y + dy) * w + x + dx];
        if (mode == 1) {
          Px8(dst)[y * w + x] = uint8_t(sum / 9);
        } else {
          // Only the middle of the nine values matters, so a partial sort that puts the fifth
          // smallest at v[4] is enough.
          std::nth_element(v, v + 4, v + 9);
          Px8(dst)[y * w + x] = v[4];
        }
      }
    }
  } else if (mode == 3) {
    static const int32_t kKernel[3] = {1, 8, 1};
    Filter1D(dst, src, kKernel, 3, 0);
    // The column pass reads the row result from dst and writes back to src, so the fully smoothed
    // image ends up in src while dst keeps the row pass alone.
    Filter1D(src, dst, kKernel, 3, 1);
  }
  return 0;
}

int32_t bgr2gray(FotImage* dst, const FotFrame* frame) {
  if (!dst || !dst->data || !frame || !frame->plane) return -1;
  if (frame->format != 0x201) return -2;
  if (dst->width > frame->width || dst->height > frame->height) return -1;
  for (int32_t y = 0; y < dst->height; ++y) {
    // pitch is counted in bytes and may exceed three times the width, so rows are found through
    // it. A dst smaller than the frame receives its top-left part.
    const uint8_t* row = frame->plane + ptrdiff_t(y) * frame->pitch;
    for (int32_t x = 0; x < dst->width; ++x) {
      const uint8_t* p = row + 3 * x;
      // The weights add up to 1024, so the shift by 10 normalises them and 255 in all three
      // channels stays 255.
      Px8(dst)[y * dst->width + x] = uint8_t((117 * p[0] + 601 * p[1] + 306 * p[2]) >> 10);
    }
  }
  return 0;
}

void ClipImageROI(FotImage* dst, const FotImage* src, int32_t x0, int32_t y0) {
  if (!dst || !src || !dst->data || !src->data) {
    puts("Images are not correct when clipping...");
    return;
  }
  for (int32_t y = 0; y < dst->height; ++y) {
    for (int32_t x = 0; x < dst->width; ++x) {
      // Source coordinates are 64-bit so that a large offset plus x or y cannot overflow before
      // the inside test.
      const int64_t sx = int64_t(x0) + x, sy = int64_t(y0) + y;
      const bool inside = sx >= 0 && sy >= 0 && sx < src->width && sy < src->height;
      Px8(dst)[y * dst->width + x] = inside ? Px8(src)[sy * src->width + sx] : 0;
    }
  }
}

int32_t smooth_grad_y(FotImage* image, int32_t y0) {
  if (!image || !image->data || y0 < 0 || y0 >= image->height) return 1;
  ClearAbove(image, 0, image->width, y0, image->height, 40);
  return 0;
}

// Column x1 is excluded yet must itself lie in the image, so the last column is never cleared
// here.
int32_t smooth_grad_x(FotImage* image, int32_t x0, int32_t x1) {
  if (!image || !image->data || x0 < 0 || x1 < 0 || x1 >= image->width || x0 >= image->width) return 1;
  ClearAbove(image, x0, x1, 0, image->height, 25);
  return 0;
}

int32_t smooth_grad_xy(FotImage* image, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (!image || !image->data) return 1;
  if (x0 < 0 || x0 > image->width - 1 || x1 < 0 || x1 > image->width - 1) return 1;
  if (y0 < 0 || y0 > image->height - 1 || y1 < 0 || y1 > image->height - 1) return 1;
  ClearAbove(image, x0, x1, y0, y1, 25);
  return 0;
}

int32_t set_line(FotImage* image, float x0, float y0, float x1, float y1) {
  if (!image || !image->data) return 1;
  const int32_t w = image->width, h = image->height;
  // Steps along the longer axis, so each step moves the other coordinate by at most one pixel.
  // Equal spans take this branch.
  if (fabsf(x0 - x1) >= fabsf(y0 - y1)) {
    if (x1 < x0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int32_t from = int32_t(x0), to = int32_t(x1);
    // Leaving here when no whole column is crossed also keeps the division below from having a
    // zero divisor.
    if (from >= to) return 0;
    // The slope is 16.16 fixed point. From (2, 8) to (18, 12) it is 0.25 * 65536 = 16384, so
    // column 17 gets 8 + 15 * 0.25 = 11.75, truncated to row 11.
    const int32_t slope = int32_t((y1 - y0) / (x1 - x0) * 65536.0f);
    int32_t fy = int32_t(y0 * 65536.0f);
    for (int32_t x = from; x < to; ++x, fy += slope) {
      const int32_t y = fy / 65536;
      // Columns outside the image are skipped one by one while fy keeps advancing, so a line that
      // starts off the left side enters at the right row.
      if (x >= 0 && x < w && y >= 7 && y <= h - 7) ClearBandRows(image, x, y);
    }
  } else {
    if (y1 < y0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int32_t from = int32_t(y0), to = int32_t(y1);
    if (from >= to) return 0;
    const int32_t slope = int32_t((x1 - x0) / (y1 - y0) * 65536.0f);
    int32_t fx = int32_t(x0 * 65536.0f);
    for (int32_t y = from; y < to; ++y, fx += slope) {
      const int32_t x = fx / 65536;
      if (y >= 0 && y < h && x >= 7 && x <= w - 7) ClearBandCols(image, x, y);
    }
  }
  return 0;
}

// quad holds four corners as x, y pairs in order round the shape; the modulo joins the last corner
// to the first.
int32_t zero2edge(FotImage* image, const float* quad) {
  if (!image || !image->data || !quad) return 1;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t j = (i + 1) % 4;
    set_line(image, quad[2 * i], quad[2 * i + 1], quad[2 * j], quad[2 * j + 1]);
  }
  return 0;
}

// Compares 2 * v with edges, which must ascend. With edges 0, 4, 8, 16, v = 5 gives 10 and bin 2.
// Below the first edge the result is -1, and from the last edge upwards it is n - 1, so v = 9
// gives 3.
int32_t locate_bin(int32_t v, const int32_t* edges, int32_t n) {
  if (!edges || n <= 0) return -2;
  const int32_t t = 2 * v;
  if (t < edges[0]) return -1;
  if (n == 1) return 0;
  for (int32_t k = 0; k <= n - 2; ++k) {
    if (edges[k] <= t && t < edges[k + 1]) return k;
  }
  return n - 1;
}

}  // extern "C"
