// Services the power drivers call that are not built yet, with their final names
// and signatures. Each temporary version records the call and succeeds.
#pragma once

#include <cstdint>

#include "npa.h"

struct DalDeviceHandle;
typedef int32_t DALResult;

// Sleep framework: registers a client of "/sleep/lpr" with a low-power resource.
void sleep_define_lpr_str(const char* lpr, npa_client_handle client);

struct power_pending_counts {
  uint32_t lpr_defines;
  const char* last_lpr;
};
extern power_pending_counts power_pending_calls;
