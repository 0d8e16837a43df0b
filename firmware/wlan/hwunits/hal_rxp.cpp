// The receive processor. Every frame passes its type/subtype filter, the global
// frame-disable words of the operating mode (the system's mode combined with each
// BSS's), the search table and the TSF extraction of up to three BSSs.
#include "hal_rxp.h"

#include <cstring>
#include <initializer_list>

#include "hal_bmu_poll.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_mtu.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hwunits_callees.h"
#include "slm_links.h"
#include "wlan_util_io.h"

// The WMI layer sits above the HAL: reached weakly, as every image links it.
__attribute__((weak)) uint32_t WLANWMI_IsInitialized(void);

const uint32_t halRxpDefaultFilters[48] = {
    0x32c0,   0xf2c0,   0x32c0,   0xf2c0,   0x3280,   0xe00,    0x1c0,    0x1c0,    0x8f200,  0x1c0,   0xf200,   0xf2c0,
    0xf200,   0x23600,  0x201c0,  0x1c0,    0x1c0,    0x1c0,    0x1c0,    0x1c0,    0x101200, 0x181200, 0x1c0,    0x200000,
    0x1032c0, 0x2012c0, 0x321ac0, 0x3032c0, 0x2002c0, 0x2002c0, 0x3033c0, 0x2033c0, 0x6d600,  0x201c0, 0x1c0,    0x1c0,
    0x22d200, 0x2201c0, 0x2001c0, 0x2001c0, 0x6d600,  0x2d3c0,  0xd3c0,   0xd3c0,   0x22d200, 0x2201c0, 0x20d3c0, 0x20d3c0};

namespace {

constexpr const char* kLogSource = "halRxp";

struct ModeWords {
  uint32_t mode, lo, hi, filter;
  const char* log;  // null: no line
  uint32_t level;
};
constexpr ModeWords kModes[] = {
    {eRXP_IDLE_MODE, 0xffffffff, 0xff7fffff, 0xd200, "RXP filter to IDLE mode \n", 4},
    {eRXP_SCAN_MODE, 0xffff, 0xc77ffedf, 0xf200, "RXP filter to SCAN mode \n", 4},
    {eRXP_PRE_ASSOC_MODE, 0x20ee, 0x047fc2d5, 0xd200, "RXP filter to PRE ASSOC mode \n", 4},
    {eRXP_POST_ASSOC_MODE, 0x20ee, 0x044fc2d5, 0xd200, "RXP filter to POST ASSOC mode \n", 4},
    {eRXP_AP_MODE, 0xeeee, 0x007fc3ea, 0x6f600, "RXP filter to AP mode \n", 4},
    {eRXP_PROMISCUOUS_MODE, 0xffffffff, 0xffffffff, 0, "RXP filter to POWER SAVE mode \n", 4},
    {eRXP_IBSS_MODE, 0xeeee, 0x007fc2ca, 0xf200, "RXP filter to IBSS mode \n", 4},
    {eRXP_BTAMP_PREASSOC_MODE, 0xfefe, 0xc77fe6d5, 0xd200, "RXP filter to BTAMP PRE ASSOC mode \n", 4},
    {eRXP_BTAMP_POSTASSOC_MODE, 0x20ee, 0x047fc2d5, 0xd200, "RXP filter to BTAMP POST ASSOC mode \n", 4},
    {eRXP_BTAMP_AP_MODE, 0xeeee, 0x007fc3ea, 0xd200, "RXP filter to BTAMP mode \n", 4},
    {eRXP_MODE_8192, 0xffffffff, 0xcf7fffff, 0, nullptr, 0},
    {eRXP_FTM_MODE, 0xfffffefe, 0xdf7fffff, 0, "RXP filter to FTM mode \n", 4},
    {eRXP_LISTEN_MODE, 0xffff, 0xc77fdfef, 0xf200, "RXP filter to LISTEN mode \n", 4},
    {eRXP_P2P_SEND_ACTION_MODE, 0xffff, 0xc74fdfff, 0xf200, "RXP filter to P2P SEND ACTION mode \n", 2},
    {eRXP_PROXIMITY_MODE, 0xffff, 0xc74fdedf, 0xf200, "RXP filter to PROXIMITY mode \n", 2},
    {eRXP_NAN_MODE, 0xffff, 0xc77fdeff, 0xf600, "RXP filter to NAN mode \n", 2},
};

constexpr uint8_t kChannels5g[25] = {36,  40,  44,  48,  52,  56,  60,  64,  100, 104, 108, 112, 116,
                                     120, 124, 128, 132, 136, 140, 149, 153, 157, 161, 165, 144};
constexpr uint8_t kChannels5gAlt[25] = {52,  56,  60,  64,  100, 104, 108, 112, 116, 120, 124, 128, 132,
                                        136, 140, 36,  40,  44,  48,  149, 153, 157, 161, 165, 144};

bool factory(tHalMacContext* pMac) { return pMac->gDriverType == 1; }
bool wmi_up() { return WLANWMI_IsInitialized && WLANWMI_IsInitialized() != 0; }
uint32_t filter_reg(uint32_t i) { return HAL_RXP_FILTER_BASE + 4 * i; }

tHalBssUnitInfo bss_info(tHalMacContext* pMac, uint8_t bss) {
  tHalBssUnitInfo info{};
  halTable_GetBssUnitInfo(pMac, bss, &info);
  return info;
}
bool bss_valid(tHalMacContext* pMac, uint32_t bss) {
  return bss < HAL_NUM_BSSID && halTable_IsBssValid(pMac, static_cast<uint8_t>(bss)) == 0;
}
void write_disable(uint32_t lo, uint32_t hi) {
  WLAN_Util_RegWrite(HAL_RXP_FRAME_DISABLE_LO, lo | 0xffff0000u);
  WLAN_Util_RegWrite(HAL_RXP_FRAME_DISABLE_HI, hi);
}
void set_filter(uint32_t i, uint32_t value) { WLAN_Util_RegWrite(filter_reg(i), value); }
void update_mode_bits(uint32_t field) {
  WLAN_Util_RegUpdateBits(HAL_RXP_MODE_FIELD, (field & 0xff) << 16 | 1u << 24, 0x1ff0000u);
}

uint32_t err_cback(void* context, uint32_t source) {
  return halRxp_ErrIntHandler(static_cast<tHalMacContext*>(context), source);
}
uint32_t ndpa_cback(void* context, uint32_t source) {
  return halRxpTxBfNdpaFrmRcvIntrHandler(static_cast<tHalMacContext*>(context), source);
}

}  // namespace

