// Speed of the face mask of a 1080p NV21 frame with one painted face: seed mode
// (factor 8), the skin extractor per face, and video extraction per frame over
// a moving face.
#include <benchmark/benchmark.h>

#include <vector>

#include "fmask_facemask.h"
#include "vmsk_engine.h"
#include "vmsk_image.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"
#include "vmsk_videoextract.h"

using vmsktest::OwnedFrame;

namespace {

constexpr int kW = 1920, kH = 1080;

// A painted face as an NV21 frame, and its imaging-base record.
struct Frame {
  InteriorImg nv21{};
  RT31_OFFSCREEN img{};
  explicit Frame(int cx) {
    OwnedFrame bgr(VMSK_BGR, kW, kH);
    vmsktest::PaintFaceBgr(bgr, cx, 540, 150, 200, 24, 4, 7);
    OwnedFrame yuyv(VMSK_YUYV, kW, kH);
    vfvideomskd_ImgTrans(bgr.get(), yuyv.get());
    vfvideomskd_ImgCreate(nullptr, &nv21, VMSK_NV21, kW, kH);
    // NV21 from the packed frame: every luma byte, the chroma of the even rows.
    for (int y = 0; y < kH; ++y) {
      const uint8_t* s = yuyv.row(y);
      uint8_t* l = nv21.ppu8Plane[0] + y * nv21.pi32Pitch[0];
      uint8_t* c = nv21.ppu8Plane[1] + (y / 2) * nv21.pi32Pitch[1];
      for (int x = 0; x < kW; x += 2, s += 4) {
        l[x] = s[0];
        l[x + 1] = s[2];
        if (y % 2 == 0) c[x] = s[3], c[x + 1] = s[1];
      }
    }
    img.lWidth = kW;
    img.lHeight = kH;
    img.u32Format = RT31_FMT_YUV420VU;
    img.ppu8Plane[0] = nv21.ppu8Plane[0];
    img.ppu8Plane[1] = nv21.ppu8Plane[1];
    img.pi32Pitch[0] = nv21.pi32Pitch[0];
    img.pi32Pitch[1] = nv21.pi32Pitch[1];
  }
  ~Frame() { vfvideomskd_ImgRelease(nullptr, &nv21); }
};

// Seed mode (flags 0) or the still extractor (flags 0x100000), factor 8.
void BM_FaceMask(benchmark::State& state, uint32_t flags) {
  Frame f(960);
  const Rect face{840, 380, 1080, 660};
  std::vector<uint8_t> buf((kW / 8) * (kH / 8));
  ImgMask mask{buf.data(), kW / 8, kW / 8, kH / 8, {0, 0, 0, 0}};
  int32_t rc = 0;
  for (auto _ : state) {
    rc = RT31FaceMaskFromFaceRectEx(nullptr, nullptr, &f.img, &face, 1, nullptr, nullptr, 8, 8, &mask, nullptr, flags);
    benchmark::DoNotOptimize(rc);
  }
  state.counters["result"] = rc;
}
BENCHMARK_CAPTURE(BM_FaceMask, SeedMode, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaceMask, ExtractorStill, uint32_t{RT31_FACEMASK_EXTRACTOR})->Unit(benchmark::kMicrosecond);

void BM_VideoPerFrame(benchmark::State& state) {
  std::vector<Frame*> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(new Frame(900 + 12 * i));
  void* vse = nullptr;
  VSE_Create(nullptr, &vse);
  ImgMask mask{};
  int i = 0;
  int32_t rc = 0;
  for (auto _ : state) {
    const int k = i++ % 8;
    Rect face{780 + 12 * k, 380, 1020 + 12 * k, 660};
    int32_t angle = 0;
    FaceInfo info{&face, &angle, nullptr, 1};
    rc = VSE_Video_SkinExtract(vse, &frames[k]->nv21, &info, &mask);
    benchmark::DoNotOptimize(rc);
  }
  state.counters["result"] = rc;
  VSE_Release(vse);
  for (Frame* f : frames) delete f;
}
BENCHMARK(BM_VideoPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
