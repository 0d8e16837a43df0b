// The address translation unit. Its UMA descriptor table lies in the memory map's
// ADU region (16 descriptors of 12 bytes); the HAL keeps a copy of each. The error
// interrupt only logs, clears and re-enables: the unit keeps running.
#include "hal_adu.h"

#include <cstring>

#include "err.h"
#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hwunits_callees.h"
#include "hw_wait.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "halAdu";

uint32_t intr_cback(void* context, uint32_t source) {
  return halAdu_ErrIntHandler(static_cast<tHalMacContext*>(context), source);
}

uint32_t uma_table(tHalMacContext* pMac) { return halMemMap_Get(pMac, MEMMAP_ADU_UMA); }

}  // namespace

uint32_t halAdu_Start(tHalMacContext* pMac, void*) {
  WLAN_Util_RegWrite(HAL_ADU_CONTROL, 0x0bff0003);
  (void)WLAN_Util_RegRead(HAL_ADU_CONTROL);
  if (pMac->gDriverType != 0) {
    HAL_LOG(pMac, 4, "FT ON\n");
    WLAN_Util_RegSetBits(HAL_ADU_FT_CONTROL, 0x01f0600f);
    WLAN_Util_RegWrite(HAL_ADU_UMA_PUSH, 0x104ff);
  } else {
    HAL_LOG(pMac, 4, "FT OFF\n");
    WLAN_Util_RegClearBits(HAL_ADU_FT_CONTROL, ~0xfe1ffff0u);
    WLAN_Util_RegSetBits(HAL_ADU_UMA_PUSH, 0x40000);
  }
  WLAN_Util_RegWrite(HAL_ADU_ERR_ENABLE, 0x3fff);
  HAL_LOG(pMac, 3, "halAdu_initErrorInterrupts: value %dl\n", 0x3fff);
  const uint32_t base = uma_table(pMac);
  if (halZeroDeviceMemory(base, HAL_ADU_UMA_ENTRIES * HAL_ADU_UMA_DESC) != 0)
    HAL_LOG(pMac, 2, "ERROR setting UMA BASE\n");
  else
    WLAN_Util_RegWrite(HAL_ADU_UMA_BASE, base);
  WLAN_Util_RegUpdateBits(HAL_ADU_CFG_282C, 0x90e, 0xfff);
  if (halAdu_SetTidQueueMap(pMac) != 0) return 5;
  WLAN_Util_RegSetBits(HAL_ADU_UMA_PUSH, 0x40000);
  WLAN_Util_RegSetBits(HAL_ADU_UMA_PUSH, 0x100000);
  return halRegisterIntrCback(pMac, HAL_ADU_INT_ERROR, 1, 1, intr_cback) == 0 ? 0 : 5;
}

uint32_t halAdu_Stop(tHalMacContext* pMac, void*) {
  halDeRegisterIntrCback(pMac, HAL_ADU_INT_ERROR, 1);
  return 0;
}

uint32_t halUMA_AllocId(tHalMacContext* pMac, uint8_t* index) {
  tHalAduState& a = pMac->hal.adu;
  for (uint8_t i = 0; i < HAL_ADU_UMA_ENTRIES; ++i) {
    if (a.umaDesc[i][2] & 1) continue;
    std::memset(a.umaDesc[i], 0, HAL_ADU_UMA_DESC);
    halZeroDeviceMemory(uma_table(pMac) + HAL_ADU_UMA_DESC * i, HAL_ADU_UMA_DESC);
    HAL_LOG(pMac, 4, "Got UMA descriptor index %d \n", i);
    *index = i;
    return 0;
  }
  HAL_LOG(pMac, 2, "UMA descriptor table full");
  return 21;
}

uint32_t halAdu_SetUmaStaDesc(tHalMacContext* pMac, uint8_t index, const uint8_t* desc) {
  if (index >= HAL_ADU_UMA_ENTRIES) return 5;
  std::memcpy(pMac->hal.adu.umaDesc[index], desc, HAL_ADU_UMA_DESC);
  const uint32_t address = uma_table(pMac) + HAL_ADU_UMA_DESC * index;
  HAL_LOG(pMac, 3, "HAL ADU UMA STA Desc address 0x%x\n", address);
  HAL_LOG(pMac, 3, "HAL ADU UMA STA Desc size 0x%x\n", HAL_ADU_UMA_DESC);
  return halWriteDeviceMemory(address, desc, HAL_ADU_UMA_DESC) == 0 ? 0 : 5;
}

