// Speed of the graph cuts and of labelling and distance at working sizes, with
// OpenCV's grabCut on the same crop for scale.
#include <benchmark/benchmark.h>

#include <vector>

#include "vmsk_distance.h"
#include "vmsk_grabcut.h"
#include "vmsk_greyhist.h"
#include "vmsk_label.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

// Times two graph-cut entries, OpenCV's grabCut, region labelling and signed distance. Photos,
// colour conversions, trimaps, histograms and the prior distance are prepared before the timed
// loops, so the figures leave them out. The still cut and grabCut work on the same crop with the
// same 12-pixel trimap, which makes their times comparable. Labelling and signed distance share
// one 360 by 202 working mask.
constexpr int kCropW = 120, kCropH = 150;

// A face-like scene: the photo resized, an ellipse where a face sits.
struct Scene {
  cv::Mat bgr;
  cv::Mat ellipse;
  Scene(const char* photo, cv::Size size, cv::Point centre, cv::Size axes) {
    bgr = vmsktest::Photo(photo);
    if (bgr.empty()) bgr = cv::Mat(size, CV_8UC3, cv::Scalar(90, 120, 160));
    cv::resize(bgr, bgr, size, 0, 0, cv::INTER_AREA);
    ellipse = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    cv::ellipse(ellipse, centre, axes, 0, 0, 360, cv::Scalar(255), -1);
  }
};

void Copy(const cv::Mat& bgr, OwnedFrame& frame) {
  for (int y = 0; y < bgr.rows; ++y) memcpy(frame.row(y), bgr.ptr(y), static_cast<size_t>(3 * bgr.cols));
}

// Yields 255 in the eroded core, 128 in the band around the edge and 0 outside. The kernels are 2
// * r + 1 wide, so a radius of 3 means a 7 by 7 ellipse that reaches 3 pixels from its centre.
cv::Mat Trimap(const cv::Mat& ellipse, int inner, int outer) {
  cv::Mat in, out;
  cv::erode(ellipse, in, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * inner + 1, 2 * inner + 1)));
  cv::dilate(ellipse, out, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * outer + 1, 2 * outer + 1)));
  cv::Mat t(ellipse.size(), CV_8UC1, cv::Scalar(0));
  // The dilated area contains the core, so it is painted first; the other order would turn the
  // core into 128.
  t.setTo(128, out);
  t.setTo(255, in);
  return t;
}

void VideoBand(benchmark::State& state) {
  // The 360-pixel-wide working frame with one face band of width 3.
  Scene s("messi5.jpg", cv::Size(360, 225), cv::Point(200, 70), cv::Size(26, 34));
  OwnedFrame bgr(VMSK_BGR, 360, 225), yuyv(VMSK_YUYV, 360, 225);
  Copy(s.bgr, bgr);
  vfvideomskd_ImgTrans(bgr.get(), yuyv.get());
  OwnedImg labels(360, 225), band(360, 225), out(360, 225);
  vmsktest::ToOwned(s.ellipse, labels);
  vmsktest::ToOwned(Trimap(s.ellipse, 3, 3), band);
  FgBgHist model{32, 0, 0, nullptr, nullptr};
  // The model is learned once from the full ellipse, with values 255 and 0, and the loop then
  // reuses it.
  vfvideomskd_GetHistgram(nullptr, yuyv.get(), labels.get(), 255, 0, &model);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vfvideomskd_Grabcuts_video(nullptr, yuyv.get(), band.get(), &model, out.get()));
  }
  MMemFree(nullptr, model.plFgHist);
  MMemFree(nullptr, model.plBgHist);
}
BENCHMARK(VideoBand)->Unit(benchmark::kMicrosecond);

Scene Crop() {
  return Scene("astronaut.png", cv::Size(kCropW, kCropH), cv::Point(kCropW / 2, kCropH / 2), cv::Size(30, 40));
}

void StillCrop(benchmark::State& state) {
  const bool yuyv = state.range(0) != 0;
  Scene s = Crop();
  OwnedFrame bgr(VMSK_BGR, kCropW, kCropH), packed(VMSK_YUYV, kCropW, kCropH);
  Copy(s.bgr, bgr);
  vfvideomskd_ImgTrans(bgr.get(), packed.get());
  cv::Mat trimap = Trimap(s.ellipse, 12, 12);
  // This entry gets the undecided band as 100, whereas the grabCut benchmark picks it out as 128.
  trimap.setTo(100, trimap == 128);
  OwnedImg labels(kCropW, kCropH), out(kCropW, kCropH), prior(kCropW, kCropH), dist(kCropW, kCropH, 32);
  vmsktest::ToOwned(trimap, labels);
  // The comparison gives 255 for band and core alike, so the prior is the ellipse widened by about
  // 12 pixels.
  vmsktest::ToOwned(trimap > 0, prior);
  vfvideomskd_CalcSignedDistance(prior.get(), dist.get(), 255);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vfvideomskd_Grabcuts_Img(nullptr, yuyv ? packed.get() : bgr.get(), labels.get(), out.get(), dist.get()));
  }
  state.SetLabel(yuyv ? "YUYV 120x150" : "BGR 120x150");
}
BENCHMARK(StillCrop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void OpencvGrabcutCrop(benchmark::State& state) {
  Scene s = Crop();
  const cv::Mat trimap = Trimap(s.ellipse, 12, 12);
  for (auto _ : state) {
    // grabCut writes its result into the mask, so each pass needs a fresh one; building it is part
    // of the measured time.
    cv::Mat mask(trimap.size(), CV_8UC1, cv::Scalar(cv::GC_BGD)), bgd, fgd;
    mask.setTo(cv::GC_PR_FGD, trimap == 128);
    mask.setTo(cv::GC_FGD, trimap == 255);
    cv::grabCut(s.bgr, mask, cv::Rect(), bgd, fgd, 5, cv::GC_INIT_WITH_MASK);
    benchmark::DoNotOptimize(mask.data);
  }
  state.SetLabel("cv::grabCut, 5 iterations, 120x150");
}
BENCHMARK(OpencvGrabcutCrop)->Unit(benchmark::kMicrosecond);

cv::Mat WorkingMask() {
  cv::Mat m = vmsktest::PhotoMask("coffee.png", cv::Size(360, 202));
  // cv::Mat takes rows before columns and cv::Size width before height, so both forms are 360 wide
  // and 202 high.
  return m.empty() ? cv::Mat(202, 360, CV_8UC1, cv::Scalar(255)) : m;
}

void Labelling(benchmark::State& state) {
  const cv::Mat m = WorkingMask();
  OwnedImg src(360, 202, 32), labels(360, 202, 32);
  for (int y = 0; y < 202; ++y) {
    for (int x = 0; x < 360; ++x) src.at32(x, y) = m.at<uint8_t>(y, x);
  }
  for (auto _ : state) {
    LabelRegion* r = nullptr;
    benchmark::DoNotOptimize(vfvideomskd_Connectivity_labeling2(nullptr, src.get(), 0, labels.get(), &r));
    // The regions are freed inside the loop so that passes do not pile up memory, which puts the
    // release in the measured time.
    MMemFree(nullptr, r);
  }
}
BENCHMARK(Labelling)->Unit(benchmark::kMicrosecond);

void SignedDistance(benchmark::State& state) {
  const cv::Mat m = WorkingMask();
  OwnedImg mask(360, 202), dist(360, 202, 32);
  vmsktest::ToOwned(m, mask);
  for (auto _ : state) benchmark::DoNotOptimize(vfvideomskd_CalcSignedDistance(mask.get(), dist.get(), 255));
}
BENCHMARK(SignedDistance)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