uint32_t halRxp_Open(tHalMacContext* pMac, void*) {
  static tHalRxpSearchTable table;
  table = tHalRxpSearchTable{};
  pMac->hal.rxp.table = &table;
  return 0;
}

uint32_t halRxp_Close(tHalMacContext*, void*) { return 0; }

uint32_t halRxp_Start(tHalMacContext* pMac, void*) {
  tHalRxpState& r = pMac->hal.rxp;
  const bool ftm = factory(pMac);
  r.randAddrCount = 0;
  WLAN_Util_RegSetBits(HAL_RXP_CONTROL, 0x200);
  WLAN_Util_RegSetBits(HAL_RXP_CONTROL, 0x8);
  WLAN_Util_RegWrite(0xfb080808, 30);
  WLAN_Util_RegWrite(0xfb08084c, 68);
  WLAN_Util_RegWrite(0xfb080810, 76);
  WLAN_Util_RegWrite(0xfb080a04, 0x12000);
  WLAN_Util_RegWrite(HAL_RXP_MODE_FIELD, ftm ? 0x010389ce : 0x010389df);
  halRxp_SetRxpModeField(pMac, 3);
  WLAN_Util_RegWrite(0xfb080a54, (WLAN_Util_RegRead(0xfb080a54) & 0xc0c0ffffu) | 0x18070000u);
  WLAN_Util_RegWrite(0xfb080b6c, 505);
  WLAN_Util_RegWrite(HAL_RXP_RMCAST_CTRL, 0xff0effff);
  WLAN_Util_RegWrite(HAL_RXP_RMCAST_B18, 0x00ffff03);
  WLAN_Util_RegSetBits(0xfb080b28, 0xc00);
  WLAN_Util_RegWrite(0xfb080b00, 8);
  WLAN_Util_RegWrite(0xfb080b04, 0x03020100);
  WLAN_Util_RegWrite(0xfb080b08, 0x07060504);
  WLAN_Util_RegWrite(0xfb080b0c, 0);
  WLAN_Util_RegWrite(0xfb080b10, 0);
  if (halRxp_setFilterMask(pMac, halRxpDefaultFilters, 0) != 0) return 5;
  halRxp_setSystemRxpFilterMode(pMac, ftm ? eRXP_FTM_MODE : eRXP_IDLE_MODE, 1);
  WLAN_Util_RegSetBits(HAL_RXP_TIM_CTRL, 0x8000000);
  WLAN_Util_RegSetBits(0xfb080b6c, 0x78400);
  WLAN_Util_RegClearBits(0xfb080b1c, 0x100);
  WLAN_Util_RegSetBits(HAL_RXP_MODE_FIELD, 0x40);
  WLAN_Util_RegWrite(0xfb080844, 0x1ffff);
  if (!ftm) {
    write_disable(0xffffffff, 0xff7fffff);
    WLAN_Util_RegSetBits(HAL_RXP_P2PC_B7C, 4);
  } else {
    pMac->hal.rxp.ftmRxCount = 0;
    if (halFtmRx_Start(pMac) != 0) return 5;
  }
  halRegisterIntrCback(pMac, HAL_RXP_INT_ERR_A, 1, 1, err_cback);
  halRegisterIntrCback(pMac, HAL_RXP_INT_ERR_B, 1, 1, err_cback);
  WLAN_Util_RegWrite(0xfb080848, ftm ? 0x3fff : 0xed4);
  WLAN_Util_RegSetBits(0xfb080ba8, 0x3000);
  halRxp_SetDefaultFilterCtrl(pMac);
  halRxp_SetChannelIndex(pMac, pMac->hphy.curChannel);
  return 0;
}

uint32_t halRxp_Stop(tHalMacContext* pMac, void*) {
  halDeRegisterIntrCback(pMac, HAL_RXP_INT_ERR_A, 1);
  halDeRegisterIntrCback(pMac, HAL_RXP_INT_ERR_B, 1);
  return halRxp_disable(pMac, 1);
}

uint32_t halFtmRx_Start(tHalMacContext* pMac) {
  HAL_LOG(pMac, 4, "halFtm_Start\n");
  if (halFtm_AddStaSelf(pMac) != 0) {
    HAL_LOG(pMac, 2, "halFtm_AddStaSelf() fail\n");
    return 5;
  }
  return 0;
}

