// The system layer's memory calls, small helpers and its one-time start.
#include <cstring>

#include "dal_device.h"
#include "dal_device_internal.h"
#include "dalsys_internal.h"
#include "sys_heap.h"

namespace {

struct DalsysModState {
  uint32_t started;
  DalDeviceHandle* interrupt_controller;
  DalDeviceHandle* timer;
} g_dalsys;

constexpr DALDEVICEID kInterruptControllerId = 0x02000004;
constexpr uint32_t kInterruptControllerVersion = 0x10002;
constexpr DALDEVICEID kTimerDeviceId = 0x02000003;
constexpr uint32_t kTimerDeviceVersion = 0x10001;

}  // namespace

DALResult DALSYS_Malloc(uint32_t size, void** ppMem) {
  if (!ppMem) return DAL_ERROR;
  *ppMem = nullptr;
  if (size == 0) {
    DALSYS_LOG_ERROR("DALSYS_Malloc", "%s: size cannot be zero");
    return DAL_ERROR;
  }
  *ppMem = mem_malloc(&sys_mem_heap, size);
  if (!*ppMem) {
    DALSYS_LOG_ERROR("DALSYS_Malloc", "%s: OUT OF MEMORY");
    return DAL_ERROR;
  }
  return DAL_SUCCESS;
}

DALResult DALSYS_Free(void* pMem) {
  if (pMem) mem_free(&sys_mem_heap, pMem);
  return DAL_SUCCESS;
}

uint32_t DALSYS_memscpy(void* dst, uint32_t dst_size, const void* src, uint32_t src_size) {
  uint32_t n = dst_size < src_size ? dst_size : src_size;
  if (n && dst && src) std::memmove(dst, src, n);
  return n;
}

namespace {
void (*g_busywait_entry)(uint32_t microseconds) = nullptr;
}  // namespace

// Until the platform's busy-wait has started, a wait returns at once.
void DALSYS_BusyWait(uint32_t microseconds) {
  if (g_busywait_entry) g_busywait_entry(microseconds);
}
void DALSYS_SetBusyWaitEntry(void (*entry)(uint32_t microseconds)) { g_busywait_entry = entry; }

DALResult DALSYS_CopyObject(DALSYSObjHandle, DALSYSObjHandle* phObj) {
  if (phObj) *phObj = nullptr;
  DALSYS_LOG_ERROR("DALSYS_CopyObject", "%s: unsupported");
  return DAL_ERROR;
}

void* dalsys_alloc_zeroed(uint32_t size) {
  void* p = nullptr;
  if (DALSYS_Malloc(size, &p) != DAL_SUCCESS) return nullptr;
  std::memset(p, 0, size);
  return p;
}

void* dalsys_obj_memory(void* caller, uint32_t size, uint32_t* header) {
  *header = 0;
  if (caller) {
    std::memset(caller, 0, size);
    return caller;
  }
  void* p = dalsys_alloc_zeroed(size);
  if (p) *header = DALSYS_OBJ_DYNAMIC;
  return p;
}

void dalsys_release_obj(void* obj) {
  uint32_t* header = static_cast<uint32_t*>(obj);
  if (*header & DALSYS_OBJ_DYNAMIC)
    DALSYS_Free(obj);
  else
    *header = DALSYS_OBJ_DESTROYED;
}

DALResult DALSYS_InitMod(void*) {
  uint32_t was = oru_int_lock();
  if (!g_dalsys.started) {
    g_dalsys.started = 1;
    dal_install_driver_list();
    DALSYSWorkLoopInit();
    DAL_DeviceAttachEx(nullptr, kInterruptControllerId, kInterruptControllerVersion,
                       &g_dalsys.interrupt_controller);
    DAL_DeviceAttachEx(nullptr, kTimerDeviceId, kTimerDeviceVersion, &g_dalsys.timer);
  }
  if (!was) oru_int_free();
  return DAL_SUCCESS;
}
