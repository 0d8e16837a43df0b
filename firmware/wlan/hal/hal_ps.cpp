// The HAL side of station power save: the host's IMPS, BMPS, U-APSD and
// speculative PS-Poll requests, the firmware's answers to them (519-541), the
// power-save state other HAL code reads, the register-access switch while the
// chip is in BMPS and the host-busy holds on CCU mutex 7.
#include <cstring>

#include "hal_pwrsave_links.h"
#include "dalsys.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_util.h"
#include "hal_callees.h"
#include "timetick.h"
#include "wlan_bal.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

// The link manager's power-save entries (firmware/wlan/pwrsave sits above the HAL;
// the image names them).
__attribute__((weak)) void slmPsStartTimersPostEnterBmps(uint8_t bssIdx);
// Weak symbols have a null address when nothing defines them, so both entries are tested before
// they are called.
__attribute__((weak)) void slmPsBmpsLinkIdle(uint8_t bssIdx);

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

// Capability numbers passed to halMsg_GetHostWlanFeatCaps, not masks: 3 stands for bit 3 of the
// host's capabilities.
constexpr uint32_t kCapMultiSession = 3, kCapLinkMon = 8;
constexpr uint32_t kMutexAwake = 0x80000700, kMutexRelease = 0x100;
constexpr uint32_t kHostBusyBoundUs = 1000000;  // 1 s of rounds
constexpr uint32_t kHostBusyRoundUs = 1000;
constexpr uint32_t kHistBlocked = 6, kHistUnblocked = 7;

// Host request lengths: the bytes each handler reads.
constexpr uint32_t kEnterBmpsLen = 23, kExitBmpsLen = 10, kEnterUapsdLen = 10, kExitUapsdLen = 9,
                   kStartSpecLen = 14, kStopSpecLen = 9;

tHalPsContext& ctx(tHalMacContext* pMac) { return *halPS_GetContext(pMac); }
// Drops bit 15, which is set when BMPS is entered or resumed and cleared on suspend. A psState of
// 0x8000 alone therefore still counts as the active state.
uint16_t active_bits(uint16_t s) { return s & 0x7fff; }

// --- Host responses ---------------------------------------------------------------------
uint32_t send_rsp(tHalMacContext* pMac, uint16_t type, const char* name, uint32_t status, int bssIdx) {
  // A negative bssIdx marks the IMPS answers, which name no BSS and are 12 bytes long. The others
  // carry the index in a thirteenth byte.
  const uint32_t len = bssIdx < 0 ? 12 : 13;
  uint8_t* m = halUtil_NewHostMsg(pMac, type, len);
  if (!m) return 28;
  st32(m + 8, status);
  if (bssIdx >= 0) m[12] = static_cast<uint8_t>(bssIdx);
  halLog(pMac, 3, "%s: %d: Sending %s : status %d bssIdx %d", __func__, __LINE__, name, status, bssIdx < 0 ? 0 : bssIdx);
  if (halSendUmacMsg(pMac, m, len) != 0) {
    halLog(pMac, 2, "%s: %d: %s send Failed", __func__, __LINE__, name);
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}

// --- Requests to the firmware -----------------------------------------------------------
uint32_t start_timer(tHalMacContext* pMac) {
  // Arms the single timer shared by the requests that wait for a firmware answer. Callers get 26
  // when it cannot start, and they start it before sending, so a request does not go out
  // unwatched.
  tHalPsContext& ps = ctx(pMac);
  const uint32_t r = palTimerStart(static_cast<palTimer*>(ps.rspTimer), ps.rspTimeoutMs);
  if (r != PAL_STATUS_SUCCESS) {
    HAL_LOG(pMac, 2, "PAL Timer start failed - status = %d\n", r);
    return 26;
  }
  return 0;
}

uint32_t stop_timer(tHalMacContext* pMac) {
  // Failure gives 27, which the request paths report instead of the send error's 5 when both the
  // send and this stop fail.
  const uint32_t r = palTimerStop(static_cast<palTimer*>(ctx(pMac).rspTimer));
  if (r != PAL_STATUS_SUCCESS) {
    HAL_LOG(pMac, 2, "VOS timer stop failed, status = %d\n", r);
    return 27;
  }
  return 0;
}

// Sends a prepared request; the firmware's answer may run before this returns.
uint32_t send_slm(tHalMacContext* pMac, uint8_t* m, const char* name) {
  // The length is read from bytes 2 and 3 of the header that halUtil_NewSlmMsg filled in. Because
  // the answer can arrive during the send, callers must set the states its handler tests, and
  // clear lastFwStatus, beforehand. Neither this function nor its callers touch m after the send,
  // even when it fails.
  const uint16_t len = ld16(m + 2);
  if (halSendSlmMsg(pMac, m, len) != 0) {
    halLog(pMac, 2, "%s: %d: %s send Failed", __func__, __LINE__, name);
    return 5;
  }
  return 0;
}

// The BSS a multi-session byte names: the byte itself when the host runs several
// sessions, else the first valid BSS.
uint8_t session_bss(tHalMacContext* pMac, uint8_t byte) {
  // The byte is returned without a range check, so callers must compare the result with
  // HAL_NUM_BSSID before indexing bssPsState.
  return halMsg_GetHostWlanFeatCaps(kCapMultiSession) ? byte : halTable_GetFirstValidBssIdx(pMac);
}

bool any_bss_with(tHalMacContext* pMac, uint8_t bit) {
  const tHalPsContext& ps = ctx(pMac);
  for (uint8_t s : ps.bssPsState)
    if (s & bit) return true;
  return false;
}

// Firmware answers hold the BSS at byte 8 and the status word at 12. An answer too short for its
// BSS byte is read as BSS 0.
uint8_t rsp_bss(const void* msg, uint32_t len) { return len >= 12 ? static_cast<const uint8_t*>(msg)[8] : 0; }
// An answer under 16 bytes counts as failure 5, so a truncated message cannot pass for a success.
uint32_t rsp_status(const void* msg, uint32_t len) { return len >= 16 ? ld32(static_cast<const uint8_t*>(msg) + 12) : 5; }

// --- Register access in BMPS ------------------------------------------------------------
uint32_t ps_write(tHalMacContext*, uint32_t address, uint32_t value) {
  // Goes straight to the platform register write and counts it in regWriteCount. This is the write
  // entry that halPS_SetPsRegAccess installs for the time in BMPS.
  palWriteRegister(address, value);
  ++gHalFwConfig.regWriteCount;
  return 0;
}
uint32_t ps_read(tHalMacContext*, uint32_t address, uint32_t* value) {
  palReadRegister(address, value);
  return 0;
}
uint32_t ps_write_block(uint32_t address, const void* buffer, uint32_t length) {
  // Folds the platform status into the 0 or 5 this HAL uses, as the read below does.
  return palWriteDeviceMemory(address, buffer, length) == PAL_STATUS_SUCCESS ? 0 : 5;
}
uint32_t ps_read_block(uint32_t address, void* buffer, uint32_t length) {
  return palReadDeviceMemory(address, buffer, length) == PAL_STATUS_SUCCESS ? 0 : 5;
}

// The host-busy block's bound: a one-shot timer that releases the control workloop.
void bound_expired(void*) { WLANBAL_SendMsg(WLANBAL_DIR_SLM_SIGNAL, nullptr, 0); }
DALSYSEventHandle bound_event() {
  // The event is created on first use and kept in statics, so later waits reuse the same timer.
  static DALSYSEventHandle h;
  static DALSYSEventObj obj;
  if (!h) {
    DALSYS_EventCreate(DALSYS_EVENT_ATTR_CALLBACK_EVENT | DALSYS_EVENT_ATTR_TIMER_EVENT, &h, &obj);
    DALSYS_SetupCallbackEvent(h, bound_expired, nullptr);
  }
  return h;
}

void fw_rsp_timeout(void* context, palTimer*) {
  auto* pMac = static_cast<tHalMacContext*>(context);
  halPS_FwRspTimeout(pMac);
}

// Leaves BMPS state for the whole HAL once no BSS is in BMPS any more.
void maybe_leave_bmps(tHalMacContext* pMac) {
  // Another BSS still in BMPS keeps the shared state and the register switch in place. Callers
  // must clear their own bssPsState entry first, or this test finds it and returns. Setting
  // psState to 0 also drops bit 15.
  if (any_bss_with(pMac, HAL_PS_BSS_BMPS)) return;
  ctx(pMac).psState = 0;
  halPS_RestoreRegAccess(pMac);
}

}  // namespace

