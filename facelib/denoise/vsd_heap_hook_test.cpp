// Wrapped malloc and free of the test program: while tracking, every block is
// recorded, one chosen request can be refused, and a free of a block that is
// not live (a double free, or a pointer that was never allocated) is counted
// and not passed on.
#include <stdlib.h>

#include <mutex>

#include "vsd_test_support.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* p);

namespace {

constexpr int kSlots = 1 << 14;
std::mutex g_mutex;
bool g_tracking = false;
int64_t g_requests = 0, g_refuse_at = 0;
void* g_live[kSlots];
vsdtest::HeapCounts g_counts;

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_tracking && ++g_requests == g_refuse_at) {
      ++g_counts.refused;
      return nullptr;
    }
  }
  void* p = __real_malloc(size);
  std::lock_guard<std::mutex> hold(g_mutex);
  if (g_tracking && p != nullptr) {
    ++g_counts.allocs;
    for (void*& slot : g_live)
      if (slot == nullptr) {
        slot = p;
        break;
      }
  }
  return p;
}

extern "C" void __wrap_free(void* p) {
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_tracking && p != nullptr) {
      ++g_counts.frees;
      bool found = false;
      for (void*& slot : g_live)
        if (slot == p) {
          slot = nullptr;
          found = true;
          break;
        }
      if (!found) {
        ++g_counts.bad_frees;
        return;
      }
    }
  }
  __real_free(p);
}

namespace vsdtest {

void HeapTrackStart(int64_t refuse_at) {
  std::lock_guard<std::mutex> hold(g_mutex);
  for (void*& slot : g_live) slot = nullptr;
  g_counts = HeapCounts{};
  g_requests = 0;
  g_refuse_at = refuse_at;
  g_tracking = true;
}

HeapCounts HeapTrackStop() {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_tracking = false;
  HeapCounts c = g_counts;
  for (void* slot : g_live) c.live += slot != nullptr;
  return c;
}

}  // namespace vsdtest
