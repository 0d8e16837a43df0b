// Frames built in BDs, their hand-over to the transmitter, the BTQM station
// control and the control-2 votes: see slm_tx.h.
#include "slm_tx.h"

#include <cstring>

#include "cache_mmu.h"
#include "hal_bmu.h"
#include "hal_clock.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_named_only.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "hal_ra_sta.h"
#include "slm_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "slm_common_tx.cpp";
constexpr uint32_t kHdrOffset = 44;
constexpr uint32_t kNullBodyOffset = 70, kActionBodyOffset = 68;
constexpr uint32_t kRegSwitchGuard = 0xfb080cb8, kRegRxpCfg = 0xfb080964;
constexpr uint32_t kRegTpeCoex = 0xfb082020, kRegTpeCoex2 = 0xfb0821bc;

void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t alloc_bd(const char* function, uint32_t line) {
  const uint32_t bd = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC) & 0x7ff;
  halBmu_TraceCommand(function, line, 44, 0xdead, bd);
  return bd;
}

// Takes the current sequence number, advances the counter and publishes the
// sequence-control field; the field as stored in the header.
uint16_t next_seq_ctl() {
  const uint16_t seq = slmUtilMgmtSeq & 0xfff;
  slmUtilMgmtSeq = static_cast<uint16_t>((slmUtilMgmtSeq & 0xf000) | ((seq + 1) & 0xfff));
  const uint16_t ctl = static_cast<uint16_t>(seq << 4);
  if (slmGlobalCtx.fwStatusBlock) halWriteDeviceMemory(slmGlobalCtx.fwStatusBlock + FW_CFG_SLM_BYTES_354, &ctl, 2);
  return ctl;
}

tHalStaEntry* sta_entry(uint32_t staIdx) {
  return staIdx < SLM_NUM_STA ? halGetStaTableGetStaInfo(static_cast<uint8_t>(staIdx)) : nullptr;
}
bool sta_valid(uint32_t staIdx) { return staIdx < SLM_NUM_STA && hal_table::sta_valid(halGetMacContext(), staIdx); }

// One 10 us poll of a BTQM register, counted; the chip's bounded wait catches a
// model that never finishes.
template <typename Cond>
void poll_counted(Cond cond, uint32_t* counter, const char* what, uint32_t sta) {
  HW_WAIT_OR_FATAL(kLogSource, "%s: station %d never finished", sta,
                   (cond() ? true : (++*counter, false)), 10, HW_WAIT_BOUND_US);
  (void)what;
}

void btqm_sta_config_wait(uint32_t staIdx) {
  poll_counted([] { return !(WLAN_Util_RegRead(SLM_REG_STA_CONFIG) & 0x80000000u); },
               &slmCommonWaitStats.staConfigPolls, "staConfig", staIdx);
}
}  // namespace

slmCommonWaitStatsRec slmCommonWaitStats;
slmBtqmCtrl2StateRec slmBtqmCtrl2State;
uint16_t slmUtilMgmtSeq;

// --- BD access --------------------------------------------------------------------------
uint32_t Common_BdIdxToAddr(uint32_t index) {
  if (index == 0) return 0;
  const uint32_t n = WLAN_Util_RegRead(SLM_REG_BD_COUNT) & 0xffff;
  if (index < n) return WLAN_Util_RegRead(SLM_REG_BD_BASE) + index * SLM_BD_LEN;
  return WLAN_Util_PhysToVirt(WLAN_Util_RegRead(SLM_REG_PDU_BASE) + (index - n) * SLM_BD_LEN);
}

bool slmCommonReadBd(uint32_t bd, uint8_t* out) {
  const uint32_t address = Common_BdIdxToAddr(bd);
  if (!address) return false;
  cache_dcache_inval_region(address, SLM_BD_LEN);
  return halReadDeviceMemory(address, out, SLM_BD_LEN) == 0;
}
void slmCommonWriteBd(uint32_t bd, const uint8_t* in) {
  const uint32_t address = Common_BdIdxToAddr(bd);
  if (!address) return;
  halWriteDeviceMemory(address, in, SLM_BD_LEN);
  cache_dcache_flush_region(address, SLM_BD_LEN);
}

