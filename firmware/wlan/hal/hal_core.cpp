// The HAL context, the module table and its walker, and the life cycle: open,
// start, stop, close, the power-up and power-down sequences and the chip
// bring-up check.
#include "hal_core.h"

#include <cstring>

#include "cache_mmu.h"
#include "dal_chipinfo.h"
#include "dal_device.h"
#include "dalsys.h"
#include "err.h"
#include "hal_antenna_ctrl.h"
#include "hal_bmu.h"
#include "hal_rpe.h"
#include "hal_stats.h"
#include "hal_rate_table.h"
#include "hal_tpe.h"
#include "hal_cfg.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_debug.h"
#include "hal_feat_caps.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "slm_links.h"
#include "hal_llstats.h"
#include "hal_mem_map.h"
#include "hal_named_only.h"
#include "hal_msg.h"
#include "hal_slm_if.h"
#include "hal_start_msgs.h"
#include "hal_table.h"
#include "hw_wait.h"
#include "hal_nv.h"
#include "hal_phy.h"
#include "hal_ps.h"
#include "hal_callees.h"
#include "phy_named_only.h"
#include "pm.h"
#include "wlan_bal.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

using hal_bytes::ld32;

namespace {

constexpr const char* kLogSource = "halCore";
constexpr const char* kStageNames[4] = {"open", "start", "stop", "close"};
constexpr uint32_t kChipDeviceId = 0x0200006F;
constexpr uint32_t kKnownChipVersions[7] = {0x20000000, 0x20010000, 0x20020000, 0x20030000,
                                            0x20040000, 0x20050000, 0x20060000};

tHalMacContext g_hal_context;
uint8_t g_nv_save[HAL_NV_CACHE_BYTES];
DALSYSSyncHandle g_hal_sync;
DALSYSSyncObj g_hal_sync_obj;
DalDeviceHandle* g_chip_family_dev;
DalDeviceHandle* g_chip_version_dev;

struct ScratchRecord {
  uint32_t readBack, saved, debugCec;
} g_scratch_record;

bool known_chip(uint32_t v) {
  for (uint32_t k : kKnownChipVersions)
    if (k == v) return true;
  return false;
}

void rmw(tHalMacContext* pMac, uint32_t address, uint32_t clear, uint32_t set) {
  uint32_t v = 0;
  halReadRegister(pMac, address, &v);
  halWriteRegister(pMac, address, (v & ~clear) | set);
}

// The power clamp's power-good bit follows the clamp after the switch settles;
// the poll has no limit of its own beyond the chip's bounded wait.
void release_clamp_and_wait(tHalMacContext* pMac) {
  rmw(pMac, HAL_REG_CLAMP, 1, 0);
  HW_WAIT_OR_FATAL("halCore", "power switch: 0x%x never powered up", HAL_REG_CLAMP,
                   (WLAN_Util_RegRead(HAL_REG_CLAMP) & 0x80000000u) != 0, 5, HW_WAIT_BOUND_US);
}
void set_clamp_and_wait(tHalMacContext* pMac) {
  rmw(pMac, HAL_REG_CLAMP, 0, 1);
  HW_WAIT_OR_FATAL("halCore", "power switch: 0x%x never powered down", HAL_REG_CLAMP,
                   (WLAN_Util_RegRead(HAL_REG_CLAMP) & 0x80000000u) == 0, 5, HW_WAIT_BOUND_US);
}

uint32_t halNv_Open(tHalMacContext* pMac, void*) { return halNvOpen(pMac); }
uint32_t halNv_Close(tHalMacContext*, void*) { return 0; }
uint32_t halAhb_Start(tHalMacContext*, void*) { return 0; }
uint32_t halDataPath_Start(tHalMacContext* pMac, void*) {
  pMac->hal.dataPath = 25;
  return 0;
}

void stamp(uint32_t which) {
  halLifecycle.time[which] = halSysTimerGetTicks();
  ++halLifecycle.count[which];
}

void dal_chip_info(DalDeviceHandle** dev, uint32_t* out, DALResult (*query)(DalDeviceHandle*, uint32_t*)) {
  if (!*dev && DAL_DeviceAttachEx(nullptr, kChipDeviceId, 0x10000, dev) != DAL_SUCCESS) *dev = nullptr;
  uint32_t v = 0;
  if (*dev && query(*dev, &v) == DAL_SUCCESS)
    *out = v;
  else
    *out = 0;
}

}  // namespace

