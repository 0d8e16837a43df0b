// Grey face crops: the face rectangle extended by a fifth towards the chin, turned
// upright by the orientation, reduced to 400 pixels on its longer side when large,
// and converted to 8-bit luma from every supported layout.
#include <string.h>

#include "rt31_kernel_mode.h"
#include "vmfb_blocks.h"
#include "vmfb_crop_gray_neon.h"
#include "vmfb_locate.h"

namespace {

enum class Turn { k0, k90, k180, k270 };

// Luma of source pixel (c, row) of a layout, reading plane 0 only.
struct LumaReader {
  const uint8_t* base;
  int32_t step, width, format;
  int32_t tile_cols;  // full 16-column tiles of a tiled row

  int32_t operator()(int32_t c, int32_t row) const {
    const uint8_t* r = base + int64_t(row) * step;
    switch (format) {
      case 0x101: {
        const uint32_t p = r[2 * c] | (r[2 * c + 1] << 8);
        return int32_t((732 * ((p >> 3) & 0xFC) + 74 * ((p >> 8) & 0xF8) + 1744 * (p & 0x1F) + 512) >> 10);
      }
      case 0x105: {
        const uint32_t p = r[2 * c] | (r[2 * c + 1] << 8);
        return int32_t((732 * ((p >> 3) & 0xFC) + 218 * ((p >> 8) & 0xF8) + 592 * (p & 0x1F) + 512) >> 10);
      }
      case 0x201: return (74 * r[3 * c] + 732 * r[3 * c + 1] + 218 * r[3 * c + 2] + 512) >> 10;
      case 0x204: return (218 * r[3 * c] + 732 * r[3 * c + 1] + 74 * r[3 * c + 2] + 512) >> 10;
      case 0x501: case 0x502: return r[2 * c];
      case 0x503: case 0x504: return r[2 * c + 1];
      case 0x505: case 0x506: {
        // The pixels of a pair are stored the other way round; a lone last pixel has no partner.
        const int32_t m = (c ^ 1) < width ? (c ^ 1) : c;
        return r[2 * m];
      }
      case 0x601: case 0x602: case 0x603: case 0x701: case 0x801: case 0x802: case 0x803:
        return r[c];
      case 0xC01: {
        // Columns past the last full tile read that tile's last column: their tile
        // address would fall into the next tile row.
        if (c >= 16 * tile_cols) c = 16 * tile_cols - 1;
        return base[int64_t(row & 15) * 16 + (c & 15) + int64_t(c >> 4) * 512 +
                    int64_t(row >> 4) * tile_cols * 512];
      }
      default: return 0;
    }
  }
};

bool Readable(int32_t f) {
  switch (f) {
    case 0x101: case 0x105: case 0x201: case 0x204: case 0x501: case 0x502: case 0x503:
    case 0x504: case 0x505: case 0x506: case 0x601: case 0x602: case 0x603: case 0x701:
    case 0x801: case 0x802: case 0x803: return true;
    case 0xC01: return true;
    default: return false;
  }
}

VfImage* Crop(Turn turn, MMemMgr hMem, const VfImage* src, const int32_t* rect, int32_t format,
              int32_t* out1, float* out2) {
  if (!src || !rect) return nullptr;
  const int32_t l = rect[0], t = rect[1], r = rect[2], b = rect[3];
  const int32_t W = src->width, H = src->height;
  int32_t across, along;
  switch (turn) {
    case Turn::k0:
      across = r - l;
      along = 12 * (b - t) / 10;
      if (t + along > H) along = H - 1 - t;
      break;
    case Turn::k180:
      across = r - l;
      along = 12 * (b - t) / 10;
      if (b - along < 0) along = b;
      break;
    case Turn::k90:
      across = b > H ? H - 1 - t : b - t;
      along = 12 * (r - l) / 10;
      if (l + along > W) along = W - 1 - l;
      break;
    default:
      across = b > H ? H - 1 - t : b - t;
      along = 12 * (r - l) / 10;
      if (r - along < 0) along = r;
      break;
  }
  float s = 1.0f;
  int32_t k = 1024, gw = across, gh = along;
  if (int64_t(across) * along >= 160000) {
    s = float(across > along ? across : along) / 400.0f;
    k = int32_t(s * 1024.0);
    gw = int32_t(float(across) / s);
    gh = int32_t(float(along) / s);
  }
  if (out2) *out2 = s;
  // A manager record without a buffer: the image comes from the heap of the handle.
  VfMemManager heap = {nullptr, hMem, 0, 0};
  VfImage* g = gw > 0 && gh > 0 ? vfCreateImage({gw, gh}, 8, 1, &heap) : nullptr;
  if (!g) return nullptr;
  if (out1) *out1 = gh - gw;
  if (!Readable(format)) return g;

  const bool scaled = s != 1.0f;
  if (!rt31::KernelsPortable() && (vmfb_neon::CropLuma(src, format, int32_t(turn), rect, scaled, k, g) ||
                                    vmfb_neon::CropColour(src, format, int32_t(turn), rect, scaled, k, g) ||
                                    vmfb_neon::CropTiled(src, format, int32_t(turn), rect, scaled, k, g)))
    return g;
  const LumaReader luma = {src->imageData, src->widthStep, W, format, W >> 4};
  auto off = [&](int32_t v) { return scaled ? (512 + v * k) >> 10 : v; };
  for (int32_t Y = 0; Y < gh; ++Y) {
    uint8_t* row = vmfb::Row(g, Y);
    const int32_t y = off(Y);
    if (turn == Turn::k0 && !scaled &&
        (format == 0x601 || format == 0x602 || format == 0x603 || format == 0x701 ||
         format == 0x801 || format == 0x802 || format == 0x803)) {
      memcpy(row, src->imageData + int64_t(t + y) * src->widthStep + l, size_t(gw));
      continue;
    }
    for (int32_t X = 0; X < gw; ++X) {
      const int32_t x = off(X);
      int32_t c, rr;
      switch (turn) {
        case Turn::k0: c = l + x; rr = t + y; break;
        case Turn::k90: c = l + y; rr = b - x; break;
        case Turn::k180: c = r - x; rr = b - y; break;
        default: c = r - y; rr = t + x; break;
      }
      row[X] = uint8_t(luma(c, rr));
    }
  }
  return g;
}

}  // namespace

extern "C" {

VfImage* CropToGray_0(MMemMgr h, const VfImage* src, const int32_t* rect, int32_t,
                      int32_t format, int32_t* out1, float* out2) {
  return Crop(Turn::k0, h, src, rect, format, out1, out2);
}
VfImage* CropToGray_90(MMemMgr h, const VfImage* src, const int32_t* rect, int32_t,
                       int32_t format, int32_t* out1, float* out2) {
  return Crop(Turn::k90, h, src, rect, format, out1, out2);
}
VfImage* CropToGray_180(MMemMgr h, const VfImage* src, const int32_t* rect, int32_t,
                        int32_t format, int32_t* out1, float* out2) {
  return Crop(Turn::k180, h, src, rect, format, out1, out2);
}
VfImage* CropToGray_270(MMemMgr h, const VfImage* src, const int32_t* rect, int32_t,
                        int32_t format, int32_t* out1, float* out2) {
  return Crop(Turn::k270, h, src, rect, format, out1, out2);
}

}  // extern "C"
