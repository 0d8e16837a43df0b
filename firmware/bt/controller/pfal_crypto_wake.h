// The wake-ahead timer: a one-shot timer that wakes the controller ahead of the
// first scheduled radio work, and the duration conversion of the Bluetooth timers.
#pragma once

#include <cstdint>

void PFAL_CRYPTO_WakeTimerInit(void);
void PFAL_CRYPTO_WakeTimerStop(void);
uint8_t PFAL_CRYPTO_GetWakeLeadTime(void);
// 1 when a timer was armed for the instant (ticks of the current piconet's clock).
uint32_t PFAL_CRYPTO_ScheduleWake(uint32_t instant);
void PFAL_CRYPTO_WakeTimerExpired(void* context);
uint32_t PFAL_CRYPTO_DurationToUs(uint32_t n, uint32_t unit);
// The power-manager handle of the wake-ahead timer, which the power client hands to
// the power manager; 0xFFFFFFFF while the timer stands on a plain timer event.
extern uint32_t pfal_crypto_wake_handle;
inline uint32_t PFAL_CRYPTO_WakeTimerHandle(void) { return pfal_crypto_wake_handle; }
// The length of the last armed timer (us), for the scheduler's statistics.
extern uint32_t pfal_crypto_wake_us;
