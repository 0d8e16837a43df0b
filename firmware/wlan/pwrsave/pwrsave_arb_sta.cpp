// The station side of the power request arbitration: BMPS entered and left from the
// host's policy (allowed, link state, beacons seen, modulated DTIM), its retries,
// U-APSD on top of it, and the external events that force BMPS off and hold IMPS.
#include <cstring>

#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_ps.h"
#include "hal_scan_msgs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_arb.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

// Keeps one flag byte per BSS and drives the HAL's BMPS and U-APSD requests from it. Policy
// setters, beacons and link changes alter the flags and then call update_bmps or update_uapsd,
// which compare the wanted state with the current one and send an entry or an exit. The HAL
// reports back through wlanPower_BmpsEntered and wlanPower_BmpsExited, which clear the busy flag,
// evaluate again and let indicate_comp run the one queued scan or event. Helpers such as flags()
// rely on their caller having checked gWlanPowerCtx.
constexpr uint32_t kStatusNoBuffer = 28, kStatusFailure = 5;
constexpr uint16_t kEnterBmpsReq = 78, kExitBmpsReq = 79, kEnterUapsdReq = 80, kExitUapsdReq = 81;
// Lengths include the 8-byte header written by new_request, so the U-APSD exit is 8 + 1 BSS byte =
// 9.
constexpr uint32_t kEnterBmpsLen = 28, kExitBmpsLen = 10, kEnterUapsdLen = 10, kExitUapsdLen = 9;
constexpr uint32_t kCfgRssiFilterPeriod = 53, kCfgBcnPerAvg = 31, kCfgRssiFilterEnable = 30;
constexpr uint8_t kOpNone = WLAN_POWER_OP_NONE, kOpEvent = WLAN_POWER_OP_EVENT, kOpScan = WLAN_POWER_OP_SCAN;
// Marks an unused slot in extIds.
constexpr uint8_t kFreeId = 255;
constexpr uint8_t kMaxSkipBeacons = 10;

// Gate for the entries that take a BSS index: null means no context or an index out of range, and
// the caller must then not touch flags(), which checks neither.
tWlanPowerCtx* ctx_for(tHalMacContext* pMac, uint32_t bssIdx) {
  if (!gWlanPowerCtx) return nullptr;
  if (bssIdx >= HAL_NUM_BSSID) {
    halLog(pMac, 2, "Invalid BSSidx %d", bssIdx);
    return nullptr;
  }
  return gWlanPowerCtx;
}

uint8_t& flags(uint32_t b) { return gWlanPowerCtx->bss[b].flags; }

// Writes the common header, type at 0 and total length at 4, over a zeroed buffer, so fields the
// callers skip go out as 0. Returns null when no buffer was had.
uint8_t* new_request(uint16_t type, uint32_t len) {
  void* m = nullptr;
  palAllocateCommandBuff(&m, len);
  if (!m) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(m);
  std::memset(p, 0, len);
  std::memcpy(p, &type, 2);
  std::memcpy(p + 4, &len, 4);
  return p;
}

void retry_timer(tWlanPowerCtx& c, uint32_t b) {
  if (c.stopped) return;
  const uint32_t r = palTimerStart(c.bss[b].bmpsTimer, c.bmpsRetryMs);
  if (r != PAL_STATUS_SUCCESS) halLog(c.pMac, 2, "PAL Timer Start Failed, status = %d", r);
}

// The conditions for remaining in BMPS. A seen beacon is not among them: update_bmps asks for it
// in addition before an entry.
bool can_stay(uint32_t b) {
  const uint8_t f = flags(b);
  return (f & WLAN_POWER_LINK_UP) && (f & WLAN_POWER_BMPS_ALLOWED) && !gWlanPowerCtx->bmpsForceDisable;
}

