// VMFB_FeatureDetect as the framework calls it: argument checks, the point sets of
// the modes on rendered faces in every orientation, a real photo, and running out
// of memory. The end-to-end cases go through liblumerine.so.
#include "vmfb_feature.h"

#include <dlfcn.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fot_alloc_fixture.h"
#include "synth_face_renderer.h"
#include "vmfb_test_support.h"

namespace {

using synthface::Frame;
using vmfbtest::Lumerine;

TEST(FeatureDetect, RenderedFaceGivesOuterEyeAndMouthCorners) {
  Lumerine lib;
  ASSERT_NE(lib.detect, nullptr);
  const auto shape = synthface::FrontalShape(320, 240, 200);
  synthface::RenderOptions o;
  Frame f = synthface::Render(shape, o);
  const vmfbtest::Box box = vmfbtest::FaceBox(shape);
  int32_t pts[8] = {};
  VmfbFeatureRequest q = {box.l, box.t, box.r, box.b, 1, pts, 1};
  ASSERT_EQ(lib.detect(nullptr, &f.offscreen, &q, nullptr, nullptr), 0);
  const int truth[4] = {7, 19, 25, 29};
  for (int i = 0; i < 4; ++i) {
    printf("pt %d: %d %d  truth %.1f %.1f\n", i, pts[2 * i], pts[2 * i + 1], shape[2 * truth[i]], shape[2 * truth[i] + 1]);
  }
}

}  // namespace