// --- State ------------------------------------------------------------------------------
// The host's beacon TBTT less the receive delay of the BSS's PHY mode.
uint64_t halPS_GetRefTbtt(tHalMacContext* pMac, uint8_t bssIdx, uint64_t tbtt) {
  const tHalBssEntry* b = halBssTableGetBssInfo(bssIdx);
  // PHY mode 1 takes off 414 and mode 2 takes off 77; another mode, or a BSS without a table
  // entry, leaves the time unchanged. In mode 1 a TBTT of 1000 becomes 586.
  const uint64_t delay = !b ? 0 : b->phyMode == 1 ? 414 : b->phyMode == 2 ? 77 : 0;
  if (!delay) return tbtt;
  // Guards the unsigned subtraction: a TBTT of 400 less 414 would wrap to a huge time. A value
  // equal to the delay is also returned as it came, so the result is not turned into 0.
  if (tbtt <= delay) {
    HAL_LOG(pMac, 2, "ERROR TBTT Low: %x TBTT High: %x\n", static_cast<uint32_t>(tbtt), static_cast<uint32_t>(tbtt >> 32));
    return tbtt;
  }
  return tbtt - delay;
}

// psState has 16 bits and this returns the low 8, so bit 15 does not reach the caller.
uint8_t halPS_GetPsState(tHalMacContext* pMac) { return static_cast<uint8_t>(ctx(pMac).psState); }

uint32_t halPS_Init(tHalMacContext* pMac, void*) {
  tHalPsContext& ps = ctx(pMac);
  // Remembers a timer from an earlier start, so that a second init reuses it instead of allocating
  // another.
  void* timer = ps.rspTimer;
  // The CFG-fed values (listen interval, telescopic levels) stay: CFG items are
  // written before the module starts.
  ps.psState = 0;
  ps.busyHold0 = ps.busyHold1 = 0;
  ps.completionCb = nullptr;
  ps.completionArg = nullptr;
  ps.expectedRspType = 0;
  ps.bssPsState[0] = ps.bssPsState[1] = 0;
  ps.lastFwStatus = 0;
  // A failure here ends the init before the timer is allocated and before the mutex register is
  // written.
  const uint32_t loaded = halPS_LoadRegisterList(pMac);
  if (loaded != 0) {
    HAL_LOG(pMac, 2, "Load the register list failed!!!\n");
    return loaded;
  }
  if (!timer) {
    palTimer* t = nullptr;
    const uint32_t r = palTimerAlloc(&t, 0, fw_rsp_timeout, pMac);
    if (r != PAL_STATUS_SUCCESS || !t) {
      HAL_LOG(pMac, 2, "PAL Timer init failed - status = %d\n", r);
      return 5;
    }
    timer = t;
  }
  ps.rspTimer = timer;
  ps.rspTimeoutMs = HAL_PS_RSP_TIMEOUT_MS;
  // Puts the mutex into its awake value before the firmware configuration and the power module are
  // set up.
  WLAN_Util_RegWrite(HAL_PS_CCU_MUTEX7, kMutexAwake);
  halPS_InitFwConfig(pMac);
  if (wlanPower_Init) wlanPower_Init(pMac);
  return 0;
}

uint32_t halPS_Stop(tHalMacContext* pMac, void*) {
  // The timer is stopped but not freed; halPS_Init finds it in rspTimer and uses it again.
  palTimerStop(static_cast<palTimer*>(ctx(pMac).rspTimer));
  // A re-entry left armed would fail every 3 ms on the stopped chip and answer each
  // failure to the host until its command buffers run out.
  if (wlanPower_Stop) wlanPower_Stop(pMac);
  return 0;
}

void halPS_FwRspTimeout(tHalMacContext* pMac) {
  // Logs at the fatal level with the answer type that was awaited. expectedRspType is set by the
  // IMPS, BMPS and speculative-poll requests; the U-APSD, suspend and resume requests leave the
  // earlier value, so the logged type may belong to a previous request.
  palTimerStop(static_cast<palTimer*>(ctx(pMac).rspTimer));
  halLog(pMac, HAL_LOG_FATAL, "FW response timeout for msg rsp type %d\n", ctx(pMac).expectedRspType);
}

void halPS_SetPsRegAccess(tHalMacContext* pMac) {
  // Replaces the four register entries together, so single and block accesses take the same route.
  // halPS_HandleFwEnterBmpsRsp calls this on success, and maybe_leave_bmps undoes it once no BSS
  // is in BMPS.
  tHalRegAccessTable& t = pMac->hal.regAccess;
  t.write = ps_write;
  t.read = ps_read;
  t.writeDevice = ps_write_block;
  t.readDevice = ps_read_block;
}

void halPS_RestoreRegAccess(tHalMacContext* pMac) {
  // Must put back the same four entries that halPS_SetPsRegAccess replaced; an entry added there
  // needs its counterpart here.
  tHalRegAccessTable& t = pMac->hal.regAccess;
  t.write = halNormalWriteRegister;
  t.read = halNormalReadRegister;
  t.writeDevice = palWriteDeviceMemory;
  t.readDevice = palReadDeviceMemory;
}