void slmCommonSwapWords(uint8_t* p, uint32_t length) {
  for (uint32_t i = 0; i + 4 <= ((length + 3) & ~3u); i += 4) {
    uint8_t t[4] = {p[i + 3], p[i + 2], p[i + 1], p[i]};
    std::memcpy(p + i, t, 4);
  }
}

void slmCommonPushBd(uint32_t bd, uint32_t queue, const char* function, uint32_t line) {
  if (!bd) return;
  halBmu_TraceCommand(function, line, 0, bd, queue);
  WLAN_Util_RegWrite(SLM_REG_BMU_CMD | queue << 8, bd);
}

void slmCommonReleaseBd(uint32_t bd, const char* function, uint32_t line) {
  if (!bd) return;
  halBmu_TraceCommand(function, line, 0, bd, 255);
  uint32_t waits = 0;
  HW_WAIT_OR_FATAL(kLogSource, "release FIFO stayed full at line %d", line,
                   ((WLAN_Util_RegRead(SLM_REG_BMU_FIFO_LEVEL) & 0x3f) < 16
                        ? true
                        : (++slmCommonWaitStats.fifoWaits, ++gHalBmuTrace.fifoWaitCount, ++waits,
                           WLAN_LOG(WLAN_MODULE_SLM, 1, "FifoWaitcount %d", waits), false)),
                   10, HW_WAIT_BOUND_US);
  WLAN_Util_RegWrite(SLM_REG_BMU_RELEASE, bd);
}

// --- NULL and QoS-NULL frames -----------------------------------------------------------
void Common_SendNullFrm(uint8_t bssIdx, uint8_t srcStaIdx, uint8_t dstStaIdx, uint32_t flags) {
  const uint32_t bd = alloc_bd(__func__, __LINE__);
  if (!bd) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "zero BdIdx in Common_SendNullFrm");
    return;
  }
  tHalStaEntry* dst = sta_entry(dstStaIdx);
  tHalStaEntry* src = sta_entry(srcStaIdx);
  tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  const bool tdls = dst && dst->staType == 4;
  tHalStaEntry* peer = tdls && bss ? sta_entry(bss->peerStaIdx) : nullptr;
  uint8_t b[SLM_BD_LEN];
  if (!dst || !src || !bss || (tdls && !peer) || !slmCommonReadBd(bd, b)) {
    // Indices that name no entry: the BD goes back rather than index past a table.
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Common_SendNullFrm: bad bss %d or sta %d/%d", bssIdx, srcStaIdx, dstStaIdx);
    slmCommonReleaseBd(bd, __func__, __LINE__);
    return;
  }
  const bool qos = flags & 1;
  const uint32_t hdrLen = qos ? 26 : 24, tid = flags >> 16 & 0xf;
  std::memset(b, 0, kHdrOffset);
  st32(b + 0, (flags >> 7 & 1) << 4);
  st32(b + 12, kNullBodyOffset << 7 | kHdrOffset << 16 | hdrLen << 24);
  st32(b + 16, (qos ? tid << 8 : 0) | hdrLen << 16);
  st32(b + 20, (flags >> 20 & 0xf) << 7 | (flags >> 12 & 3) << 12 | uint32_t{dstStaIdx} << 16);
  uint8_t* h = b + kHdrOffset;
  std::memset(h, 0, 28);
  h[0] = qos ? 0xc8 : 0x48;
  h[1] = tdls ? 0x00 : 0x02;
  std::memcpy(h + 4, dst->mac, 6);
  std::memcpy(h + 10, src->mac, 6);
  std::memcpy(h + 16, tdls ? peer->mac : src->mac, 6);
  if (qos) h[24] = static_cast<uint8_t>(tid | (flags >> 6 & 1) << 4);
  const uint16_t ctl = next_seq_ctl();
  WLAN_LOG(WLAN_MODULE_SLM, 3, "QoS NULL seq NO: %d ", ctl >> 4);
  h[22] = static_cast<uint8_t>(ctl);
  h[23] = static_cast<uint8_t>(ctl >> 8);
  slmCommonSwapWords(h, 28);
  slmCommonWriteBd(bd, b);
  if (slmCommonGetStaPrivInfo(dstStaIdx)->btqmServed) {
    CommonUtility_BtqmEnqueueFrm(static_cast<uint16_t>(bd));
  } else {
    slmCommonPushBd(bd, SLM_TX_WQ, __func__, __LINE__);
  }
}

