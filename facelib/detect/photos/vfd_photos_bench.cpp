// Speed of the still-image detector on real photos against OpenCV's detection
// with the same trained cascade (haarcascade_frontalface_alt, scale step 1.2,
// 3 neighbours, smallest face 20) on the same working-size grey image.
//
// BM_HeldOutPhotos_Mode8 / _Mode3: the held-out photos in which OpenCV finds a
// face (frontal alt, or profile on the photo or its mirror), one detection each through VFD_ (NV21 at the photo's own size, engine
// made once) and one OpenCV detection with one thread; counters give the median
// of our time over OpenCV's per photo and both totals, and OpenCV's total with
// its default threads for scale. BM_WholeSet_EveryMode runs every picture of the
// set in every mode (2 to 9) and counts them. The painted-face figures
// of facelib_detect_bench flatter the detector and are no measure of it.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vfd_photo_set.h"

namespace {

using namespace vfdphoto;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Timed {
  cv::Mat bgr, grey;
};

// The held-out photos in which OpenCV finds a face (frontal or profile).
const std::vector<Timed>& HeldOutFacePhotos() {
  static const std::vector<Timed> photos = [] {
    std::vector<Timed> out;
    Judge judge;
    for (const SetImage& im : ImageSet()) {
      if (!im.held_out) continue;
      cv::Mat img = LoadEven(im.path);
      if (img.empty() || img.cols < 2 || img.rows < 2) continue;
      if (!ReferenceOf(judge.Run(img)).empty()) out.push_back({img, WorkingGrey(img)});
    }
    return out;
  }();
  return photos;
}

// One engine of a mode and the NV21 frames of the photos, released together.
struct EngineRun {
  void* engine = nullptr;
  std::vector<Frame> frames;
  bool Open(benchmark::State& state, const std::vector<Timed>& photos, int mode) {
    if (photos.empty() || VFD_InitialFaceEngine(nullptr, &engine, mode, 30, kMaxFaces) != 0) {
      state.SkipWithError("no photos or engine not created");
      return false;
    }
    for (const Timed& t : photos) frames.emplace_back(t.bgr, 0x802);
    return true;
  }
  ~EngineRun() {
    if (engine) VFD_UninitialFaceEngine(nullptr, engine);
  }
};

void AgainstOpenCv(benchmark::State& state, int mode) {
  const std::vector<Timed>& photos = HeldOutFacePhotos();
  cv::CascadeClassifier alt(kCascades + "haarcascade_frontalface_alt.xml");
  EngineRun run;
  if (!run.Open(state, photos, mode)) return;
  FDRect rects[kMaxFaces + 30];
  int32_t codes[kMaxFaces + 30];
  std::vector<cv::Rect> found;
  double ours = 0, single = 0, threaded = 0;
  std::vector<double> ratios;
  const int threads = cv::getNumThreads();
  for (auto _ : state) {
    ratios.clear();
    ours = single = threaded = 0;
    for (size_t i = 0; i < photos.size(); i++) {
      FaceDetectResult r{rects, 0, codes};
      Clock::time_point a = Clock::now();
      VFD_StillImageFaceDetection(nullptr, run.engine, &run.frames[i].off, &r, nullptr, nullptr);
      Clock::time_point b = Clock::now();
      cv::setNumThreads(1);
      alt.detectMultiScale(photos[i].grey, found, 1.2, 3, 0, cv::Size(20, 20));
      Clock::time_point c = Clock::now();
      cv::setNumThreads(threads);
      alt.detectMultiScale(photos[i].grey, found, 1.2, 3, 0, cv::Size(20, 20));
      Clock::time_point d = Clock::now();
      ours += Seconds(a, b);
      single += Seconds(b, c);
      threaded += Seconds(c, d);
      ratios.push_back(Seconds(a, b) / Seconds(b, c));
    }
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["photos"] = (double)photos.size();
  state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["ours_s"] = ours;
  state.counters["opencv_1thread_s"] = single;
  state.counters["opencv_threads_s"] = threaded;
  state.counters["total_ratio"] = single > 0 ? ours / single : 0;
}
void BM_HeldOutPhotos_Mode8(benchmark::State& s) { AgainstOpenCv(s, 8); }
void BM_HeldOutPhotos_Mode3(benchmark::State& s) { AgainstOpenCv(s, 3); }
BENCHMARK(BM_HeldOutPhotos_Mode8)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_HeldOutPhotos_Mode3)->Unit(benchmark::kSecond)->Iterations(1);

// Every photo of opencv-doc's examples/data and of skimage's data (faces or not),
// one detection each in mode 8, best of three on both sides: ours through VFD_ on
// NV21 at the photo's size (its own preparation of the working image included),
// OpenCV's detectMultiScale with one thread on the working-size grey picture made
// beforehand. Goal: median of ours over OpenCV's at most 0.67, no photo above 2.
// About two minutes: run by hand, as every WholeSet case (VFD_BENCH_LIST=1 lists
// each photo's ratio).
void BM_WholeSetDataPhotos_Mode8(benchmark::State& state) {
  std::vector<Timed> photos;
  std::vector<std::string> names;
  for (const SetImage& im : ImageSet()) {
    if (im.name.rfind("html/", 0) == 0) continue;
    cv::Mat img = LoadEven(im.path);
    if (img.empty() || img.cols < 2 || img.rows < 2) continue;
    photos.push_back({img, WorkingGrey(img)});
    names.push_back(im.name);
  }
  cv::CascadeClassifier alt(kCascades + "haarcascade_frontalface_alt.xml");
  EngineRun run;
  if (!run.Open(state, photos, 8)) return;
  FDRect rects[kMaxFaces + 30];
  int32_t codes[kMaxFaces + 30];
  std::vector<cv::Rect> found;
  std::vector<double> ratios;
  double ours = 0, theirs = 0;
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  for (auto _ : state) {
    ratios.clear();
    ours = theirs = 0;
    for (size_t i = 0; i < photos.size(); i++) {
      double a = 1e9, b = 1e9;
      for (int k = 0; k < 3; k++) {
        FaceDetectResult r{rects, 0, codes};
        const Clock::time_point t0 = Clock::now();
        VFD_StillImageFaceDetection(nullptr, run.engine, &run.frames[i].off, &r, nullptr, nullptr);
        const Clock::time_point t1 = Clock::now();
        alt.detectMultiScale(photos[i].grey, found, 1.2, 3, 0, cv::Size(20, 20));
        const Clock::time_point t2 = Clock::now();
        a = std::min(a, Seconds(t0, t1));
        b = std::min(b, Seconds(t1, t2));
      }
      ours += a;
      theirs += b;
      ratios.push_back(a / b);
    }
  }
  cv::setNumThreads(threads);
  std::vector<double> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  state.counters["photos"] = (double)photos.size();
  state.counters["median_ratio"] = sorted[sorted.size() / 2];
  state.counters["max_ratio"] = sorted.back();
  state.counters["above_2x"] = (double)std::count_if(sorted.begin(), sorted.end(), [](double r) { return r > 2; });
  state.counters["slower"] = (double)std::count_if(sorted.begin(), sorted.end(), [](double r) { return r > 1; });
  state.counters["ours_s"] = ours;
  state.counters["opencv_1thread_s"] = theirs;
  state.counters["goal_median_ratio"] = 0.67;
  state.counters["goal_max_ratio"] = 2.0;
  if (getenv("VFD_BENCH_LIST"))
    for (size_t i = 0; i < photos.size(); i++) printf("ratio %.2f %s\n", ratios[i], names[i].c_str());
}
BENCHMARK(BM_WholeSetDataPhotos_Mode8)->Unit(benchmark::kSecond)->Iterations(1);

// Every picture in every mode: nothing may crash; the time is the set's.
void BM_WholeSet_EveryMode(benchmark::State& state) {
  int images = 0, detections = 0, refused = 0;
  double seconds = 0;
  for (auto _ : state) {
    for (const SetImage& im : ImageSet()) {
      cv::Mat img = LoadEven(im.path);
      if (img.empty() || img.cols < 2 || img.rows < 2) continue;
      images++;
      Frame f(img, 0x802);
      for (int mode = 2; mode <= 9; mode++) {
        void* engine = nullptr;
        VFD_InitialFaceEngine(nullptr, &engine, mode, 30, kMaxFaces);
        FDRect rects[kMaxFaces + 30];
        int32_t codes[kMaxFaces + 30];
        FaceDetectResult r{rects, 0, codes};
        Clock::time_point a = Clock::now();
        refused += VFD_StillImageFaceDetection(nullptr, engine, &f.off, &r, nullptr, nullptr) != 0;
        seconds += Seconds(a, Clock::now());
        detections++;
        VFD_UninitialFaceEngine(nullptr, engine);
      }
    }
  }
  state.counters["images"] = images;
  state.counters["detections"] = detections;
  state.counters["not_ok"] = refused;
  state.counters["detect_s"] = seconds;
}
BENCHMARK(BM_WholeSet_EveryMode)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
