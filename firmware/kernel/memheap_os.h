// The kernel services under the heap, until the kernel is linked in: a lock that
// never blocks (one task), interrupts never locked, no interrupt mode, and magics
// from a fixed sequence.
#pragma once

#include <stdint.h>
#include <string.h>

constexpr int OSAL_SUCCESS = 0;

inline uint32_t memheap_os_lock_bytes() { return 24; }
inline int memheap_os_lock_init(void*) { return OSAL_SUCCESS; }
inline void memheap_os_lock_delete(void*) {}
inline int memheap_os_lock_enter(void*) { return OSAL_SUCCESS; }
inline int memheap_os_lock_leave(void*) { return OSAL_SUCCESS; }
inline uint32_t memheap_os_int_lock() { return 0; }
inline void memheap_os_int_free() {}
inline int memheap_os_in_irq() { return 0; }
inline void* memheap_os_current_task() { return nullptr; }
inline uint32_t memheap_os_task() { return 0; }
inline const char* memheap_os_task_name(void*) { return ""; }
inline int memheap_os_random(void* buf, uint32_t len) {
  static uint32_t x = 0x2545F491u;
  uint8_t* p = static_cast<uint8_t*>(buf);
  for (uint32_t i = 0; i < len; ++i) {
    x = x * 1103515245u + 12345u;
    p[i] = static_cast<uint8_t>(x >> 16);
  }
  return 0;
}
