// The 7 x 7 Gaussian kernels' single-precision constants, shared by the portable
// and the tuned filters so that both weigh with the same values in the same order.
#ifndef FACELIB_BASE_MCV_GAUSS_KERNEL_H
#define FACELIB_BASE_MCV_GAUSS_KERNEL_H

namespace mcv_gauss {

// 7-tap kernel scaled so that the taps sum to 65536.
constexpr float kTap0 = 22452.6328125f;
constexpr float kTap1 = 15551.6923828125f;
constexpr float kTap2 = 5164.23681640625f;
constexpr float kTap3 = 825.7536010742188f;

// Weights of the direct 7 x 7 kernel by sorted distance pair (|dy|, |dx|), in the
// order their products are accumulated.
struct Weight2D {
  int a, b;
  float w;
};
constexpr Weight2D kWeights2D[10] = {
    {0, 0, 7693.6875f},          {0, 1, 5328.412109375f},     {1, 1, 3690.294677734375f},
    {0, 2, 1770.0582275390625f}, {1, 2, 1225.8880615234375f}, {2, 2, 407.2307434082031f},
    {0, 3, 282.0355224609375f},  {1, 3, 195.3291473388672f},  {2, 3, 64.88687133789062f},
    {3, 3, 10.33887004852295f},
};

// The group of window offset (dy, dx): its distances sorted, smaller first.
inline void GroupOf(int dy, int dx, int* a, int* b) {
  const int p = dy < 0 ? -dy : dy, q = dx < 0 ? -dx : dx;
  *a = p < q ? p : q;
  *b = p < q ? q : p;
}

}  // namespace mcv_gauss

#endif
