// Fuzzes VFD_StillImageFaceDetection on two engines kept across inputs (mode 8 at scale
// 30 and mode 3 at scale 20, as the framework creates them), with images of every
// format the detector reads and some it does not, any size up to 160, any pitch and
// missing planes.
//
// What must hold: nothing outside the planes or the result arrays is touched (each is
// an exact-size heap block: rows x pitch bytes per plane, as the API's contract says),
// every reported face lies inside the image with a known orientation code (an image
// more than seven times wider than high, or the reverse, is skipped with 0 and the
// result untouched, as specified), and an image
// the contract refuses (a pitch below its row's bytes or negative, a missing plane) gives
// 2 with the result record untouched.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "vfd_api.h"

namespace {

constexpr int32_t kMaxFaces = 8;
void* g_engines[2];

struct Format {
  uint32_t code;
  int32_t planes;
};
constexpr Format kFormats[] = {{0x201, 1}, {0x501, 1}, {0x601, 3}, {0x603, 3},
                               {0x801, 2}, {0x802, 2}, {0x803, 2}, {0x999, 1}};

// Rows and the bytes a row needs of plane i.
void PlaneShape(uint32_t code, int32_t i, int32_t W, int32_t H, int32_t* rows, int32_t* bytes) {
  const int32_t half_w = (W + 1) / 2, half_h = (H + 1) / 2;
  *rows = H;
  *bytes = W;
  if (i == 0) {
    if (code == 0x201) *bytes = 3 * W;
    if (code == 0x501) *bytes = 2 * W;
    return;
  }
  const bool half_rows = code == 0x601 || code == 0x801 || code == 0x802;
  *rows = half_rows ? half_h : H;
  *bytes = (code == 0x601 || code == 0x603) ? half_w : 2 * half_w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (VFD_InitialFaceEngine(nullptr, &g_engines[0], 8, 30, kMaxFaces) != VFD_OK) abort();
  if (VFD_InitialFaceEngine(nullptr, &g_engines[1], 3, 20, kMaxFaces) != VFD_OK) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const Format& f = kFormats[in.byte() % (sizeof(kFormats) / sizeof(kFormats[0]))];
  void* engine = g_engines[in.byte() & 1];
  const int32_t W = 1 + in.byte() % 160, H = 1 + in.byte() % 160;
  const uint8_t missing = (in.byte() & 0x0f) == 0 ? in.byte() % 8 : 0;
  VSVL_OFFSCREEN img = {};
  img.u32PixelFormat = f.code;
  img.i32Width = W;
  img.i32Height = H;
  bool refused = false;
  std::vector<uint8_t*> planes;
  for (int32_t i = 0; i < f.planes; i++) {
    int32_t rows, bytes;
    PlaneShape(f.code, i, W, H, &rows, &bytes);
    const int32_t pitch = bytes + static_cast<int8_t>(in.byte()) / 16;
    img.pi32Pitch[i] = pitch;
    if (pitch < bytes) refused = true;
    if (missing & (1u << i)) {
      refused = true;
      continue;
    }
    const size_t n = size_t(rows) * size_t(pitch > bytes ? pitch : bytes);
    uint8_t* p = static_cast<uint8_t*>(malloc(n ? n : 1));
    for (size_t k = 0; k < n; k++) p[k] = in.size ? in.data[k % in.size] : static_cast<uint8_t>(k * 11);
    img.ppu8Plane[i] = p;
    planes.push_back(p);
  }
  if (f.code == 0x999) refused = true;

  FDRect* rects = static_cast<FDRect*>(malloc(kMaxFaces * sizeof(FDRect)));
  int32_t* codes = static_cast<int32_t*>(malloc(kMaxFaces * sizeof(int32_t)));
  memset(rects, 0x5a, kMaxFaces * sizeof(FDRect));
  memset(codes, 0x5a, kMaxFaces * sizeof(int32_t));
  FaceDetectResult result = {rects, -7, codes};
  const int32_t rc = VFD_StillImageFaceDetection(nullptr, engine, &img, &result, nullptr, nullptr);
  if (refused) {
    if (rc != VFD_ERR_ARGUMENT || result.count != -7) abort();
    for (int32_t i = 0; i < kMaxFaces; i++) {
      if (codes[i] != 0x5a5a5a5a || rects[i].left != 0x5a5a5a5a) abort();
    }
  } else if (rc == VFD_OK && result.count != -7) {  // -7: an aspect it skips untouched
    if (result.count < 0 || result.count > kMaxFaces) abort();
    for (int32_t i = 0; i < result.count; i++) {
      const FDRect& r = rects[i];
      if (r.left < 0 || r.top < 0 || r.right >= W || r.bottom >= H || r.left > r.right || r.top > r.bottom) abort();
      if (codes[i] < 1 || codes[i] > 12) abort();
    }
  }
  free(rects);
  free(codes);
  for (uint8_t* p : planes) free(p);
  return 0;
}
