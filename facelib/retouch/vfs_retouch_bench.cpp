// Retouch engine figures on a 1080p frame with one synthetic face, through the
// shared library: the skin-mask build, the capture skin soften, the complexion
// pass (foundation) and the skin mend, single caller thread (the passes use the
// engine's pool); the soften also on an 8-megapixel capture; the per-face
// capture effects (teeth, eyes, shine, under-eye bags, deblemish) on a 1080p face about 450 pixels wide.
//
// Budgets on one core: mask 0.5 ms, complexion plus mend 1 ms, teeth 1 ms, eyes 1.5 ms,
// under-eye 2 ms, shine 2 ms, deblemish 5 ms. Measured here (pinned to one core, fastest of
// several repetitions; README.md has the table and the reasons for the misses): mask 4.1 - 4.9
// ms (mostly the segmentation library), complexion plus mend 27 - 29 ms before the row-wise
// mask sampling and the NEON mend, 6.8 - 7.3 ms after; teeth 1.0 - 1.3 ms, eyes 0.5 - 0.8 ms,
// under-eye 0.46 ms, shine 6.6 - 7.5 ms (up to 9.5 ms at the start), deblemish 3.8 - 4.8 ms.
#include <benchmark/benchmark.h>

#include "vfs_antishine.h"
#include "vfs_deblemish.h"
#include "vfs_depouch.h"
#include "vfs_eyes.h"
#include "vfs_teeth.h"
#include "vfs_test_support.h"

