// Per-frame cost of the tracker on the 1080p NV21 photo sequence, as the
// framework's preview path drives it, beside OpenCV's detector on the same
// working image.
#include <benchmark/benchmark.h>

#include <vector>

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

// Mean per frame of the tracking frames and of the full-detection frames.
void BM_FaceFeatureDetect(benchmark::State& state) {
  const int32_t scale = (int32_t)state.range(0);
  std::vector<NV21> frames = Sequence();
  double full_ns = 0, track_ns = 0;
  int64_t full_n = 0, track_n = 0;
  for (auto _ : state) {
    TrackResult r{};
    TrackEngine* h = nullptr;
    VFT_InitialFaceEngine(nullptr, &frames[0].d, &r, &h, 7, scale, 8);
    VFT_SetTrackingFrameNumber(h, 5);
    for (NV21& f : frames) {
      const auto t0 = std::chrono::steady_clock::now();
      VFT_FaceFeatureDetect(nullptr, h, &f.d, &r, 7, nullptr, nullptr, nullptr, nullptr);
      const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
      if (h->state->full) full_ns += ns, full_n++;
      else track_ns += ns, track_n++;
    }
    VFT_UninitialFaceEngine(nullptr, &h, &r);
  }
  state.counters["ms_per_frame"] = (full_ns + track_ns) / 1e6 / (double)(full_n + track_n);
  state.counters["ms_tracking_frame"] = track_n ? track_ns / 1e6 / (double)track_n : 0;
  state.counters["ms_full_frame"] = full_n ? full_ns / 1e6 / (double)full_n : 0;
  state.counters["full_frames"] = (double)full_n / (double)state.iterations();
}
BENCHMARK(BM_FaceFeatureDetect)->Arg(12)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(3);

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
