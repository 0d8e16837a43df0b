#include "rcevt_internal.h"

#include <string.h>

#include "err.h"

namespace {

const char kFile[] = "rcevt_internal";
const char kFileDal[] = "rcevt_dal";

struct Registry {
  uint32_t marker;  // RCEVT_INIT_MARKER once set up
  DALSYSSyncHandle pool_lock;
  DALSYSSyncObj pool_lock_obj;
  rcevt_node* buckets[RCEVT_BUCKETS];
  uint32_t nodes_used;
  rcevt_node nodes[RCEVT_NODE_POOL];
  rcevt_notify notifies[RCEVT_NOTIFY_POOL];
};
Registry g_reg;

class PoolLock {
 public:
  PoolLock() { DALSYS_SyncEnter(g_reg.pool_lock); }
  ~PoolLock() { DALSYS_SyncLeave(g_reg.pool_lock); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
};

// Whole names: a record matches only its own name, never one it is a prefix of.
rcevt_node* FindLocked(const char* name) {
  for (rcevt_node* n = g_reg.buckets[rcevt_internal_bucket(name)]; n != nullptr; n = n->next) {
    if (n->name == name || strcmp(n->name, name) == 0) return n;
  }
  return nullptr;
}

}  // namespace

void rcevt_init(void) {
  if (g_reg.marker == RCEVT_INIT_MARKER) return;
  DALSYS_InitMod(nullptr);
  // The locks live in the static records, so making them needs no memory.
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &g_reg.pool_lock, &g_reg.pool_lock_obj) !=
      DAL_SUCCESS) {
    ERR_FATAL_FILE(kFileDal, "cannot init mutex, dal", 0, 0, 0);
  }
  memset(g_reg.buckets, 0, sizeof g_reg.buckets);
  g_reg.nodes_used = 0;
  for (rcevt_node& n : g_reg.nodes) {
    n.name = nullptr;
    n.count = 0;
    n.notify_head = nullptr;
    n.next = nullptr;
    n.cookie = RCEVT_NODE_COOKIE;
    if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &n.mutex, &n.lock_obj) != DAL_SUCCESS) {
      ERR_FATAL_FILE(kFileDal, "cannot init mutex, dal", 0, 0, 0);
    }
  }
  for (rcevt_notify& f : g_reg.notifies) {
    f = rcevt_notify{0, static_cast<uint8_t>(RCEVT_SIGEX_TYPE_NONE), nullptr, 0, nullptr,
                     RCEVT_NOTIFY_COOKIE};
  }
  g_reg.marker = RCEVT_INIT_MARKER;
}

void rcevt_term(void) {
  if (g_reg.marker != RCEVT_INIT_MARKER) return;
  DALSYS_SyncEnter(g_reg.pool_lock);
  DALSYS_SyncLeave(g_reg.pool_lock);
  g_reg.marker = 0;
}

void rcevt_internal_ensure_init(void) {
  if (g_reg.marker != RCEVT_INIT_MARKER) rcevt_init();
}

uint32_t rcevt_internal_bucket(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
    h = (h << 4) + *c;
    const uint32_t g = h & 0xf0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h % RCEVT_BUCKETS;
}

rcevt_node* rcevt_internal_search(const char* name) {
  rcevt_internal_ensure_init();
  PoolLock lock;
  return FindLocked(name);
}

rcevt_node* rcevt_internal_create(const char* name) {
  rcevt_internal_ensure_init();
  PoolLock lock;
  if (rcevt_node* found = FindLocked(name)) return found;
  if (g_reg.nodes_used == RCEVT_NODE_POOL) {
    ERR_FATAL_FILE(kFile, "nde pool expansion exhausted", 0, 0, 0);
  }
  rcevt_node* n = &g_reg.nodes[g_reg.nodes_used++];
  n->name = name;
  n->count = 0;
  n->notify_head = nullptr;
  const uint32_t b = rcevt_internal_bucket(name);
  n->next = g_reg.buckets[b];
  g_reg.buckets[b] = n;
  return n;
}

// The pools do not grow: their static blocks are the whole capacity.
rcevt_notify* rcevt_internal_notify_alloc(uint32_t type) {
  PoolLock lock;
  for (rcevt_notify& f : g_reg.notifies) {
    if (f.type == RCEVT_SIGEX_TYPE_NONE) {
      f.type = static_cast<uint8_t>(type);
      f.threshold = 0;
      f.data1 = nullptr;
      f.data2 = 0;
      f.next = nullptr;
      return &f;
    }
  }
  ERR_FATAL_FILE(kFile, "nfy pool expansion exhausted", 0, 0, 0);
}

void rcevt_internal_notify_free(rcevt_notify* nfy) {
  PoolLock lock;
  nfy->type = static_cast<uint8_t>(RCEVT_SIGEX_TYPE_NONE);
  nfy->data1 = nullptr;
  nfy->data2 = 0;
  nfy->next = nullptr;
}

bool rcevt_internal_remove_locked(rcevt_node* n, rcevt_notify* nfy) {
  for (rcevt_notify** link = &n->notify_head; *link != nullptr; link = &(*link)->next) {
    if (*link == nfy) {
      *link = nfy->next;
      rcevt_internal_notify_free(nfy);
      return true;
    }
  }
  return false;
}
