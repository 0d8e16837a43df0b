// The encryption unit. Host copies of the four tables live in static storage for
// 43 entries; the device tables lie in the memory map's DPU regions. The error
// interrupt only disables, clears and posts job 42; the job reads the status and
// the BDs of the error work queue on the MTP workloop.
#include "hal_dpu.h"

#include <cstring>
#include <initializer_list>

#include "hal_bmu.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_msg.h"
#include "hal_slm_if.h"
#include "hal_disa.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "hal_util.h"
#include "hwunits_callees.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"
#include "wmi_links.h"


// The WMI layer, above the hardware units, reports MIC failures to its host.
__attribute__((weak)) uint32_t WLANWMI_SendMicErrorInd(tHalMacContext* pMac, const uint8_t* micInfo, const uint8_t* rxBd);

namespace {

tHalDpuDescRecord g_desc[HAL_DPU_MAX];
tHalDpuKeyRecord g_keys[HAL_DPU_MAX];
tHalDpuKeyRecord g_mic[HAL_DPU_MAX];
tHalDpuRcRecord g_rc[HAL_DPU_MAX];

constexpr uint32_t kBdBytes = 128;

tHalDpuState& dpu(tHalMacContext* pMac) { return pMac->hal.dpu; }
uint32_t base(tHalMacContext* pMac, uint32_t region) { return halMemMap_Get(pMac, region); }
uint32_t desc_addr(tHalMacContext* pMac, uint32_t i) { return base(pMac, MEMMAP_DPU_DESC) + HAL_DPU_DESC * i; }

bool bad_index(tHalMacContext* pMac, uint32_t index) {
  if (index < dpu(pMac).count) return false;
  HAL_LOG(pMac, 3, "Got invalid index %d \n", index);
  return true;
}

uint32_t write_desc(tHalMacContext* pMac, uint32_t i, uint32_t length) {
  return halWriteDeviceMemory(desc_addr(pMac, i), g_desc[i].desc, length) == 0 ? 0 : 5;
}

uint32_t zero_key(tHalMacContext* pMac, tHalDpuKeyRecord* table, uint32_t region, uint8_t id, const char* fail) {
  if (id >= dpu(pMac).count) return 6;
  table[id].inUse = 0;
  std::memset(table[id].desc, 0, HAL_DPU_KEY_DESC);
  if (halZeroDeviceMemory(base(pMac, region) + HAL_DPU_KEY_DESC * id, HAL_DPU_KEY_DESC) != 0) {
    halLog(pMac, 2, "%s: %d: %s", __func__, __LINE__, fail);
    return 5;
  }
  return 0;
}

// Key byte i of a key of length L sits at p = 16 - L + i, in word p / 4 at bit
// 8 x (3 - p mod 4): right-aligned, each word most significant byte first.
void pack_msb_first(uint8_t* desc, const uint8_t* key, uint32_t len) {
  uint32_t words[4] = {};
  for (uint32_t i = 0; i < len; ++i) {
    const uint32_t p = 16 - len + i;
    words[p / 4] |= static_cast<uint32_t>(key[i]) << (8 * (3 - p % 4));
  }
  for (uint32_t w = 0; w < 4; ++w) hal_bytes::st32(desc + 4 * w, words[w]);
}

uint32_t rc_slot_addr(tHalMacContext* pMac, const tHalDpuRcRecord& r, uint32_t slot) {
  return base(pMac, MEMMAP_REPLAY) + 4096u * r.page + 16u * (slot % 256);
}

void set_tid_slot(uint8_t* desc, uint32_t tid, uint8_t slot) { desc[16 + 4 * (tid / 4) + (3 - tid % 4)] = slot; }

uint32_t intr_cback(void* context, uint32_t source) {
  halDpu_ErrorIntHandle(static_cast<tHalMacContext*>(context), source);
  return 0;
}

}  // namespace

void halDpu_SetMaxEntries(tHalMacContext* pMac, uint32_t entries) { dpu(pMac).maxEntries = entries; }

uint32_t halDpu_Open(tHalMacContext* pMac, void*) {
  tHalDpuState& d = dpu(pMac);
  const uint32_t n = d.maxEntries ? d.maxEntries : HAL_NUM_BSSID + HAL_NUM_STA;
  if (n >= 255 || n > HAL_DPU_MAX) {
    HAL_LOG(pMac, 2, "Exceeded max entries\n");
    return 5;
  }
  const uint32_t keep = d.maxEntries;
  d = tHalDpuState{};
  d.maxEntries = keep;
  d.descriptors = g_desc;
  d.keys = g_keys;
  d.micKeys = g_mic;
  d.replayCounters = g_rc;
  std::memset(g_desc, 0, sizeof g_desc);
  std::memset(g_keys, 0, sizeof g_keys);
  std::memset(g_mic, 0, sizeof g_mic);
  std::memset(g_rc, 0, sizeof g_rc);
  d.count = static_cast<uint8_t>(n);
  HAL_LOG(pMac, 3, "Allocate DPU tables, size %u\n", n);
  return 0;
}

uint32_t halDpu_Close(tHalMacContext*, void*) { return 0; }

