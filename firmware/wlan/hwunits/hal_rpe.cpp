// The receive protocol engine. Its station-descriptor table lies in the memory
// map's RPE region (352 bytes per station); the HAL keeps a copy of each station's
// descriptor. A block-ack request for a TID without an agreement raises source 163:
// the first of a station and every 25th after it reach the link manager as job 41.
#include "hal_rpe.h"

#include <cstring>

#include "hal_ba.h"
#include "hal_bmu.h"
#include "hal_bmu_poll.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "wlan_util_io.h"

namespace {

uint32_t intr_cback(void* context, uint32_t source) {
  return halRpe_BarInNonBAsession_ErrIntHandler(static_cast<tHalMacContext*>(context), source);
}

uint32_t queue_addr(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue) {
  return halMemMap_Get(pMac, MEMMAP_RPE_STA) + HAL_RPE_STA_DESC * staIdx + HAL_RPE_QUEUE_DESC * queue;
}

bool bad(uint8_t staIdx, uint8_t queue) { return staIdx >= HAL_RPE_STATIONS || queue >= HAL_RPE_QUEUES; }

}  // namespace

uint32_t halRpe_Start(tHalMacContext* pMac, void*) {
  const uint32_t stations = pMac->hal.staTableSize ? pMac->hal.staTableSize : 1;
  const uint32_t highest = stations - 1 < 15 ? stations - 1 : 15;
  // The second value is the low half of the partial block-ack region's address.
  const uint32_t partial = halMemMap_Get(pMac, MEMMAP_RPE_BITMAP);
  WLAN_Util_RegWrite(HAL_RPE_STA_LIMIT, (partial & 0xffff) << 16 | highest);
  const uint32_t table = halMemMap_Get(pMac, MEMMAP_RPE_STA);
  if (halZeroDeviceMemory(table, halMemMap_Get(pMac, MEMMAP_RPE_STA + 4)) != 0) return 5;
  WLAN_Util_RegWrite(HAL_RPE_DESC_BASE, table);
  WLAN_Util_RegWrite(HAL_RPE_CONFIG, 255u << 16 | 3);
  if (halZeroDeviceMemory(partial, halMemMap_Get(pMac, MEMMAP_RPE_BITMAP + 4)) != 0) return 5;
  tHalRpeState& r = pMac->hal.rpe;
  r.word = 0;
  r.state[0] = 2;
  r.state[1] = 0;
  // The block-ack sessions' table and reorder-buffer pool start empty with the engine.
  halBa_Init(pMac);
  return halRegisterIntrCback(pMac, HAL_RPE_INT_BAR, 1, 1, intr_cback) == 0 ? 0 : 5;
}

uint32_t halRpe_Stop(tHalMacContext* pMac, void*) {
  halDeRegisterIntrCback(pMac, HAL_RPE_INT_BAR, 1);
  return 0;
}

uint32_t halRpe_cfgStaDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* desc) {
  if (staIdx >= pMac->hal.staTableSize) return 7;
  if (staIdx >= HAL_RPE_STATIONS || !desc) return 5;
  std::memcpy(pMac->hal.rpe.staDesc[staIdx], desc, HAL_RPE_STA_DESC);
  return halWriteDeviceMemory(queue_addr(pMac, staIdx, 0), desc, HAL_RPE_STA_DESC);
}

uint32_t halRpe_ReadQueueDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, uint8_t* desc) {
  if (bad(staIdx, queue) || !desc) return 5;
  std::memset(desc, 0, HAL_RPE_QUEUE_DESC);
  return halReadDeviceMemory(queue_addr(pMac, staIdx, queue), desc, HAL_RPE_QUEUE_DESC);
}

uint32_t halRpe_WriteQueueDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, const uint8_t* desc) {
  if (bad(staIdx, queue) || !desc) return 5;
  return halWriteDeviceMemory(queue_addr(pMac, staIdx, queue), desc, HAL_RPE_QUEUE_DESC);
}

uint32_t halRpe_SaveQueueDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, const uint8_t* desc) {
  if (bad(staIdx, queue) || !desc) return 5;
  std::memcpy(pMac->hal.rpe.staDesc[staIdx] + HAL_RPE_QUEUE_DESC * queue, desc, HAL_RPE_QUEUE_DESC);
  return 0;
}

uint32_t halRpe_QueueCtrl(tHalMacContext*, uint8_t staIdx, uint8_t queue, uint32_t value) {
  if (bad(staIdx, queue)) return 5;
  WLAN_Util_RegWrite(HAL_RPE_QUEUE_CTRL, static_cast<uint32_t>(staIdx) << 8 | static_cast<uint32_t>(queue) << 16 | value);
  return 0;
}

uint32_t halRpe_UpdateQueueDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, uint32_t) {
  if (halRpe_QueueCtrl(pMac, staIdx, queue, 1) != 0) return 5;
  WLAN_Util_RegWrite(HAL_RPE_QUEUE_UPDATE, 17);
  WLAN_Util_RegWrite(HAL_RPE_QUEUE_CMD, static_cast<uint32_t>(staIdx) << 8 | static_cast<uint32_t>(queue) << 16 | 1);
  auto idle = []() { return !(WLAN_Util_RegRead(HAL_RPE_QUEUE_CMD) & 2); };
  if (!halBmu_Poll(1, HAL_BMU_POLL_BOUND, idle)) {
    HAL_LOG(pMac, 2, "RPE queue command for STA %d queue %d still busy after %d polls\n", staIdx, queue,
            HAL_BMU_POLL_BOUND);
    return 5;
  }
  return 0;
}

uint32_t halRpe_BarInNonBAsession_ErrIntHandler(tHalMacContext* pMac, uint32_t source) {
  const uint32_t info = WLAN_Util_RegRead(HAL_RPE_ERROR_INFO);
  halIntrDisable(source, 0, 0);
  const uint8_t sta = static_cast<uint8_t>(info >> 16 & 0x1f);
  uint32_t& count = pMac->hal.rpe.barOutsideBa[sta < 41 ? sta : 40];
  if (count % HAL_RPE_BAR_REPORT_EVERY != 0) {
    ++count;
    halIntrClear(source);
    halIntrEnable(source, 0, 0);
    return 0;
  }
  ++count;
  // The job carries a delete-BA record in the host's message form; the link
  // manager forwards it, then clears and re-enables the source.
  uint8_t job[128] = {};
  job[0] = HAL_SLM_JOB_DELBA_IND;
  uint8_t* rec = job + 4;
  hal_bytes::st16(rec, 188);
  hal_bytes::st32(rec + 4, 28);
  hal_bytes::st16(rec + 8, sta);
  halTable_GetStaMac(pMac, sta, rec + 10);
  rec[16] = static_cast<uint8_t>(info >> 21 & 0xf);
  hal_bytes::st32(rec + 18, info >> 28);
  halTable_GetStaBssid(pMac, sta, rec + 22);
  if (!slmJobPost || slmJobPost(job, 1) != 0) HAL_LOG(pMac, 2, "Could not post message to slmJob\n");
  return 0;
}
