// RAM logs: the list of logs, creation, connection and lookup by name,
// enabling, resizing, listing, query items, transports and multi-log handles.
#include <cstring>

#include "core_work.h"
#include "dalsys.h"
#include "err.h"
#include "tracer.h"
#include "ulog.h"
#include "ulog_internal.h"

namespace ulog_internal {
namespace {

ULogStruct* g_logs;
CoreMutex* g_global;
CorePoolType g_multi_pool;
CorePoolType g_node_pool;
bool g_pools_ready;

uint32_t name_length(const char* name) {
  if (!name) return 0;
  uint32_t n = 0;
  while (n <= ULOG_MAX_NAME && name[n]) ++n;
  return n;
}

void ensure_global(void) {
  if (!g_global) g_global = Core_MutexCreate(0);
}

}  // namespace

void global_lock(void) {
  if (!Core_LocklessMode && g_global) Core_MutexLock(g_global);
}
void global_unlock(void) {
  if (!Core_LocklessMode && g_global) Core_MutexUnlock(g_global);
}
void log_lock(ULogStruct* log) {
  if (!Core_LocklessMode && log->lock) Core_MutexLock(log->lock);
}
void log_unlock(ULogStruct* log) {
  if (!Core_LocklessMode && log->lock) Core_MutexUnlock(log->lock);
}
ULogStruct* first_log(void) { return g_logs; }

void reset_log(ULogStruct* log) {
  if (log->write_state) {
    log->write_state->write = 0;
    log->write_state->oldest = 0;
    log->write_state->flags |= ULOG_WR_RESET;
  }
  if (log->read_state) *log->read_state = {};
  ++log->reset_count;
}

void ensure_pools(void) {
  if (g_pools_ready) return;
  const CorePoolConfigType multi = {sizeof(ULogMulti), 4, 4};
  const CorePoolConfigType node = {sizeof(ULogMultiNode), 4, 4};
  Core_PoolInit(&g_multi_pool, &multi);
  Core_PoolInit(&g_node_pool, &node);
  if (!g_multi_pool.free_list || !g_node_pool.free_list)
    ERR_FATAL_FILE("ulog_core", "ULog multi-log pools could not be created", 0, 0, 0);
  g_pools_ready = true;
}
CorePoolType& multi_pool(void) { return g_multi_pool; }
CorePoolType& node_pool(void) { return g_node_pool; }

}  // namespace ulog_internal

using namespace ulog_internal;

namespace {

uint32_t round_size(uint32_t size) {
  uint32_t p = 64;
  while (p <= size / 2) p <<= 1;
  return p;
}

void* zalloc(uint32_t size) {
  void* p = nullptr;
  if (DALSYS_Malloc(size, &p) != DAL_SUCCESS || !p) return nullptr;
  std::memset(p, 0, size);
  return p;
}
void release(void* p) {
  if (p) DALSYS_Free(p);
}

void free_storage(ULogStruct* log) {
  release(log->buffer);
  release(log->read_state);
  release(log->write_state);
  log->buffer = nullptr;
  log->read_state = nullptr;
  log->write_state = nullptr;
  log->buf_size = 0;
  log->buf_mask = 0;
}

}  // namespace

ULogResult ULogCore_Connect(ULogHandle* out, const char* name) {
  if (!out) return ULOG_R_ERROR;
  const uint32_t n = name_length(name);
  if (n == 0 || n > ULOG_MAX_NAME) return ULOG_R_BAD_NAME;
  ensure_global();
  char key[24] = {};
  std::memcpy(key, name, n);
  global_lock();
  ULogStruct* log = g_logs;
  while (log && std::memcmp(log->name, key, sizeof key) != 0) log = log->next;
  if (!log) {
    log = static_cast<ULogStruct*>(zalloc(sizeof(ULogStruct)));
    if (!log) {
      global_unlock();
      return ULOG_R_ERROR;
    }
    std::memcpy(log->name, key, sizeof key);
    log->next = g_logs;
    g_logs = log;
  }
  global_unlock();
  *out = log;
  return ULOG_R_OK;
}

