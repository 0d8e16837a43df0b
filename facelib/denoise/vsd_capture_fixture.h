// The denoiser's capture fixture: the astronaut as a 640x480 NV21 image
// (converted at build time by ffmpeg), seeded sensor-like noise on it, PSNR,
// and a denoiser handle set up as the capture framework sets it up.
#ifndef FACELIB_DENOISE_VSD_CAPTURE_FIXTURE_H
#define FACELIB_DENOISE_VSD_CAPTURE_FIXTURE_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "vsd_api.h"
#include "vsd_test_support.h"

namespace vsdtest {

constexpr int32_t kCaptureW = 640, kCaptureH = 480;

// The clean capture as a picture (chroma repeated over each 2x2 cell, so that
// MakeImage gives back the NV21 bytes exactly); empty when the file is missing.
inline const Picture& CleanCapture() {
  static const Picture clean = [] {
    Picture p;
    const int32_t w = kCaptureW, h = kCaptureH;
    std::vector<uint8_t> nv21(static_cast<size_t>(w) * h * 3 / 2);
    FILE* f = fopen(VSD_PICTURE_DIR "/astronaut_640x480.nv21", "rb");
    if (f == nullptr) return p;
    const size_t got = fread(nv21.data(), 1, nv21.size(), f);
    fclose(f);
    if (got != nv21.size()) return p;
    p.w = w;
    p.h = h;
    p.y.assign(nv21.begin(), nv21.begin() + static_cast<ptrdiff_t>(w) * h);
    p.u.resize(p.y.size());
    p.v.resize(p.y.size());
    const uint8_t* vu = nv21.data() + static_cast<size_t>(w) * h;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const size_t c = static_cast<size_t>(y / 2) * w + (x & ~1);
        p.v[static_cast<size_t>(y) * w + x] = vu[c];
        p.u[static_cast<size_t>(y) * w + x] = vu[c + 1];
      }
    return p;
  }();
  return clean;
}

// The w x h window of a picture at (x0, y0), both even.
inline Picture Crop(const Picture& p, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  Picture c;
  c.w = w;
  c.h = h;
  for (int32_t y = y0; y < y0 + h; ++y) {
    const auto row = static_cast<ptrdiff_t>(y) * p.w + x0;
    c.y.insert(c.y.end(), p.y.begin() + row, p.y.begin() + row + w);
    c.u.insert(c.u.end(), p.u.begin() + row, p.u.begin() + row + w);
    c.v.insert(c.v.end(), p.v.begin() + row, p.v.begin() + row + w);
  }
  return c;
}

enum class Noise { kWhite, kCorrelated };

// A w x h field of zero-mean Gaussian noise of standard deviation sigma. The
// correlated field is white noise through the 3x3 binomial kernel, as
// demosaicing spreads a sensor's noise over neighbouring pixels, rescaled to
// the same sigma (the kernel alone keeps 3/8 of it).
inline std::vector<double> NoiseField(int32_t w, int32_t h, Noise kind, double sigma,
                                      std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  std::vector<double> out(static_cast<size_t>(w) * h);
  if (kind == Noise::kWhite) {
    for (double& v : out) v = sigma * n(rng);
    return out;
  }
  const int32_t gw = w + 2;
  std::vector<double> g(static_cast<size_t>(gw) * (h + 2));
  for (double& v : g) v = n(rng);
  static const double k[3] = {1, 2, 1};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      double s = 0;
      for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i) s += k[j] * k[i] * g[static_cast<size_t>(y + j) * gw + x + i];
      out[static_cast<size_t>(y) * w + x] = sigma * s / 16.0 / 0.375;
    }
  return out;
}

inline uint8_t AddClamped(uint8_t v, double d) {
  const double t = floor(v + d + 0.5);
  return static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
}