// --- Host-busy holds --------------------------------------------------------------------
uint32_t halPS_SetHostBusy(tHalMacContext* pMac, uint32_t holdType) {
  // Takes a hold on the chip by waiting for the mutex. Type 0 may block: it asks the firmware for
  // access, sleeps until signalled, then checks again, all within one bound counted from start.
  // Another type gets a single look at the register and returns 5 if the mutex is not granted.
  tHalPsContext& ps = ctx(pMac);
  const uint32_t start = timetick_get();
  for (;;) {
    const uint32_t value = WLAN_Util_RegRead(HAL_PS_CCU_MUTEX7);
    // A low byte above 1 means granted; 0 and 1 mean keep waiting. The hold is counted by type,
    // and halPS_ReleaseHostBusy must be called with the same type to lower the right counter.
    if ((value & 0xff) > 1) {
      if (holdType == 0) ++ps.busyHold0; else ++ps.busyHold1;
      halLog(pMac, 3, "Acquired = %d,%d, %x", ps.busyHold0, ps.busyHold1, value);
      return 0;
    }
    // These callers must not block, so the interrupt status is dumped for diagnosis and the
    // refusal is returned at once.
    if (holdType != 0) {
      halCcu_DumpWmacInterruptStatus(pMac);
      return 5;
    }
    // The firmware never handing the chip back is a hang: end it as other
    // hardware waits do.
    const uint32_t elapsed = timetick_get_elapsed(start, T_USEC);
    if (elapsed >= kHostBusyBoundUs)
      halLog(pMac, HAL_LOG_FATAL, "%s: %d: CCU mutex 7 not granted, reg 0x%x", __func__, __LINE__, value);
    uint8_t* m = halUtil_NewSlmMsg(pMac, 0x11B, 8);
    if (!m) return 28;
    st32(m + 4, 0x80000000u);
    const uint32_t sent = halSendSlmMsg(pMac, m, 8);
    if (sent != 0) {
      halLog(pMac, HAL_LOG_FATAL, "%s: %d: RWLANFW_HOST2FW_REG_ACCESS_BPS_REQ send Failed", __func__, __LINE__);
      return sent;
    }
    HAL_LOG(pMac, 3, "RWLANFW_HOST2FW_REG_ACCESS_BPS_REQ send success");
    halMsgHistoryRecord(kHistBlocked, 0x11B);
    // A wake that never comes still ends the block at the bound.
    DALSYS_StartTimerEvent(bound_event(), kHostBusyBoundUs - elapsed, 0);
    const uint32_t blocked = WLANBAL_SendMsg(WLANBAL_DIR_MTP_BLOCK, nullptr, 0);
    DALSYS_StopTimerEvent(bound_event());
    if (blocked != 0) {
      halLog(pMac, HAL_LOG_FATAL, "%s: %d: HAL block failed", __func__, __LINE__);
      return 5;
    }
    halMsgHistoryRecord(kHistUnblocked, 0x11B);
    HAL_LOG(pMac, 3, "RWLANFW_HOST2FW_REG_ACCESS_BPS_REQ unblocked");
    // Woken without a grant, the loop would send its next request at once. The 1 ms sleep spaces
    // the rounds out.
    if ((WLAN_Util_RegRead(HAL_PS_CCU_MUTEX7) & 0xff) <= 1) palSleepUs(kHostBusyRoundUs);
  }
}

uint32_t halPS_ReleaseHostBusy(tHalMacContext* pMac, uint32_t holdType) {
  tHalPsContext& ps = ctx(pMac);
  WLAN_Util_RegWrite(HAL_PS_CCU_MUTEX7, kMutexRelease);
  // The counter stops at 0, because an unmatched release would otherwise wrap the 8-bit value to
  // 255 and look like 255 holds.
  uint8_t& n = holdType == 0 ? ps.busyHold0 : ps.busyHold1;
  if (n) --n;
  halLog(pMac, 3, "Released = %d,%d", ps.busyHold0, ps.busyHold1);
  return 0;
}

void halPS_DumpNoPwrDown(tHalMacContext* pMac, uint32_t enable, uint32_t pwrSaveType) {
  halLog(pMac, 1, "Dump Chip No PwrDown: enable: %d,pwrSaveType: %d", enable, pwrSaveType);
  // Type 0 sets the BMPS flag and type 1 the IMPS flag, with any non-zero enable stored as 1.
  // Another type changes nothing.
  if (pwrSaveType == 0) gHalFwConfig.noBmpsPwrDown = enable ? 1 : 0;
  else if (pwrSaveType == 1) gHalFwConfig.noImpsPwrDown = enable ? 1 : 0;
}

// --- IMPS -------------------------------------------------------------------------------
uint32_t halPS_HandleEnterImpsReqInternal(tHalMacContext* pMac, uint32_t sync) {
  tHalPsContext& ps = ctx(pMac);
  // Entry needs all bits but 15 clear, so a request already under way, IMPS itself or BMPS on some
  // BSS refuses it with 5.
  if (active_bits(ps.psState) != 0) {
    HAL_LOG(pMac, 2, "System not in Active state 0x%x", active_bits(ps.psState));
    return 5;
  }
  uint8_t* m = halUtil_NewSlmMsg(pMac, sync ? 0x134 : 0x10E, 8);
  if (!m) return 28;
  // Set before the send because halPS_HandleFwEnterImpsRsp ignores an answer that arrives without
  // the REQUESTED bit. The mask keeps bit 15 as it was, and the failure paths below use the same
  // mask to go back.
  ps.psState = static_cast<uint16_t>((ps.psState & 0x8000) | HAL_PS_IMPS_REQUESTED);
  uint32_t status = 0;
  if (halPS_UpdatePhyRegisterSet(pMac, 0) != 0) {
    HAL_LOG(pMac, 2, "failed to update phy/rf register set");
    status = 5;
  } else if (halPS_RegBckupIndirectRegisters(pMac) != 0) {
    halLog(pMac, HAL_LOG_FATAL, "%s: %d: Load indirect register failed\n", __func__, __LINE__);
    status = 5;
  }
  if (status == 0) {
    // The mailbox must point to the IMPS restore list before the firmware gets the request. The
    // saved status is cleared here as well, since the answer may write it while the send is still
    // running.
    halFW_SetFwMailbox(pMac, ps.impsRestoreList);
    ps.expectedRspType = 95;
    ps.lastFwStatus = 0;
    status = start_timer(pMac);
  }
  if (status != 0) {
    palFreeCommandBuff(m);
    ps.psState &= 0x8000;
    return status;
  }
  if (send_slm(pMac, m, "RWLANFW_HOST2FW_ENTER_IMPS_REQ") != 0) {
    status = stop_timer(pMac) ? 27 : 5;
    ps.psState &= 0x8000;
    return status;
  }
  if (sync) HAL_LOG(pMac, 3, "RWLANFW_HOST2FW_ENTER_IMPS_SYNC_REQ sent");
  else HAL_LOG(pMac, 3, "RWLANFW_HOST2FW_ENTER_IMPS_REQ sent");
  // Relies on the answer having been handled by the time the send returned. The asynchronous form
  // skips the check and leaves the result to the answer handler.
  if (sync && ps.lastFwStatus != 0) {
    HAL_LOG(pMac, 2, "FW error status = %d", ps.lastFwStatus);
    return 5;
  }
  return 0;
}

namespace {
// The host-format IMPS requests: a failed request is answered here; the message is
// the handler's to free.
uint32_t imps_request(tHalMacContext* pMac, void* msg, uint32_t sync, uint32_t (*step)(tHalMacContext*, uint32_t),
                      uint32_t (*answer)(tHalMacContext*, uint32_t), const char* what) {
  const uint32_t status = step(pMac, sync);
  // The step functions return errors without telling the host, so the answer is made here. On
  // success the host's answer comes from the firmware response handler, or from the exit step
  // itself when the chip is already active.
  if (status != 0) {
    halLog(pMac, 2, "%s: %d: %s IMPS Req failed, status = %d\n", __func__, __LINE__, what, status);
    answer(pMac, status);
  }
  if (msg) palFreeCommandBuff(msg);
  // The synchronous caller needs the real status. The asynchronous one gets 0 even after a
  // failure, which the host has by then learnt from the answer.
  return sync == 1 ? status : 0;
}
}  // namespace