void Common_PostSendNullFrameJob(uint8_t bssIdx, uint8_t srcStaIdx, uint8_t dstStaIdx, uint32_t flags) {
  void* buf = nullptr;
  if (palAllocateCommandBuff(&buf, SLM_JOB_LEN) != 0 || !buf) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, " Failed to allocated the SLM_JOB_COMMON_SEND_NULL_FRAME Job !!!! ");
    return;
  }
  uint8_t* job = static_cast<uint8_t*>(buf);
  std::memset(job, 0, SLM_JOB_LEN);
  job[0] = SLM_JOB_COMMON_SEND_NULL_FRAME;
  job[13] = dstStaIdx;
  job[14] = srcStaIdx;
  job[15] = bssIdx;
  st32(job + 16, flags);
  if (slmJobPost(job, 0) != 0)
    WLAN_LOG(WLAN_MODULE_SLM, 2, " Failed to post the SLM_JOB_COMMON_SEND_NULL_FRAME Job");
}

uint32_t slmCommonSendNullFrameHandler(void* params) {
  const uint8_t* p = static_cast<const uint8_t*>(params);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "entering slmCommonSendNullFrameHandler %d,%d", p[10], p[9]);
  Common_SendNullFrm(p[11], p[10], p[9], ld32(p + 12));
  return 0;
}

// --- Hand-over to the transmitter -------------------------------------------------------
void CommonUtility_BtqmEnqueueFrm(uint16_t bdIdx) {
  uint8_t b[SLM_BD_LEN];
  if (!slmCommonReadBd(bdIdx, b)) return;
  const uint32_t sta = ld32(b + 20) >> 16 & 0xff;
  PwrSaveUtility_EnterLock();
  if (sta < 16 || sta > 40) {
    slmCommonPushBd(bdIdx, SLM_TX_WQ, __func__, __LINE__);
  } else {
    slmCommonStaPrivInfo& v = *slmCommonGetStaPrivInfo(sta);
    if (v.vstaState & 1u << 16) {
      if (v.vstaMap && !(v.vstaFlags & 2)) {
        st32(b + 20, (ld32(b + 20) & ~(0xffu << 16)) | uint32_t{v.vstaMap[0]} << 16);
        uint16_t n;
        std::memcpy(&n, v.vstaMap + 2, 2);
        ++n;
        std::memcpy(v.vstaMap + 2, &n, 2);
        slmCommonWriteBd(bdIdx, b);
        slmCommonPushBd(bdIdx, SLM_TX_WQ, __func__, __LINE__);
      } else {
        ApSwQ_Enqueue(static_cast<uint8_t>(sta), static_cast<uint8_t>(ld32(b + 20) >> 7 & 0x1f), bdIdx);
      }
    } else {
      slmCommonReleaseBd(bdIdx, __func__, __LINE__);
    }
  }
  PwrSaveUtility_ExitLock();
}

