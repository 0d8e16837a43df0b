// Band crops of the working image (luma and two chroma channels per pixel), central
// gradients and the radial edge maps: edges whose gradient points towards or away
// from a centre.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "vmfb_blocks.h"
#include "vmfb_locate.h"

namespace {

// Turns a rectangle of a packed picture into a tight three-byte-per-pixel block, and scores
// gradient fields by how well they point along the line to a centre. vmfb_CropBand picks a
// converter by format code; each converter has OpenBand validate, allocate and clear, then
// FillBand walk the pixels with its own lambda. The block comes from the manager passed in and
// belongs to the caller. CombineRadialEdges runs RadialEdgeResponse on two gradient fields of
// equal size and merges both maps into one.
struct Band {
  const uint8_t* src = nullptr;
  int32_t sstep = 0, l = 0, t = 0, w = 0, h = 0, dstep = 0;
  uint8_t* out = nullptr;
};

// The cleared three-channel block of the rectangle; null for a rectangle outside
// the image or without memory.
bool OpenBand(const uint8_t* img, int32_t W, int32_t H, int32_t bits, const int32_t* rect,
              VfMemManager* mgr, Band* b) {
  // Rectangle edges are inclusive, so {2, 4, 13, 9} is 12 wide and 6 high; a null rectangle means
  // the whole image.
  const int32_t l = rect ? rect[0] : 0, t = rect ? rect[1] : 0;
  const int32_t r = rect ? rect[2] : W - 1, btm = rect ? rect[3] : H - 1;
  b->w = r - l + 1;
  b->h = btm - t + 1;
  if (!img || b->w < 1 || l < 0 || r >= W || (b->h >= 1 && (t < 0 || btm >= H))) return false;
  // Rows are padded to a multiple of 4 bytes: width 12 gives 36, width 13 gives 40.
  b->dstep = (3 * (b->w + 1)) & ~3;
  const int64_t bytes = int64_t(b->dstep) * (b->h > 0 ? b->h : 0);
  b->out = static_cast<uint8_t*>(TWISTKIT_vfAllocMem(uint32_t(bytes), mgr));
  if (!b->out) return false;
  memset(b->out, 0, size_t(bytes));
  b->src = img;
  // Source rows are taken to be padded to 4 bytes as well; no pitch is passed in.
  b->sstep = ((W * bits / 8) + 3) & ~3;
  b->l = l;
  b->t = t;
  return true;
}

// `pixel` gets the start of the source row and the absolute image column, not the column within
// the band, because paired chroma depends on the column's parity in the image.
template <class PixelFn>
uint8_t* FillBand(Band& b, PixelFn pixel) {
  for (int32_t y = 0; y < b.h; ++y) {
    const uint8_t* s = b.src + int64_t(b.t + y) * b.sstep;
    uint8_t* d = b.out + int64_t(y) * b.dstep;
    for (int32_t x = 0; x < b.w; ++x) pixel(s, b.l + x, d + 3 * x);
  }
  return b.out;
}

}  // namespace