uint32_t enter_bmps(tHalMacContext* pMac, uint32_t b) {
  // An entry in flight counts as success, so repeated beacons or policy updates do not send a
  // second request.
  if (flags(b) & WLAN_POWER_ENTER_BUSY) {
    halLog(pMac, 3, "Enter BMPS request already in progress for BSS %d", b);
    return 0;
  }
  uint8_t* m = new_request(kEnterBmpsReq, kEnterBmpsLen);
  if (!m) {
    halLog(pMac, 1, "Failed cmd buff alloc %d", kStatusNoBuffer);
    return kStatusNoBuffer;
  }
  const tHalBssEntry* bss = halBssTableGetBssInfo(static_cast<uint8_t>(b));
  m[8] = static_cast<uint8_t>(b);
  m[17] = 1;  // DTIM count; the TBTT at +9 stays 0
  // A missing BSS entry or a period of 0 is sent as 1.
  m[18] = bss && bss->dtimPeriod ? bss->dtimPeriod : 1;
  const uint32_t period = halCfg_Value(pMac, kCfgRssiFilterPeriod), perAvg = halCfg_Value(pMac, kCfgBcnPerAvg);
  std::memcpy(m + 19, &period, 4);
  std::memcpy(m + 23, &perAvg, 4);
  m[27] = static_cast<uint8_t>(halCfg_Value(pMac, kCfgRssiFilterEnable));
  // Set before the call, because an outcome reported from inside it clears this flag in
  // wlanPower_BmpsEntered; setting it afterwards would leave the BSS busy with nothing in flight.
  flags(b) |= WLAN_POWER_ENTER_BUSY;
  const uint32_t r = halPS_HandleEnterBmpsReq(pMac, m, kEnterBmpsLen);
  if (r != 0) {
    flags(b) &= static_cast<uint8_t>(~WLAN_POWER_ENTER_BUSY);
    halLog(pMac, 2, "Enter BMPS req failed %d", r);
  }
  return r;
}

// Leaves WLAN_POWER_IN_UAPSD as it is; the callers update the flag themselves.
uint32_t exit_uapsd(tHalMacContext* pMac, uint32_t b) {
  halLog(pMac, 3, "Exit uAPSD for BSS %d", b);
  uint8_t* m = new_request(kExitUapsdReq, kExitUapsdLen);
  if (!m) return kStatusNoBuffer;
  m[8] = static_cast<uint8_t>(b);
  const uint32_t r = halPS_HandleExitUapsdReq(pMac, m, kExitUapsdLen, 1);
  if (r != 0) halLog(pMac, 2, "Exit APSD req failed %d", r);
  return r;
}

// Configuration bits 7..0 become request bits 7, 3, 6, 2, 4, 0, 5, 1.
uint8_t uapsd_ac_byte(uint32_t config) {
  // Example: configuration 0x0F sets bits 1, 5, 0 and 4, giving 0x33. The loop stops at bit 7, so
  // 0x101 maps like 0x01, to 0x02.
  static const uint8_t kTo[8] = {1, 5, 0, 4, 2, 6, 3, 7};  // by configuration bit 0..7
  uint8_t out = 0;
  for (uint32_t i = 0; i < 8; ++i)
    if (config & 1u << i) out = static_cast<uint8_t>(out | 1u << kTo[i]);
  return out;
}

uint32_t enter_uapsd(tHalMacContext* pMac, uint32_t b, uint32_t config) {
  halLog(pMac, 3, "Enter uAPSD for BSS %d config %x", b, config);
  uint8_t* m = new_request(kEnterUapsdReq, kEnterUapsdLen);
  if (!m) return kStatusNoBuffer;
  m[8] = uapsd_ac_byte(config);
  m[9] = static_cast<uint8_t>(b);
  const uint32_t r = halPS_HandleEnterUapsdReq(pMac, m, kEnterUapsdLen);
  if (r != 0) halLog(pMac, 2, "Enter APSD req failed %d", r);
  return r;
}

