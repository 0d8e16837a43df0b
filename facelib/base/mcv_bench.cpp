// Speed of the image kernels beside the same operation in libyuv (portable C path
// with its CPU flags masked off, and its default vector path) or OpenCV.
#include <benchmark/benchmark.h>

#include <vector>

#include "mcv_filter3x3.h"
#include "mcv_pyramid.h"
#include "mcv_resize.h"
#include "mcv_test_image.h"

#ifdef MCV_HAVE_LIBYUV
#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>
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
      : y(NaturalPlane(kW, kH, kW, 1)), vu(NoisePlane(kW * kH / 2, 2)), dy(kDw * kDh),
        dvu(kDw * kDh / 2) {}
  std::vector<uint8_t> y, vu, dy, dvu;
};

void BM_McvResizeNV21Bilinear(benchmark::State& state) {
  Frames f;
  VSVL_OFFSCREEN src{0x802, kW, kH, {f.y.data(), f.vu.data()}, {kW, kW}};
  VSVL_OFFSCREEN dst{0x802, kDw, kDh, {f.dy.data(), f.dvu.data()}, {kDw, kDw}};
  std::vector<uint8_t> work(12 * kDw);
  for (auto _ : state) {
    mcvResize(work.data(), work.size(), &src, &dst, 1, 0, kDh);
    benchmark::DoNotOptimize(f.dy.data());
  }
}
BENCHMARK(BM_McvResizeNV21Bilinear);

void BM_McvPyrDown(benchmark::State& state) {
  Frames f;
  std::vector<uint8_t> work(5 * kW);
  for (auto _ : state) {
    mcvPyrDownGauss5x5u8c1(work.data(), f.y.data(), kW, kH, kW, f.dy.data(), kDw);
    benchmark::DoNotOptimize(f.dy.data());
  }
}
BENCHMARK(BM_McvPyrDown);

void BM_McvFilterBox3x3(benchmark::State& state) {
  Frames f;
  std::vector<uint8_t> out(kW * kH), scratch(kW * kH);
  for (auto _ : state) {
    mcvFilterBox3x3u8(f.y.data(), out.data(), scratch.data(), kW, kH);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_McvFilterBox3x3);

void BM_McvFilterBox3x3_2D(benchmark::State& state) {
  Frames f;
  std::vector<uint8_t> out(kW * kH);
  for (auto _ : state) {
    mcvFilterBox3x3u8_2D(f.y.data(), out.data(), kW, kH, kW, kW);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_McvFilterBox3x3_2D);

#ifdef MCV_HAVE_LIBYUV
// Same operation as ours: bilinear luma, nearest chroma pairs.
void LibyuvNV21(benchmark::State& state, int cpu_flags) {
  Frames f;
  libyuv::MaskCpuFlags(cpu_flags);
  for (auto _ : state) {
    libyuv::ScalePlane(f.y.data(), kW, kW, kH, f.dy.data(), kDw, kDw, kDh, libyuv::kFilterBilinear);
    libyuv::UVScale(f.vu.data(), kW, kW / 2, kH / 2, f.dvu.data(), kDw, kDw / 2, kDh / 2,
                    libyuv::kFilterNone);
    benchmark::DoNotOptimize(f.dy.data());
  }
  libyuv::MaskCpuFlags(-1);
}
void BM_LibyuvResizeNV21BilinearPortableC(benchmark::State& s) { LibyuvNV21(s, 1); }
void BM_LibyuvResizeNV21BilinearVector(benchmark::State& s) { LibyuvNV21(s, -1); }
BENCHMARK(BM_LibyuvResizeNV21BilinearPortableC);
BENCHMARK(BM_LibyuvResizeNV21BilinearVector);
#endif

#ifdef MCV_HAVE_OPENCV
void OpenCvPyrDown(benchmark::State& state, bool optimized) {
  Frames f;
  cv::setUseOptimized(optimized);
  cv::Mat in(kH, kW, CV_8UC1, f.y.data()), out(kDh, kDw, CV_8UC1, f.dy.data());
  for (auto _ : state) {
    cv::pyrDown(in, out, cv::Size(kDw, kDh));
    benchmark::DoNotOptimize(out.data);
  }
  cv::setUseOptimized(true);
}
void BM_OpenCvPyrDownUnoptimized(benchmark::State& s) { OpenCvPyrDown(s, false); }
void BM_OpenCvPyrDownDefault(benchmark::State& s) { OpenCvPyrDown(s, true); }
BENCHMARK(BM_OpenCvPyrDownUnoptimized);
BENCHMARK(BM_OpenCvPyrDownDefault);

// libyuv has no box filter for one plane; OpenCV's 3 x 3 mean stands beside ours.
void OpenCvBox3x3(benchmark::State& state, bool optimized) {
  Frames f;
  cv::setUseOptimized(optimized);
  std::vector<uint8_t> out(kW * kH);
  cv::Mat in(kH, kW, CV_8UC1, f.y.data()), dst(kH, kW, CV_8UC1, out.data());
  for (auto _ : state) {
    cv::blur(in, dst, cv::Size(3, 3));
    benchmark::DoNotOptimize(dst.data);
  }
  cv::setUseOptimized(true);
}
void BM_OpenCvBox3x3Unoptimized(benchmark::State& s) { OpenCvBox3x3(s, false); }
void BM_OpenCvBox3x3Default(benchmark::State& s) { OpenCvBox3x3(s, true); }
BENCHMARK(BM_OpenCvBox3x3Unoptimized);
BENCHMARK(BM_OpenCvBox3x3Default);
#endif

}  // namespace