uint32_t halPS_HandleEnterImpsReq(tHalMacContext* pMac, void* msg, uint32_t, uint32_t sync) {
  return imps_request(pMac, msg, sync, halPS_HandleEnterImpsReqInternal, halMsg_SendEnterImpsRsp, "Enter");
}

uint32_t halPS_HandleFwEnterImpsRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const uint32_t status = rsp_status(msg, len);
  ps.lastFwStatus = status;
  // An answer nobody is waiting for is dropped before it can disable interrupts, stop the timer or
  // produce a host answer.
  if (!(ps.psState & HAL_PS_IMPS_REQUESTED)) {
    HAL_LOG(pMac, 2, "System not in IMPS_REQUESTED state 0x%x", active_bits(ps.psState));
    return 5;
  }
  // Done before the status is looked at; the failure branch below enables the interrupts again.
  halIntChipDisable(pMac);
  stop_timer(pMac);
  HAL_LOG(pMac, 3, "IMPS enter resp received from FW, status = %d\n", status);
  if (status == 0) {
    ps.psState = static_cast<uint16_t>((ps.psState & 0x8000) | HAL_PS_IN_IMPS);
  } else {
    HAL_LOG(pMac, 2, "FW error status = %d", status);
    ps.psState &= 0x8000;
    // The chip stays awake: its interrupts must reach the HAL again.
    halIntChipEnable(pMac);
  }
  halMsg_SendEnterImpsRsp(pMac, status);
  return 0;
}

uint32_t halPS_HandleExitImpsReqInternal(tHalMacContext* pMac, uint32_t sync) {
  tHalPsContext& ps = ctx(pMac);
  // Leaving IMPS when already active is a success. The host is answered here, because no firmware
  // message will follow to trigger an answer.
  if (active_bits(ps.psState) == 0) {
    HAL_LOG(pMac, 3, "System in Active state");
    halMsg_SendExitImpsRsp(pMac, 0);
    return 0;
  }
  if (!(ps.psState & HAL_PS_IN_IMPS)) {
    HAL_LOG(pMac, 2, "System not in IMPS state 0x%x", active_bits(ps.psState));
    return 5;
  }
  uint8_t* m = halUtil_NewSlmMsg(pMac, sync ? 0x133 : 0x10F, 8);
  if (!m) return 28;
  ps.expectedRspType = 96;
  ps.lastFwStatus = 0;
  uint32_t status = start_timer(pMac);
  if (status != 0) {
    palFreeCommandBuff(m);
    ps.psState &= 0x8000;
    return status;
  }
  if (send_slm(pMac, m, "RWLANFW_HOST2FW_EXIT_IMPS_REQ") != 0) {
    status = stop_timer(pMac) ? 27 : 5;
    ps.psState &= 0x8000;
    return status;
  }
  // The counterpart of the disable in halPS_HandleFwEnterImpsRsp. It runs once the request has
  // been sent and does not wait for the answer's status.
  halIntChipEnable(pMac);
  if (sync && ps.lastFwStatus != 0) {
    HAL_LOG(pMac, 2, "FW error status = %d", ps.lastFwStatus);
    return 5;
  }
  return 0;
}

uint32_t halPS_HandleExitImpsReq(tHalMacContext* pMac, void* msg, uint32_t, uint32_t sync) {
  return imps_request(pMac, msg, sync, halPS_HandleExitImpsReqInternal, halMsg_SendExitImpsRsp, "Exit");
}

uint32_t halPS_HandleFwExitImpsRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const uint32_t status = rsp_status(msg, len);
  ps.lastFwStatus = status;
  if (!(ps.psState & HAL_PS_IN_IMPS)) {
    HAL_LOG(pMac, 2, "System not in IMPS state 0x%x", active_bits(ps.psState));
    return 5;
  }
  stop_timer(pMac);
  HAL_LOG(pMac, 3, "IMPS exit received by FW, status = %d\n", status);
  // Only a successful exit clears the IMPS bit; after a failure the state stays IN_IMPS, so a
  // later exit request still passes its state check.
  if (status == 0) ps.psState &= 0x8000;
  halMsg_SendExitImpsRsp(pMac, status);
  return 0;
}

// --- BMPS -------------------------------------------------------------------------------
uint32_t halPS_HandleEnterBmpsReqInternal(tHalMacContext* pMac, const uint8_t* req, uint32_t len, uint8_t bss) {
  tHalPsContext& ps = ctx(pMac);
  uint8_t* m = halUtil_NewSlmMsg(pMac, 0x110, 36);
  if (!m) return 28;
  HAL_LOG(pMac, 3, "Got WLAN_HAL_ENTER_BMPS_REQ from host for Bss:%d", bss);
  uint32_t status = 0;
  const uint8_t dtimCount = req[17], dtimPeriod = req[18];
  // The index is tested first because the next branch uses it on bssPsState. The register steps
  // come last in the chain, so a refused request does not touch them.
  if (bss >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 2, "Invalid BssIdx!");
    status = 13;
  } else if (ps.bssPsState[bss] != 0) {
    HAL_LOG(pMac, 2, "BSS %d not in Active state 0x%x", bss, ps.bssPsState[bss]);
    status = 5;
  } else if (ps.listenInterval == 0) {
    HAL_LOG(pMac, 2, "Invalid Listen Interval %d  do not enter BMPS", ps.listenInterval);
    status = 5;
  } else if (dtimPeriod == 0) {
    HAL_LOG(pMac, 2, "Invalid DTIM Period %d  do not enter BMPS", dtimPeriod);
    status = 6;
  } else if (halPS_UpdatePhyRegisterSet(pMac, bss) != 0) {
    status = 5;
  } else if (halPS_RegBckupIndirectRegisters(pMac) != 0) {
    halLog(pMac, HAL_LOG_FATAL, "%s: %d: Load indirect register failed\n", __func__, __LINE__);
    status = 5;
  }
  // No power-save state has changed yet, so giving back the buffer is enough here.
  if (status != 0) {
    palFreeCommandBuff(m);
    return status;
  }
  uint64_t tbtt = 0;
  // Copied bytewise because the 64-bit time sits at offset 9, where a direct load would be
  // misaligned.
  std::memcpy(&tbtt, req + 9, 8);
  halFW_SetFwMailbox(pMac, ps.bmpsRestoreList);
  ps.expectedRspType = 97;
  ps.lastFwStatus = 0;
  halTable_SetBssDtimPeriod(pMac, bss, dtimPeriod);
  HAL_LOG(pMac, 3, "DtimPeriod = %d, DtimCount = %d, Current beacon TBTT = %lu", dtimPeriod, dtimCount,
          static_cast<unsigned long>(tbtt));
  halPS_UpdateFwSysConfig(pMac, req, len);
  uint64_t last = 0, least = 0;
  // Both times stay 0 in the message when the host has the link-monitor capability or sent no
  // TBTT. Otherwise the TBTT is corrected for the PHY delay, turned into the last DTIM time with
  // the count and period, and that result feeds the least one.
  if (halMsg_GetHostWlanFeatCaps(kCapLinkMon) == 0 && tbtt != 0) {
    const uint64_t ref = halPS_GetRefTbtt(pMac, bss, tbtt);
    halUtil_GetDtimTbtt(pMac, 0, static_cast<uint32_t>(ref), static_cast<uint32_t>(ref >> 32), bss, dtimPeriod,
                        dtimCount, &last);
    halUtil_GetLeastRefDtimTbtt(pMac, bss, last, &least, dtimPeriod);
  }
  HAL_LOG(pMac, 3, "DTIM beacon TBTT (Last/Least) = %llu/%llu", static_cast<unsigned long long>(last),
          static_cast<unsigned long long>(least));
  m[8] = bss;
  std::memcpy(m + 12, &last, 8);
  std::memcpy(m + 20, &least, 8);
  status = start_timer(pMac);
  if (status != 0) {
    palFreeCommandBuff(m);
    return status;
  }
  // States change after the timer has started, so a timer failure has nothing to undo, and before
  // the send, because the answer handler insists on BMPS_REQUESTED. The old psState is kept since
  // another BSS may already be in BMPS, and a failed send must put that back.
  const uint16_t oldState = ps.psState;
  ps.psState = static_cast<uint16_t>((ps.psState & 0x8000) | HAL_PS_BMPS_REQUESTED);
  ps.bssPsState[bss] = HAL_PS_BSS_BMPS_REQUESTED;
  if (send_slm(pMac, m, "RWLANFW_HOST2FW_ENTER_BMPS_REQ") != 0) {
    ps.psState = oldState;
    ps.bssPsState[bss] = 0;
    return stop_timer(pMac) ? 27 : 5;
  }
  HAL_LOG(pMac, 3, "RWLANFW_HOST2FW_ENTER_BMPS_REQ sent for Bss:%d", bss);
  return 0;
}

