/*
 * Keeps one process-wide flag, seeded from the environment on first use and then read or swapped
 * atomically.
 */
#include "rt31_kernel_mode.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

bool PortableFromEnvironment() {
  const char* v = getenv("LUMERINE_PORTABLE_KERNELS");
  return v != nullptr && strcmp(v, "1") == 0;
}

std::atomic<bool>& Mode() {
  // Initialised on the first call only, so later changes to the environment have no effect.
  static std::atomic<bool> portable{PortableFromEnvironment()};
  return portable;
}

}  // namespace

bool rt31::KernelsPortable() { return Mode().load(std::memory_order_relaxed); }

extern "C" int32_t RT31KernelsPortable(void) { return rt31::KernelsPortable() ? 1 : 0; }

extern "C" int32_t RT31SetKernelsPortable(int32_t portable) {
  return Mode().exchange(portable != 0, std::memory_order_relaxed) ? 1 : 0;
}
