// The address translation unit (ADU): start and stop, the 16 UMA descriptors of
// the stations whose frames it translates, the UMA entry and default-address
// registers, the protection bit set on key installation, the error interrupt
// (source 17), the wake-up poll and the address expansion of the register replay.
// Part of the HAL library.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_ADU_UMA_ENTRIES = 16;
constexpr uint32_t HAL_ADU_UMA_DESC = 12;
constexpr uint32_t HAL_ADU_INT_ERROR = 17;
constexpr uint32_t HAL_ADU_INIT_POLL_US = 50;
constexpr uint32_t HAL_ADU_INIT_POLL_BOUND_US = 20000;  // 400 polls

constexpr uint32_t HAL_ADU_CONTROL = 0xfb082800;
constexpr uint32_t HAL_ADU_ERR_STATUS = 0xfb082804;
constexpr uint32_t HAL_ADU_ERR_ENABLE = 0xfb082808;
constexpr uint32_t HAL_ADU_DEBUG0 = 0xfb082814;
constexpr uint32_t HAL_ADU_CFG_282C = 0xfb08282c;
constexpr uint32_t HAL_ADU_FT_CONTROL = 0xfb08283c;
constexpr uint32_t HAL_ADU_UMA_CONTROL = 0xfb082840;
constexpr uint32_t HAL_ADU_UMA_BASE = 0xfb082844;
constexpr uint32_t HAL_ADU_UMA_ENTRY = 0xfb082864;
constexpr uint32_t HAL_ADU_UMA_ADDR = 0xfb082868;
constexpr uint32_t HAL_ADU_UMA_CMD = 0xfb08286c;
constexpr uint32_t HAL_ADU_UMA_PUSH = 0xfb082880;
constexpr uint32_t HAL_ADU_TID_MAP = 0xfb0828d4;
constexpr uint32_t HAL_ADU_DEFAULT_STAS = 0xfb0828f0;
constexpr uint32_t HAL_ADU_EXPAND_SOURCE = 0xfb0828f4;
constexpr uint32_t HAL_ADU_INIT_DONE = 0xfb080e9c;
constexpr uint32_t HAL_ADU_INIT_ACK = 0xfb080e54;
// The default MAC address registers of slots 0-3 (low word, then high word).
constexpr uint32_t HAL_ADU_DEFAULT_ADDR[4][2] = {
    {0xfb082878, 0xfb08287c}, {0xfb0828d8, 0xfb0828dc}, {0xfb0828e0, 0xfb0828e4}, {0xfb0828e8, 0xfb0828ec}};

// The ADU's part of the HAL context: the host copy of the UMA descriptors and the
// UMA counter the start event resets.
struct tHalAduState {
  uint8_t umaDesc[HAL_ADU_UMA_ENTRIES][HAL_ADU_UMA_DESC];
  uint16_t umaCount;
  uint16_t umaLimit;
};

uint32_t halAdu_Start(tHalMacContext* pMac, void* parameter);
uint32_t halAdu_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halUMA_AllocId(tHalMacContext* pMac, uint8_t* index);
uint32_t halAdu_SetUmaStaDesc(tHalMacContext* pMac, uint8_t index, const uint8_t* desc);
uint32_t halAdu_UpdateUmaDescForPrivacy(tHalMacContext* pMac, uint8_t staIdx);
void halAdu_WriteUmaEntry(tHalMacContext* pMac, uint32_t addressWord, uint32_t entry, uint8_t umaIdx);
uint32_t halAdu_WriteUmaDefaultMacAddr(tHalMacContext* pMac, uint32_t high, uint32_t low, uint8_t staIdx, uint8_t slot);
uint32_t halAdu_UpdateUMADefaultstaIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t slot);
uint32_t halAdu_UpdateControlPushWq(tHalMacContext* pMac, uint8_t wq, uint32_t bits);
void halAdu_SetUmaControl(tHalMacContext* pMac, uint32_t flag, uint8_t value);
void halAdu_SetControlBit6(tHalMacContext* pMac, uint32_t on);
uint32_t halAdu_SetTidQueueMap(tHalMacContext* pMac);
uint32_t halAdu_ErrIntHandler(tHalMacContext* pMac, uint32_t source);
uint32_t halAdu_BckupUmaEntries(tHalMacContext* pMac, uint32_t** cursor);
void halAdu_PollInitDone(tHalMacContext* pMac);
uint32_t halAdu_ExpandRegAddr(tHalMacContext* pMac, uint32_t address);
void halAdu_ResetUmaIdx(tHalMacContext* pMac);