#define ROW(name, o, s, t, c) {{o, s, t, c}, name}
const tHalModuleEntry halModuleTable[27] = {
    ROW("HalDebug", halDebug_Open, halDebug_Start, nullptr, halDebug_Close),
    ROW("MemMap", halMemoryMap_Open, halMemoryMap_Start, nullptr, nullptr),
    ROW("FillChipInfo", nullptr, halSaveDeviceInfo, nullptr, nullptr),
    ROW("RegisterBackup", halRegBckup_Open, halRegBckup_Start, nullptr, nullptr),
    ROW("PMU", nullptr, halPmuStart, nullptr, nullptr),
    ROW("halNv", halNv_Open, nullptr, nullptr, halNv_Close),
    ROW("halAntCtrl", halAntennaCtrl_Open, halAntennaCtrl_Start, nullptr, nullptr),
    ROW("halPhy", halPhy_Open, halPhy_Start, halPhy_Stop, halPhy_Close),
    ROW("MCU", nullptr, halMcu_Start, nullptr, nullptr),
    ROW("MTU", nullptr, halMTU_Start, halMTU_Stop, nullptr),
    ROW("AHB", nullptr, halAhb_Start, nullptr, nullptr),
    ROW("BMU", nullptr, halBmu_Start, halBmu_Stop, nullptr),
    ROW("RateTable Init", nullptr, halRateTable_Start, nullptr, nullptr),
    ROW("TPE", nullptr, halTpe_Start, halTpe_Stop, nullptr),
    ROW("RPE", nullptr, halRpe_Start, halRpe_Stop, nullptr),
    ROW("ADU", nullptr, halAdu_Start, halAdu_Stop, nullptr),
    ROW("DPU", halDpu_Open, halDpu_Start, halDpu_Stop, halDpu_Close),
    ROW("RXP", halRxp_Open, halRxp_Start, halRxp_Stop, halRxp_Close),
    ROW("TXP", nullptr, halTxp_Start, nullptr, nullptr),
    ROW("Tables", halTable_Open, halTable_Start, halTable_Stop, halTable_Close),
    ROW("PowerSaveModule", nullptr, halPS_Init, halPS_Stop, nullptr),
    ROW("Rate-Adaptation", nullptr, halMacRaStart, halMacRaStop, nullptr),
    ROW("BMU Restoration", nullptr, halBmu_RefreshRestoreList, nullptr, nullptr),
    ROW("Mac Stats", halMacStats_Open, nullptr, nullptr, halMacStats_Close),
    ROW("HAL Data Path", nullptr, halDataPath_Start, nullptr, nullptr),
    ROW("Firmware/SLM", halFW_Open, halFW_Start, halFW_Stop, halFW_Close),
    ROW("ATH module", nullptr, ath_ModuleStart, ath_ModuleStop, nullptr),
};
#undef ROW

tHalMacOpenParms macOpenParms;
tHalLifecycleRecord halLifecycle;

tHalMacContext* halGetMacContext(void) { return &g_hal_context; }

uint32_t runModuleFunc(tHalMacContext* pMac, void* parameter, uint32_t stage) {
  if (stage >= 4) return 6;
  uint32_t status = 0;
  for (const tHalModuleEntry& row : halModuleTable) {
    tHalModuleFunc f = row.func[stage];
    if (!f) continue;
    status = f(pMac, parameter);
    if (status == 0) {
      HAL_LOG(pMac, 3, "%s %s  OK\n", row.name, kStageNames[stage]);
      continue;
    }
    // The HAL logger's fatal level: a failing module ends in the fatal error.
    HAL_LOG(pMac, HAL_LOG_FATAL, "%s %s failed (status 0x%x)\n", row.name, kStageNames[stage], status);
    if (stage == HAL_STAGE_OPEN || stage == HAL_STAGE_START) break;
  }
  return status;
}

