// Tuned grey region crop of the eye-centre engine. Along a crop row the source
// position moves by a fixed 16.16 step, so four crop pixels go per vector step:
// positions, fractions, the edge rule and the clamped sample offsets in 32-bit
// lanes, the four samples per lane, the three blends in lanes. A row's last
// step computes lanes past its end, whose clamped samples stay in the image, and
// stores only the pixels of the row.
#include "ecl_eye_centre_neon.h"

#include "rt31_neon.h"

namespace ecl_neon {

namespace {

using rt31_neon::Blend16;
using rt31_neon::GatherBytes;
using rt31_neon::MulLo32;

constexpr int32_t kLanes = 4;


inline int64_t Abs(int64_t v) { return v < 0 ? -v : v; }


}  // namespace

bool CropRegionGray(const VSVL_OFFSCREEN* img, int32_t x, int32_t y, int32_t w, int32_t h, VfImage* dst,
                    int32_t mirror, int32_t code, int64_t a, int64_t b) {
  const int32_t Dw = dst->width, Dh = dst->height;
  const int64_t W = img->i32Width, H = img->i32Height, pitch = img->pi32Pitch[0];
  // Every position, its neighbour and every clamped offset must fit in 32 bits.
  const int64_t reach = (int64_t(Dw) + kLanes) * Abs(a) + int64_t(Dh) * Abs(b);
  const int64_t limit = int64_t(1) << 30;
  if (W < 1 || H < 1 || pitch < W || (H - 1) * pitch + W >= limit) return false;
  if ((Abs(x) + Abs(w) + 1) * 65536 + reach >= limit || (Abs(y) + Abs(h) + 1) * 65536 + reach >= limit) return false;
  const uint8_t* plane = img->ppu8Plane[0];
  static const int32_t kIota[kLanes] = {0, 1, 2, 3};
  const int32x4_t lane = vld1q_s32(kIota);
  const int32x4_t x_end = vdupq_n_s32(x + w), y_end = vdupq_n_s32(y + h);
  const int32x4_t w_max = vdupq_n_s32(int32_t(W - 1)), h_max = vdupq_n_s32(int32_t(H - 1));
  const int32x4_t zero = vdupq_n_s32(0), low = vdupq_n_s32(0xFFFF), one = vdupq_n_s32(1);
  const uint32x4_t stride = vdupq_n_u32(uint32_t(pitch));
  for (int32_t i = 0; i < Dh; ++i) {
    uint8_t* row = dst->imageData + int64_t(i) * dst->widthStep;
    // Row start and step per crop column of the source position.
    int64_t X, Y, dX = 0, dY = 0;
    switch (code) {
      case 1: X = int64_t(x) << 16; Y = (int64_t(y) << 16) + i * b; dX = a; break;
      case 2: X = (int64_t(x) << 16) + i * b; Y = int64_t(y + h) << 16; dY = -a; break;
      case 3: X = (int64_t(x + w) << 16) - i * b; Y = int64_t(y) << 16; dY = a; break;
      default: X = int64_t(x + w) << 16; Y = (int64_t(y + h) << 16) - i * b; dX = -a; break;
    }
    for (int32_t j = 0; j < Dw; j += kLanes) {
      const int32x4_t px = vaddq_s32(vdupq_n_s32(int32_t(X + j * dX)),
                                     vreinterpretq_s32_u32(MulLo32(vreinterpretq_u32_s32(lane), vdupq_n_u32(uint32_t(dX)))));
      const int32x4_t py = vaddq_s32(vdupq_n_s32(int32_t(Y + j * dY)),
                                     vreinterpretq_s32_u32(MulLo32(vreinterpretq_u32_s32(lane), vdupq_n_u32(uint32_t(dY)))));
      const int32x4_t x0 = vshrq_n_s32(px, 16), y0 = vshrq_n_s32(py, 16);
      const int32x4_t fx = vandq_s32(px, low), fy = vandq_s32(py, low);
      int32x4_t x1 = vaddq_s32(x0, one), y1 = vaddq_s32(y0, one);
      // At the region's last row or column both neighbours are the sample itself.
      const uint32x4_t edge = vorrq_u32(vcgeq_s32(y1, y_end), vcgeq_s32(x1, x_end));
      x1 = vbslq_s32(edge, x0, x1);
      y1 = vbslq_s32(edge, y0, y1);
      auto cx = [&](int32x4_t v) { return vminq_s32(vmaxq_s32(v, zero), w_max); };
      auto ry = [&](int32x4_t v) {
        return vreinterpretq_s32_u32(MulLo32(vreinterpretq_u32_s32(vminq_s32(vmaxq_s32(v, zero), h_max)), stride));
      };
      const int32x4_t c0 = cx(x0), c1 = cx(x1), r0 = ry(y0), r1 = ry(y1);
      auto at = [plane](int32x4_t o) { return vreinterpretq_s32_u32(GatherBytes(plane, o)); };
      const int32x4_t top = Blend16(at(vaddq_s32(r0, c0)), at(vaddq_s32(r0, c1)), fx);
      const int32x4_t bot = Blend16(at(vaddq_s32(r1, c0)), at(vaddq_s32(r1, c1)), fx);
      int32_t v[kLanes];
      vst1q_s32(v, Blend16(top, bot, fy));
      for (int32_t l = 0; l < kLanes && j + l < Dw; ++l) row[mirror ? Dw - 1 - (j + l) : j + l] = uint8_t(v[l]);
    }
  }
  return true;
}

}  // namespace ecl_neon
