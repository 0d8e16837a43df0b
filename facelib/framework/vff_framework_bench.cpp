// Per-frame budget of the preview path on 1920 x 1080 NV21 frames of astronaut.png
// framed so that its face is a quarter of the frame's width (a face at arm's length
// in a front camera's preview), on one core (PinToOneCore), multi-threading off: the
// whole frame through CLumerine and through the VFF_ calls, and each stage on the
// same frame. Every case reports its budget beside the measured wall time (counter
// budget_ms). The tracker runs at scale value 16, the value the framework's own
// reset passes (a full detection every sixth frame), and at 30 for comparison
// (every frame of a tracked face a full detection). The clip cases run the same
// photo panned and zoomed (facelib/track/photos) and print the tracking frames'
// mean and 99th percentile and the full-detection frames' mean and maximum.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "lumerine.h"
#include "mcv_platform.h"
#include "one_cpu.h"
#include "veg_engine.h"
#include "vff_context.h"
#include "vfs_api.h"
#include "vft_api.h"
#include "vft_engine.h"
#include "vft_photo_support.h"

namespace {

struct Frame {
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN img{};
  Frame() = default;
  explicit Frame(vftphoto::NV21 f) : bytes(std::move(f.bytes)), img(f.d) { bind(); }
  Frame(const Frame& o) : bytes(o.bytes), img(o.img) { bind(); }
  void bind() {
    img.ppu8Plane[0] = bytes.data();
    img.ppu8Plane[1] = bytes.data() + img.pi32Pitch[0] * img.i32Height;
  }
};

// The face's side in the preview frames.
constexpr double kFaceSide = vftphoto::kW / 4.0;
// The framework's own scale value (its reset's detection).
constexpr int32_t kScale = 16;

const cv::Mat& Photo() {
  static const cv::Mat photo =
      cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
  return photo;
}

const vftphoto::Camera& Camera() {
  static const vftphoto::Camera cam = vftphoto::CameraFor(Photo(), kFaceSide);
  return cam;
}

Frame FrameOf(int t) {
  if (Photo().empty()) return Frame(vftphoto::ToNV21(cv::Mat(vftphoto::kH, vftphoto::kW, CV_8UC3, cv::Scalar(128, 128, 128))));
  return Frame(vftphoto::ToNV21(vftphoto::FrameAt(Photo(), Camera(), t)));
}

// The still frame: the clip's first.
const Frame& Portrait1080() {
  static const Frame f = FrameOf(0);
  return f;
}

// The moving clip: panned 3 px a frame, zoomed in slowly, then held.
const std::vector<Frame>& Clip() {
  static const std::vector<Frame> clip = [] {
    std::vector<Frame> v;
    for (int t = 0; t < vftphoto::kFrames; ++t) v.push_back(FrameOf(t));
    return v;
  }();
  return clip;
}

// One core: the process is held to one CPU and the engines' worker pools see one
// processor, so their workers share that CPU and the wall time of every case is
// one core's.
void PinToOneCore() {
  mcvPlatformSetProcessorCounts(1, 1);
  HoldToOneCpu();
}

// A feature of the look is enabled or disabled on every face: a status left unset
// keeps what the context had, so a stage's case must switch the others off.
void Set(uint8_t* status, bool on) { memset(status, on ? VFF_STATUS_ENABLE : VFF_STATUS_DISABLE, VFF_MAX_FACES); }

// The preview look of the budget.
void PreviewLook(VffParam* p, bool retouch, bool makeup, bool reshape) {
  memset(p, 0, sizeof *p);
  Set(p->eSkinSoften.status, retouch), p->eSkinSoften.lLevel = 60;
  Set(p->eSkinBright.status, retouch), p->eSkinBright.lLevel = 40, p->eSkinBright.lRuddy = 30;
  for (uint8_t* s : {p->eEyeLiner.status, p->eEyeLash.status, p->eEyeShadow.status, p->eBlush.status,
                     p->eLipstick.status, p->eEyeColor.status})
    Set(s, makeup);
  p->eEyeLiner.lLevel = p->eEyeLash.lLevel = p->eLipstick.lLevel = p->eEyeColor.lLevel = 50;
  p->eEyeLiner.u32Color = 0x1E2229, p->eEyeLash.u32Color = 0x30394A, p->eLipstick.u32Color = 0x6278DF;
  p->eEyeColor.u32Color = 0x808080;
  p->eEyeShadow.lIntensity[0] = 50, p->eEyeShadow.lIntensityNum = 1, p->eEyeShadow.u32Color[0] = 0x45423E;
  p->eEyeShadow.lColorNum = 1;
  p->eBlush.lIntensity[0] = 50, p->eBlush.lIntensityNum = 1, p->eBlush.u32Color[0] = 0x5D3BFE, p->eBlush.lColorNum = 1;
  Set(p->eSlenderFace.status, reshape), p->eSlenderFace.lLevel = 30;
  Set(p->eEyeEnlargment.status, reshape), p->eEyeEnlargment.lLevel = 50;
  Set(p->eSmileDefine.status, reshape), p->eSmileDefine.lLevel = 50;
}

// The preview's mode word, as CLumerine's preview: video, all faces (one retouch
// engine, the whole-frame soften), the 95-point outline, the adaptive lip mask.
constexpr uint32_t kPreviewMode = 0x111380;
// The same with an engine per face (per-face skin masks and soften).
constexpr uint32_t kPerFaceMode = kPreviewMode & ~0x1000u;

// The framework's lines that tell why a tracker is re-created (VFF_BENCH_TRACE).
void TraceLine(const char* text) {
  if (strstr(text, "Invalid") || strstr(text, "Error")) fputs(text, stderr);
}

// A context that has followed the face for ten frames.
struct Warm {
  explicit Warm(int32_t scale_value = kScale, uint32_t mode_word = kPreviewMode) : scale(scale_value), mode(mode_word) {
    PinToOneCore();
    if (getenv("VFF_BENCH_TRACE")) VFF_SetPrintf(TraceLine);
    VFF_Create(nullptr, nullptr, &h);
    VFF_EnableMultiThread(h, 0);
    for (int k = 0; k < 10; ++k) frame();
    if (getenv("VFF_BENCH_DEBUG")) fprintf(stderr, "faces after warm-up: %d (tracked %d)\n", info.lFaceNum, rects.lFaceNum);
  }
  ~Warm() { VFF_Release(h); }
  void detect() { VFF_FaceDetect(h, &src.img, 0x10000, scale, &rects); }
  void reset() { VFF_ResetFaceInImage(h, &src.img, &rects, nullptr, &defaults, &info, mode); }
  void process(VffParam* p) { VFF_Process(h, &src.img, p, &info, &dst.img, nullptr, nullptr); }
  void frame() {
    detect();
    reset();
    VffParam p;
    PreviewLook(&p, true, true, true);
    process(&p);
  }
  // Whether the last detection was a full one (the tracker's schedule).
  bool full() const { return h->hTracker && h->hTracker->state && h->hTracker->state->full; }
  int32_t scale;
  uint32_t mode;
  Frame src = Portrait1080(), dst = Portrait1080();
  VffContext* h = nullptr;
  VffFaceRects rects{};
  VffParam defaults{};
  VffFaceInfo info{};
};

void Budget(benchmark::State& state, double ms) { state.counters["budget_ms"] = ms; }

void BM_WholeFrame_CLumerinePreview(benchmark::State& state) {
  PinToOneCore();
  Frame src = Portrait1080(), dst = Portrait1080();
  CLumerine lum;
  lum.Init(CLumerine::DATA_PREVIEW, 0);
  lum.SetSkinSoftenLevel(60);
  lum.SetSkinBrightLevel(40);
  for (int k = 0; k < 10; ++k) lum.Process(&src.img, &dst.img, 1);
  for (auto _ : state) lum.Process(&src.img, &dst.img, 1);
  Budget(state, 10.0);
}

void BM_WholeFrame_VffPreviewLook(benchmark::State& state) {
  Warm w;
  for (auto _ : state) w.frame();
  Budget(state, 10.0);
  state.counters["faces"] = w.info.lFaceNum;
}

// Per-frame times over the moving clip, split into tracking frames and
// full-detection frames, beside the goals: tracking frames' mean and 99th
// percentile, full detections' mean and maximum (each against its budget). A
// frame's time is the one core's processor time (vftphoto::CoreMs: the shared
// machine's other programs preempt the core for whole scheduler slices, which
// would otherwise make the percentiles a measure of the machine's load); the wall
// time's mean is printed beside.
struct ClipTimes {
  std::vector<double> track_ms, full_ms, wall_ms;
  int faced = 0;  // frames whose detection gave a face
  void report(benchmark::State& state, double track_mean, double track_p99, double full_budget) const {
    using vftphoto::Mean;
    using vftphoto::Percentile;
    state.counters["ms_tracking_mean"] = Mean(track_ms);
    state.counters["ms_tracking_p99"] = Percentile(track_ms, 0.99);
    state.counters["ms_full_mean"] = Mean(full_ms);
    state.counters["ms_full_max"] = Percentile(full_ms, 1.0);
    state.counters["ms_wall_mean"] = Mean(wall_ms);
    state.counters["full_frames"] = (double)full_ms.size();
    state.counters["frames_with_face"] = faced;
    state.counters["budget_tracking_mean"] = track_mean;
    state.counters["budget_tracking_p99"] = track_p99;
    state.counters["budget_full"] = full_budget;
  }
};

// Runs step(frame) on every frame of the clip through one warm context, timing
// what time_step covers.
template <typename Step>
ClipTimes RunClip(benchmark::State& state, int32_t scale, Step step) {
  ClipTimes t;
  for (auto _ : state) {
    Warm w(scale);
    for (const Frame& f : Clip()) {
      memcpy(w.src.bytes.data(), f.bytes.data(), f.bytes.size());
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = vftphoto::CoreMs();
      step(w);
      const double ms = vftphoto::CoreMs() - c0;
      t.wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      (w.full() ? t.full_ms : t.track_ms).push_back(ms);
      t.faced += w.rects.lFaceNum > 0;
      if (getenv("VFF_BENCH_TRACE"))
        fprintf(stderr, "frame %d full=%d ms=%.2f tracker=%p counter=%d faces=%d recreate=%d rect=%d,%d,%d,%d\n",
                int(&f - Clip().data()), int(w.full()), ms, (void*)w.h->hTracker,
                w.h->hTracker && w.h->hTracker->state ? w.h->hTracker->state->frame_counter : -1, w.rects.lFaceNum,
                w.h->bTrackerRecreate, w.rects.rcFace[0].left, w.rects.rcFace[0].top, w.rects.rcFace[0].right,
                w.rects.rcFace[0].bottom);
    }
  }
  return t;
}

// The whole frame, with the mean of each of its three calls over the clip.
void BM_Clip_WholeFrame(benchmark::State& state) {
  double sums[3] = {};
  int frames = 0;
  auto timed = [&sums](int k, auto call) {
    const double c0 = vftphoto::CoreMs();
    call();
    sums[k] += vftphoto::CoreMs() - c0;
    if (getenv("VFF_BENCH_TRACE")) fprintf(stderr, "  call %d %.2f ms\n", k, vftphoto::CoreMs() - c0);
  };
  // The tracker's full detections inside the pipeline (their budget is 3 ms) and the
  // resets that ask for a new tracker.
  double detect_full_max = 0;
  int recreations = 0;
  RunClip(state, (int32_t)state.range(0), [&](Warm& w) {
    VffParam p;
    PreviewLook(&p, true, true, true);
    const double before = sums[0];
    timed(0, [&] { w.detect(); });
    if (w.full()) detect_full_max = std::max(detect_full_max, sums[0] - before);
    timed(1, [&] { w.reset(); });
    recreations += w.h->bTrackerRecreate != 0;
    timed(2, [&] { w.process(&p); });
    ++frames;
  }).report(state, 10.0, 10.0, 10.0);
  state.counters["ms_detect_full_max"] = detect_full_max;
  state.counters["tracker_recreations"] = recreations;
  const char* names[3] = {"ms_detect_mean", "ms_reset_mean", "ms_process_mean"};
  for (int k = 0; k < 3; ++k) state.counters[names[k]] = frames ? sums[k] / frames : 0;
}

void BM_Clip_FaceTracking(benchmark::State& state) {
  RunClip(state, (int32_t)state.range(0), [](Warm& w) { w.detect(); }).report(state, 1.0, 2.0, 3.0);
}

void BM_Stage_FaceTracking(benchmark::State& state) {
  Warm w((int32_t)state.range(0));
  for (auto _ : state) w.detect();
  Budget(state, 1.0);
  state.counters["faces"] = w.rects.lFaceNum;
}

// Outline tracking, mapping and tuning with the reset's bookkeeping and engine
// set-up (1.0 ms together: 0.8 + 0.2).
void BM_Stage_ResetWithOutline(benchmark::State& state) {
  Warm w;
  for (auto _ : state) w.reset();
  Budget(state, 1.0);
}

// Arg 1: the preview's all-faces mask; 0: an engine's per-face mask.
void BM_Stage_SkinMask(benchmark::State& state) {
  Warm w(kScale, state.range(0) ? kPreviewMode : kPerFaceMode);
  VFS_OFFSCREEN src{}, mask{};
  src.lWidth = 1920, src.lHeight = 1080, src.u32Format = 4;
  src.pi32Pitch[0] = src.pi32Pitch[1] = 1920;
  src.ppu8Plane[0] = w.src.img.ppu8Plane[0], src.ppu8Plane[1] = w.src.img.ppu8Plane[1];
  for (auto _ : state) {
    // The engine keeps its mask until the next reset of its faces.
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
    VFS_SkinMaskDetect(w.h->hRetouch[0], 0, &src, &mask);
  }
  Budget(state, 0.5);
}

void BM_Stage_WholeFrameSoftenAndBright(benchmark::State& state) {
  PinToOneCore();
  Frame f = Portrait1080();
  VegEngine* e = VEG_SkinSoften_Init(nullptr);
  VEG_SkinSoften_EnableMultiThread(e, 0);
  VegParams p{60 * 40 / 100, 60 * 30 / 100, 80 * 60 / 100, 1, 0, 0};
  for (auto _ : state) VEG_SkinSoften(e, &f.img, nullptr, nullptr, &p);
  VEG_SkinSoften_UnInit(e);
  Budget(state, 3.5);
}

void BM_Stage_MakeupLook(benchmark::State& state) {
  Warm w;
  VffParam p;
  PreviewLook(&p, false, true, false);
  for (auto _ : state) w.process(&p);
  Budget(state, 2.0);
}

void BM_Stage_Reshaping(benchmark::State& state) {
  Warm w;
  VffParam p;
  PreviewLook(&p, false, false, true);
  for (auto _ : state) w.process(&p);
  Budget(state, 1.5);
}

// Parameter merge and the source-to-destination copy, every effect off, logging off.
void BM_Stage_FrameworkOverhead(benchmark::State& state) {
  Warm w;
  VffParam p;
  PreviewLook(&p, false, false, false);
  for (auto _ : state) w.process(&p);
  Budget(state, 0.5);
}

}  // namespace

BENCHMARK(BM_WholeFrame_CLumerinePreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFrame_VffPreviewLook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clip_WholeFrame)->Arg(kScale)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clip_FaceTracking)->Arg(kScale)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_FaceTracking)->Arg(kScale)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_ResetWithOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_SkinMask)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_WholeFrameSoftenAndBright)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_MakeupLook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_Reshaping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_FrameworkOverhead)->Unit(benchmark::kMillisecond);
