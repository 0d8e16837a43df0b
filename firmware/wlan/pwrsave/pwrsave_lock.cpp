// The global power-save lock and the cache maintenance of DMA buffers.
#include "pwrsave_lock.h"

#include <atomic>

#include "chip_io.h"
#include "err.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "pwrsave_lock.cpp";
constexpr uint32_t kCacheInvalidate = 1, kCacheFlush = 3;
constexpr uint32_t kLockAttr = 0x80;  // no resource bit: the interrupt-masking sync object
}  // namespace

PwrSaveGlobalCtx gPwrSaveGlobalCtx;

void PwrSaveUtility_CreateLock(void) {
  if (gPwrSaveGlobalCtx.hPwrSaveSync) return;
  if (DALSYS_SyncCreate(kLockAttr, &gPwrSaveGlobalCtx.hPwrSaveSync, &gPwrSaveGlobalCtx.syncObj) != DAL_SUCCESS ||
      !gPwrSaveGlobalCtx.hPwrSaveSync)
    ERR_FATAL_FILE(kLogSource, "PwrSave: lock creation failed", 0, 0, 0);
}

void PwrSaveUtility_DestroyLock(void) {
  if (!gPwrSaveGlobalCtx.hPwrSaveSync) return;
  DALSYS_DestroyObject(gPwrSaveGlobalCtx.hPwrSaveSync);
  gPwrSaveGlobalCtx.hPwrSaveSync = nullptr;
}

uint32_t PwrSaveUtility_EnterLock(void) {
  if (!gPwrSaveGlobalCtx.hPwrSaveSync) PwrSaveUtility_CreateLock();
  DALSYS_SyncEnter(gPwrSaveGlobalCtx.hPwrSaveSync);
  gPwrSaveGlobalCtx.bPwrSaveLockHeld = 1;
  return 0;
}

void PwrSaveUtility_ExitLock(uint32_t) {
  DALSYS_SyncLeave(gPwrSaveGlobalCtx.hPwrSaveSync);
  gPwrSaveGlobalCtx.bPwrSaveLockHeld = 0;
}

void PwrSaveUtility_CacheFlushAddr(uint32_t addr, uint32_t len) {
  WLAN_Util_CacheCmd(kCacheFlush, addr, len);
  std::atomic_thread_fence(std::memory_order_seq_cst);  // the DMA must see the written data
}

void PwrSaveUtility_CacheInvalidateAddr(uint32_t addr, uint32_t len) { WLAN_Util_CacheCmd(kCacheInvalidate, addr, len); }

// Memory outside the chip's RAM is not seen by the hardware and has no lines to keep.
void PwrSaveUtility_CacheFlush(const void* addr, uint32_t len) {
  uint32_t a = 0;
  if (host_to_chip(addr, &a)) PwrSaveUtility_CacheFlushAddr(a, len);
}

void PwrSaveUtility_CacheInvalidate(const void* addr, uint32_t len) {
  uint32_t a = 0;
  if (host_to_chip(addr, &a)) PwrSaveUtility_CacheInvalidateAddr(a, len);
}
