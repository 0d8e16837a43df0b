// Per-frame budget of the preview path on a 1920 x 1080 NV21 frame of astronaut.png
// (scaled and centred), on one core (PinToOneCore), multi-threading off: the whole
// frame through CLumerine and through the VFF_ calls, and each stage on the same
// frame. Every case reports its budget beside the measured wall time (counter
// budget_ms); the tracker runs at scale value 30 (every frame a full detection
// while the face is tracked) and at 16 (a full detection every sixth frame).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

namespace {

struct Frame {
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN img{};
  Frame() = default;
  Frame(const Frame& o) : bytes(o.bytes), img(o.img) { bind(); }
  void bind() {
    img.ppu8Plane[0] = bytes.data();
    img.ppu8Plane[1] = bytes.data() + img.pi32Pitch[0] * img.i32Height;
  }
};

// Side of the scaled photo in the frame.
constexpr int kSide = 720;

const Frame& Astronaut1080() {
  static Frame f = [] {
    Frame out;
    cv::Mat photo = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
    cv::Mat canvas(1080, 1920, CV_8UC3, cv::Scalar(128, 128, 128));
    if (!photo.empty()) {
      cv::Mat scaled;
      cv::resize(photo, scaled, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR);
      scaled.copyTo(canvas(cv::Rect((1920 - kSide) / 2, (1080 - kSide) / 2, kSide, kSide)));
    }
    cv::Mat i420;
    cv::cvtColor(canvas, i420, cv::COLOR_BGR2YUV_I420);
    const int w = 1920, h = 1080;
    out.bytes.resize(static_cast<size_t>(w * h * 3 / 2));
    memcpy(out.bytes.data(), i420.data, static_cast<size_t>(w * h));
    const uint8_t* u = i420.data + w * h;
    const uint8_t* v = u + w * h / 4;
    for (int i = 0; i < w * h / 4; ++i) {
      out.bytes[static_cast<size_t>(w * h + 2 * i)] = v[i];
      out.bytes[static_cast<size_t>(w * h + 2 * i + 1)] = u[i];
    }
    out.img.u32PixelFormat = VSVL_PAF_YUV420VU;
    out.img.i32Width = w;
    out.img.i32Height = h;
    out.img.pi32Pitch[0] = out.img.pi32Pitch[1] = w;
    out.bind();
    return out;
  }();
  return f;
}

// One core: the process is held to one CPU and the engines' worker pools see one
// processor, so their workers share that CPU and the wall time of every case is
// one core's.
void PinToOneCore() {
  mcvPlatformSetProcessorCounts(1, 1);
  HoldToOneCpu();
}

void Enable(uint8_t* status) { memset(status, 1, VFF_MAX_FACES); }

// The preview look of the budget.
void PreviewLook(VffParam* p, bool retouch, bool makeup, bool reshape) {
  memset(p, 0, sizeof *p);
  if (retouch) {
    Enable(p->eSkinSoften.status), p->eSkinSoften.lLevel = 60;
    Enable(p->eSkinBright.status), p->eSkinBright.lLevel = 40, p->eSkinBright.lRuddy = 30;
  }
  if (makeup) {
    for (uint8_t* s : {p->eEyeLiner.status, p->eEyeLash.status, p->eEyeShadow.status, p->eBlush.status,
                       p->eLipstick.status, p->eEyeColor.status})
      Enable(s);
    p->eEyeLiner.lLevel = p->eEyeLash.lLevel = p->eLipstick.lLevel = p->eEyeColor.lLevel = 50;
    p->eEyeLiner.u32Color = 0x1E2229, p->eEyeLash.u32Color = 0x30394A, p->eLipstick.u32Color = 0x6278DF;
    p->eEyeColor.u32Color = 0x808080;
    p->eEyeShadow.lIntensity[0] = 50, p->eEyeShadow.lIntensityNum = 1, p->eEyeShadow.u32Color[0] = 0x45423E;
    p->eEyeShadow.lColorNum = 1;
    p->eBlush.lIntensity[0] = 50, p->eBlush.lIntensityNum = 1, p->eBlush.u32Color[0] = 0x5D3BFE, p->eBlush.lColorNum = 1;
  }
  if (reshape) {
    Enable(p->eSlenderFace.status), p->eSlenderFace.lLevel = 30;
    Enable(p->eEyeEnlargment.status), p->eEyeEnlargment.lLevel = 50;
    Enable(p->eSmileDefine.status), p->eSmileDefine.lLevel = 50;
  }
}

constexpr uint32_t kPreviewMode = 0x110380;

// A context that has followed the face for ten frames.
struct Warm {
  explicit Warm(int32_t scale_value = 30) : scale(scale_value) {
    PinToOneCore();
    VFF_Create(nullptr, nullptr, &h);
    VFF_EnableMultiThread(h, 0);
    for (int k = 0; k < 10; ++k) frame();
    if (getenv("VFF_BENCH_DEBUG")) fprintf(stderr, "faces after warm-up: %d (tracked %d)\n", info.lFaceNum, rects.lFaceNum);
  }
  ~Warm() { VFF_Release(h); }
  void detect() { VFF_FaceDetect(h, &src.img, 0x10000, scale, &rects); }
  void reset() { VFF_ResetFaceInImage(h, &src.img, &rects, nullptr, &defaults, &info, kPreviewMode); }
  void process(VffParam* p) { VFF_Process(h, &src.img, p, &info, &dst.img, nullptr, nullptr); }
  void frame() {
    detect();
    reset();
    VffParam p;
    PreviewLook(&p, true, true, true);
    process(&p);
  }
  int32_t scale;
  Frame src = Astronaut1080(), dst = Astronaut1080();
  VffContext* h = nullptr;
  VffFaceRects rects{};
  VffParam defaults{};
  VffFaceInfo info{};
};

void Budget(benchmark::State& state, double ms) { state.counters["budget_ms"] = ms; }

void BM_WholeFrame_CLumerinePreview(benchmark::State& state) {
  PinToOneCore();
  Frame src = Astronaut1080(), dst = Astronaut1080();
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

void BM_Stage_FaceTracking(benchmark::State& state) {
  Warm w((int32_t)state.range(0));
  for (auto _ : state) w.detect();
  Budget(state, 1.0);
}

// Outline tracking, mapping and tuning with the reset's bookkeeping and engine
// set-up (1.0 ms together: 0.8 + 0.2).
void BM_Stage_ResetWithOutline(benchmark::State& state) {
  Warm w;
  for (auto _ : state) w.reset();
  Budget(state, 1.0);
}

void BM_Stage_SkinMask(benchmark::State& state) {
  Warm w;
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
  Frame f = Astronaut1080();
  VegEngine* e = VEG_SkinSoften_Init(nullptr);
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
BENCHMARK(BM_Stage_FaceTracking)->Arg(30)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_ResetWithOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_SkinMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_WholeFrameSoftenAndBright)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_MakeupLook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_Reshaping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_FrameworkOverhead)->Unit(benchmark::kMillisecond);
