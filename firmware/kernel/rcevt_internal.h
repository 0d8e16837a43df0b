// The named-event registry shared by the event and callback APIs: records, their
// pools, the hash buckets and the locks.
#pragma once

#include <stdint.h>

#include "dalsys.h"
#include "rcevt.h"

constexpr uint32_t RCEVT_NODE_COOKIE = 0xc00c1e00;
constexpr uint32_t RCEVT_NOTIFY_COOKIE = 0xc00c1e11;
constexpr uint32_t RCEVT_INIT_MARKER = 0xc00c1e00;
constexpr uint32_t RCEVT_BUCKETS = 63;
constexpr uint32_t RCEVT_NODE_POOL = 64;
constexpr uint32_t RCEVT_NOTIFY_POOL = 192;

struct rcevt_notify {
  uint32_t threshold;  // the count at which it fires
  uint8_t type;        // RCEVT_SIGEX_TYPE_*
  void* data1;         // system-layer event, ORU_TCB* or callback
  oru_sigs_type data2;  // signal mask of a task notification
  rcevt_notify* next;
  uint32_t cookie;
};

struct rcevt_node {
  const char* name;  // the caller's string
  uint32_t count;
  rcevt_notify* notify_head;
  DALSYSSyncHandle mutex;  // made over lock_obj
  rcevt_node* next;  // in the same bucket
  uint32_t cookie;
  DALSYSSyncObj lock_obj;
};

// Sets the registry up unless it is.
void rcevt_internal_ensure_init(void);
uint32_t rcevt_internal_bucket(const char* name);
// The record of that name, or null.
rcevt_node* rcevt_internal_search(const char* name);
// The record of that name, created when missing; running out of records is fatal.
rcevt_node* rcevt_internal_create(const char* name);
// Takes a free notification record for the given type; running out is fatal.
rcevt_notify* rcevt_internal_notify_alloc(uint32_t type);
void rcevt_internal_notify_free(rcevt_notify* nfy);
// Takes the notification out of the event's list (the event's lock held) and gives
// it back to the pool; false when it was not in the list.
bool rcevt_internal_remove_locked(rcevt_node* n, rcevt_notify* nfy);

inline bool rcevt_internal_valid(const rcevt_node* n) {
  return n != nullptr && n->cookie == RCEVT_NODE_COOKIE;
}
