// Landmark tracker speed: track mode over two faces of a 1280 × 720 NV12 frame,
// and detect + refine of one face.
#include <benchmark/benchmark.h>

#include <string.h>

#include <random>
#include <vector>

#include "fot_descriptor.h"
#include "fot_image.h"
#include "fot_model_writer.h"
#include "fot_models.h"
#include "fot_search.h"
#include "fot_step.h"
#include "fot_tracker.h"
#include "rt31_tuned_test_support.h"
#include "synth_face_renderer.h"

namespace {

// The right half of the second rendering is pasted over the first, byte columns 640 to 1279 of
// each row. The row count comes from the buffer's size, so in a tightly packed NV12 frame the 360
// chroma rows after the 720 luma rows are pasted too. An interleaved chroma row is as wide in
// bytes as a luma row, which lets one split serve both.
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
  // The boxes centre on (400, 360) and (900, 360), the positions given to FrontalShape: 260 + 280
  // / 2 = 400 and 220 + 280 / 2 = 360.
  FotFaceBox boxes[2] = {{260, 220, 280, 280}, {760, 220, 280, 280}};
  int32_t codes[2] = {1, 1};
  FotFaceList list{boxes, 2, codes};
  FotHandle* h = fot_create(nullptr);
  // 78 integers per face, an x and a y for 39 points.
  int32_t out[2 * 78];
  const KernelForm form(state.range(0) == 0);
  for (auto _ : state) benchmark::DoNotOptimize(fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out));
  // The rate counts calls, not faces: one call handles both boxes.
  state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) ? "tuned" : "portable");
  fot_release(nullptr, &h);
  fotSetModelBlobForTesting(nullptr, 0);
}
// Argument 0: portable kernels, 1: tuned.
BENCHMARK(BM_TrackTwoFaces)->Arg(0)->Arg(1)->UseRealTime();

// The time reported is that of the pair of calls, since both run within one iteration and write
// the same output array.
void BM_DetectThenRefineOneFace(benchmark::State& state) {
  synthface::Frame f = TwoFaceFrame();
  FotFrame frame{f.format, f.plane0(), f.width, f.height, f.pitch0()};
  FotFaceBox box = {260, 220, 280, 280};
  int32_t code = 1;
  FotFaceList list{&box, 1, &code};
  FotHandle* h = fot_create(nullptr);
  int32_t out[78];
  const KernelForm form(state.range(0) == 0);
  for (auto _ : state) {
    fot_search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, out);
    benchmark::DoNotOptimize(fot_search(nullptr, h, &frame, &list, FOT_MODE_REFINE, 1, out));
  }
  state.SetLabel(state.range(0) ? "tuned" : "portable");
  fot_release(nullptr, &h);
}
BENCHMARK(BM_DetectThenRefineOneFace)->Arg(0)->Arg(1);

// The gradient images of a face crop for the descriptors of one shape: argument 0
// the whole square (as before the gradient on demand), 1 only the blocks the 39
// points' patches read (as the search now does).
void BM_GradientForOneShape(benchmark::State& state) {
  synthface::Frame f = TwoFaceFrame();
  FotImage* gray = CreateImage(nullptr, 200, 200, FOT_IMAGE_U8);
  FotImage* mag = CreateImage(nullptr, 200, 200, FOT_IMAGE_U16);
  FotImage* ori = CreateImage(nullptr, 200, 200, FOT_IMAGE_U16);
  // Columns 300 to 499 and rows 260 to 459 of the luma plane, a square centred on the left face.
  for (int32_t y = 0; y < 200; ++y) memcpy(static_cast<uint8_t*>(gray->data) + y * 200, f.plane0() + (y + 260) * 1280 + 300, 200);
  uint8_t done[FOT_GRADIENT_BLOCKS];
  for (auto _ : state) {
    if (state.range(0) == 0) {
      cal_gradient(gray, mag, ori, kFotOrientationTable);
    } else {
      // Must be cleared in each iteration: with the marks of the previous one left in place no
      // block would be due and the call would compute nothing.
      memset(done, 0, sizeof done);
      cal_gradient_for_shape(gray, mag, ori, kFotOrientationTable, kFotMeanShape39, 39, 15, done, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(mag->data);
  }
  state.SetLabel(state.range(0) ? "on demand, 39 patches" : "whole square");
  for (FotImage* im : {gray, mag, ori}) ReleaseImage(nullptr, im);
}
BENCHMARK(BM_GradientForOneShape)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The descriptor normalisation alone, on 1024 histograms of 15-pixel patches of a
// seeded gradient plane (angles 0 to 360, magnitudes to 1023); argument 0
// portable, 1 tuned.
void BM_NormSift(benchmark::State& state) {
  const int32_t w = 256, h = 256;
  FotImage* ori = CreateImage(nullptr, w, h, FOT_IMAGE_U16);
  FotImage* mag = CreateImage(nullptr, w, h, FOT_IMAGE_U16);
  // The fixed seed gives both arguments the same histograms, so their times compare like with
  // like.
  std::mt19937 rng(4);
  for (int32_t i = 0; i < w * h; ++i) {
    static_cast<uint16_t*>(ori->data)[i] = uint16_t(rng() % 361);
    static_cast<uint16_t*>(mag->data)[i] = uint16_t(rng() % 1024);
  }
  std::vector<int32_t> hists(1024 * FOT_DESCRIPTOR_LENGTH), work(hists.size());
  // Corners run from 0 to 240, so a 15-pixel patch ends at column or row 254 at most and is never
  // cut by the edge of the 256-pixel plane.
  for (int32_t k = 0; k < 1024; ++k)
    get2d_hist(ori, mag, kFotSpatial15, 5, int32_t(rng() % (w - 15)), int32_t(rng() % (h - 15)), 15, 15,
               hists.data() + k * FOT_DESCRIPTOR_LENGTH);
  ReleaseImage(nullptr, ori);
  ReleaseImage(nullptr, mag);
  const KernelForm form(state.range(0) == 0);
  for (auto _ : state) {
    state.PauseTiming();
    // norm_sift works in place, so the raw histograms are restored before each pass, outside the
    // timed part. Otherwise later passes would normalise vectors that are already normalised.
    work = hists;
    state.ResumeTiming();
    for (int32_t k = 0; k < 1024; ++k) norm_sift(work.data() + k * FOT_DESCRIPTOR_LENGTH, FOT_DESCRIPTOR_LENGTH);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetLabel(state.range(0) ? "tuned" : "portable");
}
BENCHMARK(BM_NormSift)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
