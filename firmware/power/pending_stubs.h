// Services the power drivers call that are not built yet, with their final names
// and signatures. Each temporary version records the call and succeeds.
#pragma once

#include <cstdint>

#include "npa.h"

struct DalDeviceHandle;
typedef int32_t DALResult;

// The power manager's hand-over to the low-power image ("kvt_ubsp" init, enter, exit).
void pm_ubsp_init(void);
void pm_enter_ubsp(uint64_t deadline);
void pm_exit_ubsp(void);
// The power manager's timer group (`context` is the manager's context) and the check
// that keeps the Bluetooth and WLAN timers apart, run at every power-collapse exit.
void pm_timer_init(void* context);
int pm_timer_check(void);
// The low-power image builds its request messages from the power-manager buffer
// (chip address of CMEM record 11).
void ubsp_pm_requests_init(uint32_t buffer);

struct power_pending_counts {
  uint32_t ubsp_inits;
  uint32_t ubsp_enters;
  uint32_t ubsp_exits;
  uint32_t timer_inits;
  uint32_t timer_checks;
  uint32_t ubsp_request_inits;
};
extern power_pending_counts power_pending_calls;