uint32_t halPS_HandleEnterBmpsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* req = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  uint8_t bss = 0;
  if (len < kEnterBmpsLen) {
    HAL_LOG(pMac, 2, "Enter BMPS request too short: %d", len);
  } else {
    bss = req[8];
    status = halPS_HandleEnterBmpsReqInternal(pMac, req, len, bss);
  }
  if (status != 0) {
    HAL_LOG(pMac, 2, "Enter BMPS Req failed, status = %d\n", status);
    halMsg_SendEnterBmpsRsp(pMac, status, bss);
  }
  // The host gets an immediate answer for a failure only; after a good send,
  // halPS_HandleFwEnterBmpsRsp answers. The message is freed here in both cases.
  palFreeCommandBuff(msg);
  return 0;
}

uint32_t halPS_HandleFwEnterBmpsRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const uint8_t bss = rsp_bss(msg, len);
  const uint32_t status = rsp_status(msg, len);
  // The range test guards the array access, since the index comes out of a message. An answer for
  // a BSS that is not waiting leaves the timer and state alone.
  if (bss >= HAL_NUM_BSSID || !(ps.bssPsState[bss] & HAL_PS_BSS_BMPS_REQUESTED)) {
    HAL_LOG(pMac, 2, "BSS %d not in BMPS_REQUESTED state 0x%x", bss, bss < HAL_NUM_BSSID ? ps.bssPsState[bss] : 0);
    return 5;
  }
  ps.lastFwStatus = status;
  stop_timer(pMac);
  HAL_LOG(pMac, 3, "BMPS enter resp received by FW for BSS:%d, status = %d\n", bss, status);
  if (status != 0) {
    HAL_LOG(pMac, 2, "FW error status = %d for BSS:%d", status, bss);
    ps.bssPsState[bss] = 0;
    ps.psState &= 0x8000;
  } else {
    if (slmPsStartTimersPostEnterBmps) slmPsStartTimersPostEnterBmps(bss);
    // From here on the HAL reaches registers through the ps_ functions, until the last BSS leaves
    // BMPS.
    halPS_SetPsRegAccess(pMac);
    ps.bssPsState[bss] = HAL_PS_BSS_BMPS;
    ps.psState = 0x8000 | HAL_PS_IN_BMPS;
  }
  halMsg_SendEnterBmpsRsp(pMac, status, bss);
  return 0;
}

uint32_t halPS_HandleExitBmpsReqInternal(tHalMacContext* pMac, uint8_t bss, uint32_t sendNull, uint32_t sync) {
  tHalPsContext& ps = ctx(pMac);
  if (bss >= HAL_NUM_BSSID) {
    HAL_LOG(pMac, 2, "Invalid BssIdx!");
    return 13;
  }
  // Tests the BMPS bit instead of equality, so a BSS that is also in U-APSD may leave directly.
  if (!(ps.bssPsState[bss] & HAL_PS_BSS_BMPS)) {
    HAL_LOG(pMac, 2, "BSS :%d is not in BMPS state 0x%x", bss, ps.bssPsState[bss]);
    return 5;
  }
  HAL_LOG(pMac, 3, "Got WLAN_HAL_EXIT_BMPS_REQ from host for Bss:%d", bss);
  uint8_t* m = halUtil_NewSlmMsg(pMac, 0x111, 12);
  if (!m) return 28;
  ps.expectedRspType = 98;
  ps.lastFwStatus = 0;
  st32(m + 4, 0x80000000u);
  // Packs the request into one word: index in the low byte, 0x100 to send the NULL frame, 0x200
  // for synchronous. BSS 1 with both flags gives 0x301.
  st32(m + 8, bss | (sendNull ? 0x100u : 0) | (sync ? 0x200u : 0));
  uint32_t status = start_timer(pMac);
  if (status != 0) {
    palFreeCommandBuff(m);
    return status;
  }
  if (send_slm(pMac, m, "RWLANFW_HOST2FW_EXIT_BMPS_REQ") != 0) return stop_timer(pMac) ? 27 : 5;
  HAL_LOG(pMac, 3, "RWLANFW_HOST2FW_EXIT_BMPS_REQ sent for BSS:%d", bss);
  // Firmware status 1 passes as success here, matching halPS_HandleFwExitBmpsRsp, which reports it
  // to the host as 0.
  if (sync && ps.lastFwStatus != 0 && ps.lastFwStatus != 1) {
    HAL_LOG(pMac, 2, "FW error status = %d", ps.lastFwStatus);
    return 5;
  }
  return 0;
}

uint32_t halPS_HandleExitBmpsReq(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t sync) {
  const auto* req = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  uint8_t bss = 0;
  if (len < kExitBmpsLen) {
    HAL_LOG(pMac, 2, "Exit BMPS request too short: %d", len);
  } else {
    // The session byte is at 9 and the NULL-frame flag is bit 0 of byte 8, which is why 10 bytes
    // are the minimum.
    bss = session_bss(pMac, req[9]);
    status = halPS_HandleExitBmpsReqInternal(pMac, bss, req[8] & 1, sync);
  }
  if (status != 0) {
    HAL_LOG(pMac, 2, "Exit BMPS Req failed, status = %d\n", status);
    halMsg_SendExitBmpsRsp(pMac, status, bss);
  }
  palFreeCommandBuff(msg);
  return sync == 1 ? status : 0;
}

uint32_t halPS_HandleFwExitBmpsRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const uint8_t bss = rsp_bss(msg, len);
  uint32_t status = rsp_status(msg, len);
  if (bss >= HAL_NUM_BSSID || !(ps.bssPsState[bss] & HAL_PS_BSS_BMPS)) {
    HAL_LOG(pMac, 2, "BSS :%d is not in BMPS state 0x%x", bss, bss < HAL_NUM_BSSID ? ps.bssPsState[bss] : 0);
    return 5;
  }
  ps.lastFwStatus = status;
  stop_timer(pMac);
  HAL_LOG(pMac, 3, "BMPS exit received from FW for BSS :%d, status = %d\n", bss, status);
  if (status == 1) {
    status = 0;  // the PM0 NULL was not acknowledged, but the BSS is awake
  } else if (status != 0) {
    HAL_LOG(pMac, 2, "FW error status = %d", status);
    status = 5;
  }
  // Cleared whatever status came back, taking a U-APSD bit with it, and before maybe_leave_bmps,
  // which looks for BSSs still in BMPS.
  ps.bssPsState[bss] = 0;
  maybe_leave_bmps(pMac);
  halMsg_SendExitBmpsRsp(pMac, status, bss);
  return 0;
}

