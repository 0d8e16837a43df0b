// Fuzzes the tracker as the framework drives it: an engine created for one frame
// format and size (mode 7, any scale and maximum face count), then a short sequence of
// frames of that shape (any pixels, pitches, orientations and settings) through
// VFT_FaceFeatureDetect, then release.
//
// What must hold: nothing outside the planes or the rectangle array is touched (each
// plane is an exact-size heap block of rows x pitch bytes), every reported face lies
// inside the frame, and a frame whose pitch is below its row's bytes (or negative) is
// refused with 2 and the result's count untouched.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "vft_api.h"

namespace {

struct Format {
  uint32_t code;
  int32_t planes;
};
constexpr Format kFormats[] = {{0x801, 2}, {0x802, 2}, {0x803, 2}, {0x601, 3}, {0x603, 3},
                               {0x501, 1}, {0x503, 1}, {0x201, 1}, {0x101, 1}, {0x302, 1}};

void PlaneShape(uint32_t code, int32_t i, int32_t W, int32_t H, int32_t* rows, int32_t* bytes) {
  const int32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
  *rows = H;
  switch (code) {
    case 0x201: *bytes = 3 * W; return;
    case 0x302: *bytes = 4 * W; return;
    case 0x101: case 0x501: case 0x503: *bytes = 2 * W; return;
    default: break;
  }
  if (i == 0) {
    *bytes = W;
  } else if (code == 0x601 || code == 0x603) {
    *bytes = cw;
    *rows = code == 0x601 ? ch : H;
  } else {
    *bytes = 2 * cw;
    *rows = code == 0x803 ? H : ch;
  }
}

struct Frame {
  VSVL_OFFSCREEN desc = {};
  std::vector<uint8_t*> planes;
  bool readable = true;

  Frame(const Format& f, int32_t W, int32_t H, fuzzing::Input& in, bool vary_pitch) {
    desc.u32PixelFormat = f.code;
    desc.i32Width = W;
    desc.i32Height = H;
    for (int32_t i = 0; i < f.planes; i++) {
      int32_t rows, bytes;
      PlaneShape(f.code, i, W, H, &rows, &bytes);
      const int32_t pitch = bytes + (vary_pitch ? static_cast<int8_t>(in.byte()) / 32 : 0);
      if (pitch < bytes) readable = false;
      desc.pi32Pitch[i] = pitch;
      const size_t n = size_t(rows) * size_t(pitch > bytes ? pitch : bytes);
      uint8_t* p = static_cast<uint8_t*>(malloc(n ? n : 1));
      for (size_t k = 0; k < n; k++) p[k] = in.size ? in.data[k % in.size] : static_cast<uint8_t>(k * 7);
      desc.ppu8Plane[i] = p;
      planes.push_back(p);
    }
  }
  ~Frame() {
    for (uint8_t* p : planes) free(p);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const Format& f = kFormats[in.byte() % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const int32_t W = 8 + in.byte() % 153, H = 8 + in.byte() % 113;
  const int32_t scale = 2 + in.byte() % 30, max_faces = 1 + in.byte() % 8;
  const int32_t frames = 1 + in.byte() % 4;

  Frame first(f, W, H, in, false);
  TrackResult result = {};
  TrackEngine* engine = nullptr;
  if (VFT_InitialFaceEngine(nullptr, &first.desc, &result, &engine, 7, scale, max_faces) != VFT_OK) return 0;
  VFT_SetTrackingFrameNumber(engine, static_cast<int8_t>(in.byte()) % 8);
  VFT_TuneRectangleStability(engine, static_cast<int8_t>(in.byte()) % 12);
  for (int32_t n = 0; n < frames; n++) {
    Frame frame(f, W, H, in, true);
    if (in.byte() % 5 == 0) VFT_EnableFaceTracking(engine, in.byte() & 1);
    result.count = -7;
    const int32_t rc = VFT_FaceFeatureDetect(nullptr, engine, &frame.desc, &result, 1 + in.byte() % 7,
                                             nullptr, nullptr, nullptr, nullptr);
    if (!frame.readable) {
      if (rc != VFT_BAD_ARGUMENT || result.count != -7) abort();
      continue;
    }
    if (rc != VFT_OK || result.count == -7) continue;
    if (result.count < 0 || result.count > max_faces) abort();
    for (int32_t i = 0; i < result.count; i++) {
      const TrackRect& r = result.rects[i];
      if (r.left < 0 || r.top < 0 || r.right >= W || r.bottom >= H || r.left > r.right || r.top > r.bottom) abort();
    }
  }
  VFT_UninitialFaceEngine(nullptr, &engine, &result);
  return 0;
}