// --- The proximity action frame ---------------------------------------------------------
void Common_SendPublicActionFrm(uint8_t bssIdx) {
  tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss) return;
  const auto& px = slmCommonGetBssPrivInfo(bssIdx)->proximity;
  const uint8_t own = bss->selfStaIdx;
  const uint32_t bd = alloc_bd(__func__, __LINE__);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "C_SendPAction sta %d", own);
  if (!bd) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "zero BdIdx in Common_SendPublicActionFrm");
    return;
  }
  tHalStaEntry* self = sta_entry(own);
  uint8_t b[SLM_BD_LEN];
  // The body must fit the BD (it starts at byte 68): at most 32 SSID bytes.
  if (px.ssidLen > 32 || !self || !slmCommonReadBd(bd, b)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Common_SendPublicActionFrm: ssidLen %d sta %d refused", px.ssidLen, own);
    slmCommonReleaseBd(bd, __func__, __LINE__);
    return;
  }
  const uint32_t bodyLen = px.ssidLen + 22u;
  std::memset(b, 0, kHdrOffset);
  st32(b + 12, kActionBodyOffset << 7 | kHdrOffset << 16 | 24u << 24);
  st32(b + 16, (24 + (bodyLen % 256)) << 16);
  st32(b + 20, 10u << 7 | 3u << 12 | uint32_t{own} << 16);
  uint8_t* h = b + kHdrOffset;
  std::memset(h, 0, 24);
  h[0] = 0xd0;
  h[1] = 0x02;
  std::memset(h + 4, 0xff, 6);
  std::memcpy(h + 10, self->mac, 6);
  std::memcpy(h + 16, self->mac, 6);
  uint8_t* body = h + 24;
  std::memset(body, 0, SLM_BD_LEN - kActionBodyOffset);
  const uint8_t head[5] = {127, 0x00, 0x10, 0x20, 0x32};
  std::memcpy(body, head, 5);
  uint8_t* e = body + 5;
  *e++ = 1;
  *e++ = px.ssidLen;
  *e++ = 0;
  std::memcpy(e, px.ssid, px.ssidLen);
  e += px.ssidLen;
  *e++ = 2;
  *e++ = 6;
  *e++ = 0;
  std::memcpy(e, px.addr, 6);
  e += 6;
  *e++ = 3;
  *e++ = 2;
  *e++ = 0;
  std::memcpy(e, &px.ch, 2);
  slmCommonSwapWords(body, bodyLen);
  const uint16_t ctl = next_seq_ctl();
  h[22] = static_cast<uint8_t>(ctl);
  h[23] = static_cast<uint8_t>(ctl >> 8);
  slmCommonSwapWords(h, 24);
  slmCommonWriteBd(bd, b);
  if (own >= 16) {
    // Only a hardware station's frames go to the transmit queue: the BD goes back.
    slmCommonReleaseBd(bd, __func__, __LINE__);
    return;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Sent Vtr Act frm");
  slmCommonPushBd(bd, SLM_TX_WQ, __func__, __LINE__);
}

// --- BTQM stations ----------------------------------------------------------------------
void Common_BtqmStaCmd(uint8_t staIdx, uint8_t command) {
  WLAN_Util_RegWrite(SLM_REG_QUEUE_CMD, uint32_t{command} << 8 | staIdx);
  poll_counted(
      [] {
        return !(WLAN_Util_RegRead(SLM_REG_QUEUE_CMD) & 0x80000000u) ||
               (WLAN_Util_RegRead(SLM_REG_BTQM_CMD_STATUS) & 1u << 24);
      },
      &slmCommonWaitStats.btqmCmdPolls, "btqmCmd", staIdx);
}

// A general-purpose slot's queues: the station command 1 (enable) or 0 (stop).
void Common_BtqmStaQueueCtrl(uint8_t staIdx, uint32_t enable) { Common_BtqmStaCmd(staIdx, enable ? 1 : 0); }
// The station command 3 cleans up the station's queues.
void Common_FlushBtqmQueues(uint8_t staIdx) { Common_BtqmStaCmd(staIdx, 3); }

