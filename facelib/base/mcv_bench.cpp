// Speed of the image kernels beside the same operation in libyuv (portable C path
// with its CPU flags masked off, and its default vector path) or OpenCV (with and
// without its optimised paths). Each of our benchmarks also reports the ratio of
// its time to each reference's, measured in the same run with the calls interleaved
// (below 1: ours is faster).
// Ours run twice: argument 0 with the portable kernel forms, 1 with the tuned ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <utility>
#include <vector>

#include "mcv_box.h"
#include "mcv_filter3x3.h"
#include "mcv_gauss.h"
#include "mcv_pyramid.h"
#include "mcv_resize.h"
#include "mcv_resize_convert.h"
#include "mcv_resize_step.h"
#include "mcv_test_image.h"
#include "rt31_channel.h"
#include "rt31_colour.h"
#include "rt31_pyr_kernels.h"
#include "rt31_tuned_test_support.h"

#ifdef MCV_HAVE_LIBYUV
#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_uv.h>
#endif
#ifdef MCV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 1920, kH = 1080, kDw = 960, kDh = 540;

struct Frames {
  Frames()
      : y(NaturalPlane(kW, kH, kW, 1)), vu(NoisePlane(kW * kH / 2, 2)), dy(kW * kH),
        dvu(kW * kH / 2), full(kW * kH), scratch(kW * kH), work(12 * kW), box(38 * kW),
        bgr(NaturalPlane(3 * kW, kH, 3 * kW, 3)), yuv(3 * kW * kH) {}
  std::vector<uint8_t> y, vu, dy, dvu, full, scratch, work, box, bgr, yuv;
};

// Median wall times of a and b in seconds, their runs interleaved (a, b, a, b ...)
// so that both see the same machine load.
template <typename A, typename B>
std::pair<double, double> InterleavedSeconds(A a, B b) {
  constexpr int kRuns = 15;
  std::vector<double> ta, tb;
  a(), b();  // warm the caches
  auto time = [](auto f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < kRuns; ++i) ta.push_back(time(a)), tb.push_back(time(b));
  std::nth_element(ta.begin(), ta.begin() + kRuns / 2, ta.end());
  std::nth_element(tb.begin(), tb.begin() + kRuns / 2, tb.end());
  return {ta[kRuns / 2], tb[kRuns / 2]};
}

// Full HD to dw x dh; the halving size takes the exact 2:1 road, 1280 x 720 the
// general one.
void McvNV21To(Frames& f, int dw, int dh) {
  VSVL_OFFSCREEN src{0x802, kW, kH, {f.y.data(), f.vu.data()}, {kW, kW}};
  VSVL_OFFSCREEN dst{0x802, dw, dh, {f.dy.data(), f.dvu.data()}, {dw, dw}};
  mcvResize(f.work.data(), static_cast<uint32_t>(f.work.size()), &src, &dst, 1, 0, dh);
  benchmark::DoNotOptimize(f.dy.data());
}
void McvNV21(Frames& f) { McvNV21To(f, kDw, kDh); }
void McvNV21To720(Frames& f) { McvNV21To(f, 1280, 720); }

void McvPyrDown(Frames& f) {
  mcvPyrDownGauss5x5u8c1(f.work.data(), f.y.data(), kW, kH, kW, f.dy.data(), kDw);
  benchmark::DoNotOptimize(f.dy.data());
}

void McvBox3x3(Frames& f) {
  mcvFilterBox3x3u8(f.y.data(), f.full.data(), f.scratch.data(), kW, kH);
  benchmark::DoNotOptimize(f.full.data());
}

void McvBox3x3Direct(Frames& f) {
  mcvFilterBox3x3u8_2D(f.y.data(), f.full.data(), kW, kH, kW, kW);
  benchmark::DoNotOptimize(f.full.data());
}

