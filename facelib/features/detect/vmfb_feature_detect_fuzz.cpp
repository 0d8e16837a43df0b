// Fuzzes VMFB_FeatureDetect with frames of its pixel formats and any geometry
// (fuzz_frame.h: sides mostly up to 200 and often odd, sometimes beyond the bound,
// pitches around the row's bytes, planes missing), any face rectangle, orientation
// and mode.
//
// What must hold: nothing outside the planes or the points is touched (each plane an
// exact-size heap block), and a frame that cannot be read (as the layouts define it:
// whole four-byte groups of an odd-width YUYV row, whole chroma pairs) is refused
// (result 2) with the points as they were.
//
// The seeds hold odd-width YUYV frames of 2 w and of 4 x ceil(w / 2) bytes a row in
// each refining mode (3, 4, 7, 8) with a face box whose window reaches the last row
// and column: the refinement's window is where an odd last column reads its group's
// chroma. Every seed used to be of even width, and the one YUYV seed ended before its
// mode byte (mode 0, refused at once), so the over-read past a 2 w row went unseen.
#include <stdint.h>
#include <stdlib.h>

#include "fuzz_frame.h"
#include "vmfb_feature.h"

namespace {

struct Reader : fuzzing::Input {
  int32_t small() { return half() % 260; }
};

constexpr uint32_t kFormats[] = {0x701, 0x201, 0x101, 0x501, 0x801, 0x802, 0x803, 0x601, 0x603, 0x999};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  VmfbFeatureRequest q;
  q.left = in.small();
  q.top = in.small();
  q.right = in.small();
  q.bottom = in.small();
  q.orientation = in.byte() % 6;
  q.mode = in.byte() % 10;
  fuzz_frame::Frame frame(in, kFormats, sizeof kFormats / sizeof kFormats[0], 200);
  int32_t* points = static_cast<int32_t*>(malloc(2 * VMFB_POINT_COUNT * sizeof(int32_t)));
  for (int i = 0; i < 2 * VMFB_POINT_COUNT; i++) points[i] = -7;
  q.points = points;

  const int32_t result = VMFB_FeatureDetect(nullptr, &frame.img, &q, nullptr, nullptr);
  if (frame.known && !frame.readable && result != 2) abort();
  if (result == 2) {
    for (int i = 0; i < 2 * VMFB_POINT_COUNT; i++) {
      if (points[i] != -7) abort();
    }
  }
  free(points);
  return 0;
}
