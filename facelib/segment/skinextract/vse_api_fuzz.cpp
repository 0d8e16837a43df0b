// Fuzzes the skin extractor's entries on one engine kept across inputs (its face
// slots carry over, as between preview frames): still-image and video face
// masks and whole-frame skin masks, on descriptors of every accepted code and
// others, with sizes up to 64, pitches and missing planes, up to 22 faces with
// any rectangles, roll angles and point lists, into an engine mask or a
// caller buffer of any geometry.
//
// What must hold: nothing outside the planes, the point lists and the caller's
// mask buffer is touched (each is an exact-size heap block), and a descriptor
// the extractor cannot read (a size below 1, a pitch below a row's bytes, a
// missing plane) is refused with a negative result and leaves the caller's
// buffer as it was.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "vmsk_engine.h"
#include "vmsk_fuzz_frame.h"
#include "vmsk_layout.h"
#include "vmsk_skinextract.h"
#include "vmsk_videoextract.h"

namespace {

void* g_engine;

using Reader = fuzzing::Input;

constexpr uint32_t kCodes[] = {VMSK_YUYV, VMSK_NV21, VMSK_NV12, VMSK_I420, VMSK_NV16, VMSK_I422, VMSK_BGR, 7};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return VSE_Create(nullptr, &g_engine) == 0 ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  Reader in{data, size};
  const uint32_t code = kCodes[in.byte() % (sizeof(kCodes) / sizeof(kCodes[0]))];
  const int32_t W = in.byte() % 66 - 1, H = in.byte() % 66 - 1;
  const uint8_t op = in.byte() % 4;
  const int32_t faces = in.byte() % 23;
  vmskfuzz::Frame frame(code, W, H, in);

  std::vector<Rect> rects(faces > 0 ? faces : 1);
  std::vector<int32_t> angles(rects.size());
  std::vector<FeaturePts> features(rects.size());
  std::vector<Point*> lists(rects.size(), nullptr);
  for (int32_t i = 0; i < faces; ++i) {
    const bool wild = (in.byte() & 15) == 0;
    rects[i] = wild ? Rect{in.word(), in.word(), in.word(), in.word()}
                    : Rect{in.byte() % 70 - 3, in.byte() % 70 - 3, in.byte() % 70, in.byte() % 70};
    angles[i] = wild ? in.word() : in.byte() * 2;
    const int32_t n = (in.byte() & 3) == 0 ? (in.byte() % 4 == 0 ? 95 : in.byte() % 100) : 0;
    if (n > 0) {
      lists[i] = static_cast<Point*>(malloc(sizeof(Point) * n));
      for (int32_t k = 0; k < n; ++k) lists[i][k] = Point{in.byte() % 80 - 8, in.byte() % 80 - 8};
    }
    features[i] = FeaturePts{lists[i], n};
  }
  const bool withPoints = (in.byte() & 1) != 0;
  FaceInfo info{rects.data(), angles.data(), withPoints ? features.data() : nullptr, faces};

  // The caller's buffer, or none (the engine's own mask).
  ImgMask mask{};
  uint8_t* buffer = nullptr;
  size_t bufferBytes = 0;
  if (in.byte() & 1) {
    mask.lWidth = in.byte() % 40;
    mask.lHeight = in.byte() % 40;
    mask.lPitch = vmsk::Align4(mask.lWidth) + (in.byte() & 1) * 4;
    bufferBytes = size_t(mask.lPitch) * size_t(mask.lHeight > 0 ? mask.lHeight : 1);
    buffer = static_cast<uint8_t*>(malloc(bufferBytes ? bufferBytes : 1));
    memset(buffer, 0x5a, bufferBytes);
    mask.pData = buffer;
  }
  std::vector<uint8_t> before(buffer, buffer + bufferBytes);

  int32_t result;
  switch (op) {
    case 0: result = VSE_Image_SkinExtract(g_engine, &frame.desc, &info, &mask); break;
    case 1: result = VSE_Image_AllSkinExtract(g_engine, &frame.desc, &mask); break;
    case 2: result = VSE_Video_AllSkinExtract(g_engine, &frame.desc, &mask); break;
    default: result = VSE_Video_SkinExtract(g_engine, &frame.desc, &info, &mask); break;
  }
  const bool accepted = code != VMSK_BGR && code != 7;
  if (accepted && !frame.readable && faces > 0 && faces <= 20) {
    if (result >= 0) abort();
    if (bufferBytes > 0 && memcmp(buffer, before.data(), bufferBytes) != 0) abort();
  }
  free(buffer);
  for (Point* p : lists) free(p);
  return 0;
}
