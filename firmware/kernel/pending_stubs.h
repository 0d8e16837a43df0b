// Services of the kernel's neighbours that are not built yet (timers, task-local
// storage, watchdog), with their
// final names and signatures. Each temporary version records the call.
#pragma once

#include <cstdint>

#include "msg_const.h"
#include "oru.h"

#include "dalsys_log.h"
#include "dog.h"
#include "oru_timer.h"
#include "timer.h"
#include "timetick.h"

#include "orustat.h"



// --- The clock interface, which components that are not yet moved to
// dal_clock.h reach through this header.
#include "dal_clock.h"
// The record the clock stand-ins kept; the real driver does not feed it. It stays
// only until the FM radio's start-up test reads the driver instead.
struct pending_dal_counts {
  uint32_t get_clock_id;
  uint32_t enable_clock;
  uint32_t disable_clock;
  uint32_t set_frequency;
  uint32_t last_frequency_khz;
  uint32_t last_match;
};
extern pending_dal_counts pending_dal_calls;


