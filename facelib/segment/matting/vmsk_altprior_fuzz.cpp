// Fuzzes the alternative priors, bands and initial regions with BGR images and
// masks of any size (each an exact-size heap block), skin maps and previous
// masks of other sizes than the current ones, rectangles anywhere in the
// 32-bit range and point lists with any coordinates.
//
// What must hold: nothing outside the images, masks and point lists is touched,
// and the caller's point list is never written.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "mmem.h"
#include "vmsk_altprior.h"
#include "vmsk_image.h"

namespace {

MyImg* Image(fuzzing::Input& in, int32_t channels) {
  const int32_t w = in.byte() % 40 + 1, h = in.byte() % 40 + 1;
  MyImg* img = vfvideomskd_CreateImg(nullptr, w, h, 8, channels);
  if (!img) return nullptr;
  const uint8_t kind = in.byte() % 4;
  for (int32_t k = 0; k < img->size; ++k) {
    img->data[k] = kind == 0 ? in.byte() : (kind == 1 ? static_cast<uint8_t>((in.byte() & 1) * 255) : 255);
  }
  return img;
}

Rect AnyRect(fuzzing::Input& in) {
  if ((in.byte() & 7) == 0) return Rect{in.word(), in.word(), in.word(), in.word()};
  return Rect{in.byte() % 50 - 5, in.byte() % 50 - 5, in.byte() % 50, in.byte() % 50};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  fuzzing::Input in{data, size};
  const int op = in.byte() % 11;
  MyImg* img = Image(in, 3);
  MyImg* mask = Image(in, 1);
  MyImg* other = Image(in, 1);
  Rect r1 = AnyRect(in), r2 = AnyRect(in);
  const bool wild = (in.byte() & 3) == 0;
  std::vector<Point> points(95);
  for (Point& p : points) {
    p = wild ? Point{in.word(), in.word()} : Point{in.byte() % 60 - 10, in.byte() % 60 - 10};
  }
  const std::vector<Point> given = points;
  Rect out{};
  MyImg* made = nullptr;
  const int32_t bw = in.byte() % 12 - 2;
  switch (op) {
    case 0:
      vfvideomskd_Parabola(r1.top, r1.bottom, r1.left, r1.right, mask, &out);
      break;
    case 1:
      vfvideomskd_Generate_Prior_Map5(&r1, mask, &out);
      break;
    case 2:
      vfvideomskd_Generate_Prior_Map4(&r1, other, mask, &out);
      break;
    case 3:
      vfvideomskd__BandWidth(nullptr, mask, bw);
      break;
    case 4:
      vfvideomskd__BandWidth2(nullptr, mask, bw);
      break;
    case 5:
      made = vfvideomskd__GetProbalMask_byPre(nullptr, &r1, other, mask);
      break;
    case 6:
      vfvideomskd_GetInitRegionByPre(nullptr, img, other, mask);
      break;
    case 7:
      vfvideomskd_ModifyMaskByPreMask(nullptr, other, mask);
      break;
    case 8:
      vfvideomskd_InitRegion_By95pts(nullptr, img, mask, points.data(), &out);
      break;
    case 9:
      vfvideomskd_InitRegion_By16pts(img, mask, &r1, points.data(), &out);
      break;
    default: {
      static constexpr int32_t kCounts[] = {0, 16, 95, 7};
      vfvideomskd_Extend_InitRegion(img, mask, &r1, &r2, kCounts[in.byte() % 4], points.data());
      break;
    }
  }
  if (memcmp(points.data(), given.data(), points.size() * sizeof(Point)) != 0) {
    fprintf(stderr, "op %d wrote the caller's points\n", op);
    abort();
  }
  vfvideomskd_ReleaseImg(nullptr, &made);
  vfvideomskd_ReleaseImg(nullptr, &other);
  vfvideomskd_ReleaseImg(nullptr, &mask);
  vfvideomskd_ReleaseImg(nullptr, &img);
  return 0;
}
