// Speed of the still-image detector on real photos, beside OpenCV's detection
// with the same trained cascade on the same working-size grey image.
#include <benchmark/benchmark.h>

#include "vfd_photo_support.h"

namespace {

using namespace vfdphoto;

cv::Mat Photo(int w, int h) {
  cv::Mat img = LoadEven(kDocData + "messi5.jpg"), out;
  cv::resize(img, out, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  return out;
}

// The framework's capture path: create, detect once, release.
void BM_CreateDetectRelease_3264x2448(benchmark::State& state) {
  const cv::Mat img = Photo(3264, 2448);
  Frame f(img, 0x802);
  FDRect rects[kMaxFaces + 30];
  int32_t codes[kMaxFaces + 30];
  for (auto _ : state) {
    void* engine = nullptr;
    VFD_InitialFaceEngine(nullptr, &engine, 8, 30, kMaxFaces);
    FaceDetectResult r{rects, 0, codes};
    VFD_StillImageFaceDetection(nullptr, engine, &f.off, &r, nullptr, nullptr);
    VFD_UninitialFaceEngine(nullptr, engine);
    benchmark::DoNotOptimize(r.count);
  }
}
BENCHMARK(BM_CreateDetectRelease_3264x2448)->Unit(benchmark::kMillisecond);

void BM_Detect_640x480(benchmark::State& state) {
  const cv::Mat img = Photo(640, 480);
  Frame f(img, 0x802);
  FDRect rects[kMaxFaces + 30];
  int32_t codes[kMaxFaces + 30];
  void* engine = nullptr;
  VFD_InitialFaceEngine(nullptr, &engine, 8, 30, kMaxFaces);
  for (auto _ : state) {
    FaceDetectResult r{rects, 0, codes};
    VFD_StillImageFaceDetection(nullptr, engine, &f.off, &r, nullptr, nullptr);
    benchmark::DoNotOptimize(r.count);
  }
  VFD_UninitialFaceEngine(nullptr, engine);
}
BENCHMARK(BM_Detect_640x480)->Unit(benchmark::kMillisecond);

void OpenCvOn(benchmark::State& state, int w, int h) {
  const cv::Mat g = WorkingGrey(Photo(w, h));
  cv::CascadeClassifier alt(kCascades + "haarcascade_frontalface_alt.xml");
  std::vector<cv::Rect> found;
  for (auto _ : state) {
    alt.detectMultiScale(g, found, 1.2, 3, 0, cv::Size(20, 20));
    benchmark::DoNotOptimize(found.data());
  }
}
void BM_OpenCvDetectMultiScale_3264x2448(benchmark::State& s) { OpenCvOn(s, 3264, 2448); }
void BM_OpenCvDetectMultiScale_640x480(benchmark::State& s) { OpenCvOn(s, 640, 480); }
BENCHMARK(BM_OpenCvDetectMultiScale_3264x2448)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvDetectMultiScale_640x480)->Unit(benchmark::kMillisecond);

}  // namespace