ULogResult ULogCore_LogCreate(ULogHandle* out, const char* name, uint32_t size,
                              uint32_t memory_type, uint32_t lock_type) {
  ensure_global();
  if (!out) return ULOG_R_BAD_PARAM;
  if ((memory_type & ULOG_MEMORY_UNSUPPORTED) || lock_type == ULOG_LOCK_SPIN)
    return ULOG_R_UNSUPPORTED;
  if (!(memory_type & (ULOG_MEMORY_FIXED | ULOG_MEMORY_WRITE))) return ULOG_R_BAD_PARAM;
  ULogHandle h = nullptr;
  ULogResult r = ULogCore_Connect(&h, name);
  if (r != ULOG_R_OK) return r;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  global_lock();
  if (log->status & ULOG_STATUS_DEFINED) {
    global_unlock();
    *out = log;
    return ULOG_R_EXISTS;
  }
  log->kind = ULOG_KIND_LOG;
  log->reserved_minus_one = -1;
  log->memory_type = memory_type;
  log->lock_type = lock_type;
  log->requested_size = size;
  log->transport = ULOG_TRANSPORT_RAM;
  log->protocol = 0;
  log->flags = 0;
  if ((memory_type & 0xff) == ULOG_MEMORY_LOCAL) {
    uint32_t want = size > log->resize_size ? size : log->resize_size;
    if (want) {
      want = round_size(want);
      log->buffer = static_cast<uint8_t*>(zalloc(want));
      if (!log->buffer) {
        log->status = ULOG_STATUS_ALLOC_FAILED;
        global_unlock();
        return ULOG_R_NO_MEMORY;
      }
      log->buf_size = want;
      log->buf_mask = want - 1;
    }
    log->read_state = static_cast<ULogReadState*>(zalloc(sizeof(ULogReadState)));
    log->write_state = static_cast<ULogWriteState*>(zalloc(sizeof(ULogWriteState)));
    if (!log->read_state || !log->write_state) {
      free_storage(log);
      log->status = ULOG_STATUS_ALLOC_FAILED;
      global_unlock();
      return ULOG_R_NO_MEMORY;
    }
  }
  if (lock_type == ULOG_LOCK_OS || lock_type == ULOG_LOCK_INT) {
    log->lock = Core_MutexCreate(lock_type == ULOG_LOCK_OS ? 0 : CORE_MUTEXTYPE_INTLOCK);
    if (!log->lock) {
      free_storage(log);
      log->status = ULOG_STATUS_ALLOC_FAILED | ULOG_STATUS_ATTACH_FAILED;
      global_unlock();
      return ULOG_R_NO_LOCK;
    }
  } else {
    log->lock = nullptr;
  }
  log->shared_header = log;
  log->status |= ULOG_STATUS_DEFINED;
  global_unlock();
  *out = log;
  return ULogCore_Enable(log);
}

ULogResult ULogFront_RealTimeInit(ULogHandle* out, const char* name, uint32_t size,
                                  uint32_t memory_type, uint32_t lock_type) {
  return ULogCore_LogCreate(out, name, size, memory_type, lock_type);
}
ULogResult ULogFront_RawInit(ULogHandle* out, const char* name, uint32_t size,
                             uint32_t memory_type, uint32_t lock_type) {
  return ULogCore_LogCreate(out, name, size, memory_type, lock_type);
}

ULogHandle ULogCore_HandleGet(const char* name) {
  const uint32_t n = name_length(name);
  if (n == 0 || n > ULOG_MAX_NAME) return nullptr;
  char key[24] = {};
  std::memcpy(key, name, n);
  global_lock();
  ULogStruct* log = g_logs;
  while (log && std::memcmp(log->name, key, sizeof key) != 0) log = log->next;
  global_unlock();
  return log;
}

uint32_t ULogCore_IsLogPresent(ULogHandle h, const char* name) {
  ULogHandle target = ULogCore_HandleGet(name);
  if (!h || !target) return 0;
  if (h == target) return 1;
  if (!is_multi(h)) return 0;
  for (ULogMultiNode* n = static_cast<ULogMulti*>(h)->members; n; n = n->next)
    if (n->log == target) return 1;
  return 0;
}

