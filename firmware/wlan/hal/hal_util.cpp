// Power-save message decision and the HAL's small utilities.
#include "hal_pwrsave_links.h"
#include "hal_util.h"

#include <cstring>

#include "err.h"
#include "hal_cfg.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_ps.h"
#include "hal_callees.h"
#include "wlan_pal.h"

namespace {

constexpr const char* kLogSource = "halUtils";
constexpr uint8_t kDecisionNone = 0, kDecisionImps = 2, kDecisionHostBusy = 4;

uint32_t beacon_interval(tHalMacContext* pMac, uint8_t bssIdx) {
  uint16_t bi = 0;
  halTable_GetBssBeaconInterval(pMac, bssIdx, &bi);
  if (bi == 0) HAL_LOG(pMac, 2, "Beacon Interval is 0");
  return bi;
}

}  // namespace

uint32_t halUtil_MsgDecisionEnter(tHalMacContext* pMac, uint32_t direction, void* msg, uint32_t len,
                                  uint8_t* decision) {
  *decision = kDecisionNone;
  if (!(halPS_GetPsState(pMac) & 0x24)) return wlanPower_ImpsMsgDecisionEnter ? wlanPower_ImpsMsgDecisionEnter(pMac, msg, decision) : 2;
  const auto* m = static_cast<const uint8_t*>(msg);
  const uint32_t type = len >= 2 ? hal_bytes::ld16(m) : 0;
  if (direction == 1 && (type == 521 || type == 525 || type == 529 || type == 540)) return 2;
  if (direction == 0 || direction == 1 || direction == 4) {
    HAL_LOG(pMac, 3, "##### In Power Save Message (Mutex) = %d  dir=%d #####", type, direction);
    halPS_SetHostBusy(pMac, 0);
    *decision = kDecisionHostBusy;
    return 2;
  }
  HAL_LOG(pMac, 3, "##### In Power Save Message (Mutex) unknown msg  dir=%d #####", direction);
  return 0;
}

void halUtil_MsgDecisionExit(tHalMacContext* pMac, void* msg, uint8_t decision) {
  if (decision == kDecisionHostBusy) halPS_ReleaseHostBusy(pMac, 0);
  if (decision == kDecisionImps && wlanPower_ImpsMsgDecisionExit) wlanPower_ImpsMsgDecisionExit(pMac, msg, kDecisionImps);
}

void macSysResetReq(tHalMacContext* pMac, uint32_t reason) {
  HAL_LOG(pMac, 1, "########## WLAN FATAL HW Exception rc %d ##########", reason);
  err_fatal_core(177, kLogSource, "WLAN FATAL HW Exception [reason code %d]", reason, 0, 0);
}

void halUtil_BigEndianToHost32(tHalMacContext*, uint8_t* b, uint32_t length) {
  for (uint32_t i = 0; i + 4 <= length; i += 4) {
    uint8_t t0 = b[i], t1 = b[i + 1];
    b[i] = b[i + 3];
    b[i + 1] = b[i + 2];
    b[i + 2] = t1;
    b[i + 3] = t0;
  }
}

uint32_t halUtil_Gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

void halUtil_GetDtimTbtt(tHalMacContext* pMac, uint32_t, uint32_t tsfLow, uint32_t tsfHigh, uint8_t bssIdx,
                         uint8_t period, uint8_t count, uint64_t* out) {
  const uint64_t bi = beacon_interval(pMac, bssIdx);
  const uint64_t tsf = static_cast<uint64_t>(tsfHigh) << 32 | tsfLow;
  *out = tsf;
  if (period < 2 || count < 1 || count > period - 1) return;
  // In 64 bits: the 32-bit product wraps for long beacon intervals.
  const uint64_t delta = bi * (period - count) * 1024;
  if (delta >= tsf) {
    *out = 102400ull * period;
    HAL_LOG(pMac, 2, "ERROR TBTT Low: 0x%x TBTT High: 0x%x\n", tsfLow, tsfHigh);
    HAL_LOG(pMac, 2, "beaconInterval: %d, dtimPeriod %d, dtimCount %d\n", static_cast<uint32_t>(bi), period, count);
    return;
  }
  *out = tsf - delta;
}

void halUtil_GetLeastRefDtimTbtt(tHalMacContext* pMac, uint8_t bssIdx, uint64_t tsf, uint64_t* out, uint8_t period) {
  const uint32_t bi = beacon_interval(pMac, bssIdx);
  if (period == 0 || bi == 0) {
    *out = tsf;
    HAL_LOG(pMac, 2, "Error: Dtim period = %d !!!", period);
    return;
  }
  const uint64_t span = static_cast<uint64_t>(bi) * period * 1024;
  *out = tsf == 0 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(span))) : tsf % span;
}

void halUtil_GetRegulatoryPower(tHalMacContext* pMac, uint32_t channel, uint8_t reduction, uint8_t* out) {
  if (channel == 0) {
    *out = 127;
    return;
  }
  // The reduction stops at 0 dBm instead of wrapping to a high power.
  const int32_t p = cfgGetRegulatoryMaxTransmitPower(pMac, channel) - static_cast<int32_t>(reduction);
  *out = static_cast<uint8_t>(p < 0 ? 0 : p);
}

