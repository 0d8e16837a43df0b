// Landmark tracker speed: track mode over two faces of a 1280 × 720 NV12 frame,
// and detect + refine of one face.
#include <benchmark/benchmark.h>

#include "fot_model_writer.h"
#include "fot_models.h"
#include "fot_search.h"
#include "fot_step.h"
#include "synth_face_renderer.h"

namespace {

synthface::Frame TwoFaceFrame() {
  synthface::RenderOptions o;
  o.width = 1280;
  o.height = 720;
  synthface::Frame f = synthface::Render(synthface::FrontalShape(400, 360, 260), o);
  synthface::Frame g = synthface::Render(synthface::FrontalShape(900, 360, 260), o);
  for (size_t row = 0; row < f.bytes.size() / 1280; ++row)
    std::copy(g.bytes.begin() + row * 1280 + 640, g.bytes.begin() + row * 1280 + 1280, f.bytes.begin() + row * 1280 + 640);
  return f;
}

void BM_TrackTwoFaces(benchmark::State& state) {
  // Positive score weights keep both faces tracked, so every call follows.
  fotmodel::ModelValues m = fotmodel::ZeroModel();
  for (auto& w : m.score39) w = 1 << 12;
  const std::vector<uint8_t> blob = fotmodel::EncodeModelBlob(m);
  fotSetModelBlobForTesting(blob.data(), uint32_t(blob.size()));
  synthface::Frame f = TwoFaceFrame();
  FotFrame frame{f.format, f.plane0(), f.width, f.height, f.pitch0()};
  FotFaceBox boxes[2] = {{260, 220, 280, 280}, {760, 220, 280, 280}};
  int32_t codes[2] = {1, 1};
  FotFaceList list{boxes, 2, codes};
  FotHandle* h = fot_create(nullptr);
  int32_t out[2 * 78];
  for (auto _ : state) benchmark::DoNotOptimize(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out));
  state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  fot_release(nullptr, &h);
  fotSetModelBlobForTesting(nullptr, 0);
}
BENCHMARK(BM_TrackTwoFaces)->UseRealTime();

void BM_DetectThenRefineOneFace(benchmark::State& state) {
  synthface::Frame f = TwoFaceFrame();
  FotFrame frame{f.format, f.plane0(), f.width, f.height, f.pitch0()};
  FotFaceBox box = {260, 220, 280, 280};
  int32_t code = 1;
  FotFaceList list{&box, 1, &code};
  FotHandle* h = fot_create(nullptr);
  int32_t out[78];
  for (auto _ : state) {
    fot_search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, out);
    benchmark::DoNotOptimize(fot_search(nullptr, h, &frame, &list, FOT_MODE_REFINE, 1, out));
  }
  fot_release(nullptr, &h);
}
BENCHMARK(BM_DetectThenRefineOneFace);

}  // namespace
