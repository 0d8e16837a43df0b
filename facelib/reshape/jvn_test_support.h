// Test support of the reshaping tests: the module's entry points resolved from the
// shared library, synthetic frames in the six accepted layouts, and luma access.
#ifndef FACELIB_RESHAPE_JVN_TEST_SUPPORT_H
#define FACELIB_RESHAPE_JVN_TEST_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "jvn_api.h"
#include "outline95.h"
#include "synth_face_renderer.h"

namespace jvntest {

// Gives the reshaping tests their shared fixtures and one route to the library under test.
// FaceFrame renders a shape into an Image of the wanted layout, FaceSet wraps the same shape as
// face input, and RunFeature passes both through the entry points held by Lib and returns an
// Outcome. Lib is loaded once and shared by every caller, and RunFeature does not check it, so Ok
// has to be true beforehand. Image and FaceSet hold pointers into their own storage, which is why
// their copying is controlled.
struct Lib {
  void* handle = nullptr;
  decltype(&JVN_Init) Init = nullptr;
  decltype(&JVN_SetIntensity) SetIntensity = nullptr;
  decltype(&JVN_Transform) Transform = nullptr;
  decltype(&JVN_UnInit) UnInit = nullptr;
  decltype(&JVN_GetVersion) GetVersion = nullptr;

  static const Lib& Get() {
    // A function-local static runs this once, even with several threads, and the handle is kept
    // open so the pointers stay valid. If loading fails the pointers stay null and Ok reports
    // false.
    static Lib lib = [] {
      Lib l;
      // RTLD_NOW makes unresolved symbols fail here and not in the middle of a test; RTLD_LOCAL
      // keeps the library's symbols from serving later lookups by other libraries.
      l.handle = dlopen(JVN_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL);
      if (!l.handle) return l;
      l.Init = reinterpret_cast<decltype(&JVN_Init)>(dlsym(l.handle, "JVN_Init"));
      l.SetIntensity = reinterpret_cast<decltype(&JVN_SetIntensity)>(dlsym(l.handle, "JVN_SetIntensity"));
      l.Transform = reinterpret_cast<decltype(&JVN_Transform)>(dlsym(l.handle, "JVN_Transform"));
      l.UnInit = reinterpret_cast<decltype(&JVN_UnInit)>(dlsym(l.handle, "JVN_UnInit"));
      l.GetVersion = reinterpret_cast<decltype(&JVN_GetVersion)>(dlsym(l.handle, "JVN_GetVersion"));
      return l;
    }();
    return lib;
  }
  bool Ok() const { return Init && SetIntensity && Transform && UnInit && GetVersion; }
};

// An image that owns its planes (one block, plane 0 first).
struct Image {
  // Its plane pointers refer to bytes, so any change that reallocates bytes needs a Rebase before
  // the planes are used again.
  VSVL_OFFSCREEN img{};
  std::vector<uint8_t> bytes;
  std::vector<size_t> offsets;

