// The link manager's side of adding and deleting a BSS and a station, the
// small BSS and station queries, and the diagnostic history rings: see
// slm_common.h.
#include <cstring>

#include "hal_antenna_sel.h"
#include "hal_ath.h"
#include "hal_clock.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_channel.h"
#include "hal_feat_caps.h"
#include "hal_intr_regs.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_mem_map.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_util.h"
#include "oru.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_bss.h"
#include "pwrsave_links.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_pm_frm.h"
#include "slm_link.h"
#include "slm_mgmt_frame.h"
#include "slm_named_only.h"
#include "slm_rx_route.h"
#include "hal_ra_core.h"
#include "slm_mcc.h"
#include "slm_named_only.h"
#include "slm_callees.h"
#include "slm_rxp_intr.h"
#include "slm_sw_templates.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
// Takes BSSs and stations through their life in the link manager, working from table entries the
// HAL has already filled. The add functions read an entry's role, persona or station type, choose
// a branch, and pass the change on to power save, coexistence, MCC and the other users; the delete
// functions need the same entry still filled to find their way back. Access-point BSSs share a
// count and a marks byte in chip memory, which gate the shared hardware switches and the common
// clean-up. A BSS is added before its stations, because a fresh add zeroes its station count. The
// history rings at the end stand apart from this.
constexpr char kLogSource[] = "slm_common_life.cpp";
constexpr uint32_t kRegApShared = 0xfb080e68;     // bit 13
constexpr uint32_t kRegApQueue = 0xfb0801e0;      // bit 0
constexpr uint32_t kRegApControl = 0xfb0801d8;    // bit 31
constexpr uint32_t kRegPwrUpdate = 0xfb080a50;    // bit 2
constexpr uint32_t kRegBeaconTiming = 0xfb081590;
constexpr uint32_t kRegApReserve[2] = {0xfb080030, 0xfb080028};
constexpr uint32_t kApCountShift = 3;             // bits 3-4 of the configuration block's flag word
constexpr uint32_t kFeatLinkMon = 8, kFeatIbssHeartbeat = 26;
constexpr uint8_t kAntennaBssClient = 41;

// Role 2, the one logged as IBSS, is in this set too, so it goes through the access-point count
// and marks besides its own coexistence branch. The narrower softap_role decides who gets the
// SoftAP timers and virtual stations. No role is in both ap_role and sta_role, so an add takes at
// most one of the two branches.
bool ap_role(uint8_t role) { return role == 1 || role == 7 || role == 2 || role == 5 || role == 4; }
bool softap_role(uint8_t role) { return role == 1 || role == 7; }
bool sta_role(uint8_t role) { return role == 3 || role == 6; }

// The configuration block in chip memory (0 before start-up gives nothing).
uint32_t cfg_read(uint32_t offset, uint32_t length) {
  // Starting from 0 serves two cases: without a configuration block the caller gets 0, and a
  // one-byte read leaves the other bytes of the word at 0.
  uint32_t v = 0;
  if (slmGlobalCtx.fwStatusBlock) halReadDeviceMemory(slmGlobalCtx.fwStatusBlock + offset, &v, length);
  return v;
}
void cfg_write(uint32_t offset, uint32_t value, uint32_t length) {
  if (slmGlobalCtx.fwStatusBlock) halWriteDeviceMemory(slmGlobalCtx.fwStatusBlock + offset, &value, length);
}
void set_ap_count(uint32_t count) {
  // The flag word holds other bits, so it is read, changed in bits 3-4 and written back whole.
  // With flags 0xf (count 1) and a new count of 2, clearing the field gives 0x7 and the result is
  // 0x17. The field holds 0 to 3.
  const uint32_t flags = cfg_read(FW_CFG_SLM_FLAGS, 4);
  cfg_write(FW_CFG_SLM_FLAGS, (flags & ~(3u << kApCountShift)) | (count & 3) << kApCountShift, 4);
}

void set_sta_mode(uint32_t on) { Common_SetStaModeBit(&on); }
void set_pwr_update_bit() {
  if (!(WLAN_Util_RegRead(kRegPwrUpdate) & 4)) WLAN_Util_RegSetBits(kRegPwrUpdate, 4);
}
uint32_t read_reg(uint32_t address) {
  uint32_t v = 0;
  halReadRegister(halGetMacContext(), address, &v);
  return v;
}

// An entry pointer alone does not mean the BSS is in use, so the table's valid mark is checked as
// well before the role is believed.
bool softap_bss_valid() {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* e = halBssTableGetBssInfo(b);
    if (e && hal_table::bss_valid(halGetMacContext(), b) && softap_role(e->systemRole)) return true;
  }
  return false;
}

