// Allocation-failure injection for a test program linked with
// -Wl,--wrap=malloc -Wl,--wrap=free: while tracking, the k-th allocation is
// refused and the blocks still allocated are recorded. Include in one source
// file per test program.
#ifndef FACELIB_SEGMENT_TESTING_VMSK_ALLOC_FAILURE_H
#define FACELIB_SEGMENT_TESTING_VMSK_ALLOC_FAILURE_H

#include <stdlib.h>

#include <set>

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* p);

namespace vmsktest {
bool g_tracking = false;
int g_requests = 0, g_refuse_at = 0;
std::set<void*>* g_live = nullptr;
}  // namespace vmsktest

extern "C" void* __wrap_malloc(size_t size) {
  using namespace vmsktest;
  if (!g_tracking) return __real_malloc(size);
  if (++g_requests == g_refuse_at) return nullptr;
  void* p = __real_malloc(size);
  g_tracking = false;  // the set's own allocations are not the library's
  if (p) g_live->insert(p);
  g_tracking = true;
  return p;
}

extern "C" void __wrap_free(void* p) {
  using namespace vmsktest;
  if (g_tracking && p) {
    g_tracking = false;
    g_live->erase(p);
    g_tracking = true;
  }
  __real_free(p);
}

#endif