void Common_EnDisBtqmSta(tHalBssEntry* bss, uint8_t staIdx, uint32_t enable, uint32_t skipOwn, uint8_t* stillDisabled,
                         uint32_t reasonMask) {
  if (!bss || !sta_valid(staIdx)) return;
  const tHalStaEntry& sta = *sta_entry(staIdx);
  if (bss->systemRole == 8 ? sta.staType != 4 : sta.bssIdx != bss->bssIdx) return;
  if (staIdx >= 16 && staIdx <= 40) return;
  if (skipOwn && staIdx == bss->selfStaIdx) return;
  slmCommonStaPrivInfo& rec = *slmCommonGetStaPrivInfo(staIdx);
  const uint32_t previous = rec.btqmDisableReasons;
  const uint32_t now = enable ? previous & ~reasonMask : previous | reasonMask;
  rec.btqmDisableReasons = now;
  const uint8_t persona = bss->halBssPersona;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "EnDisBTQM bss: %d sta: %d pers:%d src: %u en: %d curBM:%upreBM: %u", bss->bssIdx,
           staIdx, persona, reasonMask, enable, now, previous);
  if (previous && now) {
    if (stillDisabled) *stillDisabled = 1;
    return;
  }
  if (!previous && !now) return;
  const bool ap = persona == 1 || persona == 3;
  if (!now) {
    Common_BtqmStaCmd(staIdx, 1);
    if (ap) Common_BtqmStaCmd(staIdx, 4);
  } else {
    Common_BtqmStaCmd(staIdx, ap ? 5 : 6);
    if (stillDisabled) *stillDisabled = 1;
  }
}

void Common_EnDisBtqmForBss(uint8_t bssIdx, uint32_t enable, uint32_t skipOwn, uint16_t* disabledMask,
                            uint32_t reasonMask) {
  if (bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Invalid Bssidx\n");
    return;
  }
  tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
  if (!bss || !hal_table::bss_valid(halGetMacContext(), bssIdx)) return;
  PwrSaveUtility_EnterLock();
  // The virtual stations of the BSS are held (or released) by their scheduler.
  ApVstaMgmt_SetBssPause(bssIdx, enable, reasonMask);
  uint16_t mask = 0;
  for (uint8_t s = 0; s < SLM_NUM_STA; ++s) {
    uint8_t still = 0;
    Common_EnDisBtqmSta(bss, s, enable, skipOwn, &still, reasonMask);
    if (disabledMask && still && s < 16) mask = static_cast<uint16_t>(mask | 1u << s);
  }
  if (disabledMask) *disabledMask = mask;
  PwrSaveUtility_ExitLock();
}

void Common_PauseResumeBssTimers(uint8_t role, uint32_t enable, uint8_t persona, uint32_t reasonMask) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || bss->systemRole != role || bss->halBssPersona != persona) continue;
    Common_EnDisBtqmForBss(b, enable, 1, nullptr, reasonMask);
    if (persona != 2) continue;
    if (enable) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Resume the timer for that Bss:%d", b);
      PeerLinkMonResume(bss);
    } else {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "Pause the timer for that Bss:%d", b);
      PeerLinkMonPause(bss);
    }
  }
}

void Common_RestoreBtqmOnWakeUp(uint8_t bssIdx) {
  for (uint8_t s = 0; s < SLM_NUM_STA; ++s) {
    if (!sta_valid(s) || sta_entry(s)->bssIdx != bssIdx) continue;
    const uint32_t enable = slmCommonGetStaPrivInfo(s)->btqmDisableReasons == 0;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Restore Btqm on wake up, enable :%d, staIdx : %d", enable, s);
    Common_BtqmStaCmd(s, enable ? 1 : 6);
  }
}

// --- Station configuration and queue counts ---------------------------------------------
void Common_BtqmReconfigStaQueue(uint8_t staIdx, uint32_t setBits, uint32_t clearMask, uint16_t high, uint16_t low) {
  Common_BtqmStaCmd(staIdx, 0);
  WLAN_Util_RegClearBits(SLM_REG_BTQM_CTRL1, 3);
  WLAN_Util_BusyWait(10);
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG, staIdx);
  btqm_sta_config_wait(staIdx);
  const uint32_t c2 = WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA);
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG_DATA, (c2 & ~clearMask) | setBits);
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG_DATA + 4, uint32_t{high} << 16 | low);
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG, staIdx + 256u);
  btqm_sta_config_wait(staIdx);
  Common_BtqmStaCmd(staIdx, 1);
  WLAN_Util_RegSetBits(SLM_REG_BTQM_CTRL1, 3);
}