// The coexistence session of a beaconing BSS (SoftAP or P2P group owner). Its
// beacon-source word is the one record of the value: the SoftAP keeps no copy, as
// nothing of it reads one.
void start_beacon_session(tHalBssEntry& bss, slmCommonBssPrivInfo& rec, uint32_t source) {
  auto& s = rec.coexSession;
  // The TSF is read once and then split, so both halves come from the same reading. CommonAddBss
  // points the BSS at its TSF register slot before it gets here; that order must stay, or the
  // session would start from the wrong clock.
  const uint64_t tsf = PwrSave_GetBssTsf(&bss);
  s.beaconIntervalUs = bss.beaconInterval * 1024u;
  s.tbttOffset = 0;
  s.tsf[0] = static_cast<uint32_t>(tsf);
  s.tsf[1] = static_cast<uint32_t>(tsf >> 32);
  s.beaconSource = source;
  // This distance is in beacon-interval units, not microseconds like beaconIntervalUs. Interval
  // 100 with DTIM period 3 gives 200, while beaconIntervalUs is 102400. A DTIM period of 0 is
  // caught because the unsigned subtraction would otherwise wrap to a huge factor.
  s.nextTbtt = bss.beaconInterval * (bss.dtimPeriod ? bss.dtimPeriod - 1u : 0u);
}
void tell_tbtt(const slmCommonBssPrivInfo& rec, const tHalBssEntry& bss) {
  // The register packs two 16-bit values. With 0x000a0004 and a beacon interval of 100, the update
  // gets 100 * (10 - 4) = 600 and 4. The session's tsf[0] goes with them, so start_beacon_session
  // has to run first.
  const uint32_t w = WLAN_Util_RegRead(kRegBeaconTiming);
  const uint32_t hi = w >> 16, lo = w & 0xffff;
  slmCoexTbttUpdate(rec.coexSession.tsf[0], bss.beaconInterval * (hi - lo), lo);
}

// Step 7 of the BSS add: coexistence by role and persona.
void add_bss_coex(uint8_t bssIdx, tHalBssEntry& bss, slmCommonBssPrivInfo& rec, uint8_t updateBss) {
  const uint8_t role = bss.systemRole, persona = bss.halBssPersona;
  // Roles 1 and 2 are tested before the personas, so the persona 2 and persona 0 branches are
  // reached only by other roles. In both role 1 branches the session is filled before the start
  // event is sent and the TBTT is told.
  if (role == 1) {
    set_pwr_update_bit();
    if (persona == 1) {
      halUtil_ClassifyChannel(bss.channel);
      start_beacon_session(bss, rec, 8);
      slmCoexMsgWlanEvent(bssIdx, 5);
      tell_tbtt(rec, bss);
    } else if (persona == 3) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]: pBss->bssRole:%d . goBeaconInterval:%d", role, bss.beaconInterval);
      // A group owner gets beacon source 8 only when its channel classifies as 2, and 0 otherwise;
      // the persona 1 branch uses 8 whatever the channel.
      start_beacon_session(bss, rec, halUtil_ClassifyChannel(bss.channel) == 2 ? 8 : 0);
      slmCoexMsgWlanEvent(bssIdx, 10);
      tell_tbtt(rec, bss);
      P2P_ResetGoNoA(bssIdx);
    }
  } else if (role == 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "IBSS addBss, report event to Coex");
    slmCoexMsgWlanEvent(bssIdx, 26);
    slmCoexIbssBeaconInterval(bssIdx, bss.beaconInterval * 1024u);
  } else if (persona == 2) {
    slmCoexMsgWlanEvent(bssIdx, 12);
    // Only a fresh add initialises the P2P client; an update leaves its running state alone.
    if (!updateBss) P2P_InitClient(bssIdx);
  } else if (persona == 0 && !softap_bss_valid()) {
    static constexpr uint8_t kNone[6] = {};
    const tHalStaEntry* peer = halGetStaTableGetStaInfo(bss.peerStaIdx);
    // An all-zero recorded address means no frame has been recorded yet. Without the first
    // comparison, a peer entry whose address is still zero would count as a match and clear the
    // bit.
    if (peer && std::memcmp(slmRxApPmFrameMac, kNone, 6) != 0 && std::memcmp(slmRxApPmFrameMac, peer->mac, 6) == 0) {
      WLAN_Util_RegClearBits(kRegPwrUpdate, 4);
      WLAN_LOG(WLAN_MODULE_SLM, 2, "clearing pwr update bit***");
    }
  }
}

void add_ap_role(uint8_t bssIdx, tHalBssEntry& bss, slmCommonBssPrivInfo& rec) {
  cfg_write(FW_CFG_SLM_BYTE_353, 1, 1);
  cfg_write(FW_CFG_SLM_BYTE_345, bssIdx, 1);
  // The index value itself is ORed in, not a bit per index: BSS 1 sets bit 0, and BSS 0 adds
  // nothing. Reading the marks first keeps what another BSS left there.
  cfg_write(FW_CFG_SLM_BYTES_354, slmCommonApRoleMarks() | bssIdx, 1);
  for (uint32_t i = 0; i < 2; ++i) rec.apReserve[i] = static_cast<uint16_t>(read_reg(kRegApReserve[i]) & 0x7ff);
  // The count is taken before it is raised, so 0 here means this is the first access-point role,
  // and only then are the three shared register bits switched on. A second one finds 1 and leaves
  // those registers untouched.
  const uint32_t count = slmCommonApRoleCount();
  set_ap_count(count + 1);
  if (count == 0) {
    WLAN_Util_RegSetBits(kRegApShared, 1u << 13);
    WLAN_Util_RegSetBits(kRegApQueue, 1u << 0);
    WLAN_Util_RegSetBits(kRegApControl, 1u << 31);
  }
  if (softap_role(bss.systemRole)) {
    rec.softApActive = 1;
    ApSoftAp_StartTimer(bssIdx, 0, bss.softApPeriod[0]);
    // Bit 21 of the flags holds back the second SoftAP timer. The delete path stops both timers
    // without looking at this bit.
    if (!(bss.softApFlags & 1u << 21)) ApSoftAp_StartTimer(bssIdx, 1, bss.softApPeriod[1]);
  }
}

