// Fuzzes fot_search on one tracker handle kept across inputs (tracking state carries
// over, as between preview frames): frames of every readable format and of others, of
// any geometry (fuzz_frame.h: sides mostly up to 160 and often odd, sometimes beyond
// the bound, pitches around the row's bytes), up to three face boxes with any 32-bit
// coordinates and any orientations, refine points left in the output by the last call
// or any values, every search mode and both models.
//
// What must hold: nothing outside the frame's rows or the output is touched (both are
// exact-size heap blocks), and a frame whose first plane, the only one the tracker
// reads, cannot be read (sides beyond the bound, a pitch below the row's bytes) is
// refused with 7 and leaves the output as it was.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fot_search.h"
#include "fot_tracker.h"
#include "fuzz_frame.h"

namespace {

FotHandle* g_handle;

struct Reader : fuzzing::Input {
  // Mostly small values, and now and then any 32-bit value.
  int32_t word() {
    const int16_t h = half();
    return (h & 0x7000) == 0x7000 ? int32_t(uint32_t(half()) << 16 | uint16_t(half())) : h;
  }
};

constexpr uint32_t kFormats[] = {0x801, 0x802, 0x601, 0x701, 0x501, 0x201, 0x999};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_handle = fot_create(nullptr);
  return g_handle ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  const int32_t count = in.byte() % 4;
  std::vector<FotFaceBox> boxes(count);
  std::vector<int32_t> orientations(count);
  for (int32_t i = 0; i < count; i++) {
    boxes[i] = {in.word(), in.word(), in.word(), in.word()};
    orientations[i] = static_cast<int8_t>(in.byte()) % 6;
  }
  FotFaceList faces = {count ? boxes.data() : nullptr, count, count ? orientations.data() : nullptr};
  const int32_t search_mode = static_cast<int8_t>(in.byte()) % 4;
  const int32_t model = in.byte() & 1;
  fuzz_frame::Frame source(in, kFormats, sizeof kFormats / sizeof kFormats[0], 160);
  FotFrame frame{source.img.u32PixelFormat, source.img.ppu8Plane[0], source.img.i32Width, source.img.i32Height,
                 source.img.pi32Pitch[0]};
  // Plane 0 alone decides: the tracker reads no other.
  int64_t rows = 0, bytes = 0;
  const bool inside = frame.width >= 1 && frame.height >= 1 && frame.width <= fuzz_frame::kMaxSide &&
                      frame.height <= fuzz_frame::kMaxSide;
  const bool fits = inside && fuzz_frame::PlaneShape(frame.format, 0, frame.width, frame.height, &rows, &bytes) &&
                    frame.pitch >= bytes;
  if (!frame.plane) return 0;

  const size_t outputs = static_cast<size_t>(count ? count : 1) * 2 * 39;
  int32_t* output = static_cast<int32_t*>(malloc(outputs * sizeof(int32_t)));
  memset(output, 0x5a, outputs * sizeof(int32_t));
  int32_t result = fot_search(nullptr, g_handle, &frame, &faces, search_mode, model, output);
  if (!fits && source.known) {
    if (result != FOT_ERR_NO_IMAGE) abort();
    for (size_t i = 0; i < outputs; i++) {
      if (output[i] != 0x5a5a5a5a) abort();
    }
  }
  free(output);
  return 0;
}