void Common_BtqmResetStaConfig(uint8_t staIdx) {
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG_DATA, 1);
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG_DATA + 4, 0);
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG_DATA + 8, 0);
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG, staIdx + 256u);
  btqm_sta_config_wait(staIdx);
}

void Common_BtqmReadStaConfig(uint8_t staIdx, uint32_t* c2, uint32_t* c3, uint32_t* c4) {
  *c2 = *c3 = *c4 = 0;
  WLAN_Util_RegWrite(SLM_REG_STA_CONFIG, staIdx);
  // A spin without a wait of its own; the chip's bounded wait ends a stuck engine.
  HW_WAIT_OR_FATAL(kLogSource, "station %d configuration read never finished", staIdx,
                   !(WLAN_Util_RegRead(SLM_REG_STA_CONFIG) & 0x80000000u), HW_WAIT_POLL_US, HW_WAIT_BOUND_US);
  *c2 = WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA);
  *c3 = WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA + 4);
  *c4 = WLAN_Util_RegRead(SLM_REG_STA_CONFIG_DATA + 8);
}

uint32_t Common_BtqmGetQueueFrameCount(uint8_t staIdx, uint8_t queue) {
  WLAN_Util_RegWrite(SLM_REG_Q_COUNT_ADDR, uint32_t{queue} << 8 | staIdx);
  WLAN_Util_RegWrite(SLM_REG_Q_COUNT_CTRL, 1);
  // The one wait with a limit of its own: 0 after 20000 polls.
  bool first = true;
  auto ready = [&]() {
    if (WLAN_Util_RegRead(SLM_REG_Q_COUNT_CTRL) & 0x80000000u) return true;
    if (!first) ++slmCommonWaitStats.queueCountPolls;
    first = false;
    return false;
  };
  if (!hw_wait_polls([](void* p) { return (*static_cast<decltype(ready)*>(p))(); }, &ready, 10,
                     SLM_QUEUE_COUNT_POLLS))
    return 0;
  return WLAN_Util_RegRead(SLM_REG_Q_COUNT) & 0x7ff;
}

uint16_t Common_BtqmGetStaFrameCount(uint8_t staIdx) {
  uint16_t sum = 0;
  for (uint8_t q = 0; q <= 10; ++q) {
    WLAN_Util_RegWrite(SLM_REG_Q_COUNT_ADDR, uint32_t{q} << 8 | staIdx);
    WLAN_Util_RegWrite(SLM_REG_Q_COUNT_CTRL, 1);
    poll_counted([] { return (WLAN_Util_RegRead(SLM_REG_Q_COUNT_CTRL) & 0x80000000u) != 0; },
                 &slmCommonWaitStats.queueCountPolls, "queueCount", staIdx);
    sum = static_cast<uint16_t>(sum + (WLAN_Util_RegRead(SLM_REG_Q_COUNT) & 0x7ff));
  }
  return sum;
}

uint32_t Common_BtqmIsStaBacklogAbove(uint8_t staIdx, uint32_t limit) {
  uint32_t total = Common_BtqmGetQueueFrameCount(staIdx, 8);
  if (total > limit) return 1;
  for (uint8_t q = 0; q <= 7; ++q) {
    total += Common_BtqmGetQueueFrameCount(staIdx, q);
    if (total > limit) return 1;
  }
  return 0;
}