uint32_t exit_bmps(tHalMacContext* pMac, uint32_t b, uint32_t sendNull) {
  if (flags(b) & WLAN_POWER_EXIT_BUSY) {
    halLog(pMac, 3, "Exit BMPS request already in progress for BSS %d", b);
    return 0;
  }
  // U-APSD runs on top of BMPS and has to be left first; if that fails, the BMPS exit is not sent
  // and the status goes back to the caller.
  if (flags(b) & WLAN_POWER_IN_UAPSD) {
    const uint32_t r = exit_uapsd(pMac, b);
    if (r != 0) {
      halLog(pMac, 2, "Exit Uaspd req failed %d", r);
      return r;
    }
    flags(b) &= static_cast<uint8_t>(~WLAN_POWER_IN_UAPSD);
  }
  uint8_t* m = new_request(kExitBmpsReq, kExitBmpsLen);
  if (!m) return kStatusNoBuffer;
  m[8] = static_cast<uint8_t>(sendNull ? 1 : 0);
  m[9] = static_cast<uint8_t>(b);
  // Raised ahead of the call for the same reason as the busy flag in enter_bmps:
  // wlanPower_BmpsExited may clear it before the call returns.
  flags(b) |= WLAN_POWER_EXIT_BUSY;
  const uint32_t r = halPS_HandleExitBmpsReq(pMac, m, kExitBmpsLen, 1);
  if (r != 0) {
    flags(b) &= static_cast<uint8_t>(~WLAN_POWER_EXIT_BUSY);
    halLog(pMac, 2, "Exit BMPS req failed %d", r);
  }
  return r;
}

void update_uapsd(tHalMacContext* pMac, uint32_t b) {
  if (!gHalFwConfig.bmpsCtrl) return;
  halLog(pMac, 3, "Update uAPSD for BSS %d", b);
  const uint32_t config = gWlanPowerCtx->bss[b].uapsdAcConfig;
  // Configuration 0 means no U-APSD. The flag is dropped even when the exit request fails, so a
  // later BMPS exit does not ask for it again.
  if (config == 0) {
    if (flags(b) & WLAN_POWER_IN_UAPSD) {
      const uint32_t r = exit_uapsd(pMac, b);
      if (r != 0) halLog(pMac, 2, "Exit Uaspd req failed %d", r);
      flags(b) &= static_cast<uint8_t>(~WLAN_POWER_IN_UAPSD);
    }
  } else if ((flags(b) & WLAN_POWER_IN_BMPS) && !(flags(b) & WLAN_POWER_EXIT_BUSY)) {
    if (flags(b) & WLAN_POWER_IN_UAPSD) exit_uapsd(pMac, b);
    if (enter_uapsd(pMac, b, config) == 0) flags(b) |= WLAN_POWER_IN_UAPSD;
  }
  halLog(pMac, 3, "uAPSD state %d", (flags(b) & WLAN_POWER_IN_UAPSD) ? 1 : 0);
}

// Brings one BSS in line with its flags. It can be called after any change: when the state already
// fits, or the matching request is in flight, no new request is sent.
void update_bmps(tHalMacContext* pMac, uint32_t b) {
  tWlanPowerCtx& c = *gWlanPowerCtx;
  if (!gHalFwConfig.bmpsCtrl) return;
  const uint8_t f = flags(b);
  halLog(pMac, 3, "BMPS update BSSidx %d %d %d %d %d %d", b, f & 1, (f >> 1) & 1, (f >> 2) & 1, (f >> 3) & 1,
         c.bmpsForceDisable);
  // Any earlier retry is superseded by the decision below, which starts the timer again if a scan
  // still holds BMPS off.
  palTimerStop(c.bss[b].bmpsTimer);
  if (f & WLAN_POWER_IN_BMPS) {
    if (can_stay(b)) return;
    // The NULL is asked for only while the link is up and no scan holds power save; after a link
    // loss the exit goes out without it.
    exit_bmps(pMac, b, (f & WLAN_POWER_LINK_UP) && !c.psReqPending ? 1 : 0);
    return;
  }
  if (can_stay(b) && (f & WLAN_POWER_BCN_SEEN)) {
    if (c.psReqPending) retry_timer(c, b);
    else enter_bmps(pMac, b);
  }
}