void add_sta_role(uint8_t bssIdx, tHalBssEntry& bss, slmCommonBssPrivInfo& rec, uint8_t updateBss) {
  // Power save's station set-up: the beacon interval its timing and the link monitor read.
  rec.pwr.uBcnIntvWord = (rec.pwr.uBcnIntvWord & ~(0xffffu << 13)) | uint32_t{bss.beaconInterval} << 13;
  if (PwrSave_GtkOffloadInitBss) PwrSave_GtkOffloadInitBss(&bss);
  // Power save's per-BSS reset: a PS-Poll needs the template it composes.
  if (PwrSaveBmps_InitBssPsState) PwrSaveBmps_InitBssPsState(&bss);
  // The host's power-save setting of its virtual device (the HAL's power-save context).
  const tHalPsContext* ps = halPS_GetContext(halGetMacContext());
  // A missing power-save context is treated like a setting of 0. The field in bits 8-23 is cleared
  // first, so an old value cannot remain: 0x1234 becomes 0x00123400 with flag bit 24 set, and 0
  // leaves both the field and the flag clear.
  const uint32_t setting = ps ? ps->vdevPsParam : 0;
  bss.slmPsWord &= ~(0xffffu << 8);
  if (setting) {
    bss.slmFlags |= 1u << 24;
    bss.slmPsWord |= (setting & 0xffff) << 8;
  } else {
    bss.slmFlags &= ~(1u << 24);
  }
  set_sta_mode(1);
  std::memset(rec.psCounters, 0, sizeof rec.psCounters);
  // Link monitoring starts only on an update (updateBss 1), never on the fresh add, and only with
  // a beacon interval other than 0. The interval tested is the one stored in uBcnIntvWord at the
  // top of this function.
  if (halMsg_GetHostWlanFeatCaps(kFeatLinkMon) && updateBss == 1 && ((rec.pwr.uBcnIntvWord >> 13) & 0xffff)) {
    if (RssiMonTmrStart) RssiMonTmrStart(&bss);
    PeerLinkMonStart(&bss);
  }
  if (wlanAntennaCtrl_IsAdaptiveControlSupported(bssIdx)) wlanAntennaCtrl_EnableAdaptiveControl(bssIdx, kAntennaBssClient);
}

void del_ap_role(uint8_t bssIdx, tHalBssEntry& bss, slmCommonBssPrivInfo& rec) {
  cfg_write(FW_CFG_SLM_BYTES_354, slmCommonApRoleMarks() & ~bssIdx, 1);
  // A role that skipped the count at its add (role 4 with its marks set) must
  // not take the count below 0.
  const uint32_t count = slmCommonApRoleCount();
  if (count) set_ap_count(count - 1);
  // The count from before the decrement is tested: 1 means the last access-point role is going,
  // and 0 means none was counted, in which case the clean-up simply runs again. With 2, the other
  // BSS still needs the pre-beacon timer, so it is left running.
  if (count <= 1) {
    CommonUtility_CleanupFwRecvWq();
    ApBeacon_StopPreBeaconTmr(bssIdx);
    ApBeacon_SetProtectionMask(0, 1);
    cfg_write(FW_CFG_SLM_BYTE_353, 1, 1);
  }
  if (softap_role(bss.systemRole)) {
    ApSoftAp_StopTimer(bssIdx, 0);
    ApSoftAp_StopTimer(bssIdx, 1);
    CorexTimer_Stop(&rec.keepAliveTimer);
    CorexTimer_Stop(&rec.linkMonTimer);
    rec.softApActive = 0;
    if (rec.p2pFlags & 1u << 11) P2P_SendNoaInd(bssIdx, 1, 21);
    if (rec.p2pFlags & 1u << 12) P2P_SendNoaInd(bssIdx, 0, 21);
    if (bss.halBssPersona == 3) P2P_ResetGoNoA(bssIdx);
  }
}