// The skin extractor's box: 17 x 17 over the whole plane.
void McvBox17(Frames& f) {
  mcvFilterBoxu8(f.y.data(), f.full.data(), f.box.data(), 17, kW, kH, kW);
  benchmark::DoNotOptimize(f.full.data());
}

void McvGauss5(Frames& f) {
  mcvFilterGaussian5x5u8(f.y.data(), f.full.data(), f.scratch.data(), kW, kH);
  benchmark::DoNotOptimize(f.full.data());
}

// BGR to interleaved YUV 4:4:4.
void McvBgrToYuv(Frames& f) {
  RT31BGRIMG2YUV(f.bgr.data(), 3 * kW, f.yuv.data(), 3 * kW, kW, kH);
  benchmark::DoNotOptimize(f.yuv.data());
}

#ifdef MCV_HAVE_LIBYUV
// Same operation as ours: bilinear luma, nearest chroma pairs.
void LibyuvNV21To(Frames& f, int cpu_flags, int dw, int dh) {
  libyuv::MaskCpuFlags(cpu_flags);
  libyuv::ScalePlane(f.y.data(), kW, kW, kH, f.dy.data(), dw, dw, dh, libyuv::kFilterBilinear);
  libyuv::UVScale(f.vu.data(), kW, kW / 2, kH / 2, f.dvu.data(), dw, dw / 2, dh / 2,
                  libyuv::kFilterNone);
  benchmark::DoNotOptimize(f.dy.data());
  libyuv::MaskCpuFlags(-1);
}
void LibyuvNV21(Frames& f, int cpu_flags) { LibyuvNV21To(f, cpu_flags, kDw, kDh); }
// The RGBA resize of the packed-pixel benchmark below.
void LibyuvArgb(Frames& f, int cpu_flags) {
  libyuv::MaskCpuFlags(cpu_flags);
  libyuv::ARGBScale(f.bgr.data(), 4 * 1440, 1440, kH, f.yuv.data(), 4 * 960, 960, 720, libyuv::kFilterBilinear);
  benchmark::DoNotOptimize(f.yuv.data());
  libyuv::MaskCpuFlags(-1);
}
constexpr int kLibyuvPortableC = 1;  // only the "initialised" bit: no vector paths
#endif

#ifdef MCV_HAVE_OPENCV
// Single-threaded, as ours.
void OpenCvPyrDown(Frames& f, bool optimized) {
  cv::setNumThreads(1);
  cv::setUseOptimized(optimized);
  cv::Mat in(kH, kW, CV_8UC1, f.y.data()), out(kDh, kDw, CV_8UC1, f.dy.data());
  cv::pyrDown(in, out, cv::Size(kDw, kDh));
  benchmark::DoNotOptimize(out.data);
  cv::setUseOptimized(true);
}

// libyuv has no box filter for one plane; OpenCV's 3 x 3 mean stands beside ours.
void OpenCvBox3x3(Frames& f, bool optimized) {
  cv::setNumThreads(1);
  cv::setUseOptimized(optimized);
  cv::Mat in(kH, kW, CV_8UC1, f.y.data()), out(kH, kW, CV_8UC1, f.full.data());
  cv::blur(in, out, cv::Size(3, 3));
  benchmark::DoNotOptimize(out.data);
  cv::setUseOptimized(true);
}

