// The rate-adaptation core's control: the RA control job, the periodic timer and the
// set of adapted stations. The set holds all 41 station indices, so virtual stations
// (8 and up) keep the timer running and a lone station 9 is adapted.
#include "hal_ra_core.h"

#include <cstring>

#include "corex_timer.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_adapt.h"
#include "hal_ra_ctx.h"
#include "hal_named_only.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_tpe.h"
#include "hal_table.h"
#include "phy_cal.h"
#include "phy_rf_config.h"
#include "slm_main.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

tRaCoreState gRaCore;
tRaSharedTables gRaShared;

namespace {

constexpr const char* kLogSource = "raCore";
constexpr uint32_t kTempCompEvery = 6;
CorexTimer g_raTimer;

constexpr uint8_t kJobDelStaInd = 37;

// Posts the update job (control type 0) while the timer runs.
void post_tick() {
  if (gRaCore.running != 1) return;
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = HAL_SLM_JOB_RA_CTRL;
  hal_bytes::st16(job + 4, RWLANFW_RA_CTRL_MSG);
  hal_bytes::st16(job + 4 + 10, HAL_RA_CTRL_TICK);
  if (slmJobPost(job, 1) != 0) WLAN_LOG(WLAN_MODULE_SLM, 2, "RA tick post failed");
}

void timer_expired(void*) { post_tick(); }

void tick() {
  if (ra_WlanShutdownFlag()) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Abort RA WLAN_SS dwn");
    return;
  }
  if (gRaCore.ticks % kTempCompEvery == 0) {
    // The PHY's dispatcher when either variant's temperature compensation is on.
    if (phyRfConfig.tempCmpTFuseEnable == 1 || phyRfConfig.tempCmpTFuseEnableCLPC == 1)
      phyTempCompDispatch(0);
    else
      SCPCTempCompensation();
  }
  ++gRaCore.ticks;
  tHalMacContext* pMac = halGetMacContext();
  for (uint32_t sta = 0; sta < RA_NUM_STA; ++sta)
    if (ra_IsStaActive(pMac, sta)) ra_AdaptSta(pMac, sta);
  ra_StartPeriodicTimer();
}

uint32_t timer_control(const uint8_t* data) {
  const uint16_t command = hal_bytes::ld16(data), value = hal_bytes::ld16(data + 2);
  ra_StopPeriodicTimer();
  if (command == HAL_RA_TIMER_STOP) {
    gRaCore.running = 0;
    return 0;
  }
  if (command == HAL_RA_TIMER_PERIOD) halGetMacContext()->hal.raGlobal.raPeriod = value;
  gRaCore.running = 1;
  ra_StartPeriodicTimer();
  return 0;
}

uint32_t per_tracking(const uint8_t* data) {
  tRaTxPerTracking& t = gRaCore.perTracking;
  if (data[4] != 1) {
    std::memset(&t, 0, sizeof t);
    return 0;
  }
  t.context = hal_bytes::ld32(data);
  t.enable = 1;
  t.intervalUs = data[5] * 1000000u;
  t.perThreshold = data[6] * 10u;
  t.minTx = hal_bytes::ld32(data + 8);
  return 0;
}

}  // namespace

void ra_StartPeriodicTimer(void) {
  if (gRaCore.running != 1) return;
  CorexTimer_Start(&g_raTimer, halGetMacContext()->hal.raGlobal.raPeriod, 0, 0, 0, timer_expired, nullptr);
}

void ra_StopPeriodicTimer(void) {
  if (gRaCore.running == 1) CorexTimer_Stop(&g_raTimer);
}

uint32_t ra_StaAdded(uint32_t staIdx) {
  if (staIdx >= RA_NUM_STA) return RA_STATUS_BAD_PARAM;
  gRaCore.activeSet |= uint64_t{1} << staIdx;
  const tHalRaInfo* ra = halMacRaGetInfo(static_cast<uint8_t>(staIdx));
  if (ra && (ra->raFlags & HAL_RA_ACTIVE)) ra_InitSta(static_cast<uint8_t>(staIdx));
  if (gRaCore.running == 0) {
    gRaCore.running = 1;
    ra_StartPeriodicTimer();
  }
  return 0;
}

