// Fuzzes the makeup engine's calls that take an image, on one engine per input: the
// input image, the face mask, the default models, the adaptive lip mask, a 95-point
// outline in and around the frame (lip points from it in mode 2 or 3), the
// intensities, the eyeline skin fix, the rectangle drawer and the effects, on frames of
// every YUV layout and any geometry (fuzz_frame.h) in the engine's codes.
//
// What must hold: nothing outside the planes is touched, and a frame that cannot be
// read is refused (-2) by every call that takes it, with its planes as they were.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "fuzz_frame.h"
#include "vfm_blush.h"
#include "vfm_default_models.h"
#include "vfm_catchlight.h"
#include "vfm_engine.h"
#include "vfm_eyebrow.h"
#include "vfm_eyeline.h"
#include "vfm_eyeshadow.h"
#include "vfm_iriscolor.h"
#include "vfm_lips.h"
#include "vfm_settings.h"

namespace {

constexpr uint32_t kFormats[] = {0x501, 0x506, 0x503, 0x601, 0x603, 0x604, 0x801, 0x802, 0x803, 0x701};

uint32_t EngineCode(uint32_t frameCode) {
  switch (frameCode) {
    case 0x501: return 0x23;
    case 0x506: return 0x123;
    case 0x503: return 0x723;
    case 0x601: return 0x423;
    case 0x603: return 0x523;
    case 0x604: return 0xb23;
    case 0x801: return 0x223;
    case 0x802: return 0x323;
    case 0x803: return 0xa23;
    default: return 0x11;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const uint8_t control = in.byte();
  void* e = nullptr;
  if (VFM_InitialEngine(nullptr, &e) != 0) return 0;
  VFM_EnableMultiThread(e, 0);
  fuzz_frame::Frame frame(in, kFormats, sizeof kFormats / sizeof kFormats[0], 96);
  frame.img.u32PixelFormat = EngineCode(frame.img.u32PixelFormat);
  const auto before = frame.Copy();
  const bool bad = !frame.readable;
  const int32_t W = frame.img.i32Width > 0 && frame.img.i32Width < 512 ? frame.img.i32Width : 64;
  const int32_t H = frame.img.i32Height > 0 && frame.img.i32Height < 512 ? frame.img.i32Height : 64;
  auto expect = [&](int32_t r) {
    if (bad && r != -2) abort();
  };
  expect(VFM_SetInputImage(e, &frame.img));
  // With the default models the lip template is there, so the lip mask is built and,
  // with the adaptive switch, weighted by the frame's pixels under it.
  if (control & 2) VFM_SetModelData(e, vfmDefaultModelData, vfmDefaultModelSize);
  VFM_EnableAdaptiveLipMask(e, (control >> 2) & 1);
  if (control & 1) {
    static const uint32_t kMask[] = {0x701};
    fuzz_frame::Frame mask(in, kMask, 1, 96);
    mask.img.u32PixelFormat = 0x11;
    const int32_t r = VFM_SetFaceMask(e, &mask.img);
    if (!mask.readable && r != -2) abort();
  }
  std::vector<Point> outline(95);
  for (Point& p : outline) {
    p.x = static_cast<int8_t>(in.byte()) * W / 128 + W / 2;
    p.y = static_cast<int8_t>(in.byte()) * H / 128 + H / 2;
  }
  VFM_SetInputFaceOutline(e, outline.data(), 95);
  if (control & 8) {
    // Lip mode 3: the lip mask from the outline's fourteen lip points and its curves.
    std::vector<Point> a(7), b(7);
    VfmPointList la{a.data(), 7}, lb{b.data(), 7};
    VFM_SetLipKeyPts(e, &la, &lb, 3);
  }
  const int32_t level = in.byte() % 101;
  VFM_SetBlushIntensity(e, level);
  VFM_SetEyebrowIntensity(e, level);
  VFM_SetEyeLineIntensity(e, level);
  VFM_SetLashIntensity(e, level);
  VFM_SetEyeShadowIntensity(e, level);
  VFM_SetIrisIntensity(e, level);
  VFM_SetContactLenIntensity(e, level);
  VFM_SetLightIntensity(e, level);
  VFM_SetIrisShineIntensity(e, level);
  VFM_SetLipStickIntensity(e, level);
  const Rect box{static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte()), in.byte(), in.byte()};
  expect(VFM_DrawRect(&frame.img, &box, in.byte() % 4, 0x00ff00));
  expect(VFM_AutoEyeLineFix(e, &frame.img));
  switch (in.byte() % 10) {
    case 0: expect(VFM_Blush(e, &frame.img)); break;
    case 1: expect(VFM_Eyebrow(e, &frame.img)); break;
    case 2: expect(VFM_EyeLine(e, &frame.img)); break;
    case 3: expect(VFM_EyeLash(e, &frame.img)); break;
    case 4: expect(VFM_EyeShadow(e, &frame.img)); break;
    case 5: expect(VFM_IrisColor(e, &frame.img)); break;
    case 6: expect(VFM_ContactLen(e, &frame.img)); break;
    case 7: expect(VFM_CatchLight(e, &frame.img)); break;
    case 8: expect(VFM_IrisShine(e, &frame.img)); break;
    default: expect(VFM_LipStick(e, &frame.img)); break;
  }
  if (bad && !frame.Same(before)) abort();
  VFM_UnInitialEngine(e);
  return 0;
}
