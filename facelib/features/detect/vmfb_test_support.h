// Shared helpers of the feature-detection tests.
#ifndef FACELIB_FEATURES_DETECT_VMFB_TEST_SUPPORT_H
#define FACELIB_FEATURES_DETECT_VMFB_TEST_SUPPORT_H

#include <dlfcn.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "synth_face_renderer.h"
#include "vfd_feature_models.h"
#include "vmfb_feature.h"

namespace vmfbtest {

#ifdef VMFB_LUMERINE_PATH
// The two entries as a caller of liblumerine.so sees them.
struct Lumerine {
  void* lib = nullptr;
  decltype(&VMFB_FeatureDetect) detect = nullptr;
  decltype(&DetectFaceAndFeature) whole = nullptr;
  Lumerine() {
    lib = dlopen(VMFB_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    detect = reinterpret_cast<decltype(detect)>(dlsym(lib, "VMFB_FeatureDetect"));
    whole = reinterpret_cast<decltype(whole)>(dlsym(lib, "DetectFaceAndFeature"));
  }
  ~Lumerine() {
    if (lib) dlclose(lib);
  }
  Lumerine(const Lumerine&) = delete;
  Lumerine& operator=(const Lumerine&) = delete;
};
#endif

struct Box {
  int32_t l, t, r, b;
};

// The face rectangle a detector would report for a rendered shape: the contour's
// width, from a little above the brows to the chin.
inline Box FaceBox(const synthface::Shape39& s) {
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (int i = 0; i < 39; ++i) {
    x0 = std::min(x0, s[2 * i]);
    x1 = std::max(x1, s[2 * i]);
    y0 = std::min(y0, s[2 * i + 1]);
    y1 = std::max(y1, s[2 * i + 1]);
  }
  const float h = y1 - y0;
  return {int32_t(x0), int32_t(y0 - 0.35f * h), int32_t(x1), int32_t(y1)};
}

// Nose and mouth cascades of the built-in shapes whose every stage rejects: the
// locator then always takes its fall-backs.
inline const uint8_t* NeverFiringNose() {
  static const std::vector<uint8_t> c =
      vfdmodel::PlaceholderStumpCascade(18, 13, {7, 10, 16, 22, 28, 38, 54, 74}, 199);
  return c.data();
}
inline const uint8_t* NeverFiringMouth() {
  static const std::vector<uint8_t> c = vfdmodel::PlaceholderStumpCascade(18, 13, {6, 15, 32, 51, 68, 54, 78}, 270);
  return c.data();
}

}  // namespace vmfbtest

#endif
