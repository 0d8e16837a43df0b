// Fuzzes JVN_Transform: every feature and mode, any intensities, one or two faces with
// any rectangles, orientations and 95 outline points (placed in and around the frame),
// on frames of every accepted layout (and some others) of any geometry (fuzz_frame.h:
// sides mostly up to 96 and often odd, sometimes beyond the bound, pitches around the
// row's bytes, planes missing), transformed in place or into a second frame.
//
// What must hold: nothing outside the planes is touched (each plane is an exact-size
// heap block of rows x pitch bytes), and a frame the module cannot read, in a layout it
// reshapes, is left as it was and, unless both intensities are 0 (a call that does
// nothing), refused with a non-zero result.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_frame.h"
#include "jvn_api.h"

namespace {

struct Reader : fuzzing::Input {
  int32_t around(int32_t extent) {  // mostly inside [0, extent), sometimes beyond
    const int32_t b = byte();
    return (b & 0x80) ? (b & 0x7f) * extent / 64 - extent / 2 : b * extent / 128;
  }
};

constexpr uint32_t kLayouts[] = {0x501, 0x506, 0x601, 0x603, 0x801, 0x802, 0x803, 0x201, 0x999};

bool Accepted(uint32_t code) { return code != 0x201 && code != 0x999; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  Reader in{{data, size}};
  fuzz_frame::Frame src(in, kLayouts, sizeof kLayouts / sizeof kLayouts[0], 96);
  const bool unreadable = Accepted(src.img.u32PixelFormat) && !src.readable;
  // Extents for the faces: the frame's, or a small one for sides beyond the bound.
  const int32_t W = src.img.i32Width > 0 && src.img.i32Width <= 96 ? src.img.i32Width : 64;
  const int32_t H = src.img.i32Height > 0 && src.img.i32Height <= 96 ? src.img.i32Height : 64;
  const int32_t feature = in.byte() % 7;
  const int32_t mode = 1 + in.byte() % 2;
  int32_t intensity[2] = {static_cast<int8_t>(in.byte()) * 2, static_cast<int8_t>(in.byte()) * 2};
  const bool separate = in.byte() & 1;
  const int32_t faces = 1 + (in.byte() & 1);

  std::vector<Rect> rects(faces);
  std::vector<int32_t> orientations(faces);
  std::vector<Point> points(95 * faces);
  for (int32_t f = 0; f < faces; f++) {
    const int32_t l = in.around(W), t = in.around(H);
    rects[f] = {l, t, l + 1 + in.around(W), t + 1 + in.around(H)};
    orientations[f] = in.byte() % 6;
    for (int32_t i = 0; i < 95; i++) points[95 * f + i] = {in.around(W), in.around(H)};
  }
  JvnFaceInput input{rects.data(), orientations.data(), faces, points.data(), 95};

  JvnEngine* engine = nullptr;
  if (JVN_Init(nullptr, feature, mode, &engine) != JVN_OK) return 0;
  JVN_SetIntensity(engine, intensity);
  const auto before = src.Copy();
  int32_t result;
  if (separate) {
    fuzz_frame::Frame dst(src, in);
    const auto dst_before = dst.Copy();
    result = JVN_Transform(engine, &src.img, &input, &dst.img);
    if (unreadable && !dst.Same(dst_before)) abort();
  } else {
    result = JVN_Transform(engine, &src.img, &input, &src.img);
  }
  // A call with both intensities 0 does nothing and succeeds whatever the frame.
  const bool acts = engine->intensity1 != 0 || engine->intensity2 != 0;
  if (unreadable && ((acts && result == JVN_OK) || !src.Same(before))) abort();
  JVN_UnInit(engine);
  return 0;
}
