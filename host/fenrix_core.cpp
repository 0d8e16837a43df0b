// Stand-in of the imported image engine: a tone curve per plane, applied in place to
// exactly the rows of the block's band.
#include <fenrix_core.h>
#include <fenrix_param.h>

namespace {

// 1..255: a cyclic shift of the byte values, never the identity.
uint8_t curve_shift(const int16_t* gains, int count) {
  uint32_t sum = 0;
  for (int i = 0; i < count; i++) sum += static_cast<uint16_t>(gains[i]);
  return static_cast<uint8_t>(1 + sum % 255);
}

void apply_curve(const uint8_t* in, uint8_t* out, int64_t bytes, uint8_t shift) {
  for (int64_t i = 0; i < bytes; i++) out[i] = static_cast<uint8_t>(in[i] + shift);
}

}  // namespace

extern "C" int32_t FenrixCore(void* block) {
  if (block == nullptr) return FENRIX_CORE_NULL_BLOCK;
  const FenrixParam* p = static_cast<const FenrixParam*>(block);
  if (p->width <= 0 || p->rows < 0) return FENRIX_CORE_BAD_GEOMETRY;
  if (p->rows == 0) return FENRIX_CORE_OK;
  if (p->luma_in == nullptr || p->chroma_in == nullptr || p->luma_out == nullptr ||
      p->chroma_out == nullptr) {
    return FENRIX_CORE_NULL_PLANE;
  }
  int64_t width = p->width;
  apply_curve(p->luma_in, p->luma_out, width * p->rows, curve_shift(p->gain, 8));
  apply_curve(p->chroma_in, p->chroma_out, width * (p->rows / 2), curve_shift(p->gain + 8, 8));
  return FENRIX_CORE_OK;
}
