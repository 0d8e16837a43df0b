// Non-local-means block filter over a full-HD luma plane, in megapixels per second,
// with the portable kernel forms (second argument 0) and the tuned ones (1), beside
// OpenCV's non-local means on the same plane, single-threaded, with the search
// window of the same number of candidates (3 x 3 for radius 1, 7 x 7 for radius 3).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "mcv_nlm.h"
#include "rt31_nlfilter.h"
#include "rt31_tuned_test_support.h"

#ifdef MCV_HAVE_OPENCV_PHOTO
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

constexpr int kW = 1920, kH = 1080;

uint8_t Sample(int i, int pitch, std::mt19937& rng) {
  return static_cast<uint8_t>(110 + (i % pitch) / 32 + rng() % 24);
}

void NlFilterFullHd(benchmark::State& state) {
  KernelForm form(state.range(1) == 0);
  state.SetLabel(state.range(1) == 0 ? "portable" : "tuned");
  const int w = kW, h = kH, margin = 8, cell = 16;
  RT31BlockExt plane = {};
  const Rect e = {margin, margin, margin, margin};
  if (RT31BE_Init_Ex(nullptr, &plane, RT31_TYPE_U8, &e, w, h) != RT31_OK) {
    state.SkipWithError("allocation failed");
    return;
  }
  auto* px = static_cast<uint8_t*>(plane.block.pData);
  std::mt19937 rng(11);
  for (int i = 0; i < plane.block.lPitch * plane.block.lHeight; ++i) {
    px[i] = Sample(i, plane.block.lPitch, rng);
  }
  const int mw = w / cell + 8, mh = h / cell + 8;
  std::vector<uint8_t> cells(static_cast<size_t>(mw) * mh, 200);
  const RT31NLMaskMap map = {cells.data(), mw, mh, mw, {4, 4, 4, 4}, cell, cell};
  const RT31FltBlockOpt opt = {64, 0, 0, static_cast<uint32_t>(state.range(0)), nullptr};
  for (auto _ : state) {
    const int32_t r = RT31Flt_Block(nullptr, &plane, &map, &opt, &plane);
    benchmark::DoNotOptimize(r);
  }
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(w) * h * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
  RT31BE_Release(nullptr, &plane);
}
// 0x10: radius 3 search; 0x12: radius 1; 0x17: radius 1 with the pre-filter.
BENCHMARK(NlFilterFullHd)
    ->ArgsProduct({{0x10, 0x12, 0x17}, {0, 1}})
    ->Unit(benchmark::kMillisecond);


// The exact normalisations alone, on blocks and sums that stay in the cache as
// the filter's do: a 128 x 128 plane of n x n blocks, one megapixel a run;
// 32-bit unsigned sums (kernel 0), 16-bit (1) and 32-bit (2) signed sums;
// portable (last argument 0) and tuned (1).
void ExactNormalisation(benchmark::State& state) {
  const int32_t kernel = static_cast<int32_t>(state.range(0)), n = static_cast<int32_t>(state.range(1));
  KernelForm form(state.range(2) == 0);
  state.SetLabel(state.range(2) == 0 ? "portable" : "tuned");
  constexpr int32_t kSide = 128, kRounds = 64;
  std::vector<uint8_t> plane(static_cast<size_t>(kSide) * kSide), out(plane.size());
  std::mt19937 rng(5);
  for (auto& p : plane) p = static_cast<uint8_t>(rng());
  // Sums of about 40 candidates of total weight 300, as the filter's wide regime has.
  const int32_t total = 300;
  const int32_t per_row = kSide / n, blocks = per_row * per_row;
  std::vector<uint32_t> u32(static_cast<size_t>(blocks) * n * n);
  std::vector<int16_t> i16(u32.size());
  std::vector<int32_t> i32(u32.size());
  for (size_t i = 0; i < u32.size(); ++i) {
    u32[i] = rng() % (255u * total);
    i16[i] = static_cast<int16_t>(static_cast<int32_t>(rng() % (255u * 100)) - 128 * 100);
    i32[i] = static_cast<int32_t>(rng() % (255u * total)) - 128 * total;
  }
  for (auto _ : state) {
    for (int32_t round = 0; round < kRounds; ++round) {
      for (int32_t b = 0; b < blocks; ++b) {
        const size_t at = static_cast<size_t>(b / per_row * n) * kSide + static_cast<size_t>(b % per_row * n);
        const size_t sum = static_cast<size_t>(b) * n * n;
        auto* s8 = reinterpret_cast<const int8_t*>(&plane[at]);
        auto* d8 = reinterpret_cast<int8_t*>(&out[at]);
        if (kernel == 0) {
          RT31ImgFromSum_U8_U32(&plane[at], kSide, total, 64, n, &out[at], kSide, &u32[sum]);
        } else if (kernel == 1) {
          RT31ImgFromSum_I8_I16(s8, kSide, 100, 64, n, d8, kSide, &i16[sum]);
        } else {
          RT31ImgFromSum_I8_I32(s8, kSide, total, 64, n, d8, kSide, &i32[sum]);
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(blocks) * n * n * kRounds * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ExactNormalisation)
    ->ArgsProduct({{0, 1, 2}, {8, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

#ifdef MCV_HAVE_OPENCV_PHOTO
// h = 5, 7 x 7 patches; the argument is the side of the search window.
void OpenCvFastNlMeansFullHd(benchmark::State& state) {
  std::vector<uint8_t> luma(static_cast<size_t>(kW) * kH);
  std::mt19937 rng(11);
  for (int i = 0; i < kW * kH; ++i) luma[static_cast<size_t>(i)] = Sample(i, kW, rng);
  cv::setNumThreads(1);
  const cv::Mat in(kH, kW, CV_8UC1, luma.data());
  cv::Mat out;
  for (auto _ : state) cv::fastNlMeansDenoising(in, out, 5.0f, 7, static_cast<int>(state.range(0)));
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kW) * kH * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(OpenCvFastNlMeansFullHd)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
