// Frames between flat memory and the buffer manager's BD/PDU chains through the
// firmware's channel of the DXE, the processor copy of a chain, the DXE's error
// check and register dumps, the data-available re-enable and the MAC interrupt
// hold.
#pragma once

#include <cstdint>

#include "pwrsave_lock.h"

struct PwrSaveDmaStats {
  uint32_t uDxeErrorCnt;         // error bit 5 found set before a copy
  uint32_t uWqNoDataCnt;         // chain-to-memory copies of a queue without data
  uint32_t uAddrReadbackErrCnt;  // source or destination read back differently
  uint32_t uWqNotPoppedCnt;      // the queue's head did not change
  uint32_t uIdlePollCnt;         // polls of the last copy's idle wait
  uint32_t uDonePollCnt;         // polls of the last copy's completion wait
  uint64_t ullStartTick, ullIdleTick, ullKickTick, ullDoneTick;  // HAL system-timer ticks
  uint32_t uWaitTimeoutCnt;      // waits that reached their bound
  uint32_t uOversizeCnt;         // head frames refused for a size above 2048
};
extern PwrSaveDmaStats gPwrSaveDmaStats;

// u64 ticks, 13 status words, 18 test-bus words, three blocks of 16 channel words.
struct PwrSaveDxeRegSnapshot {
  uint64_t ticks;
  uint32_t status[13];
  uint32_t testBus[18];
  uint32_t channel[3][16];
};
constexpr uint32_t PWRSAVE_DXE_SNAPSHOTS = 10;
extern PwrSaveDxeRegSnapshot gPwrSaveDxeRegDump;
extern PwrSaveDxeRegSnapshot gPwrSaveDxeSnapshots[PWRSAVE_DXE_SNAPSHOTS];
extern uint8_t gPwrSaveDxeSnapshotIdx;

constexpr uint32_t PWRSAVE_DMA_FRAME_MAX = 2048;
// Polls of 2 us before a DXE wait gives up (200 ms: the copies run with
// interrupts masked, and the watchdog barks long before a second).
constexpr uint32_t PWRSAVE_DXE_WAIT_POLLS = 100000;

// Each returns 0, or 1 when the copy failed (a wait reached its bound, the bounded
// copy saw no completion, a register read back wrong, the head was not popped, the
// head frame is larger than 2048 bytes).
uint32_t PwrSaveUtility_ConvertMem2BDPDU(const void* src, uint32_t len, uint32_t wq);
uint32_t PwrSaveUtility_ConvertMem2BDPDUBounded(const void* src, uint32_t len, uint32_t wq);
// dst holds at least 2048 bytes.
uint32_t PwrSaveUtility_ConvertBDPDU2Mem(void* dst, uint32_t wq);
// The BD image and then the frame data; 25 for BD 0, a destination under 128 bytes
// or smaller than the frame, or a chain shorter or longer than its PDU count.
uint32_t PwrSaveUtility_CopyBDPDU2Mem(void* dst, uint32_t bdIdx, uint32_t dstSize);
uint32_t PwrSaveUtility_GetNextPdu(const void* pdu);
// The processor copy over BDs that `lookup` finds (128 bytes each, null when the
// index names none): the chain a frame from the air describes is checked here.
typedef const uint8_t* (*PwrSaveBdLookup)(uint32_t idx);
uint32_t pwrsave_copy_chain(void* dst, uint32_t dstSize, uint32_t bdIdx, PwrSaveBdLookup lookup);
void PwrSaveUtility_CheckDxeError(void);
void PwrSaveUtility_DXEregdump(void);
void PwrSaveUtility_DXEregSnapshot(void);

void PwrSaveUtility_ClearMacRegBits(uint32_t bits);
// Keeps every WLAN MCU interrupt source masked between enter and exit (not nested);
// enables and disables meanwhile are applied at the exit.
void PwrSaveUtility_MacIntrHoldEnter(void);
void PwrSaveUtility_MacIntrHoldExit(void);
