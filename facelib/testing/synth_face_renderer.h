// Synthetic face renderer for the face-library tests: draws a face from a
// 39-point outline shape (skin oval from the contour, eyes with lids and a dark
// iris, nose wings, outer and inner lips) with texture noise, a lighting gradient
// and a background, into a frame of one of the framework's pixel formats. The
// shape's points are exact ground truth; 10- and 5-point layouts derive from it.
#ifndef FACELIB_TESTING_SYNTH_FACE_RENDERER_H
#define FACELIB_TESTING_SYNTH_FACE_RENDERER_H

#include <stdint.h>

#include <array>
#include <vector>

#include "vsvl_offscreen.h"

namespace synthface {

// Point order: 0-6 contour from the left temple over the chin to the right
// temple; 7-14 left eye (outer corner, upper lid ×3, inner corner, lower lid ×3);
// 15-22 right eye (inner corner, upper lid ×3, outer corner, lower lid ×3);
// 23-24 nose wings; 25-32 outer lips (left corner, upper ×3, right corner,
// lower ×3); 33-38 inner lips (upper ×3 left to right, lower ×3 right to left).
using Shape39 = std::array<float, 78>;
using Shape10 = std::array<float, 20>;
using Shape5 = std::array<float, 10>;

// Pixel formats the renderer writes.
enum : uint32_t {
  kBgr = 0x201,   // 3 bytes per pixel: B, G, R
  kYuyv = 0x501,  // packed 4:2:2
  kGrey = 0x701,  // luma only
  kNv12 = 0x801,  // Y plane, then interleaved U, V of half height
  kNv21 = 0x802,  // Y plane, then interleaved V, U of half height
};

struct RenderOptions {
  int32_t width = 640;
  int32_t height = 480;
  uint32_t format = kNv12;
  uint32_t seed = 1;       // texture noise
  float noise = 6.0f;      // noise amplitude in grey levels
  float lighting = 0.25f;  // left-to-right lighting gradient: 1 ± lighting
  bool flat = false;       // a uniform grey frame, no face (for flat-image tests)
};

struct Frame {
  uint32_t format = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // all planes, plane 0 first
  VSVL_OFFSCREEN offscreen{};  // descriptor over `bytes`; copies point into their own bytes
  uint8_t* plane0() { return offscreen.ppu8Plane[0]; }
  int32_t pitch0() const { return offscreen.pi32Pitch[0]; }

  Frame() = default;
  Frame(const Frame& other) { *this = other; }
  Frame& operator=(const Frame& other) {
    if (this == &other) return *this;
    format = other.format, width = other.width, height = other.height;
    bytes = other.bytes;
    offscreen = other.offscreen;
    for (uint8_t*& plane : offscreen.ppu8Plane) {
      if (plane) plane = bytes.data() + (plane - other.bytes.data());
    }
    return *this;
  }
};

// A frontal face shape whose contour spans about `size` pixels around (cx, cy).
Shape39 FrontalShape(float cx, float cy, float size);
// The same shape turned by `radians` about its centroid.
Shape39 Rotated(const Shape39& shape, float radians);

Frame Render(const Shape39& shape, const RenderOptions& options);

// Derived layouts: eye corners, nose wings, mouth corners and lip middles (10);
// eye centres, nose tip, mouth corners (5).
Shape10 To10(const Shape39& shape);
Shape5 To5(const Shape39& shape);

}  // namespace synthface

#endif
