// Fuzzing the configuration blob: any bytes, through a context whose decoder gives a
// small gray plane for every encoded image; then, when the blob's first half loads (and
// for one input in eight), its features run on a frame of any geometry (fuzz_frame.h, read from the second half)
// with one face in it.
//
// What must hold: nothing outside the blob, the models or the planes is touched, and a
// frame that cannot be read is refused (-2) by the reset and the pipeline with its
// planes as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_frame.h"
#include "vff_api.h"

namespace {
int32_t Decode(MMemMgr mem, const uint8_t* data, int32_t length, uint8_t** plane, int32_t* w, int32_t* h,
               int32_t* bpp) {
  if (length < 1) return 1;
  *w = 4;
  *h = 2;
  *bpp = (data[0] & 1) ? 24 : 8;
  *plane = static_cast<uint8_t*>(MMemAlloc(mem, 12 * 2));
  if (*plane) memset(*plane, data[0], 24);
  return *plane ? 0 : -201;
}

constexpr uint32_t kFormats[] = {0x501, 0x506, 0x601, 0x603, 0x604, 0x801, 0x802, 0x803};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VffModelRecord models{};
  models.fnDecode = Decode;
  VffContext* h = nullptr;
  VFF_Create(nullptr, &models, &h);
  VffParam param;
  memset(&param, 0, sizeof param);
  // Twice, so that the second blob replaces the models of the first.
  VFF_LoadParamFromConfig(h, &param, data, static_cast<int32_t>(size));
  const int32_t loaded = VFF_LoadParamFromConfig(h, &param, data, static_cast<int32_t>(size / 2));
  // The features run only on a blob that loads, and on one input in eight (the last
  // byte's low bits 0): a frame's pass costs a thousand parses, and the parser is this
  // target's first concern.
  if (loaded != 0 || size == 0 || (data[size - 1] & 7) != 0) {
    VFF_Release(h);
    return 0;
  }

  fuzzing::Input in{data + size / 2, size - size / 2};
  fuzz_frame::Frame frame(in, kFormats, sizeof kFormats / sizeof kFormats[0], 96);
  const auto before = frame.Copy();
  const int32_t W = frame.img.i32Width > 0 && frame.img.i32Width <= 96 ? frame.img.i32Width : 64;
  const int32_t H = frame.img.i32Height > 0 && frame.img.i32Height <= 96 ? frame.img.i32Height : 64;
  VffFaceRects rects{};
  rects.lFaceNum = 1;
  rects.rcFace[0] = Rect{W / 8, H / 8, W - W / 8, H - H / 8};
  VffFaceInfo info{};
  VffParam reset;
  int32_t r = VFF_ResetFaceInImage(h, &frame.img, &rects, nullptr, &reset, &info, 0x101381);
  if (!frame.readable && r != -2) abort();
  if (r == 0) {
    r = VFF_Process(h, &frame.img, &param, &info, &frame.img, nullptr, nullptr);
  } else {
    r = VFF_Process(h, &frame.img, nullptr, nullptr, &frame.img, nullptr, nullptr);
    if (!frame.readable && r != -2) abort();
  }
  if (!frame.readable && !frame.Same(before)) abort();
  VFF_Release(h);
  return 0;
}
