// Q15 fixed-point helpers of the reshaping module (1.0 = 32768, 64-bit products).
#ifndef FACELIB_RESHAPE_JVN_MATH_H
#define FACELIB_RESHAPE_JVN_MATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t JVN_Inverse(int32_t x);
int32_t JVN_Divide(int32_t a, int32_t b);
int32_t JVN_SQRT(uint32_t hi, uint32_t lo);
int32_t JVN_LENTH(int32_t x, int32_t y);

#ifdef __cplusplus
}

#include <array>

namespace jvn_tables {
constexpr std::array<uint32_t, 8> MakeRcpSeeds() {
  std::array<uint32_t, 8> t{};
  for (uint32_t i = 0; i < 8; ++i) t[i] = (1u << 17) / (8 + i);
  return t;
}
// round(2^18 / k); two entries sit one off the rounded value (853 one above, 948
// one below), which the warp's weights were tuned with.
constexpr std::array<int32_t, 1024> MakeInverseTable() {
  std::array<int32_t, 1024> t{};
  for (int32_t k = 1; k < 1024; ++k) t[k] = ((1 << 18) + k / 2) / k;
  t[853] += 1;
  t[948] -= 1;
  return t;
}
}  // namespace jvn_tables

// Reciprocal seeds: entry i = floor(2^17 / (8 + i)).
inline constexpr std::array<uint32_t, 8> __jvn_rcp_tab = jvn_tables::MakeRcpSeeds();
// Entry k stands for 2^30 / r for every r with r >> 12 = k.
inline constexpr std::array<int32_t, 1024> inverseTable = jvn_tables::MakeInverseTable();

// Q15 product of two values: 64-bit, shifted right by 15 (rounds toward minus infinity).
inline int32_t JvnMulQ15(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 15); }
#endif

#endif