extern "C" {

// Clamp table indexed by value + 256, covering -256 to 512: 256 zeros, the identity 0 to 255, then
// 255s.
const uint8_t ivfSaturate8u[769] = {
#define Z16 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
#define F16 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255
#define R4(i) (i), (i) + 1, (i) + 2, (i) + 3
#define R16(i) R4(i), R4((i) + 4), R4((i) + 8), R4((i) + 12)
#define R64(i) R16(i), R16((i) + 16), R16((i) + 32), R16((i) + 48)
    Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16, Z16,
    R64(0), R64(64), R64(128), R64(192),
    F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, F16, 255,
#undef Z16
#undef F16
#undef R4
#undef R16
#undef R64
};

// The outputs are packed without the border, (W - 2b) by (H - 2b). Halving keeps even the widest
// 16-bit difference, 65535, within int16_t.
void CentralGradient(const int16_t* p, int16_t* gx, int16_t* gy, int32_t W, int32_t H, int32_t b) {
  if (!p || !gx || !gy || b < 0 || H <= 2 * b || W <= 2 * b) return;
  const int32_t ow = W - 2 * b;
  for (int32_t y = b; y < H - b; ++y)
    for (int32_t x = b; x < W - b; ++x) {
      const int64_t o = int64_t(y - b) * ow + (x - b);
      gx[o] = int16_t((p[int64_t(y) * W + x + b] - p[int64_t(y) * W + x - b]) / 2);
      gy[o] = int16_t((p[int64_t(y + b) * W + x] - p[int64_t(y - b) * W + x]) / 2);
    }
}

uint8_t* CropToYuv_Gray(const uint8_t* img, int32_t W, int32_t H, int32_t bits, const int32_t* rect,
                        VfMemManager* mgr) {
  Band b;
  if (!OpenBand(img, W, H, bits, rect, mgr, &b)) return nullptr;
  return FillBand(b, [](const uint8_t* s, int32_t c, uint8_t* d) { d[0] = d[1] = d[2] = s[c]; });
}

uint8_t* CropToYuv_YFirst(const uint8_t* img, int32_t W, int32_t H, int32_t bits,
                          const int32_t* rect, VfMemManager* mgr) {
  Band b;
  if (bits != 16 || !OpenBand(img, W, H, bits, rect, mgr, &b)) return nullptr;
  return FillBand(b, [](const uint8_t* s, int32_t c, uint8_t* d) {
    d[0] = s[2 * c];
    // Two pixels share one chroma pair: column 5 reads luma at byte 10 and chroma at bytes 9 and
    // 11.
    d[1] = s[4 * (c / 2) + 1];
    d[2] = s[4 * (c / 2) + 3];
  });
}

uint8_t* CropToYuv_ChromaFirst(const uint8_t* img, int32_t W, int32_t H, int32_t bits,
                               const int32_t* rect, VfMemManager* mgr) {
  Band b;
  if (bits != 16 || !OpenBand(img, W, H, bits, rect, mgr, &b)) return nullptr;
  return FillBand(b, [](const uint8_t* s, int32_t c, uint8_t* d) {
    d[0] = s[2 * c + 1];
    d[1] = s[4 * (c / 2)];
    d[2] = s[4 * (c / 2) + 2];
  });
}

uint8_t* CropToYuv_Rgb(const uint8_t* img, int32_t W, int32_t H, int32_t bits, const int32_t* rect,
                       VfMemManager* mgr) {
  Band b;
  if ((bits != 16 && bits != 24) || !OpenBand(img, W, H, bits, rect, mgr, &b)) return nullptr;
  const bool wide = bits == 24;
  return FillBand(b, [wide](const uint8_t* s, int32_t c, uint8_t* d) {
    int32_t R, G, B;
    if (wide) {
      B = s[3 * c];
      G = s[3 * c + 1];
      R = s[3 * c + 2];
    } else {
      const uint32_t p = s[2 * c] | (s[2 * c + 1] << 8);
      // 5-6-5 fields move to the top of their bytes with the low bits left zero, so full red is
      // 248.
      R = int32_t((p >> 8) & 0xF8);
      G = int32_t((p >> 3) & 0xFC);
      B = int32_t((p << 3) & 0xFF);
    }
    // The weights add up to 1024, so grey keeps its value; 512 rounds.
    const int32_t Y = (306 * R + 601 * G + 117 * B + 512) >> 10;
    d[0] = ivfSaturate8u[Y + 256];
    // 0x20200 is 128 * 1024 plus 512 for rounding. Pure red (255, 0, 0) has Y = 76 and gives 256
    // here, which the table clamps to 255.
    d[1] = ivfSaturate8u[(((R - Y) * 730 + 0x20200) >> 10) + 256];
    d[2] = ivfSaturate8u[(((B - Y) * 578 + 0x20200) >> 10) + 256];
  });
}

uint8_t* vmfb_CropBand(uint32_t f, const uint8_t* img, int32_t W, int32_t H, int32_t bits,
                       const int32_t* rect, VfMemManager* mgr) {
  switch (f) {
    case 0x701: return CropToYuv_Gray(img, W, H, bits, rect, mgr);
    case 0x501: case 0x502: case 0x801: case 0x802: case 0x803:
      return CropToYuv_YFirst(img, W, H, bits, rect, mgr);
    case 0x503: case 0x504: return CropToYuv_ChromaFirst(img, W, H, bits, rect, mgr);
    default: return CropToYuv_Rgb(img, W, H, bits, rect, mgr);
  }
}

// Writes only the pixels that qualify, so the caller must clear `out` first. Returns the largest
// response, 0 if there is none.
int32_t RadialEdgeResponse(int32_t W, int32_t H, int32_t cx, int32_t cy, const int16_t* gx,
                           const int16_t* gy, uint16_t* out) {
  int32_t largest = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int64_t o = int64_t(y) * W + x;
      const int64_t dx = cx - x, dy = cy - y, r2 = dx * dx + dy * dy;
      if (r2 <= 0) continue;
      const int64_t g2 = int64_t(gx[o]) * gx[o] + int64_t(gy[o]) * gy[o];
      const int64_t dot = dx * gx[o] + dy * gy[o];
      // Squared cosine test without a root: keeps gradients within about 15 degrees of the radius,
      // in either direction. With offset (3, 4), gradient (30, 40) passes, while (40, 30) fails as
      // 57600 <= 58288. Zero gradients fail too.
      if (dot * dot <= r2 * g2 * 955 / 1024) continue;
      int32_t r = int32_t(sqrt(double(r2)));
      if (r < 1) r = 1;
      const int32_t v = int32_t(llabs(dot) / r);
      out[o] = uint16_t(v);
      if (v > largest) largest = v;
    }
  return largest;
}

void CombineRadialEdges(MMemMgr h, const int16_t* gxC, const int16_t* gyC, const int16_t* gxL,
                        const int16_t* gyL, uint16_t* out, int32_t cx, int32_t cy, int32_t W,
                        int32_t H, VfMemManager* mgr) {
  if (W < 1 || H < 1 || !out) return;
  const size_t bytes = size_t(W) * H * sizeof(uint16_t);
  // The scratch map must be freed to the same heap it came from.
  const MMemMgr owner = mgr ? mgr->hMem : h;
  uint16_t* tmp = static_cast<uint16_t*>(mgr ? TWISTKIT_vfAllocMem(uint32_t(bytes), mgr)
                                             : vfAlloc(uint32_t(bytes), h));
  // Cleared before the scratch check, so a failed allocation leaves an empty map.
  memset(out, 0, bytes);
  if (!tmp) return;
  memset(tmp, 0, bytes);
  const int32_t m1 = RadialEdgeResponse(W, H, cx, cy, gxC, gyC, out);
  const int32_t m2 = RadialEdgeResponse(W, H, cx, cy, gxL, gyL, tmp);
  const int64_t div = m2 > 1 ? m2 : 1;
  for (int64_t i = 0; i < int64_t(W) * H; ++i) {
    if (!out[i] && !tmp[i]) continue;
    // With no response in the first field there is no scale to match, so the second map is taken
    // as it is.
    if (m1 == 0) out[i] = tmp[i];
    else if (int64_t(out[i]) * div < int64_t(tmp[i]) * m1) out[i] = uint16_t(int64_t(tmp[i]) * m1 / div);
  }
  vfFree(&tmp, owner);
}

}  // extern "C"
