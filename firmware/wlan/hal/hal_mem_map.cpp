// The memory map: the regions of the units' descriptors laid out one after the
// other from 0xfb292800, as the station and BSS counts and the chip need.
#include "hal_mem_map.h"

#include "chip_io.h"
#include "dalsys.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_slm_if.h"
#include "hal_callees.h"
#include "wlan_pal.h"

using hal_bytes::ld32;
using hal_bytes::st32;

namespace {

constexpr uint32_t kVirtualStations = 25;
uint8_t* g_mem_map;

void put(uint32_t offset, uint32_t value) { st32(g_mem_map + offset, value); }
uint32_t get(uint32_t offset) { return ld32(g_mem_map + offset); }

}  // namespace

tHalTpeGeometry halTpeGeometry;

uint32_t halMemMap_Get(tHalMacContext*, uint32_t offset) { return g_mem_map ? get(offset) : 0; }

void halMemMap_SetStations(tHalMacContext* pMac, uint32_t stations) {
  put(MEMMAP_MAX_STA, stations);
  put(MEMMAP_MAX_DPU, get(MEMMAP_MAX_BSS) + stations);
  halDpu_SetMaxEntries(pMac, get(MEMMAP_MAX_DPU));
}

uint32_t halMemoryMap_Open(tHalMacContext* pMac, void* openParms) {
  if (!g_mem_map) {
    void* mem = nullptr;
    if (DALSYS_Malloc(MEMMAP_LEN, &mem) != DAL_SUCCESS) return 5;
    g_mem_map = static_cast<uint8_t*>(mem);
  }
  for (uint32_t i = 0; i < MEMMAP_LEN; ++i) g_mem_map[i] = 0;
  host_to_chip(g_mem_map, &pMac->hal.memMapAddr);
  const auto* p = static_cast<const uint16_t*>(openParms);  // maxStation, maxBssId
  put(MEMMAP_MAX_BSS, p[1]);
  put(MEMMAP_MAX_STA, p[0]);
  put(MEMMAP_MAX_DPU, static_cast<uint32_t>(p[0]) + p[1]);
  put(MEMMAP_COUNT, 11);
  put(MEMMAP_REGION_BASE, HAL_MEMMAP_BASE);
  put(MEMMAP_REGION_SIZE, HAL_MEMMAP_SIZE);
  return 0;
}