// The firmware's answer to the scan's suspension: the scan goes on (or is refused) with
// the request it was given.
void scan_suspended(tHalMacContext* pMac, uint32_t status, void*) {
  tWlanPowerCtx& c = *gWlanPowerCtx;
  // Copied and cleared before the call, so that a continuation which starts another suspension
  // does not have its new callback wiped.
  tWlanPowerCallback cb = c.scanCb;
  void* arg = c.scanArg;
  c.scanCb = nullptr;
  c.scanArg = nullptr;
  if (cb) cb(pMac, status, arg);
}

// The scan's suspension of BMPS, or its IMPS hold: 0, *sent 1 when a suspension went
// to the firmware (its callback follows with `arg`, which the suspension's answer does
// not carry).
uint32_t scan_suspend(tHalMacContext* pMac, tWlanPowerCallback cb, void* arg, uint32_t* sent) {
  tWlanPowerCtx& c = *gWlanPowerCtx;
  uint32_t r;
  *sent = 0;
  // Decided by the HAL's own state rather than the BSS flags. In BMPS or U-APSD the firmware is
  // asked to suspend; otherwise holding off IMPS is enough and no callback follows.
  if (halPS_GetPsState(pMac) & (HAL_PS_IN_BMPS | HAL_PS_IN_UAPSD)) {
    // Stored before the request, since scan_suspended reads them when the answer comes; a refused
    // request clears them again.
    c.scanCb = cb;
    c.scanArg = arg;
    r = halPS_SuspendBmps(pMac, scan_suspended, nullptr);
    if (r == 0) {
      *sent = 1;
    } else {
      c.scanCb = nullptr;
      c.scanArg = nullptr;
    }
  } else {
    r = wlanPower_ImpsReqStart(pMac, WLAN_POWER_REQ_SCAN);
  }
  // From here until wlanPower_ScanDone, update_bmps and the retry timer put off new BMPS entries.
  if (r == 0) c.psReqPending = 1;
  halLog(pMac, 3, "psReqPending = %d", c.psReqPending);
  return r;
}

void indicate_comp(tHalMacContext* pMac) {
  tWlanPowerCtx& c = *gWlanPowerCtx;
  halLog(pMac, 3, "BMPS Indicate comp %d", c.pendingOp);
  // The queued operation waits until no BSS has an entry or exit in flight, not just the one that
  // reported.
  if (c.pendingOp == kOpNone || wlanPower_IsBmpsReqPending()) return;
  const uint8_t op = c.pendingOp;
  tWlanPowerCallback cb = c.pendingCb;
  void* arg = c.pendingArg;
  // The slot is emptied before anything runs, so the callback can queue a new operation.
  c.pendingOp = kOpNone;
  c.pendingCb = nullptr;
  c.pendingArg = nullptr;
  halLog(pMac, 3, "Comp cb %x Pending %d", cb ? 1u : 0u, op);
  uint32_t sent = 0;
  if (op == kOpScan) scan_suspend(pMac, cb, arg, &sent);
  // With nothing sent to the firmware, the continuation runs right here; after a suspension
  // scan_suspended runs it instead, so it is not called twice.
  if (cb && !sent) cb(pMac, 0, arg);
}

// Holds at most two distinct ids. False means a duplicate or no free slot, and the count is then
// unchanged, which wlanPower_ExtEvent relies on for its thresholds of one and two.
bool add_ext_id(tHalMacContext* pMac, uint8_t id) {
  tWlanPowerCtx& c = *gWlanPowerCtx;
  halLog(pMac, 3, "Add. id %d", id);
  for (uint8_t x : c.extIds)
    if (x == id) return false;
  for (uint32_t i = 0; i < 2; ++i) {
    if (c.extIds[i] != kFreeId) continue;
    c.extIds[i] = id;
    ++c.extIdCount;
    halLog(pMac, 3, "Alloc id %d %d cnt %d", id, i, c.extIdCount);
    return true;
  }
  return false;
}

