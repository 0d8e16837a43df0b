// Test support of the makeup tests: small drawn models, an owning mask view, a
// model-blob writer and the shared library's symbols.
#ifndef FACELIB_MAKEUP_VFM_TEST_SUPPORT_H
#define FACELIB_MAKEUP_VFM_TEST_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vfm_mask.h"
#include "vfm_model.h"

namespace vfmtest {

inline ModelImage GrayModel(std::vector<uint8_t>& px, int w, int h, Point* pts, int n) {
  ModelImage m{};
  m.img.u32PixelFormat = VFM_IMG_GRAY;
  m.img.i32Width = w;
  m.img.i32Height = h;
  m.img.ppu8Plane[0] = px.data();
  m.img.pi32Pitch[0] = w;
  m.pKeyPts = pts;
  m.lKeyPtsNum = n;
  return m;
}

// A 64 x 32 gray almond with its four key points (corner, upper lid, corner, lower lid).
struct EyeModel {
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 32, 0);
  Point pts[4] = {{2, 16}, {32, 4}, {61, 16}, {32, 28}};
  ModelImage m{};
  EyeModel() {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const double u = (x - 31.5) / 30.0, v = (y - 16) / 12.0;
        px[y * 64 + x] = u * u + v * v <= 1.0 ? 255 : 0;
      }
    m = GrayModel(px, 64, 32, pts, 4);
  }
};

// A 96 x 48 gray lip template: an ellipse of lips (255) with a closed mouth slit (0).
struct LipTemplate {
  std::vector<uint8_t> px = std::vector<uint8_t>(96 * 48, 0);
  Point pts[6] = {{4, 24}, {48, 6}, {91, 24}, {48, 42}, {48, 21}, {48, 27}};
  ModelImage m{};
  LipTemplate() {
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 96; ++x) {
        const double u = (x - 47.5) / 44.0, v = (y - 24.0) / 18.0;
        const double slit = 3.0 * (1.0 - std::pow((x - 47.5) / 38.0, 2));
        px[y * 96 + x] = (u * u + v * v <= 1.0 && std::abs(y - 24.0) >= slit) ? 255 : 0;
      }
    m = GrayModel(px, 96, 48, pts, 6);
  }
};

struct Mask {
  AreaMask m{};
  ~Mask() { vfmAreaMaskRelease(nullptr, &m); }
  int at(int x, int y) const {
    if (!m.pData || x < m.rcMask.left || x >= m.rcMask.right || y < m.rcMask.top || y >= m.rcMask.bottom) return 0;
    return m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)];
  }
  long sum() const {
    long s = 0;
    for (int y = m.rcMask.top; y < m.rcMask.bottom; ++y)
      for (int x = m.rcMask.left; x < m.rcMask.right; ++x) s += at(x, y);
    return s;
  }
};

// Writes model-blob records: type, points, colours, width, height, public format, planes.
struct Blob {
  std::vector<uint8_t> bytes;
  void word(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void record(uint32_t type, const std::vector<Point>& pts, const std::vector<uint32_t>& colours, int w, int h,
              uint32_t fmt, const std::vector<std::vector<uint8_t>>& planes, int pitch) {
    word(type);
    word(static_cast<uint32_t>(pts.size()));
    for (const Point& p : pts) {
      word(static_cast<uint32_t>(p.x));
      word(static_cast<uint32_t>(p.y));
    }
    word(static_cast<uint32_t>(colours.size()));
    for (uint32_t c : colours) word(c);
    word(static_cast<uint32_t>(w));
    word(static_cast<uint32_t>(h));
    word(fmt);
    for (const auto& plane : planes) {
      word(static_cast<uint32_t>(pitch));
      bytes.insert(bytes.end(), plane.begin(), plane.end());
    }
  }
  void gray(uint32_t type, const ModelImage& m) {
    std::vector<uint8_t> plane;
    for (int y = 0; y < m.img.i32Height; ++y)
      plane.insert(plane.end(), m.img.ppu8Plane[0] + y * m.img.pi32Pitch[0],
                   m.img.ppu8Plane[0] + y * m.img.pi32Pitch[0] + m.img.i32Width);
    record(type, std::vector<Point>(m.pKeyPts, m.pKeyPts + m.lKeyPtsNum), {}, m.img.i32Width, m.img.i32Height, 0x11,
           {plane}, m.img.i32Width);
  }
};

#ifdef VFM_LUMERINE_PATH
// The face library as the camera stack loads it.
class Lumerine {
 public:
  Lumerine() : lib_(dlopen(VFM_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Lumerine() {
    if (lib_) dlclose(lib_);
  }
  template <typename F>
  F sym(const char* name) const {
    void* p = lib_ ? dlsym(lib_, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

 private:
  void* lib_;
};
inline const Lumerine& Lib() {
  static Lumerine lib;
  return lib;
}
#define VFM(name) (vfmtest::Lib().sym<decltype(&name)>(#name))
#endif

}  // namespace vfmtest

#endif