uint32_t halFtm_AddStaSelf(tHalMacContext* pMac) {
  uint8_t mac[6];
  std::memcpy(mac, pMac->hal.rxp.ftmSelfMac, 6);
  HAL_LOG(pMac, 4, "mac addr from NV %X %X %X %X %X %X\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return halRxp_AddEntry(pMac, 0, mac, pMac->gDriverType & 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) == 0 ? 0 : 5;
}

uint32_t halMcu_Start(tHalMacContext*, void*) {
  for (uint32_t i = 0; i < 4; ++i) WLAN_Util_RegWrite(HAL_MCU_START_REGS + 4 * i, 0x80000000u);
  return 0;
}

uint32_t halTxp_Start(tHalMacContext* pMac, void*) {
  uint32_t v = 0;
  if (halReadRegister(pMac, 0xfb080404, &v) != 0 || halWriteRegister(pMac, 0xfb080404, v | 0x10000) != 0) return 5;
  if (halReadRegister(pMac, 0xfb080414, &v) != 0 || halWriteRegister(pMac, 0xfb080414, v | 0xc0000000u) != 0) return 5;
  return halWriteRegister(pMac, 0xfb013408, 120) == 0 ? 0 : 5;
}

// A flush that does not end within 1500 polls is ended silently: the callers
// (stop, power save) carry on with reception disabled either way.
uint32_t halRxp_disable(tHalMacContext* pMac, uint32_t flush) {
  HAL_LOG(pMac, 4, "Set cfg_rxp_en & cfg_addr_filter_en to 0 \n");
  WLAN_Util_RegClearBits(HAL_RXP_CONTROL, 0x105);
  if (!flush) return 0;
  WLAN_Util_RegClearBits(HAL_RXP_CBC, 0x10);
  WLAN_Util_RegSetBits(HAL_RXP_CONTROL, 0x800);
  WLAN_Util_RegSetBits(HAL_RXP_FLUSH_PULSE, 1);
  WLAN_Util_RegClearBits(HAL_RXP_FLUSH_PULSE, 1);
  WLAN_Util_RegClearBits(HAL_RXP_CONTROL, 0x800);
  WLAN_Util_RegSetBits(HAL_RXP_CBC, 0x10);
  auto done = [] { return (WLAN_Util_RegRead(HAL_RXP_FLUSH_STATUS) & 1) == 0; };
  (void)halBmu_Poll(20, HAL_RXP_FLUSH_POLLS, done);
  return 0;
}

uint32_t halRxp_setFrameFilterMask(tHalMacContext* pMac, uint32_t index, uint32_t value) {
  if (index >= HAL_RXP_FILTERS || halWriteRegister(pMac, filter_reg(index), value) != 0) {
    HAL_LOG(pMac, 2, "halRxp_setFrameFilterMask: setRegister() failed \n");
    return 5;
  }
  uint32_t back = 0;
  halReadRegister(pMac, filter_reg(index), &back);
  return 0;
}

// The bit `typeBit` of frame-filter register `index` (type x 16 + subtype); 0 for an
// index or bit outside the registers.
uint32_t halRxp_IsFrameTypeFiltered(tHalMacContext* pMac, uint32_t index, uint32_t typeBit) {
  uint32_t v = 0;
  if (index >= HAL_RXP_FILTERS || typeBit >= 32 || halReadRegister(pMac, filter_reg(index), &v) != 0) return 0;
  return v >> typeBit & 1;
}

uint32_t halRxp_setFilterMask(tHalMacContext* pMac, const uint32_t* table, uint32_t rest) {
  for (uint32_t i = 0; i < HAL_RXP_FILTERS; ++i) {
    uint32_t v = i < 48 ? table[i] : rest;
    if (factory(pMac) && (i == 32 || i == 40)) v |= 0x20c0;
    if (halWriteRegister(pMac, filter_reg(i), v) != 0) {
      HAL_LOG(pMac, 2, "halRxp_setFilterMask: setRegister() failed \n");
      return 5;
    }
  }
  return 0;
}

void halRxp_getModeWords(tHalMacContext* pMac, uint32_t mode, uint32_t* lo, uint32_t* hi, uint32_t* filter) {
  for (const ModeWords& m : kModes) {
    if (m.mode != mode) continue;
    if (m.log) halLog(pMac, m.level, "%s: %d: %s", __func__, __LINE__, m.log);
    *lo = m.lo;
    *hi = m.hi;
    if (filter) *filter = m.filter;
    return;
  }
  HAL_LOG(pMac, 2, "ERROR : Unknown mode specified (%d)\n", mode);
  *lo = *hi = 0xffffffff;
  if (filter) *filter = 0;
}

void halRxp_setSystemRxpFilterMode(tHalMacContext* pMac, uint32_t mode, uint32_t enable) {
  tHalRxpState& r = pMac->hal.rxp;
  HAL_LOG(pMac, 4, "system rxp mode %d %d\n", mode, enable);
  uint32_t lo = 0, hi = 0, filter = 0;
  halRxp_getModeWords(pMac, mode, &lo, &hi, &filter);
  if (enable == 0) {
    lo = 0xffffffff;
    hi = 0xff7fffff;
    r.systemMode = 0;
  } else if (enable == 1) {
    r.systemMode = mode;
  } else {
    lo = hi = 0;
  }
  uint32_t combined = filter;
  if (mode != eRXP_SCAN_MODE) {
    for (uint32_t b = 0; b < HAL_NUM_BSSID; ++b) {
      if (!bss_valid(pMac, b)) continue;
      const tHalBssUnitInfo info = bss_info(pMac, static_cast<uint8_t>(b));
      uint32_t blo = 0, bhi = 0, bf = 0;
      halRxp_getModeWords(pMac, info.rxpModeWord, &blo, &bhi, &bf);
      lo &= blo;
      hi &= bhi;
      combined |= bf;
      uint8_t extFlag = 0;
      halTable_GetBssExtFlag(pMac, static_cast<uint8_t>(b), &extFlag);
      if (info.rxpModeWord == eRXP_AP_MODE && extFlag) hi &= ~0x100u;
    }
  }
  HAL_LOG(pMac, 4, "finalRegLo - %x finalRegHi = %x\n", lo, hi);
  write_disable(lo, hi);
  if (mode != eRXP_SCAN_MODE && mode != eRXP_NAN_MODE) filter = combined;
  if (mode == eRXP_NAN_MODE) {
    HAL_LOG(pMac, 4, "NAN maskValue %u\n", filter);
    set_filter(13, filter | 0x80000);
    set_filter(8, filter | 0x80000);
  } else {
    set_filter(5, filter | 0x80000);
    set_filter(8, filter | 0x80000);
  }
}

void halRxp_setBssRxpFilterMode(tHalMacContext* pMac, uint32_t mode, const uint8_t* peer, uint8_t bssIdx,
                                uint8_t selfStaIdx) {
  tHalRxpState& r = pMac->hal.rxp;
  HAL_LOG(pMac, 4, "set BSS rxpMode %d %d", mode, bssIdx);
  uint32_t lo = 0, hi = 0, f = 0;
  halRxp_getModeWords(pMac, r.systemMode, &lo, &hi, nullptr);
  uint32_t role3Mode = 0;
  for (uint32_t b = 0; b < HAL_NUM_BSSID; ++b) {
    if (!bss_valid(pMac, b)) continue;
    tHalBssUnitInfo info = bss_info(pMac, static_cast<uint8_t>(b));
    if (b == bssIdx) {
      info.rxpModeWord = mode;
      halTable_SetBssUnitInfo(pMac, static_cast<uint8_t>(b), &info);
    }
    uint32_t blo = 0, bhi = 0;
    halRxp_getModeWords(pMac, info.rxpModeWord, &blo, &bhi, nullptr);
    lo &= blo;
    hi &= bhi;
    if (halGetBssSystemRole(pMac, static_cast<uint8_t>(b)) == 3) role3Mode = info.rxpModeWord;
  }
  uint32_t mlo = 0, mhi = 0;
  halRxp_getModeWords(pMac, mode, &mlo, &mhi, &f);
  if (!bss_valid(pMac, bssIdx)) {
    lo &= mlo;
    hi &= mhi;
    HAL_LOG(pMac, 4, "finalRegLo - %x finalRegHi = %x", lo, hi);
  }
  uint8_t selfExtFlag = 0;
  halTable_GetBssExtFlag(pMac, bssIdx, &selfExtFlag);
  switch (mode) {
    case eRXP_IBSS_MODE:
      set_filter(8, (WLAN_Util_RegRead(filter_reg(8)) & 0x80000) | f);
      break;
    case eRXP_AP_MODE: {
      HAL_LOG(pMac, 4, "##### AP MODE ######\n");
      if (!selfExtFlag && !(r.peerCtrlFlags & 1)) hi |= 0x100;
      if (selfExtFlag) hi &= ~0x100u;
      set_filter(8, 0xf200);
      for (uint32_t i : {32u, 40u}) set_filter(i, (WLAN_Util_RegRead(filter_reg(i)) & 0x80000) | 0x6f600);
      if (r.peerCtrlFlags & 1) {
        uint32_t a = 0, b = 0, rf = 0;
        halRxp_getModeWords(pMac, role3Mode, &a, &b, &rf);
        set_filter(5, rf | 0x80000);
        set_filter(8, rf | 0x80000);
      }
      break;
    }
    case eRXP_IDLE_MODE:
      halRxp_RemovePreAssocAddr2Entry(pMac, peer);
      break;
    case eRXP_SCAN_MODE:
      set_filter(5, f | 0x80000);
      set_filter(8, f | 0x80000);
      break;
    case eRXP_PRE_ASSOC_MODE:
    case eRXP_BTAMP_PREASSOC_MODE:
      if (selfStaIdx == 255) HAL_LOG(pMac, 2, "Invalid self sta idx");
      halRxp_AddPreAssocAddr2Entry(pMac, peer, selfStaIdx);
      [[fallthrough]];
    case eRXP_POST_ASSOC_MODE:
    case eRXP_BTAMP_POSTASSOC_MODE:
      lo &= mlo;
      hi &= mhi;
      HAL_LOG(pMac, 4, "STA ASSOC : finalRegLo - %x finalRegHi = %x\n", lo, hi);
      set_filter(5, f | 0x80000);
      set_filter(8, f | 0x80000);
      break;
    case eRXP_LISTEN_MODE:
      set_filter(4, f);
      set_filter(13, f);
      break;
    case eRXP_P2P_SEND_ACTION_MODE:
      set_filter(13, f);
      break;
    default:
      break;
  }
  write_disable(lo, hi);
  HAL_LOG(pMac, 4, "rxpMode = %x RegLo=%x RegHi=%x\n", mode, lo, hi);
}

void halRxp_setBssRxpMode(tHalMacContext* pMac, uint32_t mode) {
  uint32_t lo = 0, hi = 0;
  halRxp_getModeWords(pMac, mode, &lo, &hi, nullptr);
  write_disable(lo, hi);
  HAL_LOG(pMac, 4, "rxpMode = %x RegLo=%x RegHi=%x\n", mode, lo, hi);
}

void halRxp_SetScanModeBit(tHalMacContext* pMac, uint32_t flag) {
  if (wmi_up()) return;
  WLAN_Util_RegUpdateBits(HAL_RXP_CHANNEL, flag ? 1u << 12 : 0, 1u << 12);
  pMac->hal.rxp.rxCtrlFlags |= 0x10;
}

void halRxp_SetRxpModeField(tHalMacContext* pMac, uint32_t value) {
  tHalRxpState& r = pMac->hal.rxp;
  r.modeField = value;
  if (r.txbfUsers || r.rmcastLeader) return;
  update_mode_bits(value);
}

void halRxp_SetDataInspection(tHalMacContext* pMac, uint32_t on) {
  halSyncEnter();
  tHalRxpState& r = pMac->hal.rxp;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "RXP Data inspection Old %d New %d\n", r.dataInspection, on ? 1 : 0);
  if ((r.dataInspection != 0) != (on != 0)) {
    for (uint32_t i : {32u, 40u}) {
      const uint32_t v = WLAN_Util_RegRead(filter_reg(i));
      set_filter(i, on ? v | 0x80000 : v & ~0x80000u);
    }
    r.dataInspection = on ? 1 : 0;
  }
  halSyncLeave();
}

