// The WLAN core's shared-memory layout (`memMap`, "MemMap" module): counts at
// open, the regions of the units' descriptors at every start. The record lives
// in chip RAM at the offsets of hal_slm_if.h; the link manager reads it.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_MEMMAP_BASE = 0xfb292800;
constexpr uint32_t HAL_MEMMAP_SIZE = 0x7800;
constexpr uint32_t HAL_LOCAL_PKT_START = 0xfb29a000;
constexpr uint32_t HAL_LOCAL_PKT_END = 0xfb29e000;

uint32_t halMemoryMap_Open(tHalMacContext* pMac, void* openParms);
uint32_t halMemoryMap_Start(tHalMacContext* pMac, void* parameter);
// The u32 at `offset` of the record.
uint32_t halMemMap_Get(tHalMacContext* pMac, uint32_t offset);
// The station count `halStart` settles on, with maxDpuEntries = BSSs + stations.
void halMemMap_SetStations(tHalMacContext* pMac, uint32_t stations);
// The TPE per-station geometry: block, descriptor and statistics sizes.
struct tHalTpeGeometry {
  uint32_t block, desc, stats, further;
};
extern tHalTpeGeometry halTpeGeometry;
