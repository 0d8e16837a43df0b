// The power request arbitration's record, its switches and its IMPS side: the holds
// of the requestors that need the chip awake, the re-entry 3 ms after the last one
// lets go, the host's own IMPS requests and the decision around every host command.
#include "pwrsave_arb.h"

#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_util.h"
#include "wlan_log.h"
#include "wlan_pal.h"

tWlanPowerCtx* gWlanPowerCtx;

namespace {

constexpr uint32_t kStatusNoBuffer = 28, kStatusTimer = 26;
constexpr uint16_t kEnterImpsReq = 76, kExitImpsReq = 77, kEnterImpsRsp = 95, kExitImpsRsp = 96;
constexpr uint8_t kDecisionNone = 0, kDecisionImps = 2;
constexpr uint8_t kFreeId = 255;
// The waking command whose processing holds requestor 1 (0 none).
uint32_t g_cmdHeld;
// The WMI commands that change the device or its peers: the chip is up while they run.
constexpr uint32_t kWakingCmds[] = {0x4003, 0x4006, 0x5001, 0x5002, 0x5003, 0x5006, 0x6001, 0x6002};

uint16_t ps_state(tHalMacContext* pMac) { return halPS_GetPsState(pMac); }
bool in_bmps(tHalMacContext* pMac) { return (ps_state(pMac) & HAL_PS_IN_BMPS) != 0; }
bool in_imps(tHalMacContext* pMac) { return (ps_state(pMac) & HAL_PS_IN_IMPS) != 0; }

bool waking_cmd(const void* msg) {
  uint32_t word = 0;
  std::memcpy(&word, msg, 4);
  for (uint32_t id : kWakingCmds)
    if ((word & 0xFFFF) == id) return true;
  return false;
}

// A host-format request of `type` (8-byte header only) in a command buffer; the HAL's
// IMPS handlers free it.
void* new_request(uint16_t type) {
  void* m = nullptr;
  palAllocateCommandBuff(&m, 8);
  if (!m) return nullptr;
  const uint32_t len = 8;
  std::memcpy(m, &type, 2);
  std::memset(static_cast<uint8_t*>(m) + 2, 0, 2);
  std::memcpy(static_cast<uint8_t*>(m) + 4, &len, 4);
  return m;
}

uint32_t answer(tHalMacContext* pMac, uint16_t type, const char* name, uint32_t status) {
  uint8_t* m = halUtil_NewHostMsg(pMac, type, 12);
  if (!m) return kStatusNoBuffer;
  std::memcpy(m + 8, &status, 4);
  halLog(pMac, 3, "Sending %s : %d ", name, status);
  const uint32_t r = halSendUmacMsg(pMac, m, 12);
  if (r != 0) {
    halLog(pMac, 2, "halSendUmacMsg failed %d", r);
    palFreeCommandBuff(m);
  }
  return r;
}

uint32_t start_imps_timer(tWlanPowerCtx& c) {
  if (c.stopped) return 0;
  const uint32_t r = palTimerStart(c.impsTimer, c.impsDelay);
  if (r != PAL_STATUS_SUCCESS) {
    halLog(c.pMac, 2, "PAL Timer Start Failed,status = %d", r);
    return kStatusTimer;
  }
  return 0;
}

}  // namespace

// --- Record and switches ------------------------------------------------------------------

void wlanPower_FreeTimers(tHalMacContext* pMac) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  halLog(pMac, 3, "wlan power free timers");
  if (!c) return;
  palTimer** timers[] = {&c->impsTimer, &c->bss[0].bmpsTimer, &c->bss[1].bmpsTimer};
  for (palTimer** t : timers) {
    if (*t && palTimerFree(*t) != PAL_STATUS_SUCCESS) halLog(pMac, 2, "Timer free failed");
    *t = nullptr;
  }
}

void wlanPower_Stop(tHalMacContext* pMac) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  if (!c) return;
  halLog(pMac, 3, "wlan power stop map %x", c->impsReqMap);
  c->stopped = 1;
  palTimer* timers[] = {c->impsTimer, c->bss[0].bmpsTimer, c->bss[1].bmpsTimer};
  for (palTimer* t : timers)
    if (t) palTimerStop(t);
}