  Image() = default;
  // A member-wise copy alone would leave the plane pointers in the other image's buffer, so writes
  // would land there and dangle once it was gone.
  Image(const Image& o) : img(o.img), bytes(o.bytes), offsets(o.offsets) { Rebase(); }
  Image& operator=(const Image& o) {
    img = o.img, bytes = o.bytes, offsets = o.offsets;
    Rebase();
    return *this;
  }
  void Rebase() {
    for (size_t p = 0; p < offsets.size(); ++p) img.ppu8Plane[p] = bytes.data() + offsets[p];
  }
  bool Packed() const { return img.u32PixelFormat == 0x501 || img.u32PixelFormat == 0x506; }
  int32_t LumaOffset(int32_t x) const {
    if (img.u32PixelFormat == 0x506) return (x & 1) ? 2 * x - 2 : 2 * x + 2;
    return Packed() ? 2 * x : x;
  }
  // No bounds check: x and y must lie inside the image. The const overload returns a copy, so a
  // const image cannot be changed through it.
  uint8_t& Y(int32_t x, int32_t y) { return img.ppu8Plane[0][y * img.pi32Pitch[0] + LumaOffset(x)]; }
  uint8_t Y(int32_t x, int32_t y) const { return img.ppu8Plane[0][y * img.pi32Pitch[0] + LumaOffset(x)]; }
};

// Allocates an image of the layout; the planes follow each other.
inline Image Blank(uint32_t fmt, int32_t w, int32_t h) {
  Image m;
  m.img.u32PixelFormat = fmt;
  m.img.i32Width = w;
  m.img.i32Height = h;
  const bool packed = fmt == 0x501 || fmt == 0x506;
  const bool planar = fmt == 0x601 || fmt == 0x603 || fmt == 0x605;
  // Chroma sizes round down, so this suits even widths and heights. A 640 x 480 frame in 0x601
  // takes 307200 + 2 * 76800 = 460800 bytes.
  const int32_t rows = (fmt == 0x603 || fmt == 0x803) ? h : h / 2;
  std::vector<std::pair<int32_t, int32_t>> planes;  // pitch, rows
  if (packed) {
    planes = {{2 * w, h}};
  } else if (planar) {
    planes = {{w, h}, {w / 2, rows}, {w / 2, rows}};
  } else {
    planes = {{w, h}, {w, rows}};
  }
  size_t total = 0;
  for (auto [pitch, n] : planes) {
    m.offsets.push_back(total);
    total += size_t(pitch) * n;
  }
  m.bytes.assign(total, 0);
  for (size_t p = 0; p < planes.size(); ++p) m.img.pi32Pitch[p] = planes[p].first;
  m.Rebase();
  return m;
}

// A synthetic face frame in one of the six layouts, repacked from the renderer's
// packed 4:2:2 and semi-planar 4:2:0 output.
inline Image FaceFrame(uint32_t fmt, const synthface::Shape39& shape, int32_t w = 640, int32_t h = 480) {
  synthface::RenderOptions o;
  o.width = w, o.height = h;
  o.format = synthface::kYuyv;
  const synthface::Frame yuyv = synthface::Render(shape, o);
  o.format = synthface::kNv12;
  const synthface::Frame nv12 = synthface::Render(shape, o);
  Image m = Blank(fmt, w, h);
  const uint8_t* p = yuyv.offscreen.ppu8Plane[0];
  const int32_t pp = yuyv.offscreen.pi32Pitch[0];
  const uint8_t* ny = nv12.offscreen.ppu8Plane[0];
  const uint8_t* nuv = nv12.offscreen.ppu8Plane[1];
  const int32_t np0 = nv12.offscreen.pi32Pitch[0], np1 = nv12.offscreen.pi32Pitch[1];
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; x += 2) {
      const uint8_t* q = p + y * pp + 2 * x;  // Y0 U Y1 V
      switch (fmt) {
        case 0x501:
          std::memcpy(m.img.ppu8Plane[0] + y * m.img.pi32Pitch[0] + 2 * x, q, 4);
          break;
        case 0x506: {
          uint8_t* d = m.img.ppu8Plane[0] + y * m.img.pi32Pitch[0] + 2 * x;
          // Swapping the two halves puts the first pixel's luma at byte 2, which is where
          // LumaOffset looks for column 0 in this layout.
          d[0] = q[2], d[1] = q[3], d[2] = q[0], d[3] = q[1];
          break;
        }
        case 0x603:
          // Indexes with w as the pitch, which holds because Blank packs its rows without padding.
          m.img.ppu8Plane[0][y * w + x] = q[0], m.img.ppu8Plane[0][y * w + x + 1] = q[2];
          m.img.ppu8Plane[1][y * (w / 2) + x / 2] = q[1], m.img.ppu8Plane[2][y * (w / 2) + x / 2] = q[3];
          break;
        case 0x803:
          m.img.ppu8Plane[0][y * w + x] = q[0], m.img.ppu8Plane[0][y * w + x + 1] = q[2];
          m.img.ppu8Plane[1][y * w + x] = q[1], m.img.ppu8Plane[1][y * w + x + 1] = q[3];
          break;
        default: {  // 0x601, 0x801 from the semi-planar 4:2:0 render
          m.img.ppu8Plane[0][y * w + x] = ny[y * np0 + x];
          m.img.ppu8Plane[0][y * w + x + 1] = ny[y * np0 + x + 1];
          // Each 4:2:0 chroma row serves two luma rows, so it is copied on the even one only.
          if (y % 2 == 0) {
            const uint8_t u = nuv[(y / 2) * np1 + x], v = nuv[(y / 2) * np1 + x + 1];
            if (fmt == 0x601) {
              m.img.ppu8Plane[1][(y / 2) * (w / 2) + x / 2] = u;
              m.img.ppu8Plane[2][(y / 2) * (w / 2) + x / 2] = v;
            } else {
              m.img.ppu8Plane[1][(y / 2) * w + x] = u, m.img.ppu8Plane[1][(y / 2) * w + x + 1] = v;
            }
          }
        }
      }
    }
  }
  return m;
}