uint32_t halNormalReadRegister(tHalMacContext* pMac, uint32_t address, uint32_t* value) {
  if (palReadRegister(address, value) != PAL_STATUS_SUCCESS) {
    HAL_LOG(pMac, 2, "Read Register failed");
    return 5;
  }
  return 0;
}
uint32_t halNormalWriteRegister(tHalMacContext* pMac, uint32_t address, uint32_t value) {
  if (palWriteRegister(address, value) != PAL_STATUS_SUCCESS) {
    HAL_LOG(pMac, 2, "Write Register failed");
    return 5;
  }
  return 0;
}
uint32_t halReadRegister(tHalMacContext* pMac, uint32_t address, uint32_t* value) {
  return pMac->hal.regAccess.read(pMac, address, value);
}
uint32_t halWriteRegister(tHalMacContext* pMac, uint32_t address, uint32_t value) {
  return pMac->hal.regAccess.write(pMac, address, value);
}
namespace {
// The units' regions are placed by the memory map, which the host's start lays out.
// Until then (or for a region a start did not lay out) a region's base reads 0, and
// an address made from it falls in the first megabyte, where the chip has no memory:
// such an access is refused, so a host message sent too early fails instead of
// stopping the firmware.
constexpr uint32_t kRegionNotLaidOutEnd = 0x100000;
bool region_not_laid_out(uint32_t address, const char* what) {
  if (address >= kRegionNotLaidOutEnd) return false;
  HAL_LOG(&g_hal_context, 2, "%s at 0x%x refused: region not laid out", what, address);
  return true;
}
}  // namespace

uint32_t halReadDeviceMemory(uint32_t address, void* buffer, uint32_t length) {
  if (region_not_laid_out(address, "device read")) return 5;
  return g_hal_context.hal.regAccess.readDevice(address, buffer, length) == 0 ? 0 : 5;
}
uint32_t halWriteDeviceMemory(uint32_t address, const void* buffer, uint32_t length) {
  if (region_not_laid_out(address, "device write")) return 5;
  return g_hal_context.hal.regAccess.writeDevice(address, buffer, length) == 0 ? 0 : 5;
}
uint32_t halFillDeviceMemory(uint32_t address, uint8_t value, uint32_t length) {
  if (region_not_laid_out(address, "device fill")) return 5;
  return palFillDeviceMemory(address, length, value) == PAL_STATUS_SUCCESS ? 0 : 5;
}
uint32_t halZeroDeviceMemory(uint32_t address, uint32_t length) { return halFillDeviceMemory(address, 0, length); }
uint32_t halWriteRegisterBlock(tHalMacContext*, uint32_t address, const uint32_t* words, uint32_t length) {
  for (uint32_t i = 0; i < length / 4; ++i)
    if (palWriteRegister(address + 4 * i, words[i]) != PAL_STATUS_SUCCESS) return 5;
  return 0;
}
uint32_t halReadRegisterBlock(tHalMacContext*, uint32_t address, uint32_t* words, uint32_t length) {
  for (uint32_t i = 0; i < length / 4; ++i)
    if (palReadRegister(address + 4 * i, &words[i]) != PAL_STATUS_SUCCESS) return 5;
  return 0;
}

uint32_t halSaveDeviceInfo(tHalMacContext* pMac, void*) {
  uint32_t v = 0;
  halReadRegister(pMac, HAL_REG_CHIP_VERSION, &v);
  pMac->hal.chipRevision = v;
  HAL_LOG(pMac, 1, "KVT Version 0x%x", v);
  return 0;
}

uint8_t halGetGlobalSystemRole(tHalMacContext* pMac) { return pMac->hal.systemRole; }

bool halIsStarted(const tHalMacContext* pMac) { return (pMac->hal.flags & 1) != 0; }

uint32_t halSetPowerSaveMode(tHalMacContext* pMac, uint32_t mode) {
  if (mode == 0)
    HAL_LOG(pMac, 3, "Updated the Rxp Chains for Static SM PS Mode \n");
  else if (mode == 1)
    HAL_LOG(pMac, 3, "Updated the Rxp Chains for Dynamic SM PS Mode \n");
  else
    HAL_LOG(pMac, 3, "Updated the Rxp Chains for Normal SM PS Mode \n");
  return 0;
}

