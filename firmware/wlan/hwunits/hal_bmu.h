// The buffer manager (BMU): start-up programming of the packet memory's idle
// lists, the command interface of the work queues (push, pop, head, tail, count,
// BD links, requests and releases), the command trace, the stations of the
// transmit queue manager (BTQM) with their enable, flush and configuration, a
// few statistics and the BMU interrupts. Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_BMU_PKT_MEMORY_SIZE = 0x40000;
constexpr uint32_t HAL_BMU_NUM_BDS = 2048;
constexpr uint32_t HAL_BMU_CMEM_BDS = 128;
constexpr uint32_t HAL_BMU_NUM_WQS = 28;
constexpr uint32_t HAL_BMU_RELEASE_FIFO = 0xff;  // queue number of the release FIFO
constexpr uint32_t HAL_BMU_BTQM_STATIONS = 12;
constexpr uint32_t HAL_BMU_BTQM_QUEUES = 11;
constexpr uint32_t HAL_BMU_MODULES = 11;
constexpr uint32_t HAL_BMU_INT_ERROR = 90;
constexpr uint32_t HAL_BMU_INT_UNKNOWN_ADDR2 = 118;
constexpr uint32_t HAL_BMU_WQ_UNKNOWN_ADDR2 = 15;
constexpr uint32_t HAL_BMU_POLL_BOUND = 20000;      // polls of a register that never finishes
constexpr uint32_t HAL_BMU_FIFO_WAIT_BOUND = 1000;  // release-FIFO waits before writing anyway
constexpr uint32_t HAL_SLM_JOB_UNKNOWN_ADDR2 = 38;

// Command space and registers.
constexpr uint32_t HAL_BMU_CMD_BASE = 0xfb800000;
constexpr uint32_t HAL_BMU_CONTROL = 0xfb080000;
constexpr uint32_t HAL_BMU_ERR_STATUS = 0xfb080004;
constexpr uint32_t HAL_BMU_ERR_ENABLE = 0xfb080008;
constexpr uint32_t HAL_BMU_ERR_ADDR = 0xfb08000c;
constexpr uint32_t HAL_BMU_ERR_WDATA = 0xfb080010;
constexpr uint32_t HAL_BMU_MODULE_RSV = 0xfb080014;
constexpr uint32_t HAL_BMU_WQ_ENABLE = 0xfb08006c;
constexpr uint32_t HAL_BMU_DEBUG_SELECT = 0xfb080074;
constexpr uint32_t HAL_BMU_AVAIL_DDR = 0xfb080084;
constexpr uint32_t HAL_BMU_CONFIG = 0xfb080088;
constexpr uint32_t HAL_BMU_DISABLE_WQ_DA = 0xfb08008c;
constexpr uint32_t HAL_BMU_RELEASE_FIFO_STATUS = 0xfb0800bc;
constexpr uint32_t HAL_BTQM_CONTROL1 = 0xfb0800f0;
constexpr uint32_t HAL_BTQM_CONTROL2 = 0xfb0800f4;
constexpr uint32_t HAL_BTQM_STATUS = 0xfb0800f8;
constexpr uint32_t HAL_BTQM_STA_CONTROL = 0xfb0800fc;
constexpr uint32_t HAL_BTQM_TXQ_ADDR = 0xfb080100;
constexpr uint32_t HAL_BTQM_TXQ_WDATA0 = 0xfb080104;
constexpr uint32_t HAL_BTQM_TXQ_WDATA1 = 0xfb080108;
constexpr uint32_t HAL_BTQM_TXQ_CTRL = 0xfb08010c;
constexpr uint32_t HAL_BTQM_TXQ_RDATA0 = 0xfb080110;
constexpr uint32_t HAL_BTQM_TXQ_RDATA1 = 0xfb080114;
constexpr uint32_t HAL_BMU_BD_INFO = 0xfb080118;
constexpr uint32_t HAL_BMU_TX_QID_STAID_CFG = 0xfb080138;
constexpr uint32_t HAL_BMU_TX_WQ_BASE = 0xfb080140;
constexpr uint32_t HAL_BMU_FAST_LINK = 0xfb080170;
constexpr uint32_t HAL_BMU_STA_CONFIG = 0xfb080174;
constexpr uint32_t HAL_BMU_STA_CONFIG_DATA = 0xfb080178;
constexpr uint32_t HAL_BTQM_ERR_STATUS = 0xfb080184;
constexpr uint32_t HAL_BMU_ERR_INT_MASK2 = 0xfb080188;
constexpr uint32_t HAL_BMU_DELAY_SELECT = 0xfb0801f0;
constexpr uint32_t HAL_BMU_DELAY_COUNT = 0xfb0801f4;
constexpr uint32_t HAL_BMU_AVAIL_CMEM = 0xfb080260;
constexpr uint32_t HAL_BMU_PKT_MEM_MODE = 0xfb08025c;
constexpr uint32_t HAL_BMU_DDR_BASE = 0xfb080c00;
constexpr uint32_t HAL_BMU_CMEM_BASE = 0xfb080f30;
constexpr uint32_t HAL_BMU_CMEM_THRESHOLD = 0xfb080f34;
constexpr uint32_t HAL_MCU_WMAC_STATUS = 0xfb080eb4;
constexpr uint32_t HAL_MTU_BKOFF_CTRL = 0xfb081464;