void del_sta_role(uint8_t bssIdx, tHalBssEntry& bss) {
  // Power save's station activity ends with the BSS: no BMPS or U-APSD state stays.
  PwrSaveBssPsInfo& ps = slmCommonGetBssPrivInfo(bssIdx)->pwr;
  ps.uBssPsFlags = ps.bmpsState = 0;
  const uint8_t other = PwrSaveUtility_GetOtherActiveBss(bssIdx);
  // PwrSaveUtility_GetOtherActiveBss answers 2 for no other BSS, and persona 4 is a start value
  // that matches neither test below. The station-mode bit is shared: it is cleared when this BSS
  // was alone or the other one is persona 1 or 3, and stays set when another station BSS is still
  // up.
  uint32_t otherPersona = 4;
  if (other != 2) Common_get_fwBssPersona(other, &otherPersona);
  if (other == 2 || otherPersona == 1 || otherPersona == 3) {
    CommonUtility_CleanupFwRecvWq();
    set_sta_mode(0);
  }
  StopStaKeepAliveTimer(&bss);
  // Whichever keep-alive offload runs: ARP, or the NULL one (suspended while ARP runs).
  const PwrSaveKeepAlive& ka = slmCommonGetBssPrivInfo(bssIdx)->pwr.keepAlive;
  if (ka.bArpKaEnabled && slmPsStopArpKeepAliveTimer)
    slmPsStopArpKeepAliveTimer(&bss);
  else if (ka.bNullKaEnabled && slmPsStopNullKeepAliveTimer)
    slmPsStopNullKeepAliveTimer(&bss);
  if (halMsg_GetHostWlanFeatCaps(kFeatLinkMon)) {
    if (RssiMonTmrStop) RssiMonTmrStop(&bss);
    PeerLinkMonStop(&bss);
  }
  if (wlanAntennaCtrl_IsAdaptiveControlSupported(bssIdx))
    wlanAntennaCtrl_DisableAdaptiveControl(bssIdx, kAntennaBssClient);
}

// The link limits of a station by its BSS's persona.
void set_link_limits(tHalStaEntry& sta, tHalBssEntry& bss, slmCommonStaPrivInfo& rec) {
  const uint8_t persona = bss.halBssPersona;
  if (persona == 1 || persona == 3) {
    const bool ap = persona == 1;
    const uint32_t keepAlive = ap ? slmLinkMonCfg.apKeepAliveSec : slmLinkMonCfg.goKeepAliveSec;
    const uint32_t monitor = ap ? slmLinkMonCfg.apLinkMonSec : slmLinkMonCfg.goLinkMonSec;
    // A setting of 0 means not configured, so the BSS keeps the keep-alive period it already has.
    if (keepAlive) bss.keepAliveMs = keepAlive * 1000;
    if (monitor) {
      // A beacon interval of 0 takes the floor of 3 beacons a second.
      const uint32_t perSecond = bss.beaconInterval ? 1000u / bss.beaconInterval : 0;
      // The limit is a number of beacons. Ten seconds at interval 100 gives 1000 / 100 = 10
      // beacons a second and a limit of 100; at interval 400 the division gives 2, is raised to 3,
      // and the limit is 30. The timeout below is 10000 ms in both cases.
      rec.clientInactivityLimit = static_cast<uint16_t>(monitor * (perSecond > 3 ? perSecond : 3));
      if (ap) {
        WLAN_LOG(WLAN_MODULE_SLM, 4, " CFG+ APslmcommon %d ucApLinkMonitorMsec %d", rec.clientInactivityLimit, monitor);
      } else {
        WLAN_LOG(WLAN_MODULE_SLM, 2, " CFG+ GOslmcommon %d ucApLinkMonitorMsec %d", rec.clientInactivityLimit, monitor);
      }
      sta.linkTimeout = monitor * 1000;
    } else {
      // With no monitor time configured, the limit is five listen intervals but at least 200.
      // Listen interval 10 gives 50, raised to 200 and a timeout of 20000 ms; 50 gives 250 and
      // 25000 ms. Each count is taken as 100 ms, whatever the beacon interval.
      const uint32_t limit = 5u * sta.listenInterval > 200u ? 5u * sta.listenInterval : 200u;
      rec.clientInactivityLimit = static_cast<uint16_t>(limit);
      sta.linkTimeout = 100 * limit;
    }
  } else if (persona == 0 || persona == 2) {
    // This setting is already in milliseconds, unlike the access-point ones in seconds. The
    // inactivity limit is not touched here, so a freshly added station keeps the 0 from its
    // cleared record.
    sta.linkTimeout = slmLinkMonCfg.staLinkMonMs;
  }
}

// The station entry and the BSS entry of its BSS; without a BSS logged, null.
tHalBssEntry* sta_and_bss(uint8_t staIdx, tHalStaEntry** sta) {
  *sta = staIdx < SLM_NUM_STA ? halGetStaTableGetStaInfo(staIdx) : nullptr;
  // The station pointer can be set while the BSS is null, for instance when the entry's bssIdx is
  // 2. Callers therefore test the returned BSS, which is non-null only if the station was found
  // too.
  tHalBssEntry* bss = *sta && (*sta)->bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo((*sta)->bssIdx) : nullptr;
  if (!bss) WLAN_LOG(WLAN_MODULE_SLM, 2, " BSS pointer is invalid for staIDX %d", staIdx);
  return bss;
}
// The BSS entry of an index below 2; otherwise logged, null.
tHalBssEntry* bss_entry(uint8_t bssIdx, const char* caller) {
  // Only the index and the table lookup are checked, not whether the BSS is marked valid.
  tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss) WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid BSSIndex %d", caller, bssIdx);
  return bss;
}
bool go_client(const tHalBssEntry& bss) { return bss.systemRole == 1 && bss.halBssPersona == 3; }