int halOpen(void) {
  tHalMacContext* pMac = &g_hal_context;
  stamp(0);
  // Only the NV image and the PHY's calibration state survive an open.
  std::memcpy(g_nv_save, pMac->hphy.nvCache, HAL_NV_CACHE_BYTES);
  std::memset(static_cast<void*>(pMac), 0, sizeof *pMac);
  std::memcpy(pMac->hphy.nvCache, g_nv_save, HAL_NV_CACHE_BYTES);
  macOpenParms = {HAL_NUM_STA, HAL_NUM_BSSID};
  HAL_LOG(pMac, 2, "macOpenParms.maxBssId 0x%x,macOpenParms.maxStation 0x%x", macOpenParms.maxBssId,
          macOpenParms.maxStation);
  pMac->hal.regAccess.write = halNormalWriteRegister;
  pMac->hal.regAccess.read = halNormalReadRegister;
  pMac->hal.regAccess.writeDevice = palWriteDeviceMemory;
  pMac->hal.regAccess.readDevice = palReadDeviceMemory;
  if (!g_hal_sync && DALSYS_SyncCreate(16, &g_hal_sync, &g_hal_sync_obj) != DAL_SUCCESS)
    ERR_FATAL_FILE("halCore", "halOpen: sync object creation failed", 0, 0, 0);
  if (pMac->hal.chipFamily == 0) {
    dal_chip_info(&g_chip_family_dev, &pMac->hal.chipFamily, DalChipInfo_GetChipFamily);
    dal_chip_info(&g_chip_version_dev, &pMac->hal.chipVersion, DalChipInfo_GetChipVersion);
  }
  pMac->hal.powerControlIf = 1;
  WLAN_Util_RegClearBits(HAL_REG_PMU_CTRL, 1u << 5);
  phyCal_PulseResetReg();
  if (pMac->hal.chipFamily == 32 && pMac->hal.chipVersion < 0x20002) {
    pMac->hal.powerControlIf = 0;
    release_clamp_and_wait(pMac);
  }
  if (wlan_hal_cfg_open(pMac) != 0) {
    HAL_LOG(pMac, 2, "wlan_hal_cfg_open FAILED");
    return 5;
  }
  pMac->hal.systemRole = 3;
  pMac->hal.homeChannel = 0;
  pMac->hal.band = 0;
  pMac->hal.cbState = 0;
  pMac->hal.openWords[0] = 1;
  pMac->hal.openWords[1] = 2;
  rmw(pMac, HAL_REG_PMU_CTRL, 0, 1u << 22);
  if (runModuleFunc(pMac, &macOpenParms, HAL_STAGE_OPEN) != 0) {
    HAL_LOG(pMac, 2, "Atleast one HAL sub-module Open FAILED");
    return 5;
  }
  WLANBAL_HalCbacks cb = {pMac, WLANHAL_BalRxMsgCback, pMac, WLANHAL_BalTxErrCback};
  if (WLANBAL_RegisterHalCbacks(&cb) != 0) {
    HAL_LOG(pMac, 2, "WLANBAL_RegisterHalCbacks FAILED");
    runModuleFunc(pMac, nullptr, HAL_STAGE_CLOSE);
    return 5;
  }
  halIntrInit(1);
  halFW_SetFwReadyState(pMac, 0);
  return 0;
}

int halClose(void) {
  tHalMacContext* pMac = &g_hal_context;
  stamp(1);
  if (runModuleFunc(pMac, nullptr, HAL_STAGE_CLOSE) != 0) HAL_LOG(pMac, 2, "Atleast one HAL sub-module close FAILED");
  if (g_hal_sync) {
    DALSYS_DestroyObject(g_hal_sync);
    g_hal_sync = nullptr;
  }
  halIntrInit(0);
  return 0;
}

