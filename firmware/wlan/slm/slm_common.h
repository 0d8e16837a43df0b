// The SLM's per-BSS and per-station records beside the HAL's tables, the record
// of the BSSes' firmware personas, the station TX stop reasons, the EDCA and
// coexistence register updates the HAL requests (message 0x10A) and the nested
// WLAN interrupt lock.
#pragma once

#include <cstdint>

#include "corex_timer.h"
#include "slm_main.h"

struct tHalBssEntry;

struct slmCommonBssPrivInfo {
  CorexTimer keepAliveTimer;
  CorexTimer linkMonTimer;
  uint32_t linkMonWord;
  uint32_t staCount;
};
struct slmCommonStaPrivInfo {
  uint16_t clientInactivityLimit;  // beacon intervals
  uint32_t txQueueMask;            // bits 1-19 the TPE queue mask, bit 20 TX suspended by the SLM
  uint32_t descAddr;
  uint32_t btqmDisableReasons;
  uint32_t txStopReasons;          // bit 2 suspend, bit 3 message 0x131, bit 4 queue update
};
constexpr uint32_t SLM_TX_SUSPENDED = 1u << 20;
constexpr uint32_t SLM_STOP_SUSPEND = 1u << 2;
constexpr uint32_t SLM_STOP_DESC_FIELD = 1u << 3;
constexpr uint32_t SLM_STOP_QUEUE_UPDATE = 1u << 4;
constexpr uint32_t SLM_MAX_TX_QUEUE = 18;  // bit q + 1 of the 19-bit mask
constexpr uint32_t SLM_QUEUE_START_POLLS = 20000;  // of 10 us

// Registers of the queue start and the EDCA and coexistence updates.
constexpr uint32_t SLM_REG_TPE_STA_DESC_BASE = 0xfb082028;
constexpr uint32_t SLM_REG_QUEUE_CMD = 0xfb0800fc;
constexpr uint32_t SLM_REG_QUEUE_CMD_CTRL = 0xfb080100;
constexpr uint32_t SLM_REG_QUEUE_STATUS = 0xfb080104;
constexpr uint32_t SLM_REG_COEX = 0xfb08203c;

extern uint32_t gWlanFwCfgSystemFwRole;

slmCommonBssPrivInfo* slmCommonGetBssPrivInfo(uint32_t bssIdx);
slmCommonStaPrivInfo* slmCommonGetStaPrivInfo(uint32_t staIdx);

void slmCommonIntrLock(void);
void slmCommonIntrUnlock(void);
extern uint32_t slmCommonIntrLockCount;

void Common_set_systemFwRole(uint32_t bssIdx, uint32_t fwPersona);
void Common_clear_systemFwRole(uint32_t bssIdx, uint32_t fwPersona);
uint32_t Common_get_fwBssPersona(uint32_t bssIdx, uint32_t* persona);
tHalBssEntry* Common_GetBssByPersona(uint8_t persona);

void Common_SetStaTxSuspend(uint32_t staIdx, uint32_t suspend);
uint32_t slmStaTxDescFieldMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
void Common_TxQueueUpdate(const uint8_t* body);
uint32_t Common_StartStaQueue(uint32_t staIdx, uint32_t queue);
void Common_UpdateEdcaParams(const uint8_t* body);
void Common_ProgramEdcaRegs(const uint32_t* cw, const uint32_t* aifs, const uint32_t* txop, uint32_t extra1,
                            uint32_t extra2, uint32_t kind);
void Common_UpdateCoexParams(const uint8_t* body);
void Common_SetCoexRegBit(uint32_t on);
void Common_SetStaModeBit(const uint32_t* value);
// The TPE descriptor's queue-mask field (bits 6-24 of its word at byte 20).
uint32_t slmCommonReadTxDescField(uint32_t staIdx, uint32_t* word);
