// Command-line probe of the feature cascades for the checks against independent
// detectors (check_cascades.py). Reads binary 8-bit PGM images.
//   features_probe face IMAGE              -> "count left top right bottom"
//   features_probe windows IMAGE X,Y ...   -> one evaluation result per window (scale 1)
//   features_probe eyes IMAGE L T R B      -> "rc count x0 y0 x1 y1" (eye centres)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ecl_eye_centre.h"
#include "vf_imgproc.h"
#include "vmfb_haar.h"

namespace {

// Reads a P5 file with maxval 255 into tightly packed rows. On failure w and h may already hold
// values from the header, so callers must go by the return value alone.
bool ReadPgm(const char* path, int* w, int* h, std::vector<uint8_t>* pixels) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  int maxval = 0;
  // The single fgetc eats the one whitespace byte that ends the header, so fread starts exactly on
  // the first pixel. It runs only after all three numbers have parsed.
  const bool ok = fscanf(f, "P5 %d %d %d", w, h, &maxval) == 3 && maxval == 255 && fgetc(f) != EOF &&
                  *w > 0 && *h > 0 && *w < 10000 && *h < 10000;
  if (ok) {
    pixels->resize(size_t(*w) * *h);
    // A file with fewer than w * h pixel bytes is rejected; bytes after the last pixel are
    // ignored.
    const bool full = fread(pixels->data(), 1, pixels->size(), f) == pixels->size();
    fclose(f);
    return full;
  }
  fclose(f);
  return false;
}

// Copies row by row because image rows are padded to 4 bytes: a 5 pixel wide image has a widthStep
// of 8 while px stays at 5. The caller releases the result.
VfImage* ToImage(int w, int h, const std::vector<uint8_t>& px) {
  VfImage* img = vfCreateImage({w, h}, 8, 1, nullptr);
  for (int y = 0; y < h; ++y) memcpy(img->imageData + y * img->widthStep, &px[size_t(y) * w], w);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  if (argc < 3 || !ReadPgm(argv[2], &w, &h, &px)) {
    fprintf(stderr, "usage: features_probe face|windows|eyes IMAGE ...\n");
    return 2;
  }
  const std::string cmd = argv[1];
  if (cmd == "face") {
    VfImage* img = ToImage(w, h, px);
    // The mask has half the image size, rounded down, so a width of 101 gives 50. Rows are filled
    // one at a time since widthStep can exceed the width.
    VfImage* mask = vfCreateImage({w / 2, h / 2}, 8, 1, nullptr);
    for (int y = 0; y < mask->height; ++y) memset(mask->imageData + y * mask->widthStep, 1, mask->width);
    VfHidCascade* c = vmfb_LoadHidCascade(nullptr, vfFaceModel);
    // Zeroed so that the four printed values are defined even if the search writes nothing.
    int32_t r[8] = {};
    const int32_t n = vmfb_SearchHaarObjects(nullptr, img, mask, c, r, 0);
    printf("%d %d %d %d %d\n", n, r[0], r[1], r[2], r[3]);
    vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
    vfReleaseImage(&mask, nullptr);
    vfReleaseImage(&img, nullptr);
    return 0;
  }
  if (cmd == "faces") {
    VfImage* img = ToImage(w, h, px);
    VfImage* mask = vfCreateImage({w / 2, h / 2}, 8, 1, nullptr);
    for (int y = 0; y < mask->height; ++y) memset(mask->imageData + y * mask->widthStep, 1, mask->width);
    VfHidCascade* c = vmfb_LoadHidCascade(nullptr, vfFaceModel);
    VfMemStorage* st = vfCreateMemStorage(0, nullptr);
    int32_t found = 0;
    VfSeq* seq = vmfb_vfHaarDetectObjects(nullptr, img, mask, c, st, 1.2, 0, &found, nullptr, nullptr, 0);
    // A null sequence prints no lines and still exits with 0.
    for (int i = 0; seq && i < seq->total; ++i) {
      const VmfbHaarHit* hit = static_cast<const VmfbHaarHit*>(vfGetSeqElem(seq, i, nullptr));
      printf("%lld %d %d %d %d %d\n", (long long)hit->confidence, hit->x, hit->y, hit->width, hit->height,
             hit->neighbours);
    }
    vfReleaseMemStorage(&st, nullptr);
    vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
    vfReleaseImage(&mask, nullptr);
    vfReleaseImage(&img, nullptr);
    return 0;
  }
  if (cmd == "windows") {
    VfImage* img = ToImage(w, h, px);
    // Integral images are one larger each way: entry (x, y) sums the pixels left of and above it,
    // so the first row and column are zero.
    VfImage* sum = vfCreateImage({w + 1, h + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr);
    VfImage* sq = vfCreateImage({w + 1, h + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr);
    vfIntegral(img, sum, sq);
    VfHidCascade* c = vmfb_LoadHidCascade(nullptr, vfFaceModel);
    vmfb_vfSetImagesForHidCascade(c, sum, sq, 1.0, 0);
    for (int i = 3; i < argc; ++i) {
      int x = 0, y = 0;
      // The 20 x 20 window must lie inside the image, so a width of 100 allows x up to 80. The
      // first bad argument ends the run with 2, after the results of earlier windows were printed.
      if (sscanf(argv[i], "%d,%d", &x, &y) != 2 || x < 0 || y < 0 || x + 20 > w || y + 20 > h) return 2;
      printf("%d\n", vmfb_vfRunHidCascade(c, x, y, 0));
    }
    vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
    vfReleaseImage(&sum, nullptr);
    vfReleaseImage(&sq, nullptr);
    vfReleaseImage(&img, nullptr);
    return 0;
  }
  if (cmd == "eyes" && argc == 7) {
    VSVL_OFFSCREEN off = {};
    off.u32PixelFormat = 0x801;
    off.i32Width = w;
    off.i32Height = h;
    // The engine gets px itself, not a copy, so the pitch is the plain width and px must outlive
    // the call.
    off.ppu8Plane[0] = px.data();
    off.pi32Pitch[0] = w;
    int32_t rect[4];
    for (int i = 0; i < 4; ++i) rect[i] = atoi(argv[3 + i]);
    const int32_t code = 1;
    EyeCenterFaces faces = {rect, &code, 1};
    EyeCenterEngine* e = nullptr;
    if (VS_TWISTKIT_InitialEngine(nullptr, &e)) return 3;
    EyeCenterResult res = {};
    const int32_t rc = VS_TWISTKIT_EyeCenterLocation(e, &off, &faces, &res);
    // p refers to memory reached through the engine, so it is printed before the engine is shut
    // down.
    const EyeCenterPair& p = e->results[0];
    printf("%d %d", rc, p.count);
    // The centre is the corner plus half the size in integer division: x 40 with width 15 gives
    // 47.
    for (int k = 0; k < p.count; ++k) printf(" %d %d", p.eye[k][0] + p.eye[k][2] / 2, p.eye[k][1] + p.eye[k][3] / 2);
    printf("\n");
    VS_TWISTKIT_UnInitialEngine(e);
    return 0;
  }
  return 2;
}