void halRxp_SetFilterInspectionBit(tHalMacContext*, uint32_t index, uint32_t on) {
  if (index >= HAL_RXP_FILTERS) return;
  halSyncEnter();
  const uint32_t v = WLAN_Util_RegRead(filter_reg(index));
  set_filter(index, on ? v | 0x80000 : v & ~0x80000u);
  halSyncLeave();
}

uint32_t halRxp_configureRxpFilterMcstBcst(tHalMacContext* pMac, uint32_t on) {
  const uint8_t ps = halPS_GetPsState(pMac);
  if (!halMsg_GetHostWlanFeatCaps(8) && on && !(ps & 0x24)) {
    HAL_LOG(pMac, 2, "Dev Not in BMPS: Ignoring set McastBcast filter\n");
    return 0;
  }
  static constexpr uint32_t kBits[4] = {0, 0x80, 0x40, 0xc0};
  const uint32_t bits = pMac->hal.rxp.mcastBcastFilter < 4 ? kBits[pMac->hal.rxp.mcastBcastFilter] : 0;
  const bool held = (ps & 0x24) != 0;
  if (held) halPS_SetHostBusy(pMac, 1);
  for (uint32_t i : {32u, 40u}) {
    const uint32_t v = WLAN_Util_RegRead(filter_reg(i));
    set_filter(i, on ? v | bits : v & ~bits);
  }
  if (held) halPS_ReleaseHostBusy(pMac, 1);
  return 0;
}

