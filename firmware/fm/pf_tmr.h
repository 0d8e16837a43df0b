// The FM timers: 21 one-shot timers on the timer device, lengths in ticks of 5 ms.
// An expiry wakes the workloop and becomes an event of the running state machine.
#pragma once

#include <cstdint>

constexpr uint32_t PF_TMR_COUNT = 21;
constexpr uint32_t PF_TMR_TICK_MS = 5;
constexpr uint8_t PF_TMR_TIMER_RDS_TIMEOUT = 8;
constexpr uint8_t PF_TMR_TIMER_CHIP_WAIT = 11;  // blocking waits of the chip layer
constexpr uint8_t PF_TMR_TIMER_NONCOHERENT = 13;

struct PF_TMR_Record {
  uint8_t id;
  uint8_t active;
};

void PF_TMR_Init(void);
void PFAL_TMR_Init(void);
void PF_TMR_Start(uint32_t id, uint32_t ticks);
void PFAL_TMR_Start(uint32_t id, uint32_t milliseconds);
void PF_TMR_Stop(uint32_t id);
void PFAL_TMR_Stop(uint32_t id);
void PF_TMR_StopAll(void);
void PFAL_TMR_StopAll(void);
uint8_t PF_TMR_IsActive(uint32_t id);
uint8_t PFAL_TMR_IsActive(uint32_t id);
void PFAL_TMR_Expired(void* record);