uint32_t halDpu_Start(tHalMacContext* pMac, void*) {
  tHalDpuState& d = dpu(pMac);
  // The memory map sizes the device tables for the entries the start settled on
  // (BSSs + stations): the unit uses no more, so no table runs into its neighbour.
  if (d.maxEntries && d.maxEntries < d.count) d.count = static_cast<uint8_t>(d.maxEntries);
  const uint32_t n = d.count;
  WLAN_Util_RegWrite(HAL_DPU_CONTROL, 0x40000006);
  WLAN_Util_RegWrite(0xfb080cb8, 128);
  WLAN_Util_RegWrite(0xfb080cb8, 0);
  struct Table {
    uint32_t region, size, reg;
  } const tables[] = {{MEMMAP_DPU_DESC, HAL_DPU_DESC, HAL_DPU_DESC_BASE},
                      {MEMMAP_KEY_DESC, HAL_DPU_KEY_DESC, HAL_DPU_KEY_BASE},
                      {MEMMAP_MIC_KEY, HAL_DPU_KEY_DESC, HAL_DPU_MIC_BASE},
                      {MEMMAP_REPLAY, HAL_DPU_RC_UNIT, HAL_DPU_RC_BASE}};
  for (const Table& t : tables) {
    const uint32_t at = base(pMac, t.region);
    halZeroDeviceMemory(at, t.size * n);
    WLAN_Util_RegWrite(t.reg, WLAN_Util_VirtToPhys(at));
    if (t.reg == HAL_DPU_MIC_BASE) WLAN_Util_RegWrite(HAL_DPU_MIC_BASE2, WLAN_Util_VirtToPhys(at));
  }
  WLAN_Util_RegWrite(HAL_DPU_CFG_1874, 0xff08);
  WLAN_Util_RegWrite(HAL_DPU_CFG_1878, 0xffffffff);
  d.shadow1878 = 0xffffffff;
  d.ownedByte = 0;
  WLAN_Util_RegSetBits(0xfb0818f0, 0x80);
  WLAN_Util_RegSetBits(0xfb0818e8, 0x4);
  WLAN_Util_RegSetBits(HAL_DPU_CONTROL, 0x400);
  for (uint32_t r = 0xfb081920; r <= 0xfb08193c; r += 4) WLAN_Util_RegWrite(r, 256);
  WLAN_Util_RegWrite(0xfb080070, 0x809);
  const uint8_t zero[HAL_DPU_DESC] = {};
  for (uint32_t i = 0; i < n; ++i) halWriteDeviceMemory(desc_addr(pMac, i), zero, HAL_DPU_DESC);
  for (uint32_t i = 0; i < n; ++i) {
    g_desc[i].index = g_keys[i].index = g_mic[i].index = static_cast<uint8_t>(i);
    g_desc[i].inUse = g_keys[i].inUse = g_mic[i].inUse = g_rc[i].inUse = 0;
    g_rc[i].baseSlot = static_cast<uint8_t>(i);
    g_rc[i].page = 0;
  }
  WLAN_Util_RegWrite(HAL_DPU_CFG_1874, 0xff08);
  WLAN_Util_RegWrite(HAL_DPU_CFG_1878, 0xfff80001);
  d.shadow1878 = 0xfff80001;
  WLAN_Util_RegWrite(HAL_DPU_CFG_18F8, 24);
  WLAN_Util_RegSetBits(HAL_DPU_CONTROL, 0x20);
  uint8_t self = 255;
  if (halDpu_AllocId(pMac, &self) != 0) {
    HAL_LOG(pMac, 2, "Unable to Allocate DPU index\n");
    return 5;
  }
  if (self != 0) {
    HAL_LOG(pMac, 2, "dpuIdx for self entry is %u (expected to be %u)\n", self, 0u);
    return 5;
  }
  WLAN_Util_RegSetBits(HAL_DPU_CONTROL, 0x1000);
  if (WLAN_Util_RegRead(HAL_DPU_CMEM_BDS) & 0xffff) WLAN_Util_RegSetBits(HAL_DPU_CONTROL, 0x10);
  WLAN_Util_RegSetBits(HAL_DPU_CFG_1828, 0x4c);
  WLAN_Util_RegSetBits(HAL_DPU_CONTROL, 0x180);
  halRegisterIntrCback(pMac, HAL_DPU_INT_ERROR, 1, 1, intr_cback);
  WLAN_Util_RegWrite(HAL_DPU_ERR_MASK, 0x9fffff);
  return 0;
}

uint32_t halDpu_Stop(tHalMacContext* pMac, void*) {
  if (!dpu(pMac).descriptors) return 0;
  std::memset(g_desc, 0, sizeof g_desc);
  std::memset(g_keys, 0, sizeof g_keys);
  std::memset(g_mic, 0, sizeof g_mic);
  std::memset(g_rc, 0, sizeof g_rc);
  halDeRegisterIntrCback(pMac, HAL_DPU_INT_ERROR, 1);
  return 0;
}

uint32_t halDpu_AllocId(tHalMacContext* pMac, uint8_t* index) {
  for (uint32_t i = 0; i < dpu(pMac).count; ++i) {
    tHalDpuDescRecord& r = g_desc[i];
    if (r.inUse) continue;
    r.inUse = 1;
    r.ownsKeys = 1;
    r.keyId = r.keyId2 = r.micKeyId = r.rcId = 255;
    r.desc[12] &= ~7u;
    r.desc[2] = 0;
    r.desc[3] &= 0xf0;
    *index = static_cast<uint8_t>(i);
    return 0;
  }
  HAL_LOG(pMac, 2, "DPU descriptor table full");
  return 8;
}

uint32_t halDpu_ResetReplayCounterEntry(tHalMacContext* pMac, uint8_t index) {
  if (index >= dpu(pMac).count || !g_desc[index].inUse) return 0;
  tHalDpuDescRecord& r = g_desc[index];
  const uint32_t sig = ((r.desc[0] >> 6 | r.desc[1] << 2) + 1) & 7;
  const uint16_t w0 = static_cast<uint16_t>((hal_bytes::ld16(r.desc) & ~0x1c0u) | sig << 6);
  hal_bytes::st16(r.desc, w0);
  r.inUse = 0;
  return write_desc(pMac, index, 4);
}