uint32_t halAdu_UpdateUmaDescForPrivacy(tHalMacContext* pMac, uint8_t staIdx) {
  uint8_t uma = 255;
  const uint32_t r = halTable_GetStaUmaIdx(pMac, staIdx, &uma);
  if (r != 0) {
    HAL_LOG(pMac, 2, "Unable to get umaIdx for sta%d\n", staIdx);
    return r;
  }
  if (uma >= HAL_ADU_UMA_ENTRIES) {
    HAL_LOG(pMac, 2, "UMA Index not available\n");
    return 5;
  }
  uint8_t desc[HAL_ADU_UMA_DESC];
  std::memcpy(desc, pMac->hal.adu.umaDesc[uma], sizeof desc);
  desc[9] |= 0x40;
  const uint32_t w = halAdu_SetUmaStaDesc(pMac, uma, desc);
  if (w != 0) HAL_LOG(pMac, 2, "UMA programming failed\n");
  return w;
}

void halAdu_WriteUmaEntry(tHalMacContext*, uint32_t addressWord, uint32_t entry, uint8_t umaIdx) {
  WLAN_Util_RegWrite(HAL_ADU_UMA_ADDR, addressWord);
  WLAN_Util_RegWrite(HAL_ADU_UMA_ENTRY, static_cast<uint32_t>(umaIdx) << 16 | entry);
  WLAN_Util_RegWrite(HAL_ADU_UMA_CMD, umaIdx + 256u);
}

uint32_t halAdu_WriteUmaDefaultMacAddr(tHalMacContext* pMac, uint32_t high, uint32_t low, uint8_t staIdx,
                                       uint8_t slot) {
  if (slot >= 4) {
    HAL_LOG(pMac, 2, "Invalid BSS Index 0x%x\n", slot);
    return 0;
  }
  WLAN_Util_RegWrite(HAL_ADU_DEFAULT_ADDR[slot][0], low);
  WLAN_Util_RegWrite(HAL_ADU_DEFAULT_ADDR[slot][1], high);
  return halAdu_UpdateUMADefaultstaIdx(pMac, staIdx, slot);
}

uint32_t halAdu_UpdateUMADefaultstaIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t slot) {
  if (slot >= 4) {
    HAL_LOG(pMac, 2, "Invalid BSS Index 0x%x\n", slot);
    return 0;
  }
  const uint32_t reg = slot == 0 ? HAL_ADU_FT_CONTROL : HAL_ADU_DEFAULT_STAS;
  const uint32_t shift = slot == 0 ? 4 : 8 * (slot - 1u);
  HAL_LOG(pMac, 4, "value 0x%x\n", WLAN_Util_RegRead(reg));
  WLAN_Util_RegUpdateBits(reg, static_cast<uint32_t>(staIdx) << shift, 0xffu << shift);
  HAL_LOG(pMac, 4, "value 0x%x\n", WLAN_Util_RegRead(reg));
  return 0;
}

uint32_t halAdu_UpdateControlPushWq(tHalMacContext* pMac, uint8_t wq, uint32_t bits) {
  uint32_t v = WLAN_Util_RegRead(HAL_ADU_CONTROL) | bits;
  WLAN_Util_RegWrite(HAL_ADU_CONTROL, v);
  if (!(v & 2)) {
    HAL_LOG(pMac, 2, "halAdu_UpdateControlPushWq: Push Wq Control need to be set \n");
    return 5;
  }
  WLAN_Util_RegWrite(HAL_ADU_CONTROL, (v & 0x00ffffffu) | static_cast<uint32_t>(wq) << 24);
  return 0;
}

void halAdu_SetUmaControl(tHalMacContext*, uint32_t flag, uint8_t value) {
  if (flag)
    WLAN_Util_RegSetBits(HAL_ADU_UMA_PUSH, 0x100000);
  else
    WLAN_Util_RegUpdateBits(HAL_ADU_UMA_PUSH, static_cast<uint32_t>(value) << 24, 0xff100000u);
}

void halAdu_SetControlBit6(tHalMacContext*, uint32_t on) {
  if (on)
    WLAN_Util_RegSetBits(HAL_ADU_CONTROL, 0x40);
  else
    WLAN_Util_RegClearBits(HAL_ADU_CONTROL, 0x40);
}

uint32_t halAdu_SetTidQueueMap(tHalMacContext* pMac) {
  uint32_t map = 0;
  for (uint32_t tid = 0; tid < 8; ++tid) {
    uint8_t queue = 0;
    if (halBmu_TidToQueueId(pMac, tid, &queue) != 0) return 5;
    map |= (queue & 0xfu) << (4 * tid);
  }
  WLAN_Util_RegWrite(HAL_ADU_TID_MAP, map);
  return 0;
}

