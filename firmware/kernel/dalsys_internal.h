// System-layer internals shared by its source files.
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "dalsys_log.h"


// Failure report naming the function that failed, as its first argument.
#define DALSYS_LOG_ERROR(fn, fmt, ...) DALSYS_LogEvent(0, DALSYS_LOGEVENT_ERROR, fmt, fn, ##__VA_ARGS__)

// A handle's object: bit 0 is a tag, values 0 and 1 are no object.
template <typename T>
inline T* dalsys_obj(void* handle) {
  return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(handle) & ~uintptr_t{1});
}
inline bool dalsys_handle_tagged(void* handle) {
  return (reinterpret_cast<uintptr_t>(handle) & 1u) != 0;
}
inline uint32_t dalsys_obj_type(const void* obj) {
  return *static_cast<const uint32_t*>(obj) & DALSYS_OBJ_TYPE_MASK;
}
// The low address bits of an object for a log line.
inline uint32_t dalsys_log_addr(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Allocates a zeroed object from the system heap (null when out of memory).
void* dalsys_alloc_zeroed(uint32_t size);
// The caller's memory, zeroed, or a zeroed object from the system heap, for
// which *header gets DALSYS_OBJ_DYNAMIC; null when out of memory.
void* dalsys_obj_memory(void* caller, uint32_t size, uint32_t* header);
// Frees an object the layer allocated, or marks caller memory destroyed.
void dalsys_release_obj(void* obj);

// The one shared interrupt-lock sync object.
DALSYSSyncHandle dalsys_intlock_sync(void);
