/*
 * Times a single 1920 x 1080 conversion per iteration, with argument 0 for BGR to YUV420LP and 1
 * for the way back.
 */
#include <benchmark/benchmark.h>

#include "vfm_format.h"
#include "vfm_image.h"

namespace {

// Full-HD BGR to YUV420LP and back.
void BM_FmtTransBgrYuv420lp(benchmark::State& state) {
  InteriorImg bgr{}, lp{};
  vfmImgCreate(nullptr, &bgr, VFM_IMG_BGR, 1920, 1080);
  vfmImgCreate(nullptr, &lp, VFM_IMG_YUV420LP, 1920, 1080);
  vfmImgSet(&bgr, 0x5A);
  const bool toYuv = state.range(0) == 0;
  // Decoding needs real YUV input, so it is prepared once outside the timed loop.
  if (!toYuv) vfmImgFmtTrans(&bgr, &lp);
  for (auto _ : state) {
    if (toYuv) {
      vfmImgFmtTrans(&bgr, &lp);
    } else {
      vfmImgFmtTrans(&lp, &bgr);
    }
    benchmark::ClobberMemory();
  }
  vfmImgRelease(nullptr, &bgr);
  vfmImgRelease(nullptr, &lp);
}
BENCHMARK(BM_FmtTransBgrYuv420lp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
