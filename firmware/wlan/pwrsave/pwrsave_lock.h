// The global power-save lock, data-cache maintenance of DMA buffers and the
// power-save timestamps. Built into the HAL library with the DMA copies
// (pwrsave_dma.h): the hardware units, the HAL and the link manager below the
// power-save layer use them; the rest of power save is the library fw_wlan_pwrsave.
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "pwrsave_ctx.h"

// Creates the lock (attribute 0x80: the driver layer's interrupt lock); a failure
// is fatal. Called by the power-save start-up; a lock taken before it exists is
// created on first use.
void PwrSaveUtility_CreateLock(void);
void PwrSaveUtility_DestroyLock(void);
uint32_t PwrSaveUtility_EnterLock(void);
// The token is that of the matching enter; it is not used.
void PwrSaveUtility_ExitLock(uint32_t token = 0);

// Call after the processor wrote a buffer the hardware will read (clean and
// invalidate, then a barrier).
void PwrSaveUtility_CacheFlush(const void* addr, uint32_t len);
// Call before the processor reads what the hardware wrote (no barrier).
void PwrSaveUtility_CacheInvalidate(const void* addr, uint32_t len);
// The same on chip addresses, for buffers the firmware reaches by address.
void PwrSaveUtility_CacheFlushAddr(uint32_t addr, uint32_t len);
void PwrSaveUtility_CacheInvalidateAddr(uint32_t addr, uint32_t len);

// Microseconds (in steps of 100) from the system tick count at 32,000 ticks a
// second; differences wrap modulo 2^32 microseconds.
uint32_t PwrSave_GetTimestamp(uint32_t* ticksOut);
uint32_t PwrSave_GetElapsed(uint32_t startTicks);
uint32_t PwrSave_TicksDiffToUs(uint32_t startTicks, uint32_t endTicks);
