// Fuzzes VMFB_FeatureDetect with frames of its pixel formats (any size up to 200 and
// any pitch), any face rectangle, orientation and mode.
//
// What must hold: nothing outside the planes or the points is touched (each is an
// exact-size heap block: plane 0 of height rows, the chroma plane of a semi-planar
// frame of height rows at most), and a refused call (result 2) leaves the points as
// they were; a pitch shorter than a row of pixels is always refused.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vmfb_feature.h"
#include "fuzz_input.h"

namespace {

struct Reader : fuzzing::Input {
  int32_t small() { return half() % 260; }
};

struct Format {
  uint32_t code;
  int32_t bytes_per_pixel;
  bool semi_planar;
};
constexpr Format kFormats[] = {{0x701, 1, false}, {0x201, 3, false}, {0x101, 2, false},
                               {0x501, 2, false}, {0x801, 1, true},  {0x802, 1, true},
                               {0x803, 1, true},  {0x999, 1, false}};

uint8_t* Plane(size_t bytes, Reader& in) {
  uint8_t* p = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
  for (size_t i = 0; i < bytes; i++) p[i] = in.size ? in.data[i % in.size] : static_cast<uint8_t>(i * 7);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  const Format& f = kFormats[in.byte() % (sizeof(kFormats) / sizeof(kFormats[0]))];
  VSVL_OFFSCREEN img = {};
  img.u32PixelFormat = f.code;
  img.i32Width = 1 + in.byte() % 200;
  img.i32Height = 1 + in.byte() % 200;
  const int32_t row = f.bytes_per_pixel * img.i32Width;
  img.pi32Pitch[0] = row + static_cast<int8_t>(in.byte()) / 16;
  img.pi32Pitch[1] = img.i32Width + static_cast<int8_t>(in.byte()) / 16;
  const bool fits = img.pi32Pitch[0] >= row && (!f.semi_planar || img.pi32Pitch[1] >= img.i32Width);
  VmfbFeatureRequest q;
  q.left = in.small();
  q.top = in.small();
  q.right = in.small();
  q.bottom = in.small();
  q.orientation = in.byte() % 6;
  q.mode = in.byte() % 10;

  const size_t rows = static_cast<size_t>(img.i32Height);
  img.ppu8Plane[0] = Plane(rows * (img.pi32Pitch[0] >= row ? img.pi32Pitch[0] : row), in);
  if (f.semi_planar) {
    img.ppu8Plane[1] = Plane(rows * (img.pi32Pitch[1] >= img.i32Width ? img.pi32Pitch[1] : img.i32Width), in);
  }
  int32_t* points = static_cast<int32_t*>(malloc(2 * VMFB_POINT_COUNT * sizeof(int32_t)));
  for (int i = 0; i < 2 * VMFB_POINT_COUNT; i++) points[i] = -7;
  q.points = points;

  const int32_t result = VMFB_FeatureDetect(nullptr, &img, &q, nullptr, nullptr);
  if (!fits && result != 2) abort();
  if (result == 2) {
    for (int i = 0; i < 2 * VMFB_POINT_COUNT; i++) {
      if (points[i] != -7) abort();
    }
  }
  free(points);
  free(img.ppu8Plane[0]);
  free(img.ppu8Plane[1]);
  return 0;
}