uint32_t ra_StaRemoved(uint32_t staIdx) {
  if (staIdx >= RA_NUM_STA) return RA_STATUS_BAD_PARAM;
  gRaCore.activeSet &= ~(uint64_t{1} << staIdx);
  gRaStaCtx[staIdx] = tRaStaCtx{};
  if (gRaCore.activeSet == 0) {
    ra_StopPeriodicTimer();
    gRaCore.running = 0;
  }
  return 0;
}

void ra_PostUpdateJob(void) { post_tick(); }

uint32_t ra_SendDelStaInd(uint32_t staIdx, uint32_t reason) {
  if (staIdx >= RA_NUM_STA) return RA_STATUS_BAD_PARAM;
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t sta = static_cast<uint8_t>(staIdx);
  uint8_t type = 0, bss = HAL_NUM_BSSID;
  halTable_GetStaType(pMac, sta, &type);
  halTable_GetBssIndexForSta(pMac, &bss, sta);
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = kJobDelStaInd;
  job[4] = type;
  job[5] = sta;
  job[6] = bss;
  job[7] = static_cast<uint8_t>(reason);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "FW2H delSta. staId: %d RC=%d\r\n", staIdx, reason);
  const uint32_t status = slmJobPost(job, 1);
  if (status != 0)
    WLAN_LOG(WLAN_MODULE_SLM, 2, "[SLM] RWLANFW_JOB_DEL_STA_IND: slmJobPost returned FAILURE with status:%d", status);
  return status;
}

uint32_t ra_HandleCtrlJob(void* params) {
  if (!params) return RA_STATUS_BAD_PARAM;
  const uint8_t* m = static_cast<const uint8_t*>(params);
  const uint8_t* data = m + 12;
  switch (hal_bytes::ld16(m + 10)) {
    case HAL_RA_CTRL_TICK: tick(); return 0;
    case HAL_RA_CTRL_TIMER: return timer_control(data);
    case HAL_RA_CTRL_PARAM: return ra_ParamUpdate(halGetMacContext(), hal_bytes::ld32(data), hal_bytes::ld32(data + 4));
    case HAL_RA_CTRL_FIXED: {
      const uint32_t sta = hal_bytes::ld32(data), slot = hal_bytes::ld32(data + 4);
      if (sta >= RA_NUM_STA || slot > 2) return RA_STATUS_BAD_PARAM;
      return ra_SetFixedRates(halGetMacContext(), sta, slot, hal_bytes::ld32(data + 8), hal_bytes::ld32(data + 12),
                              hal_bytes::ld32(data + 16));
    }
    case HAL_RA_CTRL_PER_TRACKING: return per_tracking(data);
    default: return 0;
  }
}

uint32_t ra_InitSharedTables(void*) {
  gRaShared.txPktCount = gRaTpeRateTxPktCount;
  gRaShared.staDescBase = WLAN_Util_RegRead(HAL_TPE_STA_DESC_BASE);
  gRaShared.vstaDescBase = 0;  // the virtual-station descriptors move with the stations
  std::memset(&gRaCore.perTracking, 0, sizeof gRaCore.perTracking);
  ra_BuildRateRanks();
  if (gHalRaLogSetting) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "RA Shared Table Addr/Size\n");
    WLAN_LOG(WLAN_MODULE_SLM, 1, "gRaTpeRateTxPktCount = 0x%x (sz=%d) (expected sz=%d)\n",
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gRaShared.txPktCount)),
             static_cast<int>(sizeof gRaTpeRateTxPktCount), 1144);
    WLAN_LOG(WLAN_MODULE_SLM, 1, "gRaTpeStaDescBaseAddress = 0x%x     (expected 0x%x)\n", gRaShared.staDescBase,
             WLAN_Util_RegRead(HAL_TPE_STA_DESC_BASE));
    WLAN_LOG(WLAN_MODULE_SLM, 1, "gRaTpeVStaDescBaseAddress = 0x%x\n", gRaShared.vstaDescBase);
  }
  return 0;
}

void ra_ResetCcaSnapshots(void) {
  for (uint32_t i = 0; i < RA_NUM_STA; ++i) {
    const tHalRaInfo* ra = halMacRaGetInfo(static_cast<uint8_t>(i));
    if (!ra || !(ra->raFlags & HAL_RA_ACTIVE) || (ra->raStaKind != 1 && ra->raStaKind != 2)) continue;
    gRaStaCtx[i].lastCcaRead = 0;
    gRaStaCtx[i].last8BitCounter = 0;
  }
}

void ra_ResetStaState(void) { ra_ResetCcaSnapshots(); }