uint32_t halDpu_ReleaseDescriptor(tHalMacContext* pMac, uint8_t index) {
  if (index >= dpu(pMac).count || !g_desc[index].inUse) return 0;
  tHalDpuDescRecord& r = g_desc[index];
  if (r.ownsKeys) {
    if (r.keyId != 255) halDpu_ReleaseKeyId(pMac, r.keyId);
    if (r.keyId2 != 255) halDpu_ReleaseKeyId(pMac, r.keyId2);  // the CMAC subkey
    if (r.micKeyId != 255) halDpu_ReleaseMicKeyId(pMac, r.micKeyId);
  }
  if (r.rcId != 255) halDpu_ReleaseRCId(pMac, index, r.rcId);
  r.keyId = r.keyId2 = r.micKeyId = r.rcId = 255;
  // The signature survives: keep bytes 0-1's bits 6-8 while the rest is cleared.
  const uint16_t sig = hal_bytes::ld16(r.desc) & 0x1c0;
  std::memset(r.desc, 0, HAL_DPU_DESC);
  hal_bytes::st16(r.desc, sig);
  if (halZeroDeviceMemory(desc_addr(pMac, index), HAL_DPU_DESC) != 0) {
    HAL_LOG(pMac, 2, "halZeroDeviceMemory() failed \n");
    return 5;
  }
  halStats_ClearDpuStats(pMac, index);
  return halDpu_ResetReplayCounterEntry(pMac, index);
}

uint32_t halDpu_SetDescriptorAttributes(tHalMacContext* pMac, uint8_t index, uint32_t encType, uint8_t keyId,
                                        uint8_t keyId2, uint8_t micKeyId, uint8_t rcId, uint8_t singleTidRc,
                                        uint8_t keySlot, uint8_t wpiValue, uint8_t copySlot) {
  if (bad_index(pMac, index)) return 6;
  tHalDpuDescRecord& r = g_desc[index];
  if (!r.inUse) return 19;
  r.ownsKeys = 1;
  r.keyId = keyId;
  r.keyId2 = keyId2;
  r.micKeyId = micKeyId;
  r.rcId = rcId;
  uint8_t* d = r.desc;
  const uint8_t mode = static_cast<uint8_t>(encType == eSIR_ED_AES_128_CMAC ? eSIR_ED_CCMP : encType & 7);
  d[12] = static_cast<uint8_t>((d[12] & 0x18) | mode);
  d[15] = static_cast<uint8_t>((d[15] & ~0x20u) | (singleTidRc ? 0x20 : 0));
  if (keyId != 255) {
    if (keySlot <= 3) d[8 + keySlot] = keyId;
    else if (keySlot == 4) d[13] = keyId;
    else if (keySlot == 5) d[14] = keyId;
    else {
      d[8] = keyId;
      HAL_LOG(pMac, 2, "Got invalid KeyIndex %d \n", keySlot);
    }
  } else {
    d[8] = 0;
  }
  if (encType == eSIR_ED_WEP40 || encType == eSIR_ED_WEP104) d[9] = d[10] = d[11] = d[8];
  if (encType == eSIR_ED_AES_128_CMAC) {
    if (keySlot == 4) d[6] = keyId2 == 255 ? 0 : keyId2;
    if (keySlot == 5) d[7] = keyId2 == 255 ? 0 : keyId2;
  }
  uint8_t baseSlot = 0;
  if (rcId == 255 || rcId >= dpu(pMac).count) {
    d[15] &= 0xf0;
  } else {
    d[15] = static_cast<uint8_t>((d[15] & 0xf0) | (g_rc[rcId].page & 0xf));
    baseSlot = g_rc[rcId].baseSlot;
  }
  d[12] = static_cast<uint8_t>((d[12] & 0x1f) | (keySlot & 7) << 5);
  if (encType == eSIR_ED_WPI) {
    hal_bytes::st16(d, static_cast<uint16_t>((hal_bytes::ld16(d) & ~7u) | (wpiValue & 7)));
    if (copySlot) d[9] = d[8];
  }
  for (uint32_t t = 0; t < 16; ++t)
    set_tid_slot(d, t, static_cast<uint8_t>(baseSlot + (encType == eSIR_ED_WPI ? 4 * t : t)));
  HAL_LOG(pMac, 3,
          "Configuring the DPU Descriptor per STA Key (%d) for Dpu %d \n mode %d keySlot %d keyIdx %d %d %d %d %d %d "
          "4d %d 5d %d rcSet %d singleTidRc %d signature %d\n",
          keyId, index, d[12] & 7, d[12] >> 5, d[8], d[9], d[10], d[11], d[13], d[14], d[6], d[7], d[15] & 0xf,
          d[15] >> 5 & 1, hal_bytes::ld16(d) >> 6 & 7);
  return write_desc(pMac, index, 64);
}

uint32_t halDpu_SetFragThreshold(tHalMacContext* pMac, uint8_t index, uint16_t threshold) {
  if (bad_index(pMac, index)) return 6;
  tHalDpuDescRecord& r = g_desc[index];
  static constexpr uint16_t kAllowance[8] = {28, 36, 36, 48, 44, 64, 28, 28};
  const uint16_t allowance = kAllowance[r.desc[12] & 7];
  const uint16_t bytes = threshold >= allowance ? static_cast<uint16_t>(threshold - allowance) : threshold;
  const uint16_t units = (bytes / 4) & 0xfff;
  auto put = [units](uint8_t* d) {
    hal_bytes::st16(d + 2, static_cast<uint16_t>((hal_bytes::ld16(d + 2) & 0xf000) | units));
  };
  put(r.desc);
  uint8_t dev[4];
  if (halReadDeviceMemory(desc_addr(pMac, index), dev, 4) != 0) return 5;
  put(dev);
  HAL_LOG(pMac, 4, "round DPU [%d] fragment threshold %d byte to %d DWORD \n", index, threshold, units);
  return halWriteDeviceMemory(desc_addr(pMac, index), dev, 4) == 0 ? 0 : 5;
}

uint32_t halDpu_GetSignature(tHalMacContext* pMac, uint8_t index, uint8_t* signature) {
  if (index >= dpu(pMac).count || !g_desc[index].inUse) return 19;
  *signature = static_cast<uint8_t>(hal_bytes::ld16(g_desc[index].desc) >> 6 & 7);
  return 0;
}