namespace {

void pwr_up_registers(tHalMacContext* pMac) {
  if (pMac->hal.powerControlIf == 1)
    release_clamp_and_wait(pMac);
  else
    rmw(pMac, HAL_REG_CLAMP_OLD, 1, 0);
  rmw(pMac, HAL_REG_CORE_CTRL, 0, 1);
  rmw(pMac, HAL_REG_CORE_CTRL, 0, 2);
  palSleepUsNoYield(3);
  rmw(pMac, HAL_REG_PWR_B080, 0, 1);
  rmw(pMac, HAL_REG_PWR_B078, 0, 1);
}

// The power-down register sequence; `logged` adds the log lines of the HAL's own road.
void pwr_down_registers(tHalMacContext* pMac, bool logged) {
  halPhy_ChainPowerCtrlWrite(pMac, 1);
  phySetChainPowerRegs(pMac);
  WLAN_Util_BusyWait(5);
  rmw(pMac, HAL_REG_MAC_CTRL, 1u << 9, 0);
  rmw(pMac, HAL_REG_MAC_CTRL, 0, 1u << 14);
  halWriteRegister(pMac, HAL_REG_MAC_B008, 0);
  WLAN_Util_BusyWait(5);
  rmw(pMac, HAL_REG_PWR_B078, 1, 0);
  rmw(pMac, HAL_REG_PWR_B080, 1, 0);
  rmw(pMac, HAL_REG_CORE_CTRL, 2, 0);
  rmw(pMac, HAL_REG_CORE_CTRL, 1, 0);
  cache_icache_prefetch_region(0, 0x1000);
  WLAN_Util_BusyWait(2);
  halLifecycle.pwrDownProgress[0] = 1;
  if (logged) HAL_LOG(pMac, 2, "checking for A2XB idle");
  halCcu_WaitA2xbIdle(pMac);
  halLifecycle.pwrDownProgress[1] = 1;
  if (pMac->hal.powerControlIf == 1) {
    set_clamp_and_wait(pMac);
  } else {
    uint32_t saved = 0;
    halReadRegister(pMac, HAL_REG_PMU_CBC, &saved);
    halWriteRegister(pMac, HAL_REG_PMU_CBC, 0);
    halWriteRegister(pMac, HAL_REG_PMU_CBC - 4, 0x1FFFFF);
    halWriteRegister(pMac, HAL_REG_PMU_CBC, saved);
    rmw(pMac, HAL_REG_CLAMP_OLD, 0, 1);
  }
  WLAN_Util_BusyWait(2);
  halLifecycle.pwrDownProgress[2] = 1;
  halCcu_WaitA2xbIdle(pMac);
  halLifecycle.pwrDownDone = 1;
}

void progress_code(uint32_t code) { WLAN_Util_RegUpdateBits(HAL_REG_PROGRESS, code << 1, 0x1FEu); }

}  // namespace

uint32_t halWlanPwrUpSequence(tHalMacContext* pMac) {
  pm_vote_power_mode(0x10000D33, 0xFFFF);
  pwr_up_registers(pMac);
  // Clamping the core at the last power-down reset the DXE's control register, and the
  // module init's set-up runs once at boot: enable the engine again for the firmware's
  // copies, as the power-save wake-ups do after their own power-up.
  WLAN_Util_RegSetBits(HAL_REG_DXE_CTRL, HAL_DXE_CTRL_ENABLE);
  return 0;
}

void halWlanPwrUpNoLog(void) { pwr_up_registers(&g_hal_context); }
tHalPwrUpRoutine halGetPwrUpRoutine(void) { return halWlanPwrUpNoLog; }

void halWlanPwrDownNoLog(void) {
  std::memset(halLifecycle.pwrDownProgress, 0, sizeof halLifecycle.pwrDownProgress);
  halLifecycle.pwrDownDone = 0;
  progress_code(0xE5);
  pwr_down_registers(&g_hal_context, false);
  progress_code(0xE6);
}

void halWlanPwrDown(tHalMacContext* pMac) {
  HAL_LOG(pMac, 2, "halWlanPwrDown");
  pwr_down_registers(pMac, true);
  gHalLlRadio.lastPowerDown = halSysTimerGetTicks();
  gHalLlRadio.poweredUp = 0;
  gHalLlRadio.poweredDown = 1;
  gHalLlRadio.poweredOnMs += halMsg_TsfDiffToMs(gHalLlRadio.lastPowerUp, gHalLlRadio.lastPowerDown);
  WLAN_LOG(WLAN_MODULE_HAL, 4, "halWlanPwrDown: ChipPowerDownTime %u",
           static_cast<uint32_t>(gHalLlRadio.lastPowerDown));
  WLAN_LOG(WLAN_MODULE_HAL, 4, "halWlanPwrDown on time now is %u", gHalLlRadio.poweredOnMs);
  pm_vote_power_mode(0x10000001, 0xFFFF);
}

