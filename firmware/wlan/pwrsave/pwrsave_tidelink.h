// TideLink: the active window of a station that woke to PM0 adapted to the spacing
// of the frames it receives (dense traffic a short window, sparse traffic the full
// one), sampled every timer tick while the station is awake.
#pragma once

#include <cstdint>

#include "corex_timer.h"

struct tHalBssEntry;

struct PwrSaveTideLinkRec {
  uint32_t enabled;
  uint32_t firstCheck;
  uint32_t windowUs, maxWindowUs, minWindowUs, hostWakeMinUs;
  uint32_t fastFactor, slowFactor, weight, idleAvgUs;
  uint32_t sleepStartUs, pktAtSleep, waitStartUs, pktAtCheck, recentStartUs, pktOffset;
  uint32_t tickMs;
  uint32_t waitSeen;
  CorexTimer timer;
};
extern PwrSaveTideLinkRec gPwrSaveTideLink;

// Events of the engine: 1 and 2 doze start, 3 PM0 acknowledged, 4 host wake to PM0,
// 5 unicast-data timeout (nothing), 6 timer tick, 7 power-down (the receive counter folded).
constexpr uint32_t PWRSAVE_TIDE_DOZE = 1, PWRSAVE_TIDE_PS_POLL_DONE = 2, PWRSAVE_TIDE_PM0 = 3,
                   PWRSAVE_TIDE_HOST_WAKE = 4, PWRSAVE_TIDE_UDATA = 5, PWRSAVE_TIDE_TICK = 6,
                   PWRSAVE_TIDE_PWRDOWN = 7;
constexpr uint32_t PWRSAVE_TIDE_CFG = 114;

void PwrSave_TideLinkInit(void);
void PwrSave_TideLinkDeInit(void);
// CFG 114: 1-9 enables TideLink with that weight (tenths); 0 and 10 and above disable it
// (weight 7).
void PwrSave_TideLinkCfg(uint32_t value);
// The HAL dump command's TideLink settings: the window's upper and lower bounds and the
// host-wake floor (its low 16 bits), each kept when 0, and TideLink on (enable != 0) or off.
void PwrSave_TideLinkConfig(uint32_t maxWindowUs, uint32_t minWindowUs, uint32_t hostWakeMinUs, uint32_t enable);
void PwrSave_TideLinkEvent(tHalBssEntry* bss, uint32_t event);
void PwrSave_TideLinkTimerCb(void* bss);