// A TID outside 0-15 is refused: the descriptor holds sixteen sequence numbers.
uint32_t halDpu_GetSequence(tHalMacContext* pMac, uint8_t index, uint8_t tid, uint16_t* sequence) {
  if (bad_index(pMac, index)) return 6;
  if (tid >= 16) return 19;
  uint8_t d[HAL_DPU_DESC];
  if (halReadDeviceMemory(desc_addr(pMac, index), d, HAL_DPU_DESC) != 0) return 5;
  *sequence = hal_bytes::ld16(d + 64 + 2 * tid) & 0xfff;
  HAL_LOG(pMac, 4, "tid %d sequence %d\n", tid, *sequence);
  return 0;
}

uint32_t halDpu_ClearEncryptMode(tHalMacContext* pMac, uint8_t index) {
  if (bad_index(pMac, index)) return 6;
  uint8_t d[HAL_DPU_DESC];
  if (halReadDeviceMemory(desc_addr(pMac, index), d, HAL_DPU_DESC) != 0) return 5;
  if ((d[12] & 7) == 0) return 0;
  g_desc[index].desc[12] &= ~7u;
  return write_desc(pMac, index, HAL_DPU_DESC);
}

#define DPU_GET_ID(fn, field)                                              \
  uint32_t fn(tHalMacContext* pMac, uint8_t index, uint8_t* id) {          \
    if (bad_index(pMac, index)) return 6;                                  \
    if (g_desc[index].field == 255) return 5;                              \
    *id = g_desc[index].field;                                             \
    return 0;                                                              \
  }
DPU_GET_ID(halDpu_GetKeyDescIdx, keyId)
DPU_GET_ID(halDpu_GetMicKeyDescIdx, micKeyId)
DPU_GET_ID(halDpu_GetRCIdx, rcId)
#undef DPU_GET_ID

uint32_t halDpu_GetDescriptorCounters(tHalMacContext* pMac, uint8_t index, uint8_t* counters) {
  if (bad_index(pMac, index)) return 6;
  uint8_t d[HAL_DPU_DESC];
  if (halReadDeviceMemory(desc_addr(pMac, index), d, HAL_DPU_DESC) != 0) return 5;
  std::memset(counters, 0, 36);
  std::memcpy(counters, d + 32, 8);        // u32 at 32 and 36
  std::memcpy(counters + 8, d + 43, 5);    // bytes 43-47
  std::memcpy(counters + 16, d + 48, 4);   // u16 at 48 and 50
  std::memcpy(counters + 20, d + 52, 8);   // u32 at 52 and 56
  return 0;
}

uint32_t halDpu_AllocKeyId(tHalMacContext* pMac, uint8_t* id) {
  for (uint32_t i = 0; i < dpu(pMac).count; ++i)
    if (!g_keys[i].inUse) {
      g_keys[i].inUse = 1;
      *id = static_cast<uint8_t>(i);
      return 0;
    }
  HAL_LOG(pMac, 2, "DPU Key descriptor table full");
  return 11;
}

uint32_t halDpu_ReleaseKeyId(tHalMacContext* pMac, uint8_t id) {
  const uint32_t r = zero_key(pMac, g_keys, MEMMAP_KEY_DESC, id, "halZeroDeviceMemory1() failed \n");
  if (r == 0) HAL_LOG(pMac, 4, "Released DPU Key index %d \n", id);
  return r;
}

uint32_t halDpu_SetKeyDescriptor(tHalMacContext* pMac, uint8_t id, uint32_t encType, const uint8_t* key) {
  if (encType == 0 || encType >= 7 || id >= dpu(pMac).count) return 6;
  const uint32_t len = encType == eSIR_ED_WEP40 ? 5 : encType == eSIR_ED_WEP104 ? 13 : 16;
  pack_msb_first(g_keys[id].desc, key, len);
  return halWriteDeviceMemory(base(pMac, MEMMAP_KEY_DESC) + HAL_DPU_KEY_DESC * id, g_keys[id].desc,
                              HAL_DPU_KEY_DESC) == 0
             ? 0
             : 5;
}

uint32_t halDpu_AllocMicKeyId(tHalMacContext* pMac, uint8_t* id, uint8_t requested) {
  if (requested >= dpu(pMac).count || g_mic[requested].inUse) {
    HAL_LOG(pMac, 2, "DPU MicKey descriptor table full");
    return 22;
  }
  g_mic[requested].inUse = 1;
  *id = requested;
  return 0;
}

uint32_t halDpu_ReleaseMicKeyId(tHalMacContext* pMac, uint8_t id) {
  const uint32_t r = zero_key(pMac, g_mic, MEMMAP_MIC_KEY, id, "halZeroDeviceMemory1() failed \n");
  if (r == 0) HAL_LOG(pMac, 4, "Released DPU Key index %d \n", id);
  return r;
}

uint32_t halDpu_SetMicKeyDescriptor(tHalMacContext* pMac, uint8_t id, const uint8_t* key, uint32_t direction) {
  if (id >= dpu(pMac).count) return 6;
  const uint8_t* mic = key + 16;
  static constexpr uint32_t kSet[4] = {4, 0, 12, 8}, kClear[4] = {12, 8, 4, 0};
  for (uint32_t w = 0; w < 4; ++w)
    hal_bytes::st32(g_mic[id].desc + 4 * w, hal_bytes::ld32(mic + (direction ? kSet[w] : kClear[w])));
  return halWriteDeviceMemory(base(pMac, MEMMAP_MIC_KEY) + HAL_DPU_KEY_DESC * id, g_mic[id].desc, 16) == 0 ? 0 : 5;
}