uint32_t halAdu_ErrIntHandler(tHalMacContext* pMac, uint32_t source) {
  WLAN_LOG(WLAN_MODULE_HAL, 2, "halAdu_ErrIntHandler: Enter ");
  halIntrDisable(source, 0, 0);
  const uint32_t status = WLAN_Util_RegRead(HAL_ADU_ERR_STATUS);
  WLAN_Util_RegWrite(HAL_ADU_ERR_STATUS, status);
  const uint32_t after = WLAN_Util_RegRead(HAL_ADU_ERR_STATUS);
  WLAN_Util_RegSetBits(HAL_ADU_CONTROL, 0x20);
  WLAN_Util_RegSetBits(HAL_ADU_UMA_CONTROL, 0x4);
  HAL_LOG(pMac, 2, "ADU Error Interrupt Status %x Clear Status %x \n aduCtrlClear %x umaCtrlClear %x", status, after,
          WLAN_Util_RegRead(HAL_ADU_CONTROL), WLAN_Util_RegRead(HAL_ADU_UMA_CONTROL));
  uint32_t r[9];
  for (int i = 0; i < 6; ++i) r[i] = WLAN_Util_RegRead(HAL_ADU_DEBUG0 + 4u * static_cast<uint32_t>(i));
  r[6] = WLAN_Util_RegRead(0xfb082858);
  r[7] = WLAN_Util_RegRead(0xfb08285c);
  r[8] = WLAN_Util_RegRead(0xfb082884);
  HAL_LOG(pMac, 2,
          "RWLAN_ADU_ADU_DEBUG0_REG %x, RWLAN_ADU_ADU_DEBUG1_REG %x, RWLAN_ADU_ADU_DEBUG2_REG %x, "
          "RWLAN_ADU_ADU_COUNTERS1_REG %x, RWLAN_ADU_ADU_COUNTERS2_REG %x, RWLAN_ADU_ADU_COUNTERS3_REG %x, "
          "RWLAN_ADU_UMA_TX_COUNTERS1_REG %x, RWLAN_ADU_UMA_TX_COUNTERS2_REG %x, RWLAN_ADU_UMA_TX_COUNTERS3_REG %x\n",
          r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
  halIntrClear(source);
  halIntrEnable(source, 0, 0);
  return 0;
}

uint32_t halAdu_BckupUmaEntries(tHalMacContext* pMac, uint32_t** cursor) {
  uint32_t* out = *cursor;
  for (uint8_t sta = 0; sta < pMac->hal.staTableSize && sta < HAL_NUM_STA; ++sta) {
    uint8_t uma = 255, type = 0, bss = 2, mac[6];
    if (halTable_IsStaValid(pMac, sta) != 0 || halTable_GetStaType(pMac, sta, &type) != 0 || type != 1) continue;
    if (halTable_GetBssIndexForSta(pMac, &bss, sta) != 0 || halGetBssSystemRole(pMac, bss) == 3) continue;
    if (halTable_GetStaUmaIdx(pMac, sta, &uma) != 0 || uma == 255 || halTable_GetStaMac(pMac, sta, mac) != 0) continue;
    *out++ = 0x00082869;
    *out++ = static_cast<uint32_t>(mac[2]) << 24 | static_cast<uint32_t>(mac[3]) << 16 |
             static_cast<uint32_t>(mac[4]) << 8 | mac[5];
    *out++ = 0x00082865;
    *out++ = static_cast<uint32_t>(uma) << 16 | static_cast<uint32_t>(mac[0]) << 8 | mac[1];
    *out++ = 0x0008286d;
    *out++ = uma + 256u;
  }
  *cursor = out;
  return 0;
}

// The ADU reports its initialisation after a wake-up within a few polls; one that
// never completes leaves the core unusable, so the wait ends on the fatal path.
void halAdu_PollInitDone(tHalMacContext* pMac) {
  uint32_t value = WLAN_Util_RegRead(HAL_ADU_INIT_DONE);
  HW_WAIT_OR_FATAL("halAdu", "halAdu_PollInitDone: init done reads 0x%x after %d us", value,
                   (value = WLAN_Util_RegRead(HAL_ADU_INIT_DONE), HAL_LOG(pMac, 5, "Polling"), value != 0),
                   HAL_ADU_INIT_POLL_US, HAL_ADU_INIT_POLL_BOUND_US);
  WLAN_Util_RegWrite(HAL_ADU_INIT_ACK, 0x80000000u);
}

uint32_t halAdu_ExpandRegAddr(tHalMacContext* pMac, uint32_t address) {
  if (((address >> 28) != 0 && (address & 0x0f000000u) == 0) || address == 0xff000000u) return address;
  const uint32_t source = WLAN_Util_RegRead(HAL_ADU_EXPAND_SOURCE);
  const uint32_t top = (address & 0x01000000u) ? (source & 0xff) : (source >> 8 & 0xff);
  const uint32_t result = top << 24 | (address & 0x00fffffcu);
  if (top == 0) {
    HAL_LOG(pMac, 1, "halAdu_ExpandRegAddr: 0x%x from 0x%x (0x%x)\n", result, address, source);
    ERR_FATAL_FILE("halAdu", "halAdu_ExpandRegAddr: result 0x%x, source 0x%x, address 0x%x", result, source, address);
  }
  return result;
}

void halAdu_ResetUmaIdx(tHalMacContext* pMac) {
  pMac->hal.adu.umaCount = 0;
  pMac->hal.adu.umaLimit = static_cast<uint16_t>(halCfg_Value(pMac, WNI_CFG_NUM_STA));
}