bool del_ext_id(tHalMacContext* pMac, uint8_t id) {
  tWlanPowerCtx& c = *gWlanPowerCtx;
  halLog(pMac, 3, "Del. id %d", id);
  for (uint32_t i = 0; i < 2; ++i) {
    if (c.extIds[i] != id) continue;
    c.extIds[i] = kFreeId;
    --c.extIdCount;
    halLog(pMac, 3, "Free id %d %d cnt %d", id, i, c.extIdCount);
    return true;
  }
  return false;
}

}  // namespace

// --- Policies -----------------------------------------------------------------------------

void wlanPower_ConfigBmps(tHalMacContext* pMac, uint8_t bssIdx, uint32_t enable) {
  if (!ctx_for(pMac, bssIdx)) return;
  if (enable) flags(bssIdx) |= WLAN_POWER_BMPS_ALLOWED;
  else flags(bssIdx) &= static_cast<uint8_t>(~WLAN_POWER_BMPS_ALLOWED);
  update_bmps(pMac, bssIdx);
}

void wlanPower_ConfigUapsd(tHalMacContext* pMac, uint8_t bssIdx, uint32_t acConfig) {
  tWlanPowerCtx* c = ctx_for(pMac, bssIdx);
  if (!c) return;
  halLog(pMac, 3, "uAPSD config for BSS %d %x", bssIdx, acConfig);
  // Stored whether or not BMPS is active, so a configuration given early takes effect with the
  // next entry.
  c->bss[bssIdx].uapsdAcConfig = acConfig;
  update_uapsd(pMac, bssIdx);
}

void wlanPower_SetModulatedDtim(tHalMacContext* pMac, uint8_t bssIdx, uint32_t numDtim) {
  tWlanPowerCtx* c = ctx_for(pMac, bssIdx);
  tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
  if (!c || !gHalFwConfig.bmpsCtrl || !bss) return;
  halLog(pMac, 3, "Set modulated DTIM BSSidx %d numDTIM %d", bssIdx, numDtim);
  // While a scan holds power save, BMPS is left untouched and the new values are just stored.
  const bool wasInBmps = !c->psReqPending && (flags(bssIdx) & WLAN_POWER_IN_BMPS);
  if (wasInBmps) {
    // Taken away for the duration of the exit: otherwise the update_bmps call in
    // wlanPower_BmpsExited could enter again with the old skip value before the new one is
    // written.
    flags(bssIdx) &= static_cast<uint8_t>(~WLAN_POWER_BMPS_ALLOWED);
    exit_bmps(pMac, bssIdx, 1);
  }
  bss->psParams.numDtimSkip = static_cast<uint8_t>(numDtim);
  bss->psParams.maxSkipBeacons = kMaxSkipBeacons;
  if (wasInBmps) {
    flags(bssIdx) |= WLAN_POWER_BMPS_ALLOWED;
    enter_bmps(pMac, bssIdx);
  }
}

void wlanPower_SetStaLinkState(tHalMacContext* pMac, uint8_t bssIdx, uint32_t linkState) {
  tWlanPowerCtx* c = ctx_for(pMac, bssIdx);
  if (!c) return;
  // Every link report drops the beacon mark, so a new link needs a fresh beacon before BMPS is
  // entered.
  flags(bssIdx) &= static_cast<uint8_t>(~WLAN_POWER_BCN_SEEN);
  halLog(pMac, 3, "Set Sta Link state: BSSidx %d linkstate %d", bssIdx, linkState);
  if (linkState == 2) {
    flags(bssIdx) |= WLAN_POWER_LINK_UP;
    update_bmps(pMac, bssIdx);
    return;
  }
  halLog(pMac, 3, "BMPS clear local states");
  // Zeroing the configuration first makes update_uapsd leave U-APSD, so the BMPS exit below finds
  // nothing left to undo.
  c->bss[bssIdx].uapsdAcConfig = 0;
  update_uapsd(pMac, bssIdx);
  // Both must be cleared before update_bmps: can_stay then fails and an active BMPS is left,
  // without a NULL.
  flags(bssIdx) &= static_cast<uint8_t>(~(WLAN_POWER_LINK_UP | WLAN_POWER_BMPS_ALLOWED));
  update_bmps(pMac, bssIdx);
  halPS_HandleBmpsLinkStateIdle(pMac, bssIdx);
  // Cleared here because wlanPower_BmpsExited drops WLAN_POWER_IN_BMPS only while the link is up,
  // and an entry or exit cut short must not keep the next link busy.
  flags(bssIdx) &= static_cast<uint8_t>(~(WLAN_POWER_EXIT_BUSY | WLAN_POWER_ENTER_BUSY | WLAN_POWER_IN_BMPS));
}