uint32_t halUtil_IsPowerSaveActive(tHalMacContext* pMac) { return halPS_GetPsState(pMac) != 0 ? 1 : 0; }

uint32_t halUtil_GetCfgProtectionCode(tHalMacContext* pMac, uint32_t* code) {
  switch (pMac->hal.protectionSetting) {
    case 1: *code = 5; break;
    case 2:
    case 4: *code = 2; break;
    case 3: *code = 3; break;
    case 5: *code = 7; break;
    default: *code = 0; break;
  }
  return 0;
}

uint8_t halUtil_GetNumHwStationsSupported(tHalMacContext* pMac) {
  const uint8_t n = pMac->hal.vstaSupport ? 16 : static_cast<uint8_t>(pMac->hal.staTableSize);
  HAL_LOG(pMac, 3, "GetNumStations %d", n);
  return n;
}

namespace {

// The form of an address in a device-memory register list: a register keeps its
// low 24 bits; another address keeps its top nibble when bits 24-27 are clear,
// else its low 24 bits with bit 24 set.
uint32_t encode_list_address(uint32_t address) {
  if ((address >> 24) == 0xfb) return address & 0x00FFFFFFu;
  if ((address & 0x0F000000u) == 0) return address;
  return (address & 0x00FFFFFFu) | 0x01000000u;
}

constexpr uint32_t kBmuWqHead = 0x08, kBmuWqTail = 0x10, kBmuWqNr = 0x18, kBmuBdLink = 0x20;
constexpr uint32_t bmu_cmd(uint32_t command, uint32_t index) { return HAL_BMU_CMD_BASE | index << 8 | command; }

// The BMU re-initialisation after power collapse: bit 0 of an address marks a
// value written as it stands; the others are refreshed from the live registers.
constexpr uint32_t kPollFlag = 0xa0000000u;
const tHalRegListEntry kDefaultRegList[HAL_DEFAULT_REG_LIST_LEN] = {
    {0xfb080090 | 1, 0x7ff},
    {0xfb080e38, 0},
    {0xfb080e48, 0},
    {0xfb080c00, 0},
    {0xfb080f30, 0},
    {0xfb080140, 0},
    {0xfb080000, 0},
    {0xfb080f34, 0},
    {0xfb08025c, 0},
    {0xfb080170, 0},
    // Poll: bit 30 of 0xfb080170 reads 0 (shift 30, width 1, expected 0).
    {kPollFlag | (0xfb080170 & 0x00FFFFFFu), 30},
    {bmu_cmd(kBmuBdLink, 2047) | 1, 0},
    {0xfb08006c | 1, 0x0fffffff},
    {bmu_cmd(kBmuWqHead, 27) | 1, 1},
    {bmu_cmd(kBmuWqTail, 27) | 1, 0x7f},
    {bmu_cmd(kBmuWqNr, 27) | 1, 0x7f},
    {bmu_cmd(kBmuWqHead, 0) | 1, 0x80},
    {bmu_cmd(kBmuWqTail, 0) | 1, 0x7ff},
    {bmu_cmd(kBmuWqNr, 0) | 1, 0x780},
};

}  // namespace

uint32_t halUtil_WriteRegList(tHalMacContext*, const tHalRegListEntry* list, uint32_t count, uint32_t* offset) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t record[8];
    hal_bytes::st32(record, encode_list_address(list[i].address));
    hal_bytes::st32(record + 4, list[i].value);
    halWriteDeviceMemory(*offset + 8 * i, record, sizeof record);
  }
  *offset += count * 8;
  return 0;
}

const tHalRegListEntry* halUtil_GetDefaultRegList(void) { return kDefaultRegList; }

uint32_t halUtil_WriteDefaultRegList(tHalMacContext* pMac, uint32_t* offset) {
  return halUtil_WriteRegList(pMac, kDefaultRegList, HAL_DEFAULT_REG_LIST_LEN, offset);
}

using hal_bytes::st16;
using hal_bytes::st32;

uint8_t* halUtil_NewBuffer(tHalMacContext* pMac, uint32_t len) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return nullptr;
  }
  std::memset(mem, 0, len);
  return static_cast<uint8_t*>(mem);
}

uint8_t* halUtil_NewHostMsg(tHalMacContext* pMac, uint16_t type, uint32_t len) {
  uint8_t* m = halUtil_NewBuffer(pMac, len);
  if (!m) return nullptr;
  st16(m, type);
  st32(m + 4, len);
  return m;
}

uint8_t* halUtil_NewSlmMsg(tHalMacContext* pMac, uint16_t id, uint32_t len) {
  uint8_t* m = halUtil_NewBuffer(pMac, len);
  if (!m) return nullptr;
  st16(m, id);
  st16(m + 2, static_cast<uint16_t>(len));
  return m;
}
