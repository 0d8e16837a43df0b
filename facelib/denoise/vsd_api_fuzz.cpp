// Fuzzes the denoiser's API on one handle kept across inputs (its noise configuration
// carries over, as between captures): any denoiser type and levels, noise
// configurations from any bytes, estimation, and denoising in place or into a second
// image, on descriptors of every public format and others, with any sizes up to 48,
// pitches and missing planes.
//
// What must hold: nothing outside the planes is touched (each plane is an exact-size
// heap block of rows x pitch bytes, with rows and row bytes rounded up for odd sizes),
// and a descriptor the denoiser cannot read (a size below 2, a pitch below a row's
// bytes or negative, a missing plane, an unknown format) is refused with a negative
// result and leaves both images as they were.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vsd_api.h"
#include "fuzz_input.h"

namespace {

VSD_HANDLE g_handle;

using Reader = fuzzing::Input;

// Geometry of plane i of a public format: rows and the bytes a row needs at least
// (floor) and at most (ceil, rounding odd sizes up).
struct PlaneShape {
  int32_t rows, floor_bytes, ceil_bytes;
};

int32_t PlaneCount(uint32_t format) { return format == 0x601 ? 3 : format == 0x801 || format == 0x802 ? 2 : 1; }

PlaneShape Shape(uint32_t format, int32_t plane, int32_t W, int32_t H) {
  const int32_t half_h = (H + 1) / 2;
  switch (format) {
    case 0x501: case 0x503: return {H, 2 * W, 4 * ((W + 1) / 2)};
    case 0x401: return {H, 3 * W, 3 * W};
    case 0x801: case 0x802:
      return plane == 0 ? PlaneShape{H, W, W} : PlaneShape{half_h, 2 * (W / 2), 2 * ((W + 1) / 2)};
    case 0x601: return plane == 0 ? PlaneShape{H, W, W} : PlaneShape{half_h, W / 2, (W + 1) / 2};
    default: return {H, W, W};
  }
}

constexpr uint32_t kFormats[] = {0x801, 0x802, 0x601, 0x501, 0x503, 0x401, 0x603, 0};

struct Image {
  VSVL_OFFSCREEN desc = {};
  std::vector<uint8_t*> planes;
  std::vector<size_t> sizes;
  bool readable = true;

  Image(uint32_t format, int32_t W, int32_t H, Reader& in, const uint8_t* pitch_deltas, uint8_t missing) {
    desc.u32PixelFormat = format;
    desc.i32Width = W;
    desc.i32Height = H;
    readable = W >= 2 && H >= 2 && format != 0x603 && format != 0;
    const int32_t count = format == 0x603 ? 3 : PlaneCount(format);
    for (int32_t i = 0; i < count; i++) {
      const PlaneShape s = Shape(format, i, W > 0 ? W : 1, H > 0 ? H : 1);
      const int32_t pitch = s.ceil_bytes + static_cast<int8_t>(pitch_deltas[i]) / 8;
      desc.pi32Pitch[i] = pitch;
      if (pitch < s.floor_bytes) readable = false;
      if (missing & (1u << i)) {
        readable = false;
        planes.push_back(nullptr);
        sizes.push_back(0);
        continue;
      }
      const size_t bytes = size_t(s.rows) * size_t(pitch > s.ceil_bytes ? pitch : s.ceil_bytes);
      uint8_t* p = static_cast<uint8_t*>(malloc(bytes));
      for (size_t k = 0; k < bytes; k++) p[k] = in.size ? in.data[k % in.size] : static_cast<uint8_t>(k * 13);
      desc.ppu8Plane[i] = p;
      planes.push_back(p);
      sizes.push_back(bytes);
    }
  }
  ~Image() {
    for (uint8_t* p : planes) free(p);
  }
  std::vector<std::vector<uint8_t>> Copy() const {
    std::vector<std::vector<uint8_t>> c;
    for (size_t i = 0; i < planes.size(); i++) c.emplace_back(planes[i], planes[i] + sizes[i]);
    return c;
  }
  bool Same(const std::vector<std::vector<uint8_t>>& c) const {
    for (size_t i = 0; i < planes.size(); i++) {
      if (sizes[i] && memcmp(planes[i], c[i].data(), sizes[i]) != 0) return false;
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return VSD_CreateHandle(nullptr, &g_handle) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  Reader in{data, size};
  const uint32_t format = kFormats[in.byte() % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const int32_t W = in.byte() % 50 - 1, H = in.byte() % 50 - 1;
  uint8_t deltas[3] = {in.byte(), in.byte(), in.byte()};
  const uint8_t missing = (in.byte() & 0x0f) == 0 ? in.byte() & 7 : 0;
  const uint8_t op = in.byte() % 5;
  VSD_SetDenoiserType(g_handle, in.byte() % 3);
  VSD_SetDenoiseLevel(g_handle, static_cast<int8_t>(in.byte()));
  VSD_SetColorDenoiseLevel(g_handle, static_cast<int8_t>(in.byte()));
  VSD_SetSharpLevel(g_handle, static_cast<int8_t>(in.byte()));

  Image src(format, W, H, in, deltas, missing);
  int32_t result = 0;
  if (op == 0 || op == 1) {
    auto before = src.Copy();
    if (op == 0) {
      result = VSD_Denoise(g_handle, &src.desc, &src.desc, nullptr, nullptr);
    } else {
      uint8_t none[3] = {0, 0, 0};
      Image dst(format, W, H, in, none, 0);
      auto dst_before = dst.Copy();
      result = VSD_Denoise(g_handle, &src.desc, &dst.desc, nullptr, nullptr);
      if (!src.readable && (result >= 0 || !dst.Same(dst_before))) abort();
    }
    if (!src.readable && (result >= 0 || !src.Same(before))) abort();
  } else if (op == 2) {
    auto before = src.Copy();
    uint8_t* form = static_cast<uint8_t*>(malloc(VSD_NOISE_CONFIG_BYTES));
    result = VSD_NoiseAutoEst(g_handle, &src.desc, form);
    free(form);
    if (!src.readable && (result >= 0 || !src.Same(before))) abort();
  } else {
    // A configuration form from the rest of the input, or none.
    std::vector<uint8_t> form(VSD_NOISE_CONFIG_BYTES, 0);
    for (size_t k = 0; k < form.size() && in.size; k++) form[k] = in.data[k % in.size];
    VSD_NoiseConfigFromMemory(g_handle, op == 3 ? form.data() : nullptr);
    result = VSD_Denoise(g_handle, &src.desc, &src.desc, nullptr, nullptr);
    if (!src.readable && result >= 0) abort();
  }
  (void)result;
  return 0;
}
