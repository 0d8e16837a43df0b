// The WLAN platform abstraction: memory, command buffers, registers, waits and
// timers whose callbacks run in the MTP workloop. Status codes: 0 success,
// 1 bad argument, 4 resource failure.
#pragma once

#include <cstdint>

#include "dalsys.h"

constexpr uint32_t PAL_STATUS_SUCCESS = 0;
constexpr uint32_t PAL_STATUS_INVAL = 1;
constexpr uint32_t PAL_STATUS_RESOURCES = 4;

// The fixed areas, in the image's zero-initialised data (link addresses).
constexpr uint32_t PAL_SHARED_MEM_ADDR = 0x0d600000;
constexpr uint32_t PAL_SHARED_MEM_SIZE = 0x40000;
constexpr uint32_t PAL_DPU_DESC_MEM_ADDR = PAL_SHARED_MEM_ADDR + PAL_SHARED_MEM_SIZE;
constexpr uint32_t PAL_DPU_DESC_MEM_SIZE = 16512;
constexpr uint32_t PAL_TPE_DESC_MEM_ADDR = (PAL_DPU_DESC_MEM_ADDR + PAL_DPU_DESC_MEM_SIZE + 0xff) & ~0xffu;
constexpr uint32_t PAL_TPE_DESC_MEM_SIZE = 12800;

struct palTimer;
typedef void (*palTimerCallback)(void* context, palTimer* timer);
struct palTimer {
  palTimerCallback callback;
  uint8_t type;
  void* context;
  DALSYSEventHandle event;
};

uint32_t palAllocateCommandBuff(void** out, uint32_t size);
uint32_t palFreeCommandBuff(void* buffer);
uint32_t palAllocateMemory(void** out, uint32_t size);
uint32_t palFreeMemory(void* buffer);
uint32_t palFillMemory(void* buffer, uint32_t length, uint8_t value);
uint32_t palCopyMemory(void* dst, const void* src, uint32_t length);
uint32_t palZeroMemory(void* buffer, uint32_t length);
uint32_t palCompareMemory(const void* a, const void* b, uint32_t length);
// The device-visible address of the cleared 256 KB shared area.
uint32_t pal_shared_mem_alloc(uint32_t size, uint32_t* out);
uint32_t pal_dpu_desc_mem_alloc(uint32_t size, void** out);
uint32_t pal_tpe_desc_mem_alloc(uint32_t size, void** out);
uint32_t palReadDeviceMemory(uint32_t address, void* buffer, uint32_t length);
uint32_t palWriteDeviceMemory(uint32_t address, const void* buffer, uint32_t length);
uint32_t palFillDeviceMemory(uint32_t address, uint32_t length, uint8_t value);

uint32_t palReadRegister(uint32_t address, uint32_t* out);
uint32_t palWriteRegister(uint32_t address, uint32_t value);
uint32_t palReadModifyWriteRegister(uint32_t address, uint32_t keep, uint32_t set);

void palSleepMs(uint32_t ms);
void palSleepUs(uint32_t us);
void palSleepUsNoYield(uint32_t us);

uint32_t palTimerAlloc(palTimer** out, uint8_t type, palTimerCallback callback, void* context);
uint32_t palTimerStart(palTimer* timer, uint32_t ms);
uint32_t palTimerStop(palTimer* timer);
uint32_t palTimerFree(palTimer* timer);
uint32_t palTimerHandler(DALSYSEventHandle event, void* timer);
