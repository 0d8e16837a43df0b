// The buffer manager's data-available re-enable and the MAC interrupt hold: both
// WLAN MCU interrupt-enable registers held at 0 while a handler works, the
// enables and disables asked for meanwhile applied at the exit.
#include "hal_intr_regs.h"
#include "oru.h"
#include "pwrsave_dma.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {

constexpr char kLogSource[] = "pwrsave_mac_hold.cpp";
constexpr uint32_t kBmuDisableWqDa = 0xFB08008C;
constexpr uint32_t kIrqEnable = 0xFB080E48, kFiqEnable = 0xFB080E38;  // classes 1 and 0
uint32_t g_saved[2];  // class 0, class 1

}  // namespace

void PwrSaveUtility_ClearMacRegBits(uint32_t bits) {
  if (gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_CHIP_POWERED_DOWN) return;
  WLAN_Util_RegClearBits(kBmuDisableWqDa, bits);
}

void PwrSaveUtility_MacIntrHoldEnter(void) {
  const uint32_t was = oru_int_lock();
  // The HAL's deferred-write mode is the hold: its shadows start at the saved values
  // and take the enables and disables until the exit.
  halIntrSetDeferredWrite(1);
  g_saved[1] = WLAN_Util_RegRead(kIrqEnable);
  g_saved[0] = WLAN_Util_RegRead(kFiqEnable);
  WLAN_Util_RegWrite(kIrqEnable, 0);
  WLAN_Util_RegWrite(kFiqEnable, 0);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ENTERLOCK %x %x", g_saved[1], g_saved[0]);
  if (!was) oru_int_free();
}

void PwrSaveUtility_MacIntrHoldExit(void) {
  const uint32_t was = oru_int_lock();
  WLAN_Util_RegWrite(kIrqEnable, halIntrDeferredShadow(1));
  WLAN_Util_RegWrite(kFiqEnable, halIntrDeferredShadow(0));
  halIntrSetDeferredWrite(0);
  const uint32_t irq = WLAN_Util_RegRead(kIrqEnable), fiq = WLAN_Util_RegRead(kFiqEnable);
  if (irq != g_saved[1] || fiq != g_saved[0])
    WLAN_LOG(WLAN_MODULE_SLM, 1, "EXITLOCK %x %x %x %x", g_saved[1], g_saved[0], irq, fiq);
  else
    WLAN_LOG(WLAN_MODULE_SLM, 4, "EXITLOCK %x %x", irq, fiq);
  if (!was) oru_int_free();
}