void wlanPower_BeaconReceived(tHalMacContext* pMac, uint8_t bssIdx) {
  if (!ctx_for(pMac, bssIdx)) return;
  flags(bssIdx) |= WLAN_POWER_BCN_SEEN;
  update_bmps(pMac, bssIdx);
}

void wlanPower_BmpsTimeout(void* context, palTimer*) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  // The timer context is the BSS index itself carried in a pointer, not an address, hence the
  // range check.
  const uint32_t b = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  if (!c || c->stopped || b >= HAL_NUM_BSSID) return;
  tHalMacContext* pMac = c->pMac;
  halLog(pMac, 3, "BmpsTimeout BSS %d", b);
  const uint8_t f = flags(b);
  if ((f & (WLAN_POWER_ENTER_BUSY | WLAN_POWER_IN_BMPS)) || !(f & WLAN_POWER_LINK_UP) ||
      !(f & WLAN_POWER_BMPS_ALLOWED)) {
    halLog(pMac, 2, "Timer firing in a wrong state %d %d %d %d for BSS %d ", (f >> 5) & 1, (f >> 3) & 1, (f >> 1) & 1,
           f & 1, b);
    return;
  }
  // The scan still holds, so the timer is started for another period; the first expiry after
  // wlanPower_ScanDone goes on to the entry.
  if (c->psReqPending) {
    retry_timer(*c, b);
    return;
  }
  const uint32_t r = enter_bmps(pMac, b);
  if (r != 0) halLog(pMac, 2, "Enter BMPS failed %d", r);
}

// --- The HAL's outcomes -------------------------------------------------------------------

void wlanPower_BmpsEntered(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status) {
  tWlanPowerCtx* c = ctx_for(pMac, bssIdx);
  if (!c) return;
  halLog(pMac, 3, "BMPS entered for BSS %d status %d", bssIdx, status);
  flags(bssIdx) &= static_cast<uint8_t>(~WLAN_POWER_ENTER_BUSY);
  palTimerStop(c->bss[bssIdx].bmpsTimer);
  if (status != 0) {
    // A failed entry is tried again after the retry period, provided that BMPS is still wanted.
    if (can_stay(bssIdx)) retry_timer(*c, bssIdx);
  } else if (flags(bssIdx) & WLAN_POWER_LINK_UP) {
    flags(bssIdx) |= WLAN_POWER_IN_BMPS;
    // The policy may have changed while the entry was in flight. If BMPS was disallowed meanwhile,
    // this sends the exit at once, and the busy flag or the cleared BMPS flag then keeps
    // update_uapsd from entering U-APSD.
    update_bmps(pMac, bssIdx);
    update_uapsd(pMac, bssIdx);
  }
  indicate_comp(pMac);
}

void wlanPower_BmpsExited(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status) {
  tWlanPowerCtx* c = ctx_for(pMac, bssIdx);
  if (!c) return;
  halLog(pMac, 3, "BMPS exited for BSS %d status %d", bssIdx, status);
  flags(bssIdx) &= static_cast<uint8_t>(~WLAN_POWER_EXIT_BUSY);
  // A failed exit keeps WLAN_POWER_IN_BMPS set, since the BSS is taken to be still in BMPS.
  if (status == 0 && (flags(bssIdx) & WLAN_POWER_LINK_UP)) {
    flags(bssIdx) &= static_cast<uint8_t>(~WLAN_POWER_IN_BMPS);
    update_bmps(pMac, bssIdx);
  }
  // A scan that began under BMPS took no IMPS hold. With BMPS gone, the hold is requested here so
  // that the chip stays awake for the rest of the scan.
  if (c->psReqPending && !wlanPower_IsBmpsReqPending()) wlanPower_ImpsReqStart(pMac, WLAN_POWER_REQ_SCAN);
  indicate_comp(pMac);
}