template <uint32_t N, typename Index>
void ring_put(slmCommonHistRing<N, Index>& ring, uint8_t event, uint32_t arg1, uint32_t arg2) {
  // The index moves first and then names the newest entry. In a ring of 64, index 63 goes to 0,
  // and a ring starting at 0 gets its first entry in slot 1. Nothing here guards against an
  // interrupt between the steps, so the callers hold a lock.
  ring.index = static_cast<Index>(ring.index + 1u >= N ? 0u : ring.index + 1u);
  slmCommonHistEntry& e = ring.entries[ring.index];
  e.ticks = halSysTimerGetTicks();
  e.event = event;
  e.arg1 = arg1;
  e.arg2 = arg2;
}
// Under the kernel interrupt lock, released only when it was not held before.
template <uint32_t N, typename Index>
void ring_put_kernel_locked(slmCommonHistRing<N, Index>& ring, uint8_t event, uint32_t arg1, uint32_t arg2) {
  // The state is read before locking, so a caller that already holds the interrupt lock still
  // holds it when the log call returns. Freeing it unconditionally would open the caller's
  // critical section.
  const uint32_t wasLocked = oru_ints_are_locked();
  oru_int_lock();
  ring_put(ring, event, arg1, arg2);
  if (!wasLocked) oru_int_free();
}
template <uint32_t N, typename Index>
void ring_put_wlan_locked(slmCommonHistRing<N, Index>& ring, uint8_t event, uint32_t arg1, uint32_t arg2) {
  slmCommonIntrLock();
  ring_put(ring, event, arg1, arg2);
  slmCommonIntrUnlock();
}
}  // namespace

slmLinkMonSettings slmLinkMonCfg;
uint8_t slmCommonPsRxStats[448];

uint32_t slmCommonApRoleCount(void) { return (cfg_read(FW_CFG_SLM_FLAGS, 4) >> kApCountShift) & 3; }
uint8_t slmCommonApRoleMarks(void) { return static_cast<uint8_t>(cfg_read(FW_CFG_SLM_BYTES_354, 1)); }

uint32_t slmCommonAddBssReq(const uint8_t* record, uint32_t length) {
  // The length is checked before the record is read. A longer record is accepted, but only
  // SLM_BSS_REC_LEN bytes are copied; null, short or out-of-range input returns 5 and changes
  // nothing.
  if (!record || length < SLM_BSS_REC_LEN || record[0] >= SLM_NUM_BSS) return 5;
  std::memcpy(slmCommonGetBssPrivInfo(record[0])->halRecord, record, SLM_BSS_REC_LEN);
  return 0;
}

// --- Adding and deleting a BSS ------------------------------------------------------------
void CommonAddBss(uint8_t bssIdx, uint8_t updateBss) {
  tHalMacContext* pMac = halGetMacContext();
  tHalBssEntry* bss = bss_entry(bssIdx, "CommonAddBss");
  if (!bss) return;
  slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(bssIdx);
  WLAN_LOG(WLAN_MODULE_SLM, 1, "AddBssSLM %d", updateBss);
  // An update keeps the count, because the BSS's stations are still there.
  if (!updateBss) rec.staCount = 0;
  Common_set_systemFwRole(bssIdx, bss->halBssPersona);
  slmComposeCtsTemplate(bssIdx);
  PwrSaveUtility_EnterLock();
  halRxp_UpdateBssRxpMode(pMac, bssIdx);
  PwrSave_SetBssTsfReg(bss);  // the BSS's TSF reads and writes go to its slot from now on
  PwrSave_ReinitRxpIntrOnTsfChange(bssIdx);
  PwrSaveUtility_ExitLock();
  const uint8_t role = bss->systemRole;
  // A role 4 BSS that already has its mark is skipped, so updating BSS 1 in that role does not
  // raise the count twice. Its role is not in sta_role either, so neither set-up runs.
  if (ap_role(role) && (role != 4 || !(slmCommonApRoleMarks() & bssIdx))) {
    add_ap_role(bssIdx, *bss, rec);
  } else if (sta_role(role)) {
    add_sta_role(bssIdx, *bss, rec, updateBss);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]: CommonAddBss. pBss->bssRole:%d . pBss->halBssPersona:%d", role,
           bss->halBssPersona);
  // This comes after the TSF slot is chosen and the role set-up is done, since a beaconing BSS
  // reads its TSF here to start its coexistence session.
  add_bss_coex(bssIdx, *bss, rec, updateBss);
  if (halMsg_GetHostWlanFeatCaps(kFeatIbssHeartbeat) && role == 2) {
    set_sta_mode(1);
    // The IBSS beacons from now on: its peers' RSSI is sampled every period.
    IBSS_StartRssiTimer(bss);
  }
  PwrSaveUtility_EnterLock();
  // Removing the registration before making it again lets the same path serve a fresh add and an
  // update. Both steps stay under one power-save lock, so the state between them is not exposed to
  // others who take it.
  slmRxpDeregisterBssIntr(bss);
  slmRxpRegisterBssIntr(bss);
  PwrSaveUtility_ExitLock();
  // The offload set-up (the group-key offload's message-2 buffer) ran with the station
  // role's power-save set-up above: station BSSs are the only ones offloads serve.
  slmPktFltInitBss(bssIdx);
  if (PwrSave_TxPtrnBssInit) PwrSave_TxPtrnBssInit(bssIdx);
  std::memset(rec.stats, 0, sizeof rec.stats);
  rec.flags[0] = rec.flags[1] = 0;
  mcc_AddBss(bssIdx);
  ath_AddBss(pMac, bssIdx);
  slmCoexClearNoaEntry(bssIdx);
}

