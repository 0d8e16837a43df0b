// Reshaping a 1920 x 1080 NV21 frame with one face about 450 pixels wide, as the
// pipeline does it: Init, SetIntensity, Transform in place, UnInit, per feature, at
// the video quality (1) and the capture quality (2). Budget: slender face with eye
// enlargement plus smile within 1.5 ms per face.
#include <benchmark/benchmark.h>

#include "jvn_api.h"
#include "outline95.h"
#include "synth_face_renderer.h"

namespace {

struct Scene {
  synthface::Frame frame;
  synthface::Outline95 outline;
  Rect rect;
  int32_t orientation = 1;
  JvnFaceInput faces{};
  Scene() {
    const synthface::Shape39 shape = synthface::FrontalShape(960, 540, 450);
    synthface::RenderOptions o;
    o.width = 1920, o.height = 1080, o.format = synthface::kNv21;
    frame = synthface::Render(shape, o);
    outline = synthface::Outline95FromShape39(shape);
    rect = Rect{735, 300, 1185, 800};
    faces = JvnFaceInput{&rect, &orientation, 1, reinterpret_cast<Point*>(outline.data()), 95};
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void RunOnce(int32_t feature, int32_t quality) {
  Scene& s = TheScene();
  JvnEngine* e = nullptr;
  JVN_Init(nullptr, feature, quality, &e);
  int32_t intensity[2] = {60, 60};
  JVN_SetIntensity(e, intensity);
  JVN_Transform(e, &s.frame.offscreen, &s.faces, &s.frame.offscreen);
  JVN_UnInit(e);
}

void BM_Feature(benchmark::State& state) {
  const int32_t feature = static_cast<int32_t>(state.range(0)), quality = static_cast<int32_t>(state.range(1));
  for (auto _ : state) RunOnce(feature, quality);
}

void BM_SlenderEyesPlusSmile(benchmark::State& state) {
  const int32_t quality = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    RunOnce(0, quality);
    RunOnce(3, quality);
  }
}

}  // namespace

BENCHMARK(BM_Feature)
    ->ArgNames({"feature", "quality"})
    ->ArgsProduct({{0, 3, 4, 5}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlenderEyesPlusSmile)->ArgName("quality")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
