// Run-time choice between the vector and the scalar kernels.
#include "jvn_simd.h"

#include <atomic>

namespace {
std::atomic<bool> g_simd{true};
}

bool JvnSimdEnabled() { return g_simd.load(std::memory_order_relaxed); }
void JvnSetSimdEnabled(bool enabled) { g_simd.store(enabled, std::memory_order_relaxed); }
