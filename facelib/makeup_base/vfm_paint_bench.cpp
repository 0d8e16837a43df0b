#include <benchmark/benchmark.h>

#include <vector>

#include "vfm_image.h"
#include "vfm_paint.h"

namespace {

// Colour through a 400 x 200 ramp mask on a full-HD preview frame; args: format
// (0 YUV420LP, 1 YUYV) and blend mode. Reports mask megapixels per second.
void BM_ImgColorByMask(benchmark::State& state) {
  const uint32_t format = state.range(0) == 0 ? VFM_IMG_YUV420LP : VFM_IMG_YUYV;
  const int32_t mode = static_cast<int32_t>(state.range(1));
  InteriorImg img{};
  vfmImgCreate(nullptr, &img, format, 1920, 1080);
  vfmImgSet(&img, 0x8A7F90);
  const int32_t mw = 400, mh = 200;
  std::vector<uint8_t> bytes(static_cast<size_t>(mw) * mh);
  for (int32_t y = 0; y < mh; ++y)
    for (int32_t x = 0; x < mw; ++x) bytes[static_cast<size_t>(y) * mw + x] = static_cast<uint8_t>((x + y) & 0xFF);
  const AreaMask mask{bytes.data(), mw, Rect{760, 440, 760 + mw, 440 + mh}};
  for (auto _ : state) {
    vfmImgColorByMask(&img, &mask, 0x3050C0, 128, mode);
    benchmark::ClobberMemory();
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(static_cast<double>(mw) * mh * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  vfmImgRelease(nullptr, &img);
}
BENCHMARK(BM_ImgColorByMask)
    ->ArgNames({"yuyv", "mode"})
    ->ArgsProduct({{0, 1}, {5, 16, 48}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
