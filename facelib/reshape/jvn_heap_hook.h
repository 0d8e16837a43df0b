// Allocation counters of the out-of-memory tests (statically linked module only).
#ifndef FACELIB_RESHAPE_JVN_HEAP_HOOK_H
#define FACELIB_RESHAPE_JVN_HEAP_HOOK_H

#include <stdint.h>

#include "mmem.h"

namespace jvnheap {
extern int64_t live;    // blocks handed out and not freed
extern int64_t seen;    // allocations since the last reset
extern int64_t failAt;  // 1-based allocation to fail; 0 for none
inline void Reset(int64_t fail) { seen = 0, failAt = fail; }
}  // namespace jvnheap

#endif
