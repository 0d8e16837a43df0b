// The framework's private records: directory links, continuations, events and
// their header, the global state, the pools and the log helper.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "core_work.h"
#include "err.h"
#include "npa.h"
#include "ulog.h"

struct npa_link {
  npa_link* next;
  npa_link* prev;
  const char* name;
  npa_resource* resource;
};

struct npa_continuation {
  npa_callback callback;
  void* context;
  union {
    struct {
      npa_node_definition* definition;
      uint32_t next_dependency;
    } node;
    struct {
      const char* alias;
      const char* resource;
    } alias;
    struct {
      DALSYSEventHandle event;
      npa_resource_state* vector;
    } client;
    struct {
      const char** names;
      uint32_t count;
    } list;
  } data;
  uint32_t spare_count;  // names of a list wait
};

constexpr uint32_t NPA_EVENT_NOT_ARMED = 0x40000000u;
constexpr uint32_t NPA_EVENT_DESTROYING = 0x80000000u;

struct npa_event {
  npa_event* prev;
  npa_event* next;
  const char* name;
  const char* resource_name;
  npa_resource* resource;
  uint32_t trigger;
  int32_t lo;
  int32_t hi;
  npa_callback callback;
  void* context;
};

struct npa_event_header {
  npa_event* events;     // triggers 2 to 5
  npa_event* listeners;  // trigger 1
  uint32_t reg_count;    // change, watermark and threshold events
  uint32_t listener_count;
  uint32_t reserved_2;
  uint32_t spare[3];
};

struct npa_custom_event {
  const char* name;
  npa_callback callback;
  void* context;
};

struct npa_resource_internal {
  npa_resource_driver_fcn driver_fcn;
  uint32_t spare;
  uint64_t min_duration;
  uint64_t min_time;
  uint64_t max_duration;
  uint64_t max_time;
  uint64_t count;
  uint64_t total;
};

// An item of the asynchronous event queue: the worker calls fn with the item.
struct npa_work_item {
  void (*fn)(npa_work_item* item);
  void* arg[4];
  int32_t value[4];
};

struct npa_system_callback {
  npa_system_callback* next;
  npa_callback callback;
  void* context;
};

struct npa_state_type {
  npa_link* directory;
  npa_link* retired;
  CoreMutex* graph_lock;
  CoreMutex* event_lock;
  ULogHandle log;
  DALSYSWorkLoopHandle async_request_wl;
  CoreThread* async_event_thread;
  CoreWorkQueue* async_event_queue;
  npa_system_callback* system_callbacks;
  CorePoolType resource_pool, internal_pool, client_pool, event_pool, link_pool, list_pool;
};
extern npa_state_type npa;

// The shared lock kind of NPA_NODE_NO_LOCK nodes and markers.
CoreMutex* npa_noop_lock();

inline void npa_lock(CoreMutex* m) {
  if (!npa_lockless_mode && m) Core_MutexLock(m);
}
inline void npa_unlock(CoreMutex* m) {
  if (!npa_lockless_mode && m) Core_MutexUnlock(m);
}

void* npa_pool_alloc(CorePoolType* pool);  // zeroed; exhaustion is fatal
inline void npa_pool_free(CorePoolType* pool, void* p) { Core_PoolFree(pool, p); }

// Log words: a string argument becomes the log's address of the text ("NULL" for
// null), a handle its low 32 bits.
inline uint32_t npa_word(const char* s) { return ulog_address(s ? s : "NULL"); }
inline uint32_t npa_word(char* s) { return npa_word(static_cast<const char*>(s)); }
inline uint32_t npa_word(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
template <class T, class = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline uint32_t npa_word(T v) {
  return static_cast<uint32_t>(v);
}
template <class... A>
inline void npa_log_to(ULogHandle h, const char* fmt, A... args) {
  if (h) ULogFront_RealTimePrintf(h, sizeof...(A), fmt, npa_word(args)...);
}
template <class... A>
inline void npa_log(const char* fmt, A... args) {
  npa_log_to(npa.log, fmt, args...);
}

#define NPA_FATAL(file, text) ERR_FATAL_FILE(file, text, 0, 0, 0)
#define NPA_ASSERT(file, cond) ERR_ASSERT_TEXT(file, cond, "Assertion " #cond " failed")

inline uint32_t npa_name_length(const char* s) { return static_cast<uint32_t>(strnlen(s, 64)); }
inline bool npa_name_legal(const char* s) { return s && strnlen(s, 64) < 64; }

// Directory (npa_graph.cpp).
npa_link* npa_find_resource_link(const char* name);
npa_resource* npa_find_defined_resource(const char* name);  // created or not
bool npa_resource_is_created(const npa_resource* r);
bool npa_is_marker(const npa_resource* r);
bool npa_is_standard_plugin(const npa_resource_plugin* p);
void npa_process_retired_placeholders(void);

// Request path (npa_client.cpp, npa_transaction.cpp).
void npa_request_serviced(npa_client* client);
void npa_request_complete(npa_client* client);
void npa_assign_state(npa_resource* resource, npa_resource_state state);
void npa_sync_issue(npa_client* client, int changed);
npa_client* npa_temporary_client(npa_client* storage, npa_resource* resource);
void npa_transaction_init(void);
npa_transaction* npa_current_transaction(void);
// Inside a transaction: takes the resource for it. False without one.
bool npa_transaction_take(npa_client* client);
void npa_transaction_defer(npa_client* client);

// Events (npa_event.cpp).
npa_event* npa_new_available_event(npa_resource* placeholder, const char* name, npa_callback cb,
                                   void* context);
void npa_queue_change(npa_resource* resource, npa_resource_state old_state,
                      npa_resource_state new_state, int32_t old_headroom, int32_t new_headroom);
void npa_queue_work(npa_work_item* item);
uint32_t npa_unsupported_query(npa_resource* resource, uint32_t id, npa_query_type* result);

// The node's walk over its dependencies (resource-available callback).
void npa_define_node_cb(void* context, uint32_t event_type, void* data, uint32_t size);
void npa_alias_resource_cb(void* context, uint32_t event_type, void* data, uint32_t size);
void npa_resources_available_cb(void* context, uint32_t event_type, void* data, uint32_t size);

// Remote protocol start, run when "/init/rpm" exists.
void npa_remote_init_protocols(void* context, uint32_t event_type, void* data, uint32_t size);
