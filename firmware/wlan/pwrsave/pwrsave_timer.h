// Power-save timers: DAL timers started from a TSF target and then periodic,
// plain periodic DAL timers, the NTBTT power-manager timer, their expiry
// handlers, each BSS's timer sets and the keep-alive handlers.
#pragma once

#include <cstdint>

#include "dalsys.h"

struct tHalBssEntry;
struct slmCommonBssPrivInfo;

typedef void (*PwrSaveTimerHandler)(void* arg);

struct PwrSaveDalTimer {
  DALSYSEventHandle hEvent;  // workloop (0x90) or callback (0xA0) event
  uint32_t uPeriodUs;
  uint32_t uOpt1;
  uint32_t bStarted;
  PwrSaveTimerHandler pfnHandler;
  void* pHandlerArg;  // the BSS entry for TSF timers
  uint32_t bFirstShot;
  uint32_t uOpt2, uOpt3;
};

struct PwrSavePmTimer {
  uint32_t hTimer;  // the power manager's handle: its slot number
  uint32_t bAllocated;
  DALSYSEventHandle hEvent;
  uint32_t uPeriodUs;
  uint32_t bRunning;
  PwrSaveTimerHandler pfnHandler;
  void* pHandlerArg;
  uint32_t bRestartPending;
  uint32_t uStartCnt;     // starts the power manager took
  uint32_t uStartDelayUs;  // the first expiry's delay of the last start
};

// A BSS's timer sets and the state its timers keep (the expiries read whether the
// BSS is in power save from the engine's per-BSS flags).
struct PwrSaveBssTimers {
  uint64_t ullRefTbtt;       // reference TBTT, TSF microseconds
  uint64_t ullLastKeepAliveUs;
  PwrSavePmTimer ntbtt;
  PwrSaveDalTimer keepAlive1, keepAlive2;
  PwrSaveDalTimer hbUdpGenerate, hbTcpGenerate, hbUdpTimeout, hbTcpTimeout;
  PwrSaveDalTimer p2pPower;
  PwrSaveDalTimer uapsdTrigger[4];  // BK, BE, VI, VO
  PwrSaveDalTimer specPsPoll;
};
constexpr uint32_t PWRSAVE_TIMER_MIN_DELAY_US = 300;
// Job 27 (power-save timer job): BSS index in byte 4, timer kind in bits 0-3 of byte 5.
constexpr uint8_t PWRSAVE_TIMER_JOB = 27;
constexpr uint8_t PWRSAVE_TIMER_KIND_KEEPALIVE1 = 6, PWRSAVE_TIMER_KIND_KEEPALIVE2 = 7;

// The record of BSS index 0 or 1, else null.
PwrSaveBssTimers* PwrSave_GetBssTimers(uint32_t bssIdx);

int32_t CorexDalTsfBasedPeriodicTimer_Start(PwrSaveDalTimer* t, uint64_t firstTsf, uint32_t periodUs,
                                            PwrSaveTimerHandler handler, tHalBssEntry* bss);
int32_t CorexDalPeriodicTimer_Start(PwrSaveDalTimer* t, uint32_t periodUs, uint32_t opt1, uint32_t opt2, uint32_t opt3,
                                    PwrSaveTimerHandler handler, void* handlerArg);
uint32_t PwrSave_NtbttTimerUnregister(PwrSaveDalTimer* t);
uint32_t CorexPmTsfBasedPeriodicTimer_Start(PwrSavePmTimer* t, uint64_t firstTsf, uint32_t periodUs,
                                            PwrSaveTimerHandler handler, tHalBssEntry* bss);
uint32_t PwrSave_PmTimerUnregister(PwrSavePmTimer* t);

uint32_t TimerPeriodic_CB(DALSYSEventHandle hEvent, void* timer);
// Callback events carry one argument: the timer record.
void TimerPeriodic_EventCallback(void* timer);
uint32_t PmTimerPeriodic_CB(DALSYSEventHandle hEvent, void* timer);

int32_t PwrSaveUtility_DalTimerArm(DALSYSEventHandle hEvent, uint32_t intervalUs);
int32_t PwrSaveUtility_DalTimerDisarm(DALSYSEventHandle hEvent);

int32_t PwrSaveUtility_InitBssBmpsTimers(slmCommonBssPrivInfo* priv);
int32_t PwrSaveUtility_DeinitBssBmpsTimers(slmCommonBssPrivInfo* priv);
uint32_t PwrSaveUtility_InitBssUapsdTimers(tHalBssEntry* bss);
uint32_t PwrSaveUtility_DeinitBssUapsdTimers(tHalBssEntry* bss);
uint32_t PwrSaveUtility_InitBssSpecPsPollTimers(tHalBssEntry* bss);
uint32_t PwrSaveUtility_DeinitBssSpecPsPollTimers(tHalBssEntry* bss);

void PwrSave_KeepAliveTimerCb(void* bss);
void PwrSave_KeepAliveTimer2Cb(void* bss);

// pwrsave_named_only.cpp: the next TBTT of a peer after `tsf` on the grid of its last
// beacon timestamp, and the one-shot arm of a BSS's P2P wake timer.
uint64_t PwrSave_CalcNextTbtt(uint64_t lastBeaconTimestamp, uint64_t tsf, uint32_t beaconIntervalTu);
void PwrSave_StartWakeTimer(PwrSaveDalTimer* t, uint32_t durationUs, void (*callback)(void*), void* arg);