// The NV21 image of a picture with noise of sigma_y on luma and sigma_c on
// both chroma planes (fields of the chroma resolution), seeded.
inline TestImage NoisyNv21(const Picture& clean, Noise kind, double sigma_y, double sigma_c,
                           uint32_t seed) {
  TestImage t = MakeImage(0x802, clean);
  std::mt19937 rng(seed);
  const int32_t w = clean.w, h = clean.h, cw = w / 2, ch = h / 2;
  const std::vector<double> ny = NoiseField(w, h, kind, sigma_y, rng);
  const std::vector<double> nv = NoiseField(cw, ch, kind, sigma_c, rng);
  const std::vector<double> nu = NoiseField(cw, ch, kind, sigma_c, rng);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t& s = t.plane[0][static_cast<size_t>(y) * t.desc.pi32Pitch[0] + x];
      s = AddClamped(s, ny[static_cast<size_t>(y) * w + x]);
    }
  for (int32_t y = 0; y < ch; ++y)
    for (int32_t x = 0; x < cw; ++x) {
      uint8_t* s = &t.plane[1][static_cast<size_t>(y) * t.desc.pi32Pitch[1] + 2 * x];
      s[0] = AddClamped(s[0], nv[static_cast<size_t>(y) * cw + x]);
      s[1] = AddClamped(s[1], nu[static_cast<size_t>(y) * cw + x]);
    }
  return t;
}

// PSNR in dB of an NV21 image's luma, or of its interleaved chroma, against
// the clean picture.
inline double LumaPsnr(const TestImage& t, const Picture& clean) {
  double e = 0;
  for (int32_t y = 0; y < clean.h; ++y)
    for (int32_t x = 0; x < clean.w; ++x) {
      const double d = t.plane[0][static_cast<size_t>(y) * t.desc.pi32Pitch[0] + x] -
                       clean.y[static_cast<size_t>(y) * clean.w + x];
      e += d * d;
    }
  return 10.0 * log10(255.0 * 255.0 / (e / (static_cast<double>(clean.w) * clean.h)));
}

inline double ChromaPsnr(const TestImage& t, const Picture& clean) {
  double e = 0;
  for (int32_t y = 0; y < clean.h / 2; ++y)
    for (int32_t x = 0; x < clean.w / 2; ++x) {
      const uint8_t* s = &t.plane[1][static_cast<size_t>(y) * t.desc.pi32Pitch[1] + 2 * x];
      const size_t c = static_cast<size_t>(2 * y) * clean.w + 2 * x;
      const double dv = s[0] - clean.v[c], du = s[1] - clean.u[c];
      e += dv * dv + du * du;
    }
  return 10.0 * log10(255.0 * 255.0 / (e / (static_cast<double>(clean.w / 2) * (clean.h / 2) * 2)));
}

// A denoiser handle as the capture framework makes it: null memory manager,
// the API type, the three levels at their default 50.
struct FrameworkDenoiser {
  VSD_HANDLE h = nullptr;
  int32_t created = -1;
  explicit FrameworkDenoiser(int32_t type) {
    created = VSD_CreateHandle(nullptr, &h);
    if (created == 0) created = VSD_SetDenoiserType(h, type);
    if (created == 0) created = VSD_SetDenoiseLevel(h, 50);
    if (created == 0) created = VSD_SetColorDenoiseLevel(h, 50);
    if (created == 0) created = VSD_SetSharpLevel(h, 50);
  }
  ~FrameworkDenoiser() { VSD_ReleaseHandle(h); }
  FrameworkDenoiser(const FrameworkDenoiser&) = delete;
  FrameworkDenoiser& operator=(const FrameworkDenoiser&) = delete;
};

// Every percentage a progress callback hears; it answers `stop_answer` at its
// first call and 0 after.
struct ProgressLog {
  std::vector<int32_t> heard;
  int32_t stop_answer = 0;
  ProgressLog() { heard.reserve(256); }
  static int32_t Call(int32_t percent, int32_t, void* user) {
    auto* log = static_cast<ProgressLog*>(user);
    log->heard.push_back(percent);
    return log->heard.size() == 1 ? log->stop_answer : 0;
  }
};

}  // namespace vsdtest

#endif
