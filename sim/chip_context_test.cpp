// The coroutine stack switch: a fresh context starts its entry with the argument on a
// 16-byte aligned stack and the default floating-point control state, and each side
// keeps its own callee-saved registers and floating-point control words across switches.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <vector>

#include "chip_context.h"

namespace {

using sim::detail::MachineContext;

struct Pair {
  MachineContext main, co;
  std::vector<int> trace;
  uintptr_t local_misalign = 1;
  uint16_t x87_cw = 0;
  uint32_t mxcsr = 0;
  int round_on_entry = -1;
  int round_after_switch = -1;
  void* arg_seen = nullptr;
};

uint16_t x87_control_word() {
  uint16_t cw = 0;
#if defined(__x86_64__)
  asm volatile("fnstcw %0" : "=m"(cw));
#endif
  return cw;
}

uint32_t mxcsr_controls() {
  uint32_t v = 0;
#if defined(__x86_64__)
  asm volatile("stmxcsr %0" : "=m"(v));
#endif
  return v & ~0x3fu;  // the sticky exception flags are not control bits
}

void entry(void* arg) {
  auto* p = static_cast<Pair*>(arg);
  p->arg_seen = arg;
  alignas(16) volatile unsigned char local[16] = {};
  local[0] = 1;
  p->local_misalign = reinterpret_cast<uintptr_t>(&local[0]) % 16;
  p->x87_cw = x87_control_word();
  p->mxcsr = mxcsr_controls();
  p->round_on_entry = std::fegetround();
  std::fesetround(FE_UPWARD);  // this side's own rounding
  p->trace.push_back(1);
  sim::detail::context_switch(&p->co, &p->main);
  p->round_after_switch = std::fegetround();
  p->trace.push_back(3);
  sim::detail::context_switch(&p->co, &p->main);
  for (;;) sim::detail::context_switch(&p->co, &p->main);
}

TEST(ChipContext, FreshStackStartsAlignedWithDefaultFloatingPointControls) {
  // Stack bases and sizes that are not multiples of 16 still give an aligned start.
  for (size_t skew : {size_t{0}, size_t{8}, size_t{5}}) {
    std::vector<unsigned char> stack(64 * 1024 + 16);
    Pair p;
    sim::detail::context_prepare(&p.co, stack.data() + skew, 64 * 1024 - skew - 3, entry, &p);
    const int saved_round = std::fegetround();
    std::fesetround(FE_DOWNWARD);
    sim::detail::context_switch(&p.main, &p.co);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD) << skew << ": the caller's rounding is its own";
    p.trace.push_back(2);
    sim::detail::context_switch(&p.main, &p.co);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD) << skew;
    std::fesetround(saved_round);

    EXPECT_EQ(p.arg_seen, &p) << skew;
    EXPECT_EQ(p.trace, (std::vector<int>{1, 2, 3})) << skew;
    EXPECT_EQ(p.local_misalign, 0u) << skew;
#if defined(__x86_64__)
    // The x86-64 ABI's initial states: all x87 exceptions masked, 64-bit precision,
    // round to nearest; all SSE exceptions masked, round to nearest, no flush to zero.
    EXPECT_EQ(p.x87_cw, 0x037f) << skew;
    EXPECT_EQ(p.mxcsr, 0x1f80u) << skew;
#endif
    EXPECT_EQ(p.round_on_entry, FE_TONEAREST) << skew;
    EXPECT_EQ(p.round_after_switch, FE_UPWARD) << skew << ": the coroutine's rounding is its own";
  }
}

}  // namespace