uint32_t halStart(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  HAL_LOG(pMac, 2, "CONVG: !!!!!!! WLAN_HAL_START_REQ rcvd !!!!!");
  halLlStats_Init(pMac);
  stamp(2);
  halLifecycle.dxeAtStart = WLAN_Util_RegRead(HAL_REG_DXE_CTRL);
  do {
    if (len < 16) {
      HAL_LOG(pMac, 2, "Insufficient message length");
      status = 5;
      break;
    }
    // A start while the chip runs (no stop between) would start every module
    // again, and a module that cannot start twice ends in the fatal error: the
    // host's repeated request is refused instead.
    if (gHalLlRadio.poweredUp) {
      HAL_LOG(pMac, 2, "WLAN_HAL_START_REQ while started");
      status = 5;
      break;
    }
    pMac->hphy.clpcMode = (WLAN_Util_RegRead(HAL_REG_PMU_SPARE) >> 24 & 1) ? 3 : 2;
    HAL_LOG(pMac, 2, "CLPC mode on HAL start %d", pMac->hphy.clpcMode);
    halAdu_ResetUmaIdx(pMac);
    uint32_t listLen = ld32(m + 12);
    if (len - 16 != listLen) {
      HAL_LOG(pMac, 2, "Incorrect total message length");
      status = 5;
      break;
    }
    if (listLen != 0) {
      status = wlan_hal_cfg_update(pMac, listLen, m + 16);
      if (status != 0) {
        HAL_LOG(pMac, 2, "Atleast one CFG update failed");
        break;
      }
    }
    pMac->hal.flags |= 1;
    pMac->gDriverType = ld32(m + 8);
    if (halWlanPwrUpSequence(pMac) != 0) {
      HAL_LOG(pMac, HAL_LOG_FATAL, "WLAN power-up sequeunce FAILED");
      status = 5;
      break;
    }
    if (halAgc_InitRegMap() != 0) {
      WLAN_LOG(WLAN_MODULE_HAL, 2, "\n Unknown chip_version\r\n");
      status = 5;
      break;
    }
    phyCal_SetResetReg();
    pMac->hphy.regGlobal = 0x7FFFFFFF;
    // The PHY's own record of the current channel outlives the open that cleared the
    // context's copy: the radio goes back to the channel of the last set-channel.
    phySetChannel(&pMac->hphy, halPhyState.curChannel, halPhyState.curCbState);
    phyCal_PulseResetReg();
    pMac->hal.vstaSupport = halCfg_Value(pMac, WNI_CFG_NUM_STA) == 32;
    HAL_LOG(pMac, 1, "Number of Sta: %d VSTA Support: %d", halCfg_Value(pMac, WNI_CFG_NUM_STA), pMac->hal.vstaSupport);
    if (!pMac->hal.vstaSupport) {
      uint32_t v = halPhy_GetChipVersion(pMac);
      uint32_t stations = v == 0x20000000 ? 9 : known_chip(v) ? 12 : HAL_NUM_STA;
      halMemMap_SetStations(pMac, stations);
      pMac->hal.staTableSize = static_cast<uint16_t>(stations);
    }
    HAL_LOG(pMac, 1, "pMac->hal.memMap.maxDpuEntries 0x%X", halMemMap_Get(pMac, MEMMAP_MAX_DPU));
    status = runModuleFunc(pMac, static_cast<uint8_t*>(msg) + 8, HAL_STAGE_START);
    std::memset(pMac->hal.trailing, 0, sizeof pMac->hal.trailing);
    gHalLlRadio.lastPowerUp = halSysTimerGetTicks();
    WLAN_LOG(WLAN_MODULE_HAL, 2, "halWlanPwrUp: ChipPowerUpTime %u", static_cast<uint32_t>(gHalLlRadio.lastPowerUp));
    gHalLlRadio.poweredUp = 1;
    gHalLlRadio.poweredDown = 0;
    NextChannelStartcalc(1, 0);
    if (status == 0) {
      palFreeCommandBuff(msg);
      return 0;
    }
    HAL_LOG(pMac, 2, "Atleast one HAL sub-module start FAILED");
  } while (false);
  halMsg_SendStartRsp(pMac, status);
  palFreeCommandBuff(msg);
  return status;
}

