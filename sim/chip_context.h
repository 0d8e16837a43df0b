// Stack switching for the simulated core's coroutines: a callee-saved register
// switch on x86_64, ucontext elsewhere. No sanitizer bookkeeping here; the core
// annotates every switch.
#pragma once

#include <cstddef>

#if defined(__x86_64__)
#define SIM_CONTEXT_X86_64 1
#else
#include <ucontext.h>
#endif

namespace sim::detail {

struct MachineContext {
#if SIM_CONTEXT_X86_64
  void* sp = nullptr;
#else
  ucontext_t uc;
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
#endif
};

// Makes ctx start entry(arg) on [stack, stack + size) when first switched to.
// entry must never return.
void context_prepare(MachineContext* ctx, void* stack, size_t size,
                     void (*entry)(void*), void* arg);

// Saves the running context into from and resumes to.
void context_switch(MachineContext* from, MachineContext* to);

}  // namespace sim::detail