uint32_t halRxp_ChannelCodeConvert(tHalMacContext*, uint32_t value, uint32_t toChannel) {
  const uint8_t* list = halMsg_GetHostWlanFeatCaps(23) ? kChannels5gAlt : kChannels5g;
  if (toChannel) return value >= 1 && value <= 25 ? list[value - 1] : 0;
  for (uint32_t i = 0; i < 25; ++i)
    if (list[i] == value) return i + 1;
  WLAN_LOG(WLAN_MODULE_HAL, 2, "Channel: %d is not lsited in 'a' band channels", value);
  return 0;
}

uint32_t halRxp_MapBdChannel(tHalMacContext* pMac, uint32_t value, uint32_t toChannel) {
  return halRxp_ChannelCodeConvert(pMac, value, toChannel);
}

void halRxp_SetChannelIndex(tHalMacContext* pMac, uint8_t channel) {
  uint32_t reg = WLAN_Util_RegRead(HAL_RXP_CHANNEL);
  uint32_t value = channel;
  const bool a_band = channel >= 36 && channel <= 165;
  if (a_band) value = halRxp_ChannelCodeConvert(pMac, channel, 0);
  if (wmi_up()) {
    reg = a_band ? reg | 1u << 12 : reg & ~(1u << 12);
    pMac->hal.rxp.rxCtrlFlags &= ~0x10u;
  }
  reg = (reg & ~(0xfu << 13 | 1u << 11)) | (value & 15) << 13 | ((value & 16) ? 1u << 11 : 0);
  WLAN_Util_RegWrite(HAL_RXP_CHANNEL, reg);
}

void halRxp_ResetJoinFilterRegs(tHalMacContext*, uint32_t) {
  WLAN_Util_RegClearBits(HAL_RXP_TIM_CTRL, 1u << 30);
  WLAN_Util_RegWrite(0xfb080b48, 15);
}

void halRxp_SetDefaultFilterCtrl(tHalMacContext* pMac) {
  WLAN_Util_RegSetBits(HAL_RXP_CONTROL, factory(pMac) ? 0x105 : 0x107);
}

uint32_t halRxp_EnableBssTsfMode(tHalMacContext* pMac, uint8_t bssIdx, uint32_t tsfMode) {
  uint8_t bssid[6] = {}, selfStaIdx = 0;
  halTable_FindAddrByBssid(pMac, bssIdx, bssid);
  halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &selfStaIdx);
  uint16_t aid = 0;
  halTable_GetStaAssocId(pMac, selfStaIdx, &aid);
  const uint32_t lo = static_cast<uint32_t>(bssid[0]) | static_cast<uint32_t>(bssid[1]) << 8 |
                      static_cast<uint32_t>(bssid[2]) << 16 | static_cast<uint32_t>(bssid[3]) << 24;
  const uint32_t hi = static_cast<uint32_t>(bssid[4]) | static_cast<uint32_t>(bssid[5]) << 8;
  const uint32_t ctrl = WLAN_Util_RegRead(HAL_RXP_TIM_CTRL);
  switch (tsfMode) {
    case 1:
      WLAN_Util_RegWrite(0xfb080a88, lo);
      WLAN_Util_RegWrite(0xfb080a8c, hi);
      WLAN_Util_RegWrite(HAL_RXP_TIM_CTRL, (ctrl & 0xf800fffeu) | static_cast<uint32_t>(aid) << 16 | 3);
      HAL_LOG(pMac, 4, "RXP TIM EXTRACT CTRL after enabling BSS = %08x\n", WLAN_Util_RegRead(HAL_RXP_TIM_CTRL));
      return 0;
    case 2:
      WLAN_Util_RegWrite(0xfb080a90, lo);
      WLAN_Util_RegWrite(0xfb080a94, hi);
      WLAN_Util_RegWrite(HAL_RXP_TIM_CTRL, ctrl | 0x10000001u);
      HAL_LOG(pMac, 4, "RXP TIM EXTRACT CTRL after enabling SIM_BSS = %08x\n", WLAN_Util_RegRead(HAL_RXP_TIM_CTRL));
      return 0;
    case 3:
      WLAN_Util_RegWrite(0xfb080b74, lo);
      WLAN_Util_RegWrite(0xfb080b78, hi);
      WLAN_Util_RegWrite(HAL_RXP_TIM_CTRL, ctrl | 0x20000003u);
      WLAN_Util_RegSetBits(HAL_RXP_P2PC_B7C, static_cast<uint32_t>(aid) * 32);
      WLAN_Util_RegSetBits(0xfb0815f4, 2);
      HAL_LOG(pMac, 4, "RXP TIM EXTRACT CTRL after enabling P2PC = %08x\n", WLAN_Util_RegRead(HAL_RXP_TIM_CTRL));
      return 0;
    case 4:
      HAL_LOG(pMac, 2, "P2P_GO RXP mode not supported\n");
      return 6;
    default:
      HAL_LOG(pMac, 2, "Unknown Tsf Mode %d\n", tsfMode);
      return 6;
  }
}

uint32_t halRxp_DisableBssTsfMode(tHalMacContext* pMac, uint8_t, uint32_t tsfMode) {
  switch (tsfMode) {
    case 1:
      WLAN_Util_RegWrite(0xfb080a88, 0);
      WLAN_Util_RegWrite(0xfb080a8c, 0);
      WLAN_Util_RegWrite(HAL_RXP_TIM_CTRL, WLAN_Util_RegRead(HAL_RXP_TIM_CTRL) & 0xf800fffeu);
      return 0;
    case 2:
      WLAN_Util_RegWrite(0xfb080a90, 0);
      WLAN_Util_RegWrite(0xfb080a94, 0);
      WLAN_Util_RegClearBits(HAL_RXP_TIM_CTRL, 0x10000000u);
      return 0;
    case 3:
      WLAN_Util_RegWrite(0xfb080b74, 0);
      WLAN_Util_RegWrite(0xfb080b78, 0);
      WLAN_Util_RegClearBits(HAL_RXP_TIM_CTRL, 0x20000000u);
      WLAN_Util_RegWrite(HAL_RXP_P2PC_B7C, WLAN_Util_RegRead(HAL_RXP_P2PC_B7C) & 0xffff001fu);
      WLAN_Util_RegClearBits(0xfb0815f4, 2);
      return 0;
    default:
      HAL_LOG(pMac, 2, "Unknown Tsf Mode %d\n", tsfMode);
      return 6;
  }
}

