// Allocation counters of the out-of-memory tests: the statically linked engine's
// MMemAlloc and MMemFree are wrapped (-Wl,--wrap) in the test program.
#ifndef FACELIB_RETOUCH_VFS_HEAP_HOOK_H
#define FACELIB_RETOUCH_VFS_HEAP_HOOK_H

#include <stdint.h>

namespace vfsheap {
int64_t Live();          // blocks handed out and not freed
int64_t Seen();          // allocations since the last reset
void Reset(int64_t failAt);  // 1-based allocation to refuse; 0 for none
}  // namespace vfsheap

#endif