uint32_t halPS_HandleBmpsLinkStateIdle(tHalMacContext* pMac, uint8_t bss) {
  tHalPsContext& ps = ctx(pMac);
  if (bss >= HAL_NUM_BSSID) return 13;
  HAL_LOG(pMac, 3, "BMPS Link State Idle BSSidx = %d psState = %x\n", bss, ps.psState);
  // Covers a BSS still waiting to enter as well as one in BMPS. The timer is stopped because a
  // pending request may be dropped here; a BSS in neither state needs no work, so a repeated call
  // does nothing.
  if (ps.bssPsState[bss] & (HAL_PS_BSS_BMPS | HAL_PS_BSS_BMPS_REQUESTED)) {
    stop_timer(pMac);
    ps.bssPsState[bss] = 0;
    if (slmPsBmpsLinkIdle) slmPsBmpsLinkIdle(bss);
    maybe_leave_bmps(pMac);
  }
  return 0;
}

uint32_t halPS_HandleFwBmpsStatusMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  const tHalPsContext& ps = ctx(pMac);
  const auto* m = static_cast<const uint8_t*>(msg);
  if (!(ps.psState & (HAL_PS_IN_BMPS | HAL_PS_IN_UAPSD))) {
    HAL_LOG(pMac, 2, "Host recvd FW BMPS failure msg when not in BMPS state\n");
    return 5;
  }
  if (len < 16) return 5;
  HAL_LOG(pMac, 2, "Host recvd FW BMPS failure msg, status = %d bssIdx:%d", ld32(m + 8), ld32(m + 12));
  // The upper half of the first word is the message's own length: 0x00140000 means 20. Both this
  // and the received len must cover the reason word before it is read, and reason 13 needs four
  // bytes more for its second word.
  const uint32_t msgLen = ld32(m) >> 16;
  if (msgLen >= 17 && len >= 20) {
    const uint32_t reason = ld32(m + 16);
    if (reason == 13 && len >= 24) HAL_LOG(pMac, 2, "**BD PDU NOT IDLE FAILURE: AvailBds %x\n**", ld32(m + 20));
    if (reason == 14) HAL_LOG(pMac, 2, "**Btqm Queues not Empty!!!**\n");
  }
  return 0;
}

// --- Suspend and resume -----------------------------------------------------------------
uint32_t halPS_SuspendBmps(tHalMacContext* pMac, tHalPsCallback callback, const uint32_t* reasonRecord) {
  tHalPsContext& ps = ctx(pMac);
  uint8_t* m = halUtil_NewSlmMsg(pMac, 0x112, 12);
  if (!m) return 28;
  const uint32_t reason = reasonRecord ? *reasonRecord : 0;
  // Reasons 5 and 6 send 1 and others send 0; a missing record counts as reason 0.
  st32(m + 8, reason == 5 || reason == 6 ? 1u : 0u);
  HAL_LOG(pMac, 3, "Suspending FW from BMPS");
  ps.lastFwStatus = 0;
  if (start_timer(pMac) != 0) {
    palFreeCommandBuff(m);
    return 26;
  }
  // Registered before the send, because the answer may run the callback before send_slm returns.
  // After a failed send it is cleared, so the caller learns of the failure from the return value
  // and not a second time through the callback.
  ps.completionCb = callback;
  ps.completionArg = nullptr;
  if (send_slm(pMac, m, "RWLANFW_HOST2FW_SUSPEND_BMPS_REQ") != 0) {
    ps.completionCb = nullptr;
    return stop_timer(pMac) ? 27 : 5;
  }
  HAL_LOG(pMac, 3, "RWLANFW_HOST2FW_SUSPEND_BMPS_REQ sent");
  return 0;
}

uint32_t halPS_ResumeBmps(tHalMacContext* pMac, tHalPsCallback callback, void* arg, uint32_t withTimer) {
  tHalPsContext& ps = ctx(pMac);
  uint8_t* m = halUtil_NewSlmMsg(pMac, 0x113, 8);
  if (!m) return 28;
  HAL_LOG(pMac, 3, "Resuming FW back to BMPS after suspending");
  // The timer is optional here. halPS_HandleFwResumeBmpsRsp stops it without knowing whether it
  // was started.
  if (withTimer && start_timer(pMac) != 0) {
    palFreeCommandBuff(m);
    return 26;
  }
  ps.completionCb = callback;
  ps.completionArg = arg;
  if (send_slm(pMac, m, "RWLANFW_HOST2FW_RESUME_BMPS_REQ") != 0) {
    ps.completionCb = nullptr;
    if (withTimer) stop_timer(pMac);
    return 5;
  }
  return 0;
}

namespace {
void complete_callback(tHalMacContext* pMac, uint32_t fwStatus) {
  tHalPsContext& ps = ctx(pMac);
  tHalPsCallback cb = ps.completionCb;
  void* arg = ps.completionArg;
  // Cleared before the call, so the callback can start another suspend or resume and register its
  // own function without having it wiped on return. Any non-zero firmware status reaches it as 5.
  ps.completionCb = nullptr;
  if (cb) cb(pMac, fwStatus == 0 ? 0 : 5, arg);
  else HAL_LOG(pMac, 2, "%s: NULL callback function", __func__);
}
}  // namespace

uint32_t halPS_HandleFwSuspendBmpsRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  // This answer and the resume one hold the status in byte 8, with no BSS field, so rsp_status
  // does not fit them. Under 12 bytes counts as failure 5.
  const uint32_t status = len >= 12 ? static_cast<const uint8_t*>(msg)[8] : 5;
  stop_timer(pMac);
  HAL_LOG(pMac, 3, "Suspend BMPS resp received from FW, status = %d\n", status);
  ps.lastFwStatus = status;
  // Swaps bit 15 for the SUSPENDED bit and keeps the rest, so the IN_BMPS state survives the
  // pause; the resume handler makes the opposite swap. The state is updated before the callback
  // runs, which may read it.
  ps.psState = static_cast<uint16_t>((ps.psState & 0x7fff) | HAL_PS_BMPS_SUSPENDED);
  complete_callback(pMac, status);
  return 0;
}

uint32_t halPS_HandleFwResumeBmpsRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const uint32_t status = len >= 12 ? static_cast<const uint8_t*>(msg)[8] : 5;
  stop_timer(pMac);
  HAL_LOG(pMac, 3, "Resume BMPS resp received from FW, status = %d\n", status);
  ps.lastFwStatus = status;
  ps.psState = static_cast<uint16_t>((ps.psState | 0x8000) & ~HAL_PS_BMPS_SUSPENDED);
  complete_callback(pMac, status);
  return 0;
}

