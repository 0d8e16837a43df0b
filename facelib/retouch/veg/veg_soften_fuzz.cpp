// Fuzzes the preview soften engine on one engine kept across inputs (its
// configuration and mask sequence carry over, as between preview frames): frames of
// the four accepted formats and others with any size up to 96 x 96, pitches and
// missing planes, in place or into a second frame, with no mask or a caller mask of
// any scale and size, and any levels and flags.
//
// What must hold: nothing outside the planes is touched (each plane an exact-size heap
// block), and a call refused with -1 leaves both frames as they were.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "veg_engine.h"

namespace {

VegEngine* g_engine = VEG_SkinSoften_Init(nullptr);

struct Frame {
  VSVL_OFFSCREEN d{};
  std::vector<std::vector<uint8_t>*> planes;
  ~Frame() {
    for (auto* p : planes) delete p;
  }
};

void Build(fuzzing::Input& in, uint32_t fmt, int32_t w, int32_t h, Frame* f) {
  f->d.u32PixelFormat = fmt, f->d.i32Width = w, f->d.i32Height = h;
  const int32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
  int32_t rows[3] = {h, 0, 0}, bytes[3] = {w, 0, 0};
  if (fmt == 0x501) bytes[0] = 4 * hw;
  if (fmt == 0x801 || fmt == 0x802) rows[1] = hh, bytes[1] = 2 * hw;
  if (fmt == 0x601) rows[1] = rows[2] = hh, bytes[1] = bytes[2] = hw;
  for (int p = 0; p < 3 && rows[p] > 0; ++p) {
    const int32_t pitch = bytes[p] + static_cast<int8_t>(in.byte()) % 4;
    if ((in.byte() & 31) == 0 || pitch < 1) continue;  // a missing plane
    auto* v = new std::vector<uint8_t>(static_cast<size_t>(pitch) * rows[p]);
    for (auto& b : *v) b = in.byte();
    f->planes.push_back(v);
    f->d.ppu8Plane[p] = v->data(), f->d.pi32Pitch[p] = pitch;
  }
}

std::vector<std::vector<uint8_t>> Bytes(const Frame& f) {
  std::vector<std::vector<uint8_t>> out;
  for (auto* p : f.planes) out.push_back(*p);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_engine) abort();
  fuzzing::Input in{data, size};
  static const uint32_t kFormats[] = {0x501, 0x601, 0x801, 0x802, 0x502, 0};
  const uint32_t fmt = kFormats[in.byte() % 6];
  const int32_t w = 1 + in.byte() % 96, h = 1 + in.byte() % 96;
  Frame src, dst;
  Build(in, fmt, w, h, &src);
  const uint8_t how = in.byte();
  if (how & 1) Build(in, how & 2 ? fmt : 0x601, how & 4 ? w : w + 2, h, &dst);
  std::vector<uint8_t> maskBytes;
  VegMask mask{};
  if (how & 8) {
    static const int32_t kScales[] = {0, 1, 2, 4, 8, 16, 6};
    mask.lScale = kScales[in.byte() % 7];
    mask.lWidth = in.byte() % 32, mask.lHeight = in.byte() % 32, mask.lPitch = mask.lWidth + in.byte() % 3;
    maskBytes.resize(static_cast<size_t>(mask.lPitch) * mask.lHeight + 1);
    for (auto& b : maskBytes) b = in.byte();
    mask.pData = (in.byte() & 3) ? maskBytes.data() : nullptr;
  }
  VegParams p{in.byte() % 160, static_cast<int8_t>(in.byte()), in.byte() % 160, in.byte() % 3, in.byte() % 3,
              in.byte() % 3};
  const auto srcBefore = Bytes(src), dstBefore = Bytes(dst);
  const int32_t r = VEG_SkinSoften(g_engine, &src.d, (how & 1) ? &dst.d : nullptr, (how & 8) ? &mask : nullptr, &p);
  if (r == -1 && (Bytes(src) != srcBefore || Bytes(dst) != dstBefore)) abort();
  return 0;
}
