// Allocation hook of the out-of-memory tests: counts the blocks the module holds
// and fails the n-th allocation on request.
#include "jvn_heap_hook.h"

extern "C" {
void* __real_MMemAlloc(MMemMgr mgr, uint32_t size);
void __real_MMemFree(MMemMgr mgr, void* p);

void* __wrap_MMemAlloc(MMemMgr mgr, uint32_t size) {
  ++jvnheap::seen;
  if (jvnheap::failAt > 0 && jvnheap::seen == jvnheap::failAt) return nullptr;
  void* p = __real_MMemAlloc(mgr, size);
  if (p) ++jvnheap::live;
  return p;
}

void __wrap_MMemFree(MMemMgr mgr, void* p) {
  if (p) --jvnheap::live;
  __real_MMemFree(mgr, p);
}
}

namespace jvnheap {
int64_t live = 0;
int64_t seen = 0;
int64_t failAt = 0;
}  // namespace jvnheap
