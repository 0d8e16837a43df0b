// Test support of the retouch tests: the exported functions resolved from the
// shared library, owned interior images and synthetic faces with their outlines.
#ifndef FACELIB_RETOUCH_VFS_TEST_SUPPORT_H
#define FACELIB_RETOUCH_VFS_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "outline95.h"
#include "retouch_lib.h"
#include "synth_face_renderer.h"
#include "vfs_api.h"


namespace vfstest {

// Retouch format indices used by the tests.
enum : uint32_t { kIdxGray = 0, kIdxYuyv = 2, kIdxNv12 = 3, kIdxNv21 = 4, kIdxI420 = 5 };

// A frame in plane form over a vector, with its retouch record (format index).
struct Frame {
  std::vector<uint8_t> bytes;
  VFS_OFFSCREEN img{};
  Frame() = default;
  Frame(const Frame& o) : bytes(o.bytes), img(o.img) { Rebase(o); }
  Frame& operator=(const Frame& o) {
    bytes = o.bytes, img = o.img;
    Rebase(o);
    return *this;
  }
  void Rebase(const Frame& o) {
    for (auto& p : img.ppu8Plane) {
      if (p) p = bytes.data() + (p - o.bytes.data());
    }
    if (img.pData) img.pData = bytes.data() + (img.pData - o.bytes.data());
  }
  uint8_t* Y(int32_t x, int32_t y) {
    if (img.u32Format == kIdxYuyv) return img.pData + y * img.lPitch + 2 * x;
    return img.ppu8Plane[0] + y * img.pi32Pitch[0] + x;
  }
};

// The synthetic renderer's NV12/NV21/YUYV frame as a retouch record.
inline Frame FromSynth(const synthface::Frame& f) {
  Frame out;
  out.bytes = f.bytes;
  out.img.lWidth = f.width;
  out.img.lHeight = f.height;
  const VSVL_OFFSCREEN& o = f.offscreen;
  if (f.format == synthface::kYuyv) {
    out.img.u32Format = kIdxYuyv;
    out.img.lPitch = o.pi32Pitch[0];
    out.img.pData = out.bytes.data() + (o.ppu8Plane[0] - f.bytes.data());
    return out;
  }
  out.img.u32Format = f.format == synthface::kNv21 ? kIdxNv21 : kIdxNv12;
  for (int p = 0; p < 2; ++p) {
    out.img.pi32Pitch[p] = o.pi32Pitch[p];
    out.img.ppu8Plane[p] = out.bytes.data() + (o.ppu8Plane[p] - f.bytes.data());
  }
  return out;
}

// A frontal synthetic face with its face rectangle and 95-point outline.
struct Face {
  Frame frame;
  Rect rect{};
  synthface::Outline95 outline{};
  int32_t angle = 0;
  VFS_OUTLINE vo{};
  VFS_FACEINFO info{};
  Face(int32_t w, int32_t h, uint32_t format, float size, uint32_t seed = 3) {
    const auto shape = synthface::FrontalShape(w / 2.0f, h / 2.0f, size);
    synthface::RenderOptions opt;
    opt.width = w, opt.height = h, opt.format = format, opt.seed = seed;
    frame = FromSynth(synthface::Render(shape, opt));
    outline = synthface::Outline95FromShape39(shape);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < 39; ++i) {
      x0 = std::min(x0, shape[2 * i]), x1 = std::max(x1, shape[2 * i]);
      y0 = std::min(y0, shape[2 * i + 1]), y1 = std::max(y1, shape[2 * i + 1]);
    }
    rect = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
            static_cast<int32_t>(y1)};
    vo.pPoint = outline.data();
    vo.lPointNum = 95;
    info.prcFace = &rect;
    info.plFaceOrient = &angle;
    info.pFaceOutline = &vo;
    info.lFaceNum = 1;
  }
};

struct Engine {
  VfsEngine* e = nullptr;
  int32_t init = 0;
  explicit Engine(uint32_t flags) { init = LIB(VFS_Init)(nullptr, flags, &e); }
  ~Engine() { LIB(VFS_UnInit)(e); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
};

// The rendered face with an open mouth painted between its mouth points: a dark
// gap with a yellowish tooth band.
struct OpenMouth {
  Face face;
  explicit OpenMouth(int32_t w = 640, int32_t h = 480, float size = 220) : face(w, h, synthface::kNv21, size) { Paint(); }
  Rect teeth{};
  void Paint() {
    const Point* p = face.outline.data();
    const int32_t x0 = p[75].x + 6, x1 = p[81].x - 6;
    const int32_t ym = (p[78].y + p[84].y) / 2, yh = std::max(6, (p[84].y - p[78].y) / 2 + 4);
    Frame& f = face.frame;
    uint8_t* vu = f.img.ppu8Plane[1];
    for (int32_t y = ym - yh; y < ym + yh; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        const bool tooth = y >= ym - yh / 2 && y < ym + yh / 2 && x > x0 + 4 && x < x1 - 4;
        *f.Y(x, y) = tooth ? 170 : 40;
        uint8_t* c = vu + (y / 2) * f.img.pi32Pitch[1] + (x & ~1);
        c[0] = tooth ? 140 : 150, c[1] = tooth ? 100 : 120;  // V, U: yellowish teeth, dark red gap
      }
    }
    teeth = {x0 + 6, ym - yh / 2 + 1, x1 - 6, ym + yh / 2 - 1};
  }
};

}  // namespace vfstest

#endif
