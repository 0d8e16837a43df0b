// Test support of the makeup tests: small drawn models, an owning mask view, a
// model-blob writer and the shared library's symbols.
#ifndef FACELIB_MAKEUP_VFM_TEST_SUPPORT_H
#define FACELIB_MAKEUP_VFM_TEST_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vfm_engine.h"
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

// Lip mode 3 on an engine that has a 95-point outline: its fourteen lip points.
inline int32_t SetLipMode3(void* h) {
  std::vector<Point> a(7), b(7);
  VfmPointList la{a.data(), 7}, lb{b.data(), 7};
  return VFM(VFM_SetLipKeyPts)(h, &la, &lb, 3);
}
#endif

}  // namespace vfmtest

#endif

#include "outline95.h"
#include "synth_face_renderer.h"
#include "vfm_format.h"
#include "vfm_image.h"

namespace vfmtest {

// A 4:4:4 planar picture of w x h with three planes, each filled with its own value.
struct Planar {
  int32_t w, h;
  std::vector<uint8_t> p[3];
  InteriorImg img{};
  Planar(int32_t w_, int32_t h_, uint8_t y = 0, uint8_t u = 0, uint8_t v = 0) : w(w_), h(h_) {
    const uint8_t fill[3] = {y, u, v};
    img.u32PixelFormat = VFM_IMG_YUV444PLANAR;
    img.i32Width = w;
    img.i32Height = h;
    for (int i = 0; i < 3; ++i) {
      p[i].assign(static_cast<size_t>(w * h), fill[i]);
      img.ppu8Plane[i] = p[i].data();
      img.pi32Pitch[i] = w;
    }
  }
  void set(int32_t x, int32_t y, int a, int b, int c) {
    p[0][y * w + x] = static_cast<uint8_t>(a);
    p[1][y * w + x] = static_cast<uint8_t>(b);
    p[2][y * w + x] = static_cast<uint8_t>(c);
  }
  int at(int i, int32_t x, int32_t y) const { return p[i][y * w + x]; }
  Planar(const Planar&) = delete;  // the image points into the planes
  Planar& operator=(const Planar&) = delete;
};

// A frontal face 300 pixels wide in a 320 x 240 BGR frame, with little noise and flat
// light, and its 95-point outline.
struct FrontalFace {
  static synthface::Frame RenderQuiet(const synthface::Shape39& s) {
    synthface::RenderOptions o;
    o.format = synthface::kBgr;
    o.noise = 2.0f;
    o.lighting = 0.0f;
    return synthface::Render(s, o);
  }
  const synthface::Shape39 shape = synthface::FrontalShape(320, 240, 300);
  const synthface::Frame bgr = RenderQuiet(shape);
  const synthface::Outline95 outline = synthface::Outline95FromShape39(shape);
};

// The seven YUV layouts the makeup effects paint, by public code.
inline const std::vector<uint32_t>& SevenLayouts() {
  static const std::vector<uint32_t> codes = {0x23, 0x123, 0x523, 0xA23, 0x423, 0x223, 0x323};
  return codes;
}

// A frame in a makeup layout, converted from a rendered BGR face.
class Frame {
 public:
  Frame(const synthface::Frame& bgr, uint32_t publicCode)
      : Frame(bgr.offscreen.ppu8Plane[0], bgr.offscreen.pi32Pitch[0], bgr.width, bgr.height, publicCode) {}
  Frame(const uint8_t* bgr, int32_t pitch, int32_t width, int32_t height, uint32_t publicCode) : code_(publicCode) {
    VSVL_OFFSCREEN pub{publicCode, width, height, {}, {}};
    InteriorImg want;
    VFM_TransToInteriorImgFmt(&want, &pub);
    EXPECT_EQ(vfmImgCreate(nullptr, &img_, want.u32PixelFormat, width, height), 0);
    InteriorImg src{};
    src.u32PixelFormat = VFM_IMG_BGR;
    src.i32Width = width;
    src.i32Height = height;
    src.ppu8Plane[0] = const_cast<uint8_t*>(bgr);
    src.pi32Pitch[0] = pitch;
    EXPECT_EQ(vfmImgFmtTrans(&src, &img_), 0);
  }
  // The frame as packed BGR bytes (rows of 3 x width).
  std::vector<uint8_t> bgr() const {
    std::vector<uint8_t> out(static_cast<size_t>(img_.i32Width) * img_.i32Height * 3);
    InteriorImg dst{};
    dst.u32PixelFormat = VFM_IMG_BGR;
    dst.i32Width = img_.i32Width;
    dst.i32Height = img_.i32Height;
    dst.ppu8Plane[0] = out.data();
    dst.pi32Pitch[0] = 3 * img_.i32Width;
    EXPECT_EQ(vfmImgFmtTrans(&img_, &dst), 0);
    return out;
  }
  Frame(const Frame& o) : code_(o.code_) {
    EXPECT_EQ(vfmImgCreate(nullptr, &img_, o.img_.u32PixelFormat, o.img_.i32Width, o.img_.i32Height), 0);
    vfmImgCpy(&o.img_, &img_);
  }
  Frame& operator=(const Frame&) = delete;
  ~Frame() { vfmImgRelease(nullptr, &img_); }
  const VSVL_OFFSCREEN* pub() {
    pub_ = img_;
    pub_.u32PixelFormat = code_;
    return &pub_;
  }
  const InteriorImg& img() const { return img_; }
  InteriorImg* mut() { return &img_; }
  uint32_t px(int x, int y) const { return vfmImgGetPixel(&img_, x, y); }
  // Pixels whose word differs from the other frame's.
  std::vector<Point> diff(const Frame& o) const {
    std::vector<Point> d;
    for (int y = 0; y < img_.i32Height; ++y)
      for (int x = 0; x < img_.i32Width; ++x)
        if (px(x, y) != o.px(x, y)) d.push_back(Point{x, y});
    return d;
  }
  bool same(const Frame& o) const { return diff(o).empty(); }