void wlanPower_UapsdExited(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status) {
  halLog(pMac, 3, "uAPSD exited for BSS %d status %d", bssIdx, status);
}

uint32_t wlanPower_IsBmpsReqPending(void) {
  const tWlanPowerCtx* c = gWlanPowerCtx;
  if (!c) return 0;
  uint32_t enter = 0, exit = 0;
  for (const tWlanPowerBss& b : c->bss) {
    enter |= (b.flags & WLAN_POWER_ENTER_BUSY) != 0;
    exit |= (b.flags & WLAN_POWER_EXIT_BUSY) != 0;
  }
  halLog(c->pMac, 4, "BMPS Req Pending Exit %d  Enter %d", exit, enter);
  return enter | exit;
}

uint32_t wlanPower_BmpsForceDisable(tHalMacContext* pMac, uint32_t disable) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  if (!c) return 0;
  halLog(pMac, 3, "BMPS Force disable %d", disable);
  // Set before the loop, because update_bmps reads it through can_stay.
  c->bmpsForceDisable = disable ? 1 : 0;
  for (uint32_t b = 0; b < HAL_NUM_BSSID; ++b) {
    const uint8_t f = flags(b);
    // Disabling visits the BSSs in BMPS, enabling those allowed to use it. An entry still in
    // flight is not visited, but wlanPower_BmpsEntered sends its exit, and the return value
    // already counts it as pending.
    if (disable ? (f & WLAN_POWER_IN_BMPS) != 0 : (f & WLAN_POWER_BMPS_ALLOWED) != 0) update_bmps(pMac, b);
  }
  return wlanPower_IsBmpsReqPending();
}

// --- Scans --------------------------------------------------------------------------------

uint32_t wlanPower_ScanRequest(tHalMacContext* pMac, tWlanPowerCallback cb, void* arg, uint32_t* pending) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  *pending = 0;
  if (!c) return 0;
  // Suspending in the middle of an entry or exit is avoided: the scan is queued, and indicate_comp
  // takes it up when the last request ends.
  if ((halPS_GetPsState(pMac) & (HAL_PS_IN_BMPS | HAL_PS_BMPS_REQUESTED)) && wlanPower_IsBmpsReqPending()) {
    // One request waits at a time: a second would take the first one's continuation.
    if (c->pendingOp != kOpNone) {
      halLog(pMac, 2, "ERROR - BMPS OP Pending. Scan Already in Queue !");
      return kStatusFailure;
    }
    c->pendingOp = kOpScan;
    c->pendingCb = cb;
    c->pendingArg = arg;
    halLog(pMac, 3, "BMPS OP Pending %d", c->pendingOp);
    *pending = 1;
    return 0;
  }
  // With a result of 0 and *pending 0 the caller carries on by itself; with *pending 1 it must
  // wait for cb.
  return scan_suspend(pMac, cb, arg, pending);
}

uint32_t wlanPower_ScanDone(tHalMacContext* pMac, tWlanPowerCallback cb, void* arg, uint32_t* pending) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  *pending = 0;
  if (!c) return 0;
  // Cleared first, so that BMPS updates and retries following the resume are no longer held back.
  c->psReqPending = 0;
  if (halPS_GetPsState(pMac) & HAL_PS_BMPS_SUSPENDED) {
    // A suspended BMPS is resumed and cb follows; otherwise the scan's hold was on IMPS, and
    // releasing it completes at once.
    const uint32_t r = halPS_ResumeBmps(pMac, cb, arg, 0);
    if (r == 0) *pending = 1;
    return r;
  }
  return wlanPower_ImpsReqEnd(pMac, WLAN_POWER_REQ_SCAN);
}

