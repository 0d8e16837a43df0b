// Services of the kernel's neighbours that are not built yet (timers, task-local
// storage, watchdog, the low-power image's error hook), with their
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

// --- Low-power image: the run-time abort's signal hook ----------------------------------
[[noreturn]] void ubsp_err_signal(void);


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

// --- Driver not built yet: pin control (0x02000020). A stand-in driver serves them: attach, detach and the common slots
// succeed, Info reports interface version 0x00010000.
struct DALREG_DriverInfo;
extern const DALREG_DriverInfo DALStandIn_DriverInfo;
struct pending_standin_counts {
  uint32_t attach;
  uint32_t detach;
  uint32_t init;
  uint32_t deinit;
  uint32_t last_attach_id;
};
extern pending_standin_counts pending_standin_calls;

// --- Boot-time neighbours of the boot code -------------------------------------------
int sleep_log_printf(int log, int nargs, const char* format, ...);  // sleep logs
void dog_hw_start(void);           // hardware watchdog start

struct pending_boot_counts {
  uint32_t sleep_log;
  uint32_t dog_hw_start;
};
extern pending_boot_counts pending_boot_calls;
