// The nose and mouth locator per face on the upright grey crop of a face in a
// 1280 x 720 preview frame, at face sizes of the camera preview, with the trained
// cascades and with the never-firing ones (fall-backs only).
#include <benchmark/benchmark.h>

#include "synth_face_renderer.h"
#include "vmfb_haar.h"
#include "vmfb_locate.h"
#include "vmfb_test_support.h"

namespace {

void BM_LocateNoseMouth(benchmark::State& state) {
  const float size = float(state.range(0));
  const bool trained = state.range(1) != 0;
  const auto shape = synthface::FrontalShape(640, 360, size);
  synthface::RenderOptions o;
  o.width = 1280;
  o.height = 720;
  o.format = synthface::kGrey;
  synthface::Frame f = synthface::Render(shape, o);
  const vmfbtest::Box b = vmfbtest::FaceBox(shape);
  const int32_t R[4] = {b.l, b.t, b.r, b.b};
  VfImage* src = vfCreateImageHeader({f.width, f.height}, 8, 1, f.plane0(), nullptr);
  src->widthStep = f.pitch0();
  int32_t d = 0;
  float s = 1;
  VfImage* crop = CropToGray_0(nullptr, src, R, 1, 0x701, &d, &s);
  vfReleaseImageHeader(&src, nullptr);
  VmfbFeaturePoints eyes = {};
  if (!crop || vmfb_LocateEyeCentres(nullptr, crop, &eyes) != 0) {
    state.SkipWithError("no crop or eye centres");
    vfReleaseImage(&crop, nullptr);
    return;
  }
  const VmfbFeatureModels models = {nullptr, nullptr, trained ? vfNoseModel : vmfbtest::NeverFiringNose(),
                                    trained ? vfMouthModel : vmfbtest::NeverFiringMouth()};
  for (auto _ : state) {
    VmfbFeaturePoints p = eyes;
    benchmark::DoNotOptimize(vmfb_LocateNoseMouth(nullptr, &models, crop, nullptr, &p, d, nullptr, nullptr, 100));
  }
  state.SetLabel(std::string(trained ? "trained" : "never-firing") + " cascades, crop " +
                 std::to_string(crop->width) + " x " + std::to_string(crop->height));
  vfReleaseImage(&crop, nullptr);
}
BENCHMARK(BM_LocateNoseMouth)
    ->ArgsProduct({{120, 240, 400}, {1, 0}})
    ->ArgNames({"face", "trained"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
