// Memory, command buffers, registers, waits and MTP timers for the WLAN layers.
#include "wlan_pal.h"

#include <cstring>

#include "boot.h"
#include "chip_io.h"
#include "dal_device.h"
#include "err.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_mtp.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "wlan_pal";

#define PAL_LOG(...) WLAN_LOG(WLAN_MODULE_PAL, 2, __VA_ARGS__)

// The fixed areas: static data of the image (its zero-initialised region, at fixed
// link addresses), not the system heap, whose 768 KB the 256 KB area alone would
// nearly halve.
struct Area {
  void* base;
  uint32_t address;
  uint32_t size;
};
Area g_shared = {nullptr, PAL_SHARED_MEM_ADDR, PAL_SHARED_MEM_SIZE};
Area g_dpu = {nullptr, PAL_DPU_DESC_MEM_ADDR, PAL_DPU_DESC_MEM_SIZE};
Area g_tpe = {nullptr, PAL_TPE_DESC_MEM_ADDR, PAL_TPE_DESC_MEM_SIZE};

bool ensure(Area& a) {
  if (!a.base) a.base = chip_to_host(a.address, a.size);
  return a.base != nullptr;
}

uint32_t desc_area(Area& a, uint32_t size, void** out) {
  if (!out) {
    PAL_LOG("Memory NULL!");
    return PAL_STATUS_INVAL;
  }
  if (size > a.size) {
    PAL_LOG("Not enough memory!");
    return PAL_STATUS_INVAL;
  }
  if (!ensure(a)) return PAL_STATUS_RESOURCES;
  *out = a.base;
  return PAL_STATUS_SUCCESS;
}

}  // namespace

uint32_t palAllocateCommandBuff(void** out, uint32_t size) {
  WCONN_Util_CommandBufferMalloc(size, out);
  return PAL_STATUS_SUCCESS;
}

uint32_t palFreeCommandBuff(void* buffer) {
  if (!buffer) {
    PAL_LOG("palFreeCommandBuff: memory Buffer NULL!!!");
    return PAL_STATUS_INVAL;
  }
  if (!WCONN_Util_CommandBufferFree(buffer)) {
    PAL_LOG("palFreeCommandBuff: Memory Free Failed!!!");
    return PAL_STATUS_RESOURCES;
  }
  return PAL_STATUS_SUCCESS;
}

uint32_t palAllocateMemory(void** out, uint32_t size) {
  if (!out || size == 0) {
    PAL_LOG("palAllocateMemory: bad param!!!");
    return PAL_STATUS_RESOURCES;
  }
  if (DALSYS_Malloc(size, out) != DAL_SUCCESS) err_fatal_core(1094, kLogSource, "palAllocateMemory: DALSYS_Malloc failure ", size, 0, 0);
  return PAL_STATUS_SUCCESS;
}

uint32_t palFreeMemory(void* buffer) {
  if (!buffer) {
    PAL_LOG("palFreeMemory: memory Buffer NULL!!!");
    return PAL_STATUS_INVAL;
  }
  if (DALSYS_Free(buffer) != DAL_SUCCESS) {
    PAL_LOG("palFreeMemory: free failed!!!");
    return PAL_STATUS_RESOURCES;
  }
  return PAL_STATUS_SUCCESS;
}

uint32_t palFillMemory(void* buffer, uint32_t length, uint8_t value) {
  if (!buffer) {
    PAL_LOG("palFillMemory: memory Buffer NULL!!!");
    return PAL_STATUS_INVAL;
  }
  std::memset(buffer, value, length);
  return PAL_STATUS_SUCCESS;
}

uint32_t palCopyMemory(void* dst, const void* src, uint32_t length) {
  if (!dst) {
    PAL_LOG("palCopyMemory: destination memory lcoation NULL!!!");
    return PAL_STATUS_INVAL;
  }
  if (!src) {
    PAL_LOG("palCopyMemory: source memory lcoation NULL!!!");
    return PAL_STATUS_INVAL;
  }
  std::memmove(dst, src, length);
  return PAL_STATUS_SUCCESS;
}

uint32_t palZeroMemory(void* buffer, uint32_t length) {
  if (!buffer) {
    PAL_LOG("palZeroMemory: memory Buffer NULL!!!");
    return PAL_STATUS_INVAL;
  }
  std::memset(buffer, 0, length);
  return PAL_STATUS_SUCCESS;
}

uint32_t palCompareMemory(const void* a, const void* b, uint32_t length) {
  return a && b && std::memcmp(a, b, length) == 0 ? 1 : 0;
}

uint32_t pal_shared_mem_alloc(uint32_t size, uint32_t* out) {
  if (!out) {
    PAL_LOG("Memory NULL!");
    return PAL_STATUS_INVAL;
  }
  if (size > PAL_SHARED_MEM_SIZE) {
    PAL_LOG("Not enough memory!");
    return PAL_STATUS_INVAL;
  }
  if (!ensure(g_shared)) return PAL_STATUS_RESOURCES;
  const uint32_t address = g_shared.address;
  std::memset(g_shared.base, 0, PAL_SHARED_MEM_SIZE);
  *out = address + boot_get_reloc_offset();
  return PAL_STATUS_SUCCESS;
}

uint32_t pal_dpu_desc_mem_alloc(uint32_t size, void** out) { return desc_area(g_dpu, size, out); }
uint32_t pal_tpe_desc_mem_alloc(uint32_t size, void** out) { return desc_area(g_tpe, size, out); }