// --- U-APSD -----------------------------------------------------------------------------
uint32_t halPS_HandleEnterUapsdReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const auto* req = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  uint8_t bss = 0;
  if (len < kEnterUapsdLen) {
    HAL_LOG(pMac, 2, "Enter UAPSD request too short: %d", len);
  } else {
    bss = session_bss(pMac, req[9]);
    // Entering U-APSD requires a BSS already in BMPS. A wrong state or a failed register backup
    // reports the 5 that status began with.
    if (bss >= HAL_NUM_BSSID) {
      status = 13;
    } else if (!(ps.bssPsState[bss] & HAL_PS_BSS_BMPS)) {
      HAL_LOG(pMac, 2, "BSS :%d is not in BMPS state\n", bss);
    } else {
      HAL_LOG(pMac, 3, "Got WLAN_HAL_ENTER_UAPSD_REQ msg from host for Bss:%d\n", bss);
      uint8_t* m = halUtil_NewSlmMsg(pMac, 0x114, 12);
      if (!m) {
        status = 28;
      } else if (halPS_RegBckupIndirectRegisters(pMac) != 0) {
        halLog(pMac, HAL_LOG_FATAL, "%s: %d: Load indirect register failed\n", __func__, __LINE__);
        palFreeCommandBuff(m);
      } else {
        // The mailbox changes to the U-APSD restore list ahead of the request, and the check after
        // this block puts the BMPS list back if the request did not get out.
        halFW_SetFwMailbox(pMac, ps.uapsdRestoreList);
        st32(m + 8, bss | uint32_t{req[8]} << 8);
        status = start_timer(pMac);
        if (status != 0) {
          palFreeCommandBuff(m);
        } else if (send_slm(pMac, m, "RWLANFW_HOST2FW_ENTER_UAPSD_REQ") != 0) {
          status = stop_timer(pMac) ? 27 : 5;
        }
      }
      if (status != 0) halFW_SetFwMailbox(pMac, ps.bmpsRestoreList);
    }
  }
  palFreeCommandBuff(msg);
  if (status != 0) halMsg_SendEnterUapsdRsp(pMac, status, bss);
  return 0;
}

uint32_t halPS_HandleFwEnterUapsdRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const uint8_t bss = rsp_bss(msg, len);
  uint32_t status = rsp_status(msg, len);
  if (bss >= HAL_NUM_BSSID) return 5;
  if (stop_timer(pMac) != 0) status = 5;
  if (status != 0) {
    HAL_LOG(pMac, 2, "FW error status = %d", status);
    status = 5;
  } else {
    // U-APSD is added on top of BMPS, for the BSS and for the whole HAL, so the BMPS bits stay set
    // and an exit can fall back to them. A failed timer stop also counts as failure and leaves
    // both untouched.
    ps.bssPsState[bss] |= HAL_PS_BSS_UAPSD;
    ps.psState |= HAL_PS_IN_UAPSD;
  }
  HAL_LOG(pMac, 3, "Enter UAPSD resp received by FW for BSS:%d, status = %d\n", bss, status);
  halMsg_SendEnterUapsdRsp(pMac, status, bss);
  return 0;
}

uint32_t halPS_HandleExitUapsdReqInternal(tHalMacContext* pMac, uint8_t bss, uint32_t sync) {
  tHalPsContext& ps = ctx(pMac);
  if (bss >= HAL_NUM_BSSID) return 13;
  if (sync) HAL_LOG(pMac, 3, "Got WLAN_HAL_EXIT_UAPSD_SYNC_REQ from host for BSS:%d\n", bss);
  else HAL_LOG(pMac, 3, "Got WLAN_HAL_EXIT_UAPSD_REQ from host for BSS:%d\n", bss);
  // Not being in U-APSD is answered at once with 0. The return value is 0 too, so the wrapper does
  // not answer again.
  if (!(ps.bssPsState[bss] & HAL_PS_BSS_UAPSD)) {
    HAL_LOG(pMac, 2, "BSS:%d is not in UAPSD state\n", bss);
    halMsg_SendExitUapsdRsp(pMac, 0, bss);
    return 0;
  }
  uint8_t* m = halUtil_NewSlmMsg(pMac, sync ? 0x139 : 0x115, 12);
  if (!m) return 28;
  m[8] = bss;
  // The firmware is to fall back to BMPS, so its restore list goes in before the request. If the
  // timer or the send fails, the U-APSD list is put back below, as the BSS has not left that
  // state.
  halFW_SetFwMailbox(pMac, ps.bmpsRestoreList);
  ps.lastFwStatus = 0;
  uint32_t status = start_timer(pMac);
  if (status != 0) {
    palFreeCommandBuff(m);
  } else if (send_slm(pMac, m, "RWLANFW_HOST2FW_EXIT_UAPSD_REQ") != 0) {
    status = stop_timer(pMac) ? 27 : 5;
  } else {
    if (sync && ps.lastFwStatus != 0) {
      HAL_LOG(pMac, 2, "FW error status = %d", ps.lastFwStatus);
      // Returns without answering, because halPS_HandleFwExitUapsdRsp set this status and has
      // already sent the host its answer.
      return 5;
    }
    return 0;
  }
  halFW_SetFwMailbox(pMac, ps.uapsdRestoreList);
  halMsg_SendExitUapsdRsp(pMac, status, bss);
  return status;
}

uint32_t halPS_HandleExitUapsdReq(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t sync) {
  uint32_t status = 5;
  if (len < kExitUapsdLen) {
    HAL_LOG(pMac, 2, "Exit UAPSD request too short: %d", len);
    halMsg_SendExitUapsdRsp(pMac, status, 0);
  } else {
    status = halPS_HandleExitUapsdReqInternal(pMac, session_bss(pMac, static_cast<const uint8_t*>(msg)[8]), sync);
    // An index past the table returns 13 from the internal handler before it answers, so the
    // answer is made here with the byte the host sent.
    if (status == 13) halMsg_SendExitUapsdRsp(pMac, status, static_cast<const uint8_t*>(msg)[8]);
  }
  if (status != 0) HAL_LOG(pMac, 2, "Exit UAPSD Req failed, status = %d\n", status);
  palFreeCommandBuff(msg);
  return sync == 1 ? status : 0;
}

uint32_t halPS_HandleFwExitUapsdRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const uint8_t bss = rsp_bss(msg, len);
  uint32_t status = rsp_status(msg, len);
  if (bss >= HAL_NUM_BSSID) return 5;
  ps.lastFwStatus = status;
  if (stop_timer(pMac) != 0) {
    status = 27;
  } else if (status != 0) {
    HAL_LOG(pMac, 2, "FW error status = %d", status);
    status = 5;
  }
  // The BSS leaves U-APSD whatever the status was, while its BMPS bit stays. The HAL-wide bit
  // falls once the last BSS is out: with BSS 0 and 1 both in, the first exit leaves it set.
  ps.bssPsState[bss] &= static_cast<uint8_t>(~HAL_PS_BSS_UAPSD);
  if (!any_bss_with(pMac, HAL_PS_BSS_UAPSD)) ps.psState &= static_cast<uint16_t>(~HAL_PS_IN_UAPSD);
  halMsg_SendExitUapsdRsp(pMac, status, bss);
  return 0;
}

