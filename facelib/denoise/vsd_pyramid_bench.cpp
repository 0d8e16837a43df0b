// Load, 4-level analysis and synthesis, and store of one 1632 x 1224 NV21
// block (the block of a 3264 x 2448 capture split four ways), in megapixels per
// second, with the portable kernel forms (argument 0) and the tuned ones (1).
#include <benchmark/benchmark.h>

#include <vector>

#include "rt31_tuned_test_support.h"
#include "vsd_pyramid.h"

namespace {

// Each iteration also times pyramid setup and release, while the source planes are built once,
// outside the loop.
void BM_Nv21BlockPyramidRoundTrip(benchmark::State& state) {
  KernelForm form(state.range(0) == 0);
  state.SetLabel(state.range(0) == 0 ? "portable" : "tuned");
  const int32_t W = 3264, H = 2448, bw = 1632, bh = 1224, levels = 4;
  std::vector<uint8_t> luma(static_cast<size_t>(W) * H), chroma(static_cast<size_t>(W) * H / 2);
  // Samples stay within 64..191, so a sample minus its prediction lies within -127..127 and fits
  // the signed 8-bit band, which keeps the round trip exact. Pixel 18 gives 64 + 126 = 190, pixel
  // 19 wraps to 64 + 133 % 128 = 69.
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(64 + (i * 7 + i / W) % 128);
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(96 + i % 64);
  vsdImg img = {};
  img.lWidth = W;
  img.lHeight = H;
  img.u32Format = 0x52800013;
  img.pPlane[0] = luma.data();
  img.pPlane[1] = chroma.data();
  img.lPitch[0] = img.lPitch[1] = W;
  // 8 << 3 = 64 border samples, halved per level to 64, 32, 16, 8, so the coarsest level still has
  // the minimum of 8 in m.
  const int32_t E = 8 << (levels - 1);
  const Rect edges = {E, E, E, E}, m = {8, 8, 8, 8};
  const vsdSize size = {bw, bh};
  for (auto _ : state) {
    vsdIPB ipb = {};
    // The last argument, 1, keeps the bands inside the low-pass buffers: analysis overwrites the
    // finer levels and synthesis rebuilds them there.
    vsdIPB_Init_Ex(nullptr, &ipb, img.u32Format & ~0xF000u, W, H, &size, &edges, &m, levels, levels, 1);
    // Centred block: 816 columns and 612 rows remain on each side, so the 64-sample borders lie
    // wholly inside the image.
    vsdIPB_SetPosEx(&ipb, 816, 612, bw, bh, W, H);
    vsdIPB_UpdateBlock(&ipb, &img, 1);
    vsdIPB_Analysis(nullptr, &ipb);
    for (int32_t c = 0; c < ipb.lChannels; ++c) vsdPB_Synthesis(nullptr, &ipb.pb[c]);
    // Stores over the source image; as the round trip is exact, the next iteration loads the same
    // bytes.
    vsdIPB_UpdateBlock(&ipb, &img, 0);
    vsdIPB_Release(nullptr, &ipb);
    benchmark::ClobberMemory();
  }
  // Counts luma pixels only, about 2.0 MP an iteration.
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(bw) * bh * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Nv21BlockPyramidRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The rounding 2x expansion of an 816 x 612 level into 1632 x 1224.
void BM_ExpandBlock(benchmark::State& state) {
  KernelForm form(state.range(0) == 0);
  state.SetLabel(state.range(0) == 0 ? "portable" : "tuned");
  const int32_t cw = 816, ch = 612, fw = 2 * cw, fh = 2 * ch;
  std::vector<uint8_t> coarse(static_cast<size_t>(cw) * ch), fine(static_cast<size_t>(fw) * fh);
  for (size_t i = 0; i < coarse.size(); ++i) coarse[i] = static_cast<uint8_t>(64 + (i * 7 + i / cw) % 128);
  for (auto _ : state) {
    // The last fine column, 1631, and row, 1223, have no coarse neighbour beyond them (1631 >> 1 =
    // 815 = cw - 1), so the edge rules are timed too.
    vsdExpandBlock_U8_Arm(fine.data(), fw, 0, fw, 0, fh, coarse.data(), cw, cw, ch);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ExpandBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
