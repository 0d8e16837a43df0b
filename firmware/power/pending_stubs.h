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

struct power_pending_counts {
  uint32_t ubsp_inits;
  uint32_t ubsp_enters;
  uint32_t ubsp_exits;
};
extern power_pending_counts power_pending_calls;