uint32_t halStop(tHalMacContext* pMac, void* msg, uint32_t) {
  HAL_LOG(pMac, 2, "WLAN_HAL_STOP_REQ rcvd");
  halSyncEnter();
  halFreeFeatureCapabilities();
  uint32_t intr = halIntChipDisable(pMac);
  stamp(3);
  WLAN_Util_RegSetBits(HAL_REG_DXE_CTRL, 1u << 1);
  HW_WAIT_OR_FATAL("halCore", "halStop: DXE 0x%x never stopped", HAL_REG_DXE_CTRL,
                   (WLAN_Util_RegRead(HAL_REG_DXE_CTRL) & (1u << 14)) != 0, 2, HW_WAIT_BOUND_US);
  halCcu_ClearWlanIntr(pMac);
  halLifecycle.dxeAtStop = WLAN_Util_RegRead(HAL_REG_DXE_CTRL);
  if (intr != 0) HAL_LOG(pMac, 2, "halIntChipDisable fail %d", intr);
  uint32_t status = runModuleFunc(pMac, nullptr, HAL_STAGE_STOP);
  if (status != 0) HAL_LOG(pMac, 2, "Atleast one HAL sub-module stop failed");
  palFreeCommandBuff(msg);
  return status;
}

uint16_t halChipPowerOnCheck(void) {
  tHalMacContext* pMac = &g_hal_context;
  WLAN_Util_RegClearBits(HAL_REG_PMU_CTRL, 1u << 5);
  WLAN_Util_RegClearBits(HAL_REG_CLAMP, 1);
  HW_WAIT_OR_FATAL("halCore", "power switch: 0x%x never powered up", HAL_REG_CLAMP,
                   (WLAN_Util_RegRead(HAL_REG_CLAMP) & 0x80000000u) != 0, 5, HW_WAIT_BOUND_US);
  if (halAgc_InitRegMap() != 0) WLAN_LOG(WLAN_MODULE_HAL, 2, "\n Unknown chip_version\r\n");
  phyCal_SetResetReg();
  // Channel 1's PHY register set: the PHY's channel set, at 20 MHz.
  phySetChannel(&pMac->hphy, 1, 0);
  WLAN_Util_BusyWait(20);
  uint32_t version = halPhy_GetChipVersion(pMac);
  if (!known_chip(version)) {
    WLAN_LOG(WLAN_MODULE_HAL, 2, "\n Unknown chip_version 0x%x", version);
    return 1;
  }
  phyApplyChipProgram(&pMac->hphy, pMac->hphy.curChannel, phyBandwidthOf(pMac->hphy.curCbState),
                      phyGetExtPaForBand(phyCal_GetBand()) ? 0 : 1);
  uint32_t saved = WLAN_Util_RegRead(HAL_REG_SCRATCH);
  WLAN_Util_RegWrite(HAL_REG_SCRATCH, 0x55);
  uint32_t back = WLAN_Util_RegRead(HAL_REG_SCRATCH);
  if (back != 0x55) {
    g_scratch_record = {back, saved, WLAN_Util_RegRead(HAL_REG_DEBUG_CEC)};
    WLAN_LOG(WLAN_MODULE_HAL, 1, "Register write check failed: read 0x%x saved 0x%x debug 0x%x", back, saved,
             g_scratch_record.debugCec);
    ERR_FATAL_FILE("halCore", "halChipPowerOnCheck: register write check failed 0x%x 0x%x", back, saved, 0);
  }
  WLAN_Util_RegWrite(HAL_REG_SCRATCH, saved);
  phyCal_PulseResetReg();
  phyCal_SetResetReg();
  WLAN_Util_RegRead(HAL_REG_MAC_CTRL);
  WLAN_Util_RegWrite(HAL_REG_MAC_B008, 0);
  WLAN_Util_BusyWait(5);
  WLAN_Util_RegSetBits(HAL_REG_PMU_CTRL, 1u << 5);
  WLAN_Util_RegRead(HAL_REG_PMU_CTRL);
  WLAN_Util_RegSetBits(HAL_REG_CLAMP, 1);
  HW_WAIT_OR_FATAL("halCore", "power switch: 0x%x never powered down", HAL_REG_CLAMP,
                   (WLAN_Util_RegRead(HAL_REG_CLAMP) & 0x80000000u) == 0, 5, HW_WAIT_BOUND_US);
  return 0;
}