uint32_t halDpu_SetWPIMicKeyDescriptor(tHalMacContext* pMac, uint8_t id, const uint8_t* mic) {
  if (id >= dpu(pMac).count) return 6;
  pack_msb_first(g_mic[id].desc, mic, 16);
  return halWriteDeviceMemory(base(pMac, MEMMAP_MIC_KEY) + HAL_DPU_KEY_DESC * id, g_mic[id].desc, 16) == 0 ? 0 : 5;
}

// Record r owns unit r of the table: no two records share an entry. A WPI record
// needs 64 slots, four units starting at a multiple of 4, all free.
uint32_t halDpu_AllocRCId(tHalMacContext* pMac, uint32_t encType, uint8_t* id) {
  const uint32_t n = dpu(pMac).count, span = encType == eSIR_ED_WPI ? 4 : 1;
  for (uint32_t i = 0; i + span <= n; i += span) {
    bool free = true;
    for (uint32_t k = 0; k < span; ++k) free = free && !g_rc[i + k].inUse;
    if (!free) continue;
    for (uint32_t k = 0; k < span; ++k) {
      g_rc[i + k].inUse = 1;
      g_rc[i + k].owner = static_cast<uint8_t>(i);
    }
    tHalDpuRcRecord& r = g_rc[i];
    r.span = static_cast<uint8_t>(span);
    r.page = static_cast<uint8_t>(i / 16);
    r.baseSlot = static_cast<uint8_t>(16 * (i % 16));
    *id = static_cast<uint8_t>(i);
    return 0;
  }
  HAL_LOG(pMac, 2, "DPU Replay Coutner table full");
  return 11;
}

uint32_t halDpu_ReleaseRCId(tHalMacContext* pMac, uint8_t, uint8_t rcId) {
  if (rcId >= dpu(pMac).count) return 6;
  const uint32_t span = g_rc[rcId].span ? g_rc[rcId].span : 1;
  for (uint32_t k = 0; k < span && rcId + k < dpu(pMac).count; ++k) g_rc[rcId + k].inUse = 0;
  g_rc[rcId].span = 0;
  return 0;
}

uint32_t halDpu_SetRCDescriptor(tHalMacContext* pMac, uint8_t rcId, uint32_t rce, uint32_t wce, const uint8_t* start) {
  if (bad_index(pMac, rcId)) return 6;
  (void)wce;
  tHalDpuRcRecord& r = g_rc[rcId];
  for (uint32_t t = 0; t < 16; ++t) {
    uint8_t* e = r.entries[t];
    std::memset(e, 0, 4);
    std::memset(e + 6, 0, 6);
    e[12] = start[t];
    e[13] = static_cast<uint8_t>((e[13] & ~3u) | (rce ? 2 : 0));
    e[14] = e[15] = 0;
    if (halWriteDeviceMemory(rc_slot_addr(pMac, r, r.baseSlot + t), e, 16) != 0) return 5;
  }
  return 0;
}

uint32_t halDpu_SetWAPIRCDescriptor(tHalMacContext* pMac, uint8_t rcId, const uint8_t* txPn, const uint8_t* rxPn) {
  if (bad_index(pMac, rcId)) return 6;
  tHalDpuRcRecord& r = g_rc[rcId];
  for (uint32_t t = 0; t < 16; ++t) {
    uint8_t* e = r.entries[t];
    std::memcpy(e, txPn, 16);
    std::memcpy(e + 16, rxPn, 16);
    e[32] = 0;
    e[33] = static_cast<uint8_t>((e[33] & ~3u) | 2);
    if (halWriteDeviceMemory(rc_slot_addr(pMac, r, r.baseSlot + 4 * t), e, HAL_DPU_WPI_ENTRY) != 0) return 5;
  }
  return 0;
}

namespace {
uint32_t rc_check_bit(tHalMacContext* pMac, uint8_t index, uint8_t tid, bool set) {
  if (bad_index(pMac, index) || tid >= 16) return 6;
  const uint8_t rcId = g_desc[index].rcId;
  if (rcId >= dpu(pMac).count) return 5;
  tHalDpuRcRecord& r = g_rc[rcId];
  uint8_t* e = r.entries[tid];
  e[13] = static_cast<uint8_t>(set ? e[13] | 1 : e[13] & ~1u);
  return halWriteDeviceMemory(rc_slot_addr(pMac, r, r.baseSlot + tid), e, 16) == 0 ? 0 : 5;
}
}  // namespace

uint32_t halDpu_SetRcCheckBit(tHalMacContext* pMac, uint8_t index, uint8_t tid) {
  return rc_check_bit(pMac, index, tid, true);
}
uint32_t halDpu_ClearRcCheckBit(tHalMacContext* pMac, uint8_t index, uint8_t tid) {
  return rc_check_bit(pMac, index, tid, false);
}

// Any key descriptor in use is taken (its ids range over the whole table).
uint32_t halDpu_SetWepKeys(tHalMacContext* pMac, uint8_t index, uint32_t encType, uint8_t defaultKeyId,
                           const uint8_t* ids) {
  if (bad_index(pMac, index)) return 6;
  if (defaultKeyId >= 4) return 19;
  HAL_LOG(pMac, 3, "keyId0:%x keyId1:%x keyId2:%x keyId3:%x\n", ids[0], ids[1], ids[2], ids[3]);
  tHalDpuDescRecord& r = g_desc[index];
  uint8_t* d = r.desc;
  for (uint32_t s = 0; s < 4; ++s) d[8 + s] = ids[s] < dpu(pMac).count && g_keys[ids[s]].inUse ? ids[s] : 255;
  r.ownsKeys = 0;
  r.keyId = ids[defaultKeyId];
  if (r.rcId == 255) {
    const uint32_t a = halDpu_AllocRCId(pMac, encType, &r.rcId);
    if (a != 0) {
      r.rcId = 255;
      return a;
    }
  }
  const uint8_t zeros[16] = {};
  const uint32_t s = halDpu_SetRCDescriptor(pMac, r.rcId, 0, 0, zeros);
  if (s != 0) return s;
  d[12] = static_cast<uint8_t>((d[12] & 0x18) | (encType & 7) | (defaultKeyId & 7) << 5);
  d[15] = static_cast<uint8_t>((d[15] & 0xf0) | (g_rc[r.rcId].page & 0xf));
  for (uint32_t t = 0; t < 16; ++t) set_tid_slot(d, t, static_cast<uint8_t>(g_rc[r.rcId].baseSlot + t));
  HAL_LOG(pMac, 3, "Configure WEP Key for Dpu %d\n", index);
  HAL_LOG(pMac, 3, "DPUDesc.keyIndex0:%x DPUDesc.keyIndex1:%x DPUDesc.keyIndex2:%x DPUDesc.keyIndex3:%x\n", d[8], d[9],
          d[10], d[11]);
  return write_desc(pMac, index, 64);
}

