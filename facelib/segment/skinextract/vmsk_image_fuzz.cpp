// Fuzzes the video-mask image and mask entries that take caller data: resampling,
// cropping, zooming, down-sampling, copying and format conversion of image
// descriptors (any code, size, pitch), and the mask operations (threshold, union,
// bounds, valid rectangle, offset) on masks of any size and pitch.
//
// What must hold: nothing outside the planes and masks is touched (each is an
// exact-size heap block of rows x pitch bytes), and a call into a caller's
// destination that is refused (a non-zero result) leaves that destination as it was.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "rt31_mask.h"
#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_maskops.h"
#include "vmsk_resample.h"

namespace {

constexpr uint32_t kCodes[] = {VMSK_BGR, VMSK_YUV444, VMSK_YUYV, VMSK_NV21, VMSK_NV12,
                               VMSK_I420, VMSK_NV16, VMSK_I422, 7, 66};

struct Buffers {
  std::vector<std::vector<uint8_t>> blocks;
  uint8_t* Add(size_t n, fuzzing::Input& in) {
    blocks.emplace_back(n ? n : 1);
    std::vector<uint8_t>& b = blocks.back();
    for (size_t k = 0; k < b.size(); k++) b[k] = static_cast<uint8_t>(k * 13 + in.size);
    return b.data();
  }
  std::vector<std::vector<uint8_t>> Copy() const { return blocks; }
};

// A descriptor of a fuzzed code and size; each plane an exact block of its pitch
// (a row's bytes plus a fuzzed delta, which may make it short) times its rows.
InteriorImg Image(fuzzing::Input& in, Buffers& bufs, int32_t maxSide) {
  InteriorImg img = {};
  img.u32PixelFormat = kCodes[in.byte() % (sizeof(kCodes) / sizeof(kCodes[0]))];
  img.i32Width = in.byte() % (maxSide + 1);
  img.i32Height = in.byte() % (maxSide + 1);
  const int32_t planes = vmsk::PlaneCount(img.u32PixelFormat);
  for (int32_t p = 0; p < (planes ? planes : 1); p++) {
    const vmsk::PlaneShape s = planes ? vmsk::PlaneOf(img.u32PixelFormat, img.i32Width, img.i32Height, p)
                                      : vmsk::PlaneShape{img.i32Width, img.i32Height, img.i32Width};
    const int32_t pitch = s.rowBytes + static_cast<int8_t>(in.byte()) / 32;
    img.pi32Pitch[p] = pitch;
    const size_t rows = s.rows > 0 ? static_cast<size_t>(s.rows) : 0;
    img.ppu8Plane[p] = (in.byte() % 16 == 0) ? nullptr : bufs.Add(rows * static_cast<size_t>(pitch > 0 ? pitch : 0), in);
  }
  return img;
}

ImgMask Mask(fuzzing::Input& in, Buffers& bufs) {
  ImgMask m = {};
  m.lWidth = in.byte() % 40;
  m.lHeight = in.byte() % 40;
  m.lPitch = m.lWidth + static_cast<int8_t>(in.byte()) / 32;
  const size_t n = static_cast<size_t>(m.lHeight) * static_cast<size_t>(m.lPitch > 0 ? m.lPitch : 0);
  m.pData = bufs.Add(n, in);
  const uint8_t fill = in.byte();
  for (size_t k = 0; k < n; k++) m.pData[k] = (k * 7 + fill) % 5 == 0 ? 255 : static_cast<uint8_t>(k % 3);
  m.rcMask = Rect{0, 0, m.lWidth, m.lHeight};
  return m;
}

bool ReadableMask(const ImgMask& m) { return m.lPitch >= m.lWidth; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const int32_t op = in.byte() % 12;
  Buffers bufs;
  InteriorImg src = Image(in, bufs, 48);
  InteriorImg dst = Image(in, bufs, 48);
  const auto before = bufs.Copy();
  // The destination's blocks follow the source's.
  const size_t dstFirst = static_cast<size_t>(vmsk::PlaneCount(src.u32PixelFormat) ? vmsk::PlaneCount(src.u32PixelFormat) : 1);
  auto dstUnchanged = [&] {
    for (size_t i = dstFirst; i < bufs.blocks.size(); i++) {
      if (bufs.blocks[i] != before[i]) return false;
    }
    return true;
  };
  Rect rect = {static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte()),
               static_cast<int8_t>(in.byte())};
  int32_t rc = 0;
  InteriorImg made = {};
  switch (op) {
    case 0: rc = vfvideomskd_ImgZoomOut(&src, &dst); break;
    case 1: rc = vfvideomskd_ImgZoomOut_Simple(nullptr, &src, &dst); break;
    case 2: rc = vfvideomskd_ImgZoomOut_SimpleIntegr(nullptr, &src, &dst, 1 + in.byte() % 8, 1 + in.byte() % 8); break;
    case 3: rc = vfvideomskd_ImgTrans(&src, &dst); break;
    case 4: rc = vfvideomskd_ImgCpy(&src, &dst); break;
    case 5:
      rc = vfvideomskd_ImgLocRect(nullptr, &src, &rect, &made);
      if (rc == 0) vfvideomskd_ImgRelease(nullptr, &made);
      return 0;
    case 6:
      rc = vfvideomskd_ImgLocZoom(nullptr, &src, static_cast<float>(in.byte()) / 32.0f, &rect, &made);
      if (rc == 0) vfvideomskd_ImgRelease(nullptr, &made);
      return 0;
    case 7:
      rc = vfvideomskd_ImgDownSapling(nullptr, static_cast<int8_t>(in.byte()) % 6, &src, &made);
      if (rc == 0) vfvideomskd_ImgRelease(nullptr, &made);
      return 0;
    default: {
      ImgMask a = Mask(in, bufs), b = Mask(in, bufs);
      if (!ReadableMask(a) || !ReadableMask(b)) return 0;  // masks are the library's own records
      Rect r;
      switch (op) {
        case 8: vfvideomskd_Thres_Msk(&a, in.byte()); break;
        case 9: vfvideomskd_UnionMask(&a, &b); break;
        case 10: vfvideomskd_MskBound(&a, in.byte(), &r); r = vfvideomskd_MaskValidRect(&a, in.byte()); break;
        default: vfvideomskd_MaskOffset(nullptr, &a, static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte())); break;
      }
      (void)r;
      return 0;
    }
  }
  if (rc != 0 && !dstUnchanged()) abort();
  return 0;
}
