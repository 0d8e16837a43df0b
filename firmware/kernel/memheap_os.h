// The kernel services under the heap: its default lock (a kernel critical section
// through the OS layer), the interrupt lock, the interrupt-mode test, the current
// task and the random magics.
#pragma once

#include <stdint.h>

#include "oru.h"
#include "oru_crit_sect.h"
#include "osal.h"
#include "prng.h"

// Bytes reserved in front of a heap's first block for its critical section.
inline uint32_t memheap_os_lock_bytes() {
  return sizeof(oru_crit_sect_type) > 24 ? sizeof(oru_crit_sect_type) : 24;
}
inline int memheap_os_lock_init(void* cs) {
  return osal_init_crit_sect(static_cast<oru_crit_sect_type*>(cs));
}
inline void memheap_os_lock_delete(void* cs) { oru_del_crit_sect(static_cast<oru_crit_sect_type*>(cs)); }
inline int memheap_os_lock_enter(void* cs) {
  return osal_enter_crit_sect(static_cast<oru_crit_sect_type*>(cs));
}
inline int memheap_os_lock_leave(void* cs) {
  return osal_exit_crit_sect(static_cast<oru_crit_sect_type*>(cs));
}
inline uint32_t memheap_os_int_lock() { return oru_int_lock(); }
inline void memheap_os_int_free() { oru_int_free(); }
inline int memheap_os_in_irq() { return os_is_in_irq_mode(); }
inline void* memheap_os_current_task() { return osal_thread_self(); }
// The task for the fatal message: its low 32 address bits.
inline uint32_t memheap_os_task() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(osal_thread_self()));
}
inline const char* memheap_os_task_name(void* task) {
  return static_cast<ORU_TCB*>(task)->task_name;
}
inline int memheap_os_random(void* buf, uint32_t len) {
  return static_cast<int>(PrngML_getdata_lite(static_cast<uint8_t*>(buf), len));
}