void halDpu_ProgramWqDefaults(tHalMacContext*) {
  for (uint32_t r : {0xfb081854u, 0xfb08185cu, 0xfb081860u, 0xfb081864u}) WLAN_Util_RegWrite(r, 0x1010);
}

void halDpu_SetControlBit15(tHalMacContext* pMac, uint32_t flag) {
  uint32_t v = WLAN_Util_RegRead(HAL_DPU_CFG_1878);
  v = flag ? v | 0x8000 : v & ~0x8000u;
  WLAN_Util_RegWrite(HAL_DPU_CFG_1878, v);
  WLAN_Util_RegWrite(HAL_DPU_CFG_1878, v & 0xfff80001u);
  dpu(pMac).shadow1878 = v & 0xfff80001u;
}

void halDpu_DrainErrorWq(tHalMacContext*) {
  for (uint32_t bd = halBmu_CmdReadWqPop(HAL_DPU_ERR_WQ, __func__, __LINE__); bd != 0;
       bd = halBmu_CmdReadWqPop(HAL_DPU_ERR_WQ, __func__, __LINE__))
    halBmu_ReleaseBd(bd);
}

void halDpu_ErrorIntHandle(tHalMacContext* pMac, uint32_t source) {
  halIntrDisable(source, 0, 0);
  halIntrClear(source);
  HAL_LOG(pMac, 2, "halDpu_ErrorIntHandle Post Job\n");
  uint8_t job[128] = {static_cast<uint8_t>(HAL_SLM_JOB_DPU_ERROR)};
  // A failed post leaves source 84 disabled: re-enabling it here with the errors
  // still latched would raise it again at once.
  if (!slmJobPost || slmJobPost(job, 1) != 0) HAL_LOG(pMac, 2, "Could not post message to slmJob\n");
}

namespace {

void count_error(tHalMacContext* pMac, uint32_t& counter, const char* name, uint32_t status, uint32_t wqCount) {
  ++counter;
  if (counter % HAL_DPU_ERR_LOG_EVERY == 0)
    HAL_LOG(pMac, 1, "%s Int Received %d times, intRegStatus = %d, errWqCnt= %d !!\n", name, counter, status, wqCount);
}

void trace_packet_error(tHalMacContext* pMac, uint32_t bd, const uint8_t* raw) {
  tHalDpuState& d = dpu(pMac);
  tHalDpuTraceRecord& t = d.trace[d.traceIndex];
  d.traceIndex = (d.traceIndex + 1) % HAL_DPU_TRACE_ENTRIES;
  const uint32_t w0 = hal_bytes::ld32(raw), w2 = hal_bytes::ld32(raw + 8), w3 = hal_bytes::ld32(raw + 12),
                 w4 = hal_bytes::ld32(raw + 16), w5 = hal_bytes::ld32(raw + 20);
  t = tHalDpuTraceRecord{static_cast<uint8_t>(w3 >> 24), static_cast<uint8_t>(w3 >> 16), static_cast<uint8_t>(w4 >> 8 & 0xf),
                         static_cast<uint8_t>(w5 >> 24), static_cast<uint8_t>(w5 >> 16), static_cast<uint8_t>(w5 >> 7 & 0x1f),
                         static_cast<uint8_t>(w3 & 0x7f), 0, static_cast<uint16_t>(w2 >> 16), static_cast<uint16_t>(w2),
                         static_cast<uint16_t>(w3 >> 7 & 0x1ff), static_cast<uint16_t>(w4 >> 16),
                         static_cast<uint16_t>(bd), static_cast<uint16_t>(w0 >> 7 & 1), 0};
  t.time = halSysTimerGetTicks();
}

bool read_bd(tHalMacContext* pMac, uint32_t bd, uint8_t* out, uint32_t length) {
  const uint32_t address = halBmu_BdIdxToAddr(pMac, bd);
  WLAN_Util_CacheCmd(1, address, length);
  return halReadDeviceMemory(address, out, length) == 0;
}

// The 128-byte BD and, when the frame's header runs past it, the next PDU.
bool get_bd_from_error_wq(tHalMacContext* pMac, uint32_t bd, uint8_t* buffer) {
  if (!read_bd(pMac, bd, buffer, kBdBytes)) return false;
  const uint32_t w2 = hal_bytes::ld32(buffer + 8), w3 = hal_bytes::ld32(buffer + 12);
  const uint32_t offset = w3 >> 7 & 0x1ff;
  if (offset + 16 > kBdBytes) {
    HAL_LOG(pMac, 2, "DPU MIC ERROR MPDU OFFSET : %d is greater than %d So reading nex PDU Index :%d\n", offset,
            kBdBytes, w2 >> 16);
    if (w3 & 0x7f) return false;
    if (!read_bd(pMac, w2 >> 16, buffer + kBdBytes, kBdBytes)) return false;
  }
  return true;
}

void copy_addr(uint8_t* out, const uint8_t* hdr, uint32_t at) { std::memcpy(out, hdr + at, 6); }

}  // namespace

