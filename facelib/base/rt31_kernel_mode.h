// Which form of the pixel kernels runs: the tuned vector forms (the default) or the
// portable reference forms. The environment variable LUMERINE_PORTABLE_KERNELS set
// to 1 selects the portable forms for the whole process; tests and benchmarks may
// also switch at run time to compare both in one process.
#ifndef FACELIB_BASE_RT31_KERNEL_MODE_H
#define FACELIB_BASE_RT31_KERNEL_MODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero when the portable forms are in use.
int32_t RT31KernelsPortable(void);
// Non-zero selects the portable forms, 0 the tuned ones; returns the previous mode.
int32_t RT31SetKernelsPortable(int32_t portable);

#ifdef __cplusplus
}

namespace rt31 {
// The check every dispatcher of a tuned kernel makes.
bool KernelsPortable();
}  // namespace rt31
#endif

#endif
