// The receive protocol engine (RPE): its start, the per-station descriptor table
// (11 queue descriptors of 32 bytes per station, stations 0-11), the queue command
// protocol and the interrupt of block-ack requests outside an agreement. Part of
// the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_RPE_STATIONS = 12;
constexpr uint32_t HAL_RPE_QUEUES = 11;
constexpr uint32_t HAL_RPE_QUEUE_DESC = 32;
constexpr uint32_t HAL_RPE_STA_DESC = 352;
constexpr uint32_t HAL_RPE_INT_BAR = 163;
constexpr uint32_t HAL_RPE_BAR_REPORT_EVERY = 25;
constexpr uint32_t HAL_SLM_JOB_DELBA_IND = 41;
constexpr uint32_t HAL_RPE_DESC_BASE = 0xfb082400;
constexpr uint32_t HAL_RPE_STA_LIMIT = 0xfb082404;
constexpr uint32_t HAL_RPE_CONFIG = 0xfb082410;
constexpr uint32_t HAL_RPE_QUEUE_UPDATE = 0xfb082414;
constexpr uint32_t HAL_RPE_ERROR_INFO = 0xfb08247c;
constexpr uint32_t HAL_RPE_QUEUE_CMD = 0xfb082504;
constexpr uint32_t HAL_RPE_QUEUE_CTRL = 0xfb082508;

// The RPE's part of the HAL context: each station's descriptor copy and its count
// of block-ack requests outside an agreement.
struct tHalRpeState {
  uint8_t staDesc[HAL_RPE_STATIONS][HAL_RPE_STA_DESC];
  uint32_t barOutsideBa[41];
  uint32_t word;
  uint8_t state[2];
};

uint32_t halRpe_Start(tHalMacContext* pMac, void* parameter);
uint32_t halRpe_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halRpe_cfgStaDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* desc);
uint32_t halRpe_ReadQueueDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, uint8_t* desc);
uint32_t halRpe_WriteQueueDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, const uint8_t* desc);
uint32_t halRpe_SaveQueueDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, const uint8_t* desc);
uint32_t halRpe_UpdateQueueDesc(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, uint32_t flag);
uint32_t halRpe_QueueCtrl(tHalMacContext* pMac, uint8_t staIdx, uint8_t queue, uint32_t value);
uint32_t halRpe_BarInNonBAsession_ErrIntHandler(tHalMacContext* pMac, uint32_t source);