// The BMU's part of the HAL context.
struct tHalBmuState {
  uint32_t ddrBdBase, cmemBdBase, cmemBdCount, bdCount;
  uint32_t txWqBase, txWqLength;
  uint8_t started, initialised;
  // Per station: the last BTQM station command, U-APSD delivery and trigger bits
  // and the maximum service period.
  uint8_t staCommand[41];
  uint16_t uapsdDelivery[41], uapsdTrigger[41];
  uint8_t maxSp[41];
};

// The command trace: a mode, per mode a ring of full and a ring of short entries,
// and the error history.
constexpr uint32_t HAL_BMU_TRACE_ENTRIES = 512;
constexpr uint32_t HAL_BMU_ERROR_ENTRIES = 64;
struct tHalBmuTraceEntry {
  uint64_t timestamp;
  uint32_t index;
  const char* function;
  uint16_t line, command, value, queue;
};
struct tHalBmuShortEntry {
  uint64_t timestamp;
  const char* function;
  uint16_t line, value;
};
struct tHalBmuErrorEntry {
  uint64_t timestamp;
  uint32_t line, enable, status, address, data, cmdStatus;
};
struct tHalBmuTrace {
  uint8_t mode;  // 0 normal, 1 error recovery, 2 off
  uint32_t fullIndex[2], shortIndex[2];
  tHalBmuTraceEntry full[2][HAL_BMU_TRACE_ENTRIES];
  tHalBmuShortEntry brief[2][HAL_BMU_TRACE_ENTRIES];
  uint32_t errorIndex;
  tHalBmuErrorEntry errors[HAL_BMU_ERROR_ENTRIES];
  uint32_t recoveryDisabled;
  uint32_t fifoWaitCount;  // shared by every release through the FIFO
};
extern tHalBmuTrace gHalBmuTrace;

// Module entries ("BMU", "BMU Restoration").
uint32_t halBmu_Start(tHalMacContext* pMac, void* parameter);
uint32_t halBmu_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halBmu_RefreshRestoreList(tHalMacContext* pMac, void* parameter);
uint32_t halBmu_GetPktMemorySize(tHalMacContext* pMac);
uint32_t halBMU_getNumOfBdPdu(tHalMacContext* pMac, uint32_t* bds, uint32_t* pdus);

// Commands; each is recorded in the trace.
uint32_t bmuCommand_push_wq(tHalMacContext* pMac, uint32_t wq, uint32_t bd);
uint32_t bmuCommand_pop_wq(tHalMacContext* pMac, uint32_t wq, uint32_t* bd);
uint32_t halBmu_CmdReadWqPop(uint32_t wq, const char* function, uint32_t line);
uint32_t halBmu_CmdReadWqHead(uint32_t wq, const char* function, uint32_t line);
uint32_t halBmu_CmdReadWqNr(uint32_t wq, const char* function, uint32_t line);
uint32_t bmuCommand_read_wq_head(tHalMacContext* pMac, uint32_t wq, uint32_t* out);
uint32_t bmuCommand_read_wq_tail(tHalMacContext* pMac, uint32_t wq, uint32_t* out);
uint32_t bmuCommand_read_wq_nr(tHalMacContext* pMac, uint32_t wq, uint32_t* out);
uint32_t bmuCommand_write_wq_head(tHalMacContext* pMac, uint32_t wq, uint32_t value);
uint32_t bmuCommand_write_wq_tail(tHalMacContext* pMac, uint32_t wq, uint32_t value);
uint32_t bmuCommand_write_wq_nr(tHalMacContext* pMac, uint32_t wq, uint32_t value);
uint32_t bmu_set_wq_head_tail_nr(tHalMacContext* pMac, uint32_t wq, uint32_t head, uint32_t tail, uint32_t nr);
uint32_t bmuCommand_write_bd_pointer(tHalMacContext* pMac, uint32_t bd, uint32_t next);
uint32_t bmuCommand_read_bd_pointer(tHalMacContext* pMac, uint32_t bd, uint32_t* next);
uint32_t bmuCommand_request_bd_pdu(tHalMacContext* pMac, uint32_t a, uint32_t b, uint32_t c, uint32_t* out);
uint32_t bmuCommand_get_bd_pdu(tHalMacContext* pMac, uint32_t a, uint32_t b, uint32_t c, uint32_t* out);
uint32_t bmuCommand_release_bd(tHalMacContext* pMac, uint32_t module, uint32_t x, uint32_t n1, uint32_t n2);
uint32_t bmuCommand_release_pdu(tHalMacContext* pMac, uint32_t module, uint32_t x, uint32_t n1, uint32_t n2);
// The one release of a BD to the idle lists: waits (10 us a wait, "FifoWaitcount")
// while the release FIFO holds 16 entries or more, at most 1000 waits, then writes.
// BD 0 is ignored. `function`/`line` name the caller in the trace.
void halBmu_ReleaseBdAt(uint32_t bd, const char* function, uint32_t line);
#define halBmu_ReleaseBd(bd) halBmu_ReleaseBdAt((bd), __func__, __LINE__)
void halBmu_TraceCommand(const char* function, uint32_t line, uint32_t command, uint32_t value, uint32_t queue);
uint8_t halBmu_GetTraceMode(void);
void halBmu_SetTraceMode(uint8_t mode);
void halBmu_RecordErrorHistory(tHalMacContext* pMac, uint32_t line);
uint32_t halBmu_SetModuleThreshold(tHalMacContext* pMac, uint32_t module, uint32_t low, uint32_t high);
uint32_t halBmu_TidToQueueId(tHalMacContext* pMac, uint32_t index, uint8_t* queue);
uint32_t halBmu_EnableWorkQueues(tHalMacContext* pMac, uint32_t first, uint32_t last);
uint32_t halBmu_SetWqDequeueEnable(tHalMacContext* pMac, uint32_t wq, uint32_t enable);
// A BD's firmware (processor) address from its index.
uint32_t halBmu_BdIdxToAddr(tHalMacContext* pMac, uint32_t bd);

