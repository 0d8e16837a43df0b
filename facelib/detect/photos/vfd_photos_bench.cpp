// Speed of the still-image detector on real photos against OpenCV's detection
// with the same trained cascade (haarcascade_frontalface_alt, scale step 1.2,
// 3 neighbours, smallest face 20) on the same working-size grey image.
//
// BM_HeldOutPhotos_Mode8 / _Mode3: the held-out photos in which OpenCV finds a
// face (frontal alt, or profile on the photo or its mirror), one detection each
// through VFD_ (NV21 at the photo's own size, engine made once) and one OpenCV detection with one thread; counters give the median
// of our time over OpenCV's per photo and both totals, and OpenCV's total with
// its default threads for scale. BM_WholeSetDataPhotos_Mode8 / _Mode3 time every
// photo of the data directories, faces or not, with the same preparation on both
// sides and against the floor of the scans (processor time, each photo printed),
// BM_DataPhotoSample_Mode8 a sixteenth of them for CI.
// BM_WholeSet_EveryMode runs every picture of the set in every mode (2 to 9) and
// counts them. The painted-face figures
// of facelib_detect_bench flatter the detector and are no measure of it.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "vfd_engine.h"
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

// The photos of opencv-doc's examples/data and of skimage's data (faces or not),
// in set order; with `every` above 1 only each every-th of them.
std::vector<std::pair<std::string, cv::Mat>> DataPhotos(size_t every) {
  std::vector<std::pair<std::string, cv::Mat>> out;
  size_t n = 0;
  for (const SetImage& im : ImageSet()) {
    if (im.name.rfind("html/", 0) == 0) continue;
    cv::Mat img = LoadEven(im.path);
    if (img.empty() || img.cols < 2 || img.rows < 2) continue;
    if (n++ % every == 0) out.emplace_back(im.name, img);
  }
  return out;
}

// Processor time of the calling thread.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// An engine of the mode whose working sparse cascades (small frontal, turned
// 60 and its mirror; the rolled ones reject unevaluated) have a first stage
// that is evaluated for every window and rejects it: the time of the scans,
// position lists and first stages alone, the floor the scans allow.
void* FloorEngine(int mode) {
  void* engine = nullptr;
  if (VFD_InitialFaceEngine(nullptr, &engine, mode, 30, kMaxFaces) != 0) return nullptr;
  FDEngine* e = ((FDHandle*)engine)->engine;
  for (int k = 0; k < 3; k++) {
    if (!e->sparse[k] || e->sparse[k]->count < 1) continue;
    VfSparseStage* st = &e->sparse[k]->stages[0];
    st->threshold = 1 << 30;  // above every sum of three 16-bit entries
    st->most = INT32_MAX;     // so that it is still evaluated
  }
  return engine;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, (size_t)(q * (double)v.size()))];
}

