// Frames the link manager builds itself in buffer descriptors (NULL, QoS-NULL,
// the proximity action frame), the hand-over of a finished BD to the transmitter,
// the per-station BTQM enable by reasons, the BTQM station configuration and
// queue counts, the control-2 votes and a few register helpers.
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint32_t SLM_BD_LEN = 128;
constexpr uint32_t SLM_TX_WQ = 25;
constexpr uint32_t SLM_HOST_WQ = 24;
constexpr uint8_t SLM_JOB_COMMON_SEND_NULL_FRAME = 56;
// BD access: the command space and the registers the frame code uses.
constexpr uint32_t SLM_REG_BMU_CMD = 0xfb800000;       // | queue << 8: push
constexpr uint32_t SLM_REG_BMU_RELEASE = 0xfb80ff00;
constexpr uint32_t SLM_REG_BMU_ALLOC = 0xfb81082c;
constexpr uint32_t SLM_REG_BMU_FIFO_LEVEL = 0xfb0800bc;
constexpr uint32_t SLM_REG_BD_COUNT = 0xfb080f34;
constexpr uint32_t SLM_REG_BD_BASE = 0xfb080f30;
constexpr uint32_t SLM_REG_PDU_BASE = 0xfb080c00;
constexpr uint32_t SLM_REG_BTQM_CTRL1 = 0xfb0800f0;
constexpr uint32_t SLM_REG_BTQM_CTRL2 = 0xfb0800f4;
constexpr uint32_t SLM_REG_BTQM_CMD_STATUS = 0xfb080184;
constexpr uint32_t SLM_REG_STA_CONFIG = 0xfb080174;
constexpr uint32_t SLM_REG_STA_CONFIG_DATA = 0xfb080178;
constexpr uint32_t SLM_REG_Q_COUNT_ADDR = 0xfb080100;
constexpr uint32_t SLM_REG_Q_COUNT_CTRL = 0xfb08010c;
constexpr uint32_t SLM_REG_Q_COUNT = 0xfb080110;
constexpr uint32_t SLM_QUEUE_COUNT_POLLS = 20000;

// Counters of every 10 us poll, written only.
struct slmCommonWaitStatsRec {
  uint32_t fifoWaits, btqmCmdPolls, staConfigPolls, queueCountPolls;
};
extern slmCommonWaitStatsRec slmCommonWaitStats;

constexpr uint32_t SLM_BTQM_SOURCES = 5;
struct slmBtqmHistEntry {
  uint64_t ticks;
  uint32_t enable;
  uint32_t unused;
};
struct slmBtqmCtrl2StateRec {
  uint32_t cached;
  uint8_t sourceBits;
  uint8_t state;  // 1 enabled
  struct {
    uint64_t duration;
    uint8_t disabledBy;
    uint64_t start;
    uint8_t enabledBy;
    uint64_t end;
  } longest;
  uint64_t lastEnable;
  uint8_t lastEnableSource;
  uint64_t lastDisable;
  uint8_t lastDisableSource;
  slmBtqmHistEntry history[SLM_BTQM_SOURCES][16];
  uint32_t historyIndex[SLM_BTQM_SOURCES];
};
extern slmBtqmCtrl2StateRec slmBtqmCtrl2State;

// The shared 12-bit management sequence counter (bits 12-15 kept).
extern uint16_t slmUtilMgmtSeq;

uint32_t Common_BdIdxToAddr(uint32_t index);
void Common_SendNullFrm(uint8_t bssIdx, uint8_t srcStaIdx, uint8_t dstStaIdx, uint32_t flags);
void Common_PostSendNullFrameJob(uint8_t bssIdx, uint8_t srcStaIdx, uint8_t dstStaIdx, uint32_t flags);
uint32_t slmCommonSendNullFrameHandler(void* params);
void Common_SendPublicActionFrm(uint8_t bssIdx);
void CommonUtility_BtqmEnqueueFrm(uint16_t bdIdx);
void Common_BtqmStaCmd(uint8_t staIdx, uint8_t command);
// A general-purpose slot's queues enabled (1) or stopped (0), and a station's queues
// cleaned up (station command 3); each waits for the command in 10 us steps, counted.
void Common_BtqmStaQueueCtrl(uint8_t staIdx, uint32_t enable);
void Common_FlushBtqmQueues(uint8_t staIdx);
void Common_EnDisBtqmSta(tHalBssEntry* bss, uint8_t staIdx, uint32_t enable, uint32_t skipOwn, uint8_t* stillDisabled,
                         uint32_t reasonMask);
void Common_EnDisBtqmForBss(uint8_t bssIdx, uint32_t enable, uint32_t skipOwn, uint16_t* disabledMask,
                            uint32_t reasonMask);
void Common_PauseResumeBssTimers(uint8_t role, uint32_t enable, uint8_t persona, uint32_t reasonMask);
void Common_RestoreBtqmOnWakeUp(uint8_t bssIdx);
void Common_BtqmReconfigStaQueue(uint8_t staIdx, uint32_t setBits, uint32_t clearMask, uint16_t high, uint16_t low);
void Common_BtqmResetStaConfig(uint8_t staIdx);
void Common_BtqmReadStaConfig(uint8_t staIdx, uint32_t* c2, uint32_t* c3, uint32_t* c4);
uint32_t Common_BtqmGetQueueFrameCount(uint8_t staIdx, uint8_t queue);
uint16_t Common_BtqmGetStaFrameCount(uint8_t staIdx);
uint32_t Common_BtqmIsStaBacklogAbove(uint8_t staIdx, uint32_t limit);
uint32_t Common_UpdateBtqmCtrl2Reg(uint32_t source, uint32_t enable);
uint32_t Common_SetBtqmCtrl2Reg(uint32_t enable);
void Common_InitBtqmCtrl2State(void);
void Common_SetSwitchGuardBit(uint32_t on);
void Common_SetRxpCfgBit21(uint32_t value);
void Common_ProgramTpeCoexValue(void);
void Common_CxmHostReady(void);
uint8_t Common_GetStaRateByte(uint8_t staIdx);

// BD helpers shared by the transmit and receive code: push to a work queue and
// release under the BMU command FIFO rule (each recorded in the BMU trace).
void slmCommonPushBd(uint32_t bd, uint32_t queue, const char* function, uint32_t line);
void slmCommonReleaseBd(uint32_t bd, const char* function, uint32_t line);
// The 128 bytes of a BD read after a cache invalidate, and written back with a flush.
bool slmCommonReadBd(uint32_t bd, uint8_t* out);
void slmCommonWriteBd(uint32_t bd, const uint8_t* in);
// Swaps the bytes of each 32-bit word of `length` bytes (rounded up to 4).
void slmCommonSwapWords(uint8_t* p, uint32_t length);