uint32_t wlanPower_Init(tHalMacContext* pMac) {
  if (!gWlanPowerCtx) {
    void* mem = nullptr;
    if (palAllocateMemory(&mem, sizeof(tWlanPowerCtx)) != PAL_STATUS_SUCCESS || !mem) {
      halLog(pMac, 1, "Memory alloc failed");
      return kStatusNoBuffer;
    }
    gWlanPowerCtx = static_cast<tWlanPowerCtx*>(mem);
  } else {
    wlanPower_FreeTimers(pMac);
  }
  tWlanPowerCtx& c = *gWlanPowerCtx;
  c = tWlanPowerCtx{};
  c.pMac = pMac;
  c.impsExited = 1;
  c.impsDelay = WLAN_POWER_IMPS_DELAY_MS;
  c.bmpsRetryMs = WLAN_POWER_BMPS_RETRY_MS;
  std::memset(c.extIds, kFreeId, sizeof c.extIds);
  // The BMPS retry timers carry their BSS index.
  bool ok = palTimerAlloc(&c.impsTimer, 0, wlanPower_ImpsTimeout, pMac) == PAL_STATUS_SUCCESS;
  for (uintptr_t b = 0; ok && b < 2; ++b)
    ok = palTimerAlloc(&c.bss[b].bmpsTimer, 0, wlanPower_BmpsTimeout, reinterpret_cast<void*>(b)) ==
         PAL_STATUS_SUCCESS;
  if (!ok) {
    halLog(pMac, 1, "Timer alloc failed");
    wlanPower_FreeTimers(pMac);
    return kStatusNoBuffer;
  }
  return 0;
}

void wlanPower_ImpsCtrlEnable(tHalMacContext* pMac, uint32_t enable) {
  halLog(pMac, 3, "Ctrl Enable :%d", enable);
  gHalFwConfig.impsCtrl = enable ? 1 : 0;
}

void wlanPower_BmpsCtrlEnable(tHalMacContext* pMac, uint32_t enable) {
  halLog(pMac, 3, "Ctrl Enable :%d", enable);
  gHalFwConfig.bmpsCtrl = enable ? 1 : 0;
}

void wlanPower_ImpsEnable(tHalMacContext* pMac, uint32_t enable) {
  halLog(pMac, 3, "Imps Enable :%d", enable);
  const tWlanPowerCtx* c = gWlanPowerCtx;
  if (!c || !gHalFwConfig.impsCtrl || gHalFwConfig.impsEnabled == (enable ? 1 : 0)) return;
  if (!(c->impsReqMap & 1u << WLAN_POWER_REQ_HOST_CMD)) {
    halLog(pMac, 2, "Imps enable/disable is expected in a host command");
    return;
  }
  gHalFwConfig.impsEnabled = enable ? 1 : 0;
}

// --- IMPS holds ---------------------------------------------------------------------------

uint32_t wlanPower_ImpsReqStart(tHalMacContext* pMac, uint32_t req) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  if (!c || req > WLAN_POWER_REQ_HOST_EXIT) return 0;
  const uint32_t before = c->impsReqMap;
  halLog(pMac, 3, "ImpsReqStart psState %d req %d map %x", ps_state(pMac), req, before);
  if (in_bmps(pMac)) {
    halLog(pMac, 3, "State is BMPS");
    return 0;
  }
  if (!gHalFwConfig.impsCtrl) return 0;
  if (in_imps(pMac)) {
    void* m = new_request(kExitImpsReq);
    if (!m) {
      halLog(pMac, 1, "Failed cmd buff alloc %d", kStatusNoBuffer);
      return kStatusNoBuffer;
    }
    c->impsExited = 1;
    const uint32_t r = halPS_HandleExitImpsReq(pMac, m, 8, 1);
    if (r != 0) {
      halLog(pMac, 2, "Exit IMPS req failed %d", r);
      c->impsExited = 0;
      return r;
    }
  }
  palTimerStop(c->impsTimer);
  c->impsReqMap |= 1u << req;
  halLog(pMac, 3, "reqMap %x", c->impsReqMap);
  halLog(pMac, 3, "ImpsReqStart psState %d req %d map %x -> %x", ps_state(pMac), req, before, c->impsReqMap);
  return 0;
}

uint32_t wlanPower_ImpsReqEnd(tHalMacContext* pMac, uint32_t req) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  if (!c || req > WLAN_POWER_REQ_HOST_EXIT) return 0;
  const uint32_t before = c->impsReqMap;
  halLog(pMac, 3, "ImpsReqEnd psState %d req %d map %x", ps_state(pMac), req, before);
  if (in_bmps(pMac) || !gHalFwConfig.impsCtrl || !(before & 1u << req)) return 0;
  c->impsReqMap &= ~(1u << req);
  halLog(pMac, 3, "reqMap %x", c->impsReqMap);
  uint32_t status = 0;
  if (c->impsReqMap == 0 && c->impsExited && gHalFwConfig.impsEnabled) status = start_imps_timer(*c);
  halLog(pMac, 3, "ImpsReqEnd psState %d req %d map %x -> %x en %d", ps_state(pMac), req, before, c->impsReqMap,
         gHalFwConfig.impsEnabled);
  return status;
}

