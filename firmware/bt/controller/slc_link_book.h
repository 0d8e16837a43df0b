// The scheduler's per-link bookkeeping: the security monitor of every frame end,
// the baseband receive statistics, the histogram of a link's activity intervals,
// moving a link between piconet records at a role switch, the piconet clocks and
// the outcome hooks of a widened receive window.
#pragma once

#include <cstdint>

#include "pfal_lc.h"
#include "sys_db.h"

struct LLM_LmRecord;
struct LLM_LinkRecord;
struct SLC_ActivityCtx;

struct SLC_BasebandStats {
  uint32_t frames, frames_empty, sum_118, sum_128, header_errors, payload_errors, mic_failures;
  uint16_t retransmitted, flow_stopped;
  uint16_t by_rate_type[4][16];
  uint32_t by_type[16];
  uint32_t raw_good;  // good raw (ANT-style) frames
};
extern SLC_BasebandStats SLC_basebandStats;

void SLC_SecurityMonitor(SLC_ActivityCtx* activity);
void SLC_LinkRxStats(LLM_LmRecord* lm);
void SLC_RawRxStats(void);

void SLC_IntervalHistSample(LLM_LmRecord* lm);
void SLC_IntervalHistAdd(LLM_LmRecord* lm, uint8_t value);
uint8_t SLC_IntervalMode(LLM_LmRecord* lm);
void SLC_IntervalHistReset(LLM_LmRecord* lm);

// The role switch in progress: its switch record (byte 12 the new LT_ADDR) and
// the piconet record the link moves to.
struct SLC_RoleSwitchCtx {
  uint8_t* switch_record;
  SYS_DB_PiconetRecord* other;
};
extern SLC_RoleSwitchCtx SLC_roleSwitch;
void SLC_MoveLinkPiconet(LLM_LmRecord* lm);

uint32_t SLC_PiconetClock(const SYS_DB_PiconetRecord* p);
void SLC_PiconetClockFull(const SYS_DB_PiconetRecord* p, BT_Clock* out);
uint32_t SLC_ClockChanged(uint32_t index);

// Called with the connection record and whether the widened window found the
// master, indexed by the resynchronisation record's mode byte.
typedef void (*SLC_ResyncOutcome)(LLM_LinkRecord* link, uint8_t found);
extern const SLC_ResyncOutcome SLC_ResyncOutcomeTable[6];
// Bit 2 of the mode flags of the link the frame serves (the sniff outcome sets it).
extern uint8_t SLC_frameLinkModeFlags;