// --- Control-2 votes --------------------------------------------------------------------
uint32_t Common_UpdateBtqmCtrl2Reg(uint32_t source, uint32_t enable) {
  if (source >= SLM_BTQM_SOURCES) return 0;
  slmBtqmCtrl2StateRec& s = slmBtqmCtrl2State;
  uint32_t result = 0;
  PwrSaveUtility_EnterLock();
  s.historyIndex[source] = (s.historyIndex[source] + 1) % 16;
  s.history[source][s.historyIndex[source]] = {halSysTimerGetTicks(), enable, 0};
  if (enable != 1) {
    s.sourceBits = static_cast<uint8_t>(s.sourceBits | 1u << source);
    if (s.state == 1) {
      s.lastDisable = halSysTimerGetTicks();
      s.lastDisableSource = static_cast<uint8_t>(source);
      result = Common_SetBtqmCtrl2Reg(0);
    }
  } else {
    s.sourceBits = static_cast<uint8_t>(s.sourceBits & ~(1u << source));
    if (s.state == 0 && s.sourceBits == 0) {
      const uint64_t now = halSysTimerGetTicks();
      s.lastEnable = now;
      s.lastEnableSource = static_cast<uint8_t>(source);
      const uint64_t duration = now - s.lastDisable;
      if (duration > s.longest.duration)
        s.longest = {duration, s.lastDisableSource, s.lastDisable, static_cast<uint8_t>(source), now};
      Common_SetBtqmCtrl2Reg(1);
      result = 1;
    }
  }
  PwrSaveUtility_ExitLock();
  WLAN_LOG(WLAN_MODULE_SLM, 4, "[SLM]: %s: Src(0x%x) Enable(%u) BtQMPerModule(0x%x) CurEnableState(%u) Cache(0x%x)\r\n",
           "Common_UpdateBtqmCtrl2Reg", source, enable, s.sourceBits, s.state, s.cached);
  return result;
}

uint32_t Common_SetBtqmCtrl2Reg(uint32_t enable) {
  const uint32_t v = WLAN_Util_RegRead(SLM_REG_BTQM_CTRL2);
  if (enable == 1) {
    WLAN_Util_RegWrite(SLM_REG_BTQM_CTRL2, v | slmBtqmCtrl2State.cached);
  } else {
    slmBtqmCtrl2State.cached = v & 0x7ff;
    WLAN_Util_RegWrite(SLM_REG_BTQM_CTRL2, v & ~0x7ffu);
  }
  slmBtqmCtrl2State.state = static_cast<uint8_t>(enable);
  return 1;
}

void Common_InitBtqmCtrl2State(void) {
  slmBtqmCtrl2StateRec& s = slmBtqmCtrl2State;
  const auto longest = s.longest;
  s = slmBtqmCtrl2StateRec{};
  s.longest = longest;
  s.state = 1;
  s.lastEnableSource = s.lastDisableSource = 5;
}

// --- Register helpers -------------------------------------------------------------------
void Common_SetSwitchGuardBit(uint32_t on) {
  if (on) {
    WLAN_Util_RegSetBits(kRegSwitchGuard, 1u << 31);
  } else {
    WLAN_Util_RegClearBits(kRegSwitchGuard, 1u << 31);
  }
}

void Common_SetRxpCfgBit21(uint32_t value) {
  if (value == 1) {
    WLAN_Util_RegClearBits(kRegRxpCfg, 1u << 21);
  } else {
    WLAN_Util_RegSetBits(kRegRxpCfg, 1u << 21);
  }
}

void Common_ProgramTpeCoexValue(void) {
  const uint32_t mode = slmCoexGetOpMode();
  const bool shared = slmCoexSessionsShareChannel() != 0;
  uint32_t value;
  if (mode == 1) {
    value = shared ? 500 : 1000;
  } else if (mode == 7) {
    value = shared ? 450 : 900;
  } else {
    value = halCfg_GetTpeCoexDefault();
  }
  tHalMacContext* pMac = halGetMacContext();
  halWriteRegister(pMac, kRegTpeCoex, value << 16 | value);
  halWriteRegister(pMac, kRegTpeCoex2, value);
}

void Common_CxmHostReady(void) { slm2Cxm_HostReady(1); }

uint8_t Common_GetStaRateByte(uint8_t staIdx) {
  return static_cast<uint8_t>(halMacRaGetStaRate(halGetMacContext(), staIdx));
}
