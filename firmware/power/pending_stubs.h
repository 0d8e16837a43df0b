// Services the power drivers call that are not built yet, with their final names
// and signatures. Each temporary version records the call and succeeds.
#pragma once

#include <cstdint>

#include "npa.h"

struct DalDeviceHandle;
typedef int32_t DALResult;

// Software tracer: a simple event with up to three 32-bit arguments.
void tracer_event_simple_vargs(uint32_t event, uint32_t nargs, ...);
// Sleep framework: registers a client of "/sleep/lpr" with a low-power resource.
void sleep_define_lpr_str(const char* lpr, npa_client_handle client);

struct power_pending_counts {
  uint32_t trace_events;
  uint32_t last_event;
  uint32_t last_args[3];
  uint32_t lpr_defines;
  const char* last_lpr;
};
extern power_pending_counts power_pending_calls;
