// Test helpers that compare a tuned kernel form with its portable form: a guard
// that selects one of the two forms for its lifetime, and seeded planes whose
// samples include the extreme values where saturation and wrap-around matter.
#ifndef FACELIB_BASE_RT31_TUNED_TEST_SUPPORT_H
#define FACELIB_BASE_RT31_TUNED_TEST_SUPPORT_H

#include <stdint.h>

#include <initializer_list>
#include <random>
#include <vector>

#include "rt31_kernel_mode.h"

class KernelForm {
 public:
  explicit KernelForm(bool portable) : previous_(RT31SetKernelsPortable(portable ? 1 : 0)) {}
  ~KernelForm() { RT31SetKernelsPortable(previous_); }
  KernelForm(const KernelForm&) = delete;
  KernelForm& operator=(const KernelForm&) = delete;

 private:
  int32_t previous_;
};

// Runs run() once with the portable forms and once with the tuned forms, each on
// its own copy of the initial state; returns {portable, tuned}.
template <typename State, typename Run>
std::pair<State, State> BothForms(const State& initial, Run run) {
  State portable = initial, tuned = initial;
  {
    KernelForm form(true);
    run(portable);
  }
  {
    KernelForm form(false);
    run(tuned);
  }
  return {portable, tuned};
}

// Bytes of which about one in eight is 0 and one in eight 255 (as signed
// samples, -128 and 127 after the offset the caller applies), the rest uniform.
inline std::vector<uint8_t> ExtremeBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    const uint32_t r = rng();
    const uint32_t pick = r & 7u;
    b = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(r >> 8);
  }
  return v;
}

// Row widths 1 to last, then the wider ones given.
inline std::vector<int32_t> WidthsUpTo(int32_t last, std::initializer_list<int32_t> wider) {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= last; ++w) widths.push_back(w);
  widths.insert(widths.end(), wider);
  return widths;
}

#endif