 private:
  uint32_t code_;
  InteriorImg img_{};
  VSVL_OFFSCREEN pub_{};
};

// The pixels about one eye (corners and lid points p, the other eye's points q) whose luma
// moved by 6 levels or more, between packed BGR frames a and b of the given
// width: counted by thirds of the eye from its outer corner (the one away from the other
// eye), and those more than a pixel below the line between the corners.
struct EyeChanges {
  int thirds[3] = {0, 0, 0};  // outer, middle, inner
  int below = 0;
};
inline EyeChanges ChangesAboutEye(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                                  const Point* p, const Point* q) {
  const double otherX = (q[0].x + q[2].x) / 2.0;
  const Point outer = std::abs(p[0].x - otherX) > std::abs(p[2].x - otherX) ? p[0] : p[2];
  const Point inner = outer.x == p[0].x ? p[2] : p[0];
  const int left = std::min(p[0].x, p[2].x), right = std::max(p[0].x, p[2].x), w = right - left;
  EyeChanges c;
  for (int y = std::max(0, p[1].y - w); y < std::min(height, p[3].y + w / 2); ++y)
    for (int x = std::max(0, left - w / 3); x < std::min(width, right + w / 3); ++x) {
      const size_t k = (static_cast<size_t>(y) * width + x) * 3;
      if (std::abs((b[k] + 2 * b[k + 1] + b[k + 2]) - (a[k] + 2 * a[k + 1] + a[k + 2])) < 24) continue;
      const double along = double(x - outer.x) / (inner.x - outer.x);  // 0 outer, 1 inner corner
      ++c.thirds[along < 1.0 / 3 ? 0 : along < 2.0 / 3 ? 1 : 2];
      const double chordY = outer.y + (inner.y - outer.y) * along;
      c.below += x >= left && x <= right && y > chordY + 1;
    }
  return c;
}

inline synthface::Shape39 FaceShape() { return synthface::FrontalShape(160, 120, 150); }
inline synthface::Frame RenderedFace(const synthface::Shape39& shape = FaceShape(), int width = 320, int height = 240) {
  synthface::RenderOptions o;
  o.width = width;
  o.height = height;
  o.format = synthface::kBgr;
  o.lighting = 0.0f;
  o.noise = 0.0f;
  return synthface::Render(shape, o);
}

}  // namespace vfmtest