inline const uint32_t kLayouts[6] = {0x501, 0x506, 0x601, 0x603, 0x801, 0x803};

// One upright face in the middle of a 640 x 480 frame, about 200 pixels wide.
inline synthface::Shape39 MiddleFace() { return synthface::FrontalShape(320, 240, 200); }

// input points at the rect, orientation and outline of this same object, so it must outlive any
// call that uses input. A copy would still point at the first object, hence the deleted copy
// constructor.
struct FaceSet {
  Rect rect;
  int32_t orientation;
  synthface::Outline95 outline;
  JvnFaceInput input{};
  FaceSet(const synthface::Shape39& s, int32_t code) : orientation(code), outline(synthface::Outline95FromShape39(s)) {
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    // The shape stores x and y alternately. The box of all 39 points is then cut to whole pixels,
    // so a right edge at 419.8 becomes 419.
    for (int32_t i = 0; i < 39; ++i) {
      minX = std::min(minX, s[2 * i]), maxX = std::max(maxX, s[2 * i]);
      minY = std::min(minY, s[2 * i + 1]), maxY = std::max(maxY, s[2 * i + 1]);
    }
    rect = Rect{int32_t(minX), int32_t(minY), int32_t(maxX), int32_t(maxY)};
    // The cast relies on the outline's storage having the layout of 95 consecutive Point values.
    input = JvnFaceInput{&rect, &orientation, 1, reinterpret_cast<Point*>(outline.data()), 95};
  }
  FaceSet(const FaceSet&) = delete;
};

// What one transform reports and leaves in its engine.
struct Outcome {
  // Holds the code from Init if that fails, otherwise the one from Transform. After a failed Init
  // the other fields keep their zeros.
  int32_t rc = -1;
  Rect rects[3] = {};
  int32_t count = 0;
  int32_t roll = 0;
  int32_t stored[2] = {};
};

// Runs one feature through the shared library: Init, SetIntensity, Transform, UnInit.
inline Outcome RunFeature(int32_t feature, int32_t mode, int32_t i1, int32_t i2, const VSVL_OFFSCREEN* src,
                          const JvnFaceInput* faces, VSVL_OFFSCREEN* dst) {
  const Lib& lib = Lib::Get();
  Outcome out;
  JvnEngine* e = nullptr;
  out.rc = lib.Init(nullptr, feature, mode, &e);
  if (out.rc != 0) return out;
  int32_t in[2] = {i1, i2};
  lib.SetIntensity(e, in);
  out.rc = lib.Transform(e, src, faces, dst);
  // Engine state is copied out before UnInit ends the engine's life. All three rectangles are
  // taken whatever count says, so a test should look at count before trusting them.
  std::copy(e->regions->rects, e->regions->rects + 3, out.rects);
  out.count = e->regions->count;
  out.roll = e->roll;
  out.stored[0] = e->intensity1, out.stored[1] = e->intensity2;
  lib.UnInit(e);
  return out;
}

}  // namespace jvntest

#endif