// --- External events ----------------------------------------------------------------------

uint32_t wlanPower_ExtEvent(tHalMacContext* pMac, uint32_t event, uint32_t id, tWlanPowerCallback cb, void* arg,
                            uint32_t* pending) {
  tWlanPowerCtx* c = gWlanPowerCtx;
  if (pending) *pending = 0;
  if (!c) return 0;
  halLog(pMac, 3, "Ext Event %d id %d", event, id);
  const uint8_t eid = static_cast<uint8_t>(id);
  // Event 0 starts an external event, any other value ends one. Example with ids 4 and 5: starting
  // 4 holds IMPS off, starting 5 forces BMPS off, ending 5 allows BMPS again, ending 4 releases
  // IMPS.
  if (event == 0) {
    if (!add_ext_id(pMac, eid)) return 0;
    if (c->extIdCount == 1) return wlanPower_ImpsReqStart(pMac, WLAN_POWER_REQ_EXT_EVENT);
    if (c->bmpsForceDisable) return 0;
    halLog(pMac, 3, "BMPS OP Pending %d", c->pendingOp);
    // No request in flight means BMPS is already off, so the caller need not wait and cb is not
    // called.
    if (!wlanPower_BmpsForceDisable(pMac, 1)) return 0;
    // There is one waiting slot and the event takes it. The queued scan's argument is released as
    // a command buffer, so scans must queue with one or with null, and the host gets a failure
    // answer in place of the scan.
    if (c->pendingOp == kOpScan) {
      halLog(pMac, 2, "ERROR - BMPS OP Pending. Freeing Scan Already in Queue !");
      if (c->pendingArg) palFreeCommandBuff(c->pendingArg);
      halLog(pMac, 2, "Sending eFAILURE Response for Scan in Queue !");
      halMsg_SendInitScanRsp(pMac, kStatusFailure);
    }
    c->pendingOp = kOpEvent;
    c->pendingCb = cb;
    c->pendingArg = arg;
    halLog(pMac, 3, "BMPS OP Pending %d", c->pendingOp);
    if (pending) *pending = 1;
    return 0;
  }
  if (!del_ext_id(pMac, eid)) return 0;
  if (c->extIdCount == 0) return wlanPower_ImpsReqEnd(pMac, WLAN_POWER_REQ_EXT_EVENT);
  // Back to a single event: BMPS is allowed again while the IMPS hold stays.
  if (c->extIdCount == 1 && c->bmpsForceDisable) wlanPower_BmpsForceDisable(pMac, 0);
  return 0;
}

// --- Job 44 -------------------------------------------------------------------------------

uint32_t halPS_IndicateBcnRcvd(tHalMacContext* pMac, void* job) {
  const auto* j = static_cast<const uint8_t*>(job);
  uint32_t dtim = 0;
  std::memcpy(&dtim, j + 4, 4);
  const uint8_t bssIdx = j[8];
  if (bssIdx >= HAL_NUM_BSSID) {
    halLog(pMac, 2, "%s: %d: Invalid BSSidx %d \n", __func__, __LINE__, bssIdx);
    return kStatusFailure;
  }
  // Must come before the beacon is reported, as that can start an entry at once and enter_bmps
  // copies this period into its request.
  halTable_SetBssDtimPeriod(pMac, bssIdx, static_cast<uint8_t>(dtim));
  wlanPower_BeaconReceived(pMac, bssIdx);
  return 0;
}

uint32_t slmHandle_BcnRcvdJob(void* job) {
  if (!job) return 0;
  const uint8_t bssIdx = static_cast<const uint8_t*>(job)[8];
  // The index is checked before the table lookup. A beacon for a BSS out of range or without flag
  // bit 0 is dropped with status 0.
  const tHalBssEntry* bss = bssIdx < HAL_NUM_BSSID ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss || !(bss->flags & 1)) return 0;
  return halPS_IndicateBcnRcvd(halGetMacContext(), job);
}
