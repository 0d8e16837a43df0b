// Fuzzes the framework's call sequence on one context per input: VFF_Create,
// VFF_LoadParamFromConfig with bytes of the input, VFF_FaceDetect (still or video),
// VFF_ResetFaceInImage with the detected faces or a face set of any count and
// rectangles, VFF_Process in place or into a second frame, and VFF_GetSkinMask, on
// frames of every accepted format and any geometry (fuzz_frame.h).
//
// What must hold: nothing outside the planes is touched, and a frame that cannot be
// read is refused (-2) by each call with the frames, the face set and the context's
// face count as they were.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_frame.h"
#include "vff_api.h"
#include "vff_context.h"

namespace {

constexpr uint32_t kFormats[] = {0x501, 0x506, 0x601, 0x603, 0x604, 0x801, 0x802, 0x803};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const uint8_t control = in.byte();
  VffContext* h = nullptr;
  if (VFF_Create(nullptr, nullptr, &h) != 0) {
    VFF_Release(h);
    return 0;
  }
  VffParam param;
  memset(&param, 0, sizeof param);
  const size_t configBytes = in.byte() % 64;
  if (configBytes && configBytes <= in.size) {
    VFF_LoadParamFromConfig(h, &param, in.data, static_cast<int32_t>(configBytes));
    in.data += configBytes;
    in.size -= configBytes;
  }
  fuzz_frame::Frame frame(in, kFormats, sizeof kFormats / sizeof kFormats[0], 96);
  const auto before = frame.Copy();
  const bool bad = !frame.readable;
  const int32_t faces = h->lFaceNum;

  VffFaceRects rects;
  memset(&rects, 0, sizeof rects);
  const uint32_t detectMode = (control & 1) ? 0x10000 : 0;
  int32_t r = VFF_FaceDetect(h, &frame.img, detectMode, 16 + in.byte() % 20, &rects);
  if (bad && (r != -2 || rects.lFaceNum != 0)) abort();
  if (control & 2) {  // a face set of the caller's: any count, rectangles in and around the frame
    rects.lFaceNum = static_cast<int8_t>(in.byte());
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t l = static_cast<int8_t>(in.byte()), t = static_cast<int8_t>(in.byte());
      rects.rcFace[i] = Rect{l, t, l + in.byte(), t + in.byte()};
      rects.lRoll[i] = 30 * (in.byte() % 13);
    }
  }
  const VffFaceRects rectsBefore = rects;
  VffFaceInfo info;
  memset(&info, 0, sizeof info);
  static const uint32_t kModes[] = {0x101381, 0x100381, 0x111382, 0x101380, 0x100383};
  const uint32_t mode = kModes[in.byte() % 5];
  r = VFF_ResetFaceInImage(h, &frame.img, (control & 4) ? &rects : nullptr, nullptr, &param, &info, mode);
  if (bad && (r != -2 || h->lFaceNum != faces)) abort();
  if (memcmp(&rects, &rectsBefore, sizeof rects) != 0) abort();
  if ((control & 4) && rects.lFaceNum < 0 && r != -2) abort();
  if (r == 0) {
    if (control & 8) {
      fuzz_frame::Frame dst(frame, in);
      r = VFF_Process(h, &frame.img, &param, &info, &dst.img, nullptr, nullptr);
    } else {
      r = VFF_Process(h, &frame.img, &param, &info, &frame.img, nullptr, nullptr);
    }
  } else {
    r = VFF_Process(h, &frame.img, nullptr, nullptr, &frame.img, nullptr, nullptr);
    if (bad && r != -2) abort();
  }
  AreaMask mask;
  VFF_GetSkinMask(h, static_cast<int8_t>(in.byte()) % 3, &mask);
  if (bad && !frame.Same(before)) abort();
  VFF_Release(h);
  return 0;
}
