#include "mcv_pyramid.h"

namespace {

// Horizontal 1-4-6-4-1 with decimation; the left edge repeats s[0], the right edge
// repeats the centre sample.
void FilterRowDown(const uint8_t* s, uint8_t* t, int32_t wd) {
  t[0] = static_cast<uint8_t>((11 * s[0] + 4 * s[1] + s[2] + 8) >> 4);
  for (int32_t j = 1; j < wd - 1; ++j) {
    const uint8_t* c = s + 2 * j;
    t[j] = static_cast<uint8_t>((c[-2] + 4 * c[-1] + 6 * c[0] + 4 * c[1] + c[2] + 8) >> 4);
  }
  const uint8_t* c = s + 2 * (wd - 1);
  t[wd - 1] = static_cast<uint8_t>((c[-2] + 4 * c[-1] + 11 * c[0] + 8) >> 4);
}

int32_t Conv5(const int32_t* in, int32_t* out, const int32_t* k, int32_t in_side) {
  if (!in || !out || !k) return -1;
  const int32_t out_side = in_side - 4;
  for (int32_t i = 0; i < out_side; ++i) {
    for (int32_t j = 0; j < out_side; ++j) {
      int64_t s = 0;
      for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 5; ++c)
          s += static_cast<int64_t>(in[(i + r) * in_side + j + c]) * k[5 * r + c];
      out[i * out_side + j] += static_cast<int32_t>(s >> 10);
    }
  }
  return 0;
}

}  // namespace

extern "C" int32_t mcvPyrDownGauss5x5u8c1(uint8_t* work, const uint8_t* src, int32_t width,
                                          int32_t height, int32_t pitch, uint8_t* dst,
                                          int32_t dst_pitch) {
  if (!work || !src || !dst) return -1;
  if (width <= 4 || height <= 4) return -2;
  const int32_t wd = (width + 1) / 2, hd = (height + 1) / 2;
  auto row = [&](int32_t r) { return work + static_cast<int64_t>(r % 5) * pitch; };
  auto filter = [&](int32_t r) { FilterRowDown(src + static_cast<int64_t>(r) * pitch, row(r), wd); };
  auto out = [&](int32_t k) { return dst + static_cast<int64_t>(k) * dst_pitch; };

  for (int32_t r = 0; r < 3; ++r) filter(r);
  {
    const uint8_t *t0 = row(0), *t1 = row(1), *t2 = row(2);
    uint8_t* d = out(0);
    // Above the first row the rows are mirrored: row -1 is row 1, row -2 row 2.
    for (int32_t j = 0; j < wd; ++j) d[j] = static_cast<uint8_t>((6 * t0[j] + 8 * t1[j] + 2 * t2[j] + 8) >> 4);
  }
  for (int32_t k = 1; k < hd - 1; ++k) {
    filter(2 * k + 1);
    filter(2 * k + 2);
    const uint8_t *a = row(2 * k - 2), *b = row(2 * k - 1), *c = row(2 * k), *e = row(2 * k + 1),
                  *f = row(2 * k + 2);
    uint8_t* d = out(k);
    for (int32_t j = 0; j < wd; ++j)
      d[j] = static_cast<uint8_t>((a[j] + 4 * b[j] + 6 * c[j] + 4 * e[j] + f[j] + 8) >> 4);
  }
  const int32_t k = hd - 1;
  const uint8_t *a = row(2 * k - 2), *b = row(2 * k - 1), *c = row(2 * k);
  uint8_t* d = out(k);
  for (int32_t j = 0; j < wd; ++j) d[j] = static_cast<uint8_t>((a[j] + 4 * b[j] + 11 * c[j] + 8) >> 4);
  return 0;
}

extern "C" int32_t mcvConv_32_5_i32(const int32_t* in, int32_t* out, const int32_t* kernel) {
  return Conv5(in, out, kernel, 32);
}

extern "C" int32_t mcvConv_14_5_i32(const int32_t* in, int32_t* out, const int32_t* kernel) {
  return Conv5(in, out, kernel, 14);
}