// Device memory is the chip's RAM; an address outside it is a firmware fault the chip stops on.
uint32_t palReadDeviceMemory(uint32_t address, void* buffer, uint32_t length) {
  void* p = length ? chip_to_host(address, length) : nullptr;
  if (!length) return PAL_STATUS_SUCCESS;
  if (!p || !buffer) return PAL_STATUS_INVAL;
  std::memcpy(buffer, p, length);
  return PAL_STATUS_SUCCESS;
}

uint32_t palWriteDeviceMemory(uint32_t address, const void* buffer, uint32_t length) {
  void* p = length ? chip_to_host(address, length) : nullptr;
  if (!length) return PAL_STATUS_SUCCESS;
  if (!p || !buffer) return PAL_STATUS_INVAL;
  std::memcpy(p, buffer, length);
  return PAL_STATUS_SUCCESS;
}

uint32_t palFillDeviceMemory(uint32_t address, uint32_t length, uint8_t value) {
  void* p = length ? chip_to_host(address, length) : nullptr;
  if (!length) return PAL_STATUS_SUCCESS;
  if (!p) return PAL_STATUS_INVAL;
  std::memset(p, value, length);
  return PAL_STATUS_SUCCESS;
}

uint32_t palReadRegister(uint32_t address, uint32_t* out) {
  if (!out) {
    PAL_LOG("palReadRegister: Buffer ptr NULL!!!");
    return PAL_STATUS_INVAL;
  }
  *out = WLAN_Util_RegRead(address);
  return PAL_STATUS_SUCCESS;
}

uint32_t palWriteRegister(uint32_t address, uint32_t value) {
  WLAN_Util_RegWrite(address, value);
  return PAL_STATUS_SUCCESS;
}

uint32_t palReadModifyWriteRegister(uint32_t address, uint32_t keep, uint32_t set) {
  uint32_t v = 0;
  uint32_t status = palReadRegister(address, &v);
  palWriteRegister(address, (v & keep) | set);
  return status;
}

void palSleepMs(uint32_t ms) { (void)WLAN_Util_Sleep(ms * 1000); }
void palSleepUs(uint32_t us) { (void)WLAN_Util_Sleep(us); }
void palSleepUsNoYield(uint32_t us) { WLAN_Util_BusyWait(us); }

uint32_t palTimerAlloc(palTimer** out, uint8_t type, palTimerCallback callback, void* context) {
  *out = nullptr;
  void* mem = nullptr;
  if (DALSYS_Malloc(sizeof(palTimer), &mem) != DAL_SUCCESS)
    err_fatal_core(647, kLogSource, "palTimerAlloc: DALSYS_Malloc failure ", 0, 0, 0);
  auto* t = static_cast<palTimer*>(mem);
  *t = palTimer{};
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT | DALSYS_EVENT_ATTR_TIMER_EVENT, &t->event, nullptr) !=
      DAL_SUCCESS)
    err_fatal_core(654, kLogSource, "palTimerAlloc: DALSYS_EventCreate failure ", 0, 0, 0);
  if (DALSYS_AddEventToWorkLoop(gWlanMtpCtx.workloop, palTimerHandler, t, t->event, nullptr) != DAL_SUCCESS)
    err_fatal_core(662, kLogSource, "palTimerAlloc: DALSYS_AddEventToWorkLoop failure ", 0, 0, 0);
  t->callback = callback;
  t->type = type;
  t->context = context;
  *out = t;
  return PAL_STATUS_SUCCESS;
}

uint32_t palTimerStart(palTimer* timer, uint32_t ms) {
  if (!timer) {
    PAL_LOG("palTimerStart: Timer Object NULL!!!");
    return PAL_STATUS_INVAL;
  }
  if (!gWlanMtpCtx.timer_device &&
      DAL_DeviceAttachEx(nullptr, 0x2000003, 0x10001, &gWlanMtpCtx.timer_device) != DAL_SUCCESS) {
    PAL_LOG("palTimerStart: Could not Attach to DAL Timer Device");
    return PAL_STATUS_RESOURCES;
  }
  if (DALSYS_StartTimerEvent(timer->event, WLAN_Util_Thousandfold(ms), 0) != DAL_SUCCESS) {
    PAL_LOG("palTimerStart: Timer Could not be start!!!");
    return PAL_STATUS_RESOURCES;
  }
  return PAL_STATUS_SUCCESS;
}

uint32_t palTimerStop(palTimer* timer) {
  if (!timer) {
    PAL_LOG("palTimerStop: Timer Object NULL!!!");
    return PAL_STATUS_INVAL;
  }
  if (DALSYS_StopTimerEvent(timer->event) != DAL_SUCCESS) PAL_LOG("palTimerStop: Timer Could not be stopped!!!");
  return PAL_STATUS_SUCCESS;
}

uint32_t palTimerFree(palTimer* timer) {
  if (!timer) {
    PAL_LOG("palTimerFree: Timer Object NULL!!!");
    return PAL_STATUS_INVAL;
  }
  DALSYS_StopTimerEvent(timer->event);
  DALSYS_DeleteEventFromWorkLoop(gWlanMtpCtx.workloop, timer->event);
  if (DALSYS_DestroyObject(timer->event) != DAL_SUCCESS)
    WLAN_LOG(WLAN_MODULE_MTP, 2, "palTimerFree: Failed to Destroy Timer");
  DALSYS_Free(timer);
  return PAL_STATUS_SUCCESS;
}

uint32_t palTimerHandler(DALSYSEventHandle, void* context) {
  auto* t = static_cast<palTimer*>(context);
  if (!t) {
    PAL_LOG("palTimerHandler: ctx NULL!!!");
    return static_cast<uint32_t>(-1);
  }
  if (!t->callback) {
    PAL_LOG("palTimerHandler: user timer callback NULL");
    return static_cast<uint32_t>(-1);
  }
  t->callback(t->context, t);
  return 0;
}