namespace {
void store_tsf_mode(tHalMacContext* pMac, uint8_t bss, uint8_t mode) {
  tHalBssUnitInfo info = bss_info(pMac, bss);
  info.tsfMode = mode;
  halTable_SetBssUnitInfo(pMac, bss, &info);
  // The BSS entry keeps it too: power save's TSF slot and the set of RXP beacon
  // interrupts the link manager ties to the BSS follow it.
  if (tHalBssEntry* e = halBssTableGetBssInfo(bss)) e->tsfSlot = mode;
}
}  // namespace

uint32_t halRxp_SwitchRxpTsfMode(tHalMacContext* pMac, uint8_t bssIdx, uint32_t newMode) {
  if (!bss_valid(pMac, bssIdx)) {
    HAL_LOG(pMac, 2, "Invalid bssIdx %d\n", bssIdx);
    return 5;
  }
  const uint32_t old = bss_info(pMac, bssIdx).tsfMode;
  if (old == newMode) {
    HAL_LOG(pMac, 2, "bssIdx %d get same rxpTsfMode %d ignored\n", bssIdx, newMode);
    return 0;
  }
  const bool hold = (halPS_GetPsState(pMac) & 0x16) != 0;
  if (hold) halPS_SetHostBusy(pMac, 1);
  halRxp_EnableBssTsfMode(pMac, bssIdx, newMode);
  uint32_t lo = 0, hi = 0;
  halMTU_ReadTsf(pMac, &lo, &hi, old);
  halMTU_WriteTsf(pMac, lo, hi, newMode);
  halFW_UpdateAddBssRxpTsfMode(pMac, bssIdx, static_cast<uint8_t>(newMode));
  HAL_LOG(pMac, 4, "calling halRxp_DisableBssTsfMode\n");
  halRxp_DisableBssTsfMode(pMac, bssIdx, old);
  halMTU_WriteTsf(pMac, 0, 0, old);
  store_tsf_mode(pMac, bssIdx, static_cast<uint8_t>(newMode));
  if (hold) halPS_ReleaseHostBusy(pMac, 1);
  return 0;
}

uint32_t halRxp_HandleRxpTsfForAddBss(tHalMacContext* pMac, uint8_t bssIdx) {
  uint32_t others = 0;
  uint8_t other = 2;
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b)
    if (b != bssIdx && bss_valid(pMac, b) && bss_info(pMac, b).tsfMode) {
      ++others;
      other = b;
    }
  HAL_LOG(pMac, 4, "bssIdx %d prevNumValidBssTsf %d\n", bssIdx, others);
  if (others == 0) return halGetBssSystemRole(pMac, bssIdx) == 2 ? 2 : 1;
  const uint8_t t = bss_info(pMac, bssIdx).operMode;
  if (others == 1) {
    const uint8_t o = bss_info(pMac, other).operMode;
    if ((o == 0 && t != 0 && t != 2) || o == 2) {
      halRxp_SwitchRxpTsfMode(pMac, other, 3);
      return 1;
    }
    return 3;
  }
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b)
    if (b != bssIdx && bss_valid(pMac, b) && bss_info(pMac, b).operMode == t) return bss_info(pMac, b).tsfMode;
  HAL_LOG(pMac, 2, "More than 2 concurrency not supported.\n");
  return 0;
}

void halRxp_HandleRxpTsfForDelBss(tHalMacContext* pMac, uint8_t bssIdx) {
  uint32_t remain = 0;
  uint8_t last = 2;
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b)
    if (b != bssIdx && bss_valid(pMac, b) && bss_info(pMac, b).tsfMode) {
      ++remain;
      last = b;
    }
  HAL_LOG(pMac, 4, "remainNumBss %d\n", remain);
  if (remain != 1) return;
  HAL_LOG(pMac, 4, "remainBssIdx %d, pRemainBss->bssRxpTsfMmode = %d\n", last, bss_info(pMac, last).tsfMode);
  if (bss_info(pMac, last).tsfMode == 3) halRxp_SwitchRxpTsfMode(pMac, last, 1);
}

uint32_t halRxp_UpdateBssRxpMode(tHalMacContext* pMac, uint8_t bssIdx) {
  const uint32_t mode = halRxp_HandleRxpTsfForAddBss(pMac, bssIdx);
  store_tsf_mode(pMac, bssIdx, static_cast<uint8_t>(mode));
  if (mode == 0) return 5;
  return halRxp_EnableBssTsfMode(pMac, bssIdx, mode);
}

uint32_t halRxp_ClearBssRxpMode(tHalMacContext* pMac, uint8_t bssIdx) {
  halRxp_DisableBssTsfMode(pMac, bssIdx, bss_info(pMac, bssIdx).tsfMode);
  halRxp_HandleRxpTsfForDelBss(pMac, bssIdx);
  store_tsf_mode(pMac, bssIdx, 0);
  return 0;
}

uint32_t halRxp_GetBssTsf(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* tsf) {
  const uint32_t mode = bss_info(pMac, bssIdx).tsfMode;
  const uint32_t lo = WLAN_Util_RegRead(mode == 3 ? 0xfb080bcc : 0xfb080bd0);
  const uint32_t hi = WLAN_Util_RegRead(mode == 3 ? 0xfb080bd8 : 0xfb080bdc);
  // Most significant byte first.
  for (int i = 0; i < 4; ++i) {
    tsf[i] = static_cast<uint8_t>(hi >> (24 - 8 * i));
    tsf[4 + i] = static_cast<uint8_t>(lo >> (24 - 8 * i));
  }
  return 0;
}

// The length byte comes from a host message: an SSID is at most 32 bytes, so a
// longer length is filtered as 32.
void halRxp_EnableSSIDBasedFilter(tHalMacContext* pMac, const uint8_t* ssid) {
  const uint32_t len = ssid[0] > 32 ? 32 : ssid[0];
  uint8_t bytes[32] = {};
  std::memcpy(bytes, ssid + 1, len);
  for (uint32_t w = 0; w < 8; ++w) {
    if (w >= 4 && len <= 16) break;
    const uint32_t v = hal_bytes::ld32(bytes + 4 * w);
    if (w < 4) HAL_LOG(pMac, 4, "Low%d=%x\n", w + 1, v);
    WLAN_Util_RegWrite(HAL_RXP_SSID_WORDS + 4 * w, v);
  }
  const uint32_t v = (WLAN_Util_RegRead(HAL_RXP_TIM_CTRL) & ~(1u << 28)) | 0x20 | len << 8;
  WLAN_Util_RegWrite(HAL_RXP_TIM_CTRL, v);
  HAL_LOG(pMac, 4, "RXP setting SSID = %08x\n", v);
}

