// NEON intrinsics for the reshaping kernels: the native header on ARM, SIMDe's
// portable translation elsewhere. Kernels keep a scalar form giving the same bytes
// and choose between the two at run time.
#ifndef FACELIB_RESHAPE_JVN_SIMD_H
#define FACELIB_RESHAPE_JVN_SIMD_H

#if defined(__ARM_NEON) || defined(__aarch64__)
#include <arm_neon.h>
#define JVN_NATIVE_NEON 1
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#define JVN_NATIVE_NEON 0
#endif

enum class JvnSimdMode {
  kAuto,  // vector forms on native NEON; elsewhere the translated forms measured
          // slower than the scalar ones, which are used instead
  kOn,    // vector forms everywhere (tests)
  kOff,   // scalar forms everywhere (tests)
};

void JvnSetSimdMode(JvnSimdMode mode);
bool JvnSimdEnabled();

#endif