ULogResult ULogCore_Enable(ULogHandle h) {
  if (!h || is_multi(h)) return ULOG_R_ERROR;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  global_lock();
  ULogResult r = ULOG_R_OK;
  if (!log->shared_header || !log->buffer || !log->read_state || !log->write_state ||
      !(log->status & ULOG_STATUS_DEFINED)) {
    r = ULOG_R_NOT_READY;
  } else if (log->status & ULOG_STATUS_ENABLED) {
    r = ULOG_R_ENABLED;
  } else if (!(log->memory_type & ULOG_MEMORY_WRITE)) {
    r = ULOG_R_READ_ONLY;
  } else {
    log_lock(log);
    *log->read_state = {};
    *log->write_state = {};
    log->status |= ULOG_STATUS_ENABLED;
    log_unlock(log);
  }
  global_unlock();
  return r;
}

ULogResult ULogCore_Disable(ULogHandle h) {
  if (!h) return ULOG_R_ERROR;
  if (is_multi(h)) return ULOG_R_MULTI;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  global_lock();
  ULogResult r = ULOG_R_ERROR;
  if ((log->status & ULOG_STATUS_ENABLED) && (log->memory_type & ULOG_MEMORY_WRITE)) {
    log_lock(log);
    log->status &= ~ULOG_STATUS_ENABLED;
    log_unlock(log);
    r = ULOG_R_OK;
  }
  global_unlock();
  return r;
}

ULogResult ULogCore_HeaderSet(ULogHandle h, const char* header) {
  if (!h || is_multi(h) || !header) return ULOG_R_ERROR;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  const uint32_t n = static_cast<uint32_t>(std::strlen(header)) + 1;
  char* copy = static_cast<char*>(zalloc(n));
  if (!copy) return ULOG_R_ERROR;
  std::memcpy(copy, header, n);
  global_lock();
  char* old = log->header;
  log->header = copy;
  global_unlock();
  release(old);
  return ULOG_R_OK;
}

ULogResult ULogCore_SetBufferSize(ULogHandle h, uint32_t size) {
  if (!h) return ULOG_R_ERROR;
  if (is_multi(h)) return ULOG_R_MULTI;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  // A connected log not created yet keeps the size for its creation.
  if ((log->status & ULOG_STATUS_DEFINED) &&
      (!(log->memory_type & ULOG_MEMORY_WRITE) ||
       (log->memory_type & (ULOG_MEMORY_FIXED | ULOG_MEMORY_UNSUPPORTED))))
    return ULOG_R_ERROR;
  global_lock();
  const uint32_t want = round_size(size);
  log->resize_size = want;
  ULogResult r = ULOG_R_OK;
  if ((log->status & ULOG_STATUS_DEFINED) && want != log->buf_size &&
      (log->lock || !log->buffer)) {
    const bool was_enabled = (log->status & ULOG_STATUS_ENABLED) != 0;
    log->status &= ~ULOG_STATUS_ENABLED;
    log_lock(log);
    release(log->buffer);
    log->buffer = static_cast<uint8_t*>(zalloc(want));
    log->buf_size = log->buffer ? want : 0;
    log->buf_mask = log->buffer ? want - 1 : 0;
    if (log->read_state) *log->read_state = {};
    if (log->write_state) *log->write_state = {};
    log_unlock(log);
    if (!log->buffer) {
      log->status |= ULOG_STATUS_ALLOC_FAILED;  // stays disabled
      r = ULOG_R_NO_MEMORY;
    } else if (was_enabled) {
      log->status |= ULOG_STATUS_ENABLED;
    }
  }
  global_unlock();
  return r;
}