void halRxp_EnableReliableMcast(tHalMacContext* pMac) {
  halSyncEnter();
  if (slmRxWqRemoveFwFromDataPath) slmRxWqRemoveFwFromDataPath(11);
  halChangeFiqCcuWlanPriority(pMac, 1);
  pMac->hal.rxp.rmcastOn = 1;
  update_mode_bits(0x11);
  WLAN_Util_RegUpdateBits(HAL_RXP_RMCAST_B18, 17, 0xff);
  halRxp_ConfigureDefaultPushWq17Interrupt(pMac, 1);
  HAL_LOG(pMac, 1, "RMCAST Enabled");
  halSyncLeave();
}

void halRxp_DisableReliableMcast(tHalMacContext* pMac) {
  halSyncEnter();
  tHalRxpState& r = pMac->hal.rxp;
  halRxp_ConfigureDefaultPushWq17Interrupt(pMac, 0);
  halChangeFiqCcuWlanPriority(pMac, 7);
  r.rmcastOn = 0;
  if (r.fwDataPath && slmRxWqPlaceFwInDataPath) slmRxWqPlaceFwInDataPath(11);
  update_mode_bits(r.modeField == 0 || r.modeField > 28 ? 3 : r.modeField);
  halRxp_SetRmcastCtrlField(pMac, 14);
  HAL_LOG(pMac, 1, "RMCAST Disabled");
  halSyncLeave();
}

void halRxp_SetRmcastCtrlField(tHalMacContext*, uint32_t value) {
  WLAN_Util_RegUpdateBits(HAL_RXP_RMCAST_CTRL, (value & 0xff) << 16, 0xff0000);
}

void halRxp_EnableVhtcbAddr3workaround(tHalMacContext* pMac, uint32_t on, uint32_t, uint32_t bit) {
  const uint32_t chip = pMac->hal.chipRevision;
  const bool early = chip == 0x20020000 || chip == 0x20030000 || chip == 0x20040000 || chip == 0x20050000 ||
                     chip == 0x20060000;
  if (early) {
    if (on) {
      WLAN_Util_RegSetBits(0xfb080b9c, 1u << 17);
      halRegisterIntrCback(pMac, HAL_RXP_INT_TXBF, 1, 1, ndpa_cback);
      halRxp_ConfigureDefaultPushWq17Interrupt(pMac, 1);
    } else {
      halIntrDisable(HAL_RXP_INT_TXBF, 0, 0);
      halRxp_ConfigureDefaultPushWq17Interrupt(pMac, 0);
      WLAN_Util_RegClearBits(0xfb080b9c, 1u << 17);
    }
    return;
  }
  if (bit >= 32) return;
  tHalRxpState& r = pMac->hal.rxp;
  const uint32_t before = r.txbfUsers;
  r.txbfUsers = on ? r.txbfUsers | 1u << bit : r.txbfUsers & ~(1u << bit);
  if (!before && r.txbfUsers) {
    r.txbfSavedField = WLAN_Util_RegRead(HAL_RXP_MODE_FIELD) >> 16 & 0xff;
    update_mode_bits(0x11);
    halRxp_ConfigureDefaultPushWq17Interrupt(pMac, 1);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "TxBF Addr3 workaround Enabled\n");
  } else if (before && !r.txbfUsers) {
    halRxp_ConfigureDefaultPushWq17Interrupt(pMac, 0);
    update_mode_bits(r.txbfSavedField);
    WLAN_LOG(WLAN_MODULE_HAL, 2, "TxBF Addr3 workaround Disabled\n");
  }
}

void halRxp_ConfigureDefaultPushWq17Interrupt(tHalMacContext* pMac, uint32_t on) {
  const tHalRxpState& r = pMac->hal.rxp;
  if (on) {
    halIntrEnable(HAL_RXP_INT_WQ17, 0, 0);
  } else if (!r.txbfUsers && !r.rmcastLeader) {
    HAL_LOG(pMac, 1, "Disable WQ17 interrupt");
    halIntrDisable(HAL_RXP_INT_WQ17, 0, 0);
  }
}

uint32_t halRxp_ErrIntHandler(tHalMacContext* pMac, uint32_t source) {
  const uint32_t status = WLAN_Util_RegRead(HAL_RXP_INT_STATUS), enable = WLAN_Util_RegRead(HAL_RXP_INT_ENABLE);
  if (status & enable) HAL_LOG(pMac, 2, "Rxp Error Interrupt Status %x, enable %x\n", status & enable, enable);
  halIntrClear(source);
  return 0;
}

uint32_t halRxpTxBfNdpaFrmRcvIntrHandler(tHalMacContext* pMac, uint32_t source) {
  const uint32_t status = WLAN_Util_RegRead(HAL_RXP_INT_STATUS), enable = WLAN_Util_RegRead(HAL_RXP_INT_ENABLE);
  if (status & enable & (1u << 24)) {
    HAL_LOG(pMac, 3, "RCV NDPA Frm\n");
    halTpe_HandleSteeringReport(pMac);
  }
  halIntrClear(source);
  return 0;
}

