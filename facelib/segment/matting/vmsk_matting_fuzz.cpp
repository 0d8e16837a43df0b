// Fuzzes the face-matting entries the toolkit exports: still-image matting in
// both modes, the video matting with a previous matte and colour model of any
// geometry, and the initial video face model, on BGR and YUYV work images (and
// other codes) of sizes up to 48 with any pitches and missing planes, faces with
// any rectangle, roll and point list, and output mattes of any size.
//
// What must hold: nothing outside the planes, the point list, the previous
// matte, the model's counters and the output matte is touched (each is an
// exact-size heap block), and an image the matting cannot read (a pitch below a
// row's bytes, a missing plane) is refused with a negative result.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "mmem.h"
#include "vmsk_facematting.h"
#include "vmsk_fuzz_frame.h"
#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_videomatting.h"

namespace {

constexpr uint32_t kCodes[] = {VMSK_BGR, VMSK_YUYV, VMSK_YUV444, VMSK_NV21, 7};

// An 8-bit one-channel image of the given size, or one of another layout.
MyImg* AnyMatte(fuzzing::Input& in, int32_t W, int32_t H) {
  const uint8_t kind = in.byte() % 8;
  int32_t w = W, h = H, bits = 8, channels = 1;
  if (kind == 1) w = in.byte() % 50, h = in.byte() % 50;
  if (kind == 2) bits = 32;
  if (kind == 3) channels = 3;
  if (w < 1 || h < 1) return nullptr;
  return vfvideomskd_CreateImg(nullptr, w, h, bits, channels);
}

[[noreturn]] void Fail(const char* what, int op, uint32_t code, int32_t result) {
  fprintf(stderr, "%s: op %d, code %u, result %d\n", what, op, code, result);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  fuzzing::Input in{data, size};
  const uint32_t code = kCodes[in.byte() % (sizeof(kCodes) / sizeof(kCodes[0]))];
  const int32_t W = in.byte() % 50 - 1, H = in.byte() % 50 - 1;
  const int op = in.byte() % 4;
  vmskfuzz::Frame frame(code, W, H, in);

  FaceRec face{};
  const bool wild = (in.byte() & 15) == 0;
  face.rtFace = wild ? Rect{in.word(), in.word(), in.word(), in.word()}
                     : Rect{in.byte() % 56 - 4, in.byte() % 56 - 4, in.byte() % 56, in.byte() % 56};
  face.lAngle = wild ? in.word() : in.byte() * 2;
  static constexpr int32_t kCounts[] = {0, 4, 16, 95, 3, 100};
  face.lPtsNum = kCounts[in.byte() % 6];
  std::vector<Point> points(face.lPtsNum > 0 ? face.lPtsNum : 1);
  for (Point& p : points) p = Point{int16_t(in.byte() % 64 - 8), int16_t(in.byte() % 64 - 8)};
  face.pptPoints = (in.byte() & 7) == 0 ? nullptr : points.data();

  int32_t result = 0;
  MyImg* matte = AnyMatte(in, W, H);
  MyImg* prev = nullptr;
  FgBgHist model{};
  MyImg* trimap = nullptr;
  switch (op) {
    case 0:
    case 1:
      if (matte) result = vfvideomskd_Facematting_Img(nullptr, &frame.desc, &face, matte, op);
      break;
    case 2: {
      prev = (in.byte() & 1) ? AnyMatte(in, W, H) : nullptr;
      static constexpr int32_t kBins[] = {0, 16, 32, 8};
      model.lBins = kBins[in.byte() % 4];
      model.lFgTotal = in.word();
      model.lBgTotal = in.word();
      const int32_t bins = model.lBins > 0 ? model.lBins : (code == VMSK_BGR ? 16 : 32);
      if (in.byte() & 3) {
        const size_t n = size_t(bins) * bins * bins;
        model.plFgHist = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
        model.plBgHist = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
        for (size_t k = 0; k < n; k += 97) model.plFgHist[k] = in.byte(), model.plBgHist[k] = in.byte();
      }
      if (matte) result = vfvideomskd_FaceMatting_video(nullptr, &frame.desc, &face, prev, &model, matte);
      free(model.plFgHist);
      free(model.plBgHist);
      model = FgBgHist{};
      break;
    }
    default:
      result = InitVideoFaceModel(nullptr, &frame.desc, &face, &model, &trimap);
      break;
  }
  const bool readableCode = code == VMSK_BGR || code == VMSK_YUYV;
  if (readableCode && !frame.readable && result >= 0 && (matte || op == 3)) {
    Fail("matted an unreadable image", op, code, result);
  }
  MMemFree(nullptr, model.plFgHist);
  MMemFree(nullptr, model.plBgHist);
  vfvideomskd_ReleaseImg(nullptr, &trimap);
  vfvideomskd_ReleaseImg(nullptr, &prev);
  vfvideomskd_ReleaseImg(nullptr, &matte);
  return 0;
}