ULogResult ULogCore_ListNames(uint32_t start, uint32_t* total, uint32_t size, uint32_t* copied,
                              char* buffer) {
  if (!total || !copied || !buffer || size == 0) return ULOG_R_BAD_PARAM;
  global_lock();
  uint32_t count = 0, done = 0, used = 0;
  bool full = false;
  for (ULogStruct* log = g_logs; log; log = log->next, ++count) {
    if (count < start || full) continue;
    const uint32_t n = static_cast<uint32_t>(strnlen(log->name, ULOG_MAX_NAME)) + 1;
    if (used + n > size) {
      full = true;
      continue;
    }
    std::memcpy(buffer + used, log->name, n - 1);
    buffer[used + n - 1] = 0;
    used += n;
    ++done;
  }
  global_unlock();
  *total = count;
  *copied = done;
  return (done == 0 && full) ? ULOG_R_TOO_SMALL : ULOG_R_OK;
}

ULogResult ULogCore_List(uint32_t* total, uint32_t size, uint32_t* copied, char* buffer) {
  return ULogCore_ListNames(0, total, size, copied, buffer);
}

ULogResult ULogCore_QueryItem(ULogHandle h, uint32_t item, uint32_t* value) {
  if (!h || !value || is_multi(h)) return ULOG_R_ERROR;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  switch (item) {
    case 1: *value = sizeof(ULogStruct); return ULOG_R_OK;
    case 2: *value = sizeof(ULogReadState); return ULOG_R_OK;
    case 3: *value = sizeof(ULogWriteState); return ULOG_R_OK;
    case 4: *value = 0; return ULOG_R_OK;
    case 0x100:
      if (!log->read_state) return ULOG_R_ERROR;
      *value = log->read_state->flags;
      log->read_state->flags = 0;
      return ULOG_R_OK;
    default: return ULOG_R_ERROR;
  }
}

// --- Transports ---------------------------------------------------------------------------

namespace {

void drop_trace_port(ULogStruct* log) {
  tracer_unregister(&log->stm_handle);  // the client record and its pool port go back
  log->protocol = 0;
}

ULogResult to_trace_port(ULogHandle h, uint8_t protocol, bool text) {
  if (!h) return ULOG_R_ERROR;
  if (is_multi(h)) return ULOG_R_MULTI;
  if (protocol > 127) return ULOG_R_BAD_PARAM;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  const bool is_text = (log->protocol & 0x80) != 0;
  if (log->transport == ULOG_TRANSPORT_STM && is_text == text) return ULOG_R_ENABLED;
  if (log->transport == ULOG_TRANSPORT_STM) drop_trace_port(log);
  const uint8_t id = static_cast<uint8_t>(text ? protocol + 128 : protocol);
  void* port = nullptr;
  if (tracer_register(&port, 11, id) != 0) return ULOG_R_ERROR;  // no port: keep RAM
  log->stm_handle = port;
  log->protocol = id;
  log->transport = ULOG_TRANSPORT_STM;
  return ULOG_R_OK;
}

}  // namespace

ULogResult ULogCore_SetTransportToRAM(ULogHandle h) {
  if (!h) return ULOG_R_ERROR;
  if (is_multi(h)) return ULOG_R_MULTI;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  if (log->transport == ULOG_TRANSPORT_STM) drop_trace_port(log);
  log->transport = ULOG_TRANSPORT_RAM;
  return ULOG_R_OK;
}
ULogResult ULogCore_SetTransportToStm(ULogHandle h, uint8_t protocol) {
  return to_trace_port(h, protocol, false);
}
ULogResult ULogCore_SetTransportToStmAscii(ULogHandle h, uint8_t protocol) {
  return to_trace_port(h, protocol, true);
}
ULogResult ULogCore_SetTransportToAlt(ULogHandle h, const ULOG_CORE_VTABLE* table) {
  if (!h || !table) return ULOG_R_ERROR;
  if (is_multi(h)) return ULOG_R_MULTI;
  ULogStruct* log = static_cast<ULogStruct*>(h);
  if (log->transport == ULOG_TRANSPORT_STM) drop_trace_port(log);
  log->alt = table;
  log->transport = ULOG_TRANSPORT_ALTERNATE;
  return ULOG_R_OK;
}