void halRxpDbg_PrintFilter(tHalMacContext* pMac) {
  static const char* const kNames[48] = {
      "eMGMT_ASSOC_REQ", "eMGMT_ASSOC_RSP", "eMGMT_REASSOC_REQ", "eMGMT_REASSOC_RSP", "eMGMT_PROBE_REQ",
      "eMGMT_PROBE_RSP", "eMGMT_RSVD1", "eMGMT_RSVD2", "eMGMT_BEACON", "eMGMT_ATIM", "eMGMT_DISASSOC", "eMGMT_AUTH",
      "eMGMT_DEAUTH", "eMGMT_ACTION", "eMGMT_ACTION_NOACK", "eMGMT_RSVD4", "eCTRL_RSVD1", "eCTRL_RSVD2",
      "eCTRL_RSVD3", "eCTRL_RSVD4", "eCTRL_BR_POLL", "eCTRL_NDPA", "eCTRL_RSVD7", "eCTRL_CONTROL_WRAPPER",
      "eCTRL_BAR", "eCTRL_BA", "eCTRL_PSPOLL", "eCTRL_RTS", "eCTRL_CTS", "eCTRL_ACK", "eCTRL_CFEND",
      "eCTRL_CFEND_CFACK", "eDATA_DATA", "eDATA_DATA_CFACK", "eDATA_DATA_CFPOLL", "eDATA_DATA_CFACK_CFPOLL",
      "eDATA_NULL", "eDATA_CFACK", "eDATA_CFPOLL", "eDATA_CFACK_CFPOLL", "eDATA_QOSDATA", "eDATA_QOSDATA_CFACK",
      "eDATA_QOSDATA_CFPOLL", "eDATA_QOSDATA_CFACK_CFPOLL", "eDATA_QOSNULL", "eDATA_RSVD1", "eDATA_QOS_CFPOLL",
      "eDATA_QOS_CFACK_CFPOLL"};
  for (uint32_t i = 0; i < 48; ++i) {
    const uint32_t v = WLAN_Util_RegRead(filter_reg(i));
    HAL_LOG(pMac, 3, "%s 0x%x\n", kNames[i], v);
    if (v != halRxpDefaultFilters[i]) {
      HAL_LOG(pMac, 3, "Scan Mode: For %s, expect register value 0x%x, but get 0x%x \n", kNames[i],
              halRxpDefaultFilters[i], v);
      return;
    }
  }
}

void halRxpDbg_stats_dump(tHalMacContext* pMac) {
  static const struct {
    const char* name;
    uint32_t address;
  } kCounters[] = {{"RWLAN_RXP_PHY_AMPDU_CNT_REG", 0xfb08085c},
                   {"RWLAN_RXP_PHY_ABORT_CNT_REG", 0xfb080864},
                   {"RWLAN_RXP_PHY_SHUTOFF_CNT_REG", 0xfb080868},
                   {"RWLAN_RXP_DLM_FIFO_FULL_CNT_REG", 0xfb08086c},
                   {"RWLAN_RXP_DLM_ERR_CNT_REG", 0xfb080870},
                   {"RWLAN_RXP_FAIL_FILTER_CNT_REG", 0xfb080874},
                   {"RWLAN_RXP_FAIL_MAX_PKTLEN_CNT_REG", 0xfb080878},
                   {"RWLAN_RXP_FCS_ERR_CNT_REG", 0xfb08087c},
                   {"RWLAN_RXP_DMA_SEND_CNT_REG", 0xfb080880},
                   {"RWLAN_RXP_DMA_DROP_CNT_REG", 0xfb080884},
                   {"RWLAN_RXP_DMA_GET_BMU_FAIL_CNT_REG", 0xfb080888},
                   {"RWLAN_RXP_PROTOCOL_VERSION_FILTER_CNT_REG", 0xfb08088c},
                   {"RWLAN_RXP_TYPE_SUBTYPE_FILTER_CNT_REG", 0xfb080890},
                   {"RWLAN_RXP_INCORRECT_LENGTH_FILTER_CNT_REG", 0xfb080894},
                   {"RWLAN_RXP_ADDR1_BLOCK_FILTER_CNT_REG", 0xfb080898},
                   {"RWLAN_RXP_ADDR1_HIT_NO_PASS_CNT_REG", 0xfb08089c},
                   {"RWLAN_RXP_ADDR1_DROP_CNT_REG", 0xfb0808a0},
                   {"RWLAN_RXP_ADDR2_HIT_NO_PASS_CNT_REG", 0xfb0808a4},
                   {"RWLAN_RXP_ADDR2_DROP_CNT_REG", 0xfb0808a8},
                   {"RWLAN_RXP_ADDR3_HIT_NO_PASS_CNT_REG", 0xfb0808ac},
                   {"RWLAN_RXP_ADDR3_DROP_CNT_REG", 0xfb0808b0},
                   {"RWLAN_RXP_MPDU_IN_AMPDU_CNT_REG", 0xfb0808b4},
                   {"RWLAN_RXP_PHY_ERR_DROP_CNT_REG", 0xfb0808b8},
                   {"RWLAN_RXP_START_ERR_CNT_REG", 0xfb0808d4},
                   {"RWLAN_RXP_TIMEOUT_ERROR_CNT_REG", 0xfb0808dc},
                   {"RWLAN_RXP_STALL_TIMEOUT_CNT_REG", 0xfb0808e0}};
  for (const auto& c : kCounters)
    HAL_LOG(pMac, 3, "%-50s (0x%08x)\t0x%08x\n", c.name, c.address, WLAN_Util_RegRead(c.address));
}

void halRxp_SetBssSsidExtract(tHalMacContext*) {
  WLAN_Util_RegWrite(0xfb080a60, 0x0c112244);
  WLAN_Util_RegWrite(0xfb080a64, 0x00110511);
}

void halRxp_GetQuietIe(tHalMacContext*, tHalBssEntry* bss, uint8_t* quiet) {
  std::memset(quiet, 0, 6);
  if (!bss || (bss->tsfSlot != 1 && bss->tsfSlot != 3)) return;
  const uint32_t reg = HAL_RXP_QUIET_FIELDS[bss->tsfSlot == 3];
  const uint32_t fields = WLAN_Util_RegRead(reg), offset = WLAN_Util_RegRead(reg + 4);
  std::memcpy(quiet, &fields, 4);
  quiet[4] = static_cast<uint8_t>(offset);
  quiet[5] = static_cast<uint8_t>(offset >> 8);
}

uint32_t Common_WapiRxSensitivityTest(void) {
  WLAN_Util_RegSetBits(0xfb080a50, 1u << 3);
  WLAN_Util_RegUpdateBits(0xfb080b14, 0x10u << 16, 0xffu << 16);
  for (uint32_t r : {0xfb0809a0u, 0xfb080980u}) {
    WLAN_Util_RegClearBits(r, 1u << 21);
    WLAN_Util_RegSetBits(r, 0x20c0);
  }
  WLAN_Util_RegClearBits(0xfb0808f0, 1u | 1u << 8);
  return 0;
}