void wlanPower_ImpsTimeout(void* context, palTimer*) {
  tHalMacContext* pMac = static_cast<tHalMacContext*>(context);
  tWlanPowerCtx* c = gWlanPowerCtx;
  if (!c || c->stopped) return;
  halLog(pMac, 3, "ImpsTimeout map %x exited %d", c->impsReqMap, c->impsExited);
  palTimerStop(c->impsTimer);
  if (!c->impsExited || c->impsReqMap != 0) {
    halLog(pMac, 2, "Timer firing in a wrong state map %x %d", c->impsReqMap, c->impsExited);
    return;
  }
  void* m = new_request(kEnterImpsReq);
  const uint32_t r = m ? halPS_HandleEnterImpsReq(pMac, m, 8, 1) : kStatusNoBuffer;
  if (r == 0) {
    c->impsExited = 0;
  } else {
    halLog(pMac, 2, "Enter IMPS req failed %d", r);
    if (start_imps_timer(*c) != 0) halLog(pMac, 2, "IMPS re-entry not re-armed");
  }
  halLog(pMac, 3, "ImpsTimeout psState %d", ps_state(pMac));
}

// --- The host's IMPS requests -------------------------------------------------------------

uint32_t wlanPower_HandleEnterImpsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!gHalFwConfig.impsCtrl || !gWlanPowerCtx) return halPS_HandleEnterImpsReq(pMac, msg, len, 0);
  halLog(pMac, 3, "Enter IMPS Req %d", gHalFwConfig.impsEnabled);
  if (!gHalFwConfig.impsEnabled) {
    gHalFwConfig.impsEnabled = 1;
    gWlanPowerCtx->impsReqMap |= 1u << WLAN_POWER_REQ_HOST_EXIT;
  }
  const uint32_t status = wlanPower_ImpsReqEnd(pMac, WLAN_POWER_REQ_HOST_EXIT);
  if (msg) palFreeCommandBuff(msg);
  answer(pMac, kEnterImpsRsp, "WLAN_HAL_ENTER_IMPS_RSP", status);
  return 0;
}

uint32_t wlanPower_HandleExitImpsReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!gHalFwConfig.impsCtrl || !gWlanPowerCtx) return halPS_HandleExitImpsReq(pMac, msg, len, 0);
  halLog(pMac, 3, "Exit IMPS Req %d", gHalFwConfig.impsEnabled);
  const uint32_t status = wlanPower_ImpsReqStart(pMac, WLAN_POWER_REQ_HOST_EXIT);
  if (msg) palFreeCommandBuff(msg);
  answer(pMac, kExitImpsRsp, "WLAN_HAL_EXIT_IMPS_RSP", status);
  return 0;
}

// --- The decision around a host command ---------------------------------------------------

uint32_t wlanPower_ImpsMsgDecisionEnter(tHalMacContext* pMac, void* msg, uint8_t* decision) {
  *decision = kDecisionNone;
  if (!gHalFwConfig.impsCtrl) return kDecisionImps;
  uint32_t word = 0;
  if (msg) std::memcpy(&word, msg, 4);
  halLog(pMac, 4, "Type = %x", word & 0xFFFF);
  if (msg && waking_cmd(msg)) {
    halLog(pMac, 3, "Exit IMPS before message");
    const uint32_t r = wlanPower_ImpsReqStart(pMac, WLAN_POWER_REQ_HOST_CMD);
    if (r != 0) {
      halLog(pMac, 2, "IMPS msg decision enter failed %d", r);
      return 0;
    }
    g_cmdHeld = word & 0xFFFF;
  } else {
    halLog(pMac, 4, "Remain in IMPS state");
  }
  *decision = kDecisionImps;
  halLog(pMac, 4, "Decision = %d", *decision);
  return kDecisionImps;
}

// The command's handler has freed the message by now: the hold taken at the entry
// says which command it was.
void wlanPower_ImpsMsgDecisionExit(tHalMacContext* pMac, void*, uint32_t decision) {
  if (decision != kDecisionImps || !g_cmdHeld) return;
  halLog(pMac, 3, "IMPS MSG decision Exit: Type = %x", g_cmdHeld);
  g_cmdHeld = 0;
  halLog(pMac, 3, "ReEnter IMPS after message");
  wlanPower_ImpsReqEnd(pMac, WLAN_POWER_REQ_HOST_CMD);
}