// --- Speculative PS-Poll ----------------------------------------------------------------
uint32_t halPS_HandleStartSpecPsPollReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  tHalPsContext& ps = ctx(pMac);
  const auto* req = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  uint8_t bss = 0;
  if (len < kStartSpecLen) {
    HAL_LOG(pMac, 2, "Start spec ps-poll request too short: %d", len);
  } else {
    bss = req[8];
    // The two intervals are little-endian at odd offsets and are put together by byte: 0x10 then
    // 0x27 gives 10000.
    const uint16_t si = static_cast<uint16_t>(req[9] | req[10] << 8);
    const uint16_t suspend = static_cast<uint16_t>(req[11] | req[12] << 8);
    if (bss >= HAL_NUM_BSSID) {
      HAL_LOG(pMac, 2, "Invalid BssIdx!");
      status = 13;
    } else if (ps.bssPsState[bss] != HAL_PS_BSS_BMPS) {
      HAL_LOG(pMac, 2, "BSS %d is not in BMPS state 0x%x", bss, ps.bssPsState[bss]);
    } else if (uint8_t* m = halUtil_NewSlmMsg(pMac, 0x13B, 20)) {
      HAL_LOG(pMac, 3, "Service Interval = %d, Suspend Interval = %d, AC Mask = %0x", si, suspend, req[13]);
      m[8] = bss;
      m[9] = req[13];
      st16(m + 12, si);
      st32(m + 16, suspend);
      ps.expectedRspType = 196;
      status = start_timer(pMac);
      if (status != 0) {
        palFreeCommandBuff(m);
      } else {
        HAL_LOG(pMac, 3, "Sending RWLANFW_HOST2FW_START_SPEC_PS_POLLS_REQ for Bss:%d to SLM", bss);
        if (send_slm(pMac, m, "RWLANFW_HOST2FW_START_SPEC_PS_POLLS_REQ") != 0) status = stop_timer(pMac) ? 27 : 5;
      }
    } else {
      status = 28;
    }
  }
  palFreeCommandBuff(msg);
  if (status != 0) halMsg_SendStartSpecPsPollRsp(pMac, status, bss);
  return 0;
}

uint32_t halPS_HandleFwStartSpecPsPollRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  const uint8_t bss = rsp_bss(msg, len);
  const uint32_t status = rsp_status(msg, len);
  // No power-save state depends on these polls, so the answer just ends the timer and is passed on
  // to the host.
  stop_timer(pMac);
  HAL_LOG(pMac, 3, "Start spec ps-poll resp received by FW for BSS:%d, status = %d\n", bss, status);
  halMsg_SendStartSpecPsPollRsp(pMac, status, bss);
  return 0;
}

uint32_t halPS_HandleStopSpecPsPollInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  const tHalPsContext& ps = ctx(pMac);
  if (len < kStopSpecLen) {
    HAL_LOG(pMac, 2, "Stop spec ps-poll indication too short: %d", len);
  } else {
    const uint8_t bss = static_cast<const uint8_t*>(msg)[8];
    if (bss >= HAL_NUM_BSSID) {
      HAL_LOG(pMac, 2, "Invalid BssIdx!");
    } else if (!(ps.bssPsState[bss] & HAL_PS_BSS_BMPS)) {
      HAL_LOG(pMac, 2, "BSS %d is not in BMPS state 0x%x", bss, ps.bssPsState[bss]);
    } else if (uint8_t* m = halUtil_NewSlmMsg(pMac, 0x13C, 16)) {
      m[8] = bss;
      HAL_LOG(pMac, 3, "Sending RWLANFW_HOST2FW_STOP_SPEC_PS_POLLS_IND for BSS:%d to SLM", bss);
      // No timer is started and the result is ignored, since the indication has no answer in
      // either direction; send_slm logs a failure.
      send_slm(pMac, m, "RWLANFW_HOST2FW_STOP_SPEC_PS_POLLS_IND");
    }
  }
  palFreeCommandBuff(msg);
  return 0;
}

// --- Host responses ---------------------------------------------------------------------
uint32_t halMsg_SendEnterImpsRsp(tHalMacContext* pMac, uint32_t status) {
  // With impsCtrl set the host is not told of IMPS results; a failure is logged and the caller
  // sees 0. The exit answer below works the same way.
  if (gHalFwConfig.impsCtrl) {
    if (status) HAL_LOG(pMac, 2, "FW error status = %d", status);
    return 0;
  }
  return send_rsp(pMac, 95, "WLAN_HAL_ENTER_IMPS_RSP", status, -1);
}
uint32_t halMsg_SendExitImpsRsp(tHalMacContext* pMac, uint32_t status) {
  if (gHalFwConfig.impsCtrl) {
    if (status) HAL_LOG(pMac, 2, "FW error status = %d", status);
    return 0;
  }
  return send_rsp(pMac, 96, "WLAN_HAL_EXIT_IMPS_RSP", status, -1);
}
uint32_t halMsg_SendEnterBmpsRsp(tHalMacContext* pMac, uint32_t status, uint8_t bss) {
  // With bmpsCtrl set the result goes to the power module's hook instead of the host. The
  // conditional yields no value and the comma operator then returns 0, whether or not the hook
  // exists. The BMPS and U-APSD exit answers use the same form.
  if (gHalFwConfig.bmpsCtrl) return wlanPower_BmpsEntered ? wlanPower_BmpsEntered(pMac, bss, status) : void(), 0;
  return send_rsp(pMac, 97, "WLAN_HAL_ENTER_BMPS_RSP", status, bss);
}
uint32_t halMsg_SendExitBmpsRsp(tHalMacContext* pMac, uint32_t status, uint8_t bss) {
  if (gHalFwConfig.bmpsCtrl) return wlanPower_BmpsExited ? wlanPower_BmpsExited(pMac, bss, status) : void(), 0;
  return send_rsp(pMac, 98, "WLAN_HAL_EXIT_BMPS_RSP", status, bss);
}
uint32_t halMsg_SendEnterUapsdRsp(tHalMacContext* pMac, uint32_t status, uint8_t bss) {
  if (gHalFwConfig.bmpsCtrl) {
    HAL_LOG(pMac, 3, "Enter UAPSD status = %d bssIdx %d", status, bss);
    return 0;
  }
  return send_rsp(pMac, 99, "WLAN_HAL_ENTER_UAPSD_RSP", status, bss);
}
uint32_t halMsg_SendExitUapsdRsp(tHalMacContext* pMac, uint32_t status, uint8_t bss) {
  if (gHalFwConfig.bmpsCtrl) return wlanPower_UapsdExited ? wlanPower_UapsdExited(pMac, bss, status) : void(), 0;
  return send_rsp(pMac, 100, "WLAN_HAL_EXIT_UAPSD_RSP", status, bss);
}
uint32_t halMsg_SendStartSpecPsPollRsp(tHalMacContext* pMac, uint32_t status, uint8_t bss) {
  // Goes to the host whatever the control flags say, unlike the IMPS, BMPS and U-APSD answers
  // above.
  return send_rsp(pMac, 196, "WLAN_HAL_START_SPECULATIVE_PS_POLLS_RSP", status, bss);
}

// Host-table entries of the asynchronous exits.
uint32_t halPS_HostExitBmpsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  // Fixes sync at 0 to fit the three-argument form of the other host handlers. The return value is
  // then 0, and a failure reaches the host through the answer message.
  return halPS_HandleExitBmpsReq(pMac, msg, len, 0);
}
uint32_t halPS_HostExitUapsdReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  return halPS_HandleExitUapsdReq(pMac, msg, len, 0);
}