namespace {

struct Scene {
  vfstest::Face face;
  VfsEngine* e = nullptr;
  explicit Scene(uint32_t format, int32_t w = 1920, int32_t h = 1080, float size = 600)
      : face(w, h, format, size) {
    LIB(VFS_Init)(nullptr, 0x100000, &e);
    LIB(VFS_ResetFacesInImage)(e, &face.frame.img, &face.info);
  }
  ~Scene() { LIB(VFS_UnInit)(e); }
};

void BM_SkinMaskDetect(benchmark::State& state) {
  Scene s(synthface::kNv21);
  for (auto _ : state) {
    LIB(VFS_ResetFacesInImage)(s.e, &s.face.frame.img, &s.face.info);
    benchmark::DoNotOptimize(LIB(VFS_SkinMaskDetect)(s.e, 0, nullptr, nullptr));
  }
}
BENCHMARK(BM_SkinMaskDetect)->Unit(benchmark::kMillisecond);

void BM_SkinMaskDetectCached(benchmark::State& state) {
  Scene s(synthface::kNv21);
  LIB(VFS_SkinMaskDetect)(s.e, 0, nullptr, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(LIB(VFS_SkinMaskDetect)(s.e, 0, nullptr, nullptr));
}
BENCHMARK(BM_SkinMaskDetectCached)->Unit(benchmark::kMicrosecond);

// Foundation (level 50) and mend (level 50) on YUYV, the layout their kernels change.
void BM_ComplexionAndMend(benchmark::State& state) {
  Scene s(synthface::kYuyv);
  LIB(VFS_SkinMaskDetect)(s.e, 0, nullptr, nullptr);
  LIB(VFS_EnableMultiThread)(s.e, 1);
  LIB(VFS_SetSkinComplexionLevel)(s.e, 0, 50);
  LIB(VFS_SetSkinMendLevel)(s.e, state.range(0) ? 50 : 0);
  VFS_OFFSCREEN* img = &s.face.frame.img;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LIB(VFS_SkinComplexion)(s.e, img, img, 0));
    if (state.range(0)) benchmark::DoNotOptimize(LIB(VFS_SkinMend)(s.e, img, img, 0));
  }
}
BENCHMARK(BM_ComplexionAndMend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Soften level 50 in place; argument 0: line by line on the caller, 1: the pool's bands.
// Each call softens the previous result (the mask is cached).
void BM_SkinSoften1080p(benchmark::State& state) {
  Scene s(synthface::kNv21);
  LIB(VFS_SkinMaskDetect)(s.e, 0, nullptr, nullptr);
  LIB(VFS_EnableMultiThread)(s.e, static_cast<int32_t>(state.range(0)));
  LIB(VFS_SetSoftenLevel)(s.e, 50);
  VFS_OFFSCREEN* img = &s.face.frame.img;
  for (auto _ : state) {
    if (LIB(VFS_SkinSoften)(s.e, img, img, 0) != 0) state.SkipWithError("soften failed");
  }
}
BENCHMARK(BM_SkinSoften1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SkinSoftenCapture(benchmark::State& state) {
  Scene s(synthface::kNv21, 3264, 2448, 1400);
  LIB(VFS_SkinMaskDetect)(s.e, 0, nullptr, nullptr);
  LIB(VFS_EnableMultiThread)(s.e, 1);
  LIB(VFS_SetSoftenLevel)(s.e, 50);
  VFS_OFFSCREEN* img = &s.face.frame.img;
  for (auto _ : state) {
    if (LIB(VFS_SkinSoften)(s.e, img, img, 0) != 0) state.SkipWithError("soften failed");
  }
}
BENCHMARK(BM_SkinSoftenCapture)->Unit(benchmark::kMillisecond);

// Each effect on a fresh copy of the frame per call (the copy is outside the timing).
template <typename Effect>
void RunEffect(benchmark::State& state, Effect effect) {
  vfstest::OpenMouth m(1920, 1080, 600);
  vfstest::Face& f = m.face;
  VfsEngine* e = nullptr;
  LIB(VFS_Init)(nullptr, 0x100000, &e);
  LIB(VFS_ResetFacesInImage)(e, &f.frame.img, &f.info);
  LIB(VFS_SkinMaskDetect)(e, 0, nullptr, nullptr);
  const vfstest::Frame clean = f.frame;
  for (auto _ : state) {
    state.PauseTiming();
    vfstest::Frame fr = clean;
    state.ResumeTiming();
    if (effect(e, &fr.img) != 0) state.SkipWithError("effect failed");
  }
  LIB(VFS_UnInit)(e);
}

void BM_TeethWhitening(benchmark::State& state) {
  RunEffect(state, [](VfsEngine* e, VFS_OFFSCREEN* img) {
    LIB(VFS_SetTeethWhiteningLevel)(e, 60);
    return LIB(VFS_Teeth_Whitening)(e, img, img, 0);
  });
}
BENCHMARK(BM_TeethWhitening)->Unit(benchmark::kMillisecond);

void BM_EyeBrightening(benchmark::State& state) {
  RunEffect(state, [](VfsEngine* e, VFS_OFFSCREEN* img) {
    LIB(VFS_SetEyeBrightLevel)(e, 60);
    return LIB(VFS_Eye_Brightening)(e, img, img, 0);
  });
}
BENCHMARK(BM_EyeBrightening)->Unit(benchmark::kMillisecond);

void BM_ShineRemoval(benchmark::State& state) {
  RunEffect(state, [](VfsEngine* e, VFS_OFFSCREEN* img) {
    LIB(VFS_SetAntishineLevel)(e, 60);
    return LIB(VFS_Antishine)(e, img, img, 0);
  });
}
BENCHMARK(BM_ShineRemoval)->Unit(benchmark::kMillisecond);

void BM_UnderEye(benchmark::State& state) {
  RunEffect(state, [](VfsEngine* e, VFS_OFFSCREEN* img) {
    LIB(VFS_SetDepouchLevel)(e, 75);
    return LIB(VFS_DePouch)(e, img, img, 0, 0);
  });
}
BENCHMARK(BM_UnderEye)->Unit(benchmark::kMillisecond);

void BM_Deblemish(benchmark::State& state) {
  RunEffect(state, [](VfsEngine* e, VFS_OFFSCREEN* img) { return LIB(VFS_Deblemish)(e, img, img, 0, 0); });
}
BENCHMARK(BM_Deblemish)->Unit(benchmark::kMillisecond);

}  // namespace