// One detection per photo, best of three, calls interleaved, processor time of
// one thread, from the same NV21 frame at the photo's size. Ours:
// VFD_StillImageFaceDetection, its own preparation of the working image
// included. The floor: the same call on an engine whose first stages reject
// every window (FloorEngine). OpenCV's: the frame's luma reduced to the same
// working size (cv::resize, bilinear) and detectMultiScale with one thread
// (frontal alt, scale step 1.2, 3 neighbours, smallest face 20). Prints each
// photo's three times; counters give the median and p90 of our time over
// OpenCV's and over the floor, the floor's over OpenCV's, photos above 2x
// OpenCV and above 1.5x their floor, totals, and the goals.
void AgainstOpenCvPerPhoto(benchmark::State& state, int mode, size_t every) {
  const std::vector<std::pair<std::string, cv::Mat>> photos = DataPhotos(every);
  std::vector<Timed> timed;
  for (const auto& p : photos) timed.push_back({p.second, cv::Mat()});
  cv::CascadeClassifier alt(kCascades + "haarcascade_frontalface_alt.xml");
  EngineRun run;
  if (alt.empty() || !run.Open(state, timed, mode)) {
    if (alt.empty()) state.SkipWithError("frontal cascade missing");
    return;
  }
  void* floor_engine = FloorEngine(mode);
  if (!floor_engine) {
    state.SkipWithError("floor engine not created");
    return;
  }
  FDRect rects[kMaxFaces + 30];
  int32_t codes[kMaxFaces + 30];
  std::vector<cv::Rect> found;
  std::vector<double> ratios, floor_ratios, over_floor;
  double ours = 0, theirs = 0, floors = 0;
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  for (auto _ : state) {
    ratios.clear();
    floor_ratios.clear();
    over_floor.clear();
    ours = theirs = floors = 0;
    for (size_t i = 0; i < photos.size(); i++) {
      Frame& f = run.frames[i];
      const Working k = WorkingSize(f.off.i32Width, f.off.i32Height);
      const cv::Mat luma(f.off.i32Height, f.off.i32Width, CV_8UC1, f.off.ppu8Plane[0],
                         (size_t)f.off.pi32Pitch[0]);
      double a = 1e9, b = 1e9, c = 1e9;
      for (int rep = 0; rep < 3; rep++) {
        FaceDetectResult r{rects, 0, codes};
        const double t0 = ThreadSeconds();
        VFD_StillImageFaceDetection(nullptr, run.engine, &f.off, &r, nullptr, nullptr);
        const double t1 = ThreadSeconds();
        cv::Mat grey;
        cv::resize(luma(cv::Rect(0, 0, k.w, k.h)), grey, cv::Size(k.W0, k.H0), 0, 0, cv::INTER_LINEAR);
        alt.detectMultiScale(grey, found, 1.2, 3, 0, cv::Size(20, 20));
        const double t2 = ThreadSeconds();
        FaceDetectResult rf{rects, 0, codes};
        VFD_StillImageFaceDetection(nullptr, floor_engine, &f.off, &rf, nullptr, nullptr);
        const double t3 = ThreadSeconds();
        a = std::min(a, t1 - t0);
        b = std::min(b, t2 - t1);
        c = std::min(c, t3 - t2);
      }
      ours += a;
      theirs += b;
      floors += c;
      ratios.push_back(a / b);
      floor_ratios.push_back(c / b);
      over_floor.push_back(a / c);
      printf("photo %-40s ours %8.3f ms  opencv %8.3f ms  floor %8.3f ms  ours/opencv %5.2f  "
             "floor/opencv %5.2f  ours/floor %5.2f\n",
             photos[i].first.c_str(), 1e3 * a, 1e3 * b, 1e3 * c, a / b, c / b, a / c);
    }
  }
  cv::setNumThreads(threads);
  VFD_UninitialFaceEngine(nullptr, floor_engine);
  const size_t worst = (size_t)(std::max_element(ratios.begin(), ratios.end()) - ratios.begin());
  const size_t worst_floor =
      (size_t)(std::max_element(over_floor.begin(), over_floor.end()) - over_floor.begin());
  state.counters["photos"] = (double)photos.size();
  state.counters["median_ratio"] = Quantile(ratios, 0.5);
  state.counters["p90_ratio"] = Quantile(ratios, 0.9);
  state.counters["max_ratio"] = ratios[worst];
  state.counters["floor_median_ratio"] = Quantile(floor_ratios, 0.5);
  state.counters["floor_p90_ratio"] = Quantile(floor_ratios, 0.9);
  state.counters["over_floor_median"] = Quantile(over_floor, 0.5);
  state.counters["over_floor_max"] = over_floor[worst_floor];
  state.counters["above_1.5x_floor"] =
      (double)std::count_if(over_floor.begin(), over_floor.end(), [](double r) { return r > 1.5; });
  state.counters["above_2x"] =
      (double)std::count_if(ratios.begin(), ratios.end(), [](double r) { return r > 2; });
  state.counters["ours_s"] = ours;
  state.counters["floor_s"] = floors;
  state.counters["opencv_1thread_s"] = theirs;
  state.counters["goal_median_ratio"] = 0.67;
  state.counters["goal_p90_ratio"] = 1.2;
  state.counters["goal_over_floor_max"] = 1.5;
  state.SetLabel("worst " + photos[worst].first + ", worst over its floor " + photos[worst_floor].first);
}
// The goal's figure: every photo, mode 8 as the framework creates the engine.
// About two minutes: run by hand, as every WholeSet case.
void BM_WholeSetDataPhotos_Mode8(benchmark::State& s) { AgainstOpenCvPerPhoto(s, 8, 1); }
// The same with one fixed rotation, for scale: mode 8 searches four rotation
// slots of a picture without faces where OpenCV's cascade searches one.
void BM_WholeSetDataPhotos_Mode3(benchmark::State& s) { AgainstOpenCvPerPhoto(s, 3, 1); }
// Every sixteenth photo (eight, faceless and busy ones among them): the same
// figures in seconds, for the brief run of CI.
void BM_DataPhotoSample_Mode8(benchmark::State& s) { AgainstOpenCvPerPhoto(s, 8, 16); }
BENCHMARK(BM_WholeSetDataPhotos_Mode8)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_WholeSetDataPhotos_Mode3)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DataPhotoSample_Mode8)->Unit(benchmark::kSecond)->Iterations(1);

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
