// Run-time choice between the vector and the scalar kernels.
#include "jvn_simd.h"

#include <atomic>

namespace {
std::atomic<JvnSimdMode> g_mode{JvnSimdMode::kAuto};
}

void JvnSetSimdMode(JvnSimdMode mode) { g_mode.store(mode, std::memory_order_relaxed); }

bool JvnSimdEnabled() {
  const JvnSimdMode mode = g_mode.load(std::memory_order_relaxed);
  return mode == JvnSimdMode::kOn || (mode == JvnSimdMode::kAuto && JVN_NATIVE_NEON);
}