void Common_DelBss(uint8_t bssIdx) {
  tHalMacContext* pMac = halGetMacContext();
  tHalBssEntry* bss = bss_entry(bssIdx, "Common_DelBss");
  if (!bss) return;
  slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(bssIdx);
  mcc_DelBss(bssIdx);
  ath_DelBss(pMac, bssIdx);
  rec.words[0] = rec.words[1] = 0;
  uint32_t persona = 4;
  // The persona whose role bit is cleared is asked for here instead of being taken from the BSS
  // entry; it starts as 4, which is none of the personas 0 to 3.
  Common_get_fwBssPersona(bssIdx, &persona);
  Common_clear_systemFwRole(bssIdx, persona);
  const uint8_t role = bss->systemRole;
  if (role == 3) {
    Common_ClearPsRxStats();
    if (bss->halBssPersona == 2) {
      P2P_DisableClientTimer(bssIdx);
      halDeRegisterIntrCback(nullptr, 34, 1);
    }
  }
  PwrSaveUtility_EnterLock();
  halRxp_ClearBssRxpMode(pMac, bssIdx);
  slmRxpResetBssIntr(bss);
  PwrSave_ReinitRxpIntrOnTsfChange(bssIdx);
  if (bss->halBssPersona == 0 && PwrSave_StopPeriodicTxPtrnTimer) PwrSave_StopPeriodicTxPtrnTimer(bss);
  PwrSaveUtility_ExitLock();
  if (ap_role(role)) {
    del_ap_role(bssIdx, *bss, rec);
  } else if (sta_role(role)) {
    del_sta_role(bssIdx, *bss);
  }
  if (halMsg_GetHostWlanFeatCaps(kFeatIbssHeartbeat) && role == 2) set_sta_mode(0);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "pBss->halBssPersona %d", bss->halBssPersona);
  // This sets again the power-update bit that add_bss_coex may have cleared for a persona 0 BSS.
  if (bss->halBssPersona == 0) set_pwr_update_bit();
  // Indexed by persona: 1 stops with event 6, 2 with 13 and 3 with 11, the counterparts of the
  // start events 5, 12 and 10. Persona 0 and values from 4 up send nothing. Role 2 is looked at
  // first and sends 27 whatever its persona.
  static constexpr uint32_t kStopEvent[4] = {0, 6, 13, 11};
  const uint32_t event = role == 2 ? 27 : bss->halBssPersona < 4 ? kStopEvent[bss->halBssPersona] : 0;
  if (event) slmCoexMsgWlanEvent(bssIdx, event);
  if (role == 1 && bss->halBssPersona == 3) {
    // The reset comes last because del_ap_role and the stop event above still need persona 3.
    bss->halBssPersona = 0;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "RESET PERSONA");
  }
  // The PM frames still queued for the BSS's stations went with each station's deletion
  // (slmPmDeferQueue_StaCleanup); one left for a station that is no longer valid is
  // dropped when its turn comes.
}