// Stations of the transmit queue manager (hal_bmu_btqm.cpp).
uint32_t halBmu_sta_enable_disable_control(tHalMacContext* pMac, uint32_t sta, uint32_t command);
uint32_t halBmu_sta_enable_disable_control_delsta(tHalMacContext* pMac, uint32_t sta);
uint32_t halBmu_sta_disable_using_sta_config(tHalMacContext* pMac, uint32_t sta);
uint32_t halBmu_StaCfgForPM(tHalMacContext* pMac, uint32_t sta, uint32_t setBits, uint32_t high, uint32_t low);
uint32_t halBmu_ResetStaPsConfig(tHalMacContext* pMac, uint32_t sta);
// The U-APSD set-up of a station of an AP (stations 0-40; others and stations whose
// BSS is not flagged for it are left alone).
uint32_t halBmu_UpdateStaBMUApMode(tHalMacContext* pMac, uint32_t sta, uint32_t uapsdMask, uint32_t maxSp,
                                   uint32_t keep);
uint32_t halBmu_UapsdMaskToBmuBits(uint32_t mask);
uint32_t halBmu_FlushBtqmFrames(tHalMacContext* pMac, uint32_t sta);
uint32_t halBmu_FlushBtqmFrames_forStaidQid(tHalMacContext* pMac, uint8_t sta, uint32_t queue);
void halBmuFlushBtqmImps(tHalMacContext* pMac);
uint32_t halBmu_ReadBtqmQFrmInfo(tHalMacContext* pMac, uint32_t sta, uint32_t queue, uint32_t* count,
                                 uint32_t* head, uint32_t* tail);
uint32_t halBmu_btqmStaTxWqStatus(tHalMacContext* pMac, uint32_t sta, uint32_t* status);
uint32_t halBmu_getBtqmQueueStatus(tHalMacContext* pMac, uint32_t sta, uint32_t* word);
struct tHalBmuBdInfo {
  uint32_t seqNum, size, fc;
  uint32_t b29, b25, b0, c, a0;  // the full record's fields
};
uint32_t halBmu_ReadBdInfo(tHalMacContext* pMac, uint32_t bd, tHalBmuBdInfo* info, uint32_t full);
uint32_t halBmu_GetTSMStats(tHalMacContext* pMac, uint32_t tid, uint8_t* stats);
uint32_t halBmu_GetBinIndexPacketCount(tHalMacContext* pMac, uint16_t* counts, uint32_t n);
uint32_t halBmu_IntrHandler(tHalMacContext* pMac, uint32_t interrupt);
void halBmu_UnknownAddr2FramesHandler(tHalMacContext* pMac);
// Appends to the power-collapse register list at *cursor, for each valid station
// below 12, a fixed write of its last command to the station command register and
// a wait of 1600 / 120 us (entries of two words).
void halBmu_BckupStaStateRegs(tHalMacContext* pMac, uint32_t** cursor);
// The BTQM queue status byte of a station (0 above station 41).
uint8_t Common_GetBtqmQueueStatus(uint32_t sta);
// The BTQM's configuration status words 2-4 of a station (0 when the unit does not
// take the station's index within 1 ms).
void Common_GetBtqmStaConfigStatus(uint8_t staIdx, uint32_t* word2, uint32_t* word3, uint32_t* word4);

// Neighbours the BMU calls (built by their own components; stand-ins until then).
#include "slm_links.h"  // slmJobPost, the link manager's
#include "pwrsave_lock.h"  // the power-save lock
void halMTU_ClearBkoffMaskBits(tHalMacContext* pMac, uint32_t mask);
void halIntBMUErrorHandler(tHalMacContext* pMac);
uint32_t halMTU_GetBkoffMaskBits(tHalMacContext* pMac);
void halMTU_SetBkoffMaskBits(tHalMacContext* pMac, uint32_t mask);
void halRegBckup_RefreshBmuConfigList(tHalMacContext* pMac);
