/*
 * Counts requests and live blocks in atomics around the real allocator. A request whose number
 * equals the armed one returns null without reaching it, so it adds to the requests made but not
 * to the live blocks.
 */
#include "fot_alloc_fixture.h"

#include <atomic>

#include "mmem.h"

extern "C" void* __real_MMemAlloc(MMemMgr mgr, uint32_t size);
extern "C" void __real_MMemFree(MMemMgr mgr, void* p);

namespace {
std::atomic<int64_t> g_live{0}, g_made{0}, g_failAt{0};
}

extern "C" void* __wrap_MMemAlloc(MMemMgr mgr, uint32_t size) {
  const int64_t n = ++g_made;
  if (g_failAt != 0 && n == g_failAt) return nullptr;
  void* p = __real_MMemAlloc(mgr, size);
  if (p) ++g_live;
  return p;
}

extern "C" void __wrap_MMemFree(MMemMgr mgr, void* p) {
  if (p) --g_live;
  __real_MMemFree(mgr, p);
}

namespace fottest {
int64_t LiveBlocks() { return g_live; }
int64_t AllocationsMade() { return g_made; }
void FailAllocation(int64_t k) {
  g_made = 0;
  g_failAt = k;
}
}  // namespace fottest