// --- Adding and deleting a station ------------------------------------------------------
void Common_AddSta(uint8_t staIdx, uint8_t reserved) {
  tHalMacContext* pMac = halGetMacContext();
  tHalStaEntry* sta = nullptr;
  tHalBssEntry* bss = sta_and_bss(staIdx, &sta);
  if (!bss) return;
  const uint8_t bssIdx = sta->bssIdx;
  const bool valid = sta->flags & 1;
  slmCommonStaPrivInfo& rec = *slmCommonGetStaPrivInfo(staIdx);
  slmCommonBssPrivInfo& bssRec = *slmCommonGetBssPrivInfo(bssIdx);
  // Only a fresh add clears the record and counts the station. An update keeps what was collected,
  // such as the BTQM disable reasons, and must not count the same station twice.
  if (!sta->updateFlag) {
    rec = slmCommonStaPrivInfo{};
    ++bssRec.staCount;
  }
  // The update of a valid TDLS peer ends here, so the set-up event 23 is not sent a second time.
  if (sta->staType == 4 && valid && sta->updateFlag) {
    ApVstaMgmt_UpdateTdlsVsta(staIdx);
    return;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "staIDX %d @isP2P %d action = %d, BTQM Disabled: %d", staIdx, sta->p2pFlag,
           sta->updateFlag, rec.btqmDisableReasons);
  if (sta->muMimo && sta->staType == 1) Common_UpdateDpuRxMgmtRoutingBitmap(bssIdx, 2, 8192, 1);
  set_link_limits(*sta, *bss, rec);
  if (go_client(*bss)) {
    if (!sta->p2pFlag) {
      // The mask holds one bit per station index, and the 64-bit constant is needed for indexes
      // above 31. Legacy stations 1 and 2 give 0x6. The first one stops an active NoA; clearing
      // noaActive keeps the next one from stopping it again.
      bssRec.legacyClientMask |= 1ull << staIdx;
      if (bssRec.noaActive) {
        P2P_GoNoaStop(bssIdx);
        bssRec.noaActive = 0;
      }
      WLAN_LOG(WLAN_MODULE_SLM, 2, "\n Legacy Station added. slmCoex to update status");
      slmCoexUpdateNoaStatus(bssIdx, 0);
    } else {
      bssRec.legacyClientMask &= ~(1ull << staIdx);
    }
  }
  if (softap_role(bss->systemRole) && (sta->flags & 0x80) && wlanAntennaCtrl_IsAdaptiveControlSupported(bssIdx))
    wlanAntennaCtrl_EnableAdaptiveControl(bssIdx, staIdx);
  if (sta->staType == 2 || sta->staType == 3) {
    const uint16_t rate = halGetDefaultMgmtRateIndex(pMac);
    halUtil_UpdateStaRates(pMac, staIdx, bssIdx, rate, rate);
  }
  if (reserved) {
    uint8_t self = 255;
    // If the lookup fails or gives an index outside the table, the added station stands in as its
    // own self station. The index serves only the choice of log text here; rate adaptation is
    // started for staIdx.
    if (halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &self) != 0 || self >= SLM_NUM_STA) self = staIdx;
    const tHalStaEntry* selfEntry = halGetStaTableGetStaInfo(self);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s %d %d %d", __func__, staIdx, self, reserved);
    if (sta->staType == 2 && selfEntry && selfEntry->staType == 2) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "ADDBSS %d for BSSID %d", bssIdx, staIdx);
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "ADDBSS %d for STA %d", bssIdx, staIdx);
    }
    ra_StaAdded(staIdx);
  } else if (sta->staType == 4 && valid) {
    ra_StaAdded(staIdx);
  }
  // Descriptors lie one after another, halTpeGeometry.block apart, with station 0 at the base. The
  // address is written after the fresh add has cleared the record, which would otherwise wipe it.
  rec.descAddr = WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE) + staIdx * halTpeGeometry.block;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Common_AddSta: uBssPersona:%d", bss->halBssPersona);
  if (valid && bss->systemRole == 1) {
    slmCoexMsgWlanEvent(bssIdx, bss->halBssPersona == 3 ? 20 : 15);
    mcc_AddSta(staIdx);
  }
  if (sta->staType == 4) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Sending  SLM_COEX_WLAN_EVENT_TDLS_CONNECTION_SETUP event");
    slmCoexMsgWlanEventExtended(bssIdx, 23, staIdx);
  }
  if (halMsg_GetHostWlanFeatCaps(kFeatIbssHeartbeat) && bss->systemRole == 2) {
    // The last-seen time is set before the heartbeat starts, so the heartbeat does not begin with
    // an old or zero time.
    Common_IbssStaInitTsf(&rec, bss);
    slmIbssHeartbeatStart(staIdx);
  }
  if (sta->staType == 4) ApVstaMgmt_AddTdlsVsta(staIdx);
  // A SoftAP client beyond the hardware stations is served as a virtual station.
  if (valid && !sta->updateFlag && softap_role(bss->systemRole) && pMac->hal.vstaSupport && staIdx >= AP_VSTA_FIRST &&
      staIdx <= AP_VSTA_LAST && sta->staType == 1)
    ApVstaMgmt_AddDelVsta(staIdx, 1);
}

void Common_DelSta(uint8_t staIdx) {
  tHalStaEntry* sta = nullptr;
  tHalBssEntry* bss = sta_and_bss(staIdx, &sta);
  if (!bss) return;
  const uint8_t bssIdx = sta->bssIdx;
  slmCommonBssPrivInfo& bssRec = *slmCommonGetBssPrivInfo(bssIdx);
  ra_StaRemoved(staIdx);
  slmPmDeferQueue_StaCleanup(staIdx);
  if (sta->staType == 4) ApVstaMgmt_DelTdlsVsta(staIdx);
  // The test looks at the station's own virtual-station state, not at the role or type that led to
  // it, so a station that never became virtual is not removed as one.
  if (staIdx >= AP_VSTA_FIRST && staIdx <= AP_VSTA_LAST && (slmCommonGetStaPrivInfo(staIdx)->vstaState & 1u << 16))
    ApVstaMgmt_AddDelVsta(staIdx, 0);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "\n Common_DelSta: isP2pStaFlag:%d", sta->p2pFlag);
  if (sta->muMimo && sta->staType == 1) {
    Common_UpdateDpuRxMgmtRoutingBitmap(bssIdx, 2, 8192, 0);
    sta->muMimo = 0;
    CommonUtility_ClearVhtGroupRegs();
  }
  // The mask bit is tested too, so NoA comes back only when a client that was counted leaves. From
  // 0x6, deleting station 1 leaves 0x4 and changes nothing more; deleting station 2 empties the
  // mask and NoA is reapplied.
  if (go_client(*bss) && !sta->p2pFlag && bssRec.legacyClientMask & 1ull << staIdx) {
    bssRec.legacyClientMask &= ~(1ull << staIdx);
    if (!bssRec.legacyClientMask) {
      P2P_ReapplyNoA(bssIdx);
      WLAN_LOG(WLAN_MODULE_SLM, 2, "\n Legacy Station removed. slmCoex to update status");
      slmCoexUpdateNoaStatus(bssIdx, 1);
    }
  }
  slmCoexConnTerminated(bssIdx);
  mcc_DelSta(staIdx);
  if (sta->staType == 4) slmCoexMsgWlanEventExtended(bssIdx, 25, staIdx);
  // The station's interface lives in its HAL entry, which the HAL clears after this; the
  // link timers (peer link monitor, keep-alive) are the BSS's and stop with the BSS.
  if (wlanAntennaCtrl_IsAdaptiveControlSupported(bssIdx)) wlanAntennaCtrl_DisableAdaptiveControl(bssIdx, staIdx);
}

