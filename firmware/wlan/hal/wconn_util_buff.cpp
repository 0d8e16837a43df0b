// The five fixed pools of WLAN command buffers (256 x 60, 512 .. 4096 x 10),
// each buffer behind an 8-byte header with a guard cookie.
#include <cstring>

#include "err.h"
#include "wconn_util.h"
#include "wlan_log.h"

namespace {

constexpr const char* kFile = "wconn_util_command_buff";
constexpr const char* kLogSource = kFile;
constexpr uint32_t kCapacity[WCONN_UTIL_NUM_POOLS] = {256, 512, 1024, 2048, 4096};
constexpr uint32_t kSlots[WCONN_UTIL_NUM_POOLS] = {60, 10, 10, 10, 10};

template <uint32_t Capacity, uint32_t Slots>
struct Pool {
  alignas(8) uint8_t bytes[Slots][sizeof(WCONN_Util_CommandBuffHeader) + Capacity];
};

struct PoolState {
  Pool<256, 60> p0;
  Pool<512, 10> p1;
  Pool<1024, 10> p2;
  Pool<2048, 10> p3;
  Pool<4096, 10> p4;
  uint8_t free_count[WCONN_UTIL_NUM_POOLS];
  uint32_t initialised;
  void (*on_return)(void);
  DALSYSSyncHandle lock;
  DALSYSSyncObj lock_obj;
};
PoolState g_pools;

uint8_t* slot_at(int pool, uint32_t i) {
  switch (pool) {
    case 0: return g_pools.p0.bytes[i];
    case 1: return g_pools.p1.bytes[i];
    case 2: return g_pools.p2.bytes[i];
    case 3: return g_pools.p3.bytes[i];
    default: return g_pools.p4.bytes[i];
  }
}

WCONN_Util_CommandBuffHeader* header_at(int pool, uint32_t i) {
  return reinterpret_cast<WCONN_Util_CommandBuffHeader*>(slot_at(pool, i));
}

int pool_of_capacity(uint32_t capacity) {
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
    if (kCapacity[p] == capacity) return p;
  return -1;
}

// The pools a request of `size` bytes may use: pool 0 alone up to 256 bytes,
// else the smallest that holds it and every larger one.
void pools_for(uint32_t size, int* first, int* last) {
  *first = 0;
  while (*first < WCONN_UTIL_NUM_POOLS && kCapacity[*first] < size) ++*first;
  *last = size <= kCapacity[0] ? 0 : WCONN_UTIL_NUM_POOLS - 1;
}

}  // namespace

int WCONN_Util_CommandBufferInit(void) {
  if (g_pools.initialised) return 0;
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) {
    g_pools.free_count[p] = static_cast<uint8_t>(kSlots[p]);
    for (uint32_t i = 0; i < kSlots[p]; ++i) {
      WCONN_Util_CommandBuffHeader* h = header_at(p, i);
      h->status = WCONN_UTIL_COMMAND_BUFF_FREE;
      h->capacity = 0;
      h->guardCookie = 0;
    }
  }
  DALSYS_SyncCreate(0x80000000u, &g_pools.lock, &g_pools.lock_obj);
  g_pools.initialised = 1;
  return 0;
}

int WCONN_Util_CommandBufferMalloc(uint32_t size, void** out) {
  // A request no pool can hold is as fatal as an exhausted pool: callers have no
  // out-of-buffer path, so a NULL buffer must never be handed out as success.
  if (size > WCONN_UTIL_COMMAND_BUFF_MAX) {
    if (out) *out = nullptr;
    err_fatal_core(585, kFile, "Assertion 0 failed", size, 0, 0);
  }
  int first, last;
  pools_for(size, &first, &last);
  DALSYS_SyncEnter(g_pools.lock);
  for (int p = first; p <= last; ++p) {
    if (!g_pools.free_count[p]) continue;
    for (uint32_t i = 0; i < kSlots[p]; ++i) {
      WCONN_Util_CommandBuffHeader* h = header_at(p, i);
      if (h->status != WCONN_UTIL_COMMAND_BUFF_FREE) continue;
      h->status = WCONN_UTIL_COMMAND_BUFF_ALLOCATED;
      h->capacity = static_cast<uint16_t>(kCapacity[p]);
      h->guardCookie = WCONN_UTIL_COMMAND_BUFF_GUARD_COOKIE;
      --g_pools.free_count[p];
      DALSYS_SyncLeave(g_pools.lock);
      *out = slot_at(p, i) + sizeof(WCONN_Util_CommandBuffHeader);
      return 1;
    }
  }
  DALSYS_SyncLeave(g_pools.lock);
  err_fatal_core(585, kFile, "Assertion 0 failed", size, 0, 0);
}

int WCONN_Util_CommandBufferFree(void* data) {
  auto* h = reinterpret_cast<WCONN_Util_CommandBuffHeader*>(static_cast<uint8_t*>(data) -
                                                            sizeof(WCONN_Util_CommandBuffHeader));
  DALSYS_SyncEnter(g_pools.lock);
  if (h->guardCookie != WCONN_UTIL_COMMAND_BUFF_GUARD_COOKIE) {
    DALSYS_SyncLeave(g_pools.lock);
    err_fatal_core(601, kFile,
                   "Assertion pCommBuffHeader->guardCookie ==WCONN_UTIL_COMMAND_BUFF_GUARD_COOKIE failed",
                   0, 0, 0);
  }
  if (h->status == WCONN_UTIL_COMMAND_BUFF_FREE) {
    DALSYS_SyncLeave(g_pools.lock);
    err_fatal_core(611, kFile,
                   "Assertion pCommBuffHeader->status != WCONN_UTIL_COMMAND_BUFF_FREE failed", 0, 0, 0);
  }
  int p = pool_of_capacity(h->capacity);
  if (p < 0) {
    DALSYS_SyncLeave(g_pools.lock);
    return 0;
  }
  h->status = WCONN_UTIL_COMMAND_BUFF_FREE;
  h->guardCookie = 0;
  ++g_pools.free_count[p];
  DALSYS_SyncLeave(g_pools.lock);
  if (g_pools.on_return) g_pools.on_return();
  return 1;
}

int WCONN_Util_IsBufferAvailable(uint32_t size) {
  if (size > WCONN_UTIL_COMMAND_BUFF_MAX) {
    WLAN_LOG(WLAN_MODULE_NAN, 2, "buf_size beyond SMD limit");
    return 0;
  }
  int first, last;
  pools_for(size, &first, &last);
  uint32_t sum = 0;
  for (int p = first; p <= last; ++p) sum += g_pools.free_count[p];
  return sum >= 2;
}

void WCONN_Util_SetBufferReturnNotify(void (*notify)(void)) { g_pools.on_return = notify; }

uint32_t WCONN_Util_PoolFreeCount(int pool) {
  return pool >= 0 && pool < WCONN_UTIL_NUM_POOLS ? g_pools.free_count[pool] : 0;
}
uint32_t WCONN_Util_PoolSlots(int pool) {
  return pool >= 0 && pool < WCONN_UTIL_NUM_POOLS ? kSlots[pool] : 0;
}
