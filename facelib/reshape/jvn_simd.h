// NEON intrinsics for the reshaping kernels: the native header on ARM, SIMDe's
// portable translation elsewhere. Kernels keep a scalar form giving the same bytes;
// JvnSimdEnabled() chooses between them at run time.
#ifndef FACELIB_RESHAPE_JVN_SIMD_H
#define FACELIB_RESHAPE_JVN_SIMD_H

#if defined(__ARM_NEON) || defined(__aarch64__)
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#endif

// Run-time switch between the vector and the scalar kernels (on by default; the
// tests turn it off to compare the two).
bool JvnSimdEnabled();
void JvnSetSimdEnabled(bool enabled);

#endif