uint32_t halDpu_GetDpuMICErrorInfoFromBD(const uint8_t* buffer, tHalMicErrorInfo* info) {
  const uint32_t w3 = hal_bytes::ld32(buffer + 12), w5 = hal_bytes::ld32(buffer + 20);
  const uint32_t hdrOffset = w3 >> 16 & 0xff, secOffset = w3 >> 7 & 0xff;
  // The header's 48 bytes and the security header's 8 must lie in the 256 read.
  if (hdrOffset + 48 > 2 * kBdBytes || secOffset + 8 > 2 * kBdBytes) return 5;
  const uint8_t* hdr = buffer + hdrOffset;
  const uint8_t* sec = buffer + secOffset;
  const uint16_t fc = hal_bytes::ld16(hdr);
  const bool toDs = (fc >> 8 & 1) != 0, fromDs = (fc >> 9 & 1) != 0;
  uint8_t a3[6], a4[6];
  copy_addr(info->receiver, hdr, 4);
  copy_addr(info->transmitter, hdr, 10);
  copy_addr(a3, hdr, 16);
  copy_addr(a4, hdr, 24);
  std::memcpy(info->destination, toDs ? a3 : info->receiver, 6);
  std::memcpy(info->source, toDs && fromDs ? a4 : fromDs ? a3 : info->transmitter, 6);
  info->multicast = info->destination[0] & 1;
  info->secByte1 = sec[1];
  info->keyId = sec[3] >> 6;
  const uint8_t tsc[6] = {sec[7], sec[6], sec[5], sec[4], sec[0], sec[2]};
  std::memcpy(info->tsc, tsc, 6);
  info->staIdx = static_cast<uint8_t>(w5 >> 8);
  info->feedback = buffer[20];
  return 0;
}

uint32_t halDpu_HandleMICErrorInterrupt(tHalMacContext* pMac, uint32_t bd) {
  uint8_t* buffer = nullptr;
  if (palAllocateMemory(reinterpret_cast<void**>(&buffer), 2 * kBdBytes) != 0 || !buffer) {
    HAL_LOG(pMac, 2, "Error Allocating Memory for BD Failed\n");
    return 5;
  }
  std::memset(buffer, 0, 2 * kBdBytes);
  uint32_t result = 0;
  void* mem = nullptr;
  tHalMicErrorInfo info{};
  if (!get_bd_from_error_wq(pMac, bd, buffer)) {
    HAL_LOG(pMac, 2, "Unable to Get BD\n");
    result = 5;
  } else if (halDpu_GetDpuMICErrorInfoFromBD(buffer, &info) != 0) {
    HAL_LOG(pMac, 2, "DPU MIC ERROR header at %d outside the BD\n", hal_bytes::ld32(buffer + 12) >> 16 & 0xff);
    result = 5;
  } else if (palAllocateCommandBuff(&mem, HAL_MIC_FAILURE_IND_LEN) != PAL_STATUS_SUCCESS || !mem) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    result = 5;
  } else {
    auto* m = static_cast<uint8_t*>(mem);
    std::memset(m, 0, HAL_MIC_FAILURE_IND_LEN);
    hal_bytes::st16(m, HAL_MIC_FAILURE_IND);
    hal_bytes::st32(m + 4, HAL_MIC_FAILURE_IND_LEN);
    const uint8_t* da = info.destination;
    const uint8_t* sa = info.source;
    const uint8_t* ta = info.transmitter;
    HAL_LOG(pMac, 4, "DPU MIC ERROR Dpu feedback : %d\n", info.feedback);
    HAL_LOG(pMac, 4, "DPU MIC ERROR DA %x:%x:%x:%x:%x:%x\n", da[0], da[1], da[2], da[3], da[4], da[5]);
    HAL_LOG(pMac, 4, "DPU MIC ERROR SA %x:%x:%x:%x:%x:%x\n", sa[0], sa[1], sa[2], sa[3], sa[4], sa[5]);
    HAL_LOG(pMac, 4, "DPU MIC ERROR TA %x:%x:%x:%x:%x:%x\n", ta[0], ta[1], ta[2], ta[3], ta[4], ta[5]);
    if (info.multicast)
      HAL_LOG(pMac, 4, "DPU MIC ERROR FOR MULTICAST\n");
    else
      HAL_LOG(pMac, 4, "DPU MIC ERROR FOR UNICAST\n");
    uint8_t bss = 2;
    halTable_GetBssIndexForSta(pMac, &bss, info.staIdx);
    const uint8_t* bssid = halGetBssSystemRole(pMac, bss) == 1 ? info.receiver : info.transmitter;
    std::memcpy(m + 8, bssid, 6);
    std::memcpy(m + 14, sa, 6);
    std::memcpy(m + 20, ta, 6);
    std::memcpy(m + 26, da, 6);
    m[32] = info.multicast;
    m[33] = info.secByte1;
    m[34] = info.keyId;
    std::memcpy(m + 35, info.tsc, 6);
    std::memcpy(m + 41, info.receiver, 6);
    if (WLANWMI_ShouldSendHalRsp && WLANWMI_ShouldSendHalRsp()) {
      HAL_LOG(pMac, 2, "Posting WLAN_HAL_MIC_FAILURE_IND!!\n");
      if (halSendUmacMsg(pMac, m, HAL_MIC_FAILURE_IND_LEN) != 0) {
        HAL_LOG(pMac, 2, "WLAN_HAL_MIC_FAILURE_IND send Failed");
        palFreeCommandBuff(m);
      }
    } else {
      // The WMI layer reads the indication body (from the BSSID on) and the frame's BD.
      if (WLANWMI_SendMicErrorInd) WLANWMI_SendMicErrorInd(pMac, m + 8, buffer);
      palFreeCommandBuff(m);
    }
  }
  palFreeMemory(buffer);
  return result;
}