void OpenCvBox17(Frames& f, bool optimized) {
  cv::setNumThreads(1);
  cv::setUseOptimized(optimized);
  cv::Mat in(kH, kW, CV_8UC1, f.y.data()), out(kH, kW, CV_8UC1, f.full.data());
  cv::blur(in, out, cv::Size(17, 17), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  benchmark::DoNotOptimize(out.data);
  cv::setUseOptimized(true);
}

// Its 5 x 5 kernel for sigma 0 is the binomial 1, 4, 6, 4, 1.
void OpenCvGauss5(Frames& f, bool optimized) {
  cv::setNumThreads(1);
  cv::setUseOptimized(optimized);
  cv::Mat in(kH, kW, CV_8UC1, f.y.data()), out(kH, kW, CV_8UC1, f.full.data());
  cv::GaussianBlur(in, out, cv::Size(5, 5), 0);
  benchmark::DoNotOptimize(out.data);
  cv::setUseOptimized(true);
}
// Its own coefficients, the same amount of work per pixel.
void OpenCvBgrToYuv(Frames& f, bool optimized) {
  cv::setNumThreads(1);
  cv::setUseOptimized(optimized);
  cv::Mat in(kH, kW, CV_8UC3, f.bgr.data()), out(kH, kW, CV_8UC3, f.yuv.data());
  cv::cvtColor(in, out, cv::COLOR_BGR2YUV);
  cv::setUseOptimized(true);
}
#endif

template <typename Op>
void Run(benchmark::State& state, Op op) {
  Frames f;
  for (auto _ : state) op(f);
}

// Ours, with the ratios of its time to each reference's time.
template <typename Op, typename Refs>
void RunWithRatios(benchmark::State& state, Op op, Refs refs) {
  KernelForm form(state.range(0) == 0);
  state.SetLabel(state.range(0) == 0 ? "portable" : "tuned");
  Frames f;
  for (auto _ : state) op(f);
  refs(f, [&](const char* name, auto reference) {
    const auto t = InterleavedSeconds([&] { op(f); }, reference);
    state.counters[name] = t.first / t.second;
  });
}

template <typename Op>
void AgainstLibyuv(benchmark::State& state, Op op, int dw, int dh) {
  RunWithRatios(state, op, [dw, dh](Frames& f, auto ratio) {
#ifdef MCV_HAVE_LIBYUV
    ratio("vs_libyuv_c", [&] { LibyuvNV21To(f, kLibyuvPortableC, dw, dh); });
    ratio("vs_libyuv_vector", [&] { LibyuvNV21To(f, -1, dw, dh); });
#else
    (void)f;
    (void)ratio;
    (void)dw;
    (void)dh;
#endif
  });
}

// The converters that write YUYV, full HD to 1280 x 720 (no one-step counterpart
// in libyuv): NV21 source, and YUYV source (the NV21 luma plane read as YUYV).
void McvNV21ToYuyv(Frames& f) {
  VSVL_OFFSCREEN src{0x802, kW, kH, {f.y.data(), f.vu.data()}, {kW, kW}};
  VSVL_OFFSCREEN dst{0x501, 1280, 720, {f.full.data()}, {2 * 1280}};
  mcvResizeNV21toYUYVBilinear(&src, &dst, f.box.data(), static_cast<uint32_t>(f.box.size()));
  benchmark::DoNotOptimize(f.full.data());
}
void McvYuyvToYuyv(Frames& f) {
  mcvResizeYUYVToYUYVBilinear(f.box.data(), static_cast<uint32_t>(f.box.size()), f.y.data(), kW / 2, kH, kW,
                              f.full.data(), 640, 720, 2 * 640);
  benchmark::DoNotOptimize(f.full.data());
}
void McvNV21ToLpi422H(Frames& f) {
  VSVL_OFFSCREEN src{0x802, kW, kH, {f.y.data(), f.vu.data()}, {kW, kW}};
  VSVL_OFFSCREEN dst{0x803, 1280, 720, {f.full.data(), f.scratch.data()}, {1280, 1280}};
  mcvResizeNV21ToLPI422HBilinear(f.box.data(), static_cast<uint32_t>(f.box.size()), &src, &dst);
  benchmark::DoNotOptimize(f.scratch.data());
}
// The YUYV-source converters read the NV21 luma plane as a 960 x 1080 YUYV image.
void McvYuyvToLpi422H(Frames& f) {
  VSVL_OFFSCREEN src{0x501, kW / 2, kH, {f.y.data()}, {kW}};
  VSVL_OFFSCREEN dst{0x803, 640, 720, {f.full.data(), f.scratch.data()}, {640, 640}};
  mcvResizeYUYVToLPI422HBilinear(f.box.data(), static_cast<uint32_t>(f.box.size()), &src, &dst);
  benchmark::DoNotOptimize(f.scratch.data());
}
void McvYuyvToI420(Frames& f) {
  uint8_t* u = f.scratch.data();
  mcvResizeYUYVToI420BilinearY(f.box.data(), static_cast<uint32_t>(f.box.size()), f.y.data(), kW / 2, kH, kW,
                               f.full.data(), u, u + 320 * 360, 640, 720, 640, 320, 320);
  benchmark::DoNotOptimize(f.scratch.data());
}
void McvNV21ToI420(Frames& f) {
  uint8_t* u = f.scratch.data();
  mcvResizeNV21ToI420Bilinear(f.box.data(), static_cast<uint32_t>(f.box.size()), f.y.data(), kW, f.vu.data(), kW,
                              kW, kH, f.full.data(), 1280, u, 640, u + 640 * 360, 640, 1280, 720);
  benchmark::DoNotOptimize(f.scratch.data());
}
void BM_McvResizeNV21ToLPI422HBilinear(benchmark::State& s) { RunWithRatios(s, McvNV21ToLpi422H, [](Frames&, auto) {}); }
void BM_McvResizeYUYVToLPI422HBilinear(benchmark::State& s) { RunWithRatios(s, McvYuyvToLpi422H, [](Frames&, auto) {}); }
void BM_McvResizeYUYVToI420BilinearY(benchmark::State& s) { RunWithRatios(s, McvYuyvToI420, [](Frames&, auto) {}); }
void BM_McvResizeNV21ToI420Bilinear(benchmark::State& s) { RunWithRatios(s, McvNV21ToI420, [](Frames&, auto) {}); }
BENCHMARK(BM_McvResizeNV21ToLPI422HBilinear)->Arg(0)->Arg(1);
BENCHMARK(BM_McvResizeYUYVToLPI422HBilinear)->Arg(0)->Arg(1);
BENCHMARK(BM_McvResizeYUYVToI420BilinearY)->Arg(0)->Arg(1);
BENCHMARK(BM_McvResizeNV21ToI420Bilinear)->Arg(0)->Arg(1);
void BM_McvResizeNV21ToYUYVBilinear(benchmark::State& s) { RunWithRatios(s, McvNV21ToYuyv, [](Frames&, auto) {}); }
void BM_McvResizeYUYVToYUYVBilinear(benchmark::State& s) { RunWithRatios(s, McvYuyvToYuyv, [](Frames&, auto) {}); }
BENCHMARK(BM_McvResizeNV21ToYUYVBilinear)->Arg(0)->Arg(1);
BENCHMARK(BM_McvResizeYUYVToYUYVBilinear)->Arg(0)->Arg(1);

// The block pyramid's 2x expansion (truncating interior) of a 960 x 540 level
// into full HD.
void Rt31ExpandBlock(Frames& f) {
  RT31ExpandBlock_U8_Arm(f.full.data(), kW, 0, kW, 0, kH, f.y.data(), kDw, kDw, kDh);
  benchmark::DoNotOptimize(f.full.data());
}
void BM_Rt31ExpandBlock(benchmark::State& s) { RunWithRatios(s, Rt31ExpandBlock, [](Frames&, auto) {}); }
BENCHMARK(BM_Rt31ExpandBlock)->Arg(0)->Arg(1);

// A 960 x 1080 YUYV image (the NV21 luma plane) split into planes and merged back.
void Rt31YuyvPlanes(Frames& f) {
  uint8_t* u = f.scratch.data();
  uint8_t* v = u + 480 * kH;
  RT31AccessChannel_YC1YC2_Arm(f.y.data(), kW, f.full.data(), kW / 2, u, 480, v, 480, kW / 2, kH, 1);
  RT31AccessChannel_YC1YC2_Arm(f.yuv.data(), kW, f.full.data(), kW / 2, u, 480, v, 480, kW / 2, kH, 0);
  benchmark::DoNotOptimize(f.yuv.data());
}
void BM_Rt31AccessChannelYuyv(benchmark::State& s) { RunWithRatios(s, Rt31YuyvPlanes, [](Frames&, auto) {}); }
BENCHMARK(BM_Rt31AccessChannelYuyv)->Arg(0)->Arg(1);

// Packed pixels: 1440 x 1080 RGBA (the BGR frame's bytes) to 960 x 720, beside
// libyuv's bilinear ARGB scaling (same bytes, four channels alike; its own
// rounding), and full-HD RGB to 1280 x 720 (no counterpart there).
void McvRgbaStep(Frames& f) {
  mcvResizeRGBA8888Bilinear(f.box.data(), static_cast<uint32_t>(f.box.size()), f.bgr.data(), 1440, kH, 4 * 1440,
                            f.yuv.data(), 960, 720, 4 * 960);
  benchmark::DoNotOptimize(f.yuv.data());
}
void McvRgbStep(Frames& f) {
  mcvResizeRGB888Bilinear(f.box.data(), static_cast<uint32_t>(f.box.size()), f.bgr.data(), kW, kH, 3 * kW,
                          f.yuv.data(), 1280, 720, 3 * 1280);
  benchmark::DoNotOptimize(f.yuv.data());
}
void BM_McvResizeRGBA8888Bilinear(benchmark::State& s) {
  RunWithRatios(s, McvRgbaStep, [](Frames& f, auto ratio) {
#ifdef MCV_HAVE_LIBYUV
    ratio("vs_libyuv_c", [&] { LibyuvArgb(f, kLibyuvPortableC); });
    ratio("vs_libyuv_vector", [&] { LibyuvArgb(f, -1); });
    // Its paths up to SSE4.2, the level this build targets.
    ratio("vs_libyuv_sse", [&] { LibyuvArgb(f, libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2 |
                                                              libyuv::kCpuHasSSSE3 | libyuv::kCpuHasSSE41 |
                                                              libyuv::kCpuHasSSE42 | kLibyuvPortableC); });
#else
    (void)f;
    (void)ratio;
#endif
  });
}
void BM_McvResizeRGB888Bilinear(benchmark::State& s) { RunWithRatios(s, McvRgbStep, [](Frames&, auto) {}); }
BENCHMARK(BM_McvResizeRGBA8888Bilinear)->Arg(0)->Arg(1);
BENCHMARK(BM_McvResizeRGB888Bilinear)->Arg(0)->Arg(1);

void BM_McvResizeNV21Bilinear(benchmark::State& s) { AgainstLibyuv(s, McvNV21, kDw, kDh); }
void BM_McvResizeNV21BilinearTo720(benchmark::State& s) { AgainstLibyuv(s, McvNV21To720, 1280, 720); }

// Full HD NV21 to each size the preview path and its callers ask of the resizer,
// beside libyuv doing the same operation (bilinear luma, nearest chroma pairs; its
// vector path), calls interleaved: ratio_vs_libyuv = ours / libyuv.
struct ResizeSize {
  const char* name;
  int w, h;
};
constexpr ResizeSize kResizeSizes[] = {
    {"540p", 960, 540},    {"720p", 1280, 720},   {"640x360", 640, 360},
    {"600x338", 600, 338}, {"480x270", 480, 270}, {"320x180", 320, 180},
};
void BM_McvResizeNV21Size(benchmark::State& state) {
  const ResizeSize& z = kResizeSizes[state.range(0)];
  KernelForm form(false);
  state.SetLabel(z.name);
  Frames f;
  for (auto _ : state) McvNV21To(f, z.w, z.h);
#ifdef MCV_HAVE_LIBYUV
  const auto t = InterleavedSeconds([&] { McvNV21To(f, z.w, z.h); }, [&] { LibyuvNV21To(f, -1, z.w, z.h); });
  state.counters["ours_ms"] = 1e3 * t.first;
  state.counters["libyuv_ms"] = 1e3 * t.second;
  state.counters["ratio_vs_libyuv"] = t.first / t.second;
#endif
}
BENCHMARK(BM_McvResizeNV21Size)->DenseRange(0, int(std::size(kResizeSizes)) - 1);

// Ours beside OpenCV's same operation, with and without its optimised paths.
using OpenCvReference = void (*)(Frames&, bool);
template <typename Op>
void AgainstOpenCv(benchmark::State& state, Op op, OpenCvReference reference) {
  RunWithRatios(state, op, [reference](Frames& f, auto ratio) {
    if (reference == nullptr) return;
    ratio("vs_opencv_plain", [&] { reference(f, false); });
    ratio("vs_opencv_default", [&] { reference(f, true); });
  });
}

#ifdef MCV_HAVE_OPENCV
#define MCV_OPENCV(reference) (reference)
#else
#define MCV_OPENCV(reference) nullptr
#endif

void BM_McvPyrDown(benchmark::State& s) { AgainstOpenCv(s, McvPyrDown, MCV_OPENCV(OpenCvPyrDown)); }
// The one caller of the resizer on the capture path: the skin whitening's mask
// (facelib/retouch, vfs_complexion.cpp), a 1080p frame's 240 x 135 mask (scale 8)
// spread over a strip of 132 mask rows to 1920 x 1056, grey plane, bilinear; beside
// libyuv's bilinear plane scaling (vector path), calls interleaved.
void BM_McvResizePlaneSkinWhitenMask(benchmark::State& state) {
  KernelForm form(false);
  Frames f;
  constexpr int sw = 240, sh = 132, dw = 1920, dh = 1056;
  auto ours = [&] {
    VSVL_OFFSCREEN src{0x701, sw, sh, {f.y.data()}, {sw}};
    VSVL_OFFSCREEN dst{0x701, dw, dh, {f.full.data()}, {dw}};
    mcvResize(f.work.data(), static_cast<uint32_t>(f.work.size()), &src, &dst, 1, 0, dh);
    benchmark::DoNotOptimize(f.full.data());
  };
  for (auto _ : state) ours();
#ifdef MCV_HAVE_LIBYUV
  auto theirs = [&] {
    libyuv::ScalePlane(f.y.data(), sw, sw, sh, f.scratch.data(), dw, dw, dh, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(f.scratch.data());
  };
  const auto t = InterleavedSeconds(ours, theirs);
  state.counters["ours_ms"] = 1e3 * t.first;
  state.counters["libyuv_ms"] = 1e3 * t.second;
  state.counters["ratio_vs_libyuv"] = t.first / t.second;
#endif
}
BENCHMARK(BM_McvResizePlaneSkinWhitenMask);

// The pyramid's halving of each source size whose half is a listed size (1080p ->
// 540p, 720p -> 640x360, 540p -> 480x270, 640x360 -> 320x180), beside OpenCV's
// pyrDown (single-threaded, default paths), calls interleaved.
constexpr ResizeSize kPyrSources[] = {
    {"1080p->540p", 1920, 1080}, {"720p->640x360", 1280, 720}, {"540p->480x270", 960, 540},
    {"640x360->320x180", 640, 360}};
void BM_McvPyrDownSize(benchmark::State& state) {
  const ResizeSize& z = kPyrSources[state.range(0)];
  KernelForm form(false);
  state.SetLabel(z.name);
  Frames f;
  const int dw = (z.w + 1) / 2, dh = (z.h + 1) / 2;
  auto ours = [&] {
    mcvPyrDownGauss5x5u8c1(f.work.data(), f.y.data(), z.w, z.h, z.w, f.dy.data(), dw);
    benchmark::DoNotOptimize(f.dy.data());
  };
  for (auto _ : state) ours();
#ifdef MCV_HAVE_OPENCV
  auto theirs = [&] {
    cv::setNumThreads(1);
    cv::Mat in(z.h, z.w, CV_8UC1, f.y.data()), out(dh, dw, CV_8UC1, f.dvu.data());
    cv::pyrDown(in, out, cv::Size(dw, dh));
    benchmark::DoNotOptimize(out.data);
  };
  const auto t = InterleavedSeconds(ours, theirs);
  state.counters["ours_ms"] = 1e3 * t.first;
  state.counters["opencv_ms"] = 1e3 * t.second;
  state.counters["ratio_vs_opencv"] = t.first / t.second;
#endif
}
BENCHMARK(BM_McvPyrDownSize)->DenseRange(0, int(std::size(kPyrSources)) - 1);
void BM_McvFilterBox3x3(benchmark::State& s) { AgainstOpenCv(s, McvBox3x3, MCV_OPENCV(OpenCvBox3x3)); }
void BM_McvFilterBox3x3_2D(benchmark::State& s) {
  AgainstOpenCv(s, McvBox3x3Direct, MCV_OPENCV(OpenCvBox3x3));
}
void BM_McvFilterBox17(benchmark::State& s) { AgainstOpenCv(s, McvBox17, MCV_OPENCV(OpenCvBox17)); }
void BM_McvFilterGaussian5x5(benchmark::State& s) {
  AgainstOpenCv(s, McvGauss5, MCV_OPENCV(OpenCvGauss5));
}

BENCHMARK(BM_McvResizeNV21Bilinear)->Arg(0)->Arg(1);
BENCHMARK(BM_McvResizeNV21BilinearTo720)->Arg(0)->Arg(1);
BENCHMARK(BM_McvFilterBox17)->Arg(0)->Arg(1);
BENCHMARK(BM_McvFilterGaussian5x5)->Arg(0)->Arg(1);
BENCHMARK(BM_McvPyrDown)->Arg(0)->Arg(1);
void BM_Rt31BgrToYuv444(benchmark::State& s) { AgainstOpenCv(s, McvBgrToYuv, MCV_OPENCV(OpenCvBgrToYuv)); }
BENCHMARK(BM_Rt31BgrToYuv444)->Arg(0)->Arg(1);

BENCHMARK(BM_McvFilterBox3x3)->Arg(0)->Arg(1);
BENCHMARK(BM_McvFilterBox3x3_2D)->Arg(0)->Arg(1);

#ifdef MCV_HAVE_LIBYUV
void BM_LibyuvResizeNV21BilinearPortableC(benchmark::State& s) {
  Run(s, [](Frames& f) { LibyuvNV21(f, kLibyuvPortableC); });
}
void BM_LibyuvResizeNV21BilinearVector(benchmark::State& s) {
  Run(s, [](Frames& f) { LibyuvNV21(f, -1); });
}
BENCHMARK(BM_LibyuvResizeNV21BilinearPortableC);
BENCHMARK(BM_LibyuvResizeNV21BilinearVector);
#endif

#ifdef MCV_HAVE_OPENCV
void BM_OpenCvPyrDownUnoptimized(benchmark::State& s) { Run(s, [](Frames& f) { OpenCvPyrDown(f, false); }); }
void BM_OpenCvPyrDownDefault(benchmark::State& s) { Run(s, [](Frames& f) { OpenCvPyrDown(f, true); }); }
void BM_OpenCvBox3x3Unoptimized(benchmark::State& s) { Run(s, [](Frames& f) { OpenCvBox3x3(f, false); }); }
void BM_OpenCvBox3x3Default(benchmark::State& s) { Run(s, [](Frames& f) { OpenCvBox3x3(f, true); }); }
BENCHMARK(BM_OpenCvPyrDownUnoptimized);
BENCHMARK(BM_OpenCvPyrDownDefault);
BENCHMARK(BM_OpenCvBox3x3Unoptimized);
BENCHMARK(BM_OpenCvBox3x3Default);
#endif

}  // namespace
