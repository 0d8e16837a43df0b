// The FM receive state machine: six states driven by the three-byte events of
// the receive queue (fm_state_queue.h), one event per workloop wake-up.
#pragma once

#include <cstdint>

constexpr uint8_t FM_RX_RADIO_OFF = 0;
constexpr uint8_t FM_RX_IDLE = 1;
constexpr uint8_t FM_RX_TUNING = 2;
constexpr uint8_t FM_RX_SEARCHING = 3;
constexpr uint8_t FM_RX_AF_TUNING = 4;
constexpr uint8_t FM_RX_TUNED = 5;

constexpr uint8_t FM_RDS_AF_LIST_SIZE = 25;
constexpr uint8_t PF_TMR_TIMER_AUDIO_GUARD = 19;
constexpr uint32_t FM_RX_AUDIO_GUARD_TICKS = 1000;  // 5 s

struct TUNE_VARS {
  uint8_t af_return;
  uint16_t tuned;
  uint16_t target;
};
struct AF_VARS {
  uint8_t ucAfListIndex;
  uint32_t demod_word;
  uint16_t usStartFreq;
  uint16_t usTuneFreq;
};
// Events the machine has handled, and the last of them (for diagnostics).
struct FM_RX_StateStatsRec {
  uint32_t handled;
  uint8_t last_event[3];
};
extern FM_RX_StateStatsRec FM_RX_StateStats;
extern TUNE_VARS FM_RX_TuneVars;
extern AF_VARS FM_RX_AfVars;

// Changes state: the argument is the target channel for TUNING, the triggering
// event {p1 | p2 << 8} for SEARCHING, and 0 for the others.
void FM_RX_STATE_ChangeState(uint8_t state, uint16_t argument);
void FM_RX_STATE_Dispatch(void);
void FM_RX_STATE_TUNED_SetAfReturn(void);
// AF list entry n (kHz): entries 0-10 in item 13 from byte 8, 11-24 in item 14.
uint32_t FM_RX_STATE_AfEntry(uint32_t n);
// Shutdown after the receiver or transmitter stopped: timers, the chip, RDS and
// both machines.
void FM_Shutdown(void);