uint32_t halDpu_GetUnprotHeader(const uint8_t* bd, uint8_t* copy) {
  const uint32_t offset = hal_bytes::ld32(bd + 12) >> 16 & 0xff;
  // Only the 32 header bytes used are copied, and only from within the BD.
  if (offset + 32 > kBdBytes) return 5;
  std::memcpy(copy, bd, 76);
  std::memcpy(copy + 76, bd + offset, 32);
  return 0;
}

uint32_t halDpu_HandlePktErrorUnprotErrInterrupt(tHalMacContext* pMac, uint32_t bd, uint32_t* release) {
  tHalDpuState& d = dpu(pMac);
  if (d.syncQueue) {
    HAL_LOG(pMac, 3, "**Push it to sync Q***\n");
    if (bd) halBmu_ReleaseBd(bd);
    *release = 0;
    return 0;
  }
  uint8_t* buffer = nullptr;
  if (palAllocateMemory(reinterpret_cast<void**>(&buffer), 108) != 0 || !buffer) {
    HAL_LOG(pMac, 2, "Could not allocate memory\n");
    *release = 1;
    return 5;
  }
  HAL_LOG(pMac, 2, "DpuErrorWq, bdIdx is %d\n", bd);
  uint8_t raw[kBdBytes];
  if (!read_bd(pMac, bd, raw, kBdBytes) || halDpu_GetUnprotHeader(raw, buffer) != 0) {
    HAL_LOG(pMac, 2, "BD %d header at %d outside the BD\n", bd, hal_bytes::ld32(raw + 12) >> 16 & 0xff);
    if (bd) halBmu_ReleaseBd(bd);
    palFreeMemory(buffer);
    *release = 0;
    return 5;
  }
  const uint8_t* hdr = buffer + 76;
  // The frame-control field as the 802.11 header carries it (little-endian).
  const uint16_t fc = hal_bytes::ld16(hdr);
  const uint32_t seq = hdr[23] * 16u + hdr[22] / 16u;
  HAL_LOG(pMac, 2,
          "StaMacHdr fc 0x%x seq %d BdIdx = %d, Addr1 %x:%x:%x:%x:%x:%x, Addr2= %x:%x:%x:%x:%x:%x\n", fc, seq, bd,
          hdr[4], hdr[5], hdr[6], hdr[7], hdr[8], hdr[9], hdr[10], hdr[11], hdr[12], hdr[13], hdr[14], hdr[15]);
  if (std::memcmp(hdr + 10, pMac->hal.rxp.peerAddr, 6) == 0 && !(fc & 0x0200) && !(fc & 0x0030)) {
    bmuCommand_push_wq(pMac, 24, bd);
  } else {
    HAL_LOG(pMac, 2, "**Push it to sync Q***\n");
    if (bd) halBmu_ReleaseBd(bd);
  }
  palFreeMemory(buffer);
  *release = 0;
  return 0;
}

void halIntDPUErrorHandler(tHalMacContext* pMac) {
  tHalDpuState& d = dpu(pMac);
  uint32_t status = 0, mask = 0;
  if (halReadRegister(pMac, HAL_DPU_ERR_STATUS, &status) != 0 ||
      halWriteRegister(pMac, HAL_DPU_ERR_STATUS, status) != 0 || halReadRegister(pMac, HAL_DPU_ERR_MASK, &mask) != 0) {
    HAL_LOG(pMac, 2, "Unable to read DPU Error Int Register Status!\n");
    macSysResetReq(pMac, 1);
  }
  const uint32_t unregistered = status & ~mask;
  status &= mask;
  const uint32_t wqCount = WLAN_Util_RegRead(HAL_DPU_ERR_WQ_COUNT);
  HAL_LOG(pMac, 1, "DPU Err Status: %0x Mask :%0x errWqCnt:%0x Unreg Int:%0x \n", status, mask, wqCount, unregistered);
  uint32_t release = 0;
  for (uint32_t bd = halBmu_CmdReadWqPop(HAL_DPU_ERR_WQ, __func__, __LINE__); bd != 0;
       bd = halBmu_CmdReadWqPop(HAL_DPU_ERR_WQ, __func__, __LINE__)) {
    if (d.encryptRspPending) halMsg_EncryptDataRsp(pMac, nullptr, 0);
    if (status == 0) release = 1;
    if (status & (1u << 23)) {
      count_error(pMac, d.micErrors, "dpuMicErr", status, wqCount);
      halDpu_HandleMICErrorInterrupt(pMac, bd);
      release = 1;
    }
    if (status & 0x1fffff) {
      count_error(pMac, d.pktErrors, "dpuPktErr", status, wqCount);
      HAL_LOG(pMac, 2, "DPU Pkt Err, dumping the BD:%0x \n", bd);
      uint8_t raw[kBdBytes] = {};
      read_bd(pMac, bd, raw, kBdBytes);
      trace_packet_error(pMac, bd, raw);
      if (d.verboseDump == 1)
        for (uint32_t l = 0; l < 16; ++l) {
          const uint8_t* b = raw + 8 * l;
          HAL_LOG(pMac, 2, "%0x %0x %0x %0x %0x %0x %0x %0x\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
        }
      release = 1;
      if (status & (1u << 15)) halDpu_HandlePktErrorUnprotErrInterrupt(pMac, bd, &release);
    }
    if (status & (1u << 27)) {
      count_error(pMac, d.watchdogErrors, "dpuWatchDogErr", status, wqCount);
      release = 1;
    }
    if (release && bd) halBmu_ReleaseBd(bd);
  }
  if (unregistered & 0xe0000000u) {
    HAL_LOG(pMac, 1, "DPU FATAL Error: Status 0x%x, Unregint 0x%x, errWqCnt 0x%x\n", status, unregistered, wqCount);
    macSysResetReq(pMac, 1);
  }
}
