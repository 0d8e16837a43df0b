// The sleep target: the "WakeUpTimer" device and the target's start-up.
#pragma once

#include <cstdint>

#include "dal_device.h"

constexpr const char SLEEP_WAKEUP_TIMER_DEVICE[] = "WakeUpTimer";

// The wake-up timer's own operations, after the common slots.
struct DalWakeupTimerInterface {
  DalDevice common;
  DALResult (*SetMatchValue64)(DalDeviceHandle* h, uint64_t value, uint64_t* out);
  DALResult (*Enable)(DalDeviceHandle* h, uint32_t on);
};
inline const DalWakeupTimerInterface* DalWakeupTimer_Vtbl(DalDeviceHandle* h) {
  return reinterpret_cast<const DalWakeupTimerInterface*>(h->pVtbl);
}
inline DALResult DalWakeupTimer_SetMatchValue64(DalDeviceHandle* h, uint64_t value, uint64_t* out) {
  return DalWakeupTimer_Vtbl(h)->SetMatchValue64(h, value, out);
}
inline DALResult DalWakeupTimer_Enable(DalDeviceHandle* h, uint32_t on) { return DalWakeupTimer_Vtbl(h)->Enable(h, on); }

// Attaches the wake-up timer, sets the target's enable bit, installs the wake-up
// timer's interrupt (148) and the resource-power processor's wake-up (57), and
// enables the timer; each failure is fatal.
void sleep_target_init(DalDeviceHandle* intc);
// Power collapses entered, and wake-up timer interrupts taken, since start.
uint32_t sleep_target_collapses(void);
uint32_t sleep_target_wakeup_interrupts(void);
