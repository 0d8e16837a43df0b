// The power-save engine's start-up and shut-down with the SLM and its host hooks
// (pwrsave_init.cpp): the host-awake (0x400) and ring-state (0x200) bits of the
// applications processor's shared state word and the interrupt controller's wake-up
// event.
#pragma once

#include <cstdint>

constexpr uint32_t PWRSAVE_SMSM_HOST_AWAKE = 0x400, PWRSAVE_SMSM_RINGS_ACTIVE = 0x200;
constexpr uint8_t PWRSAVE_JOB_PWR_UP = 31;

// `hwCounters` and `psStats` are the device addresses of the start-up record's counter
// blocks (0 or unmapped: none). 0, or -1 after a fatal start-up failure.
int32_t PwrSave_Init(uint32_t hwCounters, uint32_t psStats);
void PwrSave_DeInit(void);
// The shared state word's callbacks (interrupt context).
void PwrSave_HostAwakeSmsmCb(void* data, uint32_t oldState, uint32_t newState);
void RingStateSmsmCb(void* data, uint32_t oldState, uint32_t newState);
int32_t PwrSave_IntrCtrlCb(void);

struct PwrSaveHostStats {
  uint32_t awakeInImps;  // host wakes deferred while IMPS was entered
};
extern PwrSaveHostStats gPwrSaveHostStats;
