// Test helpers of the denoiser: the test pictures in the six public formats,
// made from one RGB picture with BT.601 integer formulas, and a heap tracker
// over the library's malloc and free (the test program links with --wrap).
#ifndef FACELIB_DENOISE_VSD_TEST_SUPPORT_H
#define FACELIB_DENOISE_VSD_TEST_SUPPORT_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "vsvl_offscreen.h"

namespace vsdtest {

struct Picture {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> y, u, v;  // full resolution
};

// The astronaut at w x h in YUV; every sample is then mapped to 64 + v / 2 so
// that no band-pass difference of any pyramid level can saturate.
inline Picture LoadPicture(int32_t w, int32_t h) {
  Picture p;
  const std::string path =
      std::string(VSD_PICTURE_DIR) + "/astronaut_" + std::to_string(w) + "x" + std::to_string(h) + ".rgb";
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return p;
  const size_t got = fread(rgb.data(), 1, rgb.size(), f);
  fclose(f);
  if (got != rgb.size()) return p;
  p.w = w;
  p.h = h;
  p.y.resize(static_cast<size_t>(w) * h);
  p.u.resize(p.y.size());
  p.v.resize(p.y.size());
  auto squeeze = [](int32_t v) { return static_cast<uint8_t>(64 + (v < 0 ? 0 : v > 255 ? 255 : v) / 2); };
  for (size_t i = 0; i < p.y.size(); ++i) {
    const int32_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    p.y[i] = squeeze(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    p.u[i] = squeeze(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    p.v[i] = squeeze(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
  return p;
}

// An image in one public format with padded pitches; `covered` marks the bytes
// the denoiser's channel geometry reaches (chroma of W/2 x H/2 or W/2 x H).
struct TestImage {
  VSVL_OFFSCREEN desc{};
  std::vector<uint8_t> plane[3];
  std::vector<uint8_t> covered[3];
};

// Mean of the chroma of the pixels (x .. x + dx - 1, y .. y + dy - 1).
inline uint8_t Mean(const std::vector<uint8_t>& c, const Picture& p, int32_t x, int32_t y,
                    int32_t dx, int32_t dy) {
  int32_t s = 0, n = 0;
  for (int32_t j = y; j < y + dy && j < p.h; ++j)
    for (int32_t i = x; i < x + dx && i < p.w; ++i) {
      s += c[static_cast<size_t>(j) * p.w + i];
      ++n;
    }
  return static_cast<uint8_t>((s + n / 2) / n);
}

inline TestImage MakeImage(uint32_t format, const Picture& p, bool blank = false) {
  TestImage t;
  const int32_t w = p.w, h = p.h, cw = (w + 1) / 2, ch = (h + 1) / 2;
  t.desc.u32PixelFormat = format;
  t.desc.i32Width = w;
  t.desc.i32Height = h;
  auto plane = [&](int k, int32_t row_bytes, int32_t rows) {
    const int32_t pitch = (row_bytes + 16 + 3) & ~3;
    t.desc.pi32Pitch[k] = pitch;
    t.plane[k].assign(static_cast<size_t>(pitch) * rows, 0);
    t.covered[k].assign(t.plane[k].size(), 0);
    t.desc.ppu8Plane[k] = t.plane[k].data();
  };
  auto put = [&](int k, int32_t x, int32_t y, uint8_t v, bool cov) {
    const size_t i = static_cast<size_t>(y) * t.desc.pi32Pitch[k] + x;
    if (!blank) t.plane[k][i] = v;
    t.covered[k][i] = cov;
  };
  auto at = [&](const std::vector<uint8_t>& c, int32_t x, int32_t y) { return c[static_cast<size_t>(y) * w + x]; };
  switch (format) {
    case 0x401:
      plane(0, 3 * w, h);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          put(0, 3 * x, y, at(p.y, x, y), true);
          put(0, 3 * x + 1, y, at(p.u, x, y), true);
          put(0, 3 * x + 2, y, at(p.v, x, y), true);
        }
      break;
    case 0x501:  // Y0 U Y1 V, chroma shared by two rows (the reduced 4:2:2 access)
    case 0x503:  // U Y0 V Y1, chroma per row
      plane(0, 2 * w, h);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t k = 0; k < w / 2; ++k) {
          const bool yuyv = format == 0x501;
          const int32_t cy = yuyv ? y & ~1 : y, rows = yuyv ? 2 : 1;
          const uint8_t u = Mean(p.u, p, 2 * k, cy, 2, rows), v = Mean(p.v, p, 2 * k, cy, 2, rows);
          const bool cov = !yuyv || (y / 2) < h / 2;
          put(0, 4 * k + (yuyv ? 0 : 1), y, at(p.y, 2 * k, y), cov);
          put(0, 4 * k + (yuyv ? 2 : 3), y, at(p.y, 2 * k + 1, y), cov);
          put(0, 4 * k + (yuyv ? 1 : 0), y, u, cov);
          put(0, 4 * k + (yuyv ? 3 : 2), y, v, cov);
        }
      break;
    case 0x601:
      plane(0, w, h);
      plane(1, cw, ch);
      plane(2, cw, ch);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(0, x, y, at(p.y, x, y), true);
      for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
          const bool cov = x < w / 2 && y < h / 2;
          put(1, x, y, Mean(p.u, p, 2 * x, 2 * y, 2, 2), cov);
          put(2, x, y, Mean(p.v, p, 2 * x, 2 * y, 2, 2), cov);
        }
      break;
    case 0x801:
    case 0x802:
      plane(0, w, h);
      plane(1, 2 * cw, ch);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(0, x, y, at(p.y, x, y), true);
      for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
          const bool cov = x < w / 2 && y < h / 2;
          const uint8_t u = Mean(p.u, p, 2 * x, 2 * y, 2, 2), v = Mean(p.v, p, 2 * x, 2 * y, 2, 2);
          put(1, 2 * x, y, format == 0x801 ? u : v, cov);
          put(1, 2 * x + 1, y, format == 0x801 ? v : u, cov);
        }
      break;
    default:
      break;
  }
  return t;
}

// Heap tracking of the blocks the library allocates between Start and Stop.
// With refuse_at = n > 0 the n-th allocation request after Start fails (null),
// as an exhausted heap would answer it.
struct HeapCounts {
  int64_t allocs = 0, frees = 0, live = 0, bad_frees = 0, refused = 0;
};
void HeapTrackStart(int64_t refuse_at = 0);
HeapCounts HeapTrackStop();

}  // namespace vsdtest

#endif
