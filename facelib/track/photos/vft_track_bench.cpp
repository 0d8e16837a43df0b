// Per-frame cost of the tracker on a 1080p NV21 clip made from a photo (panned,
// zoomed, then held) and on the Megamind video, as the framework's preview path
// drives it, against the preview budget, beside OpenCV's detector on the same
// working image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <opencv2/videoio.hpp>
#include <vector>

#include "one_cpu.h"
#include "vft_engine.h"
#include "vft_photo_support.h"

namespace {

using namespace vftphoto;

const std::vector<NV21>& Sequence() {
  static std::vector<NV21> frames = [] {
    std::vector<NV21> v;
    cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg", cv::IMREAD_COLOR);
    const Camera cam = CameraFor(photo);
    for (int t = 0; t < kFrames; t++) v.push_back(ToNV21(FrameAt(photo, cam, t)));
    return v;
  }();
  return frames;
}

// The Megamind clip of opencv-doc (720 x 528), every frame.
const std::vector<NV21>& Megamind() {
  static std::vector<NV21> frames = [] {
    std::vector<NV21> v;
    cv::VideoCapture video("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
    cv::Mat bgr;
    while (video.read(bgr)) v.push_back(ToNV21(bgr(cv::Rect(0, 0, bgr.cols & ~1, bgr.rows & ~1)).clone()));
    return v;
  }();
  return frames;
}

// Per-frame cost of the tracking frames and of the full-detection frames of a
// clip, as the framework drives the tracker (mode 7, a full detection after
// five tracking frames), against the preview budget: tracking frames 1.0 ms
// mean and 2.0 ms at the 99th percentile, full detections 3.0 ms. At scale
// values outside 11..16 the burst of full detections after a face appears
// lasts while it is tracked, so every frame is a full detection. Per-frame figures are
// the core's processor time (CoreMs); ms_wall_per_frame is the wall time's mean.
void Clip(benchmark::State& state, const std::vector<NV21>& source) {
  HoldToOneCpu();
  const int32_t scale = (int32_t)state.range(0);
  std::vector<NV21> frames = source;
  if (frames.empty()) {
    state.SkipWithError("clip missing");
    return;
  }
  std::vector<double> full_ms, track_ms, wall_ms;
  for (auto _ : state) {
    TrackResult r{};
    TrackEngine* h = nullptr;
    VFT_InitialFaceEngine(nullptr, &frames[0].d, &r, &h, 7, scale, 8);
    VFT_SetTrackingFrameNumber(h, 5);
    for (NV21& f : frames) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = CoreMs();
      VFT_FaceFeatureDetect(nullptr, h, &f.d, &r, 7, nullptr, nullptr, nullptr, nullptr);
      const double ms = CoreMs() - c0;
      wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      (h->state->full ? full_ms : track_ms).push_back(ms);
    }
    VFT_UninitialFaceEngine(nullptr, &h, &r);
  }
  std::vector<double> all = full_ms;
  all.insert(all.end(), track_ms.begin(), track_ms.end());
  state.counters["ms_per_frame"] = Mean(all);
  state.counters["ms_wall_per_frame"] = Mean(wall_ms);
  state.counters["ms_tracking_mean"] = Mean(track_ms);
  state.counters["ms_tracking_p99"] = Percentile(track_ms, 0.99);
  state.counters["ms_full_mean"] = Mean(full_ms);
  state.counters["ms_full_max"] = Percentile(full_ms, 1.0);
  state.counters["full_share"] = all.empty() ? 0 : (double)full_ms.size() / (double)all.size();
  state.counters["budget_tracking_mean"] = 1.0;
  state.counters["budget_tracking_p99"] = 2.0;
  state.counters["budget_full"] = 3.0;
}

void BM_FaceFeatureDetect(benchmark::State& state) { Clip(state, Sequence()); }
BENCHMARK(BM_FaceFeatureDetect)->Arg(12)->Arg(16)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FaceFeatureDetectMegamind(benchmark::State& state) { Clip(state, Megamind()); }
BENCHMARK(BM_FaceFeatureDetectMegamind)->Arg(12)->Arg(16)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StillImageFaceDetection(benchmark::State& state) {
  std::vector<NV21> frames = Sequence();
  TrackResult r{};
  TrackEngine* h = nullptr;
  VFT_InitialFaceEngine(nullptr, &frames[0].d, &r, &h, 7, 12, 8);
  for (auto _ : state) VFT_StillImageFaceDetection(nullptr, h, &frames[0].d, &r, nullptr, nullptr, nullptr, nullptr);
  state.counters["faces"] = r.count;
  VFT_UninitialFaceEngine(nullptr, &h, &r);
}
BENCHMARK(BM_StillImageFaceDetection)->Unit(benchmark::kMillisecond);

// OpenCV's detector on the tracker's working image (160 x 90 at scale 12,
// 600 x 338 at scale 30).
void BM_OpenCvOnWorkingImage(benchmark::State& state) {
  const int w = (int)state.range(0), h = (int)state.range(1);
  cv::CascadeClassifier cascade(kCascade);
  cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg", cv::IMREAD_COLOR);
  cv::Mat grey, small;
  cv::cvtColor(FrameAt(photo, CameraFor(photo), 0), grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  std::vector<cv::Rect> found;
  for (auto _ : state) cascade.detectMultiScale(small, found, 1.2, 3, 0, cv::Size(20, 20));
  state.counters["faces"] = (double)found.size();
}
BENCHMARK(BM_OpenCvOnWorkingImage)->Args({160, 90})->Args({600, 338})->Unit(benchmark::kMillisecond);

}  // namespace
