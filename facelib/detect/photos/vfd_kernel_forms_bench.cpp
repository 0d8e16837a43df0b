// The still-image detector on real photos with the portable and the tuned pixel
// kernels, side by side in one run: the held-out photos in which OpenCV finds a
// face (those of facelib_detect_photo_bench), one detection each in mode 8 and
// in mode 3 with each form (an engine per form, made once). Counters: the median
// of the per-photo time ratio tuned / portable, both totals, and the photos
// whose results differ between the forms (there must be none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "rt31_kernel_mode.h"
#include "vfd_photo_set.h"

namespace {

using namespace vfdphoto;
using Clock = std::chrono::steady_clock;

const std::vector<cv::Mat>& HeldOutFacePhotos() {
  static const std::vector<cv::Mat> photos = [] {
    std::vector<cv::Mat> out;
    Judge judge;
    for (const SetImage& im : ImageSet()) {
      if (!im.held_out) continue;
      cv::Mat img = LoadEven(im.path);
      if (img.empty() || img.cols < 2 || img.rows < 2) continue;
      if (!ReferenceOf(judge.Run(img)).empty()) out.push_back(img);
    }
    return out;
  }();
  return photos;
}

struct Run {
  std::vector<FDRect> rects;
  std::vector<int32_t> codes;
  int32_t ret;
  double seconds;
};

Run DetectWith(void* engine, Frame& f, bool portable) {
  const int32_t before = RT31SetKernelsPortable(portable ? 1 : 0);
  Run out;
  out.rects.assign(kMaxFaces + 30, FDRect{});
  out.codes.assign(kMaxFaces + 30, 0);
  FaceDetectResult r{out.rects.data(), 0, out.codes.data()};
  const Clock::time_point a = Clock::now();
  out.ret = VFD_StillImageFaceDetection(nullptr, engine, &f.off, &r, nullptr, nullptr);
  out.seconds = std::chrono::duration<double>(Clock::now() - a).count();
  out.rects.resize(r.count);
  out.codes.resize(r.count);
  RT31SetKernelsPortable(before);
  return out;
}

bool Same(const Run& a, const Run& b) {
  if (a.ret != b.ret || a.rects.size() != b.rects.size() || a.codes != b.codes) return false;
  for (size_t i = 0; i < a.rects.size(); i++)
    if (a.rects[i].left != b.rects[i].left || a.rects[i].top != b.rects[i].top ||
        a.rects[i].right != b.rects[i].right || a.rects[i].bottom != b.rects[i].bottom)
      return false;
  return true;
}

void BothForms(benchmark::State& state, int mode) {
  const std::vector<cv::Mat>& photos = HeldOutFacePhotos();
  void* engines[2] = {nullptr, nullptr};
  for (void*& e : engines)
    if (VFD_InitialFaceEngine(nullptr, &e, mode, 30, kMaxFaces) != 0) {
      state.SkipWithError("engine not created");
      return;
    }
  std::vector<Frame> frames;
  for (const cv::Mat& p : photos) frames.emplace_back(p, 0x802);
  double portable = 0, tuned = 0;
  int differ = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    ratios.clear();
    portable = tuned = 0;
    differ = 0;
    for (Frame& f : frames) {
      const Run p = DetectWith(engines[0], f, true);
      const Run t = DetectWith(engines[1], f, false);
      portable += p.seconds;
      tuned += t.seconds;
      ratios.push_back(t.seconds / p.seconds);
      differ += !Same(p, t);
    }
  }
  for (void* e : engines) VFD_UninitialFaceEngine(nullptr, e);
  std::sort(ratios.begin(), ratios.end());
  state.counters["photos"] = (double)photos.size();
  state.counters["median_tuned_over_portable"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["portable_s"] = portable;
  state.counters["tuned_s"] = tuned;
  state.counters["differing"] = differ;
}
void BM_HeldOutPhotos_Mode8_KernelForms(benchmark::State& s) { BothForms(s, 8); }
void BM_HeldOutPhotos_Mode3_KernelForms(benchmark::State& s) { BothForms(s, 3); }
BENCHMARK(BM_HeldOutPhotos_Mode8_KernelForms)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_HeldOutPhotos_Mode3_KernelForms)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
