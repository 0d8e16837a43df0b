// Skin tests on the coarse chroma of the tracker's views.
#include "vft_skin.h"

#include "vft_zoom.h"

namespace {

// Mask pass of the skin-weighted zooms over the chroma just written: whole
// groups of four follow their first byte (a face label keeps the group), the
// one to three samples left over are tested whatever they hold.
void SkinRows(const uint8_t* u, const uint8_t* v, int32_t stride, uint8_t* mask,
              int32_t mask_stride, int32_t cw, int32_t ch) {
  // With cw 10 there are 2 groups covering samples 0 to 7, and samples 8 and 9 go to the tail
  // loop; below 4 the whole row is tail.
  const int32_t groups = cw >= 4 ? cw / 4 : 0;
  for (int32_t j = 0; j < ch; j++) {
    const uint8_t* ru = u + (ptrdiff_t)j * stride;
    const uint8_t* rv = v + (ptrdiff_t)j * stride;
    uint8_t* m = mask + (ptrdiff_t)j * mask_stride;
    for (int32_t g = 0; g < groups; g++) {
      const int32_t x = 4 * g;
      // The first byte speaks for all four: if it is 2 or more, non-skin neighbours keep their 1,
      // and if it is 0 or 1, a label further along the group can still be cleared.
      if (m[x] > 1) continue;
      for (int32_t k = x; k < x + 4; k++) {
        // Bound 0 lets neutral chroma through: U and V of 128 give 0 <= 0 and 0 >= 0, so a grey
        // sample keeps its mask byte.
        if (!vftIsSkin(ru[k], rv[k], 0)) m[k] = 0;
      }
    }
    for (int32_t k = 4 * groups; k < cw; k++) {
      if (!vftIsSkin(ru[k], rv[k], 0)) m[k] = 0;
    }
  }
}

// The fine and coarse masks: per pixel, labels above 1 are left alone, and
// the last width mod 4 bytes of every row become 0.
template <class Keep>
void PixelMask(const VfImage* u, const VfImage* v, VfImage* mask, Keep keep) {
  const int32_t w = mask->width, whole = w & ~3;
  for (int32_t j = 0; j < mask->height; j++) {
    const uint8_t* ru = u->imageData + (ptrdiff_t)j * u->widthStep;
    const uint8_t* rv = v->imageData + (ptrdiff_t)j * v->widthStep;
    uint8_t* m = mask->imageData + (ptrdiff_t)j * mask->widthStep;
    for (int32_t x = 0; x < whole; x++) {
      if (m[x] <= 1 && !keep(ru[x], rv[x])) m[x] = 0;
    }
    for (int32_t x = whole; x < w; x++) m[x] = 0;
  }
}

}  // namespace

extern "C" {

void vftSkinMaskRows(const uint8_t* u, const uint8_t* v, int32_t stride, uint8_t* mask,
                     int32_t mask_stride, int32_t cw, int32_t ch) {
  SkinRows(u, v, stride, mask, mask_stride, cw, ch);
}

// The zoom has to run first, because the skin test reads the chroma it leaves in u and v, walked
// with the destination stride ds rather than the source stride ss. The wrappers below keep the
// same order.
void ZoomYUV420UV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                           const uint8_t* su, const uint8_t* sv, int32_t cw, int32_t ch,
                           int32_t ss, int32_t ds, int32_t ms) {
  ZoomYUV420UV(u, v, step, ds, su, sv, cw, ch, ss);
  SkinRows(u, v, ds, mask, ms, cw, ch);
}
void ZoomYUV422HUV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                            const uint8_t* su, const uint8_t* sv, int32_t cw, int32_t ch,
                            int32_t ss, int32_t ds, int32_t ms) {
  ZoomYUV422HUV(u, v, step, ds, su, sv, cw, ch, ss);
  SkinRows(u, v, ds, mask, ms, cw, ch);
}
void ZoomLPYIUV420UV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                             const uint8_t* s, int32_t cw, int32_t ch, int32_t ss, int32_t ds,
                             int32_t ms) {
  ZoomLPYIUV420UV(u, v, step, ds, s, cw, ch, ss);
  SkinRows(u, v, ds, mask, ms, cw, ch);
}
void ZoomLPYUV420UV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                            const uint8_t* s, int32_t cw, int32_t ch, int32_t ss, int32_t ds,
                            int32_t ms) {
  ZoomLPYUV420UV(u, v, step, ds, s, cw, ch, ss);
  SkinRows(u, v, ds, mask, ms, cw, ch);
}
void ZoomLPYIUV422UV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                             const uint8_t* s, int32_t cw, int32_t ch, int32_t ss, int32_t ds,
                             int32_t ms) {
  ZoomLPYIUV422UV(u, v, step, ds, s, cw, ch, ss);
  SkinRows(u, v, ds, mask, ms, cw, ch);
}

void fpvf_CreateImageMonoMask(const VfImage* u, const VfImage* v, VfImage* mask) {
  const int32_t w = mask->width;
  for (int32_t j = 0; j < mask->height; j++) {
    const uint8_t* ru = u->imageData + (ptrdiff_t)j * u->widthStep;
    const uint8_t* rv = v->imageData + (ptrdiff_t)j * v->widthStep;
    uint8_t* m = mask->imageData + (ptrdiff_t)j * mask->widthStep;
    int32_t x = 0;
    for (; x < w - 3; x += 4) {
      if (m[x] >= 2) continue;
      for (int32_t k = x; k < x + 4; k++) {
        // The negative bound tolerates chroma slightly off neutral: U and V of 124 give -5748 -
        // 2348 = -8096 and pass, while 123 gives -10120 and fails.
        if (!vftIsSkin(ru[k], rv[k], -8225)) m[k] = 0;
      }
    }
    // Unlike SkinRows, the leftovers are cleared untested, so a row narrower than 4 ends up all 0.
    for (; x < w; x++) m[x] = 0;
  }
}

void fpvf_CreateImagefineMask(const VfImage* u, const VfImage* v, VfImage* mask) {
  // The positive bound rejects grey: with U at 128, V 131 gives 4311 and is kept, V 130 gives 2874
  // and is cleared.
  PixelMask(u, v, mask, [](int32_t U, int32_t V) { return vftIsSkin(U, V, 4225) != 0; });
}

void fpvf_CreateImageMask(const VfImage* u, const VfImage* v, VfImage* mask) {
  // One half-plane on the raw values, without taking off 128. With V at 128, U 116 gives -448 and
  // is kept, while U 117 gives -496 and is cleared.
  PixelMask(u, v, mask, [](int32_t U, int32_t V) { return 40 * V - 48 * U >= -480; });
}

}  // extern "C"