uint32_t halMemoryMap_Start(tHalMacContext* pMac, void*) {
  const bool vsta = pMac->hal.vstaSupport != 0;
  uint32_t chip = halPhy_GetChipVersion(pMac);
  halTpeGeometry = chip == 0x20000000 ? tHalTpeGeometry{0x400, 0x180, 0x280, 0x1E0}
                                      : tHalTpeGeometry{0x200, 0x104, 0xFC, 0x5C};
  HAL_LOG(pMac, 3, "Chip revNum 0x%x", chip);
  const uint32_t N = get(MEMMAP_MAX_DPU), S = get(MEMMAP_MAX_STA), B = get(MEMMAP_MAX_BSS), T = halTpeGeometry.block;
  put(MEMMAP_DESC_BASE, HAL_MEMMAP_BASE);
  uint32_t at = HAL_MEMMAP_BASE;
  auto region = [&](uint32_t slot, uint32_t size) {
    put(slot, at);
    put(slot + 4, size);
    at += size;
  };
  if (vsta) {
    void* dpu = nullptr;
    uint32_t r = pal_dpu_desc_mem_alloc(N * 0x180, &dpu);
    if (r != PAL_STATUS_SUCCESS) {
      HAL_LOG(pMac, 2, "pal_dpu_desc_mem_alloc fail %d", r);
      return 5;
    }
    uint32_t dpu_addr = 0;
    host_to_chip(dpu, &dpu_addr);
    put(MEMMAP_DPU_DESC, dpu_addr);
    put(MEMMAP_DPU_DESC + 4, N * 0x60);
  } else {
    region(MEMMAP_DPU_DESC, N * 0x60);
  }
  region(MEMMAP_KEY_DESC, N * 0x10);
  region(MEMMAP_MIC_KEY, N * 0x10);
  region(MEMMAP_REPLAY, N * 0x100);
  put(MEMMAP_TPE_STA, at);
  put(MEMMAP_TPE_STA_SIZE, vsta ? T * 16 : T * S);
  at += vsta ? T * 16 : T * S;
  if (vsta) {
    void* tpe = nullptr;
    uint32_t r = pal_tpe_desc_mem_alloc(T * kVirtualStations, &tpe);
    if (r != PAL_STATUS_SUCCESS) {
      HAL_LOG(pMac, 2, "pal_tpe_desc_mem_alloc fail %d", r);
      return 5;
    }
    uint32_t tpe_addr = 0;
    host_to_chip(tpe, &tpe_addr);
    put(MEMMAP_TPE_VSTA, tpe_addr);
  }
  region(MEMMAP_RPE_STA, vsta ? 0x1600 : S * 0x160);
  region(MEMMAP_RPE_BITMAP, 0xC);
  region(MEMMAP_BTQM_WQ, vsta ? 0x580 : S * 0x58);
  region(MEMMAP_SW_TEMPLATE, 0x100);
  region(MEMMAP_SLM_SW_TEMPLATE, vsta ? 0x800 : 0x400);
  region(MEMMAP_BEACON_TEMPLATE, B * 0x180);
  region(MEMMAP_PROBE_RSP_TEMPLATE, B * 0x180);
  region(MEMMAP_ADU_UMA, 0xC0);
  region(MEMMAP_ADU_RECFG, 0x2800);
  put(MEMMAP_ADU_RECFG_COPY, get(MEMMAP_ADU_RECFG));
  uint32_t packet = 0;
  uint32_t r = pal_shared_mem_alloc(0x40000, &packet);
  if (r != PAL_STATUS_SUCCESS) {
    HAL_LOG(pMac, 2, "pal_pkt_mem_alloc fail %d", r);
    return 5;
  }
  put(MEMMAP_PACKET_MEMORY, packet);
  put(MEMMAP_LOCAL_PKT_START, HAL_LOCAL_PKT_START);
  put(MEMMAP_LOCAL_PKT_END, HAL_LOCAL_PKT_END);
  HAL_LOG(pMac, 3, "sizeof(tDpuDescriptor) 0x%x", 0x60);
  HAL_LOG(pMac, 3, "sizeof(tDpuKeyDescriptor) 0x%x", 0x10);
  HAL_LOG(pMac, 3, "sizeof(tDpuMicKeyDescriptor) 0x%x", 0x10);
  HAL_LOG(pMac, 3, "sizeof(tDpuReplayCounterDescriptor) 0x%x", 0x10);
  HAL_LOG(pMac, 3, "sizeof(tTpeStaDesc) 0x%x", 0x104);
  HAL_LOG(pMac, 3, "sizeof(tTpeStaStats) 0x%x", 0xFC);
  HAL_LOG(pMac, 3, "sizeof(tTpeStaDescV1) 0x%x", 0x180);
  HAL_LOG(pMac, 3, "sizeof(tTpeStaStatsV1) 0x%x", 0x280);
  HAL_LOG(pMac, 3, "sizeof(tRpeStaDesc) 0x%x", 0x160);
  HAL_LOG(pMac, 3, "sizeof(tRpePartialBAInfo) 0x%x", 0xC);
  HAL_LOG(pMac, 3, "sizeof(tAduUmaStaDesc) 0x%x", 0xC);
  HAL_LOG(pMac, 3, "maxBss %u , maxSta %u\n", B, S);
  struct Line {
    const char* offset;
    const char* size;
    uint32_t slot;
  };
  static const Line kLines[] = {
      {"DPU Desc offset 0x%x\n", "DPU Desc size 0x%x\n", MEMMAP_DPU_DESC},
      {"KEY Desc offset 0x%x\n", "KEY Desc size 0x%x\n", MEMMAP_KEY_DESC},
      {"MIC KEY offset 0x%x\n", "MIC KEY size 0x%x\n", MEMMAP_MIC_KEY},
      {"Replay Counters offset 0x%x\n", "Replay Counters size 0x%x\n", MEMMAP_REPLAY},
      {"TPE STA Desc offset 0x%x\n", nullptr, MEMMAP_TPE_STA},
      {"RPE STA Desc Offset 0x%x\n", "RPE STA Desc Size 0x%x\n", MEMMAP_RPE_STA},
      {"RPE Partial Bitmap Offset 0x%x\n", "RPE Partial Bitmap Size 0x%x\n", MEMMAP_RPE_BITMAP},
      {"BTQM Tx WQ offset 0x%x\n", "BTQM Tx WQ size 0x%x\n", MEMMAP_BTQM_WQ},
      {"SW Template offset 0x%x\n", "SW Template size 0x%x\n", MEMMAP_SW_TEMPLATE},
      {"SLM SW Template offset 0x%x\n", "SLM SW Template size 0x%x\n", MEMMAP_SLM_SW_TEMPLATE},
      {"Beacon Template offset 0x%x\n", "Beacon Template size 0x%x\n", MEMMAP_BEACON_TEMPLATE},
      {"ProbeRsp Template offset 0x%x\n", "ProbeRsp Template size 0x%x\n", MEMMAP_PROBE_RSP_TEMPLATE},
      {"ADU UMA STA Desc offset 0x%x\n", "ADU UMA STA Desc Size 0x%x\n", MEMMAP_ADU_UMA},
      {"ADU Reg Recfg Table offset 0x%x\n", "ADU Reg Recfg Table size 0x%x\n", MEMMAP_ADU_RECFG},
  };
  for (const Line& l : kLines) {
    halLog(pMac, 3, l.offset, get(l.slot));
    if (l.slot == MEMMAP_TPE_STA) {
      if (vsta) halLog(pMac, 2, "TPE VSTA Desc offset 0x%x\n", get(MEMMAP_TPE_VSTA));
      halLog(pMac, 3, "TPE STA Desc size 0x%x\n", get(MEMMAP_TPE_STA_SIZE));
    } else {
      halLog(pMac, 3, l.size, get(l.slot + 4));
    }
  }
  halLog(pMac, 3, "PACKET MEMORY offset 0x%x\n", get(MEMMAP_PACKET_MEMORY));
  halLog(pMac, 3, "Local PACKET MEMORY start Address 0x%x\n", HAL_LOCAL_PKT_START);
  halLog(pMac, 3, "Local PACKET MEMORY end Address 0x%x\n", HAL_LOCAL_PKT_END);
  // Only a warning: the virtual-station layout itself always runs past this bound.
  if (at >= HAL_LOCAL_PKT_START) HAL_LOG(pMac, 1, "Re-check MEMORY MAP!!!");
  return 0;
}