// --- Small BSS and station operations ---------------------------------------------------
void Common_TdlsConnComplete(uint8_t staIdx) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, " Sending SLM_COEX_WLAN_EVENT_TDLS_CONNECTION_COMPLETE event ");
  const tHalStaEntry* sta = staIdx < SLM_NUM_STA ? halGetStaTableGetStaInfo(staIdx) : nullptr;
  if (sta && (sta->flags & 1)) slmCoexMsgWlanEventExtended(sta->bssIdx, 24, staIdx);
}

void Common_UpdateBeacon(uint8_t bssIdx) {
  tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss) return;
  const bool go = bss->halBssPersona == 3;
  if (go) P2P_UpdateBeaconNoA(bss);
  // The host's fresh template carries neither the TIM nor the sequence number the
  // firmware keeps: the TIM is written whole once (its changed bit forced), and the
  // number is not moved on, so the next beacon still carries it.
  ApTimRecord& tim = gApCtx.bss[bssIdx].tim;
  tim.flags |= AP_TIM_CHANGED;
  ApBeacon_UpdateTim(bssIdx);
  tim.flags &= ~AP_TIM_CHANGED;
  if (go) slmCoexGoBeaconUpdate(bssIdx);
}

uint32_t Common_IsApRoleBssActive(uint8_t* bssIdx) {
  // The lowest index wins when both BSSs qualify. With none found, the output is 2, which is not a
  // valid BSS index, so callers go by the return value.
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* e = halBssTableGetBssInfo(b);
    if (e && hal_table::bss_valid(halGetMacContext(), b) && ap_role(e->systemRole)) {
      *bssIdx = b;
      return 1;
    }
  }
  *bssIdx = 2;
  return 0;
}

uint8_t Common_GetStaQueueByte(uint32_t staIdx) {
  if (staIdx > 41) return 0;
  // Each register holds four stations, one byte each, in two separate banks. Station 5 is byte 1
  // of 0xfb080218, and station 11 is byte 3 of 0xfb080244. The second bank starts at 8, a multiple
  // of 4, so staIdx % 4 picks the byte in both.
  const uint32_t address = staIdx < 8 ? 0xfb080214 + 4 * (staIdx / 4) : 0xfb080244 + 4 * ((staIdx - 8) / 4);
  return static_cast<uint8_t>(WLAN_Util_RegRead(address) >> (8 * (staIdx % 4)));
}

tHalBssEntry* slmCommonGetStaBssCtx(uint32_t staIdx) {
  // Both the station and its BSS must be marked valid, and the stored index is range-checked
  // before it is used, so a null result covers every one of these failures.
  if (staIdx >= SLM_NUM_STA || !hal_table::sta_valid(halGetMacContext(), staIdx)) return nullptr;
  const uint8_t b = hal_table::g_sta[staIdx].bssIdx;
  if (b >= SLM_NUM_BSS || !hal_table::bss_valid(halGetMacContext(), b)) return nullptr;
  return halBssTableGetBssInfo(b);
}

void Common_ClearPsRxStats(void) { std::memset(slmCommonPsRxStats, 0, sizeof slmCommonPsRxStats); }

void Common_IbssStaInitTsf(slmCommonStaPrivInfo* sta, const tHalBssEntry* bss) {
  sta->ibssMissed = 0;
  sta->ibssWord = 0;
  // Starting from the BSS's present TSF makes a new peer count as just heard.
  sta->ibssLastSeen = PwrSave_GetBssTsf(bss);
}

// --- Diagnostic history rings -----------------------------------------------------------
slmCommonHistRing<256, uint32_t> slmCommonLogApEventHistory;
slmCommonHistRing<256, uint32_t> slmCommonLogPmQueueHistory;
slmCommonHistRing<256, uint32_t> slmCommonLogPsEventHistory;
slmCommonHistRing<128, uint16_t> slmCommonLogPsMsgHistory;
slmCommonHistRing<64, uint16_t> slmCommonLogUtilHistory;

void slmCommonLogApEvent(uint8_t event, uint32_t a1, uint32_t a2) {
  ring_put_kernel_locked(slmCommonLogApEventHistory, event, a1, a2);
}
void slmCommonLogPmQueue(uint8_t event, uint32_t a1, uint32_t a2) {
  ring_put_kernel_locked(slmCommonLogPmQueueHistory, event, a1, a2);
}
void slmCommonLogPsEvent(uint8_t event, uint32_t a1, uint32_t a2) {
  ring_put_kernel_locked(slmCommonLogPsEventHistory, event, a1, a2);
}
// This ring and the one below are written under the WLAN interrupt lock, while the three above use
// the kernel interrupt lock.
void slmCommonLogPsMsg(uint8_t event, uint32_t a1, uint32_t a2) {
  ring_put_wlan_locked(slmCommonLogPsMsgHistory, event, a1, a2);
}
void slmCommonLogUtil(uint8_t event, uint32_t a1, uint32_t a2) {
  ring_put_wlan_locked(slmCommonLogUtilHistory, event, a1, a2);
}
